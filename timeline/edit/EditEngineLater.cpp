// Operations whose bodies come with the later parts of the engine (clip walks and
// selection, ranges, clipboard, editing operations, undo, load and save, media). Until
// then each one logs that it is not built yet and answers its failure value.
#include "base/Log.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

bool EditEngine::TrimSelectedClips(const SAMPLE64&) { return NotBuilt("TrimSelectedClips"); }
