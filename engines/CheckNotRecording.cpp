#include "engines/CheckNotRecording.h"

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "runtime/VUI.h"

bool CheckNotRecording(const char16_t* verb) {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return true;
  if (engine->IsRecording()) {
    UserWarning(u"Cannot %s while recording", verb != nullptr ? verb : u"do that");
    return false;
  }
  if (!engine->Stop()) LogMessage("CheckNotRecording: the transport did not stop");
  return true;
}
