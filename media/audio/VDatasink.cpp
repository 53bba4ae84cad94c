#include "media/audio/VDatasink.h"

#include "media/store/VSound.h"

VDatasink::~VDatasink() = default;
