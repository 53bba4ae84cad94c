/*
 * Keeps one surface behind the frame buffer and lends its memory out on demand. Create must come
 * first, since Lock and Unlock return false without a surface. LockFrame and UnlockFrame only hand
 * the frame from user to user and leave the pixels unmapped.
 */
#include "engines/DirectXVideoFrameBuffer.h"

#include "base/Log.h"
#include "engines/FrameSurface.h"

DirectXVideoFrameBuffer::DirectXVideoFrameBuffer() : m_frame(1, 1) {}

DirectXVideoFrameBuffer::~DirectXVideoFrameBuffer() {
  if (m_surface && m_pixels != nullptr) m_surface->Unlock();
}

bool DirectXVideoFrameBuffer::Create(int32_t width, int32_t height) {
  bufferWidth = width;
  bufferRows = height;
  if (m_surface) return true;
  m_surface = FrameSurfaces::Create(width, height, m_wantSystemMemory);
  if (!m_surface) {
    LogMessage("DirectXVideoFrameBuffer::Create - failed to create frame surface\n");
    return false;
  }
  m_inSystemMemory = m_wantSystemMemory;
  m_pitch = m_surface->Pitch();
  bitsPerPixel = m_surface->BitsPerPixel();
  bufferLineLength = m_pitch;
  // The pitch counts any padding at the line ends; 1080 rows at a pitch of 7680 give 8,294,400
  // bytes.
  m_capacity = int64_t(height) * m_pitch;
  return true;
}

bool DirectXVideoFrameBuffer::LockFrame() {
  m_frame.Grab(10000, "DirectXVideoFrameBuffer::LockFrame");
  m_frameLocked = true;
  return true;
}

bool DirectXVideoFrameBuffer::UnlockFrame() {
  // Cleared before the release: afterwards another thread may already hold the frame, and its flag
  // would be wiped.
  m_frameLocked = false;
  return m_frame.Release() != 0;
}

bool DirectXVideoFrameBuffer::Lock() {
  if (!m_surface) return false;
  uint8_t* pixels = nullptr;
  bool locked = m_surface->Lock(pixels);
  if (!locked) {
    LogMessage("DirectXVideoFrameBuffer::Lock - Lock() failed, trying again");
    locked = m_surface->Lock(pixels);
  }
  if (!locked) {
    LogMessage("DirectXVideoFrameBuffer::Lock - Lock() failed again, being persistent and trying one more time");
    locked = m_surface->Lock(pixels);
  }
  if (!locked) {
    LogMessage("DirectXVideoFrameBuffer::Lock - Lock() failed");
    return false;
  }
  if (pixels == nullptr) {
    LogMessage("DirectXVideoFrameBuffer::Lock() Something went wrong");
    // m_pixels is still null here, so Unlock would skip the surface and leave it locked.
    m_surface->Unlock();
    return false;
  }
  m_pixels = pixels;
  // The sources and caches write the picture through the buffer's memory.
  AttachMemory(pixels, m_capacity);
  return true;
}

bool DirectXVideoFrameBuffer::Unlock() {
  if (!m_surface) return false;
  if (m_pixels == nullptr) return true;
  m_pixels = nullptr;
  // Detached first, so the buffer never points at an unlocked surface.
  AttachMemory(nullptr, 0);
  m_surface->Unlock();
  return true;
}
