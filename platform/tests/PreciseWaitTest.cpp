// Ending a wait on its deadline: never before it, at once when it has passed, and the
// spin alone never spends a wait that is still far off.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>

#include "platform/PreciseWait.h"

namespace {

TEST(PreciseWait, NeverReturnsBeforeTheDeadline) {
  struct Case {
    int64_t aheadNs;
    bool realTime;
  };
  const Case cases[] = {
      {-5000000, false}, {-5000000, true},  // passed: at once
      {0, false},        {0, true},
      {50000, false},    {50000, true},  // inside the spin's stretch
      {1000000, false},  {1000000, true},  {3000000, false}, {3000000, true},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 10; ++round) {
      const int64_t deadline = plat::MonotonicNs() + c.aheadNs;
      plat::SleepUntilPrecise(deadline, c.realTime);
      EXPECT_GE(plat::MonotonicNs(), deadline) << c.aheadNs << " ns ahead, real time " << c.realTime;
    }
  }
}

TEST(PreciseWait, TheSpinLeavesAFarDeadlineToTheSleep) {
  // Ten seconds off: the spin returns at once rather than burning a core to it.
  const int64_t far = plat::MonotonicNs() + 10000000000LL;
  plat::SpinUntilPrecise(far);
  EXPECT_LT(plat::MonotonicNs(), far);
  // Inside its stretch it ends on the deadline, not before.
  const int64_t near = plat::MonotonicNs() + plat::kPreciseSpinNs / 2;
  plat::SpinUntilPrecise(near);
  EXPECT_GE(plat::MonotonicNs(), near);
}

TEST(PreciseWait, AThreadKnowsWhetherItIsRealTime) {
  // The test runs at normal priority; a thread granted SCHED_FIFO (where the system
  // allows it) says so.
  EXPECT_FALSE(plat::CurrentThreadIsRealTime());
  std::thread([] {
    sched_param p{};
    p.sched_priority = 10;
    const bool granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0;
    EXPECT_EQ(plat::CurrentThreadIsRealTime(), granted);
  }).join();
}

}  // namespace
