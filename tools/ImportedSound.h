// Audio files opened by the tools as the program opens an imported file: through the
// media factory, under an identity of the file's own type.
#pragma once

#include <string>

#include "base/Ptr.h"
#include "media/store/VSound.h"

/// The sound of the WAV, AIFF or AIFF-C file PATH, online with at least one channel;
/// null with ERROR set otherwise. The identity counter must be loaded.
Ptr<VSound> OpenImportedSound(const std::string& path, std::string& error);
