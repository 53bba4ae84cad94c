// The movie helpers of the timeline's file import: what a dropped movie holds, and the
// copy of its sound into a new audio medium of the media store.
#pragma once

#include <cstdint>

#include "media/store/MediaGuid.h"
#include "runtime/Sample64.h"

class DataSourceManager;

/// Describes the movie at the program path `path`: its length in samples at the project
/// rate, its frame rate (25 when it gives none), its length in frames and its number of
/// sound streams. False (after "Failed to get movies info") when it cannot be read or
/// has a stream that is neither sound nor pictures.
bool DSGetMovieInfo(const char16_t* path, SAMPLE64& length, double& frameRate, FRAME& frames, int32_t& audioStreams);

/// The identity that follows `guid` (the 16 bytes as one 128-bit number).
MediaGuid NextMediaGuid(const MediaGuid& guid);

/// Copies the sound of the movie at `path` (a medium of `manager`) into a new audio
/// medium and returns its identity: the movie's plus one, or the next free one when
/// that identity belongs to other media. An identity already holding this movie's sound
/// is returned as it is. Zero when nothing was extracted; `cancelled` (may be null) is
/// set when the user cancelled, and the partial file is then deleted.
MediaGuid DSGetAudioFromVideo(const char16_t* path, DataSourceManager& manager, bool* cancelled);
