// Ending a wait on its deadline: never before it, at once when it has passed, and the
// spin alone never spends a wait that is still far off; a waiter's lead follows the
// lateness of its recent wake-ups within its bound.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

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

TEST(PreciseWait, AWaiterNeverReturnsBeforeTheDeadline) {
  for (const bool realTime : {false, true}) {
    plat::PreciseWaiter waiter(realTime);
    waiter.SetLeadBound(2000000);
    for (int i = 0; i < 5; ++i) waiter.NoteWakeLateness(1500000);  // as if wake-ups came late
    for (const int64_t ahead : {-1000000LL, 0LL, 100000LL, 3000000LL}) {
      const int64_t deadline = plat::MonotonicNs() + ahead;
      waiter.SleepUntil(deadline);
      EXPECT_GE(plat::MonotonicNs(), deadline) << ahead << " ns ahead, real time " << realTime;
    }
  }
}

// The lead is the lateness that all but the latest half percent of the remembered
// wake-ups stay within, rounded up to 50 us, plus 150 us; never below the plain spin's,
// never above the bound; the late ones are forgotten after 512 more.
TEST(PreciseWait, TheLeadFollowsTheLatenessOfRecentWakeUps) {
  constexpr int64_t kMs = 1000000;
  struct Case {
    const char* what;
    int64_t bound;
    int onTime;            // wake-ups 10 us late
    std::vector<int64_t> late;
    int64_t lead;
  };
  const std::vector<Case> cases = {
      {"none noted", 2 * kMs, 0, {}, plat::kPreciseSpinNs},
      {"all on time", 2 * kMs, 600, {}, plat::kPreciseSpinNs},
      {"the plain bound ignores late wake-ups", plat::kPreciseSpinNs, 100, {3 * kMs, 3 * kMs}, plat::kPreciseSpinNs},
      {"one late of 512 is the outlier left out", 2 * kMs, 511, {kMs}, plat::kPreciseSpinNs},
      {"two late of 512 set it", 2 * kMs, 510, {kMs, kMs}, kMs + 200000},
      {"few noted: the latest sets it", 2 * kMs, 50, {700000}, 700000 + 200000},
      {"far later than the bound", 2 * kMs, 500, {10 * kMs, 10 * kMs, 10 * kMs}, 2 * kMs},
  };
  for (const Case& c : cases) {
    plat::PreciseWaiter waiter(true);
    waiter.SetLeadBound(c.bound);
    for (int i = 0; i < c.onTime; ++i) waiter.NoteWakeLateness(10000);
    for (const int64_t late : c.late) waiter.NoteWakeLateness(late);
    EXPECT_EQ(waiter.GetLeadNs(), c.lead) << c.what;
  }
  plat::PreciseWaiter waiter(true);
  waiter.SetLeadBound(2 * kMs);
  for (int i = 0; i < 3; ++i) waiter.NoteWakeLateness(kMs);
  for (int i = 0; i < plat::PreciseWaiter::kWindow - 3; ++i) waiter.NoteWakeLateness(0);
  EXPECT_EQ(waiter.GetLeadNs(), kMs + 200000);
  for (int i = 0; i < 3; ++i) waiter.NoteWakeLateness(0);
  EXPECT_EQ(waiter.GetLeadNs(), plat::kPreciseSpinNs) << "the late wake-ups forgotten";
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
