/*
 * Surfaces live in plain memory and are handed out by a replaceable factory. A locked flag lets
 * one user at a time at the pixels, and the mutex guards just that flag, so a second Lock fails at
 * once instead of waiting. Blt locks source and target through the same calls.
 */
#include "engines/FrameSurface.h"

#include <algorithm>
#include <cstring>

// Rows are two bytes a pixel rounded up to 16: a width of 100 needs 200 bytes and gets a pitch of
// 208.
MemoryFrameSurface::MemoryFrameSurface(int32_t width, int32_t height)
    : m_width(width), m_height(height), m_pitch((width * 2 + 15) / 16 * 16),
      m_pixels(size_t(m_pitch) * size_t(height), 0) {}

bool MemoryFrameSurface::Lock(uint8_t*& pixels) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_locked) {
    pixels = nullptr;
    return false;
  }
  m_locked = true;
  pixels = m_pixels.data();
  return true;
}

void MemoryFrameSurface::Unlock() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_locked = false;
}

bool MemoryFrameSurface::Blt(FrameSurface& from) {
  if (&from == this) return true;
  if (from.BitsPerPixel() != BitsPerPixel()) return false;
  uint8_t* source = nullptr;
  if (!from.Lock(source)) return false;
  uint8_t* target = nullptr;
  // The source is already locked here, so it must be released before giving up.
  if (!Lock(target)) {
    from.Unlock();
    return false;
  }
  const int32_t rows = std::min(m_height, from.Height());
  const size_t bytes = size_t(std::min(m_width, from.Width())) * 2;
  for (int32_t r = 0; r < rows; ++r) {
    std::memcpy(target + size_t(r) * size_t(m_pitch), source + size_t(r) * size_t(from.Pitch()), bytes);
  }
  Unlock();
  from.Unlock();
  return true;
}

namespace FrameSurfaces {
namespace {
std::mutex g_lock;
Factory g_factory;
}  // namespace

void SetFactory(Factory factory) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_factory = std::move(factory);
}

std::unique_ptr<FrameSurface> Create(int32_t width, int32_t height, bool systemMemory) {
  Factory factory;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    factory = g_factory;
  }
  // An installed factory is called outside the lock and applies its own size limits.
  if (factory) return factory(width, height, systemMemory);
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
  return std::make_unique<MemoryFrameSurface>(width, height);
}
}  // namespace FrameSurfaces
