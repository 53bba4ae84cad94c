/*
 * Creates, wraps and edits 32-bit pictures, reaching pixels through Line so that owned and wrapped
 * memory work alike.
 */
#include "runtime/PixelImage.h"

#include <algorithm>
#include <cstring>

PixelImage::PixelImage(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  m_owned.reset(new uint32_t[count]());
  m_pixels = m_owned.get();
  m_width = width;
  m_height = height;
  m_bytesPerLine = width * 4;
}

PixelImage PixelImage::Wrap(uint32_t* pixels, int width, int height, int bytesPerLine) {
  PixelImage image;
  // Line counts its step in whole pixels, hence the multiple of 4. The side limit is tested before
  // width * 4, which therefore fits an int.
  if (pixels == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      bytesPerLine % 4 != 0 || bytesPerLine < width * 4) {
    return image;
  }
  image.m_pixels = pixels;
  image.m_width = width;
  image.m_height = height;
  image.m_bytesPerLine = bytesPerLine;
  return image;
}

uint32_t PixelImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  return Line(y)[x];
}

void PixelImage::SetPixel(int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  Line(y)[x] = argb;
}

void PixelImage::Fill(uint32_t argb) {
  // Goes line by line and writes only the width, leaving padding between wrapped lines untouched.
  for (int y = 0; y < m_height; ++y) std::fill_n(Line(y), m_width, argb);
}

PixelImage PixelImage::Copy() const {
  PixelImage copy(m_width, m_height);
  // The copy's lines are packed, so the two strides can differ. A null source gives a null copy
  // and no passes.
  for (int y = 0; y < copy.m_height; ++y) std::memcpy(copy.Line(y), Line(y), static_cast<std::size_t>(m_width) * 4);
  return copy;
}
