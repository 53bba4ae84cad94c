// FrameSurface: a picture surface that frames are drawn into and copied between. There
// is no graphics card here: surfaces live in memory (MemoryFrameSurface), and a copy
// between two surfaces is a row-by-row copy. A factory makes the surfaces of frame
// buffers; a test may install its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FrameSurface {
 public:
  virtual ~FrameSurface() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t Pitch() const = 0;         ///< bytes per row
  virtual int32_t BitsPerPixel() const = 0;
  /// The pixels, or false (pixels null) when the surface cannot be locked now.
  virtual bool Lock(uint8_t*& pixels) = 0;
  virtual void Unlock() = 0;
  /// Copies the overlapping part of `from` (same pixel format) into this surface.
  virtual bool Blt(FrameSurface& from) = 0;
};

/// A UYVY (16 bits a pixel) surface in memory, rows padded to 16 bytes.
class MemoryFrameSurface : public FrameSurface {
 public:
  MemoryFrameSurface(int32_t width, int32_t height);
  int32_t Width() const override { return m_width; }
  int32_t Height() const override { return m_height; }
  int32_t Pitch() const override { return m_pitch; }
  int32_t BitsPerPixel() const override { return 16; }
  bool Lock(uint8_t*& pixels) override;
  void Unlock() override;
  bool Blt(FrameSurface& from) override;

 private:
  int32_t m_width;
  int32_t m_height;
  int32_t m_pitch;
  std::mutex m_lock;  // held from Lock to Unlock by the locker's thread
  bool m_locked = false;
  std::vector<uint8_t> m_pixels;
};

namespace FrameSurfaces {
/// Makes a surface; `systemMemory` asks for one in system memory. Null on failure.
using Factory = std::function<std::unique_ptr<FrameSurface>(int32_t width, int32_t height, bool systemMemory)>;
/// Installs the factory (empty: memory surfaces again).
void SetFactory(Factory factory);
std::unique_ptr<FrameSurface> Create(int32_t width, int32_t height, bool systemMemory);
}  // namespace FrameSurfaces
