// VideoOutputControl: what the video outputs lay over the picture while an actor
// records dialogue (ADR), and when the guide beeps sound.
//
// It holds no picture of its own: the outputs (the display's video window, the engine,
// the card output) ask it while they build each frame: the burnt-in timecode switches
// and place, the text of the current cue as a ready-made 720 × 60 picture, the
// streamer (a bar counting down to the cue start, crossing at every beep) and the
// cue's progress; the audio side asks for the beeps: a countdown beep every
// "beepSpacing" seconds before the cue start ("numberOfBeepsBeforeZero" of them,
// "crossDurationMs" long) and the beep at the cue start ("zeroDurationMs").
//
// The ADR cue window sets the current cue and its three switches from the GUI thread;
// the outputs read from their own threads. The cue is copied under a short lock by
// every call, so a cue replaced meanwhile stays alive for the running call, and the
// guide picture is drawn under a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "runtime/Sample64.h"
#include "timeline/model/ADRNode.h"

class EditEngine;
class TextRaster;

/// What the video outputs ask of the control.
class VVideoOutputControl {
 public:
  virtual ~VVideoOutputControl() = default;
  /// The burn-in place as the stored settings give it, in ten-thousandths of the
  /// picture's width and height.
  virtual void GetBurnInPosition(int32_t* x, int32_t* y) = 0;
  virtual void GetAdrTextPlacement(int32_t* y, int32_t* height) = 0;
  virtual int32_t GetAdrNumLines() = 0;
  virtual int32_t GetCountdownFrames(FRAME f) = 0;
  virtual bool IsBurnInTimecodeOn() = 0;
  virtual bool IsBurnInAdrOn() = 0;
  virtual bool IsCueActive() = 0;
  virtual void GetStreamerBar(int32_t* y, int32_t* height) = 0;
  /// 2 on the cue's start frame, 1 a whole number of seconds before it, else 0.
  virtual int32_t GetCueFrameMark(FRAME f) = 0;
  virtual int32_t GetStreamerFrames(FRAME f) = 0;
  /// The streamer colour code (0 white, 1 black, 2 red) at frame f.
  virtual int32_t GetStreamerColour(FRAME f) { (void)f; return 0; }
  virtual bool IsStreamerOn() = 0;
  virtual void GetCueProgress(const SAMPLE64& t, int32_t* length, int32_t* position) = 0;
  /// The guide text picture of the cue at f (null when none); see VideoOutputControl.
  virtual const uint8_t* GetAdrGuideTextBitmapImage(FRAME f, bool uyvy, int32_t bitsPerPixel, bool* changed,
                                                    int32_t* pitch, int32_t* height) = 0;
};

/// What the audio side asks besides.
class VAudioOutputControl : public VVideoOutputControl {
 public:
  /// Whether a beep sounds anywhere in [from, to].
  virtual bool IsBeepSounding(const SAMPLE64& from, const SAMPLE64& to) = 0;
  /// 1 inside a countdown beep, 2 inside the cue-start beep (with the beep's start and
  /// end), else 0; `next` is the next beep edge after t (undefined when none).
  virtual int32_t GetBeepAt(const SAMPLE64& t, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) = 0;
  /// Frames from f to the cue start while the streamer runs, else -1; `crossing`
  /// tells a frame where the streamer crosses (every beep, and the start).
  virtual int32_t GetStreamerPosition(FRAME f, bool* crossing) = 0;
};

/// One edge of a beep.
struct AdrAudioEvent {
  int32_t kind = 0;  // 0 the beep starts, 1 it ends
  SAMPLE64 time;
  bool countdown = false;  // a countdown beep, not the beep at the cue start
  int64_t offsetPtu = 0;   // from the cue start (the order of the events)
};

/// The ADR cue of the tree whose range covers `time`, widened by `tolerancePtu` on
/// each side; empty when none.
Ptr<ADRNode> FindAdrCueAt(const SortedTree<Ptr<ADRNode>>& cues, const SAMPLE64& time, int64_t tolerancePtu);

class VideoOutputControl : public VAudioOutputControl {
 public:
  static constexpr int32_t kGuideWidth = 720;
  static constexpr int32_t kGuideHeight = 60;

  VideoOutputControl();
  ~VideoOutputControl() override;

  /// The edit engine whose ADR cues the guide text shows.
  void SetEditEngine(EditEngine* engine);
  /// The cues to look the guide text up in, in place of an edit engine's.
  void SetCueSource(std::function<Ptr<SortedTree<Ptr<ADRNode>>>()> source);
  /// The cue of the ADR cue window (empty: none); the beeps are laid out for it.
  void SetCurrentCue(const Ptr<ADRNode>& cue);
  Ptr<ADRNode> GetCurrentCue() const;
  void SetCueActive(bool on) { m_cueActive.store(on); }
  void SetStreamerOn(bool on) { m_streamerOn.store(on); }
  void SetCountdownOn(bool on) { m_countdownOn.store(on); }
  /// The beep edges of the current cue in order.
  std::vector<AdrAudioEvent> GetBeepEvents() const;

  void GetBurnInPosition(int32_t* x, int32_t* y) override;
  void GetAdrTextPlacement(int32_t* y, int32_t* height) override;
  int32_t GetAdrNumLines() override;
  int32_t GetCountdownFrames(FRAME f) override;
  bool IsBurnInTimecodeOn() override;
  bool IsBurnInAdrOn() override;
  bool IsCueActive() override { return m_cueActive.load(); }
  void GetStreamerBar(int32_t* y, int32_t* height) override;
  int32_t GetCueFrameMark(FRAME f) override;
  int32_t GetStreamerFrames(FRAME f) override;
  int32_t GetStreamerColour(FRAME f) override;
  bool IsStreamerOn() override { return m_streamerOn.load(); }
  void GetCueProgress(const SAMPLE64& t, int32_t* length, int32_t* position) override;
  /// The text of the cue at f (within 5 frames) drawn centred, light grey on black, in
  /// a 720 × 60 picture: grey 8-bit 4:2:2 (pitch 1440) when `uyvy` (16 bits a pixel
  /// asked for), else 24-bit RGB rows bottom-up (pitch 2160). Drawn again only when the
  /// text changes (`changed` tells). Any other depth raises NonFatalException.
  const uint8_t* GetAdrGuideTextBitmapImage(FRAME f, bool uyvy, int32_t bitsPerPixel, bool* changed, int32_t* pitch,
                                            int32_t* height) override;
  bool IsBeepSounding(const SAMPLE64& from, const SAMPLE64& to) override;
  int32_t GetBeepAt(const SAMPLE64& t, SAMPLE64* start, SAMPLE64* end, SAMPLE64* next) override;
  int32_t GetStreamerPosition(FRAME f, bool* crossing) override;

 private:
  mutable std::mutex m_cueLock;  // the cue, its events and the cue source
  std::function<Ptr<SortedTree<Ptr<ADRNode>>>()> m_cueSource;
  Ptr<ADRNode> m_currentCue;
  std::vector<AdrAudioEvent> m_beepEvents;
  std::atomic<bool> m_cueActive{false};
  std::atomic<bool> m_streamerOn{false};
  std::atomic<bool> m_countdownOn{false};

  std::mutex m_guideLock;  // the guide pictures
  std::unique_ptr<TextRaster> m_guideTextBuffer;
  std::u16string m_lastGuideText;
  bool m_guideTextDrawn = false;
  std::vector<uint8_t> m_uyvyGuideBuffer;
};
