/*
 * Turns the header fields into 112 little-endian bytes and back, a byte at a time through shifts,
 * so neither the host's byte order nor the buffer's alignment matters.
 */
#include "video/VmuHeader.h"

#include <cstring>

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The top byte is made unsigned before its shift: as an int, 0x80 << 24 would not fit.
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void VmuHeader::Write(uint8_t* out) const {
  // Clears the reserved words and the rest of the text field; Read refuses a header whose word at
  // 8 is not 0.
  std::memset(out, 0, kSize);
  std::memcpy(out, "vmu0", 4);
  Put32(out + 4, kSize);
  Put32(out + 12, uint32_t(width));
  Put32(out + 16, uint32_t(height));
  Put32(out + 20, uint32_t(bitsPerPixel));
  Put32(out + 24, uint32_t(lineBytes));
  Put32(out + 28, uint32_t(isYuv));
  Put32(out + 32, uint32_t(compression));
  Put32(out + 36, uint32_t(frameCount));
  Put32(out + 40, uint32_t(rateNumerator));
  Put32(out + 44, uint32_t(rateDenominator));
  Put32(out + 48, uint32_t(rateFlag & 0xFF));
  // Eight bytes: the seven letters and their terminating zero.
  std::memcpy(out + 52, "Unknown", 8);
  Put32(out + 88, guidWord2);
  Put32(out + 92, guidWord3);
  Put32(out + 96, uint32_t(frameStride));
  Put32(out + 104, uint32_t(uint64_t(dataOffset)));
  Put32(out + 108, uint32_t(uint64_t(dataOffset) >> 32));
}

bool VmuHeader::Read(const uint8_t* in) {
  // Tested before the first assignment, so a refused header leaves the struct as it was.
  if (std::memcmp(in, "vmu0", 4) != 0 || Get32(in + 4) != kSize || Get32(in + 8) != 0) return false;
  width = int32_t(Get32(in + 12));
  height = int32_t(Get32(in + 16));
  bitsPerPixel = int32_t(Get32(in + 20));
  lineBytes = int32_t(Get32(in + 24));
  isYuv = int32_t(Get32(in + 28));
  compression = int32_t(Get32(in + 32));
  frameCount = int32_t(Get32(in + 36));
  rateNumerator = int32_t(Get32(in + 40));
  rateDenominator = int32_t(Get32(in + 44));
  rateFlag = int32_t(Get32(in + 48) & 0xFF);
  guidWord2 = Get32(in + 88);
  guidWord3 = Get32(in + 92);
  frameStride = int32_t(Get32(in + 96));
  // Only the low 32 bits of the data offset are taken.
  dataOffset = int64_t(Get32(in + 104));
  return true;
}
