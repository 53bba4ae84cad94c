// ExportAudioClipGroup: one multichannel clip group rendered into one interleaved audio
// file (WAV, AIFF or broadcast wave, with iXML when metadata is given), or only
// measured for the gain that would normalise it.
//
// The file is written under a temporary name beside the target and takes the target's
// name only once it is complete: a failed, refused or cancelled export leaves no
// partial file and keeps a file that was already there.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "runtime/VUI.h"

class DynamicBuffer;
class MultiChannelClipGroup;
class VMedia;
struct ClipMetadata;

/// The answers of an export.
enum ExportAudioResult : int32_t {
  kExportDone = 0,
  kExportCancelled = 1,
  kExportCannotCreate = 2,
  kExportReadFailed = 3,
  kExportEmptyGroup = 4,
  kExportNotAudio = 5,
  kExportOffline = 6,
  kExportWriteFailed = 7,
  kExportNoMedia = 9,
  kExportChannelMissing = 10,
};

/// What an export is asked to do besides its group.
struct ExportAudioOptions {
  bool write = true;                      // false: measure only, no file
  const ClipMetadata* metadata = nullptr;  // description and iXML texts
  int32_t outputGain = 0;                 // tenths of a dB
  bool applyClipGain = false;
  bool applyClipEq = false;
  int32_t fadeMode = 0;                   // 0: no fades
  int32_t* normaliseGain = nullptr;       // receives the gain that brings the peak to 0.99999
  const char16_t* path = nullptr;         // program form
  int32_t kind = 1;                       // 1 WAV, 2 AIFF, 3 BWF, 4 BWF with iXML, 5 BWF with sav1
  int32_t outputRate = -1;                // -1: the media's rate
  int32_t bytesPerSample = 0;             // 1..3; 0 or less: the media's; above 3: 3
  Ptr<VProgressDisplay> progress;
  // Work buffers a caller may lend so that a run over many groups allocates once.
  DynamicBuffer* samples = nullptr;
  DynamicBuffer* interleaved = nullptr;
  DynamicBuffer* conversion = nullptr;
  DynamicBuffer* width = nullptr;
  char16_t* failedPath = nullptr;  // 260 characters; receives the path that could not be created
};

int32_t ExportAudioClipGroup(const Ptr<MultiChannelClipGroup>& group, const ExportAudioOptions& options);

/// One media object as a group (a clip per channel, or the one `channel`), exported.
int32_t ExportMediaToAudioFile(const Ptr<VMedia>& media, int32_t channel, const char16_t* name,
                               const ExportAudioOptions& options);
