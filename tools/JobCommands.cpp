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
//   jobs save PROJECT [--media L=/FOLDER]...
//   jobs export-clips PROJECT [--media L=/FOLDER]... --folder D [--prefix P] [--naming number|name]
//                     [--type wav|bwave|aif] [--ixml] [--bits native|16|24] [--rate R] [--gain DB]
//                     [--clip-eq] [--clip-level] [--clip-fades] [--overwrite]
//   jobs consolidate PROJECT [--media L=/FOLDER]... [--offline] [--save]
//
// The project commands open a native project file (e.g. saved by `orvix-tool edit`)
// with its media on the mapped media devices, queue their jobs on the program's
// background task manager and print every change of a job as the demo does, each
// ending line followed by the job's texts ("<ms> job <id> ended name=... source=...
// destination=..."). save queues a background save (SaveProjectJob), answered as the
// program's windowless frame answers it: the project is saved through its context.
// export-clips exports every clip of the project as the mixdown's "Selected Clips"
// with "Export Clips in background" do: one ExportWavFileJob per clip group, its file
// created empty at once ("file PATH" for each). consolidate queues a ConsolidateMediaJob
// for every audio media the project's clips play, converting to the project's sample
// rate when the media's differs (as the consolidate command does); --offline takes
// each media offline first (as when its drive went away); --save queues a background
// save after the jobs. The user's messages and warnings go to standard error.
//
// Exit status: 0 when every job ended (or was dropped as asked), 1 when the queue did
// not empty within a minute (or the project could not be opened, or a job failed), 2
// for a usage error.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "formats/project/QuillonContext.h"
#include "jobs/AudioMixdown.h"
#include "jobs/ConsolidateMediaJob.h"
#include "jobs/ExportWavFileJob.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/model/VClip.h"
#include <cmath>
#include <map>
#include <set>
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
      // "resumed" is stamped before the last resume lets the loop go on, so that every job
      // line after it carries a later time.
      while (manager->GetPauseCount() > 1) manager->Resume();
      Print("resumed");
      manager->Resume();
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

std::string Texts(VBackgroundTask& task) {
  return " name=\"" + plat::Utf16ToUtf8(task.GetName()) + "\" source=\"" + plat::Utf16ToUtf8(task.GetSource()) +
         "\" destination=\"" + plat::Utf16ToUtf8(task.GetDestination()) + "\"";
}

/// Saves the open project through its context, as the windowless frame does once the
/// background save reaches the head of the queue.
class ProjectSaver : public ActionHandler {
 public:
  explicit ProjectSaver(EditEngine& edit) : m_edit(edit) {}
  bool HandleAction(Ptr<Action>) override {
    const Ptr<VBackgroundTaskManager> jobs = GetBackgroundTaskManager();
    if (jobs && !jobs->IsSaveAllowed()) {
      UserWarning(u"Unable to save till all background tasks have finished");
      return false;
    }
    const Ptr<VContext> context = m_edit.GetContext();
    const bool saved = context && context->Save();
    Print(saved ? "saved" : "not saved");
    return saved;
  }

 private:
  EditEngine& m_edit;
};

/// A project opened with its media, the background task manager and the program's
/// answer to the save action, for the project commands.
class JobProject {
 public:
  JobProject() {
    m_studio = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(m_studio.get());
    SetGlobalUI(&ui);
    LoadBaseDirectory();
    CreateStartUpFolders();
    SweepEndedPartialFiles();
  }
  ~JobProject() {
    if (m_manager) {
      SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>());
      m_manager = Ptr<BackgroundTaskManager>();
    }
    if (m_saver) Actions::GetInstance().UnregisterHandler(SaveProjectJob::kSaveProjectAction);
    m_saver.reset();
    if (m_edit) EditEngine::Install(nullptr);
    m_context = Ptr<Mervale2Context>();
    m_edit.reset();
    if (m_store) {
      m_store->StopScanThread();
      SetDataSourceManager(Ptr<DataSourceManager>());
    }
    for (const std::u16string& line : ui.Transcript()) std::fprintf(stderr, "%s\n", plat::Utf16ToUtf8(line).c_str());
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
  }
  /// 0 when open, else the exit status.
  int Open(const std::string& path, const std::vector<std::string>& media) {
    for (const std::string& mapping : media) {
      if (mapping.size() < 3 || mapping[1] != '=' || !plat::DriveTable::Get().SetMapping(mapping[0], mapping.substr(2))) {
        std::fprintf(stderr, "bad drive mapping \"%s\"\n", mapping.c_str());
        return 2;
      }
    }
    SetCompanyName();
    SetConfigCommandLine(u"-NOMEDIATHREAD");
    m_store = new DataSourceManager();
    SetDataSourceManager(m_store);
    m_store->Startup(Ptr<VProgressDisplay>());
    m_store->WaitForUrgentScan(Ptr<VProgressDisplay>());
    m_edit = std::make_unique<EditEngine>();
    EditEngine::Install(m_edit.get());
    m_context = OpenNativeProject(*m_edit, plat::Utf8ToUtf16(path));
    if (!m_context) {
      std::fprintf(stderr, "cannot load %s\n", path.c_str());
      return 1;
    }
    m_saver = std::make_unique<ProjectSaver>(*m_edit);
    Actions::GetInstance().RegisterHandler(SaveProjectJob::kSaveProjectAction, m_saver.get());
    m_manager = new BackgroundTaskManager();
    m_manager->SetObserver([](VBackgroundTask& task, BackgroundTaskManager::Event e) {
      static const char* const words[] = {"started", "ended", "failed", "dropped"};
      Print("job " + std::to_string(task.GetTaskId()) + " " + words[int(e)] +
            (e == BackgroundTaskManager::kJobEnded ? Texts(task) : std::string()));
    });
    SetBackgroundTaskManager(Ptr<VBackgroundTaskManager>(m_manager));
    m_manager->Start();
    return 0;
  }
  /// Waits (up to ten minutes) for the queue to empty; false when it did not.
  bool Wait() {
    const auto end = Clock::now() + std::chrono::minutes(10);
    while (!m_manager->IsIdle() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (m_manager->IsIdle()) return true;
    Print("the queue did not empty");
    return false;
  }
  EditEngine& Edit() { return *m_edit; }
  const Ptr<Mervale2Context>& Context() const { return m_context; }
  const Ptr<DataSourceManager>& Store() const { return m_store; }
  BackgroundTaskManager& Manager() { return *m_manager; }

  HeadlessUI ui;

 private:
  std::unique_ptr<EditEngineStudio> m_studio;
  Ptr<DataSourceManager> m_store;
  std::unique_ptr<EditEngine> m_edit;
  Ptr<Mervale2Context> m_context;
  std::unique_ptr<ProjectSaver> m_saver;
  Ptr<BackgroundTaskManager> m_manager;
};

/// The "--media" mappings out of the arguments; the rest in `rest`.
std::vector<std::string> TakeMedia(const std::vector<std::string>& args, std::vector<std::string>& rest) {
  std::vector<std::string> media;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--media" && i + 1 < args.size()) {
      media.push_back(args[++i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  return media;
}

int RunSave(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  const std::vector<std::string> media = TakeMedia(args, rest);
  const ToolArgs a = ToolArgs::Parse(rest);
  if (a.positional.size() != 1 || !a.options.empty()) return ToolUsage("jobs");
  g_start = Clock::now();
  JobProject project;
  if (const int status = project.Open(a.positional[0], media)) return status;
  project.Manager().AddTask(Ptr<VBackgroundTask>(new SaveProjectJob()));
  const bool done = project.Wait();
  bool failed = false;
  for (const std::u16string& line : project.ui.Transcript()) failed |= line.find(u"could not be finished") != std::u16string::npos;
  return done && !failed ? 0 : 1;
}

int RunExportClips(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  const std::vector<std::string> media = TakeMedia(args, rest);
  const ToolArgs a = ToolArgs::Parse(rest, {"ixml", "clip-eq", "clip-level", "clip-fades", "overwrite"});
  if (a.positional.size() != 1 || !a.Has("folder")) return ToolUsage("jobs");
  AudioMixdown::Settings s;
  s.what = 1;
  s.clipsInBackground = true;
  const std::string type = a.Get("type", "wav");
  s.fileType = type == "wav" ? 0 : type == "bwave" ? 1 : type == "aif" ? 2 : -1;
  const std::string bits = a.Get("bits", "native");
  s.bitDepthIndex = bits == "native" ? 0 : bits == "16" ? 2 : bits == "24" ? 3 : -1;
  const std::string naming = a.Get("naming", "number");
  s.naming = naming == "number" ? 0 : naming == "name" ? 1 : -1;
  int rate = 0;
  double gainDb = 0;
  char* end = nullptr;
  if (a.Has("gain")) {
    gainDb = std::strtod(a.Get("gain").c_str(), &end);
    if (*end != 0 || !std::isfinite(gainDb) || gainDb < -99 || gainDb > 99) return ToolUsage("jobs");
  }
  if (s.fileType < 0 || s.bitDepthIndex < 0 || s.naming < 0 ||
      (a.Has("rate") && !ParseCount(a.Get("rate"), 8000, 192000, rate))) {
    return ToolUsage("jobs");
  }
  s.iXML = a.Has("ixml");
  s.clipEq = a.Has("clip-eq");
  s.clipLevel = a.Has("clip-level");
  s.clipFades = a.Has("clip-fades");
  s.overwrite = a.Has("overwrite");
  s.gain = int32_t(std::lround(gainDb * 10.0));
  s.prefix = plat::Utf8ToUtf16(a.Get("prefix", ""));
  s.folder = NativeToProgramPath(a.Get("folder"));
  g_start = Clock::now();
  JobProject project;
  if (const int status = project.Open(a.positional[0], media)) return status;
  s.sampleRate = rate > 0 ? rate : g_pTimeDomain->GetSampleRateNumerator();
  EditEngine& edit = project.Edit();
  SAMPLE64 start, finish;
  edit.GetProjectExtent(start, finish, true);
  edit.SelectRegion(start, finish, -1, -1, false, false);
  MultiChannelClipGroups groups;
  edit.GetSelectedClipGroups(groups, false);
  AudioMixdown::ClipExportReport report;
  const bool queued = AudioMixdown::ExportSelectedClips(groups, s, true, report);
  for (const std::u16string& p : report.written) std::printf("file %s\n", plat::Utf16ToUtf8(p).c_str());
  std::fflush(stdout);
  const bool done = project.Wait();
  bool failed = !queued;
  for (const std::u16string& line : project.ui.Transcript()) failed |= line.find(u"could not be exported") != std::u16string::npos;
  if (!queued) UserWarning(u"A problem occured during export");
  return done && !failed ? 0 : 1;
}

int RunConsolidate(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  const std::vector<std::string> media = TakeMedia(args, rest);
  const ToolArgs a = ToolArgs::Parse(rest, {"offline", "save"});
  if (a.positional.size() != 1) return ToolUsage("jobs");
  g_start = Clock::now();
  JobProject project;
  if (const int status = project.Open(a.positional[0], media)) return status;
  EditEngine& edit = project.Edit();
  // Every audio media the project's clips play, in identity order.
  std::set<MediaGuid> guids;
  edit.ForEachClip([&guids](const Ptr<VClip>& clip) {
    if (clip->GetMediaType() == 0 && !clip->GetMediaGuid().IsNull()) guids.insert(clip->GetMediaGuid());
    return false;
  }, false, false, false, 0);
  const int32_t projectRate = g_pTimeDomain->GetSampleRateNumerator();
  const int32_t projectDenominator = g_pTimeDomain->GetSampleRateDenominator();
  // The jobs wait until every one is queued, as the consolidate command queues them.
  project.Manager().Pause();
  std::vector<Ptr<ConsolidateMediaJob>> jobs;
  for (const MediaGuid& guid : guids) {
    const Ptr<VMedia> m = project.Store()->GetMediaFromGuid(guid, nullptr, true);
    int32_t n = 0, d = 1;
    if (m) m->GetRate(n, d);
    const bool convert = m && int64_t(n) * projectDenominator != int64_t(projectRate) * d;
    if (m && a.Has("offline")) m->SetOnline(false);
    Ptr<ConsolidateMediaJob> job(new ConsolidateMediaJob(guid, convert ? projectRate : 0, convert ? projectDenominator : 1,
                                                         0, &edit, u"Consolidate", false, false,
                                                         Ptr<VContext>(project.Context())));
    jobs.push_back(job);
    project.Manager().AddTask(Ptr<VBackgroundTask>(job));
  }
  if (a.Has("save")) project.Manager().AddTask(Ptr<VBackgroundTask>(new SaveProjectJob()));
  project.Manager().Resume();
  const bool done = project.Wait();
  int failed = 0;
  for (const Ptr<ConsolidateMediaJob>& job : jobs) failed += job->Succeeded() ? 0 : 1;
  Print("consolidated " + std::to_string(jobs.size() - size_t(failed)) + " of " + std::to_string(jobs.size()));
  return done && failed == 0 ? 0 : 1;
}

int RunJobs(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("jobs");
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "save") return RunSave(rest);
  if (args[0] == "export-clips") return RunExportClips(rest);
  if (args[0] == "consolidate") return RunConsolidate(rest);
  const ToolArgs a = ToolArgs::Parse(rest, {"save"});
  if (args[0] == "demo" && a.positional.empty()) return RunDemo(a);
  return ToolUsage("jobs");
}

ToolCommand jobsCommand("jobs",
                        "demo [--jobs N] [--job-ms MS] [--pause P] [--resume R] [--throw K] [--save] [--poll-ms MS] | "
                        "save PROJECT [--media L=/FOLDER]... | "
                        "export-clips PROJECT [--media L=/FOLDER]... --folder D [--prefix P] [--naming number|name] "
                        "[--type wav|bwave|aif] [--ixml] [--bits native|16|24] [--rate R] [--gain DB] [--clip-eq] "
                        "[--clip-level] [--clip-fades] [--overwrite] | "
                        "consolidate PROJECT [--media L=/FOLDER]... [--offline] [--save]",
                        "queues jobs on the background task manager and prints every change of a job", RunJobs);

}  // namespace
