/*
 * Holds the video state of the base engine: a video object, a picture size and an output control,
 * set and read under one lock. Nothing here draws or reacts to a change; a setter's value simply
 * waits for the matching getter.
 */
#include "engines/VAVEngine.h"

#include "media/store/VVideoFrameBuffer.h"

VAVEngine::VAVEngine() = default;
VAVEngine::~VAVEngine() = default;

bool VAVEngine::SetVideoObject(const Ptr<VObject>& video) {
  std::lock_guard<std::mutex> lock(m_videoLock);
  m_video = video;
  return true;
}

Ptr<VObject> VAVEngine::GetVideoObject() {
  std::lock_guard<std::mutex> lock(m_videoLock);
  return m_video;
}

bool VAVEngine::DisplayFrame(const Ptr<VVideoFrameBuffer>& frame, const FrameGeometry& geometry) {
  (void)frame;
  (void)geometry;
  return false;
}

bool VAVEngine::GetVideoSize(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> lock(m_videoLock);
  width = m_width;
  height = m_height;
  return true;
}

bool VAVEngine::SetVideoSize(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(m_videoLock);
  m_width = width;
  m_height = height;
  return true;
}

void VAVEngine::SetVideoOutputControl(VideoOutputControl* control) {
  std::lock_guard<std::mutex> lock(m_videoLock);
  m_outputControl = control;
}

// The lock covers the read of the pointer, not the control's lifetime: this class neither owns nor
// frees it.
VideoOutputControl* VAVEngine::GetVideoOutputControl() {
  std::lock_guard<std::mutex> lock(m_videoLock);
  return m_outputControl;
}
