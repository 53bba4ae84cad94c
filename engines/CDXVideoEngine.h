// CDXVideoEngine: the part of every engine that puts video pictures where the video
// window takes them from. On play it copies each delivered frame into the display's
// buffer (the live buffer, or the buffer of the frame at the play head); on pause it
// freezes the frame at the pause time. Frames held in surface frame buffers on both
// sides are copied surface to surface; otherwise row by row, a 10-bit 4:2:2 source
// unpacked into an 8-bit buffer.
//
// The display is reached through EngineVideoDisplay (the mixer's video track and its
// frame cache provide it); without one nothing is shown.
#pragma once

#include <mutex>

#include "engines/VAVEngine.h"

class VVideoFrameBuffer;

/// What the engine needs of the video display.
class EngineVideoDisplay : public VObject {
 public:
  /// The buffer the window shows (live pictures), or null.
  virtual Ptr<VVideoFrameBuffer> GetDisplayBuffer() = 0;
  /// The buffer of frame `frame`, or null.
  virtual Ptr<VVideoFrameBuffer> GetFrameBuffer(int64_t frame) = 0;
  /// `buffer` now holds frame `frame`: valid and not stale.
  virtual void MarkShown(const Ptr<VVideoFrameBuffer>& buffer, int64_t frame) = 0;
  virtual void SetDisplayPaused(bool paused) = 0;
  /// Asks the video window to draw again.
  virtual void Redraw() = 0;
};

class CDXVideoEngine : public VAVEngine {
 public:
  CDXVideoEngine();
  ~CDXVideoEngine() override;

  void SetVideoDisplay(const Ptr<EngineVideoDisplay>& display);
  Ptr<EngineVideoDisplay> GetVideoDisplay();

  bool DisplayFrame(const Ptr<VVideoFrameBuffer>& frame, const FrameGeometry& geometry) override;
  /// Pauses (or resumes) the picture; with `capture` the frame at `time` (the play head
  /// when undefined) is frozen in the display buffer.
  bool PauseVideoPlayback(bool pause, bool capture, const SAMPLE64& time);

  /// The frame of a time (nearest frame).
  static int64_t FrameOf(const SAMPLE64& time);

 private:
  /// Copies `source` into `target` for a picture of `width` x `height`; `who` prefixes
  /// the messages.
  bool CopyFrame(const Ptr<VVideoFrameBuffer>& source, const Ptr<VVideoFrameBuffer>& target, int32_t width,
                 int32_t height, const char* who);

  std::mutex m_displayRefLock;
  Ptr<EngineVideoDisplay> m_display;
  SAMPLE64 m_pauseTime;
};
