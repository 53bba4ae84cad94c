#include "runtime/BitMap.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr int32_t kMaxSide = 32768;

// The headers, and the promise that the file holds every line they describe: a
// header is not trusted with a size until the file's length backs it, so a short
// or hostile file never makes a caller allocate for pixels that are not there.
bool ReadHeaders(std::FILE* f, BitMap::Info& info, uint32_t& pixelOffset) {
  uint8_t h[70];
  const std::size_t got = std::fread(h, 1, sizeof h, f);
  if (got < 54 || h[0] != 'B' || h[1] != 'M') return false;
  pixelOffset = U32(h + 10);
  const uint32_t dibSize = U32(h + 14);
  if (dibSize < 40) return false;
  const int32_t width = static_cast<int32_t>(U32(h + 18));
  const int32_t height = static_cast<int32_t>(U32(h + 22));
  const uint16_t bpp = U16(h + 28);
  const uint32_t compression = U32(h + 30);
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
  const int64_t bytesPerLine = (static_cast<int64_t>(width) * bpp + 31) / 32 * 4;
  if (bytesPerLine > INT32_MAX) return false;
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) return false;
  if (static_cast<int64_t>(pixelOffset) + bytesPerLine * lines > static_cast<int64_t>(st.st_size)) return false;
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
