/*
 * Answers a fill caller's request from the waveform strip, narrowing the strip's 64-bit sample
 * count to the caller's 32 bits.
 */
#include "gui/views/AudioStripFeed.h"

#include <algorithm>
#include <limits>

void AudioStripFeed::GetFillRequest(SAMPLE64* start, int32_t* count, int32_t direction) {
  VScroller::SetFillDirection(direction);
  SAMPLE64 time = start ? *start : SAMPLE64::Undefined();
  int64_t samples = 0;
  m_strip->GetFillRequest(time, samples, false);
  if (start && samples > 0) *start = time;
  // 3000000000 becomes 2147483647 and -1 passes unchanged; -5 is clamped to -1, then set to 0.
  if (count) {
    *count = static_cast<int32_t>(std::clamp<int64_t>(samples, -1, std::numeric_limits<int32_t>::max()));
    if (samples < -1) *count = 0;  // more than needed is held: nothing is due
  }
}

void AudioStripFeed::UpdateScrollDirection(int32_t direction) {
  const int moved = direction;
  AudioTrackScroller::SetGlobalScrollDirection(m_strip->DecideFillDirection(moved));
}
