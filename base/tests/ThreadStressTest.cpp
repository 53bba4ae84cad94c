// Threads: AutoThread lifecycle, the PausableAutoThread loop and its pause
// handshake, worker threads started and stopped through their record.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/AutoThread.h"
#include "base/PausableAutoThread.h"
#include "base/SyncEvent.h"
#include "base/VException.h"
#include "base/WorkerThread.h"
#include "platform/DebugOutput.h"
#include "platform/OsThread.h"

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
  int Count(const std::string& what) {
    const std::string t = Text();
    int n = 0;
    for (std::size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

// A loop that counts its calls and signals each work step.
class CountingThread : public PausableAutoThread {
 public:
  explicit CountingThread(const char* name = "Counter", uint32_t interval = 60000, int throwKind = 0)
      : PausableAutoThread(name, 0), m_interval(interval), m_throwKind(throwKind) {}
  ~CountingThread() override { Stop(); }

  std::atomic<int> starts{0}, works{0}, ends{0};
  std::atomic<uint32_t> workThread{0};
  SyncEvent worked{true};

 protected:
  void OnThreadStart() override { starts.fetch_add(1); }
  void OnThreadEnd() override { ends.fetch_add(1); }
  uint32_t GetWorkInterval() override { return m_interval; }
  uint32_t GetPausedInterval() override { return 60000; }
  void DoWork() override {
    workThread = plat::CurrentThreadId();
    works.fetch_add(1);
    worked.Set();
    if (m_throwKind == 1) throw NonFatalException(__LINE__, "ThreadTest", u"1.0", u"work failed");
    if (m_throwKind == 2) throw std::runtime_error("other failure");
  }

 private:
  uint32_t m_interval;
  int m_throwKind;
};

TEST(PausableAutoThread, DestroyedWithoutStartRunsNothing) {
  {
    CountingThread t;
    EXPECT_TRUE(t.HasThread());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Pause(kMustHappenMs));  // not running: true at once
    EXPECT_FALSE(t.IsPaused());
    EXPECT_EQ(t.starts.load() + t.works.load() + t.ends.load(), 0);
  }
  // A never-started thread disposed of by Stop: nothing ran either.
  CountingThread u;
  u.Stop();
  EXPECT_FALSE(u.HasThread());
  EXPECT_EQ(u.starts.load() + u.works.load() + u.ends.load(), 0);
}

TEST(PausableAutoThread, PauseHandshakeAndResume) {
  CountingThread t("Pauser", 1);
  t.Start();
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  ASSERT_TRUE(t.Pause(kMustHappenMs));
  EXPECT_TRUE(t.IsPaused());
  EXPECT_TRUE(t.IsPauseRequested());
  const int before = t.works.load();
  t.worked.Reset();
  EXPECT_FALSE(t.worked.Wait(kMustNotHappenMs));  // paused: no work
  EXPECT_EQ(t.works.load(), before);
  EXPECT_TRUE(t.IsPaused());

  t.Start();  // resumes
  EXPECT_FALSE(t.IsPaused());
  EXPECT_FALSE(t.IsPauseRequested());
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  EXPECT_GT(t.works.load(), before);
  t.Stop();
  EXPECT_EQ(t.starts.load(), 1);
  EXPECT_EQ(t.ends.load(), 1);
  EXPECT_FALSE(t.IsPaused());
}

TEST(PausableAutoThread, SecondStartOnlyWakesTheLoop) {
  CountingThread t("Twice");
  t.Start();
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  const uint32_t tid = t.GetThreadId();
  t.Start();  // wakes the loop out of its 60 s interval
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  EXPECT_EQ(t.GetThreadId(), tid);
  EXPECT_EQ(t.workThread.load(), tid);
  EXPECT_EQ(t.starts.load(), 1);
  EXPECT_GE(t.works.load(), 2);
}

TEST(PausableAutoThread, ThrowingWorkIsLoggedEachTimeAndKeepsItsInterval) {
  struct Case {
    int kind;
    const char* line;
  };
  for (const Case& c : {Case{1, "Thread: Thrower Caught a non fatal exception"},
                        Case{2, "Thread: Thrower Caught an exception"}}) {
    SCOPED_TRACE(c.line);
    DebugCapture capture;
    CountingThread t("Thrower", 60000, c.kind);
    t.Start();
    ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
    // The loop waits its interval after a failed step instead of spinning.
    EXPECT_FALSE(t.worked.Wait(kMustNotHappenMs));
    EXPECT_EQ(t.works.load(), 1);
    t.Start();  // wake: one more step, which throws again
    ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
    EXPECT_FALSE(t.worked.Wait(kMustNotHappenMs));
    EXPECT_EQ(t.works.load(), 2);
    t.Stop();
    EXPECT_EQ(capture.Count(c.line), 2);
    EXPECT_EQ(t.ends.load(), 1);  // the loop survived both
  }
}

TEST(PausableAutoThread, StopJoinsTheThread) {
  CountingThread t("Joiner", 1);
  t.Start();
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  const uint32_t tid = t.GetThreadId();
  t.Stop();
  // Stop returned only after the thread ran its end and was disposed of.
  EXPECT_EQ(t.ends.load(), 1);
  EXPECT_FALSE(t.HasThread());
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.IsLoopRunning());
  std::ifstream task("/proc/self/task/" + std::to_string(tid) + "/comm");
  EXPECT_FALSE(task.good());
  t.Stop();  // a second stop is harmless
}

TEST(PausableAutoThread, DestroyedWhilePausedOrWorking) {
  for (bool pauseFirst : {true, false}) {
    DebugCapture capture;
    {
      CountingThread t("Busy", 1);
      t.Start();
      ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
      if (pauseFirst) {
        ASSERT_TRUE(t.Pause(kMustHappenMs));
      }
    }
    EXPECT_EQ(capture.Text().find("PausableAutoThread - Paused failed"), std::string::npos);
  }
}

TEST(PausableAutoThread, NamesItsThread) {
  CountingThread t("DebugEmptyerThreadLongName");
  t.Start();
  ASSERT_TRUE(t.worked.Wait(kMustHappenMs));
  std::string name;
  // The name is given right after OnThreadStart; allow the loop a moment to get there.
  for (int i = 0; i < 2000 && name != "DebugEmptyerThr"; ++i) {
    std::ifstream comm("/proc/self/task/" + std::to_string(t.GetThreadId()) + "/comm");
    std::getline(comm, name);
    if (name != "DebugEmptyerThr") std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(name, "DebugEmptyerThr");  // the kernel keeps 15 bytes
  EXPECT_STREQ(t.GetName(), "DebugEmptyerThreadLongName");
}

uint32_t ReturnSeven(void* data) {
  static_cast<std::atomic<int>*>(data)->fetch_add(1);
  return 7;
}

TEST(AutoThread, StartsWaitsAndDisposes) {
  std::atomic<int> ran{0};
  AutoThread t(&ran, &ReturnSeven, 0);
  EXPECT_FALSE(t.IsRunning());
  t.StartThread();
  t.WaitForThreadEnd();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_FALSE(t.HasThread());
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.IsStarted());
  // The thread has ended before the wait: disposing again returns at once.
  t.WaitForThreadEnd();

  DebugCapture capture;
  t.StartThread();
  EXPECT_NE(capture.Text().find("AutoThread::StartThread: Illegal handle ffffffff: "), std::string::npos);
}

TEST(AutoThread, NeverStartedThreadRunsNothing) {
  std::atomic<int> ran{0};
  {
    AutoThread t(&ran, &ReturnSeven, 0);
    t.WaitForThreadEnd();
    EXPECT_FALSE(t.HasThread());
  }
  {
    AutoThread t(&ran, &ReturnSeven, -15);
  }
  {
    AutoThread t(&ran, &ReturnSeven, 0);
    t.Terminate();
  }
  EXPECT_EQ(ran.load(), 0);
}

TEST(AutoThread, WaitOnAnEndedThreadDoesNotBlock) {
  std::atomic<int> ran{0};
  AutoThread t(&ran, &ReturnSeven, 0);
  t.StartThread();
  while (t.IsRunning()) std::this_thread::yield();
  EXPECT_EQ(ran.load(), 1);
  t.WaitForThreadEnd();
  EXPECT_FALSE(t.HasThread());
}

// A worker that loops until asked to stop.
class LoopInfo : public WorkerThreadInfo {
 public:
  std::atomic<int> notified{0};
  std::atomic<bool> throwOnNotify{false};
  SyncEvent running{false};
  void NotifyStop() override {
    notified.fetch_add(1);
    if (throwOnNotify) throw std::runtime_error("notify failed");
  }
};

uint32_t LoopUntilStopped(void* p) {
  auto* info = static_cast<LoopInfo*>(p);
  info->running.Set();
  while (!info->stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 0;
}

uint32_t ReturnStillActiveCode(void* p) {
  static_cast<LoopInfo*>(p)->running.Set();
  return plat::kStillActive;
}

TEST(WorkerThread, StopAsksARunningWorkerAndWaits) {
  LoopInfo info;
  SyncEvent reset(false);
  reset.Set();
  info.event = &reset;
  ASSERT_TRUE(StartWorkerThread(&LoopUntilStopped, &info, 0, false));
  EXPECT_FALSE(reset.IsSet());  // reset before the start
  ASSERT_TRUE(info.running.Wait(kMustHappenMs));
  bool wasRunning = false;
  EXPECT_TRUE(StopWorkerThread(&info, &wasRunning));
  EXPECT_TRUE(wasRunning);
  EXPECT_EQ(info.notified.load(), 1);
  EXPECT_EQ(info.thread, nullptr);
  EXPECT_TRUE(StopWorkerThread(&info, &wasRunning));  // no thread: true
  EXPECT_TRUE(StopWorkerThread(nullptr));
}

TEST(WorkerThread, EndedWorkerIsDisposedWithoutNotification) {
  for (auto* proc : {&ReturnStillActiveCode}) {
    LoopInfo info;
    ASSERT_TRUE(StartWorkerThread(proc, &info, 0, false));
    while (!info.thread->HasEnded()) std::this_thread::yield();
    // The procedure returned 259, the code of a running thread; it has ended all the same.
    EXPECT_EQ(info.thread->GetExitCode(), plat::kStillActive);
    bool wasRunning = true;
    EXPECT_TRUE(StopWorkerThread(&info, &wasRunning));
    EXPECT_FALSE(wasRunning);
    EXPECT_EQ(info.notified.load(), 0);
    EXPECT_EQ(info.thread, nullptr);
  }
}

TEST(WorkerThread, ThrowingNotificationKeepsTheThreadObject) {
  DebugCapture capture;
  LoopInfo info;
  info.throwOnNotify = true;
  ASSERT_TRUE(StartWorkerThread(&LoopUntilStopped, &info, 1, false));
  ASSERT_TRUE(info.running.Wait(kMustHappenMs));
  EXPECT_FALSE(StopWorkerThread(&info));
  EXPECT_NE(capture.Text().find("StopWorkerThread: Caught an exception trying to check if worker thread was still going"),
            std::string::npos);
  ASSERT_NE(info.thread, nullptr);
  info.throwOnNotify = false;
  EXPECT_TRUE(StopWorkerThread(&info));
  EXPECT_EQ(info.thread, nullptr);
}

TEST(WorkerThread, RestartDeletesThePreviousObject) {
  LoopInfo info;
  ASSERT_TRUE(StartWorkerThread(&ReturnStillActiveCode, &info, 0, false));
  ASSERT_TRUE(info.running.Wait(kMustHappenMs));
  WorkerThread* first = info.thread;
  while (!first->HasEnded()) std::this_thread::yield();
  ASSERT_TRUE(StartWorkerThread(&LoopUntilStopped, &info, 0, false));
  ASSERT_TRUE(info.running.Wait(kMustHappenMs));
  EXPECT_TRUE(StopWorkerThread(&info));
}

TEST(WorkerThread, SelfDeletingWorkerDisposesOfItself) {
  LoopInfo info;
  ASSERT_TRUE(StartWorkerThread(&ReturnStillActiveCode, &info, 0, true));
  ASSERT_TRUE(info.running.Wait(kMustHappenMs));
  // Nothing to check but that the sanitizers see no leak and no use after free; the
  // record's pointer is the caller's to forget.
  info.thread = nullptr;
}

}  // namespace
