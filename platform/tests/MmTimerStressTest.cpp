// The multimedia timer service: periodic and one-shot ticks, synchronous kill, kill
// from inside a callback, late ticks skipped rather than burst, no tick before its
// deadline, kills while the service ends a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/MmTimer.h"
#include "platform/WaitObjects.h"

namespace {

constexpr uint32_t kMustHappenMs = 20000;
constexpr uint32_t kMustNotHappenMs = 150;

struct Probe {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> lastId{0};
  std::shared_ptr<plat::EventObject> called = plat::CreateEventObject(true, false);
  std::shared_ptr<plat::EventObject> release = plat::CreateEventObject(false, true);  // manual, open
  std::atomic<bool> killSelf{false};
  std::atomic<bool> inside{false};
};

void ProbeCallback(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  auto* p = reinterpret_cast<Probe*>(user);
  p->inside = true;
  p->lastId = id;
  p->calls.fetch_add(1);
  p->called->Set();
  p->release->Wait(plat::kInfinite);
  if (p->killSelf) plat::mmtimer::KillEvent(id);
  p->inside = false;
}

TEST(MmTimer, PeriodicTicksUntilKilled) {
  Probe p;
  const uint32_t id = plat::mmtimer::SetEvent(5, 5, &ProbeCallback, reinterpret_cast<uintptr_t>(&p),
                                              plat::mmtimer::kPeriodic);
  ASSERT_NE(id, 0u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  EXPECT_EQ(p.lastId.load(), id);
  EXPECT_TRUE(plat::mmtimer::KillEvent(id));
  // Ticks go on every 5 ms until the kill, which waits for a running callback: one may
  // have set the event since the last wait, none comes after.
  p.called->Reset();
  const int calls = p.calls.load();
  EXPECT_FALSE(p.called->Wait(kMustNotHappenMs));
  EXPECT_EQ(p.calls.load(), calls);
  EXPECT_FALSE(plat::mmtimer::KillEvent(id));  // gone
}

TEST(MmTimer, OneShotFiresOnce) {
  Probe p;
  const uint32_t id = plat::mmtimer::SetEvent(1, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&p),
                                              plat::mmtimer::kOneShot);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  EXPECT_FALSE(p.called->Wait(kMustNotHappenMs));
  EXPECT_EQ(p.calls.load(), 1);
  // The timer is gone, but the kill still waits for its callback to have returned,
  // so the probe may be freed.
  EXPECT_FALSE(plat::mmtimer::KillEvent(id));
}

TEST(MmTimer, RefusesBadRequests) {
  Probe p;
  EXPECT_EQ(plat::mmtimer::SetEvent(5, 5, nullptr, 0, plat::mmtimer::kPeriodic), 0u);
  EXPECT_EQ(plat::mmtimer::SetEvent(0, 0, &ProbeCallback, reinterpret_cast<uintptr_t>(&p), 0), 0u);
  EXPECT_EQ(plat::mmtimer::SetEvent(1000001, 0, &ProbeCallback, reinterpret_cast<uintptr_t>(&p), 0), 0u);
  EXPECT_FALSE(plat::mmtimer::KillEvent(0));
  EXPECT_FALSE(plat::mmtimer::KillEvent(0xFFFFFFF0u));
  uint32_t lo = 0, hi = 0;
  EXPECT_TRUE(plat::mmtimer::GetDevCaps(lo, hi));
  EXPECT_EQ(lo, 1u);
  EXPECT_EQ(hi, 1000000u);
  EXPECT_FALSE(plat::mmtimer::IsServiceThread());
}

TEST(MmTimer, KillWaitsForARunningCallback) {
  Probe p;
  p.release->Reset();  // the callback blocks until released
  const uint32_t id = plat::mmtimer::SetEvent(2, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&p),
                                              plat::mmtimer::kPeriodic);
  ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  std::atomic<bool> killed{false};
  std::thread killer([&] {
    plat::mmtimer::KillEvent(id);
    killed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kMustNotHappenMs));
  EXPECT_FALSE(killed.load());
  EXPECT_TRUE(p.inside.load());
  p.release->Set();
  killer.join();
  EXPECT_FALSE(p.inside.load());  // the callback had returned when the kill did
  const int calls = p.calls.load();
  EXPECT_FALSE(p.called->Wait(kMustNotHappenMs));
  EXPECT_EQ(p.calls.load(), calls);
}

TEST(MmTimer, KillFromInsideTheCallbackCancels) {
  Probe p;
  p.killSelf = true;
  const uint32_t id = plat::mmtimer::SetEvent(2, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&p),
                                              plat::mmtimer::kPeriodic);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  EXPECT_FALSE(p.called->Wait(kMustNotHappenMs));
  EXPECT_EQ(p.calls.load(), 1);
  EXPECT_FALSE(plat::mmtimer::KillEvent(id));
}

TEST(MmTimer, LateTicksAreSkippedNotBurst) {
  Probe p;
  p.release->Reset();
  const uint64_t skippedBefore = plat::mmtimer::SkippedTicks();
  const uint32_t id = plat::mmtimer::SetEvent(10, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&p),
                                              plat::mmtimer::kPeriodic);
  ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // about ten periods late
  p.release->Set();
  ASSERT_TRUE(p.called->Wait(kMustHappenMs));
  EXPECT_TRUE(plat::mmtimer::KillEvent(id));
  EXPECT_GE(plat::mmtimer::SkippedTicks() - skippedBefore, 5u);
}

TEST(MmTimer, ManyTimersEachKeepTicking) {
  constexpr int kTimers = 8;
  Probe probes[kTimers];
  uint32_t ids[kTimers];
  for (int i = 0; i < kTimers; ++i) {
    ids[i] = plat::mmtimer::SetEvent(3 + i, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&probes[i]),
                                     plat::mmtimer::kPeriodic);
    ASSERT_NE(ids[i], 0u);
  }
  for (int i = 0; i < kTimers; ++i) {
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(probes[i].called->Wait(kMustHappenMs));
  }
  for (int i = 0; i < kTimers; ++i) EXPECT_TRUE(plat::mmtimer::KillEvent(ids[i]));
}

// The service ends its waits by a spin at real-time priority: however it ends them, a
// tick never comes before its deadline (checked as an order of clock readings, never
// as a lateness).
TEST(MmTimer, NoTickComesBeforeItsDelay) {
  using Clock = std::chrono::steady_clock;
  struct Stamp {
    std::atomic<int64_t> at{0};
    std::shared_ptr<plat::EventObject> called = plat::CreateEventObject(true, false);
  };
  const auto stampNow = [](uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<Stamp*>(user);
    s->at = Clock::now().time_since_epoch().count();
    s->called->Set();
  };
  for (const uint32_t delayMs : {1u, 2u, 5u, 16u}) {
    for (int round = 0; round < 20; ++round) {
      Stamp s;
      const Clock::time_point set = Clock::now();
      ASSERT_NE(plat::mmtimer::SetEvent(delayMs, 1, stampNow, reinterpret_cast<uintptr_t>(&s), plat::mmtimer::kOneShot),
                0u);
      ASSERT_TRUE(s.called->Wait(kMustHappenMs));
      EXPECT_GE(s.at.load(), (set + std::chrono::milliseconds(delayMs)).time_since_epoch().count())
          << delayMs << " ms, round " << round;
    }
  }
}

// A one-shot counted from an earlier origin comes on origin + delay, never before; an
// origin in the future counts from the call; one whose deadline passed comes at once
// (waited for, never timed).
TEST(MmTimer, AOneShotFromAnOriginCountsFromIt) {
  using Clock = std::chrono::steady_clock;
  struct Stamp {
    std::atomic<int64_t> at{0};
    std::shared_ptr<plat::EventObject> called = plat::CreateEventObject(true, false);
  };
  const auto stampNow = [](uint32_t, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
    auto* s = reinterpret_cast<Stamp*>(user);
    s->at = Clock::now().time_since_epoch().count();
    s->called->Set();
  };
  struct Case {
    int64_t originAheadNs;  // of the call; negative: in the past
    uint32_t delayMs;
  } cases[] = {{-3000000, 16}, {-1500000, 5}, {0, 2}, {4000000, 3}, {-50000000, 5}, {-20000000000LL, 1}};
  for (const Case& c : cases) {
    for (int round = 0; round < 5; ++round) {
      Stamp s;
      const int64_t now = Clock::now().time_since_epoch().count();
      const int64_t origin = now + c.originAheadNs;
      const uint32_t id =
          plat::mmtimer::SetOneShotFrom(origin, c.delayMs, stampNow, reinterpret_cast<uintptr_t>(&s));
      ASSERT_NE(id, 0u);
      ASSERT_TRUE(s.called->Wait(kMustHappenMs)) << c.originAheadNs << " ns, " << c.delayMs << " ms";
      const int64_t from = c.originAheadNs > 0 ? now : origin;
      EXPECT_GE(s.at.load(), from + int64_t(c.delayMs) * 1000000) << c.originAheadNs << " ns, " << c.delayMs << " ms";
    }
  }
  EXPECT_EQ(plat::mmtimer::SetOneShotFrom(0, 0, stampNow, 0), 0u);
  EXPECT_EQ(plat::mmtimer::SetOneShotFrom(0, 5, nullptr, 0), 0u);
}

// One-shots killed at every point of their wait, many times, while another timer keeps
// the service waking: a killed one-shot either ran before its kill returned or never
// runs.
TEST(MmTimer, KillsAtAnyPointOfTheWaitAreSynchronous) {
  constexpr int kRounds = 300;
  Probe background;
  const uint32_t keeper = plat::mmtimer::SetEvent(1, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(&background),
                                                  plat::mmtimer::kPeriodic);
  ASSERT_NE(keeper, 0u);
  std::vector<std::unique_ptr<Probe>> probes;
  std::vector<int> callsAtKill;
  for (int round = 0; round < kRounds; ++round) {
    probes.push_back(std::make_unique<Probe>());
    Probe* p = probes.back().get();
    const uint32_t id = plat::mmtimer::SetEvent(1 + round % 3, 1, &ProbeCallback, reinterpret_cast<uintptr_t>(p),
                                                plat::mmtimer::kOneShot);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 35)));
    plat::mmtimer::KillEvent(id);
    EXPECT_FALSE(p->inside.load()) << "round " << round;
    callsAtKill.push_back(p->calls.load());
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kMustNotHappenMs));
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_LE(callsAtKill[size_t(round)], 1) << "round " << round;
    EXPECT_EQ(probes[size_t(round)]->calls.load(), callsAtKill[size_t(round)]) << "a killed timer ran, round " << round;
  }
  EXPECT_TRUE(plat::mmtimer::KillEvent(keeper));
}

}  // namespace
