#include "gui/draw/BitmapFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gui/draw/DTexture.h"
#include "platform/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// Reads `count` bytes from the start of the file; false when the file is shorter or
// cannot be opened. `size` gets the file's length.
bool ReadStart(const std::string& path, uint8_t* bytes, size_t count, long long& size, std::string* error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Fail(error, "cannot open file");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Fail(error, "cannot open file");
  const size_t got = std::fread(bytes, 1, count, f);
  std::fseek(f, 0, SEEK_END);
  size = std::ftell(f);
  std::fclose(f);
  if (got != count) return Fail(error, "the file is too short");
  return true;
}

bool IsResourceName(const std::string& path) { return path.size() > 1 && path[0] == ':' && path[1] == '/'; }

// Each destination pixel takes the source pixel under its centre.
PixelImage Scaled(const PixelImage& from, int width, int height) {
  PixelImage to(width, height);
  if (to.IsNull()) return to;
  const int64_t sw = from.Width(), sh = from.Height();
  for (int64_t y = 0; y < height; ++y) {
    const uint32_t* s = from.Line(static_cast<int>((2 * y + 1) * sh / (2 * height)));
    uint32_t* d = to.Line(static_cast<int>(y));
    for (int64_t x = 0; x < width; ++x) d[x] = s[(2 * x + 1) * sw / (2 * width)];
  }
  return to;
}

}  // namespace

bool HasExtension(const std::string& path, const char* extension) {
  const size_t n = std::strlen(extension);
  if (path.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) !=
        std::tolower(static_cast<unsigned char>(extension[i])))
      return false;
  return true;
}

bool ReadBmpHeader(const std::string& path, PictureHeader& header, std::string* error) {
  uint8_t h[54] = {};
  long long size = 0;
  // The file header and the shortest info header first: a short file is refused here.
  if (!ReadStart(path, h, 26, size, error)) return false;
  if (h[0] != 'B' || h[1] != 'M') return Fail(error, "invalid bitmap");
  const uint32_t offset = U32(h + 10);
  const uint32_t infoSize = U32(h + 14);
  int64_t width = 0, height = 0;
  int bits = 0;
  uint32_t compression = 0, imageSize = 0;
  if (infoSize == 12) {
    width = static_cast<int16_t>(U16(h + 18));
    height = static_cast<int16_t>(U16(h + 20));
    bits = U16(h + 24);
  } else if (infoSize >= 40) {
    if (!ReadStart(path, h, 54, size, error)) return false;
    width = static_cast<int32_t>(U32(h + 18));
    height = static_cast<int32_t>(U32(h + 22));
    bits = U16(h + 28);
    compression = U32(h + 30);
    imageSize = U32(h + 34);
  } else {
    return Fail(error, "invalid bitmap header");
  }
  if (width <= 0 || height <= 0) return Fail(error, "the bitmap's width or height is not positive");
  if (width > PixelImage::kMaxSide || height > PixelImage::kMaxSide)
    return Fail(error, "the bitmap is too large");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return Fail(error, "the bitmap's bits per pixel are not supported");
  if (offset < 14 + infoSize || offset > size) return Fail(error, "the bitmap's pixels lie outside the file");
  const int64_t stride = (width * bits + 31) / 32 * 4;
  int64_t pixelBytes = stride * height;
  if (compression == 1 || compression == 2) {  // run-length encoded: the stored size counts
    if (imageSize == 0) return Fail(error, "the bitmap's pixels lie outside the file");
    pixelBytes = imageSize;
  } else if (compression != 0 && compression != 3) {
    return Fail(error, "the bitmap's compression is not supported");
  }
  if (offset + pixelBytes > size) return Fail(error, "the bitmap's pixels reach past the end of the file");
  header.width = static_cast<int>(width);
  header.height = static_cast<int>(height);
  header.bitsPerPixel = bits;
  return true;
}

bool ReadTargaHeader(const std::string& path, PictureHeader& header, std::string* error) {
  uint8_t h[18] = {};
  long long size = 0;
  if (!ReadStart(path, h, sizeof h, size, error)) return false;
  const int width = U16(h + 12), height = U16(h + 14);
  if (width == 0 || height == 0) return Fail(error, "the picture has no pixels");
  header.width = width;
  header.height = height;
  header.bitsPerPixel = h[16];
  return true;
}

bool ReadTargaFile(const std::string& path, PixelImage& picture, int* bitsPerPixel) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const auto size = fs::file_size(path, ec);
  if (ec || size < 18 || size > (1ull << 31)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) return false;
  const uint8_t* h = bytes.data();
  const int type = h[2], depth = h[16];
  const int width = U16(h + 12), height = U16(h + 14);
  // Uncompressed or run-length true colour of 24 or 32 bits, without a colour map.
  if ((type != 2 && type != 10) || h[1] != 0 || (depth != 24 && depth != 32) || width == 0 || height == 0)
    return false;
  const size_t pixelBytes = static_cast<size_t>(depth / 8);
  size_t at = 18 + h[0];
  PixelImage out(width, height);
  if (out.IsNull()) return false;
  const bool topDown = (h[17] & 0x20) != 0;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto store = [&](size_t index, const uint8_t* p) {
    const int x = static_cast<int>(index % static_cast<size_t>(width));
    const int y = static_cast<int>(index / static_cast<size_t>(width));
    const uint32_t alpha = pixelBytes == 4 ? p[3] : 0xFF;
    out.Line(topDown ? y : height - 1 - y)[x] = MakeArgb(alpha, p[2], p[1], p[0]);
  };
  size_t index = 0;
  while (index < count) {
    if (type == 2) {
      if (at + pixelBytes > bytes.size()) return false;
      store(index++, bytes.data() + at);
      at += pixelBytes;
      continue;
    }
    if (at >= bytes.size()) return false;
    const uint8_t packet = bytes[at++];
    const size_t run = (packet & 0x7F) + 1u;
    if (index + run > count) return false;
    if (packet & 0x80) {
      if (at + pixelBytes > bytes.size()) return false;
      for (size_t i = 0; i < run; ++i) store(index++, bytes.data() + at);
      at += pixelBytes;
    } else {
      if (at + run * pixelBytes > bytes.size()) return false;
      for (size_t i = 0; i < run; ++i, at += pixelBytes) store(index++, bytes.data() + at);
    }
  }
  picture = std::move(out);
  if (bitsPerPixel) *bitsPerPixel = depth;
  return true;
}

BitmapHandle LoadBitmapFile(const std::string& path, int width, int height) {
  int bits = 32;
  if (!IsResourceName(path)) {
    PictureHeader header;
    uint8_t magic[2] = {};
    long long size = 0;
    const bool isBmp = HasExtension(path, ".bmp") ||
                       (ReadStart(path, magic, 2, size, nullptr) && magic[0] == 'B' && magic[1] == 'M');
    if (isBmp) {
      if (!ReadBmpHeader(path, header)) return nullptr;
      bits = header.bitsPerPixel == 32 ? 32 : 24;
    } else if (HasExtension(path, ".tga")) {
      if (!ReadTargaHeader(path, header)) return nullptr;
      bits = header.bitsPerPixel == 32 ? 32 : 24;
    }
  }
  const PictureReader reader = DTexture::GetPictureReader();
  auto bitmap = std::make_shared<Bitmap>();
  // Targa files as most programs write them (without the footer some readers insist on)
  // are read here; any other form goes to the installed reader.
  const bool targa = HasExtension(path, ".tga") && ReadTargaFile(path, bitmap->pixels, nullptr);
  if (!targa && (!reader || !reader(path, bitmap->pixels) || bitmap->pixels.IsNull())) return nullptr;
  bitmap->bitsPerPixel = bits;
  if (width > 0 && height > 0 && (width != bitmap->Width() || height != bitmap->Height())) {
    bitmap->pixels = Scaled(bitmap->pixels, width, height);
    if (bitmap->pixels.IsNull()) return nullptr;
  }
  return bitmap;
}

bool WriteBmpFile(const std::string& path, int width, int height, int bitsPerPixel,
                  const std::function<bool(int, uint8_t*)>& row, const uint32_t* palette, std::string* error) {
  if (width <= 0 || height <= 0 || width > PixelImage::kMaxSide || height > PixelImage::kMaxSide ||
      (bitsPerPixel != 8 && bitsPerPixel != 24))
    return Fail(error, "unsupported bitmap");
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (fs::exists(status) && !fs::is_regular_file(status)) return Fail(error, "not a regular file");
  const bool paletted = bitsPerPixel == 8;
  uint8_t h[54] = {};
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 10, paletted ? 1078 : 54);
  Put32(h + 14, 40);
  Put32(h + 18, static_cast<uint32_t>(width));
  Put32(h + 22, static_cast<uint32_t>(height));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<uint16_t>(bitsPerPixel));
  Put32(h + 46, paletted ? 256 : 0);
  const std::string temporary = plat::PartialFileFor(path);
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return Fail(error, "cannot create the file");
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
  if (ok && paletted) {
    uint8_t entries[1024] = {};
    for (int i = 0; i < 256; ++i) {
      const uint32_t c = palette ? palette[i] : 0x010101u * static_cast<uint32_t>(i);
      entries[4 * i] = static_cast<uint8_t>(c);
      entries[4 * i + 1] = static_cast<uint8_t>(c >> 8);
      entries[4 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
    ok = std::fwrite(entries, 1, sizeof entries, f) == sizeof entries;
  }
  const size_t used = static_cast<size_t>(width) * (bitsPerPixel / 8);
  std::vector<uint8_t> bytes((used + 3) & ~size_t(3), 0);
  for (int y = height - 1; ok && y >= 0; --y) {
    std::fill(bytes.begin(), bytes.end(), 0);
    ok = row(y, bytes.data()) && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(temporary.c_str());
    return Fail(error, "cannot write the file");
  }
  std::string why;
  if (!plat::ReplaceWithFile(temporary, path, &why)) return Fail(error, why.c_str());
  return true;
}

long long KeyRegionRects(const Bitmap& picture, const RegionKey& key, int width, int height,
                         std::vector<DRect>& rects) {
  rects.clear();
  if (width <= 0 || height <= 0) return 0;
  const bool matches24 = picture.bitsPerPixel == 24 || (picture.bitsPerPixel == 32 && !key.useAlpha);
  const bool matchesAlpha = picture.bitsPerPixel == 32 && key.useAlpha;
  const uint32_t colour = key.colour & 0xFFFFFF;
  long long cut = 0;
  // Runs of kept pixels of the band being gathered and of the row just read.
  std::vector<std::pair<int, int>> band, row;
  int bandTop = 0;
  auto flush = [&](int bottom) {
    for (const auto& [left, right] : band) rects.push_back(DRect{left, bandTop, right, bottom});
  };
  const int pictureWidth = std::min(width, picture.Width());
  for (int y = 0; y < height; ++y) {
    row.clear();
    if (y < picture.Height() && (matches24 || matchesAlpha)) {
      const uint32_t* line = picture.pixels.Line(y);
      int x = 0;
      while (x < width) {
        const int start = x;
        if (matchesAlpha) {
          while (x < pictureWidth && (line[x] >> 24) != 0) ++x;
        } else {
          while (x < pictureWidth && (line[x] & 0xFFFFFF) != colour) ++x;
        }
        if (x >= pictureWidth) x = width;  // the rest of the rectangle lies outside the picture
        if (x > start) row.emplace_back(start, x);
        const int gap = x;
        if (matchesAlpha) {
          while (x < pictureWidth && (line[x] >> 24) == 0) ++x;
        } else {
          while (x < pictureWidth && (line[x] & 0xFFFFFF) == colour) ++x;
        }
        cut += x - gap;
      }
    } else {
      row.emplace_back(0, width);
    }
    if (y == 0) {
      band.swap(row);
      bandTop = 0;
    } else if (row != band) {
      flush(y);
      band.swap(row);
      bandTop = y;
    }
  }
  flush(height);
  return cut;
}
