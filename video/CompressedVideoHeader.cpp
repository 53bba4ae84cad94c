#include "video/CompressedVideoHeader.h"

#include <cstring>

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, int64_t v) {
  Put32(p, uint32_t(uint64_t(v)));
  Put32(p + 4, uint32_t(uint64_t(v) >> 32));
}
uint32_t Get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
int64_t Get64(const uint8_t* p) { return int64_t(Get32(p) | uint64_t(Get32(p + 4)) << 32); }

}  // namespace

void CompressedVideoHeader::Write(uint8_t* out) const {
  std::memset(out, 0, kSize);
  std::memcpy(out, "Err0", 4);
  Put32(out + 4, kSize);
  Put32(out + 12, uint32_t(width));
  Put32(out + 16, uint32_t(height));
  Put32(out + 20, uint32_t(bitsPerPixel));
  Put32(out + 28, uint32_t(isYuv));
  Put32(out + 32, uint32_t(compression));
  Put32(out + 36, uint32_t(frameCount));
  Put32(out + 40, uint32_t(rateNumerator));
  Put32(out + 44, uint32_t(rateDenominator));
  Put32(out + 48, uint32_t(flag & 0xFF));
  Put32(out + 88, guidWord2);
  Put32(out + 92, guidWord3);
  Put64(out + 104, dataOffset);
  Put64(out + 112, indexOffset);
  Put64(out + 120, totalCompressed);
  Put32(out + 128, uint32_t(quality));
  Put32(out + 132, codecMark);
}

void CompressedVideoHeader::Read(const uint8_t* in) {
  width = int32_t(Get32(in + 12));
  height = int32_t(Get32(in + 16));
  bitsPerPixel = int32_t(Get32(in + 20));
  isYuv = int32_t(Get32(in + 28));
  compression = int32_t(Get32(in + 32));
  frameCount = int32_t(Get32(in + 36));
  rateNumerator = int32_t(Get32(in + 40));
  rateDenominator = int32_t(Get32(in + 44));
  flag = int32_t(Get32(in + 48));
  guidWord2 = Get32(in + 88);
  guidWord3 = Get32(in + 92);
  dataOffset = Get64(in + 104);
  indexOffset = Get64(in + 112);
  totalCompressed = Get64(in + 120);
  quality = int32_t(Get32(in + 128));
  codecMark = Get32(in + 132);
}
