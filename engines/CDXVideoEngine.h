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

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engines/VAVEngine.h"

class VVideoFrameBuffer;
/// A device bitmap of the picture side; the engine hands it on without looking inside.
struct DeviceBitmap;
using EngineBitmap = std::shared_ptr<DeviceBitmap>;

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
  /// The picture of the track's clip at `time` as a `width` x `height` bitmap; null
  /// when no clip covers `time` or it cannot be rendered.
  virtual EngineBitmap RenderThumbnail(const SAMPLE64& time, int32_t width, int32_t height) {
    (void)time;
    (void)width;
    (void)height;
    return {};
  }
  /// The skin picture `name` loaded at `width` x `height`; null when it cannot be read.
  virtual EngineBitmap LoadSkinPicture(const char16_t* name, int32_t width, int32_t height) {
    (void)name;
    (void)width;
    (void)height;
    return {};
  }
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
  /// The picture at `time` for a locator, `width` x `height`: the video track's clip
  /// at that time, else the skin's "locatorUsed.bmp". Thumbnails are made one at a time.
  EngineBitmap GetThumbNail(const SAMPLE64& time, int32_t width, int32_t height);
  /// True while a thumbnail is being made.
  bool IsDisplaying() const { return m_displaying.load(); }

  /// The frame of a time (nearest frame).
  static int64_t FrameOf(const SAMPLE64& time);

 private:
  /// Copies `source` into `target` for a picture of `width` x `height`; `who` prefixes
  /// the messages.
  bool CopyFrame(const Ptr<VVideoFrameBuffer>& source, const Ptr<VVideoFrameBuffer>& target, int32_t width,
                 int32_t height, const char* who);

  /// While recording, a live frame is also kept as the frame of the play head (and as
  /// the frame before it when one was skipped).
  /// `shown` is the display buffer the frame went to (its geometry is the copy's).
  void KeepRecordedFrame(EngineVideoDisplay& display, const Ptr<VVideoFrameBuffer>& live,
                         const Ptr<VVideoFrameBuffer>& shown, int64_t frame);

  std::mutex m_displayRefLock;
  Ptr<EngineVideoDisplay> m_display;
  SAMPLE64 m_pauseTime;
  std::mutex m_displayLock;  // one thumbnail at a time
  std::atomic<bool> m_displaying{false};
  std::atomic<int64_t> m_lastLiveFrame{INT64_MIN};
};
