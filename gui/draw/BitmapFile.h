// Picture files below the GUI toolkit: the headers of Windows bitmaps and Targa files,
// loading a picture through the installed reader into a bitmap of a chosen size, the
// Windows bitmap writer, and the opaque runs of a picture with a transparent key that
// window and button shapes are built from. No Qt here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/draw/DSurface.h"

/// A device-independent bitmap as the drawing layer hands it around: 32-bit pixels and
/// the depth of the file it came from (24 for a 24-bit bitmap, 32 for one with alpha).
struct Bitmap {
  PixelImage pixels;
  int bitsPerPixel = 32;
  int Width() const { return pixels.Width(); }
  int Height() const { return pixels.Height(); }
};
using BitmapHandle = std::shared_ptr<Bitmap>;

/// The size and depth read from a file header. `error` says why a file was refused.
struct PictureHeader {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
};

/// Reads the 14-byte file header and the info header of a Windows bitmap. Refused
/// before any pixel is read: a header that is not "BM", an info header shorter than 12
/// bytes, a width or height that is zero, negative or above PixelImage::kMaxSide, a
/// depth other than 1, 4, 8, 16, 24 or 32, or pixel rows that reach past the file's end.
bool ReadBmpHeader(const std::string& path, PictureHeader& header, std::string* error = nullptr);
/// Reads the 18-byte Targa header: width at offset 12, height at 14, depth at 16. A
/// zero width or height is refused.
bool ReadTargaHeader(const std::string& path, PictureHeader& header, std::string* error = nullptr);

/// Reads an uncompressed or run-length Targa file of 24 or 32 bits (rows in either
/// order). False for another form, a colour map, or pixels the file does not hold.
bool ReadTargaFile(const std::string& path, PixelImage& picture, int* bitsPerPixel = nullptr);

/// Whether the file's name ends in `extension` (".bmp"), compared without regard to case.
bool HasExtension(const std::string& path, const char* extension);

/// Loads a picture file through the picture reader textures use (DTexture); a bitmap
/// file's header is checked first and a bad one is refused before the reader sees it.
/// With a width and height above 0 the picture is scaled to that size (each pixel takes
/// the source pixel under its centre). Null when the file cannot be read or has no pixels.
BitmapHandle LoadBitmapFile(const std::string& path, int width = 0, int height = 0);

/// Writes a Windows bitmap of `width` x `height` at 8 or 24 bits. `row(y, bytes)` fills
/// the pixel bytes of picture row y (top row 0): width bytes at 8 bits, blue, green, red
/// per pixel at 24. Rows are stored last row first, padded with zeros to 4 bytes. An
/// 8-bit bitmap takes its 256 colours (0x00RRGGBB) from `palette`. The file is written
/// beside its name and moved over it, so a failed write leaves any old file as it was;
/// a path that names something other than a regular file is refused.
bool WriteBmpFile(const std::string& path, int width, int height, int bitsPerPixel,
                  const std::function<bool(int y, uint8_t* bytes)>& row, const uint32_t* palette = nullptr,
                  std::string* error = nullptr);

/// How a pixel is matched as transparent by KeyRegionRects.
struct RegionKey {
  uint32_t colour = 0;   // 0x00RRGGBB
  bool useAlpha = false; // 32-bit pictures: a pixel of alpha 0 is transparent instead
};

/// The part of {0, 0, width, height} that `picture` does not mark transparent, as
/// rectangles in rows top first, left to right within a row: one rectangle per run of
/// kept pixels, and a band of rows that keep the same runs as one rectangle. Image row r
/// is region row r. Pixels of the rectangle outside the picture are kept. A 24-bit
/// picture matches its colour; a 32-bit one its colour, or alpha 0 with useAlpha; other
/// depths match nothing. Answers how many pixels were cut out.
long long KeyRegionRects(const Bitmap& picture, const RegionKey& key, int width, int height,
                         std::vector<DRect>& rects);
