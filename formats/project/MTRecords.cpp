#include "formats/project/MTRecords.h"

#include <bit>

namespace mt {

namespace {

constexpr uint16_t kHeaderWords[] = {0, 4, 78, 188, 218};
constexpr uint16_t kHeaderLongs[] = {8, 12, 190, 194, 202, 206, 210, 214, 220, 224, 228};
constexpr uint16_t kExtfileLongs[] = {60, 64, 68};
constexpr uint16_t kTrackWords[] = {22, 24};
constexpr uint16_t kTrackLongs[] = {18};
constexpr uint16_t kAuxWords[] = {62};
constexpr uint16_t kMarkWords[] = {12};
constexpr uint16_t kMarkLongs[] = {0, 4, 8};
constexpr uint16_t kWaveWords[] = {2, 4};
constexpr uint16_t kWaveLongs[] = {6, 10, 14};
constexpr uint16_t kObjectWords[] = {12, 14};
constexpr uint16_t kObjectLongs[] = {0, 4, 8};
constexpr uint16_t kEdlHeadWords[] = {16, 100};
constexpr uint16_t kEdlHeadLongs[] = {0, 4, 8, 12, 18, 22, 42, 78, 84, 88};
constexpr uint16_t kEdlClipWords[] = {16, 70, 80, 82, 86, 90, 94, 98};
constexpr uint16_t kEdlClipLongs[] = {0, 4, 8, 12, 18, 22, 26, 30, 34, 38, 42, 62};

template <size_t W, size_t L>
constexpr ByteOrder Order(const uint16_t (&words)[W], const uint16_t (&longs)[L]) {
  return ByteOrder{words, W, longs, L};
}
template <size_t L>
constexpr ByteOrder LongsOnly(const uint16_t (&longs)[L]) {
  return ByteOrder{nullptr, 0, longs, L};
}
template <size_t W>
constexpr ByteOrder WordsOnly(const uint16_t (&words)[W]) {
  return ByteOrder{words, W, nullptr, 0};
}

}  // namespace

const ByteOrder kHeaderOrder = Order(kHeaderWords, kHeaderLongs);
const ByteOrder kExtfileOrder = LongsOnly(kExtfileLongs);
const ByteOrder kTrackOrder = Order(kTrackWords, kTrackLongs);
const ByteOrder kAuxOrder = WordsOnly(kAuxWords);
const ByteOrder kMarkOrder = Order(kMarkWords, kMarkLongs);
const ByteOrder kWaveOrder = Order(kWaveWords, kWaveLongs);
const ByteOrder kObjectOrder = Order(kObjectWords, kObjectLongs);
const ByteOrder kEdlHeadOrder = Order(kEdlHeadWords, kEdlHeadLongs);
const ByteOrder kEdlClipOrder = Order(kEdlClipWords, kEdlClipLongs);

void SwapRecords(uint8_t* records, size_t count, size_t size, const ByteOrder& order) {
  if constexpr (std::endian::native == std::endian::big) return;
  for (size_t r = 0; r < count; ++r) {
    uint8_t* record = records + r * size;
    for (size_t i = 0; i < order.wordCount; ++i) {
      uint8_t* f = record + order.words[i];
      const uint8_t t = f[0];
      f[0] = f[1];
      f[1] = t;
    }
    for (size_t i = 0; i < order.longCount; ++i) {
      uint32_t v;
      std::memcpy(&v, record + order.longs[i], 4);
      v = __builtin_bswap32(v);
      std::memcpy(record + order.longs[i], &v, 4);
    }
  }
}

}  // namespace mt
