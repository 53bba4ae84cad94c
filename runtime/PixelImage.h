// The program's 32-bit picture: one uint32_t a pixel, 0xAARRGGBB in the machine's byte
// order, alpha not premultiplied, lines top first. It is the layout QImage calls
// Format_ARGB32, so the GUI wraps these pixels in a QImage without copying them, and
// code below the GUI (video, burn-in, the drawing tests) works on the same memory.
#pragma once

#include <cstdint>
#include <memory>

/// 0xAARRGGBB from its four components.
constexpr uint32_t MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}
constexpr uint32_t AlphaOf(uint32_t argb) { return argb >> 24; }
constexpr uint32_t RedOf(uint32_t argb) { return (argb >> 16) & 0xFF; }
constexpr uint32_t GreenOf(uint32_t argb) { return (argb >> 8) & 0xFF; }
constexpr uint32_t BlueOf(uint32_t argb) { return argb & 0xFF; }

class PixelImage {
 public:
  /// The largest width or height a picture may have.
  static constexpr int kMaxSide = 32768;

  /// A null picture.
  PixelImage() = default;
  /// A picture of its own, every pixel 0 (transparent black). A size of 0 or less, or
  /// above kMaxSide, gives a null picture: nothing is allocated for a hostile size.
  PixelImage(int width, int height);
  /// A view of pixels held by someone else (a frame buffer, a surface), lines
  /// `bytesPerLine` apart (a multiple of 4, at least width × 4). Null when the
  /// description does not hold.
  static PixelImage Wrap(uint32_t* pixels, int width, int height, int bytesPerLine);

  PixelImage(PixelImage&&) noexcept = default;
  PixelImage& operator=(PixelImage&&) noexcept = default;
  PixelImage(const PixelImage&) = delete;
  PixelImage& operator=(const PixelImage&) = delete;

  bool IsNull() const { return m_pixels == nullptr; }
  bool OwnsPixels() const { return m_owned != nullptr; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BytesPerLine() const { return m_bytesPerLine; }

  uint32_t* Bits() { return m_pixels; }
  const uint32_t* Bits() const { return m_pixels; }
  uint32_t* Line(int y) { return m_pixels + static_cast<std::ptrdiff_t>(y) * (m_bytesPerLine / 4); }
  const uint32_t* Line(int y) const {
    return m_pixels + static_cast<std::ptrdiff_t>(y) * (m_bytesPerLine / 4);
  }

  /// The pixel at (x, y); 0 outside the picture.
  uint32_t Pixel(int x, int y) const;
  /// Sets the pixel at (x, y); nothing outside the picture.
  void SetPixel(int x, int y, uint32_t argb);
  /// Every pixel to `argb`.
  void Fill(uint32_t argb);
  /// A picture of its own with the same pixels.
  PixelImage Copy() const;

 private:
  std::unique_ptr<uint32_t[]> m_owned;
  uint32_t* m_pixels = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_bytesPerLine = 0;
};
