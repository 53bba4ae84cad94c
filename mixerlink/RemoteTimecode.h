// RemoteTimecode: the console's time in time units (TU, 1/48000 second within one day)
// and its time code in the seven formats the console announces. The conversions run
// in this process; the format is the one the console last announced on parameter
// (21, 0, 302), process-wide.
#pragma once

#include <cstdint>

struct TimeCodeFormat {
  int32_t key;
  int32_t fps;
  int32_t dropFrame;
  /// 1 when real time runs 1.001 times slower than the nominal rate.
  int32_t pullDown;
  double dayLength;
  int32_t tuPerFrame;
  int32_t tuPerSubframe;
};

struct RemoteTimeCode {
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t seconds = 0;
  uint32_t frames = 0;
  uint32_t subframes = 0;
};

namespace remote_timecode {

constexpr uint32_t kSubframesPerFrame = 80;
constexpr uint32_t kTuPerSecond = 48000;
constexpr int32_t kFormatCount = 7;

/// The fixed table, in its order (there is no key 5).
const TimeCodeFormat& FormatAt(int32_t index);
/// Makes the row with `key` current; answers the previous row's key, or -1 (and keeps
/// the current row) when no row has that key.
int32_t SelectFormat(int32_t key);
const TimeCodeFormat& CurrentFormat();

/// Time code to TU in `format` (the value is normalised first: subframes, frames,
/// seconds and minutes carry, hours wrap at 24).
uint32_t TimeCodeToTu(const TimeCodeFormat& format, RemoteTimeCode tc);
RemoteTimeCode TuToTimeCode(const TimeCodeFormat& format, uint32_t tu);
/// Seconds to TU within the day (negative seconds count back from its end).
uint32_t SecondsToTu(const TimeCodeFormat& format, double seconds);
double TuToSeconds(uint32_t tu);

}  // namespace remote_timecode
