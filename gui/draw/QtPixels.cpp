#include "gui/draw/QtPixels.h"

#include <cstring>

#include "gui/draw/BitmapFile.h"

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

bool ReadPictureFile(const std::string& path, PixelImage& picture) {
  // Qt reads only Targa files with the version 2 footer; ours reads the others.
  if (HasExtension(path, ".tga") && ReadTargaFile(path, picture)) return true;
  QImage image(QString::fromStdString(path));
  if (image.isNull()) return false;
  image = image.convertToFormat(QImage::Format_ARGB32);
  PixelImage read(image.width(), image.height());
  if (read.IsNull()) return false;
  for (int y = 0; y < image.height(); ++y)
    std::memcpy(read.Line(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
  picture = std::move(read);
  return true;
}
