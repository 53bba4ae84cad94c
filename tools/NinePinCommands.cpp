// orvix-tool ninepin: the Sony 9-pin machines on the host card, field clock in real
// time. `ninepin master` runs a 9-pin master machine in a rack (the program drives a
// deck on --port, or on the simulated deck with --sim) and prints its status and
// position per frame and every message with its time; `ninepin slave` runs the
// program as a slave of an edit controller and prints every request and reply;
// `ninepin patch` patches two ports and prints what it hears; `ninepin deck` runs the
// simulated deck alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlGroup.h"
#include "control/machines/NinePinMasterMachine.h"
#include "control/machines/NinePinSlaveMachine.h"
#include "control/machines/PatchMachine.h"
#include "control/machines/VirtualController.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/SimulatedNinePinDeck.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

int64_t NpClockUs() { return CurrentClock().Counter() / 1000; }
PerformanceTimer* g_npStart = nullptr;

double NpMs() { return g_npStart ? double(g_npStart->ElapsedMicroseconds()) / 1000.0 : 0.0; }

std::string NpHex(const uint8_t* b, int n) {
  std::string out;
  char x[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(x, sizeof x, i ? " %02x" : "%02x", b[i]);
    out += x;
  }
  return out;
}

std::string NpTc(const SAMPLE64& t) {
  int32_t h = 0, m = 0, s = 0, f = 0, sub = 0, samples = 0;
  if (t.IsUndefined()) return "--:--:--:--";
  t.GetHMSF(&h, &m, &s, &f, &sub, &samples);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d", h, m, s, f);
  return text;
}

bool NpParseTc(const std::string& text, SAMPLE64* t) {
  int h, m, s, f;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4 || h < 0 || h > 23 || m < 0 || m > 59 ||
      s < 0 || s > 59 || f < 0 || f > 29)
    return false;
  t->SetHMSF(h, m, s, f, 0, 0);
  return true;
}

bool NpParseLong(const std::string& text, long long low, long long high, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

void NpPrintLog(bool all) {
  plat::SetDebugOutputSink([all](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (all || line.find("Sony") != std::string::npos || line.find("Q overflow") != std::string::npos ||
        line.find("Patch") != std::string::npos || line.find("Edit Preset") != std::string::npos ||
        line.find("Adr point") != std::string::npos)
      std::printf("%9.3f log %s\n", NpMs(), line.c_str());
    std::fflush(stdout);
  });
}

void NpObserve(const char* who, bool sent, const uint8_t* b, int n) {
  std::printf("%9.3f %s %s %s\n", NpMs(), who, sent ? "sent" : "received", NpHex(b, n).c_str());
  std::fflush(stdout);
}

struct NpRate {
  int32_t numerator = 25, denominator = 1;
  bool drop = false;
};

bool NpParseRate(const std::string& text, NpRate* r) {
  if (text == "25") *r = {25, 1, false};
  else if (text == "24") *r = {24, 1, false};
  else if (text == "30") *r = {30, 1, false};
  else if (text == "30000/1001") *r = {30000, 1001, false};
  else if (text == "30000/1001df") *r = {30000, 1001, true};
  else return false;
  return true;
}

// The host card with the given channel paths, a stepped field clock the tool drives.
plat::HostCommCard* NpStartCard(const std::vector<std::pair<int, std::string>>& channels, const NpRate& rate) {
  SetSystemFrameRate(FrameRate(rate.numerator, rate.denominator, rate.drop));
  SetSystemSampleRate(48000, 1);
  auto card = std::make_unique<plat::HostCommCard>(&NpClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  for (const auto& [channel, path] : channels) host->SetChannelPath(channel, path);
  host->SetFieldRate(rate.numerator, rate.denominator);
  TheCommsCardDriver().InstallDevice(std::move(card));
  PciCommsCard().SetVsyncThreadRuns(false);
  if (!PciCommsCard().Initialise(false)) {
    std::fprintf(stderr, "ninepin: the host card did not start\n");
    return nullptr;
  }
  return host;
}

void NpStopCard() {
  PciCommsCard().SetVsyncCallback(nullptr, nullptr);
  PciCommsCard().Shutdown();
  TheCommsCardDriver().CloseDevice();
}

void NpTick(void* data, int32_t, uint32_t fieldOne, int32_t numerator, int32_t denominator, int32_t flag, uint32_t,
            uint32_t stampLow, uint32_t stampHigh, uint32_t count) {
  const int64_t ms = int64_t(uint64_t(stampLow) | uint64_t(stampHigh) << 32);
  static_cast<MachineControlGroup*>(data)->ProcessTick(true, fieldOne != 0, numerator, denominator, false,
                                                       uint8_t(flag), ms, int32_t(count));
}

// Steps the field clock at the field rate in real time and runs `each` after each field.
template <typename F>
void NpRunFields(plat::HostCommCard* host, const NpRate& rate, long long fields, F each) {
  const auto period = std::chrono::nanoseconds(int64_t(1e9 * rate.denominator / (2.0 * rate.numerator)));
  auto next = std::chrono::steady_clock::now();
  for (long long f = 1; f <= fields; ++f) {
    next += period;
    std::this_thread::sleep_until(next);
    host->StepField();
    PciCommsCard().ProcessVsyncEvent();
    each(host->GetFieldCount());
  }
}

void NpDeckTrace(void*, bool sent, int64_t stampUs, const uint8_t* b, int n) {
  std::printf("deck %lld %s %s\n", static_cast<long long>(stampUs), sent ? "replied" : "received", NpHex(b, n).c_str());
  std::fflush(stdout);
}

int RunMaster(const std::vector<std::string>& args) {
  std::string port, locate, chase;
  bool sim = false, play = false, stop = false, trace = false;
  long long fields = 250, shuttle = 0, var = 0, offset = 0;
  bool haveShuttle = false, haveVar = false, haveChase = false;
  uint64_t arm = 0;
  bool haveArm = false;
  NpRate rate;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    const std::string& a = args[i];
    if (a == "--port" && more) port = args[++i];
    else if (a == "--sim") sim = true;
    else if (a == "--fields" && more) {
      if (!NpParseLong(args[++i], 1, 10000000, &fields)) return ToolUsage("ninepin master");
    } else if (a == "--rate" && more) {
      if (!NpParseRate(args[++i], &rate)) return ToolUsage("ninepin master");
    } else if (a == "--locate" && more) locate = args[++i];
    else if (a == "--play") play = true;
    else if (a == "--stop") stop = true;
    else if (a == "--trace") trace = true;
    else if (a == "--shuttle" && more) {
      haveShuttle = NpParseLong(args[++i], -2000000, 2000000, &shuttle);
      if (!haveShuttle) return ToolUsage("ninepin master");
    } else if (a == "--var" && more) {
      haveVar = NpParseLong(args[++i], -2000000, 2000000, &var);
      if (!haveVar) return ToolUsage("ninepin master");
    } else if (a == "--arm" && more) {
      const std::string list = args[++i];
      haveArm = true;
      for (std::size_t at = 0; at < list.size();) {
        char* end = nullptr;
        const long t = std::strtol(list.c_str() + at, &end, 10);
        if (end == list.c_str() + at || t < 0 || t > 47) return ToolUsage("ninepin master");
        arm |= uint64_t(1) << t;
        at = std::size_t(end - list.c_str());
        if (at < list.size() && list[at] == ',') ++at;
      }
    } else if (a == "--chase-vc" && more) {
      // An offset in frames: "37f" or "37".
      std::string text = args[++i];
      if (!text.empty() && text.back() == 'f') text.pop_back();
      haveChase = NpParseLong(text, -100000, 100000, &offset);
      if (!haveChase) return ToolUsage("ninepin master");
    } else {
      return ToolUsage("ninepin master");
    }
  }
  SAMPLE64 target;
  if (sim == !port.empty()) return ToolUsage("ninepin master");
  PerformanceTimer start;
  g_npStart = &start;
  NpPrintLog(trace);
  plat::HostCommCard* host = NpStartCard({{0, sim ? std::string("pty") : port}}, rate);
  if (host == nullptr) return 1;
  if (!locate.empty() && !NpParseTc(locate, &target)) {
    NpStopCard();
    return ToolUsage("ninepin master");
  }
  std::unique_ptr<plat::SimulatedNinePinDeck> deck;
  if (sim) {
    // The simulated tape is laced ten seconds before the locate point (01:00:00:00 without one).
    plat::SimulatedNinePinDeck::Options options;
    options.fps = int32_t(std::lround(double(rate.numerator) / rate.denominator));
    SAMPLE64 laced;
    laced.SetHMSF(1, 0, 0, 0, 0, 0);
    options.startFrame = std::max<int64_t>(0, int64_t(FRAME(locate.empty() ? laced : target).GetValue()) - 10 * options.fps);
    deck = std::make_unique<plat::SimulatedNinePinDeck>(options);
    if (!deck->Open(host->GetPtyPath(0))) {
      std::fprintf(stderr, "ninepin master: the simulated deck did not open %s\n", host->GetPtyPath(0).c_str());
      NpStopCard();
      return 1;
    }
  }
  Ptr<MachineControlGroup> rack(new MachineControlGroup());
  rack->SetFrameRate(rate.numerator, rate.denominator, rate.drop);
  Ptr<VirtualController> master;
  if (haveChase) {
    master = Ptr<VirtualController>(new VirtualController());
    rack->AddMachine(master);
  }
  Ptr<NinePinMasterMachine> machine(new NinePinMasterMachine());
  SinglePortConnection* connection = PciCommsCard().ConnectPort(0);
  machine->SetMessageObserver([](bool sent, const uint8_t* b, int n) { NpObserve("machine", sent, b, n); });
  machine->SetSendTrace(trace);
  machine->SetReceiveTrace(trace);
  machine->SetConnection(connection);
  rack->AddMachine(machine);
  if (haveChase) {
    rack->SetTimecodeMaster(0);
    machine->SetOffset(SAMPLE64(FRAME(int32_t(offset))));
    machine->SetChaseEnabled(true);
    machine->SetChaseMode(VMachine::kVarispeedLinear);
    SAMPLE64 from;
    from.SetHMSF(1, 0, 0, 0, 0, 0);
    master->Locate(locate.empty() ? from : target);
    master->Play();
  }
  if (!locate.empty() && !haveChase) machine->Locate(target);
  if (haveArm) {
    for (int t = 0; t < 48; ++t) machine->SetRecordPresetTrack(t, (arm >> t) & 1);
    machine->ArmPresetTracks(true);
  }
  if (play) machine->Play();
  if (haveVar) machine->Varispeed(int32_t(var));
  if (haveShuttle) machine->Shuttle(int32_t(shuttle));
  if (stop) machine->Stop();
  PciCommsCard().SetVsyncCallback(&NpTick, rack.get());
  NpRunFields(host, rate, fields, [&](uint32_t count) {
    if (count % 2) return;
    std::printf("%9.3f frame %u position %s status %s", NpMs(), count / 2, NpTc(machine->GetReportedTime()).c_str(),
                machine->GetStatusText().c_str());
    if (haveChase) {
      std::printf(" master %s error %lld locked %u", NpTc(master->GetReportedTime()).c_str(),
                  static_cast<long long>(machine->GetLastChaseError() / int64_t(VMachine::SamplesPerFrame())),
                  machine->GetLockCounter());
    }
    std::printf("\n");
    std::fflush(stdout);
  });
  PciCommsCard().SetVsyncCallback(nullptr, nullptr);
  rack->RemoveMachine(rack->FindSlot(machine.get()));
  if (master) rack->RemoveMachine(0);
  machine->SetMessageObserver(nullptr);
  machine->SetConnection(nullptr);
  connection->Close();
  delete connection;
  if (deck) deck->Close();
  NpStopCard();
  plat::SetDebugOutputSink(nullptr);
  g_npStart = nullptr;
  return 0;
}

struct NpSlaveState {
  NinePinSlaveMachine* slave = nullptr;
};

void NpSlaveRequest(void* data, const MachineRequest& r) {
  auto* state = static_cast<NpSlaveState*>(data);
  std::printf("%9.3f request %d source %d value %lld\n", NpMs(), r.command, r.source,
              static_cast<long long>(r.GetValue64()));
  std::fflush(stdout);
  // The program's transport, as the rack's request handler would carry it out.
  NinePinSlaveMachine* s = state->slave;
  if (r.command == 7) s->Play();
  else if (r.command == 6) s->Stop();
  else if (r.command == 1 && r.GetValue64() != SAMPLE64::kUndefinedSamples) s->Locate(SAMPLE64(r.GetValue64()));
}

int RunSlave(const std::vector<std::string>& args) {
  std::string port;
  long long fields = 250, kernel = 1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--port" && more) port = args[++i];
    else if (args[i] == "--kernel" && more) {
      if (!NpParseLong(args[++i], 0, 1, &kernel)) return ToolUsage("ninepin slave");
    } else if (args[i] == "--fields" && more) {
      if (!NpParseLong(args[++i], 1, 10000000, &fields)) return ToolUsage("ninepin slave");
    } else {
      return ToolUsage("ninepin slave");
    }
  }
  if (port.empty()) return ToolUsage("ninepin slave");
  PerformanceTimer start;
  g_npStart = &start;
  NpPrintLog(false);
  NpRate rate;
  plat::HostCommCard* host = NpStartCard({{0, port}}, rate);
  if (host == nullptr) return 1;
  Ptr<NinePinSlaveMachine> slave(new NinePinSlaveMachine());
  MachineSettings s = slave->GetSettings();
  s.kernelMode = int32_t(kernel);
  slave->SetSettings(s);
  slave->SetReportedDeviceType(0xF9A4);
  NpSlaveState state{slave.get()};
  slave->SetStateCallback(&NpSlaveRequest, &state);
  slave->SetMessageObserver([](bool sent, const uint8_t* b, int n) {
    std::printf("%9.3f %s %s\n", NpMs(), sent ? "reply" : "command", NpHex(b, n).c_str());
    std::fflush(stdout);
  });
  SinglePortConnection* connection = PciCommsCard().ConnectPort(0);
  slave->SetConnection(connection);
  int adr = 0;
  NpRunFields(host, rate, fields, [&](uint32_t count) {
    if (count % 2 == 0) {
      slave->ProcessVsync(GetMillisecondTime(), int32_t(count), SAMPLE64(int64_t(0)));
    } else {
      slave->FollowMasterTime(int32_t(count), GetMillisecondTime(), SAMPLE64(int64_t(0)));
    }
    if (count % 50 == 0) {
      std::printf("%9.3f frame %u position %s status %s\n", NpMs(), count / 2, NpTc(slave->GetCurrentTime()).c_str(),
                  slave->GetStatusText().c_str());
    }
    std::fflush(stdout);
  });
  // The main frame's timer empties the ADR points; here they are listed at the end.
  std::printf("adr queue %d\n", TheAdrPointQueue().Count());
  SAMPLE64 point;
  while (TheAdrPointQueue().Pop(&point)) std::printf("adr point %d %s\n", ++adr, NpTc(point).c_str());
  slave->SetStateCallback(nullptr, nullptr);
  slave->SetMessageObserver(nullptr);
  slave->SetConnection(nullptr);
  connection->Close();
  delete connection;
  NpStopCard();
  plat::SetDebugOutputSink(nullptr);
  g_npStart = nullptr;
  return 0;
}

int RunPatch(const std::vector<std::string>& args) {
  std::vector<std::string> ports;
  long long fields = 250;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--port" && more) ports.push_back(args[++i]);
    else if (args[i] == "--fields" && more) {
      if (!NpParseLong(args[++i], 1, 10000000, &fields)) return ToolUsage("ninepin patch");
    } else {
      return ToolUsage("ninepin patch");
    }
  }
  if (ports.size() != 2 && ports.size() != 4) return ToolUsage("ninepin patch");
  PerformanceTimer start;
  g_npStart = &start;
  NpPrintLog(false);
  NpRate rate;
  std::vector<std::pair<int, std::string>> channels;
  for (std::size_t i = 0; i < ports.size(); ++i) channels.emplace_back(int(i), ports[i]);
  plat::HostCommCard* host = NpStartCard(channels, rate);
  if (host == nullptr) return 1;
  // Ports 0 and 1 make the first patch, 2 and 3 the second.
  std::vector<Ptr<PatchMachine>> patches;
  std::vector<SinglePortConnection*> firsts;
  for (std::size_t p = 0; p + 1 < ports.size(); p += 2) {
    Ptr<PatchMachine> patch(new PatchMachine());
    const std::string who = "patch" + std::to_string(p / 2 + 1);
    patch->SetMessageObserver([who](bool port1, const uint8_t* b, int n) {
      std::printf("%9.3f %s port %d %s\n", NpMs(), who.c_str(), port1 ? 1 : 0, NpHex(b, n).c_str());
      std::fflush(stdout);
    });
    SinglePortConnection* first = PciCommsCard().ConnectPort(int(p));
    patch->SetConnection(first);
    patch->SetSecondConnection(PciCommsCard().ConnectPort(int(p + 1)));
    PciCommsCard().PatchPorts(int(p), int(p + 1));
    firsts.push_back(first);
    patches.push_back(patch);
  }
  std::printf("%9.3f patched\n", NpMs());
  std::fflush(stdout);
  std::vector<int64_t> types(patches.size(), 0);
  std::vector<int> active(patches.size(), 0);
  NpRunFields(host, rate, fields, [&](uint32_t count) {
    for (std::size_t i = 0; i < patches.size(); ++i) {
      patches[i]->ProcessVsync(GetMillisecondTime(), int32_t(count), SAMPLE64(int64_t(0)));
      if (patches[i]->GetDeviceType() != types[i]) {
        types[i] = patches[i]->GetDeviceType();
        std::printf("%9.3f patch%zu device type 0x%llx\n", NpMs(), i + 1, static_cast<unsigned long long>(types[i]));
      }
      if (patches[i]->GetActivePort() != active[i]) {
        active[i] = patches[i]->GetActivePort();
        std::printf("%9.3f patch%zu active port %d\n", NpMs(), i + 1, active[i]);
      }
    }
    std::fflush(stdout);
  });
  for (std::size_t i = 0; i < patches.size(); ++i) {
    patches[i]->SetMessageObserver(nullptr);
    patches[i] = Ptr<PatchMachine>();  // unpatches and closes its second port
    firsts[i]->Close();
    delete firsts[i];
  }
  NpStopCard();
  plat::SetDebugOutputSink(nullptr);
  g_npStart = nullptr;
  return 0;
}

volatile std::sig_atomic_t g_npDeckStop = 0;

int RunDeck(const std::vector<std::string>& args) {
  std::string port;
  bool pty = false;
  long long device = 0x2025, seconds = 0;
  plat::SimulatedNinePinDeck::Fault fault = plat::SimulatedNinePinDeck::Fault::kNone;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--port" && more) port = args[++i];
    else if (args[i] == "--pty") pty = true;
    else if (args[i] == "--device" && more) {
      if (!NpParseLong(args[++i], 0, 0xFFFF, &device)) return ToolUsage("ninepin deck");
    } else if (args[i] == "--fault" && more) {
      if (!plat::SimulatedNinePinDeck::ParseFault(args[++i], &fault)) return ToolUsage("ninepin deck");
    } else if (args[i] == "--seconds" && more) {
      if (!NpParseLong(args[++i], 1, 86400, &seconds)) return ToolUsage("ninepin deck");
    } else {
      return ToolUsage("ninepin deck");
    }
  }
  if (pty == !port.empty()) return ToolUsage("ninepin deck");
  plat::SimulatedNinePinDeck::Options options;
  options.deviceType = int32_t(device);
  plat::SimulatedNinePinDeck deck(options);
  deck.SetFault(fault);
  deck.SetTrace(&NpDeckTrace, nullptr);
  std::string path = port;
  if (pty ? !deck.OpenPty(&path) : !deck.Open(port)) {
    std::fprintf(stderr, "ninepin deck: cannot open %s\n", pty ? "a pty" : port.c_str());
    return 1;
  }
  std::printf("deck on %s\n", path.c_str());
  std::fflush(stdout);
  std::signal(SIGINT, [](int) { g_npDeckStop = 1; });
  std::signal(SIGTERM, [](int) { g_npDeckStop = 1; });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!g_npDeckStop && (seconds == 0 || std::chrono::steady_clock::now() < end)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  deck.SetTrace(nullptr, nullptr);
  deck.Close();
  return 0;
}

ToolCommand npMaster("ninepin master",
                     "--port PATH|--sim [--fields N] [--rate R] [--locate TC] [--play] [--stop] [--shuttle S] "
                     "[--var S] [--arm TRACKS] [--chase-vc OFFSET] [--trace]",
                     "drives a 9-pin deck from a rack on the host card; prints status, position and messages",
                     RunMaster);
ToolCommand npSlave("ninepin slave", "--port PATH [--kernel 0|1] [--fields N]",
                    "runs the program as a 9-pin slave of an edit controller; prints requests and replies", RunSlave);
ToolCommand npPatch("ninepin patch", "--port A --port B [--port C --port D] [--fields N]",
                    "patches 9-pin ports pairwise and prints what each patch machine hears", RunPatch);
ToolCommand npDeck("ninepin deck", "--port PATH|--pty [--device 0x2025] [--fault KIND] [--seconds N]",
                   "runs the simulated 9-pin deck (faults: silent slow checksum split oversized)", RunDeck);

}  // namespace
