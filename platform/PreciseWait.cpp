#include "platform/PreciseWait.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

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

}  // namespace plat
