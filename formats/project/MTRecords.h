// The records of the MT project file and their byte order.
//
// Every multi-byte integer of the file is big-endian. The store holds each record in
// host order and converts it field by field, from the lists of 16-bit and 32-bit
// fields below, on every read and write; every other byte (texts, flags, reserved
// bytes, and the 3-byte segments whose block numbers stay big-endian in memory) passes
// through unchanged, so reserved bytes survive a load and a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mt {

// File map ------------------------------------------------------------------------------
constexpr uint32_t kHeaderBytes = 256;
constexpr uint32_t kExtfileBytes = 80;
constexpr uint32_t kExtfileCount = 255;
constexpr uint32_t kExtfileTable = 256;  ///< file offset of EXTFILE entry 0
constexpr uint32_t kTrackBytes = 256;
constexpr uint32_t kTrackTable = 81 * 256;  ///< file offset of TRACK record 0
constexpr uint32_t kAuxBytes = 1536;
constexpr uint32_t kMarkBytes = 36;
constexpr uint32_t kWaveBytes = 512;
constexpr uint32_t kObjectBytes = 128;
constexpr uint32_t kEdlRecordBytes = 128;

constexpr uint32_t kStandardBlockSize = 0x20000;
constexpr uint32_t kStandardBlockBase = 0x20000;
constexpr uint32_t kNewEdlBase = 0x100000;
constexpr uint32_t kNewSatSize = 0x8000;
constexpr uint32_t kNewTailMark = 999;
constexpr uint32_t kNewMarkSize = (kNewTailMark + 2) * kMarkBytes;
constexpr uint32_t kMaxRunBlocks = 255;
constexpr uint32_t kMaxObjects = 1024;
constexpr uint32_t kMaxObjectSize = 0x20000000;
constexpr uint32_t kObjectSpace = 0x20000;

// Segment lists: owner and number of 3-byte segments.
constexpr int kEdlSegments = 16;
constexpr int kWaveTableSegments = 32;
constexpr int kObjectTableSegments = 4;
constexpr int kObjectDataSegments = 27;
constexpr int kWaveDataSegments = 159;

// Header fields.
namespace header {
constexpr size_t kVersion = 0, kFps = 2, kRateKind = 3, kSamplesPerFrame = 4, kSamplesPerFrame80 = 6;
constexpr size_t kEdlBase = 8, kEdlSize = 12, kEdlList = 16, kWaveCount = 78, kWaveList = 80;
constexpr size_t kNextBlock = 188, kSampleRate = 190, kMarkBase = 194, kBlockSize = 202, kBlockBase = 206;
constexpr size_t kCookie = 210, kMarkSize = 214, kTailMark = 218, kMarkOffset = 220, kSatOffset = 224;
constexpr size_t kSatSize = 228, kTrackSeeds = 237;
}  // namespace header

namespace extfile {
constexpr size_t kFlags = 0, kNumber = 1, kName = 8, kNameField = 31, kKeep = 58, kType = 59;
constexpr size_t kBlockSize = 60, kBlockBase = 64, kCookie = 68;
constexpr uint8_t kInUse = 0x80, kReferenced = 0x20;
constexpr size_t kMaxName = 28;
}  // namespace extfile

namespace track {
constexpr size_t kFlags = 0, kNumber = 1, kName = 2, kNameField = 16, kHeadLink = 18, kProfileGain = 49;
constexpr size_t kNameLength = 51;
}  // namespace track

namespace aux {
constexpr size_t kClearedBytes = 48, kObjectCount = 62, kObjectList = 64;
}  // namespace aux

namespace mark {
constexpr size_t kNext = 0, kPrevious = 4, kTime = 8, kIndex = 12, kFlags = 14, kName = 15, kNameField = 21;
constexpr uint16_t kFree = 0x8000;
}  // namespace mark

namespace wave {
constexpr size_t kFlags = 0, kFile = 1, kLocal = 2, kReferences = 4, kSize = 6, kBirth = 10, kOffset = 14;
constexpr size_t kBitOffset = 30, kBitsPerFrame = 31, kFormat = 32, kList = 34, kLayout = 511;
constexpr uint8_t kInUse = 0x80, kCreated = 0xC0;
constexpr uint8_t kLittleEndian = 0x80, kStereo = 0x40, kEvenedByte = 0x08;
}  // namespace wave

namespace object {
constexpr size_t kSize = 0, kStored = 12, kFile = 14, kIndex = 16, kName = 17, kNameField = 28, kStatus = 46;
constexpr size_t kList = 47;
constexpr uint8_t kInUse = 0x80, kDataStored = 0x40;
}  // namespace object

namespace edl {
constexpr size_t kLink0 = 0, kLink4 = 4, kLink8 = 8, kLink12 = 12, kClipCount = 42;
constexpr size_t kLeftWave = 16, kRightWave = 70, kLeftWaveHigh = 58, kRightWaveHigh = 59;
}  // namespace edl

/// The multi-byte fields of one kind of record.
struct ByteOrder {
  const uint16_t* words;
  size_t wordCount;
  const uint16_t* longs;
  size_t longCount;
  /// Converts `count` records of `size` bytes (the fields above, unrolled).
  void (*swap)(uint8_t* records, size_t count, size_t size);
};

extern const ByteOrder kHeaderOrder;
extern const ByteOrder kExtfileOrder;
extern const ByteOrder kTrackOrder;
extern const ByteOrder kAuxOrder;
extern const ByteOrder kMarkOrder;
extern const ByteOrder kWaveOrder;
extern const ByteOrder kObjectOrder;
extern const ByteOrder kEdlHeadOrder;  ///< the root and the track head records
extern const ByteOrder kEdlClipOrder;

/// Converts `count` records of `size` bytes between file order and host order (the
/// conversion is its own inverse).
void SwapRecords(uint8_t* records, size_t count, size_t size, const ByteOrder& order);

// Fields of a record in host order.
inline uint16_t Get16(const uint8_t* record, size_t at) {
  uint16_t v;
  std::memcpy(&v, record + at, 2);
  return v;
}
inline uint32_t Get32(const uint8_t* record, size_t at) {
  uint32_t v;
  std::memcpy(&v, record + at, 4);
  return v;
}
inline void Put16(uint8_t* record, size_t at, uint16_t v) { std::memcpy(record + at, &v, 2); }
inline void Put32(uint8_t* record, size_t at, uint32_t v) { std::memcpy(record + at, &v, 4); }

// Segments: a run length (1 to 255 blocks) and a big-endian first block.
inline uint32_t RunLength(const uint8_t* list, int i) { return list[3 * i]; }
inline uint32_t RunStart(const uint8_t* list, int i) { return uint32_t(list[3 * i + 1]) << 8 | list[3 * i + 2]; }
inline void SetRun(uint8_t* list, int i, uint32_t length, uint32_t start) {
  list[3 * i] = uint8_t(length);
  list[3 * i + 1] = uint8_t(start >> 8);
  list[3 * i + 2] = uint8_t(start);
}

// Wave numbers of a clip record (host order): 12 low bits beside the record's flags,
// the rest in a byte of their own.
inline int32_t ClipWave(const uint8_t* clip, bool right) {
  const uint16_t low = Get16(clip, right ? edl::kRightWave : edl::kLeftWave);
  return (low & 0xFFF) + 4096 * clip[right ? edl::kRightWaveHigh : edl::kLeftWaveHigh];
}
inline void SetClipWave(uint8_t* clip, bool right, int32_t wave) {
  const size_t at = right ? edl::kRightWave : edl::kLeftWave;
  Put16(clip, at, uint16_t((Get16(clip, at) & ~0xFFFu) | (uint32_t(wave) & 0xFFF)));
  clip[right ? edl::kRightWaveHigh : edl::kLeftWaveHigh] = uint8_t(wave >> 12);
}

/// The text of a NUL-padded field, at most `field` bytes (a field without its NUL
/// gives all its bytes).
inline size_t TextLength(const uint8_t* text, size_t field) {
  const void* nul = std::memchr(text, 0, field);
  return nul == nullptr ? field : size_t(static_cast<const uint8_t*>(nul) - text);
}

}  // namespace mt
