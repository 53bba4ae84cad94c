// The media factory: a file and the identity the media store knows it by, made into
// an opened media object.
//
// The class is chosen by the file's extension (letter case ignored), or by a segment
// description when one is given: WAV/BWF/AIFF files become WaveSounds, bitmaps
// StillImageSources, described segments SegmentedFileSounds, the entry of a native
// audio container that the identity's index field names a SegmentedFileSound (".zab",
// and ".s24" while the older-container switch is on), the wave of an MT project file
// that the identity's index field names a SegmentedFileSound (".mt", through the reader
// the project formats install), native video files the video classes registered under
// their class names, MP3 files the sound registered as "MP3AudioSource", the tracks
// of MXF files through the creator the foreign-media formats install, the file mobs and
// master-mob tracks of OMF files that the identity names through the OMF services. Kinds
// whose readers are not part of this program yet (foreign video without a registered
// reader) give an empty result, as any other
// extension.
//
// No failure throws; a failure gives an empty handle and, where a file could not be
// opened, one log line with the path. A wave file that does not open still gives a
// WaveSound carrying the identity, offline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/Ptr.h"
#include "media/store/ImportFilesMapping.h"
#include "media/store/MediaGuid.h"

class VMedia;
struct SoundFileInfo;

/// The path is `folder` + `subFolder` + "\" + `fileName` (or `folder` + `fileName`
/// when `subFolder` is empty, or `fileName` alone when either is null). The result's
/// identity is `guid`; its online mark is set when its file was found and opened.
Ptr<VMedia> CreateMedia(const char16_t* folder, const char16_t* fileName, const char16_t* subFolder, MediaGuid guid,
                        const SoundFileInfo* soundFileInfo);

/// Reads the description of wave `wave` of the MT project file at `path`. Installed
/// by the project formats at start-up; without it ".mt" files give no media. Must be
/// safe to call from any thread.
using MTWaveMapReader = std::function<bool(const std::u16string& path, int32_t wave, SoundFileInfo* map)>;
/// Installs the reader (an empty function removes it) and answers the previous one.
MTWaveMapReader SetMTWaveMapReader(MTWaveMapReader reader);

/// Builds the media of track `track` of essence `essence` of the MXF file at `path`
/// under `guid`. Installed by the foreign-media formats at start-up; without it ".mxf"
/// files give no media. Must be safe to call from any thread.
using MxfMediaCreator =
    std::function<Ptr<VMedia>(const std::u16string& path, int32_t essence, int32_t track, const MediaGuid& guid)>;
/// Installs the creator (an empty function removes it) and answers the previous one.
MxfMediaCreator SetMxfMediaCreator(MxfMediaCreator creator);

/// Writes one debug-log line "File [name]  <-> identity" for each mapping of the tree.
void DumpImportFileMappings(const ImportFileTree& tree);
