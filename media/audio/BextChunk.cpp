/*
 * Reads and writes single fields of a bext body byte by byte, so neither the host's byte order nor
 * the body's alignment matters, and reverses the byte order of header values. No length is checked
 * here: the caller's buffer must reach past the last byte of the field it asks for.
 */
#include "media/audio/BextChunk.h"

#include <algorithm>
#include <cstring>

namespace {
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace

uint64_t GetBextTimeReference(const uint8_t* body) {
  // The high word is widened before the shift; high 1 and low 2 give 4294967298.
  return (uint64_t(Le32(body + bext::kTimeReferenceHigh)) << 32) | Le32(body + bext::kTimeReferenceLow);
}

void SetBextTimeReference(uint8_t* body, uint64_t samples) {
  PutLe32(body + bext::kTimeReferenceLow, uint32_t(samples));
  PutLe32(body + bext::kTimeReferenceHigh, uint32_t(samples >> 32));
}

uint16_t GetBextVersion(const uint8_t* body) { return uint16_t(body[bext::kVersion] | (body[bext::kVersion + 1] << 8)); }

std::string GetBextText(const uint8_t* body, int offset, int size) {
  const char* text = reinterpret_cast<const char*>(body + offset);
  // A full field has no NUL; the search then ends at text + size.
  const char* end = std::find(text, text + size, '\0');
  return std::string(text, end);
}

uint32_t ByteSwap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t ByteSwap16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

void SwapWaveFormatFields(uint8_t* format) {
  // tag(2) channels(2) rate(4) bytes per second(4) block align(2) bits(2)
  static const int kSizes[] = {2, 2, 4, 4, 2, 2};
  uint8_t* p = format;
  for (int size : kSizes) {
    std::reverse(p, p + size);
    p += size;
  }
}
