/*
 * Turns a count of frames since midnight into a timecode label and back, and packs a label into
 * the 80 bits of a frame or reads it out again. Counting needs the rate, because drop-frame skips
 * labels. Reading bits does without it, so a label from FromBits still has to pass IsValid, which
 * ToFrameOfDay applies before it counts.
 */
#include "platform/LtcFrame.h"

namespace plat {

namespace {

constexpr int32_t kDropFramesPerTenMinutes = 17982;  // 10 x 1800 - 9 x 2
// A minute that drops two labels holds 1800 - 2 frames; ten minutes are one full minute of 1800
// and nine of these.
constexpr int32_t kDropFramesPerMinute = 1798;

// Bit `first` becomes the low bit of the result. A field may cross bytes, as the sync word does
// over bytes 8 and 9.
int Bits(const std::array<uint8_t, 10>& bits, int first, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const int k = first + i;
    value |= ((bits[k / 8] >> (k % 8)) & 1) << i;
  }
  return value;
}

// Only ORs ones in and never clears, so the array must start zeroed. Bits of `value` above `count`
// are cut off.
void SetBits(std::array<uint8_t, 10>& bits, int first, int count, int value) {
  for (int i = 0; i < count; ++i) {
    const int k = first + i;
    if ((value >> i) & 1) bits[k / 8] |= uint8_t(1u << (k % 8));
  }
}

}  // namespace

std::optional<LtcRate> LtcRate::FromRatio(int32_t numerator, int32_t denominator, bool drop) {
  if (denominator <= 0 || numerator <= 0) return std::nullopt;
  if (numerator == 24 * denominator) return Fps24();
  if (numerator == 25 * denominator) return Fps25();
  if (numerator == 30 * denominator) return drop ? std::nullopt : std::optional<LtcRate>(Fps30());
  // Cross-multiplied, so an unreduced 60000/2002 matches too; 64 bits keep the products from
  // overflowing.
  if (int64_t(numerator) * 1001 == int64_t(denominator) * 30000) {
    LtcRate rate = Fps2997Drop();
    rate.drop = drop;
    return rate;
  }
  return std::nullopt;
}

int32_t LtcRate::FramesPerDay() const {
  return drop ? 24 * 6 * kDropFramesPerTenMinutes : 24 * 3600 * fps;
}

LtcFrame LtcFrame::FromFrameOfDay(int32_t frame, const LtcRate& rate) {
  const int32_t day = rate.FramesPerDay();
  frame %= day;
  // Frame -1 at 25 fps becomes 2159999, labelled 23:59:59:24.
  if (frame < 0) frame += day;
  if (rate.drop) {
    const int32_t tens = frame / kDropFramesPerTenMinutes;
    const int32_t rest = frame % kDropFramesPerTenMinutes;
    // Adds the labels skipped so far, so that the plain division below works: 18 for each ten
    // minutes, then 2 for each dropping minute begun. Frame 1799 gains nothing and stays
    // 00:00:59:29; frame 1800 gains 2 and becomes 00:01:00:02.
    frame += 18 * tens + (rest < 2 ? 0 : 2 * ((rest - 2) / kDropFramesPerMinute));
  }
  LtcFrame out;
  out.frames = uint8_t(frame % rate.fps);
  const int32_t totalSeconds = frame / rate.fps;
  out.seconds = uint8_t(totalSeconds % 60);
  out.minutes = uint8_t((totalSeconds / 60) % 60);
  out.hours = uint8_t((totalSeconds / 3600) % 24);
  out.drop = rate.drop;
  return out;
}

int32_t LtcFrame::ToFrameOfDay(const LtcRate& rate) const {
  if (!IsValid(rate)) return -1;
  const int32_t totalMinutes = 60 * hours + minutes;
  int32_t frame = (totalMinutes * 60 + seconds) * rate.fps + frames;
  // Takes out two labels for each minute passed except the tenth ones: 00:01:00:02 counts 1802 - 2
  // = 1800.
  if (rate.drop) frame -= 2 * (totalMinutes - totalMinutes / 10);
  return frame;
}

bool LtcFrame::IsValid(const LtcRate& rate) const {
  if (hours > 23 || minutes > 59 || seconds > 59 || frames >= rate.fps) return false;
  if (rate.drop && seconds == 0 && frames < 2 && minutes % 10 != 0) return false;
  return true;
}

std::array<uint8_t, 10> LtcFrame::ToBits(int fps) const {
  std::array<uint8_t, 10> bits{};
  SetBits(bits, 0, 4, frames % 10);
  SetBits(bits, 4, 4, user[0]);
  SetBits(bits, 8, 2, frames / 10);
  SetBits(bits, 10, 1, drop);
  SetBits(bits, 11, 1, colour);
  SetBits(bits, 12, 4, user[1]);
  SetBits(bits, 16, 4, seconds % 10);
  SetBits(bits, 20, 4, user[2]);
  SetBits(bits, 24, 3, seconds / 10);
  SetBits(bits, 28, 4, user[3]);
  SetBits(bits, 32, 4, minutes % 10);
  SetBits(bits, 36, 4, user[4]);
  SetBits(bits, 40, 3, minutes / 10);
  SetBits(bits, 44, 4, user[5]);
  SetBits(bits, 48, 4, hours % 10);
  SetBits(bits, 52, 4, user[6]);
  SetBits(bits, 56, 2, hours / 10);
  SetBits(bits, 60, 4, user[7]);
  // The binary group flags sit where the polarity bit is not: 43 and 59 at 30 fps,
  // 27 and 43 at 24 and 25 fps; bit 58 is the clock flag (left clear).
  const int polarity = fps == 30 ? 27 : 59;
  const int flag0 = fps == 30 ? 43 : 27;
  const int flag1 = fps == 30 ? 59 : 43;
  SetBits(bits, flag0, 1, binaryGroupFlags & 1);
  SetBits(bits, flag1, 1, (binaryGroupFlags >> 1) & 1);
  SetBits(bits, 64, 16, kLtcSyncWord);
  // Counted once the other bits are in place, the sync word's 13 ones included; a bit changed
  // later would upset the parity.
  int ones = 0;
  for (uint8_t b : bits) ones += __builtin_popcount(b);
  // Each frame then starts on the same level: 80 bit edges plus one per 1 bit.
  if (ones % 2) SetBits(bits, polarity, 1, 1);
  return bits;
}

std::optional<LtcFrame> LtcFrame::FromBits(const std::array<uint8_t, 10>& bits) {
  if (Bits(bits, 64, 16) != kLtcSyncWord) return std::nullopt;
  const int fu = Bits(bits, 0, 4), ft = Bits(bits, 8, 2);
  const int su = Bits(bits, 16, 4), st = Bits(bits, 24, 3);
  const int mu = Bits(bits, 32, 4), mt = Bits(bits, 40, 3);
  const int hu = Bits(bits, 48, 4), ht = Bits(bits, 56, 2);
  if (fu > 9 || su > 9 || mu > 9 || hu > 9 || st > 5 || mt > 5) return std::nullopt;
  LtcFrame out;
  out.frames = uint8_t(ft * 10 + fu);
  out.seconds = uint8_t(st * 10 + su);
  out.minutes = uint8_t(mt * 10 + mu);
  out.hours = uint8_t(ht * 10 + hu);
  // Two tens bits can reach 39, hence this check. The rate is unknown here, so frames may go up to
  // 29; 25 frames at 25 fps pass and are left to IsValid.
  if (out.hours > 23 || out.frames > 29) return std::nullopt;
  out.drop = Bits(bits, 10, 1);
  out.colour = Bits(bits, 11, 1);
  for (int g = 0; g < 8; ++g) out.user[g] = uint8_t(Bits(bits, 4 + 8 * g, 4));
  return out;
}

}  // namespace plat
