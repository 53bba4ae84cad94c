// orvix-tool console: the legacy edit console on a serial device.
//
//   console run --port PATH --rev N [--project P] [--seconds S] [--jog-factor F]
//               [--shuttle-factor F] [--audio-jog] [--tracks N] [--video] [--hold-bytes N]
//     opens the console link on PATH (a serial device or one end of a pty pair) for a
//     console of revision N, with the program's key and wheel mapping over a project (P,
//     or a new one of N audio tracks, 3 by default, with a video track first for
//     --video) whose transport runs on the simulated engine, the generic action handler
//     and the edit engine taking the actions. Prints "console on PATH revision N", then
//     "ready" once the LED test is done and the lights show the project; then every key
//     taken ("key C pressed" / "key C released"), every action dispatched ("action ID
//     Name P1 P2 P3"), the transport position after each change ("position SAMPLES"),
//     the revision when the console reports another ("revision N"), and every LED
//     command or frame queued for the console ("led XX XX ..."). Log lines come as "log
//     TEXT". Console events are handled on this thread, one per received byte, once
//     --hold-bytes bytes have arrived (0 by default: at once). Ends after S seconds or
//     on SIGINT or SIGTERM, switching the LEDs off first.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionMacros.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "control/console/CDravoConsole.h"
#include "control/console/CommStreamProcessor.h"
#include "control/console/ProgramConsoleFaces.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DebugOutput.h"
#include "platform/RingOutput.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "tools/ToolCommand.h"

namespace {

std::mutex g_consolePrint;
volatile std::sig_atomic_t g_consoleStop = 0;

void OnConsoleSignal(int) { g_consoleStop = 1; }

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_consolePrint);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

bool ParseNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == nullptr || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

int64_t SamplesOf(const SAMPLE64& t) { return t.IsUndefined() ? -1 : std::llround(t.GetSamples()); }

/// Every action dispatched, with its parameters.
class PrintedActions : public ActionsMediator {
 public:
  void OnAction(Ptr<Action> action) override {
    const int32_t id = action->GetActionId();
    const ActionTableEntry* row = GetMacroFromAction(id);
    std::string line = "action " + std::to_string(id) + " " +
                       (row != nullptr && row->name != nullptr ? plat::Utf16ToUtf8(plat::WideView(row->name)) : "?");
    if (const GenericActionArguments* args = action->GetArguments()) {
      for (int i = 0; i < args->GetParamCount(); ++i) {
        const char16_t* p = i == 0 ? args->GetParam1Text() : i == 1 ? args->GetParam2Text() : args->GetParam3Text();
        line += " " + plat::Utf16ToUtf8(p != nullptr ? p : u"");
      }
    }
    Say("%s\n", line.c_str());
  }
};

/// The main window's part: the console's lights after the handler's changes.
class ConsoleFrame : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand, const FrameCommandArgs&) override { return false; }
  void ResyncTrackLights() override {
    if (console != nullptr) console->ResyncTrackLights();
  }
  CDravoConsole* console = nullptr;
};

/// The link's notices: counted for this thread, as the main window's message queue would.
class CountedNotices : public ConsoleNotify {
 public:
  void ConsoleByteReceived() override {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_pending;
    m_changed.notify_all();
  }
  /// Waits up to `ms` for notices; takes them all.
  int Take(int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_pending > 0; });
    const int n = m_pending;
    m_pending = 0;
    return n;
  }
  /// Puts notices back (not handled yet).
  void Return(int n) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending += n;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  int m_pending = 0;
};

int RunConsole(const std::vector<std::string>& argv) {
  const ToolArgs args = ToolArgs::Parse(argv, {"audio-jog", "video"});
  long revision = 0, seconds = 0, jog = -1, shuttle = -1, tracks = 3, hold = 0;
  const std::string port = args.Get("port");
  if (port.empty() || !args.positional.empty() || !ParseNumber(args.Get("rev"), 0, 255, &revision) ||
      (args.Has("seconds") && !ParseNumber(args.Get("seconds"), 1, 86400, &seconds)) ||
      (args.Has("jog-factor") && !ParseNumber(args.Get("jog-factor"), 0, 100000, &jog)) ||
      (args.Has("shuttle-factor") && !ParseNumber(args.Get("shuttle-factor"), 0, 100000, &shuttle)) ||
      (args.Has("tracks") && !ParseNumber(args.Get("tracks"), 0, 64, &tracks)) ||
      (args.Has("hold-bytes") && !ParseNumber(args.Get("hold-bytes"), 0, 1000000, &hold))) {
    return ToolUsage("console run");
  }
  for (const auto& [name, value] : args.options) {
    static const char* const kKnown[] = {"port",   "rev",       "project", "seconds", "jog-factor",
                                         "shuttle-factor", "audio-jog", "tracks", "video", "hold-bytes"};
    bool known = false;
    for (const char* k : kKnown) known = known || name == k;
    if (!known) return ToolUsage("console run");
  }

  plat::SetDebugOutputSink([](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) Say("log %s\n", line.c_str());
  });
  PerformanceTimer startsTheMillisecondClock;
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LoadBaseDirectory();
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadAudioEngineConfig();
  if (jog >= 0) g_globalSetupSettings.jogWheelJogFactor = int(jog);
  if (shuttle >= 0) g_globalSetupSettings.shuttleWheelFactor = int(shuttle);
  if (args.Has("audio-jog")) g_audioEngineSettings.audioJogging = 1;

  int status = 0;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    const std::string project = args.Get("project");
    if (project.empty()) {
      edit.NewProject(args.Has("video"), uint32_t(tracks));
    } else if (!edit.LoadProjectFile(plat::Utf8ToUtf16(project).c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "console run: cannot load %s\n", project.c_str());
      status = 1;
    }
    const EngineSampleRate rate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
    if (status == 0 && (!engine->SetSampleRate(rate) || !engine->Start())) {
      std::fprintf(stderr, "console run: the engine could not be started\n");
      status = 1;
    }
    if (status == 0) {
      if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
      edit.SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
      HeadlessTrackView view;
      ConsoleFrame frame;
      CGenericActionHandler handler;
      SetGlobalUIPointers(engine.get(), &edit, &frame, &view, Ptr<VMachine>());
      PrintedActions printed;
      Actions::GetInstance().AddMediator(&printed);

      CommStreamProcessor& link = CommStreamProcessor::Instance();
      link.SetOutputTrace([](const uint8_t* bytes, int count) {
        std::string line = "led";
        char hex[4];
        for (int i = 0; i < count; ++i) {
          std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
          line += hex;
        }
        Say("%s\n", line.c_str());
      });
      CountedNotices notices;
      link.SetConsoleNotifyWindow(&notices);
      CDravoConsole::Options options;
      options.device = port;
      options.revision = int(revision);
      CDravoConsole console(options, &link);
      if (!link.IsOpened()) {
        std::fprintf(stderr, "console run: cannot open %s\n", port.c_str());
        status = 1;
      } else {
        Say("console on %s revision %ld\n", port.c_str(), revision);
        TrackViewConsoleFace viewFace(view);
        EditEngineConsoleFace editFace(edit);
        EngineConsoleFace transportFace(engine.get());
        console.SetTrackView(&viewFace);
        console.SetEditEngine(&editFace);
        console.SetTransport(&transportFace);
        console.SetKeyObserver([](uint32_t word) {
          Say("key %u %s\n", word & 0xFF, (word & 0x80000000u) ? "released" : "pressed");
        });
        frame.console = &console;
        console.ResyncTrackLights();
        Say("ready\n");

        std::signal(SIGINT, OnConsoleSignal);
        std::signal(SIGTERM, OnConsoleSignal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int64_t shownPosition = SamplesOf(engine->GetCurrentTimeValue());
        int shownRevision = link.GetConsoleRevision();
        Say("position %" PRId64 "\n", shownPosition);
        while (!g_consoleStop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
          int n = notices.Take(10);
          engine->PeriodicRoutine();
          edit.SetCurrentTime(engine->GetCurrentTimeValue());
          ServicePendingPlay();
          if (n > 0 && link.GetReceivedCount() < uint64_t(hold)) {
            notices.Return(n);  // the GUI thread is busy until the bytes asked for came
            n = 0;
          }
          for (int i = 0; i < n; ++i) console.HandleDravoConsoleEvent();
          if (link.GetConsoleRevision() != shownRevision) {
            shownRevision = link.GetConsoleRevision();
            Say("revision %d\n", shownRevision);
          }
          const int64_t position = SamplesOf(engine->GetCurrentTimeValue());
          if (n > 0 && position != shownPosition) {
            shownPosition = position;
            Say("position %" PRId64 "\n", position);
          }
        }
        // As when the main window goes: the LEDs off, then the link closed once they left.
        console.SwitchOffLeds();
        const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (link.GetQueuedOutput() > 0 && std::chrono::steady_clock::now() < drained) notices.Take(10);
        Say("stopped\n");
      }
      frame.console = nullptr;
      link.SetConsoleNotifyWindow(nullptr);
      link.CloseConsolePort();
      link.SetOutputTrace(nullptr);
      Actions::GetInstance().RemoveMediator(&printed);
      SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
    }
    engine->Shutdown();
    edit.SetMixer(Ptr<EditEngineMixer>());
    EditEngine::Install(nullptr);
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  plat::SetDebugOutputSink(nullptr);
  return status;
}

const ToolCommand g_consoleRun(
    "console run",
    "--port PATH --rev N [--project P] [--seconds S] [--jog-factor F] [--shuttle-factor F] [--audio-jog] "
    "[--tracks N] [--video] [--hold-bytes N]",
    "runs the legacy edit console on a serial device and prints its keys, the actions, the position and the LEDs",
    RunConsole);

}  // namespace
