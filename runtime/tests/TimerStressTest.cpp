// Timer: 50 ms ticks, skipped overlapping ticks of one timer (and only of that
// timer), destruction that waits for the running client, destruction from inside the
// client, and the shutdown no-op.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/SyncEvent.h"
#include "platform/DebugOutput.h"
#include "runtime/Timer.h"

namespace {

constexpr uint32_t kMustHappenMs = 20000;
constexpr uint32_t kMustNotHappenMs = 150;

class DebugCapture {
 public:
  DebugCapture() {
    plat::SetDebugOutputSink([this](std::string_view t) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_text.append(t);
    });
  }
  ~DebugCapture() { plat::SetDebugOutputSink({}); }
  std::string Text() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

/// Waits (up to kMustHappenMs) until the captured output holds `text`.
bool WaitForText(DebugCapture& capture, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMustHappenMs);
  while (capture.Text().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Client {
  std::atomic<int> calls{0};
  SyncEvent entered{true};
  SyncEvent release{false};
  std::atomic<bool> block{false};
  std::atomic<bool> inside{false};
  Timer* deleteMe = nullptr;
};

void ClientRoutine(void* data) {
  auto* c = static_cast<Client*>(data);
  c->inside = true;
  c->calls.fetch_add(1);
  c->entered.Set();
  if (c->block) c->release.Wait(0xFFFFFFFFu);
  c->inside = false;
  if (c->deleteMe != nullptr) {
    Timer* t = c->deleteMe;
    c->deleteMe = nullptr;
    delete t;
  }
}

TEST(Timer, TicksEvery50Milliseconds) {
  Client c;
  Timer t;
  ASSERT_TRUE(t.Start(&ClientRoutine, &c));
  EXPECT_NE(t.GetId(), 0u);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.entered.Wait(kMustHappenMs));
}

TEST(Timer, DestroyingAnIdleTimerTakesOneAttempt) {
  {
    DebugCapture capture;
    { Timer never; }  // never started: nothing runs, nothing to wait for
    EXPECT_NE(capture.Text().find("timeKillEvent 0 "), std::string::npos);
    EXPECT_NE(capture.Text().find("Timer::~Timer 1"), std::string::npos);
  }
  DebugCapture capture;
  Client c;
  auto* t = new Timer;
  ASSERT_TRUE(t->Start(&ClientRoutine, &c));
  ASSERT_TRUE(c.entered.Wait(kMustHappenMs));
  const uint32_t id = t->GetId();
  delete t;
  EXPECT_NE(capture.Text().find("timeKillEvent " + std::to_string(id) + " "), std::string::npos);
  // A tick that came before the destruction may have called the client again; the
  // destruction waited for that call, and none comes after it.
  c.entered.Reset();
  const int calls = c.calls.load();
  EXPECT_FALSE(c.entered.Wait(kMustNotHappenMs));
  EXPECT_EQ(c.calls.load(), calls);
}

TEST(Timer, DestroyingWhileTheClientRunsWaitsForIt) {
  DebugCapture capture;
  Client c;
  c.block = true;
  auto* t = new Timer;
  ASSERT_TRUE(t->Start(&ClientRoutine, &c));
  ASSERT_TRUE(c.entered.Wait(kMustHappenMs));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    delete t;
    destroyed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_FALSE(destroyed.load());
  EXPECT_TRUE(c.inside.load());
  c.release.Set();
  destroyer.join();
  EXPECT_FALSE(c.inside.load());
  // The destructor logged how many times (100 ms apart) it looked for the client;
  // how many depends on when the destroying thread got to run.
  const std::string text = capture.Text();
  const std::size_t at = text.find("Timer::~Timer ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_GE(std::stoi(text.substr(at + 14)), 1);
  const int calls = c.calls.load();
  EXPECT_FALSE(c.entered.Wait(kMustNotHappenMs));
  EXPECT_EQ(c.calls.load(), calls);
}

TEST(Timer, OverlappingTickOfTheSameTimerIsSkippedButOtherTimersRun) {
  Client slow, other;
  slow.block = true;
  Timer a, b;
  ASSERT_TRUE(a.Start(&ClientRoutine, &slow));
  ASSERT_TRUE(slow.entered.Wait(kMustHappenMs));  // a's client now runs (blocked)
  // A second tick of a while its client runs returns without calling it.
  Timer::Callback(a.GetId(), 0, reinterpret_cast<uintptr_t>(&a), 0, 0);
  EXPECT_EQ(slow.calls.load(), 1);
  // A tick of another timer is not held up by a's client.
  ASSERT_TRUE(b.Start(&ClientRoutine, &other));
  Timer::Callback(b.GetId(), 0, reinterpret_cast<uintptr_t>(&b), 0, 0);
  EXPECT_GE(other.calls.load(), 1);
  slow.release.Set();
}

TEST(Timer, ClientMayDestroyItsOwnTimer) {
  DebugCapture capture;
  Client c;
  auto* t = new Timer;
  c.deleteMe = t;
  ASSERT_TRUE(t->Start(&ClientRoutine, &c));
  ASSERT_TRUE(c.entered.Wait(kMustHappenMs));
  EXPECT_FALSE(c.entered.Wait(kMustNotHappenMs));
  EXPECT_EQ(c.calls.load(), 1);
  EXPECT_NE(capture.Text().find("Timer::~Timer 1"), std::string::npos);
}

TEST(Timer, AfterShutdownTicksDoNothing) {
  DebugCapture capture;
  Client c;
  {
    Timer t;
    ASSERT_TRUE(t.Start(&ClientRoutine, &c));
    ASSERT_TRUE(c.entered.Wait(kMustHappenMs));
    SetTimerShutdown();
    EXPECT_TRUE(IsTimerShutdown());
    // A tick under way when the shutdown came may still call the client; once the
    // timer's next tick has found the shutdown, none is under way (ticks run one at a
    // time on the service thread).
    ASSERT_TRUE(WaitForText(capture, "EeeeeeeeeeK2"));
    c.entered.Reset();
    const int calls = c.calls.load();
    Timer::Callback(t.GetId(), 0, reinterpret_cast<uintptr_t>(&t), 0, 0);
    EXPECT_FALSE(c.entered.Wait(kMustNotHappenMs));
    EXPECT_EQ(c.calls.load(), calls);
  }
  timerdetail::ResetShutdownForTest();
  const std::string text = capture.Text();
  EXPECT_NE(text.find("EeeeeeeeeeK2"), std::string::npos);
  EXPECT_NE(text.find("EeeeeeeeeeK"), std::string::npos);
}

}  // namespace
