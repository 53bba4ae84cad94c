// FlatCompositionForExporter: a private copy of the project's audio tracks made for one
// export (OMF, AES31): every clip copied onto new tracks, edit points optionally moved
// to frame boundaries, and each track's playlist calculated, so that the exporter
// reads what is heard (clips, crossfades, fades) without touching the project.
//
// AudioMediaTrace: the audio media that a flat composition's clips play, one entry per
// media (keyed by its guid, channel 0), with the records of what the export wrote for
// each of its channels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "runtime/Sample64.h"

class VDataPull;
class VTrack;

/// Which tracks BuildFlatComposition copies: mode 0 all audio tracks, 1 the selected
/// ones, 2 all tracks with the single clip at `position` where no track has a selected
/// region; with `range` only the clips within rangeStart..rangeEnd.
struct FlatSelection {
  int32_t mode = 0;
  bool range = false;
  SAMPLE64 rangeStart;
  SAMPLE64 rangeEnd;
  SAMPLE64 position;
};

class FlatCompositionForExporter {
 public:
  FlatCompositionForExporter();
  ~FlatCompositionForExporter();
  FlatCompositionForExporter(const FlatCompositionForExporter&) = delete;
  FlatCompositionForExporter& operator=(const FlatCompositionForExporter&) = delete;

  int32_t GetTrackCount() const { return int32_t(tracks.size()); }
  /// Empty past the end.
  Ptr<VTrack> GetNthTrack(int32_t index) const;

  SAMPLE64 start;
  SAMPLE64 end;
  int32_t frameNumerator = 25;
  int32_t frameDenominator = 1;
  bool drop = false;
  int32_t clipCount = 0;
  std::vector<Ptr<VTrack>> tracks;
  KriticalSection lock;
};

/// Copies the project's audio tracks into `flat` (see FlatSelection); with `snap` the
/// copies' edit points go to the nearest frame boundary and `moved` counts those that
/// moved. False when the project has no extent to give.
bool BuildFlatComposition(FlatCompositionForExporter& flat, VDataPull& reader, bool snap, int32_t* moved,
                          FlatSelection selection);

/// What the export wrote for one channel of a media.
struct ExportedChannel {
  std::u16string path;  // the channel file beside the export; empty when embedded
  int32_t channel = 0;
  bool hasMob = false;
  omfUID_t mob;  // the channel's master mob
  int16_t track = 1;
};

struct AudioMediaTraceEntry {
  std::string name;  // UTF-8, at most 63 characters, a legal file name
  Ptr<VSound> sound;
  std::vector<ExportedChannel> channels;
};

struct AudioMediaTrace {
  std::map<MediaGuid, AudioMediaTraceEntry> entries;
  int64_t samples = 0;  // over every channel of every media
  int64_t bytes = 0;
  void Clear() {
    entries.clear();
    samples = bytes = 0;
  }
};

/// The key of a clip's media in a trace: its guid with channel 0; a foreign guid whole.
MediaGuid TraceKeyOf(const MediaGuid& guid);

/// Empties the trace and fills it with the media of every clip of `flat` (clips whose
/// media is offline or not audio add nothing). Always true.
bool TraceFlatComposition(AudioMediaTrace& trace, FlatCompositionForExporter& flat);
