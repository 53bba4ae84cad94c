// orvix-tool midi: MIDI machine control and MIDI timecode on the host card's MIDI
// channels. `midi ports` lists the sequencer's ports; `midi mmc` runs a MIDI machine on
// channel 6 (it sends MMC and follows the MIDI timecode it hears) and `midi mtc` a MIDI
// master machine on channel 7 (it obeys MMC and sends MIDI timecode), each on a pty,
// serial device or raw MIDI device given with --fd (or a FIFO the card sends on, or
// "IN,OUT": a FIFO it reads and one it sends on), or on the card's ALSA sequencer port
// ("orvixzet:MIDI 1" for channel 6, "orvixzet:MIDI 2" for channel 7) given with --port:
// connected both ways with the sequencer port SEQ ("20:0", "USB MIDI:0"), or with
// "virtual" left for other clients to connect to. The field clock runs in real time at
// the project's frame rate (--fps, 25 by default): the timecode sent is at that rate, and
// timecode heard at another rate is logged.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MidiMachine.h"
#include "control/machines/MidiSlaveMachine.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/MidiPort.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

int64_t ClockUs() { return CurrentClock().Counter() / 1000; }

void PrintLog() {
  plat::SetDebugOutputSink([](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find("MMC") != std::string::npos || line.find("MIDI") != std::string::npos ||
        line.find("Midi") != std::string::npos)
      std::printf("log %s\n", line.c_str());
    std::fflush(stdout);
  });
}

void PrintRequest(void*, const MachineRequest& r) {
  int32_t h = 0, m = 0, s = 0, f = 0, sub = 0, samples = 0;
  r.time.GetHMSF(&h, &m, &s, &f, &sub, &samples);
  std::printf("request %d source %d execute %d time %02d:%02d:%02d:%02d\n", r.command, r.source, r.execute, h, m, s,
              f);
  std::fflush(stdout);
}

bool ParseTc(const std::string& text, SAMPLE64* t) {
  int h, m, s, f;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d", &h, &m, &s, &f) != 4 || h < 0 || h > 23 || m < 0 || m > 59 ||
      s < 0 || s > 59 || f < 0 || f > 29)
    return false;
  t->SetHMSF(h, m, s, f, 0, 0);
  return true;
}

struct Options {
  std::string fd, port, tc, locate;
  long long fields = 250, kind = 1;
  uint64_t arm = 0;
  FrameRate rate{25, 1, false};  // the project's: the timecode sent and expected
  bool ok = true;
};

/// "24", "25", "30" or "29.97" (drop frame).
bool ParseFps(const std::string& text, FrameRate* rate) {
  if (text == "24") *rate = FrameRate(24, 1, false);
  else if (text == "25") *rate = FrameRate(25, 1, false);
  else if (text == "30") *rate = FrameRate(30, 1, false);
  else if (text == "29.97") *rate = FrameRate(30000, 1001, true);
  else return false;
  return true;
}

Options Parse(const std::vector<std::string>& args, bool mmc) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    char* end = nullptr;
    if (args[i] == "--fd" && more) o.fd = args[++i];
    else if (args[i] == "--port" && more) o.port = args[++i];
    else if (args[i] == "--fps" && more) o.ok = ParseFps(args[++i], &o.rate) && o.ok;
    else if (args[i] == "--fields" && more) {
      o.fields = std::strtoll(args[++i].c_str(), &end, 10);
      o.ok = o.ok && *end == 0 && o.fields > 0 && o.fields < 10000000;
    } else if (!mmc && args[i] == "--tc" && more) o.tc = args[++i];
    else if (mmc && args[i] == "--locate" && more) o.locate = args[++i];
    else if (mmc && args[i] == "--kind" && more) {
      o.kind = std::strtoll(args[++i].c_str(), &end, 10);
      o.ok = o.ok && *end == 0 && (o.kind == 0 || o.kind == 1);
    } else if (mmc && args[i] == "--arm" && more) {
      // Tracks as a list "0,1,2".
      const std::string list = args[++i];
      for (std::size_t at = 0; at < list.size();) {
        const long t = std::strtol(list.c_str() + at, &end, 10);
        if (end == list.c_str() + at || t < 0 || t > 63) {
          o.ok = false;
          break;
        }
        o.arm |= uint64_t(1) << t;
        at = std::size_t(end - list.c_str());
        if (at < list.size() && list[at] == ',') ++at;
      }
    } else {
      o.ok = false;
    }
  }
  if (o.fd.empty() == o.port.empty()) o.ok = false;
  return o;
}

// The host card with `channel` on the pty or serial device `path`, or on a sequencer
// port connected with `sequencer` ("virtual": none), a field clock in real time at the
// project's frame rate `rate`.
plat::HostCommCard* StartCard(int channel, const std::string& path, const std::string& sequencer, const FrameRate& rate,
                              const char* what) {
  SetSystemFrameRate(rate);
  SetSystemSampleRate(48000, 1);
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  host->SetChannelPath(channel, !path.empty() ? path : sequencer == "virtual" ? "seq" : "seq:" + sequencer);
  host->SetFieldRate(rate.GetNumerator(), rate.GetDenominator());
  TheCommsCardDriver().InstallDevice(std::move(card));
  PciCommsCard().SetVsyncThreadRuns(false);
  if (!PciCommsCard().Initialise(false)) return nullptr;
  const std::string problem = host->GetChannelProblem(channel);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", what, problem.c_str());
    PciCommsCard().Shutdown();
    TheCommsCardDriver().CloseDevice();
    return nullptr;
  }
  return host;
}

void StopCard(int channel) {
  PciCommsCard().DisconnectPort(channel);
  PciCommsCard().Shutdown();
  TheCommsCardDriver().CloseDevice();
  plat::SetDebugOutputSink(nullptr);
}

// Steps the card's field clock at the field rate, the second quarter frame of MIDI
// timecode of each field half a field after it, and runs `perField` after each field.
template <typename F>
void RunFields(plat::HostCommCard* host, const FrameRate& rate, long long fields, F perField) {
  const auto kField = std::chrono::microseconds(
      std::llround(1e6 * double(rate.GetDenominator()) / (2.0 * double(rate.GetNumerator()))));
  auto next = std::chrono::steady_clock::now();
  for (long long f = 1; f <= fields; ++f) {
    next += kField;
    std::this_thread::sleep_until(next);
    host->StepField();
    PciCommsCard().ProcessVsyncEvent();
    perField(host->GetFieldCount());
    std::this_thread::sleep_until(next + kField / 2);
    host->StepHalfField();
  }
}

int RunPorts(const std::vector<std::string>& args) {
  if (!args.empty()) return ToolUsage("midi ports");
  plat::MidiPortList& list = plat::MidiPortList::Get();
  list.EnumerateMidiPorts();
  for (const plat::MidiPortInfo& p : list.GetInputs()) std::printf("input %s%s\n", p.name.c_str(), p.open ? " open" : "");
  for (const plat::MidiPortInfo& p : list.GetOutputs())
    std::printf("output %s%s\n", p.name.c_str(), p.open ? " open" : "");
  std::printf("%zu inputs %zu outputs\n", list.GetInputs().size(), list.GetOutputs().size());
  list.CloseAllMidiPorts();
  return 0;
}

int RunMmc(const std::vector<std::string>& args) {
  const Options o = Parse(args, true);
  if (o.ok) SetSystemFrameRate(o.rate);  // the times given are read at the project's rate
  SAMPLE64 locate;
  if (!o.ok || (!o.locate.empty() && !ParseTc(o.locate, &locate))) return ToolUsage("midi mmc");
  PrintLog();
  plat::HostCommCard* host = StartCard(6, o.fd, o.port, o.rate, "midi mmc");
  if (host == nullptr) return 1;
  SinglePortConnection* connection = PciCommsCard().ConnectPort(6);
  Ptr<MidiMachine> machine(new MidiMachine());
  MachineSettings s = machine->GetSettings();
  s.midiDeviceKind = int32_t(o.kind);
  machine->SetSettings(s);
  machine->SetConnection(connection);
  machine->SetStateCallback(&PrintRequest, nullptr);
  if (!o.locate.empty()) machine->Locate(locate);
  if (o.arm) {
    for (int t = 0; t < 64; ++t) machine->SetRecordPresetTrack(t, (o.arm >> t) & 1);
    machine->ArmPresetTracks(true);
  }
  bool wasPlaying = false;
  uint32_t timecodes = 0;
  RunFields(host, o.rate, o.fields, [&](uint32_t count) {
    // What the card's receive thread handed the machine since the last field.
    const MidiMachine::ReceivedTimecode t = machine->GetReceivedTimecode();
    if (t.count != timecodes) {
      timecodes = t.count;
      std::printf("timecode %02d:%02d:%02d:%02d running %d\n", t.hours, t.minutes, t.seconds, t.frames,
                  t.running ? 1 : 0);
    }
    if (count % 2) return;
    machine->ProcessVsync(GetMillisecondTime(), int32_t(count), SAMPLE64(int64_t(0)));
    int32_t h = 0, m = 0, sec = 0, f = 0, sub = 0, samples = 0;
    machine->GetReportedTime().GetHMSF(&h, &m, &sec, &f, &sub, &samples);
    std::printf("field %u position %02d:%02d:%02d:%02d playing %d rate %d\n", count, h, m, sec, f,
                machine->IsPlaying() ? 1 : 0, machine->GetDetectedFrameRate());
    std::fflush(stdout);
    wasPlaying = machine->IsPlaying();
  });
  (void)wasPlaying;
  machine->SetStateCallback(nullptr, nullptr);
  machine->SetConnection(nullptr);
  StopCard(6);
  delete connection;  // the port is ours once disconnected
  return 0;
}

int RunMtc(const std::vector<std::string>& args) {
  const Options o = Parse(args, false);
  if (o.ok) SetSystemFrameRate(o.rate);  // the times given are read at the project's rate
  SAMPLE64 start;
  if (!o.ok || !ParseTc(o.tc, &start)) return ToolUsage("midi mtc");
  PrintLog();
  plat::HostCommCard* host = StartCard(7, o.fd, o.port, o.rate, "midi mtc");
  if (host == nullptr) return 1;
  SinglePortConnection* connection = PciCommsCard().ConnectPort(7);
  Ptr<MidiSlaveMachine> machine(new MidiSlaveMachine());
  machine->SetConnection(connection);
  machine->SetStateCallback(&PrintRequest, nullptr);
  machine->SetReportedPosition(start, 0, 0);
  machine->Play();
  machine->FollowMasterTime(0, GetMillisecondTime(), start);  // its first call starts its clock
  RunFields(host, o.rate, o.fields, [&](uint32_t count) {
    if (count % 2) return;
    machine->FollowMasterTime(int32_t(count), GetMillisecondTime(), SAMPLE64(int64_t(0)));
  });
  machine->SetStateCallback(nullptr, nullptr);
  machine->SetConnection(nullptr);
  StopCard(7);
  delete connection;  // the port is ours once disconnected
  return 0;
}

ToolCommand midiPorts("midi ports", "", "lists the MIDI ports of the ALSA sequencer (none without one)", RunPorts);
ToolCommand midiMmc("midi mmc",
                    "--port SEQ|virtual|--fd PATH [--fps 24|25|30|29.97] [--kind 0|1] [--locate TC] [--arm TRACKS] "
                    "[--fields N]",
                    "runs a MIDI machine on the card's MIDI channel 6: sends MMC, follows MIDI timecode", RunMmc);
ToolCommand midiMtc("midi mtc", "--port SEQ|virtual|--fd PATH --tc TC [--fps 24|25|30|29.97] [--fields N]",
                    "runs a MIDI master machine on the card's MIDI channel 7: obeys MMC, sends MIDI timecode", RunMtc);

}  // namespace
