/*
 * Reads Windows bitmaps into memory the caller owns and writes 24-bit ones. There are two separate
 * reading paths: ReadHeaders serves the Info form, which keeps the file's line padding, and
 * ReadRecordHeader serves the picture record, which drops it. The loads turn bottom-up files over,
 * so the top line comes first in the buffer. No state is kept between calls: a load opens the file
 * and parses its headers again, even after a header pass, and measures the buffer against those
 * fresh sizes.
 */
#include "runtime/BitMap.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/Log.h"
#include "platform/ReplaceFile.h"

namespace {

// Lets every early return close the file; unique_ptr does not call it for a null pointer, so a
// failed fopen needs no extra care.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Assembles little-endian bytes one by one, so neither alignment nor the host's byte order
// matters: 36 00 00 00 (hex) gives 54. The top byte is widened to unsigned first because shifting
// 128 or more left by 24 does not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr int32_t kMaxSide = 32768;

// The headers, and the promise that the file holds every line they describe: a
// header is not trusted with a size until the file's length backs it, so a short
// or hostile file never makes a caller allocate for pixels that are not there.
bool ReadHeaders(std::FILE* f, BitMap::Info& info, uint32_t& pixelOffset) {
  uint8_t h[70];
  // A tiny picture can end before 70 bytes, so a short read is accepted once the 54 header bytes
  // are there; the colour masks at 54 to 65 need 66.
  const std::size_t got = std::fread(h, 1, sizeof h, f);
  if (got < 54 || h[0] != 'B' || h[1] != 'M') return false;
  pixelOffset = U32(h + 10);
  const uint32_t dibSize = U32(h + 14);
  if (dibSize < 40) return false;
  const int32_t width = static_cast<int32_t>(U32(h + 18));
  const int32_t height = static_cast<int32_t>(U32(h + 22));
  const uint16_t bpp = U16(h + 28);
  const uint32_t compression = U32(h + 30);
  // The lower bound on height also protects the negation below, which would overflow for
  // INT32_MIN.
  if (width <= 0 || width > kMaxSide || height == 0 || height < -kMaxSide || height > kMaxSide) return false;
  if (compression == 3) {
    // Bit fields are accepted in the standard 32-bit layout only (B, G, R, A bytes).
    if (bpp != 32 || got < 66 || U32(h + 54) != 0x00FF0000u || U32(h + 58) != 0x0000FF00u ||
        U32(h + 62) != 0x000000FFu)
      return false;
  } else if (compression != 0) {
    return false;
  }
  const int32_t lines = height < 0 ? -height : height;
  // Rounds the line's bits up to whole 32-bit words: 3 pixels at 24 bits are 72 bits, so 3 words
  // or 12 bytes. The 64-bit type keeps the product with the line count from overflowing.
  const int64_t bytesPerLine = (static_cast<int64_t>(width) * bpp + 31) / 32 * 4;
  if (bytesPerLine > INT32_MAX) return false;
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) return false;
  if (static_cast<int64_t>(pixelOffset) + bytesPerLine * lines > static_cast<int64_t>(st.st_size)) return false;
  // Filled only after the last check, so a refused file leaves the caller's `info` as it was.
  info.width = width;
  info.height = lines;
  info.topDown = height < 0;
  info.bitsPerPixel = bpp;
  info.bytesPerLine = static_cast<int32_t>(bytesPerLine);
  return true;
}

}  // namespace

bool BitMap::ReadInfo(const std::string& nativePath, Info& info) {
  File f(std::fopen(nativePath.c_str(), "rb"));
  uint32_t offset = 0;
  return f && ReadHeaders(f.get(), info, offset);
}

bool BitMap::Load(const std::string& nativePath, uint8_t* buffer, std::size_t size) {
  File f(std::fopen(nativePath.c_str(), "rb"));
  Info info;
  uint32_t offset = 0;
  if (!f || !ReadHeaders(f.get(), info, offset)) return false;
  const std::size_t line = static_cast<std::size_t>(info.bytesPerLine);
  if (size < line * static_cast<std::size_t>(info.height)) return false;
  if (std::fseek(f.get(), static_cast<long>(offset), SEEK_SET) != 0) return false;
  for (int32_t row = 0; row < info.height; ++row) {
    const int32_t target = info.topDown ? row : info.height - 1 - row;
    if (std::fread(buffer + static_cast<std::size_t>(target) * line, 1, line, f.get()) != line) return false;
  }
  return true;
}

// The picture record -------------------------------------------------------------------

namespace {

struct RecordHeader {
  int32_t width = 0;
  int32_t lines = 0;
  int32_t bitsPerPixel = 0;
  int32_t bytesPerLine = 0;  // unpadded
  int32_t filePitch = 0;     // padded to 4 bytes
  bool topDown = false;
  uint32_t pixelOffset = 0;
};

bool ValidDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Every number is checked before it sizes anything: a width, line count or depth that
// is not positive or cannot be a bitmap's, lines longer than the line buffer, and
// lines that the file does not hold are refused.
bool ReadRecordHeader(std::FILE* f, const std::string& path, RecordHeader& h) {
  uint8_t b[54];
  if (std::fread(b, 1, sizeof b, f) != sizeof b || b[0] != 'B' || b[1] != 'M' || U32(b + 14) < 40) {
    LogMessage("BitMap::Load bad header %s", path.c_str());
    return false;
  }
  // Stricter than ReadHeaders: bit fields (3) are refused here even in the standard layout.
  if (U32(b + 30) != 0) {
    LogMessage("Unsupported Bitmap compression format");
    return false;
  }
  const int32_t width = static_cast<int32_t>(U32(b + 18));
  const int32_t height = static_cast<int32_t>(U32(b + 22));
  const uint16_t bits = U16(b + 28);
  // The limit is INT16_MAX because FillRecord narrows these numbers to the record's 16-bit fields.
  if (width <= 0 || width > INT16_MAX || height == 0 || height < -INT16_MAX || height > INT16_MAX ||
      !ValidDepth(bits)) {
    LogMessage("BitMap::Load bad header %s", path.c_str());
    return false;
  }
  h.width = width;
  h.lines = height < 0 ? -height : height;
  h.topDown = height < 0;
  h.bitsPerPixel = bits;
  // For 10 pixels at 1 bit, (10 + 7) / 8 gives 2 bytes of picture, and the file pitch becomes 4.
  h.bytesPerLine = (bits * width + 7) / 8;
  h.filePitch = (h.bytesPerLine + 3) / 4 * 4;
  h.pixelOffset = U32(b + 10);
  // Keeps each read within the full load's fixed `line` array. At 24 bits, 2166 pixels pad to
  // exactly 6500 bytes and pass; 2167 pad to 6504 and are refused.
  if (h.filePitch > BitMap::kMaxLineBytes) {
    LogMessage("Too many bytes per line %d", h.filePitch);
    return false;
  }
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0 || h.pixelOffset < 54 ||
      int64_t(h.pixelOffset) + int64_t(h.filePitch) * h.lines > int64_t(st.st_size)) {
    LogMessage("BitMap::Load bad header %s", path.c_str());
    return false;
  }
  return true;
}

// Leaves `pixels` and `capacity` alone, as they describe the caller's buffer and not the file.
void FillRecord(BitMap& record, const RecordHeader& h) {
  record.width = static_cast<int16_t>(h.width);
  record.height = static_cast<int16_t>(h.lines);
  record.bitsPerPixel = static_cast<int16_t>(h.bitsPerPixel);
  record.bytesPerLine = static_cast<int16_t>(h.bytesPerLine);
}

File OpenForLoad(const std::string& path) {
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) LogMessage("BitMap::Load %s", path.c_str());
  return f;
}

}  // namespace

bool BitMap::Load(BitMap& header, const std::string& nativePath) {
  header.width = 0;
  header.height = 0;
  File f = OpenForLoad(nativePath);
  RecordHeader h;
  if (!f || !ReadRecordHeader(f.get(), nativePath, h)) return false;
  FillRecord(header, h);
  return true;
}

bool BitMap::Load(const std::string& nativePath, BitMap& picture) {
  if (picture.pixels == nullptr) return false;
  // Cleared before the file is opened and set again only after the last line, so any failure from
  // here on leaves a zero size, even if some lines were already copied.
  picture.width = 0;
  picture.height = 0;
  File f = OpenForLoad(nativePath);
  RecordHeader h;
  if (!f || !ReadRecordHeader(f.get(), nativePath, h)) return false;
  // Counts unpadded lines: 10 by 2 pixels at 24 bits need 60 bytes here, though the file holds 64.
  const int64_t needed = int64_t(h.bytesPerLine) * h.lines;
  if (needed > int64_t(picture.capacity)) {
    LogMessage("BitMap::Load Insufficient storage %d %d", int(needed), int(picture.capacity));
    return false;
  }
  // The header read stops at byte 54, so a file whose pixels start there needs no seek.
  if (std::ftell(f.get()) != long(h.pixelOffset) && std::fseek(f.get(), long(h.pixelOffset), SEEK_SET) != 0) {
    LogMessage("Bitmap::Load READ ERROR 2 y=%d", 0);
    return false;
  }
  uint8_t line[kMaxLineBytes];
  for (int32_t y = 0; y < h.lines; ++y) {
    if (std::fread(line, 1, std::size_t(h.filePitch), f.get()) != std::size_t(h.filePitch)) {
      LogMessage("Bitmap::Load READ ERROR 2 y=%d", y);
      return false;
    }
    const int32_t target = h.topDown ? y : h.lines - 1 - y;
    std::memcpy(picture.pixels + std::size_t(target) * std::size_t(h.bytesPerLine), line,
                std::size_t(h.bytesPerLine));
  }
  FillRecord(picture, h);
  return true;
}

// Writing ------------------------------------------------------------------------------

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

bool SaveBitmap24(const std::string& nativePath, const uint8_t* pixels, int width, int lines, int sourcePitch) {
  if (pixels == nullptr || width <= 0 || lines <= 0 || width > kMaxSide || lines > kMaxSide) return false;
  const std::size_t lineSize = (std::size_t(width) * 3 + 3) / 4 * 4;
  const std::size_t pixelBytes = lineSize * std::size_t(lines);
  if (pixelBytes + 54 > UINT32_MAX) return false;
  // The remaining bytes stay zero, which marks the pixels as uncompressed; the positive height
  // written below marks the lines as bottom-up.
  uint8_t header[54] = {'B', 'M'};
  Put32(header + 2, uint32_t(pixelBytes + 54));
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, uint32_t(width));
  Put32(header + 22, uint32_t(lines));
  Put16(header + 26, 1);
  Put16(header + 28, 24);
  Put32(header + 38, 4750);
  Put32(header + 42, 4750);
  // The last source line first; B, G, R of every pixel; zero padding.
  std::vector<uint8_t> block(pixelBytes, 0);
  for (int y = 0; y < lines; ++y) {
    const uint8_t* s = pixels + std::ptrdiff_t(lines - 1 - y) * sourcePitch;
    uint8_t* d = block.data() + std::size_t(y) * lineSize;
    // The source moves 4 bytes per pixel and the target 3, so the fourth source byte is dropped.
    for (int x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  const std::string temporary = plat::PartialFileFor(nativePath);
  File f(std::fopen(temporary.c_str(), "wb"));
  if (!f) {
    LogMessage("BMPfile %s not opened", nativePath.c_str());
    return false;
  }
  bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header &&
            std::fwrite(block.data(), 1, block.size(), f.get()) == block.size();
  // The close comes first in the condition so that it runs even after a failed write, and its
  // result counts because buffered data may only reach the disk here. `release` stops the closer
  // from closing the file twice.
  ok = std::fclose(f.release()) == 0 && ok;
  if (ok) ok = plat::ReplaceWithFile(temporary, nativePath);
  // Reached with a failed write, close or replacement, so the partial file is not left behind.
  if (!ok) std::remove(temporary.c_str());
  return ok;
}
