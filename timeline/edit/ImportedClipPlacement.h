// Placing the clips an import collected, as one edit of the engine.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/Ptr.h"

class EditEngine;
class VClip;
class VTrack;

/// Places the clips of an import, each on its track, as one edit: one undo point of
/// `undoType` first, every clip put on top through the engine's insertion with no
/// selection, and each track met gets its playlist rebuilt once at the end unless
/// `calculatePlaylists` is false (the caller rebuilds every track's itself). The number
/// of clips placed.
int32_t InsertImportedClips(EditEngine& engine, const std::vector<std::pair<Ptr<VClip>, Ptr<VTrack>>>& clips,
                            int32_t undoType, bool calculatePlaylists = true);
