#include "platform/PreciseWait.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include <algorithm>

namespace plat {

int64_t MonotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool CurrentThreadIsRealTime() {
  const int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

void SleepUntilPrecise(int64_t deadlineNs, bool realTime) {
  const int64_t wake = realTime ? deadlineNs - kPreciseSpinNs : deadlineNs;
  timespec t{};
  t.tv_sec = wake / 1000000000LL;
  t.tv_nsec = wake % 1000000000LL;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
  if (realTime) SpinUntilPrecise(deadlineNs);
}

void SpinUntilPrecise(int64_t deadlineNs) {
  int64_t now = MonotonicNs();
  if (deadlineNs - now > kPreciseSpinNs) return;
  while (now < deadlineNs) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    now = MonotonicNs();
  }
}

void PreciseWaiter::NoteWakeLateness(int64_t lateNs) {
  const int bucket = lateNs <= 0 ? 0 : int(std::min<int64_t>(kBuckets - 1, lateNs / kBucketNs));
  if (m_filled == kWindow) {
    --m_counts[m_recent[size_t(m_next)]];
  } else {
    ++m_filled;
  }
  m_recent[size_t(m_next)] = uint8_t(bucket);
  ++m_counts[size_t(bucket)];
  m_next = (m_next + 1) % kWindow;
}

int64_t PreciseWaiter::GetLeadNs() const {
  if (m_bound <= kPreciseSpinNs || m_filled == 0) return kPreciseSpinNs;
  // The wake-ups later than all but the latest half percent (at least one of them).
  const int beyond = std::max(1, m_filled / 200);
  int seen = 0;
  int bucket = kBuckets - 1;
  for (; bucket > 0; --bucket) {
    seen += m_counts[size_t(bucket)];
    if (seen >= beyond) break;
  }
  const int64_t lead = int64_t(bucket + 1) * kBucketNs + kPreciseSpinNs - kBucketNs;
  return std::clamp(lead, kPreciseSpinNs, m_bound);
}

void PreciseWaiter::SleepUntil(int64_t deadlineNs) {
  if (!m_realTime) {
    SleepUntilPrecise(deadlineNs, false);
    return;
  }
  const int64_t wake = deadlineNs - GetLeadNs();
  if (MonotonicNs() < wake) {
    timespec t{};
    t.tv_sec = wake / 1000000000LL;
    t.tv_nsec = wake % 1000000000LL;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
    NoteWakeLateness(MonotonicNs() - wake);
  }
  int64_t now = MonotonicNs();
  while (now < deadlineNs) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    now = MonotonicNs();
  }
}

}  // namespace plat
