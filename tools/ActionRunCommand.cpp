// orvix-tool actions run: plays a macro file against a project as the program does,
// without a window.
//
//   actions run FILE.mcr --project P [--new AUDIO VIDEO] [--base FOLDER] [--inputs N]
//                        [--limit SECONDS]
//
// The dispatcher has the generic action handler, the edit engine and the transport
// control server registered; the engine is the ring engine on the simulated device,
// serviced from here on a simulated clock, so that the macro's waits and the played
// seconds pass at once. The macro is played by the program's macro player, one step on
// each tick of a 50 ms timer that also serves the engine, hands the play position to
// the edit engine and starts a pending LocateThenPlay, as the main window's timer does.
// --new starts a new project named after P with VIDEO video tracks and AUDIO audio
// tracks; without it P is opened as a native project file. --inputs sets the engine's
// input channel count (default 8) for arming; --limit ends a macro that is still
// playing after that many simulated seconds (default 3600) with an error.
//
// At the end the project is printed as `orvix-tool edit --dump` prints it, then the
// transport's state ("transport speed=... playing=... recording=... position=...
// cursor=... pending=..."), then what the user was told or asked.
//
// Exit status: 0 when the macro played to its end; 1 when the project or the macro
// could not be read, the engine did not start or the limit was reached; 2 for a usage
// error.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "actions/Macros.h"
#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "engines/TransportControlServer.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/StartUpSweep.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/VideoTrack.h"
#include "tools/EditDump.h"
#include "tools/ToolCommand.h"

namespace {

constexpr int kMaxTracks = 1024;
constexpr int64_t kTickMs = DirectSoundAudioEngine::kServicePeriodMs;

bool ParseCount(const std::string& text, int limit, int& value) {
  if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::atoi(text.c_str());
  return value <= limit;
}

int64_t Samples(const SAMPLE64& time) {
  if (time.IsUndefined()) return -1;
  const double s = time.GetSamples();
  return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

}  // namespace

int RunActionsRun(const std::vector<std::string>& argv) {
  std::string macroPath, project, base;
  bool newProject = false;
  int audio = 0, video = 0, inputs = 8, limit = 3600;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    const bool more = i + 1 < argv.size();
    if (a == "--project" && more) {
      project = argv[++i];
    } else if (a == "--base" && more) {
      base = argv[++i];
    } else if (a == "--new" && i + 2 < argv.size()) {
      if (!ParseCount(argv[i + 1], kMaxTracks, audio) || !ParseCount(argv[i + 2], kMaxTracks, video)) {
        std::fprintf(stderr, "actions run: --new takes two track counts (0..%d)\n", kMaxTracks);
        return 2;
      }
      newProject = true;
      i += 2;
    } else if (a == "--inputs" && more) {
      if (!ParseCount(argv[++i], 256, inputs)) return ToolUsage("actions");
    } else if (a == "--limit" && more) {
      if (!ParseCount(argv[++i], 86400, limit) || limit == 0) return ToolUsage("actions");
    } else if (a.rfind("--", 0) != 0 && macroPath.empty()) {
      macroPath = a;
    } else {
      return ToolUsage("actions");
    }
  }
  if (macroPath.empty() || project.empty()) return ToolUsage("actions");

  ActionMacro macro;
  if (!macro.Load(plat::Utf8ToUtf16(macroPath).c_str())) {
    std::fprintf(stderr, "actions run: cannot read the macro %s\n", macroPath.c_str());
    return 1;
  }

  ScopedManualClock clock;
  PerformanceTimer startsTheMillisecondClock;
  clock->AdvanceMilliseconds(1000);
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  if (!base.empty()) {
    SetBaseDirectory(NativeToProgramPath(base).c_str());
  } else {
    LoadBaseDirectory();
  }
  CreateStartUpFolders();
  SweepEndedPartialFiles();
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  g_audioEngineSettings.captureNumChannels = inputs;

  int status = 0;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    const std::u16string path = plat::Utf8ToUtf16(project);
    if (newProject) {
      Ptr<VProjectInfo> info(new VProjectInfo());
      info->name = plat::Utf8ToUtf16(std::filesystem::path(project).stem().string());
      edit.NewProject(info);
      edit.SetProjectPath(path.c_str());
    } else if (!edit.LoadProjectFile(path.c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "actions run: cannot load %s\n", project.c_str());
      status = 1;
    }
    const EngineSampleRate rate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
    if (status == 0 && (!engine->SetSampleRate(rate) || !engine->Start())) {
      std::fprintf(stderr, "actions run: the engine could not be started\n");
      status = 1;
    }
    if (status == 0) {
      if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
      edit.SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
      for (int i = 0; i < video; ++i) {
        Ptr<VTrack> track(new VideoTrack());
        track->SetName(plat::Utf8ToUtf16("Video " + std::to_string(i + 1)).c_str());
        if (!edit.AddTrack(track)) status = 1;
      }
      for (int i = 0; i < audio; ++i) {
        Ptr<VTrack> track(new AudioTrack());
        track->SetName(plat::Utf8ToUtf16("Audio " + std::to_string(i + 1)).c_str());
        if (!edit.AddTrack(track)) status = 1;
      }
      if (status != 0) std::fprintf(stderr, "actions run: a track of --new was refused\n");
    }
    if (status == 0) {
      StudioModel& model = StudioModel::Instance();
      TransportControlServer server(&model, &Actions::GetInstance());
      server.Start();
      HeadlessTrackView view;
      CGenericActionHandler handler;
      SetGlobalUIPointers(engine.get(), &edit, nullptr, &view, Ptr<VMachine>());
      // The handler's Wait passes on the simulated clock with the engine served.
      const auto tick = [&] {
        clock->AdvanceMilliseconds(kTickMs);
        engine->PeriodicRoutine();
        edit.SetCurrentTime(engine->GetCurrentTimeValue());
      };
      CGenericActionHandler::SetWaitFunction([&](int64_t ms) {
        ms = std::min<int64_t>(ms, int64_t(limit) * 1000);  // a wait never outlasts the run
        for (int64_t at = 0; at < ms; at += kTickMs) tick();
      });
      Macros& macros = GetActionHistory();
      macros.Play(macro);
      const int64_t ticks = int64_t(limit) * 1000 / kTickMs;
      int64_t n = 0;
      for (; macros.IsPlaying() && n < ticks; ++n) {
        tick();
        ServicePendingPlay();
        macros.PlayNextStep();
      }
      if (macros.IsPlaying()) {
        macros.StopPlaying();
        std::fprintf(stderr, "actions run: the macro was still playing after %d s\n", limit);
        status = 1;
      }
      CGenericActionHandler::SetWaitFunction(nullptr);
      PrintEditDump(edit);
      // What the edit dump leaves out: the locators and the armed tracks.
      if (const Ptr<SortedTree<Ptr<Locator>>> locators = edit.GetLocators()) {
        SortedTree<Ptr<Locator>>::Position at;
        for (Ptr<Locator> l = locators->GetFirst(at); at; l = locators->GetNext(at)) {
          std::printf("locator time=%" PRId64 " kind=%d name=\"%s\"\n", Samples(l->GetTime()), l->GetKind(),
                      plat::Utf16ToUtf8(plat::WideView(l->GetName())).c_str());
        }
      }
      std::string armed;
      for (int32_t i = 0; i < edit.GetTrackCount(); ++i) {
        const Ptr<VTrack> track = edit.GetTrack(i);
        if (!track || !track->IsArmed()) continue;
        armed += (armed.empty() ? "" : ",") + std::to_string(i);
      }
      std::printf("armed tracks=%s\n", armed.empty() ? "-" : armed.c_str());
      SAMPLE64 pending;
      const bool isPending = IsPlayPending(&pending);
      std::printf("transport speed=%d playing=%d recording=%d position=%" PRId64 " cursor=%" PRId64 " pending=%d\n",
                  engine->GetPlaySpeed(), engine->IsPlaying() ? 1 : 0, engine->IsRecording() ? 1 : 0,
                  Samples(engine->GetCurrentTimeValue()), Samples(view.GetCursor()), isPending ? 1 : 0);
      SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
      server.Shutdown();
    }
    engine->Shutdown();
    edit.SetMixer(Ptr<EditEngineMixer>());
    EditEngine::Install(nullptr);
  }
  for (const std::u16string& line : ui.Transcript()) std::printf("ui %s\n", plat::Utf16ToUtf8(line).c_str());
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}
