// orvix-tool jobs: the background task manager without a window.
//
//   jobs demo [--jobs N] [--job-ms MS] [--pause P] [--resume R] [--throw K] [--save] [--poll-ms MS]
//
// Queues N jobs (default 3) that each take MS milliseconds (default 200) on the
// program's background task manager and prints every change of a job with the
// milliseconds since the start: "<ms> job <id> started|ended|failed|dropped". --pause P
// pauses the manager P times before the jobs are queued and --resume R resumes it R
// times after; a manager still paused then prints "paused <count> pending <jobs>" and
// is resumed the rest of the way ("resumed"). --throw K makes job K (1-based) throw
// every time it runs: it runs three times and is dropped with the warning "Background
// task %s failed". --save queues a background save (SaveProjectJob, answered by a
// handler that prints "save") after the jobs and prints whether saving is allowed once
// the queue is empty. --poll-ms sets the manager's wait between passes (default 10000,
// the program's); a job that threw is retried after it.
//
// Exit status: 0 when every job ended (or was dropped as asked), 1 when the queue did
// not empty within a minute, 2 for a usage error.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "base/PerformanceTimer.h"
#include "jobs/BackgroundTaskManager.h"
#include "jobs/SaveProjectJob.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "tools/ToolCommand.h"

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_printMutex;
Clock::time_point g_start;

void Print(const std::string& line) {
  const auto ms = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_start).count() / 1000.0;
  std::lock_guard<std::mutex> hold(g_printMutex);
  std::printf("%.3f %s\n", ms, line.c_str());
  std::fflush(stdout);
}

class DemoJob : public VBackgroundTask {
 public:
  DemoJob(int32_t ms, bool throws) : m_ms(ms), m_throws(throws) {}
  const char* GetClassName() const override { return "DemoJob"; }
  const char16_t* GetName() override { return m_name.c_str(); }
  const char16_t* GetSource() override { return u"demo"; }
  const char16_t* GetDestination() override { return u"demo"; }
  bool Run(const Ptr<VProgressDisplay>& progress) override {
    m_state = running;
    if (progress) progress->Start(m_ms, u"demo");
    std::this_thread::sleep_for(std::chrono::milliseconds(m_ms));
    if (m_throws) {
      m_state = pending;
      throw std::runtime_error("demo job failure");
    }
    m_state = finished;
    return true;
  }
  bool IsPaused() override { return false; }
  bool IsThrottled() override { return false; }
  State GetState() override { return m_state.load(); }
  uint64_t GetSize() override { return 1; }

 private:
  int32_t m_ms;
  bool m_throws;
  std::u16string m_name = u"demo " + [this] {
    const std::string id = std::to_string(GetTaskId());
    return std::u16string(id.begin(), id.end());
  }();
  std::atomic<State> m_state{pending};
};

class PrintingSave : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override {
    Print("save");
    return true;
  }
};

bool ParseCount(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || v < low || v > high) return false;
  value = int(v);
  return true;
}

int RunDemo(const ToolArgs& a) {
  int jobs = 3, jobMs = 200, pauses = 0, resumes = 0, thrower = 0, pollMs = 10000;
  if ((a.Has("jobs") && !ParseCount(a.Get("jobs"), 0, 100000, jobs)) ||
      (a.Has("job-ms") && !ParseCount(a.Get("job-ms"), 0, 60000, jobMs)) ||
      (a.Has("pause") && !ParseCount(a.Get("pause"), 0, 100, pauses)) ||
      (a.Has("resume") && !ParseCount(a.Get("resume"), 0, 100, resumes)) ||
      (a.Has("throw") && !ParseCount(a.Get("throw"), 1, 100000, thrower)) ||
      (a.Has("poll-ms") && !ParseCount(a.Get("poll-ms"), 1, 600000, pollMs))) {
    return ToolUsage("jobs");
  }
  HeadlessUI ui;
  SetGlobalUI(&ui);
  PrintingSave saver;
  const bool save = a.Has("save");
  if (save) Actions::GetInstance().RegisterHandler(SaveProjectJob::kSaveProjectAction, &saver);
  g_start = Clock::now();
  int status = 0;
  {
    Ptr<BackgroundTaskManager> manager(new BackgroundTaskManager(uint32_t(pollMs)));
    manager->SetObserver([](VBackgroundTask& task, BackgroundTaskManager::Event e) {
      static const char* const words[] = {"started", "ended", "failed", "dropped"};
      Print("job " + std::to_string(task.GetTaskId()) + " " + words[int(e)]);
    });
    SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(manager));
    manager->Start();
    for (int i = 0; i < pauses; ++i) manager->Pause();
    for (int i = 0; i < jobs; ++i) manager->AddTask(Ptr<VBackgroundTask>(new DemoJob(jobMs, i + 1 == thrower)));
    if (save) manager->AddTask(Ptr<VBackgroundTask>(new SaveProjectJob()));
    for (int i = 0; i < resumes; ++i) manager->Resume();
    if (manager->GetPauseCount() > 0) {
      // The loop acknowledges the pause before it would take a job.
      for (int i = 0; i < 5000 && !manager->PausableAutoThread::IsPaused(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Print("paused " + std::to_string(manager->GetPauseCount()) + " pending " +
            std::to_string(manager->GetTasks().size()));
      while (manager->GetPauseCount() > 0) manager->Resume();
      Print("resumed");
    }
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!manager->IsIdle() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!manager->IsIdle()) {
      Print("the queue did not empty");
      status = 1;
    }
    if (save) Print(std::string("save allowed ") + (manager->IsSaveAllowed() ? "true" : "false"));
    SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
  }
  if (save) Actions::GetInstance().UnregisterHandler(SaveProjectJob::kSaveProjectAction);
  for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
  SetGlobalUI(nullptr);
  return status;
}

int RunJobs(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("jobs");
  const ToolArgs a = ToolArgs::Parse(std::vector<std::string>(args.begin() + 1, args.end()), {"save"});
  if (args[0] == "demo" && a.positional.empty()) return RunDemo(a);
  return ToolUsage("jobs");
}

ToolCommand jobsCommand("jobs",
                        "demo [--jobs N] [--job-ms MS] [--pause P] [--resume R] [--throw K] [--save] [--poll-ms MS]",
                        "queues jobs on the background task manager and prints every change of a job", RunJobs);

}  // namespace
