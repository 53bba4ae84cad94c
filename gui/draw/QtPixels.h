// QImage views of the program's pictures and back, sharing the pixels: a PixelImage is
// laid out as QImage::Format_ARGB32, so neither direction copies.
#pragma once

#include <QImage>
#include <string>

#include "runtime/PixelImage.h"

/// A QImage drawing straight into `image` (null for a null picture). The view must not
/// outlive the picture's pixels.
QImage QImageView(PixelImage& image);
/// A read-only view; painting on it detaches a copy.
QImage QImageView(const PixelImage& image);
/// A PixelImage over `image`'s pixels: null unless the image is Format_ARGB32. The
/// image's data is detached first, so writes go to this image only.
PixelImage PixelImageView(QImage& image);
/// Reads a picture file (any format Qt reads: BMP, PNG, JPEG...) into 32-bit pixels;
/// false when the file cannot be read. The reader textures load picture files with.
bool ReadPictureFile(const std::string& path, PixelImage& picture);
