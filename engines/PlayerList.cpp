#include "engines/PlayerList.h"

#include "base/DebugFlags.h"
#include "base/Log.h"

PlayerList::~PlayerList() {
  if (!players.empty()) {
    LogMessage("~PlayerList %s", "UNCLEAN!");
  } else {
    debugflags::TcsDebug.Debug("~PlayerList %s", "");
  }
}

uint32_t PlayerList::TakeBit() {
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((freeBits & bit) != 0) {
      freeBits &= ~bit;
      return bit;
    }
  }
  return 0;
}
