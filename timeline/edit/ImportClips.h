// What the import of an outside audio file into clips is asked to do, and the queue of
// background jobs that copy or convert imported media into the project.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class MultiChannelClipGroup;
class MediaGuid;
class VContext;

struct ImportClipsRequest {
  int32_t audioTrack = 0;       // zero-based among audio tracks, for channel 0
  bool readMetadata = false;    // a track named in the file's iXML replaces audioTrack
  std::u16string path;          // program form
  std::u16string clipName;
  SAMPLE64* duration = nullptr;  // receives the clips' duration
  SAMPLE64* position = nullptr;  // receives where they were placed
  bool createUndo = false;
  bool useTimeReference = false;
  MultiChannelClipGroup* group = nullptr;  // receives the clips made
  bool lookupFlag = false;      // handed to the media store's lookup
  bool jobFlag = false;         // handed to the background job
  SAMPLE64 placement = SAMPLE64::Undefined();       // undefined: the time reference, else 0
  SAMPLE64 expectedLength = SAMPLE64::Undefined();  // undefined or 0: none
};

/// The background jobs of imports (installed by the jobs layer; without one, imported
/// media is used where it lies and the copy or conversion is only logged).
class ImportJobQueue {
 public:
  virtual ~ImportJobQueue() = default;
  /// Bytes the queued jobs are still to write.
  virtual int64_t PendingBytes() = 0;
  /// Queues the copy (rate 0/1) or rate conversion of the media `guid`; mode 2 also
  /// converts the word size.
  virtual bool QueueConsolidation(const MediaGuid& guid, int32_t rateNumerator, int32_t rateDenominator,
                                  int32_t mode, const char16_t* text, bool option, const Ptr<VContext>& context) = 0;
  static ImportJobQueue* Get();
  static void Install(ImportJobQueue* queue);
};

/// Whether a folder with `freeBytes` free takes a copy of a file of `fileBytes` beside
/// `pendingBytes` of queued jobs (a tenth of the file and 10 MiB to spare).
bool ImportSpaceSufficient(int64_t freeBytes, int64_t fileBytes, int64_t pendingBytes);
