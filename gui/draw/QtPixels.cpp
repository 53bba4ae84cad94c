#include "gui/draw/QtPixels.h"

QImage QImageView(PixelImage& image) {
  if (image.IsNull()) return {};
  return QImage(reinterpret_cast<uchar*>(image.Bits()), image.Width(), image.Height(), image.BytesPerLine(),
                QImage::Format_ARGB32);
}

QImage QImageView(const PixelImage& image) {
  if (image.IsNull()) return {};
  return QImage(reinterpret_cast<const uchar*>(image.Bits()), image.Width(), image.Height(),
                image.BytesPerLine(), QImage::Format_ARGB32);
}

PixelImage PixelImageView(QImage& image) {
  if (image.isNull() || image.format() != QImage::Format_ARGB32) return {};
  uchar* bits = image.bits();  // detaches a shared image
  return PixelImage::Wrap(reinterpret_cast<uint32_t*>(bits), image.width(), image.height(),
                          static_cast<int>(image.bytesPerLine()));
}
