// The background task manager: order and wake-up of queued jobs, the save gate, nested
// pauses, a job that throws (retried, then dropped with a warning so that saving
// recovers), the progress display and the task ids.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "base/tests/LogCapture.h"
#include "jobs/BackgroundTaskManager.h"
#include "jobs/SaveProjectJob.h"
#include "runtime/HeadlessUI.h"

namespace {

using namespace std::chrono_literals;

/// Waits for `done` with a generous deadline; the answer of the last look.
template <typename F>
bool WaitFor(F done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

/// A job that records its runs into a shared list, holds until released when asked,
/// and throws on its first `throws` runs.
class ProbeJob : public VBackgroundTask {
 public:
  ProbeJob(std::vector<int64_t>* runs, std::mutex* mutex, const char* className = "ProbeJob")
      : m_runs(runs), m_mutex(mutex), m_className(className) {}
  const char* GetClassName() const override { return m_className; }
  const char16_t* GetName() override { return u"probe"; }
  const char16_t* GetSource() override { return u"here"; }
  const char16_t* GetDestination() override { return u"there"; }
  bool Run(const Ptr<VProgressDisplay>&) override {
    state = running;
    {
      std::lock_guard<std::mutex> hold(*m_mutex);
      m_runs->push_back(GetTaskId());
    }
    if (hold) WaitFor([this] { return !holding.load(); }, 60s);
    if (throws > 0) {
      --throws;
      state = pending;
      throw std::runtime_error("probe failure");
    }
    state = finished;
    return true;
  }
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return state.load(); }
  uint64_t GetSize() override { return 1; }

  std::atomic<State> state{pending};
  bool hold = false;
  std::atomic<bool> holding{true};
  std::atomic<int> throws{0};

 private:
  std::vector<int64_t>* m_runs;
  std::mutex* m_mutex;
  const char* m_className;
};

class SaveHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override {
    ++saves;
    return answer;
  }
  std::atomic<int> saves{0};
  bool answer = true;
};

class BackgroundTaskManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&ui); }
  void TearDown() override {
    manager = Ptr<BackgroundTaskManager>();
    SetGlobalUI(nullptr);
  }
  Ptr<ProbeJob> Probe(const char* className = "ProbeJob") {
    return Ptr<ProbeJob>(new ProbeJob(&runs, &mutex, className));
  }
  std::vector<int64_t> Runs() {
    std::lock_guard<std::mutex> hold(mutex);
    return runs;
  }
  int Warned(const char16_t* text) const {
    int n = 0;
    for (const std::u16string& line : ui.Transcript()) n += line.find(text) != std::u16string::npos;
    return n;
  }

  HeadlessUI ui;
  LogCapture log;
  std::mutex mutex;
  std::vector<int64_t> runs;
  Ptr<BackgroundTaskManager> manager;
};

TEST_F(BackgroundTaskManagerTest, TaskIdsGrowByOneForJobsOfEveryKind) {
  Ptr<VBackgroundTask> a = Probe();
  Ptr<VBackgroundTask> b(new SaveProjectJob());
  Ptr<VBackgroundTask> c = Probe("Other");
  EXPECT_EQ(b->GetTaskId(), a->GetTaskId() + 1);
  EXPECT_EQ(c->GetTaskId(), b->GetTaskId() + 1);
  EXPECT_GE(a->GetTaskId(), 1);
}

TEST_F(BackgroundTaskManagerTest, JobsRunInQueueOrderAndTheNextStartsWithoutThePollWait) {
  // A poll of an hour: only the wake event can start the queued jobs within the deadline.
  manager = new BackgroundTaskManager(3600 * 1000);
  manager->Start();
  std::vector<Ptr<ProbeJob>> jobs;
  for (int i = 0; i < 5; ++i) {
    jobs.push_back(Probe());
    EXPECT_TRUE(manager->AddTask(Ptr<VBackgroundTask>(jobs.back())));
  }
  ASSERT_TRUE(WaitFor([&] { return manager->IsIdle(); }));
  std::vector<int64_t> expected;
  for (const Ptr<ProbeJob>& j : jobs) {
    expected.push_back(j->GetTaskId());
    EXPECT_EQ(j->GetState(), VBackgroundTask::finished);
  }
  EXPECT_EQ(Runs(), expected);
  EXPECT_FALSE(manager->AddTask(Ptr<VBackgroundTask>()));
  EXPECT_TRUE(manager->IsIdle());
}

TEST_F(BackgroundTaskManagerTest, SavingIsAllowedOnlyWithAnEmptyQueueOrASaveAtItsHead) {
  manager = new BackgroundTaskManager(3600 * 1000);
  EXPECT_TRUE(manager->IsSaveAllowed());
  EXPECT_TRUE(manager->IsIdle());
  manager->Start();
  struct Case {
    const char* className;
    bool allowed;
  };
  for (const Case c : {Case{"SaveProjectJob", true}, Case{"ExportWavFileJob", false},
                       Case{"ConsolidateMediaJob", false}}) {
    Ptr<ProbeJob> head = Probe(c.className);
    head->hold = true;
    Ptr<ProbeJob> next = Probe();
    manager->AddTask(Ptr<VBackgroundTask>(head));
    manager->AddTask(Ptr<VBackgroundTask>(next));
    ASSERT_TRUE(WaitFor([&] { return head->GetState() == VBackgroundTask::running; })) << c.className;
    EXPECT_EQ(manager->IsSaveAllowed(), c.allowed) << c.className;
    EXPECT_FALSE(manager->IsIdle());
    EXPECT_EQ(next->GetState(), VBackgroundTask::pending) << "a second job waits for the first";
    head->holding = false;
    ASSERT_TRUE(WaitFor([&] { return manager->IsIdle(); })) << c.className;
    EXPECT_TRUE(manager->IsSaveAllowed());
  }
}

TEST_F(BackgroundTaskManagerTest, PausesNestAndTheLastResumeLetsTheQueueGoOn) {
  manager = new BackgroundTaskManager(3600 * 1000);
  manager->Start();
  manager->Pause();
  manager->Pause();
  ASSERT_TRUE(WaitFor([&] { return manager->PausableAutoThread::IsPaused(); }));
  Ptr<ProbeJob> job = Probe();
  manager->AddTask(Ptr<VBackgroundTask>(job));
  manager->Resume();
  EXPECT_EQ(manager->GetPauseCount(), 1);
  EXPECT_TRUE(manager->PausableAutoThread::IsPauseRequested());
  EXPECT_EQ(job->GetState(), VBackgroundTask::pending);
  manager->Resume();
  ASSERT_TRUE(WaitFor([&] { return manager->IsIdle(); }));
  EXPECT_EQ(job->GetState(), VBackgroundTask::finished);
  manager->Resume();  // one too many changes nothing
  EXPECT_EQ(manager->GetPauseCount(), 0);
}

TEST_F(BackgroundTaskManagerTest, AJobThatThrowsIsRetriedThenDroppedAndSavingRecovers) {
  struct Case {
    int throws;
    int runs;
    bool dropped;
  };
  for (const Case c : {Case{1, 2, false}, Case{2, 3, false}, Case{5, 3, true}}) {
    manager = new BackgroundTaskManager(20);
    std::vector<std::pair<int64_t, int>> events;
    std::mutex eventMutex;
    manager->SetObserver([&](VBackgroundTask& task, BackgroundTaskManager::Event e) {
      std::lock_guard<std::mutex> hold(eventMutex);
      events.emplace_back(task.GetTaskId(), int(e));
    });
    manager->Start();
    const int warnedBefore = Warned(u"Background task probe failed");
    {
      std::lock_guard<std::mutex> hold(mutex);
      runs.clear();
    }
    Ptr<ProbeJob> bad = Probe("ExportWavFileJob");
    bad->throws = c.throws;
    manager->AddTask(Ptr<VBackgroundTask>(bad));
    Ptr<VBackgroundTask> save(new SaveProjectJob());
    manager->AddTask(save);
    ASSERT_TRUE(WaitFor([&] { return manager->IsIdle(); })) << c.throws;
    const std::vector<int64_t> got = Runs();
    EXPECT_EQ(int(got.size()), c.runs) << c.throws;
    EXPECT_EQ(Warned(u"Background task probe failed") - warnedBefore, c.dropped ? 1 : 0) << c.throws;
    EXPECT_EQ(save->GetState(), VBackgroundTask::finished);
    EXPECT_TRUE(manager->IsSaveAllowed());
    std::lock_guard<std::mutex> hold(eventMutex);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), std::make_pair(save->GetTaskId(), int(BackgroundTaskManager::kJobEnded)));
    manager = Ptr<BackgroundTaskManager>();
  }
  EXPECT_TRUE(log.Contains("BackgroundTaskManager::DoNextJob() - Caught an exception"));
}

TEST_F(BackgroundTaskManagerTest, TheManagersThreadIsNamedAndItsProgressDisplayIsShared) {
  manager = new BackgroundTaskManager();
  EXPECT_STREQ(manager->PausableAutoThread::GetName(), "BackgroundTaskManager");
  EXPECT_STREQ(manager->GetClassName(), "VImportManager");
  EXPECT_EQ(manager->GetReservedBytes(), 0u);
  EXPECT_TRUE(manager->GetProgressDisplay());
}

TEST(BackgroundTaskProgressDisplayTest, PercentageFollowsThePositionOfTheStage) {
  Ptr<BackgroundTaskProgressDisplay> d(new BackgroundTaskProgressDisplay());
  EXPECT_FALSE(d->IsCancelRequested());
  struct Step {
    const char* what;
    int64_t total;  // -1: no new stage
    int64_t position;
    int64_t advance;
    int32_t percent;
  };
  const Step steps[] = {
      {"no total yet", -1, 50, 0, 0},
      {"a third", 3, 1, 0, 33},
      {"truncated", 3, 2, 0, 66},
      {"advance", -1, -1, 1, 100},
      {"a new stage starts at 0", 1000, 0, 0, 0},
      {"beyond the end is 100", -1, 5000, 0, 100},
  };
  for (const Step& s : steps) {
    if (s.total >= 0) d->Start(s.total, u"ignored");
    if (s.position >= 0) d->SetProgressPosition(s.position);
    if (s.advance != 0) d->AdvanceStepProgress(s.advance);
    EXPECT_EQ(d->GetJobPercentage(), s.percent) << s.what;
  }
}

TEST(BackgroundTaskStateTest, StateTexts) {
  const std::pair<int32_t, const char16_t*> cases[] = {
      {0, u"pending"}, {1, u"running"}, {2, u"runningThrottled"}, {3, u"paused"},
      {4, u"finished"}, {5, u"Unknown"}, {-1, u"Unknown"}};
  for (const auto& [state, text] : cases) EXPECT_EQ(std::u16string(VBackgroundTask::GetStateText(state)), text);
}

TEST_F(BackgroundTaskManagerTest, ABackgroundSaveDispatchesTheSaveActionAndWarnsWhenItFails) {
  SaveHandler handler;
  Actions& actions = Actions::GetInstance();
  struct Case {
    bool registered;
    bool answer;
    bool warned;
  };
  for (const Case c : {Case{true, true, false}, Case{true, false, true}, Case{false, true, true}}) {
    if (c.registered) {
      ASSERT_TRUE(actions.RegisterHandler(SaveProjectJob::kSaveProjectAction, &handler));
    }
    handler.answer = c.answer;
    const int before = Warned(u"Error - background save could not be finished");
    Ptr<SaveProjectJob> job(new SaveProjectJob());
    EXPECT_EQ(job->GetState(), VBackgroundTask::pending);
    EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>()));
    EXPECT_EQ(job->GetState(), VBackgroundTask::finished);
    EXPECT_EQ(Warned(u"Error - background save could not be finished") - before, c.warned ? 1 : 0);
    if (c.registered) actions.UnregisterHandler(SaveProjectJob::kSaveProjectAction);
  }
  EXPECT_EQ(handler.saves.load(), 2);
  EXPECT_TRUE(log.Contains("Error COULD NOT SAVE Project"));
}

}  // namespace
