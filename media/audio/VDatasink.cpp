#include "media/audio/VDatasink.h"

#include "media/audio/PunchUndo.h"
#include "media/store/VSound.h"

VDatasink::~VDatasink() = default;

std::unique_ptr<PunchUndo> VDatasink::TakePunchUndo(int32_t) { return nullptr; }
