/*
 * Holds the sink's out-of-line destructor, compiled with VSound.h included.
 */
#include "media/VDatasink.h"

#include "media/VSound.h"

VDatasink::~VDatasink() = default;
