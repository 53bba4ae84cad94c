/*
 * Keeps the throwing paths of GetActionArguments out of its templates, so instantiations need no
 * message formatting of their own.
 */
#include "actions/ActionArguments.h"

#include "platform/WinFormat.h"

namespace actiondetail {

void ThrowNoArguments() { throw ActionException(u"Action has No Arguments"); }

void ThrowWrongId(int32_t actionId, int32_t expected) {
  throw ActionException(plat::FormatWString(u"GetActionArguments - action %d read as action %d", actionId, expected));
}

}  // namespace actiondetail
