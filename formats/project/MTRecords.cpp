#include "formats/project/MTRecords.h"

#include <array>
#include <bit>

namespace mt {

namespace {

constexpr std::array<uint16_t, 0> kNone{};
constexpr std::array<uint16_t, 5> kHeaderWords{0, 4, 78, 188, 218};
constexpr std::array<uint16_t, 11> kHeaderLongs{8, 12, 190, 194, 202, 206, 210, 214, 220, 224, 228};
constexpr std::array<uint16_t, 3> kExtfileLongs{60, 64, 68};
constexpr std::array<uint16_t, 2> kTrackWords{22, 24};
constexpr std::array<uint16_t, 1> kTrackLongs{18};
constexpr std::array<uint16_t, 1> kAuxWords{62};
constexpr std::array<uint16_t, 1> kMarkWords{12};
constexpr std::array<uint16_t, 3> kMarkLongs{0, 4, 8};
constexpr std::array<uint16_t, 2> kWaveWords{2, 4};
constexpr std::array<uint16_t, 3> kWaveLongs{6, 10, 14};
constexpr std::array<uint16_t, 2> kObjectWords{12, 14};
constexpr std::array<uint16_t, 3> kObjectLongs{0, 4, 8};
constexpr std::array<uint16_t, 2> kEdlHeadWords{16, 100};
constexpr std::array<uint16_t, 10> kEdlHeadLongs{0, 4, 8, 12, 18, 22, 42, 78, 84, 88};
constexpr std::array<uint16_t, 8> kEdlClipWords{16, 70, 80, 82, 86, 90, 94, 98};
constexpr std::array<uint16_t, 12> kEdlClipLongs{0, 4, 8, 12, 18, 22, 26, 30, 34, 38, 42, 62};

/// The conversion of one kind of record, its fields known when compiled.
template <const auto& Words, const auto& Longs>
void Swap(uint8_t* records, size_t count, size_t size) {
  for (size_t r = 0; r < count; ++r) {
    uint8_t* record = records + r * size;
    for (const uint16_t at : Words) {
      uint16_t v;
      std::memcpy(&v, record + at, 2);
      v = __builtin_bswap16(v);
      std::memcpy(record + at, &v, 2);
    }
    for (const uint16_t at : Longs) {
      uint32_t v;
      std::memcpy(&v, record + at, 4);
      v = __builtin_bswap32(v);
      std::memcpy(record + at, &v, 4);
    }
  }
}

template <const auto& Words, const auto& Longs>
constexpr ByteOrder Order() {
  return ByteOrder{Words.data(), Words.size(), Longs.data(), Longs.size(), &Swap<Words, Longs>};
}

}  // namespace

const ByteOrder kHeaderOrder = Order<kHeaderWords, kHeaderLongs>();
const ByteOrder kExtfileOrder = Order<kNone, kExtfileLongs>();
const ByteOrder kTrackOrder = Order<kTrackWords, kTrackLongs>();
const ByteOrder kAuxOrder = Order<kAuxWords, kNone>();
const ByteOrder kMarkOrder = Order<kMarkWords, kMarkLongs>();
const ByteOrder kWaveOrder = Order<kWaveWords, kWaveLongs>();
const ByteOrder kObjectOrder = Order<kObjectWords, kObjectLongs>();
const ByteOrder kEdlHeadOrder = Order<kEdlHeadWords, kEdlHeadLongs>();
const ByteOrder kEdlClipOrder = Order<kEdlClipWords, kEdlClipLongs>();

void SwapRecords(uint8_t* records, size_t count, size_t size, const ByteOrder& order) {
  if constexpr (std::endian::native == std::endian::big) return;
  order.swap(records, count, size);
}

}  // namespace mt
