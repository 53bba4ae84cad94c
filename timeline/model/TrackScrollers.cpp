/*
 * Keeps one scroll direction for the whole process, reduced to its sign: -250 is stored as -1, 0
 * stays 0.
 */
#include "timeline/model/TrackScrollers.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_scrollDirection{0};
}

int32_t AudioTrackScroller::GetGlobalScrollDirection() { return g_scrollDirection.load(std::memory_order_acquire); }

void AudioTrackScroller::SetGlobalScrollDirection(int32_t direction) {
  g_scrollDirection.store(direction < 0 ? -1 : (direction > 0 ? 1 : 0), std::memory_order_release);
}
