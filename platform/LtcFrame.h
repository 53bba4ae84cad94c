// One frame of linear timecode: the 80 bits of a frame as they are sent (least
// significant bit of each BCD digit first, user bits between the digits, the sync word
// in bits 64-79), and the frame numbering of the four rates (24, 25, 30000/1001
// drop-frame and 30).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace plat {

/// The nominal rate of a timecode: the frames per second a label counts, and whether
/// labels are dropped (30000/1001 drop-frame).
struct LtcRate {
  int fps = 25;        // 24, 25 or 30
  bool drop = false;   // only with 30
  /// The real frame rate (29.97... for 30 with drop or for 30000/1001 non-drop).
  double framesPerSecond = 25.0;

  static LtcRate Fps24() { return {24, false, 24.0}; }
  static LtcRate Fps25() { return {25, false, 25.0}; }
  static LtcRate Fps2997Drop() { return {30, true, 30000.0 / 1001.0}; }
  static LtcRate Fps30() { return {30, false, 30.0}; }
  /// From a rate as numerator / denominator (24, 25, 30000/1001, 30); nullopt otherwise.
  static std::optional<LtcRate> FromRatio(int32_t numerator, int32_t denominator, bool drop);
  /// Frames in 24 hours.
  int32_t FramesPerDay() const;
};

struct LtcFrame {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  bool drop = false;         // bit 10
  bool colour = false;       // bit 11
  std::array<uint8_t, 8> user{};  // the eight user-bit groups, 4 bits each
  uint8_t binaryGroupFlags = 0;   // the two binary group flags, bit 0 and bit 1

  /// The label of a frame of the day (0 = 00:00:00:00); drop-frame labels skip :00 and
  /// :01 at each minute but every tenth. The day wraps.
  static LtcFrame FromFrameOfDay(int32_t frame, const LtcRate& rate);
  /// The frame of the day of this label; -1 when the label does not exist at the rate.
  int32_t ToFrameOfDay(const LtcRate& rate) const;
  /// Whether every digit is a possible one (frames below fps, a dropped label is not).
  bool IsValid(const LtcRate& rate) const;

  /// The 80 bits, bit k in byte k / 8, bit k % 8. `fps` places the polarity bit (27 at
  /// 30, 59 at 24 and 25), which makes the count of zeros even.
  std::array<uint8_t, 10> ToBits(int fps) const;
  /// Reads the 80 bits; nullopt when the sync word is wrong or a digit is above 9, a
  /// tens digit above its range, or the hours above 23.
  static std::optional<LtcFrame> FromBits(const std::array<uint8_t, 10>& bits);

  bool SameLabel(const LtcFrame& other) const {
    return hours == other.hours && minutes == other.minutes && seconds == other.seconds &&
           frames == other.frames;
  }
};

constexpr uint16_t kLtcSyncWord = 0xBFFC;  // bits 64..79, bit 64 in the low bit

}  // namespace plat
