// The media of one track of an MXF file: DV picture as an MxfDvFile, sound as an
// MxfSound2 when it can play straight from the file and otherwise as an MxfSound,
// intra-only MPEG picture as an MxfMpegFile and long-GOP MPEG through the direct
// MPEG reader. Installed into the media factory (with the reader factory) at start-up.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "formats/foreign/MxfFileReader.h"
#include "media/store/MediaGuid.h"

class VMedia;

/// Uses `reader` when it holds one, else the cached reader of `path`, else a new one
/// (left in `reader` for the caller); an empty result when the track gives no media.
Ptr<VMedia> CreateMediaFromMxfFile(Ptr<MxfFileReader>& reader, const std::u16string& path, int32_t essence,
                                   int32_t track, const MediaGuid& guid);

/// Installs the reader factory and the media factory's MXF creator (done once at
/// start-up; harmless to repeat).
void InstallMxfMediaReaders();
