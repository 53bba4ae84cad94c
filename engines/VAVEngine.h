// VAVEngine: the engine with its video operations: the video object, the size of the
// video picture and the main frame's video output control. Frames reach the display
// through DisplayFrame; the base has no display and drops them.
#pragma once

#include <cstdint>

#include "engines/VAudioEngine.h"

class VVideoFrameBuffer;
class VideoOutputControl;

/// The geometry of a delivered frame.
struct FrameGeometry {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 16;
  int32_t lineBytes = 0;
  bool isYuv = true;
  int32_t compression = 0;
  bool live = false;
};

class VAVEngine : public VAudioEngine {
 public:
  VAVEngine();
  ~VAVEngine() override;

  bool SupportsMediaType(int32_t type) override { return type == 0 || type == 1; }
  virtual bool SetVideoObject(const Ptr<VObject>& video);
  Ptr<VObject> GetVideoObject();
  /// The base shows nothing: the frame is released and the result is false.
  virtual bool DisplayFrame(const Ptr<VVideoFrameBuffer>& frame, const FrameGeometry& geometry);
  virtual bool GetVideoSize(int32_t& width, int32_t& height);
  virtual bool SetVideoSize(int32_t width, int32_t height);
  virtual void SetVideoOutputControl(VideoOutputControl* control);
  virtual VideoOutputControl* GetVideoOutputControl();

 private:
  std::mutex m_videoLock;
  VideoOutputControl* m_outputControl = nullptr;
  int32_t m_width = 300;
  int32_t m_height = 200;
  Ptr<VObject> m_video;
};
