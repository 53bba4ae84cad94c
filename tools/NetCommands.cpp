// orvix-tool net: the program's network servers, run from the command line.
//
//   net tc-server [--port P] [--listen A] [--allow A]... [--seconds S] [--project P]
//                 [--accept-wait MS] [--pause MS] [--drain-ms MS]
//     runs the transport-control server (port and peers from the "Network" settings
//     unless given; port 0 is any free port) and prints "listening on A:P", then each
//     code a packet queued ("queued code N", or "Q overflow with code N" when the queue
//     was full), each reply ("reply N bytes ..."), and each code the queue gave when it
//     was drained and the action it became ("code N -> action A Name" or "code N ->
//     what"). The queue is drained every --drain-ms (default 50) into a dispatcher with
//     the generic action handler and the transport on the simulated engine, as the main
//     window's timer drains it. Ends after S seconds, on SIGINT or SIGTERM, or when an
//     exit code is drained.
//
//   net debug-server [--port P] [--stream-port P] [--listen A] [--allow A]... [--seconds S]
//     runs the debug server over the program's debug flags, with the log buffered so
//     that the debug stream flows; prints "listening on A:P", then "stream to A:P" when
//     the stream connected to its peer. Ends after S seconds or on SIGINT or SIGTERM.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "actions/Actions.h"
#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/LogRing.h"
#include "base/PerformanceTimer.h"
#include "control/net/DebugServer.h"
#include "control/net/NetworkSettings.h"
#include "control/net/EditEngineCacheStatus.h"
#include "control/net/QuillonTcpTransportServer.h"
#include "control/net/RemoteCommandQueue.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/GenericActionHandler.h"
#include "engines/MainFrameCommands.h"
#include "engines/TransportControlServer.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "tools/ToolCommand.h"

namespace {

std::atomic<bool> g_stop{false};
std::mutex g_printLock;

void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  std::lock_guard<std::mutex> guard(g_printLock);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

bool ParseInt(const std::string& text, int low, int high, int* value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *value = std::atoi(text.c_str());
  return *value >= low && *value <= high;
}

class PrintingObserver : public TransportServerObserver {
 public:
  void OnPosted(int32_t code, bool queued) override {
    if (queued) {
      Print("queued code %d\n", code);
    } else {
      Print("Q overflow with code %d\n", code);
    }
  }
  void OnReply(const uint8_t* bytes, std::size_t length) override {
    if (netpkt::IsTextCommand(bytes, length)) {
      Print("reply \"%.*s\"\n", static_cast<int>(length), reinterpret_cast<const char*>(bytes));
    } else if (length == sizeof(netpkt::CacheStatusReply)) {
      netpkt::CacheStatusReply reply;
      std::memcpy(&reply, bytes, sizeof reply);
      Print("reply %zu bytes type %d count %d\n", length, reply.header.type, reply.count);
    } else {
      Print("reply %zu bytes\n", length);
    }
  }
};

/// The main window's part for the tool: an exit ends the run.
class ToolFrame : public MainFrameCommands {
 public:
  bool RunFrameCommand(FrameCommand command, const FrameCommandArgs&) override {
    if (command == FrameCommand::Exit) {
      Print("exit asked: the server stops\n");
      g_stop = true;
      return true;
    }
    return false;
  }
};

void OnSignal(int) { g_stop = true; }

int RunTcServer(const std::vector<std::string>& argv) {
  NetworkSettings network = NetworkSettings::Load();
  int port = network.transportPort, seconds = 0, drainMs = 50;
  std::string project;
  std::vector<NetAddress> allow;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (i + 1 >= argv.size()) return ToolUsage("net tc-server");
    const std::string& v = argv[++i];
    NetAddress address;
    if (a == "--port") {
      if (!ParseInt(v, 0, 65535, &port)) return ToolUsage("net tc-server");
    } else if (a == "--listen") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net tc-server");
      network.listenAddress = address;
    } else if (a == "--allow") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net tc-server");
      allow.push_back(address);
    } else if (a == "--seconds") {
      if (!ParseInt(v, 1, 86400, &seconds)) return ToolUsage("net tc-server");
    } else if (a == "--project") {
      project = v;
    } else if (a == "--accept-wait") {
      if (!ParseInt(v, 1, 600000, &network.acceptWaitMs)) return ToolUsage("net tc-server");
    } else if (a == "--pause") {
      if (!ParseInt(v, 0, 600000, &network.connectionPauseMs)) return ToolUsage("net tc-server");
    } else if (a == "--drain-ms") {
      if (!ParseInt(v, 1, 600000, &drainMs)) return ToolUsage("net tc-server");
    } else {
      return ToolUsage("net tc-server");
    }
  }
  if (!allow.empty()) network.allowedPeers = allow;

  ScopedManualClock clock;
  PerformanceTimer startsTheMillisecondClock;
  clock->AdvanceMilliseconds(1000);
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LoadBaseDirectory();
  LoadGlobalSetupConfig();
  LoadEditorConfig();

  int status = 0;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  {
    EditEngine edit;
    EditEngine::Install(&edit);
    if (project.empty()) {
      Ptr<VProjectInfo> info(new VProjectInfo());
      info->name = u"Remote";
      edit.NewProject(info);
    } else if (!edit.LoadProjectFile(plat::Utf8ToUtf16(project).c_str(), false, true, false, 0)) {
      std::fprintf(stderr, "net tc-server: cannot load %s\n", project.c_str());
      status = 1;
    }
    const EngineSampleRate rate{g_pTimeDomain->GetSampleRateNumerator(), g_pTimeDomain->GetSampleRateDenominator()};
    if (status == 0 && (!engine->SetSampleRate(rate) || !engine->Start())) {
      std::fprintf(stderr, "net tc-server: the engine could not be started\n");
      status = 1;
    }
    if (status == 0) {
      if (!engine->GetMixer()) engine->CreateMixer(Ptr<Mixer>());
      edit.SetMixer(Ptr<EditEngineMixer>(engine->GetMixer().get()));
      TransportControlServer transport(&StudioModel::Instance(), &Actions::GetInstance());
      transport.Start();
      HeadlessTrackView view;
      ToolFrame frame;
      CGenericActionHandler handler;
      SetGlobalUIPointers(engine.get(), &edit, &frame, &view, Ptr<VMachine>());

      PrintingObserver observer;
      QuillonTcpTransportServer& server = QuillonTcpTransportServer::Instance();
      server.SetObserver(&observer);
      EditEngineCacheStatus cacheStatus(edit, [&engine] { return engine->GetCurrentTimeValue(); });
      if (!server.Begin(network.ForPort(port), &cacheStatus)) {
        std::fprintf(stderr, "net tc-server: cannot listen on %s:%d\n", network.listenAddress.AddressText().c_str(),
                     port);
        status = 1;
      } else {
        Print("listening on %s:%d\n", network.listenAddress.AddressText().c_str(), server.Port());
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        auto nextDrain = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
        while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          clock->AdvanceMilliseconds(10);
          engine->PeriodicRoutine();
          edit.SetCurrentTime(engine->GetCurrentTimeValue());
          ServicePendingPlay();
          if (std::chrono::steady_clock::now() < nextDrain) continue;
          nextDrain = std::chrono::steady_clock::now() + std::chrono::milliseconds(drainMs);
          DrainRemoteCommands([](int32_t code, const RemoteCommandMapping& m, bool done) {
            if (m.action >= 0) {
              Print("code %d -> action %d %s\n", code, m.action, m.what);
              Print("action %d %s\n", m.action, done ? "done" : "refused");
            } else if (code == kRemoteAddFile) {
              Print("code %d -> add file \"%s\"\n", code, plat::Utf16ToUtf8(GetRemoteAddFileName()).c_str());
            } else {
              Print("code %d -> %s\n", code, m.what);
            }
          });
        }
        server.End();
        Print("stopped\n");
      }
      server.SetObserver(nullptr);
      SetGlobalUIPointers(nullptr, nullptr, nullptr, nullptr, Ptr<VMachine>());
      transport.Shutdown();
    }
    engine->Shutdown();
    edit.SetMixer(Ptr<EditEngineMixer>());
    EditEngine::Install(nullptr);
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
  return status;
}

int RunDebugServer(const std::vector<std::string>& argv) {
  NetworkSettings network = NetworkSettings::Load();
  int port = network.debugPort, streamPort = network.debugStreamPort, seconds = 0;
  std::vector<NetAddress> allow;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& a = argv[i];
    if (i + 1 >= argv.size()) return ToolUsage("net debug-server");
    const std::string& v = argv[++i];
    NetAddress address;
    if (a == "--port") {
      if (!ParseInt(v, 0, 65535, &port)) return ToolUsage("net debug-server");
    } else if (a == "--stream-port") {
      if (!ParseInt(v, 1, 65535, &streamPort)) return ToolUsage("net debug-server");
    } else if (a == "--listen") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net debug-server");
      network.listenAddress = address;
    } else if (a == "--allow") {
      if (!NetAddress::ParseDotted(v, &address)) return ToolUsage("net debug-server");
      allow.push_back(address);
    } else if (a == "--seconds") {
      if (!ParseInt(v, 1, 86400, &seconds)) return ToolUsage("net debug-server");
    } else {
      return ToolUsage("net debug-server");
    }
  }
  if (!allow.empty()) network.allowedPeers = allow;
  network.acceptWaitMs = std::min(network.acceptWaitMs, 1000);
  network.connectionPauseMs = 0;
  // The function-local flag joins the list on first use, as it does in the program.
  debugflags::TestPostponeDropin();
  StartDebugBuffering(true);
  DebugServer& server = DebugServer::Instance();
  server.SetStreamLimits(DebugStream::kDefaultQueueBytes, 500);
  int status = 0;
  if (!server.Begin(network.ForPort(port), streamPort)) {
    std::fprintf(stderr, "net debug-server: cannot listen on %s:%d\n", network.listenAddress.AddressText().c_str(),
                 port);
    status = 1;
  } else {
    Print("listening on %s:%d\n", network.listenAddress.AddressText().c_str(), server.Port());
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool connected = false;
    while (!g_stop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!connected && server.Stream().IsConnected()) {
        connected = true;
        Print("stream to %s\n", server.Stream().Target()->ToText().c_str());
      }
    }
    server.End();
    Print("stopped\n");
  }
  StopDebugBuffering();
  return status;
}

const ToolCommand g_debugServer("net debug-server",
                                "[--port P] [--stream-port P] [--listen A] [--allow A]... [--seconds S]",
                                "runs the debug server over the program's debug flags", RunDebugServer);

const ToolCommand g_tcServer(
    "net tc-server",
    "[--port P] [--listen A] [--allow A]... [--seconds S] [--project P] [--accept-wait MS] [--pause MS] "
    "[--drain-ms MS]",
    "runs the transport-control server and prints every queued code, the action it became and every reply",
    RunTcServer);

}  // namespace
