/*
 * Converts between time codes, time units and seconds by integer arithmetic on a fixed table of
 * formats. Pulled-down formats are computed at their nominal rate first and then stretched by
 * 1.001, and the way back shrinks first. The one shared state is the index of the current row, an
 * atomic; the conversions themselves take their format as an argument and do not read it.
 */
#include "mixerlink/RemoteTimecode.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace remote_timecode {

namespace {

// The columns follow TimeCodeFormat. At 24 frames a frame is 48000 / 24 = 2000 TU and a subframe
// 2000 / 80 = 25. A full day is 86400 * 48000 = 4147200000 TU; pull-down multiplies it by 1.001,
// and drop-frame counts 24 * 107892 frames of 1600 TU.
constexpr TimeCodeFormat kTimecodeFormats[kFormatCount] = {
    {0, 24, 0, 0, 4147200000.0, 2000, 25},  // 24
    {1, 25, 0, 0, 4147200000.0, 1920, 24},  // 25
    {2, 30, 1, 1, 4147195853.0, 1600, 20},  // 29.97 drop-frame
    {3, 30, 0, 0, 4147200000.0, 1600, 20},  // 30
    {6, 30, 1, 0, 4143052800.0, 1600, 20},  // 30 drop-frame
    {7, 30, 0, 1, 4151347200.0, 1600, 20},  // 29.97
    {4, 24, 0, 1, 4151347200.0, 2000, 25},  // 23.976
};

// Two labels are dropped in nine of ten minutes: 10 * 1800 - 18 = 17982, 1800 - 2 = 1798 in a
// dropped minute, and 6 * 17982 = 107892.
constexpr uint32_t kFramesPerTenMinutes = 17982;
constexpr uint32_t kFramesPerDroppedMinute = 1798;
constexpr uint32_t kFramesPerHour = 107892;

std::atomic<int32_t> g_currentTimecodeRow{0};

}  // namespace

// An index outside the table gives the nearest row: -1 the first, 9 the last.
const TimeCodeFormat& FormatAt(int32_t index) { return kTimecodeFormats[std::clamp(index, 0, kFormatCount - 1)]; }

int32_t SelectFormat(int32_t key) {
  for (int32_t i = 0; i < kFormatCount; ++i) {
    // The exchange stores the new row and fetches the old one in a single step. Keys are not row
    // numbers: key 6 is row 4.
    if (kTimecodeFormats[i].key == key) return kTimecodeFormats[g_currentTimecodeRow.exchange(i)].key;
  }
  return -1;
}

const TimeCodeFormat& CurrentFormat() { return kTimecodeFormats[g_currentTimecodeRow.load()]; }

uint32_t TimeCodeToTu(const TimeCodeFormat& format, RemoteTimeCode tc) {
  const uint32_t fps = static_cast<uint32_t>(format.fps);
  // Carries run from the smallest unit up, so each one sees the overflow of the unit below: 85
  // subframes become one frame and 5 subframes.
  if (tc.subframes >= kSubframesPerFrame) {
    tc.frames += tc.subframes / kSubframesPerFrame;
    tc.subframes %= kSubframesPerFrame;
  }
  if (tc.frames >= fps) {
    tc.seconds += tc.frames / fps;
    tc.frames %= fps;
  }
  if (tc.seconds >= 60) {
    tc.minutes += tc.seconds / 60;
    tc.seconds %= 60;
  }
  if (tc.minutes >= 60) {
    tc.hours += tc.minutes / 60;
    tc.minutes %= 60;
  }
  if (tc.hours > 23) tc.hours %= 24;

  const uint32_t perFrame = static_cast<uint32_t>(format.tuPerFrame);
  const uint32_t perSubframe = static_cast<uint32_t>(format.tuPerSubframe);
  uint32_t tu;
  if (format.dropFrame != 0) {
    // Label 00:00:59:29 is frame 1799, and 00:01:00:02 gives 2 + 1798 = 1800, the very next one.
    const uint32_t b = tc.seconds * 30 + tc.frames;
    const uint32_t u = tc.minutes % 10;
    // The labels :00 and :01 of a dropped minute do not exist; they count as :02.
    const uint32_t n = (tc.minutes / 10 + tc.hours * 6) * kFramesPerTenMinutes +
                       (u == 0 ? b : std::max<uint32_t>(b, 2) + u * kFramesPerDroppedMinute);
    tu = n * perFrame + tc.subframes * perSubframe;
  } else {
    tu = ((tc.frames + (tc.seconds + tc.minutes * 60 + tc.hours * 3600) * fps) * kSubframesPerFrame + tc.subframes) *
         perSubframe;
  }
  // The factor is 0.064 * 2^32, so q is tu * 64 / 1000 and the shift by 6 rounds: 48000 gains 48.
  if (format.pullDown != 0) {
    // Lengthen by 1.001: adds tu / 1000 rounded to nearest.
    const uint32_t q = static_cast<uint32_t>((uint64_t{tu} * 274877907u) >> 32);
    tu += (q + 32) >> 6;
  }
  return tu;
}

RemoteTimeCode TuToTimeCode(const TimeCodeFormat& format, uint32_t tu) {
  // Here q is about tu * 512 / 1001, rounded by the shift by 9: 48048 loses 48.
  if (format.pullDown != 0) {
    // Shorten by 1.001: removes tu / 1001 rounded to nearest.
    const uint32_t q = static_cast<uint32_t>((uint64_t{tu} * 2196826429u) >> 32);
    tu -= (q + 256) >> 9;
  }
  const uint32_t perFrame = static_cast<uint32_t>(format.tuPerFrame);
  const uint32_t perSubframe = static_cast<uint32_t>(format.tuPerSubframe);
  RemoteTimeCode tc;
  if (format.dropFrame != 0) {
    const uint32_t n = tu / perFrame;
    tc.hours = n / kFramesPerHour;
    const uint32_t inHour = n % kFramesPerHour;
    uint32_t c = inHour % kFramesPerTenMinutes;
    tc.minutes = (inHour / kFramesPerTenMinutes) * 10;
    // The first minute of ten has all 1800 labels, later ones 1798. Frame 1800 gives minute 1 and
    // label 0 + 2, so :00 and :01 never appear.
    if (c >= 1800) {
      tc.minutes += (c - 1800) / kFramesPerDroppedMinute + 1;
      c = (c - 1800) % kFramesPerDroppedMinute + 2;
    }
    tc.seconds = c / 30;
    tc.frames = c % 30;
    tc.subframes = (tu % perFrame) / perSubframe;
  } else {
    // An hour is 3600 * 48000 TU. Nothing wraps here, so tu should lie within the day.
    tc.hours = tu / 172800000u;
    const uint32_t r = (tu / kTuPerSecond) % 3600;
    tc.minutes = r / 60;
    tc.seconds = r % 60;
    const uint32_t q = (tu % kTuPerSecond) / perSubframe;
    tc.frames = q / kSubframesPerFrame;
    tc.subframes = q % kSubframesPerFrame;
  }
  return tc;
}

// Infinity and NaN give 0. At 24 frames, -1 second gives 4147200000 - 48000 = 4147152000.
uint32_t SecondsToTu(const TimeCodeFormat& format, double seconds) {
  if (!std::isfinite(seconds)) return 0;
  double v = std::floor(seconds * kTuPerSecond + 0.5);
  v = std::fmod(v, format.dayLength);
  // fmod keeps the sign of its first operand, so a negative remainder is moved up by one day.
  if (v < 0) v += format.dayLength;
  // The day lengths of the pulled-down formats pass 2^31: the value is unsigned.
  return static_cast<uint32_t>(v);
}

double TuToSeconds(uint32_t tu) { return tu * (1.0 / kTuPerSecond); }

}  // namespace remote_timecode
