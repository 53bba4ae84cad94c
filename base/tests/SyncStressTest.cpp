// Events and semaphores: semantics table, wait-for-any, time-out records, and
// cross-thread hand-offs (this file also runs under the thread sanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/Semaphore.h"
#include "base/SyncEvent.h"
#include "base/VException.h"
#include "platform/DebugOutput.h"
#include "platform/WaitObjects.h"
#include "platform/WinText.h"

namespace {

// Generous limit for things that must happen; waits that must not end use 0 or a
// short bound instead.
constexpr uint32_t kMustHappenMs = 20000;

// Collects what goes to the debugger channel while alive.
class DebugCapture {
 public:
  // The sink captures `this`, so a capture has to stay where it was built for as long as it is
  // installed. Text is appended under the lock because the threads under test may write while the
  // test body reads.
  DebugCapture() {
    plat::SetDebugOutputSink([this](std::string_view t) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_text.append(t);
    });
  }
  // Puts an empty function in the sink's place before the members go, so that no later output
  // reaches a dead capture.
  ~DebugCapture() { plat::SetDebugOutputSink({}); }
  std::string Text() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

// One object under test and a script of operations with their expected answers.
enum class Op { Set, Reset, Wait0, Release, IsSet };
// `expect` is compared for IsSet, Wait0 and Release only; Set and Reset give no answer to check,
// so their rows carry true as a filler.
struct Step {
  Op op;
  bool expect;
};
struct SemanticsCase {
  const char* name;
  int kind;  // 0 manual event, 1 auto event, 2 semaphore
  // Used by semaphore rows. An event row leaves both at 0, and its event starts unset whatever
  // stands here.
  int initial, maximum;
  std::vector<Step> steps;
};

TEST(SyncSemantics, TableOfEventAndSemaphoreBehaviour) {
  const std::vector<SemanticsCase> cases = {
      {"manual event stays set until reset", 0, 0, 0,
       {{Op::Wait0, false}, {Op::Set, true}, {Op::Wait0, true}, {Op::Wait0, true}, {Op::IsSet, true},
        {Op::Reset, true}, {Op::Wait0, false}, {Op::IsSet, false}}},
      {"auto event is taken by one wait", 1, 0, 0,
       {{Op::Set, true}, {Op::Wait0, true}, {Op::Wait0, false}}},
      {"auto event does not count sets", 1, 0, 0,
       {{Op::Set, true}, {Op::Set, true}, {Op::Wait0, true}, {Op::Wait0, false}}},
      {"auto event IsSet takes it", 1, 0, 0, {{Op::Set, true}, {Op::IsSet, true}, {Op::IsSet, false}}},
      {"auto event reset before wait", 1, 0, 0, {{Op::Set, true}, {Op::Reset, true}, {Op::Wait0, false}}},
      {"semaphore counts up to its maximum", 2, 0, 2,
       {{Op::Wait0, false}, {Op::Release, true}, {Op::Release, true}, {Op::Release, false}, {Op::Wait0, true},
        {Op::Wait0, true}, {Op::Wait0, false}}},
      {"full semaphore refuses a release", 2, 2, 2,
       {{Op::Release, false}, {Op::Wait0, true}, {Op::Release, true}, {Op::Release, false}}},
      {"binary semaphore", 2, 1, 1, {{Op::Wait0, true}, {Op::Wait0, false}, {Op::Release, true}, {Op::Wait0, true}}},
  };
  for (const SemanticsCase& c : cases) {
    SCOPED_TRACE(c.name);
    SyncEvent event(c.kind == 1);
    // Both objects are built for each row, though the script drives just one. An event row has
    // maximum 0, which a semaphore refuses, so 1 is passed in its place.
    Semaphore semaphore(c.initial, c.kind == 2 ? c.maximum : 1);
    int index = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(index++);
      switch (s.op) {
        case Op::Set: event.Set(); break;
        case Op::Reset: event.Reset(); break;
        case Op::IsSet: EXPECT_EQ(event.IsSet(), s.expect); break;
        case Op::Wait0:
          // The semaphore is polled through its waitable because Grab reports a time-out by
          // throwing, while the table needs a plain yes or no.
          EXPECT_EQ(c.kind == 2 ? semaphore.GetWaitable()->TryTake() : event.Wait(0), s.expect);
          break;
        // Release answers 0 when the count already stands at the maximum: from 0 with maximum 2,
        // two releases succeed and the third is refused.
        case Op::Release: EXPECT_EQ(semaphore.Release() != 0, s.expect); break;
      }
    }
  }
}

// An initial count above the maximum (2 of 1) and a maximum of 0 are both refused. A refusal
// leaves the object without a handle but still usable, so the last Create succeeds on the same
// one.
TEST(SyncSemantics, InvalidSemaphoreCountsGiveNoHandle) {
  Semaphore s;
  EXPECT_FALSE(s.Create(2, 1));
  EXPECT_FALSE(s.HasHandle());
  EXPECT_FALSE(s.Create(0, 0));
  EXPECT_TRUE(s.Create(0, 1));
}

// Each entry: an object made in a given state; the wait must pick `expectIndex`,
// and afterwards each object must still answer `signalledAfter`.
struct AnyObject {
  int kind;  // 0 manual event, 1 auto event, 2 semaphore
  int signalled;  // events: 0/1; semaphore: count
};
struct AnyCase {
  const char* name;
  std::vector<AnyObject> objects;
  // The position in `objects`, or plat::kWaitTimedOut when none of them can be taken.
  int expectIndex;
  std::vector<int> signalledAfter;  // events 0/1, semaphores count
};

TEST(SyncSemantics, WaitForAnyTakesLowestSignalledIndexOnly) {
  const std::vector<AnyCase> cases = {
      {"nothing signalled times out", {{1, 0}, {2, 0}, {0, 0}}, plat::kWaitTimedOut, {0, 0, 0}},
      {"single signalled semaphore", {{1, 0}, {2, 1}, {0, 0}}, 1, {0, 0, 0}},
      {"lowest of two auto events", {{1, 0}, {1, 1}, {1, 1}}, 1, {0, 0, 1}},
      {"manual event is not consumed", {{0, 1}, {1, 1}}, 0, {1, 1}},
      {"semaphore gives one count", {{2, 3}, {2, 1}}, 0, {2, 1}},
      {"later manual with earlier auto", {{2, 0}, {1, 1}, {0, 1}}, 1, {0, 0, 1}},
  };
  for (const AnyCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<plat::Waitable>> owned;
    // The wait takes raw pointers, so `owned` keeps the objects alive through it and through the
    // checks that follow.
    std::vector<plat::Waitable*> list;
    for (const AnyObject& o : c.objects) {
      if (o.kind == 2) {
        owned.push_back(plat::CreateSemaphoreObject(o.signalled, 8));
      } else {
        owned.push_back(plat::CreateEventObject(o.kind == 1, o.signalled != 0));
      }
      list.push_back(owned.back().get());
    }
    // With a time-out of 0 and no second thread, the states can only change through this one call.
    // For auto events 0, 1, 1 it must answer index 1 and leave index 2 set.
    EXPECT_EQ(plat::WaitForAny(list, 0), c.expectIndex);
    for (std::size_t i = 0; i < owned.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.objects[i].kind == 2) {
        // The casts rely on `kind` having chosen the concrete type when the object was created
        // above. Each object is read just once, so a read that took the signal could not spoil a
        // later check.
        EXPECT_EQ(static_cast<plat::SemaphoreObject*>(owned[i].get())->Count(), c.signalledAfter[i]);
      } else {
        EXPECT_EQ(static_cast<plat::EventObject*>(owned[i].get())->IsSet(), c.signalledAfter[i] != 0);
      }
    }
  }
}

// A null entry fails the wait even though the entry before it is signalled. An empty list fails
// too, as does one entry more than kMaxWaitObjects.
TEST(SyncSemantics, WaitForAnyRefusesBadLists) {
  auto e = plat::CreateEventObject(false, true);
  std::vector<plat::Waitable*> withNull = {e.get(), nullptr};
  EXPECT_EQ(plat::WaitForAny(withNull, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForAny({}, 0), plat::kWaitFailed);
  std::vector<plat::Waitable*> tooMany(plat::kMaxWaitObjects + 1, e.get());
  EXPECT_EQ(plat::WaitForAny(tooMany, 0), plat::kWaitFailed);

  // One semaphore without a handle fails the whole wait, and the count of `one` is left alone: the
  // next wait still takes it, and only the one after that times out.
  Semaphore noHandle;
  Semaphore one(1, 1);
  Semaphore* sems[] = {&noHandle, &one};
  EXPECT_EQ(WaitForAnySemaphore(sems, 0), plat::kWaitFailed);
  Semaphore* good[] = {&one};
  EXPECT_EQ(WaitForAnySemaphore(good, 0), 0);
  EXPECT_EQ(WaitForAnySemaphore(good, 0), plat::kWaitTimedOut);
}

TEST(SyncSemantics, WaitForAnyWakesOnALaterSignal) {
  SyncEvent a(true), b(true), c(true);
  std::atomic<int> got{-100};
  std::thread waiter([&] {
    SyncEvent* list[] = {&a, &b, &c};
    got = WaitForAnyEvent(list, kMustHappenMs);
  });
  // This may run before or after the waiter starts to wait. An auto event stays set until a wait
  // takes it, so either order gives index 2.
  c.Set();
  waiter.join();
  EXPECT_EQ(got.load(), 2);
  EXPECT_FALSE(c.IsSet());  // taken by the wait
}

// Spins until `watch` has at least `count` owners (a wait's own reference among
// them); false after kMustHappenMs.
template <class T>
bool WaitForOwners(const std::weak_ptr<T>& watch, long count) {
  // The limit is counted in passes of at least a millisecond each, so the real time can run
  // somewhat over it. Polling copes with use_count being only a snapshot while other threads
  // change it.
  for (uint32_t waited = 0; waited < kMustHappenMs; ++waited) {
    if (watch.use_count() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SyncSemantics, AWaitKeepsItsObjectAliveWhenTheLastHandleGoes) {
  // Run once for the single wait and once for wait-for-any, since each has to take a reference of
  // its own.
  for (bool any : {false, true}) {
    std::shared_ptr<plat::EventObject> event = plat::CreateEventObject(true, false);
    const std::weak_ptr<plat::EventObject> watch = event;
    // The waiter gets a bare pointer, so a second owner can only come from the wait itself.
    plat::Waitable* raw = event.get();
    std::atomic<int> got{-100};
    std::thread waiter([raw, any, &got] {
      plat::Waitable* list[] = {raw};
      got = any ? plat::WaitForAny(list, kMustHappenMs) : (raw->Wait(kMustHappenMs) ? 0 : -1);
    });
    // Two owners are `event` here and the reference held inside the wait. If the second never
    // shows up, the event is set so that the thread ends and is joined before FAIL leaves the
    // test; destroying a joinable std::thread would end the process.
    if (!WaitForOwners(watch, 2)) {
      event->Set();
      waiter.join();
      FAIL() << "the wait holds no reference of its own";
    }
    event.reset();  // the last handle goes while the thread waits
    // `alive` is a passing owner that ends with this statement. After the join no owner may be
    // left, which is what the expired check relies on.
    if (std::shared_ptr<plat::EventObject> alive = watch.lock()) alive->Set();
    waiter.join();
    EXPECT_EQ(got.load(), 0) << any;
    EXPECT_TRUE(watch.expired()) << any;  // gone with the wait's reference
  }
}

TEST(SyncSemantics, ClosingAnEventOrSemaphoreWhileAnotherThreadWaitsOnItIsSafe) {
  {
    SyncEvent event(false);
    std::atomic<int> got{-100};
    std::thread waiter([&] { got = event.Wait(300) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    event.Close();
    waiter.join();
    EXPECT_EQ(got.load(), 0);  // nobody set it: the wait timed out on the closed event
  }
  {
    SyncEvent a(true), b(true);
    std::atomic<int> got{-100};
    std::thread waiter([&] {
      SyncEvent* list[] = {&a, &b};
      got = WaitForAnyEvent(list, kMustHappenMs);
    });
    // The pause lets the waiter get into its wait before the close. A list holding an event that
    // is already closed answers kWaitFailed, not index 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.Close();
    b.Set();
    waiter.join();
    EXPECT_EQ(got.load(), 1);
  }
  {
    Semaphore semaphore(0, 1);
    std::atomic<int> got{-100};
    std::thread waiter([&] {
      try {
        got = semaphore.Grab(300, "waiter") ? 1 : 0;
      } catch (const NonFatalException&) {
        got = 2;  // the time-out record
      }
    });
    // Grab has to be waiting before the close here as well: on a semaphore without a handle it
    // answers false instead of throwing, and `got` would be 0 rather than 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    semaphore.Close();
    waiter.join();
    EXPECT_EQ(got.load(), 2);
    EXPECT_FALSE(semaphore.HasHandle());
  }
}

TEST(SyncSemantics, EventWithoutHandleDoesNothing) {
  SyncEvent e(false);
  // Set before the close, so a later true from Wait or IsSet would mean that the old state had
  // outlived the handle.
  e.Set();
  e.Close();
  EXPECT_FALSE(e.HasHandle());
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
  EXPECT_FALSE(e.IsSet());
  SyncEvent* list[] = {&e};
  EXPECT_EQ(WaitForAnyEvent(list, 0), plat::kWaitFailed);
}

TEST(SemaphoreGrab, TimeOutThrowsNamingTheHolder) {
  DebugCapture capture;
  Semaphore s(1, 1);
  ASSERT_TRUE(s.Grab(0, "A"));
  EXPECT_EQ(s.GetHolder(), "A");
  try {
    s.Grab(0, "B");
    FAIL() << "no exception";
  } catch (const NonFatalException& e) {
    // The text names the caller that failed, the length it waited and the holder at that moment.
    // The debugger channel must carry the same text as the exception.
    const char* expected = "B - timed out trying to grab semaphore.  Time out length was 0.  Currently locked by A";
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetMessage())), expected);
    EXPECT_EQ(e.GetLine(), 110);
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetSourceFile())), "AutoSemaphore");
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetKind())), "ERROR");
    EXPECT_NE(capture.Text().find(expected), std::string::npos);
  }
  // Nothing was taken and the holder still names the blocker.
  EXPECT_EQ(s.GetHolder(), "A");
  // Release both returns the count and clears the holder, after which B can grab at once.
  EXPECT_NE(s.Release(), 0);
  EXPECT_EQ(s.GetHolder(), "");
  EXPECT_TRUE(s.Grab(0, "B"));
}

TEST(SemaphoreGrab, ShortTimeOutReportsItsLength) {
  // The count starts at 0, so no Grab has recorded a holder; the name is set by hand to show that
  // the message quotes whatever text is stored.
  Semaphore s(0, 1);
  s.SetHolder("EngineThread");
  try {
    s.Grab(30, "Cache");
    FAIL() << "no exception";
  } catch (const NonFatalException& e) {
    EXPECT_EQ(plat::Utf16ToUtf8(plat::WideView(e.GetMessage())),
              "Cache - timed out trying to grab semaphore.  Time out length was 30.  Currently locked by EngineThread");
  }
}

TEST(SemaphoreGrab, WithoutHandleLogsAndAnswersFalse) {
  DebugCapture capture;
  Semaphore s;
  // A missing handle is not treated as a time-out: Grab logs a line and answers false without
  // throwing, and no holder is recorded.
  EXPECT_FALSE(s.Grab(0, "Reader"));
  EXPECT_NE(capture.Text().find("Reader - ERROR, no semaphore HANDLE"), std::string::npos);
  EXPECT_EQ(s.Release(), 0);
  EXPECT_EQ(s.GetHolder(), "");
}

TEST(SemaphoreGrab, HolderTextIsCutAt127Characters) {
  Semaphore s(1, 1);
  const std::string longName(300, 'x');
  ASSERT_TRUE(s.Grab(0, longName.c_str()));
  EXPECT_EQ(s.GetHolder(), std::string(127, 'x'));
}

TEST(SemaphoreGrab, NamedSemaphoresShareOneCount) {
  Semaphore a(1, 1, "orvix-test-shared");
  Semaphore b(0, 5, "orvix-test-shared");  // opens a's semaphore; its counts stay
  ASSERT_TRUE(b.HasHandle());
  // Succeeds on the count of 1 that `a` created, although `b` asked for 0. That empties the shared
  // count, so the grab through `a` times out.
  EXPECT_TRUE(b.Grab(0, "b"));
  EXPECT_THROW(a.Grab(0, "a"), NonFatalException);
  EXPECT_NE(a.Release(), 0);
  EXPECT_EQ(b.Release(), 0);  // maximum 1
}

TEST(AutoSemaphoreScope, ReleasesOnceAndOnScopeEnd) {
  // One count with room for two: if `twice` gave its count back a second time, the extra one would
  // fit and be seen, where a maximum of 1 would refuse it silently. The count runs 1, 0 in the
  // scope, 1 after it, 0 by TryTake, 1 by Release, 0 by `twice` and 1 again.
  Semaphore s(1, 2);
  {
    AutoSemaphore hold(&s, 0, "scope");
    EXPECT_TRUE(hold.IsHeld());
    EXPECT_EQ(s.GetHolder(), "scope");
    EXPECT_FALSE(s.GetWaitable()->TryTake());
  }
  EXPECT_TRUE(s.GetWaitable()->TryTake());  // returned by the destructor
  EXPECT_NE(s.Release(), 0);

  AutoSemaphore twice;
  EXPECT_TRUE(twice.Grab(&s, 0, "twice"));
  EXPECT_TRUE(twice.Release());
  EXPECT_TRUE(twice.Release());  // the second release returns nothing
  // One count came back (the other is still taken above): exactly one more grab.
  EXPECT_TRUE(s.GetWaitable()->TryTake());
  EXPECT_FALSE(s.GetWaitable()->TryTake());
}

TEST(AutoSemaphoreScope, ThrowingGrabLeavesNothingHeld) {
  Semaphore s(0, 1);
  // The time-out is thrown while `hold` is being built. Had the failed grab still given a count
  // back, the semaphore would be full and the first release below refused.
  EXPECT_THROW({ AutoSemaphore hold(&s, 0, "late"); }, NonFatalException);
  EXPECT_NE(s.Release(), 0);  // the count was never taken, so one release fits
  EXPECT_EQ(s.Release(), 0);
}

// Hand-offs between threads: every released count is taken exactly once, by single
// waits and wait-for-any alike.
TEST(SyncStress, EveryReleasedCountIsTakenOnce) {
  constexpr int kProducers = 3;
  constexpr int kPerProducer = 3000;
  Semaphore sems[3];
  // The maximum lies far above the 9000 counts released in all, so no release can be refused
  // however slow the takers are.
  for (Semaphore& s : sems) ASSERT_TRUE(s.Create(0, 1 << 20));
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < 4; ++c) {
    threads.emplace_back([&, c] {
      Semaphore* list[] = {&sems[0], &sems[1], &sems[2]};
      while (true) {
        bool got = false;
        // Takers 0 and 2 wait on all three semaphores, taker 1 only on sems[1] and taker 3 only on
        // sems[0]. Single waits and wait-for-any thus compete for the same counts. The short 5 ms
        // limit brings each thread back to look at `done`.
        if (c % 2 == 0) {
          got = WaitForAnySemaphore(list, 5) >= 0;
        } else {
          got = sems[c % 3].GetWaitable()->Wait(5);
        }
        if (got) {
          taken.fetch_add(1);
        } else if (done.load()) {
          // Drain whatever is left, then stop.
          if (WaitForAnySemaphore(list, 0) >= 0) {
            taken.fetch_add(1);
            continue;
          }
          return;
        }
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // The start is shifted by producer, and each one gives 1000 counts to each semaphore, so all
      // three are busy at the same time.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_NE(sems[(p + i) % 3].Release(), 0);
    });
  }
  for (auto& t : producers) t.join();
  // Set only after the producers are joined: a taker that sees it and then finds all three empty
  // knows that no further count will come and may return.
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(taken.load(), kProducers * kPerProducer);
}

TEST(SyncStress, AutoResetEventReleasesOneWaiterPerSet) {
  // Ping-pong: each Set must release exactly one of the waiters, single or multi.
  SyncEvent ping(true), pong(true), other(true);
  constexpr int kRounds = 2000;
  std::atomic<int> woken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 3; ++w) {
    waiters.emplace_back([&, w] {
      // `other` is never set. It puts `ping` at index 1, so a wait-for-any taker has to report the
      // right position and not just any success.
      SyncEvent* list[] = {&other, &ping};
      while (!stop.load()) {
        const bool got = w == 0 ? ping.Wait(5) : WaitForAnyEvent(list, 5) == 1;
        if (got) {
          woken.fetch_add(1);
          pong.Set();
        }
      }
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    ping.Set();
    // The next Set has to wait for this answer: an auto event does not count sets, so two in a row
    // could merge into one wake-up. A Set that woke two waiters would push `woken` above kRounds.
    ASSERT_TRUE(pong.Wait(kMustHappenMs));
  }
  stop = true;
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), kRounds);
}

TEST(SyncStress, ManualEventReleasesEveryWaiter) {
  SyncEvent gate(false);
  std::atomic<int> through{0};
  std::vector<std::thread> waiters;
  for (int w = 0; w < 6; ++w) {
    waiters.emplace_back([&, w] {
      SyncEvent* list[] = {&gate};
      const bool got = w % 2 ? gate.Wait(kMustHappenMs) : WaitForAnyEvent(list, kMustHappenMs) == 0;
      if (got) through.fetch_add(1);
    });
  }
  // Some waiters may not be waiting yet. The event stays set, so latecomers pass as well, and none
  // of the six waits consumes it.
  gate.Set();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(through.load(), 6);
  EXPECT_TRUE(gate.IsSet());
}

TEST(SyncStress, HolderTextUnderContention) {
  Semaphore s(1, 1);
  std::vector<std::thread> threads;
  std::atomic<int> grabs{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const std::string who = "thread" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        // The single count makes the holder exclusive, so the text read inside this scope must be
        // the thread's own name. Another name would mean that the text is written or cleared
        // outside the time the count is held.
        AutoSemaphore hold(&s, kMustHappenMs, who.c_str());
        const std::string holder = s.GetHolder();
        EXPECT_EQ(holder, who);
        grabs.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(grabs.load(), 2000);
  EXPECT_EQ(s.GetHolder(), "");
}

}  // namespace
