// The 9-pin reply table the card answers a controller from: for each of the 4,096
// command keys ((first byte & 0xF0) x 16 + second byte; the table covers the 2,048
// below 0x800) the kind of automatic answer and whether the program is woken.
#pragma once

#include <array>
#include <cstdint>

namespace tormac {

enum class AnswerKind : uint8_t {
  kNone = 0,
  kAcknowledge = 1,
  kDeviceType = 2,
  kCurrentTime = 3,
  kPreroll = 4,
  kInPoint = 5,
  kOutPoint = 6,
  kTimerMode = 7,
  kStatus = 8,
  kEditPreset = 9,
};

class NinePinReplyTable {
 public:
  static constexpr uint16_t kEntries = 2048;
  NinePinReplyTable();
  /// The answer of a key; kNone for keys without one and for keys of 2048 or more.
  AnswerKind Kind(uint16_t key) const { return key < kEntries ? m_kind[key] : AnswerKind::kNone; }
  /// Whether a valid packet with this key wakes the program (keys without a row do).
  bool Notifies(uint16_t key) const { return key >= kEntries || m_notify[key] != 0; }
  /// The number of keys with an answer (the table's rows).
  int Rows() const;

 private:
  std::array<AnswerKind, kEntries> m_kind{};
  std::array<uint8_t, kEntries> m_notify{};
};

/// The command key of a packet's first two bytes.
inline uint16_t NinePinKey(uint8_t first, uint8_t second) { return uint16_t((first & 0xF0) * 16 + second); }

}  // namespace tormac
