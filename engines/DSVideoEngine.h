// DSVideoEngine: the live input of the ring engine. It drives a capture source (a
// capture device, or a simulated one fed from a file) that delivers captured pictures
// and captured sound blocks through two callbacks; shows each picture on the video
// display; hands recorded pictures to the mixer's video record path
// (Mixer::InitVideoRecording, RecordVideoFrame, StopVideoRecording: a take in a video
// sink of the media store, placed as a clip on the video track) and recorded sound to
// the mixer's record path (Mixer::RecordData); and keeps the sound lined up with the
// pictures.
//
// Lining up. The first picture of a recording sets the reference time. Sound that
// comes before it is kept and put in front of the next block; the first block is
// trimmed at its head (it began before the reference) or given silence in front (it
// began after). With "syncAudioToVideo" on, each block is stretched by at most 10
// samples so that the sound received keeps pace with the pictures recorded.
//
// Failures while recording (a dropped picture, a refusal by the mixer) set one flag;
// the engine's periodic check turns it into an aborted recording. From the failure on
// no picture goes to the take, so the take holds the pictures before the gap and no
// others; RecordedVideoEnd tells where they end, the time an aborted recording stops at.
//
// Threads. The callbacks run on the capture source's thread, the rest on the GUI
// thread; the capture lock guards the record state between them. Never stop the
// capture source while holding the capture lock: stopping waits for a callback that
// may be waiting for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engines/CDXVideoEngine.h"
#include "runtime/Sample64.h"

namespace plat {
class CaptureSource;
}

class DSVideoEngine : public CDXVideoEngine {
 public:
  enum AudioCaptureState : int32_t {
    AUDIO_CAPTURE_START = 0,         ///< waiting for the first block of a recording
    AUDIO_CAPTURE_RUNNING = 1,
    AUDIO_CAPTURE_LAST_CAPTURE = 2,  ///< one more block wanted to line the end up with the pictures
    AUDIO_CAPTURE_DONE = 3,
    AUDIO_CAPTURE_OFF = 4,           ///< monitoring only
  };
  /// Makes the capture source; null when there is none to open.
  using CaptureFactory = std::function<std::unique_ptr<plat::CaptureSource>()>;
  /// Makes the capture source of a named video capture device.
  using VideoCaptureFactory = std::function<std::unique_ptr<plat::CaptureSource>(const std::u16string& device)>;

  /// What a look at the lining up tells (for the tool and the tests).
  struct SyncLook {
    int32_t state = AUDIO_CAPTURE_OFF;
    int64_t framesRecorded = 0;
    double expectedSamples = 0;   ///< what the recorded pictures call for
    double receivedSamples = 0;   ///< the audio offset, every sample received and the corrections
    double drift = 0;
    int32_t totalCorrection = 0;
    int32_t largestBlockCorrection = 0;  ///< the largest |correction| of one block
    int32_t silentHeadSamples = 0;
    int32_t skippedHeadSamples = 0;
    bool failed = false;  ///< dropped pictures or a refusal while recording
  };

  DSVideoEngine();
  ~DSVideoEngine() override;

  int32_t GetNumInputChannels() override;
  bool UpdateInputMonitoring() override;
  /// Closes and destroys the capture source.
  virtual void ShutdownCapture();

  /// Where the capture source comes from; by default an ALSA capture device named by
  /// "captureDeviceName" ("default" when empty), or with "-NSD" and "Audio Engine" /
  /// "SimulatedCaptureFile" set the simulated source replaying that file.
  void SetCaptureFactory(CaptureFactory factory);
  /// The maker of capture sources for engines whose video capture device is named (the
  /// capture engine over the capture devices; the program installs it at start-up).
  /// Without one, or without a device named, the default above serves. Null removes it.
  static void SetVideoCaptureFactory(VideoCaptureFactory factory);
  /// The video capture device (empty: no pictures are captured); at first the video
  /// settings' "captureDeviceName".
  void SetVideoCaptureDeviceName(const std::u16string& name);
  std::u16string GetVideoCaptureDeviceName();
  /// The capture frame rate (a rational pair); the project's when not set.
  void SetCaptureFrameRate(int32_t numerator, int32_t denominator);

  /// Whether a capture device is named (or a capture source was given).
  bool HasCaptureDevice();
  bool SetupCapture();
  bool PreviewCapture();
  bool EndPreviewCapture();
  void StopCapture();
  /// Starts the video take at `start` (to the frame) through the mixer; false with
  /// "Failed to initialise video recording" when the mixer cannot start one.
  bool RecordVideoStart(const SAMPLE64& start);
  /// Ends the video take; the mixer trims its clip to the record start and, when one
  /// was set, the stop frame.
  void RecordVideoStop();
  /// Ends the take of every armed input; a defined `stop` is where the takes end.
  bool RecordAudioStop(const SAMPLE64& stop);
  void AttemptToLineEndOfAudioWithVideo();
  /// The capture clock (100-ns units), 0 without a running capture source.
  int64_t GetCaptureClock();

  /// The callbacks of the capture source.
  void ReceiveVideoFrame(uint8_t* bytes, int32_t length, int64_t sampleTime);
  void ReceiveAudio(const uint8_t* samples, int32_t length, int64_t time);

  /// Drop-in by track. The capture keeps the last second of sound placed on the
  /// timeline by the play head; a drop-in opens the armed tracks' takes at `in` (in tape
  /// mode over the clip under it) and the callback hands each armed input's samples from
  /// `in` on to its track, up to `out` exactly. The takes are closed by DropOutAt, or by
  /// FinishDropIn once the capture has reached `out`.
  bool DropInAt(const SAMPLE64& in, const SAMPLE64& out) override;
  bool DropOutAt(const SAMPLE64& out) override;
  void AbortDropIn() override;
  bool IsDroppedIn() override;
  /// Closes a drop-in whose capture has reached its out time; false when none has.
  bool FinishDropIn();

  SyncLook GetSyncLook();
  /// Writes the timing of the last 1,000 recorded pictures as a comma-separated file
  /// "CaptureLog_<start timecode>_<start frame>.csv" into the "captureLogFolder"
  /// setting (section "Audio Engine"; the program's debug folder by default). The file
  /// appears whole or not at all. False with a log line when it cannot be written.
  bool WriteCaptureLog(std::string* nativePath = nullptr);
  /// The capture source (null before SetupCapture); for the tests' looks.
  plat::CaptureSource* GetCaptureSource();

 protected:
  bool IsVideoRecording() const { return m_videoRecording.load(); }
  /// Whether a recording failed since it began; `frames` gets the frames dropped.
  bool RecordFailed(int32_t& frames);
  /// Marks the start of a recording: the stored early sound goes, `start` is the frame
  /// the take begins at, video start is pending when pictures are recorded.
  void BeginRecordCapture(const SAMPLE64& start, bool video, bool audio);
  /// The mixer's video track is armed.
  bool IsVideoArmed();
  void SetStopFrame(const SAMPLE64& stop);
  /// The record reference time (capture clock) of a recording without pictures.
  void SetReferenceTime(int64_t clock);
  /// Where the pictures handed to the video take end: the take's start plus one frame
  /// for each (undefined without a take).
  SAMPLE64 RecordedVideoEnd();

 private:
  bool HasAudioArmed();
  void DecklinkCheck();
  double FrameRateHz() const;
  void RecordSilence(Mixer& mixer, int64_t samples);
  /// Meters each armed input's share of a block and, when `record`, hands it to the
  /// mixer; a recorded block is metered with its own time first, so that a threshold
  /// take can begin at the block that crossed the threshold.
  void FeedMeters(Mixer& mixer, const int16_t* interleaved, int32_t frames, bool record, int32_t correction);
  /// Places the block on the timeline behind the play head and hands what a drop-in
  /// wants of it to the tracks (m_captureLock held).
  void FeedDropIn(Mixer& mixer, const int16_t* interleaved, int32_t frames, int32_t channels, int64_t stamp,
                  int32_t rate);
  /// Ends the drop-in: its takes become clips ending where the capture reached.
  bool CloseDropIn(const SAMPLE64& out);
  /// Where the next block handed to the mixer lies on the timeline: the record start
  /// and every sample handed since.
  SAMPLE64 NextBlockTime() const;

  std::mutex m_captureSourceLock;  // the source and its factory (GUI thread)
  CaptureFactory m_factory;
  bool m_factoryGiven = false;
  std::unique_ptr<plat::CaptureSource> m_source;
  std::atomic<plat::CaptureSource*> m_liveSource{nullptr};  // for the callbacks
  std::u16string m_videoDevice;
  bool m_decklinkCapture = false;
  std::atomic<int32_t> m_rateNumerator{0};
  std::atomic<int32_t> m_rateDenominator{1};

  std::mutex m_captureLock;  // the record state below, between the callbacks and the GUI thread
  std::atomic<bool> m_videoRecording{false};
  std::atomic<int32_t> m_audioState{AUDIO_CAPTURE_OFF};
  std::atomic<bool> m_videoStartPending{false};
  std::atomic<bool> m_failed{false};
  std::atomic<int32_t> m_droppedFrames{0};
  int64_t m_droppedBase = -10;
  int64_t m_referenceTime = -1;  // capture clock, 100 ns; -1: none yet
  bool m_freshStart = true;
  int64_t m_storedTime = -1;     // the stored early sound's time; -1: none
  std::vector<uint8_t> m_stored;
  int64_t m_framesRecorded = 0;
  double m_expectedSamples = 0;
  double m_receivedSamples = 0;
  double m_drift = 0;
  double m_audioOffset = 0;
  int32_t m_totalCorrection = 0;
  int32_t m_largestCorrection = 0;
  int32_t m_silentHead = 0;
  int32_t m_skippedHead = 0;
  SAMPLE64 m_startTime;
  int64_t m_handedSamples = 0;  // samples of each input handed to the mixer since the record start
  SAMPLE64 m_stopTime;
  FRAME m_videoStart = FRAME::Undefined();  // where the video take begins
  int64_t m_framesStored = 0;  // pictures the mixer took into the video take
  Ptr<VVideoFrameBuffer> m_frame;
  std::vector<int16_t> m_channel;   // one channel split out of a block
  std::vector<int16_t> m_stretched; // the same, stretched
  std::vector<int16_t> m_joined;    // stored sound and the block together
  int64_t m_audioBlocks = 0;

  // The drop-in (m_captureLock): the recent sound on the timeline, and what is fed.
  std::vector<int16_t> m_backlog;      // interleaved, the newest at the end
  int32_t m_backlogChannels = 0;
  int64_t m_backlogEnd = -1;           // timeline sample after the newest; -1: none
  std::atomic<bool> m_dropIn{false};   // takes open, fed by the callback
  bool m_dropInReached = false;        // fed up to the out time
  int64_t m_dropInFed = 0;             // timeline sample fed up to
  SAMPLE64 m_dropInOut;                // undefined: until dropped out
  std::vector<std::pair<int32_t, int32_t>> m_dropInTracks;  // input, mixer track number
  std::vector<int16_t> m_dropInChannel;

  // The timing of each recorded picture, for the capture log (a ring).
  struct FrameTiming {
    int64_t index = 0;     // pictures captured since the capture started
    int64_t recorded = 0;  // pictures recorded
    int64_t timeMs = 0;    // capture time
    int64_t diffMs = 0;    // since the previous picture
    int64_t playHead = 0;  // the engine's time, in frames
  };
  static constexpr size_t kTimingRing = 1000;
  std::vector<FrameTiming> m_timing;
  uint64_t m_timingCount = 0;
  int64_t m_framesCaptured = 0;
  int64_t m_lastFrameMs = 0;
  // How long storing a picture takes, and the time between stored pictures (ms).
  double m_storeTotalMs = 0;
  double m_intervalTotalMs = 0;
  int64_t m_intervals = 0;
  double m_lastStoreMs = 0;
};
