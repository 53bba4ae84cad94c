// DirectXVideoFrameBuffer: a video frame buffer whose pixels live in a surface, so
// that the display copies frames surface to surface. The frame lock (a semaphore, each
// wait bounded at 10 s) serialises the users of one frame across threads; Lock and
// Unlock map the surface's pixels, trying the lock three times before giving up; while
// mapped they are the buffer's memory (GetData), so a video source fills the surface.
#pragma once

#include <cstdint>
#include <memory>

#include "base/Semaphore.h"
#include "media/store/VVideoFrameBuffer.h"

class FrameSurface;

class DirectXVideoFrameBuffer : public VVideoFrameBuffer {
 public:
  DirectXVideoFrameBuffer();
  ~DirectXVideoFrameBuffer() override;

  const char* GetClassName() const override { return "DirectXVideoFrameBuffer"; }

  /// Stores the size; makes the surface unless there is one. False with a log line.
  bool Create(int32_t width, int32_t height) override;
  /// Waits (at most 10 s, then NonFatalException) for the frame.
  bool LockFrame() override;
  bool UnlockFrame() override;
  bool IsFrameLocked() const { return m_frameLocked; }
  bool Lock() override;
  bool Unlock() override;
  /// The surface's pixels while locked, else null.
  uint8_t* GetPixels() const { return m_pixels; }
  FrameSurface* GetSurface() const { return m_surface.get(); }
  int32_t GetPitch() const { return m_pitch; }
  int64_t GetSurfaceCapacity() const { return m_capacity; }
  bool IsInSystemMemory() const { return m_inSystemMemory; }
  /// Asks for the surface in system memory (before Create).
  void SetPlacementSystemMemory(bool system) { m_wantSystemMemory = system; }

 private:
  std::unique_ptr<FrameSurface> m_surface;
  Semaphore m_frame;
  bool m_frameLocked = false;
  bool m_wantSystemMemory = false;
  bool m_inSystemMemory = false;
  uint8_t* m_pixels = nullptr;
  int32_t m_pitch = 0;
  int64_t m_capacity = 0;
};
