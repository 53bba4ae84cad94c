// DecklinkVideoCache: the video frame cache of a machine with an output card. Besides
// the decoded pictures for the computer display it writes every cached frame into the
// card's play ring (buffer f mod N, the same N as its own ring), owns the output graph,
// follows the transport (still on a frame, playing, recording), keeps the card's
// format in line with the project, and keeps the card's clock in step with the engine
// once per v-sync (UpdateSync).
//
// Locks: frameLock (frame loading, blackening, format changes) is taken before
// graphLock (every graph operation); never the other way round.
#pragma once

#include <cstdint>
#include <mutex>

#include "engines/EngineSampleSource.h"
#include "video/CVideoCache.h"
#include "video/DecklinkGraphManager.h"

namespace plat {
class VideoOutputDevice;
}
class VAudioEngine;
class EngineSampleSource;

class DecklinkVideoCache : public CVideoCache {
 public:
  enum TransportState : int32_t { kNone = 0, kStill = 1, kPlaying = 3, kRecording = 5 };

  DecklinkVideoCache(plat::VideoOutputDevice* card, VAudioEngine* engine);
  ~DecklinkVideoCache() override;

  const char* GetClassName() const override { return "DecklinkVideoCache"; }

  bool CreateCache(int64_t videoMemory, int32_t formatCode) override;
  bool Shutdown() override;
  void InvalidateAllFrames() override;
  void SetTransportState(int32_t state, FRAME frame, int32_t field) override;
  int32_t GetTransportState() override { return m_transportState; }
  bool ChangeFrameRate(int32_t numerator, int32_t denominator, bool variant) override;
  void SetOutputControl(VideoOutputControl* control) override { m_outputControl = control; }
  /// 0 not loaded, 1 loaded (into the card, or the display alone when the source gave
  /// nothing), 2 already there.
  int32_t LoadVideoFrameIntoCache(FRAME f, int32_t speed, bool force) override;

  void Cue(FRAME frame, int32_t field);
  void PrepareForChangeFrameRate();
  bool SetupVideoFormat(int32_t type, int32_t numerator, int32_t denominator, bool variant);
  bool ConfigureVideoFormat(int32_t type, int32_t numerator, int32_t denominator, bool variant, bool tenBit);
  void SetAudioChannels(int32_t n);
  bool CompletelyBlacken();
  int32_t RestartGraph();
  int32_t GetDriverVersion();

  /// Once per v-sync: measures how far the card's output is from the machine, and
  /// moves the reference frame by whole frames when the average leaves the window
  /// around the target. `vsyncTimeMs` is the millisecond clock at the v-sync.
  void UpdateSync(uint32_t vsync, int64_t vsyncTimeMs, int32_t playLock, const SAMPLE64& machineTime,
                  const SAMPLE64& reportedTime);
  void NudgeUp();
  void NudgeDown();
  /// Starts the synchronisation's running average again (the developer panel's reset).
  void ResetSync() { ResetSyncAverage(); }
  /// The offset (seconds) the synchronisation aims at, by driver class, integer frame
  /// rate and the high-definition state.
  static double TargetOffset(int32_t driverClass, int32_t fps, bool highDefinition);
  /// The last measurement and the number of nudges made (up minus down) — diagnostics.
  double GetLastMeasurement() const { return m_previous; }
  int32_t GetNudges() const { return m_nudges; }
  int32_t GetSyncCount() const { return m_syncCount; }

  DecklinkGraphManager& GetGraph() { return m_graph; }
  /// "decklinkStretchMode" (0 none, 1 double lines, 2 double pixels, 3 both and
  /// 720-wide pictures stretched to 1920) and "orvixProResizeInterlaced" (stretch the
  /// two fields apart), passed by the owner.
  void SetStretchMode(int32_t mode, bool resizeInterlaced) {
    m_stretchMode = mode;
    m_resizeInterlaced = resizeInterlaced;
  }
  /// The mix the card's sound is pulled from, handed to the audio pin when play starts.
  void SetAudioSource(const Ptr<EngineSampleSource>& source) { m_audioSource = source; }

 private:
  void ApplyPinSettings();
  void PrimeCard(int32_t waitMs);
  void ResetSyncAverage();
  /// An 8-bit picture of sw × sh into the card raster: stretched to a 1920 × 1080
  /// raster where a stretch exists, else doubled by the stretch mode where it fits,
  /// centred an even number of lines down.
  void PlaceOnCard(const uint8_t* source, int32_t sw, int32_t sh, int32_t sourcePitch, uint8_t* card, int32_t width,
                   int32_t height, int32_t pitch) const;
  /// The ADR guide text and the streamer of the output control over an 8-bit picture.
  void DrawOutputOverlay(FRAME f, uint8_t* card, int32_t width, int32_t height, int32_t pitch);

  DecklinkGraphManager m_graph;
  std::recursive_mutex m_frameLock;
  std::recursive_mutex m_graphLock;
  VAudioEngine* m_engine;
  int32_t m_transportState = kNone;
  FRAME m_cueFrame = FRAME(0);
  int32_t m_cueField = 0;
  VideoOutputControl* m_outputControl = nullptr;
  int32_t m_rateNumerator = 1;
  int32_t m_rateDenominator = 0;
  bool m_formatVariant = false;
  int32_t m_formatType = -1;
  bool m_tenBit = false;
  int32_t m_syncCount = 0;
  int32_t m_driverClass = 0;
  int32_t m_pendingStart = 0;
  uint32_t m_pendingField = 0;
  // The running average of the synchronisation.
  double m_sum = 0.0;
  int32_t m_count = 0;
  double m_previous = 0.0;
  double m_beforePrevious = 0.0;
  int32_t m_nudges = 0;
  int32_t m_stretchMode = 0;
  bool m_resizeInterlaced = false;
  Ptr<EngineSampleSource> m_audioSource;
};
