// orvix-tool ltc: the comm card's LTC reader and generator on the host card, over WAV
// files, ALSA devices or JACK ports. `ltc read` plays LTC audio into the card a field at
// a time on a stepped field clock (paced in real time for an ALSA input, by the server's
// clock for a JACK input: a field is stepped once the server has delivered it) and
// prints what the card's LTC reader machine reports; `ltc gen` runs the card's LTC
// generator machine after a virtual-controller master and writes the LTC the card
// generates.
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/LTCMachine.h"
#include "control/machines/VirtualController.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/LtcAudio.h"
#include "platform/LtcFrame.h"
#include "runtime/FrameRate.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

int64_t ClockUs() { return CurrentClock().Counter() / 1000; }

// How long a JACK input may deliver nothing before the reader gives up: a server kept
// waiting by a busy computer, not one that is gone (that is reported at once).
constexpr int kJackFieldWaitMs = 10000;

struct Rate {
  FrameRate frameRate;
  plat::LtcRate ltc;
};

// 24, 25, 30, 29.97 (non-drop), 30000/1001, and either of the last two with "df".
bool ParseFps(std::string t, Rate* out) {
  bool drop = false;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "df") == 0) {
    drop = true;
    t.resize(t.size() - 2);
  }
  if (t == "24") *out = {FrameRate(24, 1, false), plat::LtcRate::Fps24()};
  else if (t == "25") *out = {FrameRate(25, 1, false), plat::LtcRate::Fps25()};
  else if (t == "30") *out = {FrameRate(30, 1, false), plat::LtcRate::Fps30()};
  else if (t == "29.97" || t == "30000/1001") {
    plat::LtcRate r = plat::LtcRate::Fps2997Drop();
    r.drop = drop;
    *out = {FrameRate(30000, 1001, drop), r};
    return true;
  } else {
    return false;
  }
  return !drop;
}

std::string Label(int32_t frame, const plat::LtcRate& rate) {
  const plat::LtcFrame f = plat::LtcFrame::FromFrameOfDay(frame, rate);
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", f.hours, f.minutes, f.seconds, rate.drop ? ';' : ':',
                f.frames);
  return text;
}

bool ParseTimecode(const std::string& text, const plat::LtcRate& rate, int32_t* frame) {
  int h, m, s, f;
  char sep;
  if (std::sscanf(text.c_str(), "%d:%d:%d%c%d", &h, &m, &s, &sep, &f) != 5 || (sep != ':' && sep != ';')) return false;
  if (h < 0 || m < 0 || s < 0 || f < 0 || h > 23 || m > 59 || s > 59 || f > 29) return false;
  plat::LtcFrame label;
  label.hours = uint8_t(h), label.minutes = uint8_t(m), label.seconds = uint8_t(s), label.frames = uint8_t(f);
  *frame = label.ToFrameOfDay(rate);
  return *frame >= 0;
}

// The input as the card reads it, noting where the file ends.
class NotingInput : public plat::LtcAudioInput {
 public:
  NotingInput(std::unique_ptr<plat::LtcAudioInput> in, bool* ended) : m_in(std::move(in)), m_ended(ended) {}
  double GetSampleRate() const override { return m_in->GetSampleRate(); }
  std::size_t Read(float* out, std::size_t count) override {
    const std::size_t n = m_in->Read(out, count);
    if (n < count) *m_ended = true;
    return n;
  }
  // The live input's own: the card backdates what it catches by what the input held.
  double GetLatencySamples() const override { return m_in->GetLatencySamples(); }
  uint64_t GetDropouts() const override { return m_in->GetDropouts(); }
  uint64_t GetXruns() const override { return m_in->GetXruns(); }
  bool WaitUntilHeld(std::size_t count, int timeoutMs) override { return m_in->WaitUntilHeld(count, timeoutMs); }

 private:
  std::unique_ptr<plat::LtcAudioInput> m_in;
  bool* m_ended;
};

// An output that keeps, once it is closed, whether it was completed, how often it lost
// samples on the way and how many of those were the server's late cycles.
class CountingOutput : public plat::LtcAudioOutput {
 public:
  CountingOutput(std::unique_ptr<plat::LtcAudioOutput> out, bool* completed, uint64_t* dropouts, uint64_t* xruns)
      : m_out(std::move(out)), m_completed(completed), m_dropouts(dropouts), m_xruns(xruns) {}
  double GetSampleRate() const override { return m_out->GetSampleRate(); }
  bool Write(const float* samples, std::size_t count) override { return m_out->Write(samples, count); }
  bool Close() override {
    const bool closed = m_out->Close();
    *m_completed = closed;
    *m_dropouts = m_out->GetDropouts();
    *m_xruns = m_out->GetXruns();
    return closed;
  }
  uint64_t GetDropouts() const override { return m_out->GetDropouts(); }
  uint64_t GetXruns() const override { return m_out->GetXruns(); }

 private:
  std::unique_ptr<plat::LtcAudioOutput> m_out;
  bool* m_completed;
  uint64_t* m_dropouts;
  uint64_t* m_xruns;
};

void StepFields(plat::HostCommCard* host, ScopedManualClock& clock, double fieldUs, double* owed) {
  *owed += fieldUs;
  const int64_t step = int64_t(*owed);
  *owed -= double(step);
  clock->AdvanceMicroseconds(step);
  host->StepField();
}

bool StartCard(std::unique_ptr<plat::HostCommCard> card, const char* what) {
  TheCommsCardDriver().InstallDevice(std::move(card));
  MultiPortCommProcessor& processor = PciCommsCard();
  processor.SetVsyncThreadRuns(false);
  if (!processor.Initialise(false)) {
    std::fprintf(stderr, "%s: the card did not start\n", what);
    return false;
  }
  return true;
}

void StopCard() {
  PciCommsCard().Shutdown();
  TheCommsCardDriver().CloseDevice();
}

// --- ltc read. ---

int RunRead(const std::vector<std::string>& args) {
  std::string path, alsa, jack;
  Rate rate{FrameRate(25, 1, false), plat::LtcRate::Fps25()};
  long long fields = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--alsa" && more) alsa = args[++i];
    else if (args[i] == "--jack" && more) jack = args[++i];
    else if (args[i] == "--fps" && more) {
      if (!ParseFps(args[++i], &rate)) return ToolUsage("ltc read");
    } else if (args[i] == "--fields" && more) {
      char* end = nullptr;
      fields = std::strtoll(args[++i].c_str(), &end, 10);
      if (*end != 0 || fields < 0 || fields > 100000000) return ToolUsage("ltc read");
    } else if (path.empty() && args[i].rfind("--", 0) != 0) path = args[i];
    else return ToolUsage("ltc read");
  }
  const bool live = !alsa.empty() || !jack.empty();
  if (int(!path.empty()) + int(!alsa.empty()) + int(!jack.empty()) != 1) return ToolUsage("ltc read");
  if (live && fields < 0) return ToolUsage("ltc read");
  std::string error, portName;
  std::unique_ptr<plat::LtcAudioInput> input =
      !alsa.empty() ? plat::OpenLtcAlsaInput(alsa, 48000, &error)
      : !jack.empty() ? plat::OpenLtcJackInput("", jack, &portName, &error)
                      : plat::OpenLtcWavInput(path, &error);
  if (!input) {
    std::fprintf(stderr, "ltc read: %s\n", error.c_str());
    return 1;
  }
  if (!portName.empty()) std::printf("jack port %s\n", portName.c_str());
  plat::LtcAudioInput* heard = input.get();
  SetSystemFrameRate(rate.frameRate);
  SetSystemSampleRate(48000, 1);
  ScopedManualClock clock;
  plat::SetDebugOutputSink([](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("LTC ", 0) == 0) std::printf("log %s\n", line.c_str());
  });
  bool ended = false;
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  host->SetFieldRate(rate.frameRate.GetNumerator(), rate.frameRate.GetDenominator());
  host->SetLtcInput(std::make_unique<NotingInput>(std::move(input), &ended));
  if (!StartCard(std::move(card), "ltc read")) return 1;
  MultiPortCommProcessor& processor = PciCommsCard();
  const Ptr<VMachine> reader = processor.GetLtcMachine();
  reader->SetFrameRate(rate.frameRate.GetNumerator(), rate.frameRate.GetDenominator(), rate.ltc.drop);
  reader->SetStateCallback(
      [](void*, const MachineRequest& r) { std::printf("event %d source %d\n", r.command, r.source); }, nullptr);
  const double fieldUs = 1e6 / (rate.ltc.framesPerSecond * 2);
  double owed = 0;
  int tail = 0;
  // A live input is heard as it comes: the fields are stepped at their own rate, on the
  // wall clock for ALSA and as the server delivers them for JACK, so that a reader the
  // computer kept waiting catches up on what the server sent meanwhile.
  const std::size_t fieldSamples = std::size_t(std::ceil(heard->GetSampleRate() * fieldUs / 1e6));
  auto due = std::chrono::steady_clock::now();
  for (long long f = 1; fields < 0 || f <= fields; ++f) {
    if (!jack.empty()) {
      if (!heard->WaitUntilHeld(fieldSamples, kJackFieldWaitMs)) {
        std::fprintf(stderr, "ltc read: the JACK input stopped (its server went away or sent nothing for %d ms)\n",
                     kJackFieldWaitMs);
        reader->SetStateCallback(nullptr, nullptr);
        StopCard();
        plat::SetDebugOutputSink(nullptr);
        return 1;
      }
    } else if (live) {
      due += std::chrono::microseconds(int64_t(fieldUs));
      std::this_thread::sleep_until(due);
    }
    StepFields(host, clock, fieldUs, &owed);
    processor.ProcessVsyncEvent();
    const uint32_t count = host->GetFieldCount();
    if (count % 2 == 0) {
      reader->ProcessVsync(GetMillisecondTime(), int32_t(count), SAMPLE64(int64_t(0)));
      const int32_t frame = FRAME(reader->GetReportedTime()).GetValue();
      std::printf("field %u position %s playing %d\n", count, Label(frame, rate.ltc).c_str(),
                  reader->IsPlaying() ? 1 : 0);
    }
    // A file: a few frames past its end, so the last frame is heard and the reader stops.
    if (fields < 0 && ended && ++tail > 8) break;
  }
  std::printf("refused %lld\n", (long long)host->GetLtcRefused());
  // A live input that lost samples (a starved machine) broke the code it carried.
  if (live) {
    std::printf("dropouts %llu\n", (unsigned long long)heard->GetDropouts());
    std::printf("xruns %llu\n", (unsigned long long)heard->GetXruns());
  }
  reader->SetStateCallback(nullptr, nullptr);
  StopCard();
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// --- ltc gen. ---

int RunGen(const std::vector<std::string>& args) {
  std::string tc, out;
  Rate rate{FrameRate(25, 1, false), plat::LtcRate::Fps25()};
  double seconds = -1, speed = 1.0;
  long long sampleRate = 48000;
  bool onPause = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    char* end = nullptr;
    if (args[i] == "--tc" && more) tc = args[++i];
    else if (args[i] == "--fps" && more) {
      if (!ParseFps(args[++i], &rate)) return ToolUsage("ltc gen");
    } else if (args[i] == "--seconds" && more) {
      seconds = std::strtod(args[++i].c_str(), &end);
      if (*end != 0 || !(seconds > 0 && seconds <= 86400)) return ToolUsage("ltc gen");
    } else if (args[i] == "--rate" && more) {
      sampleRate = std::strtoll(args[++i].c_str(), &end, 10);
      if (*end != 0 || sampleRate < 8000 || sampleRate > 192000) return ToolUsage("ltc gen");
    } else if (args[i] == "--speed" && more) {
      speed = std::strtod(args[++i].c_str(), &end);
      if (*end != 0 || !(std::fabs(speed) <= 10)) return ToolUsage("ltc gen");
    } else if (args[i] == "--out" && more) out = args[++i];
    else if (args[i] == "--on-pause") onPause = true;
    else return ToolUsage("ltc gen");
  }
  int32_t start = 0;
  if (tc.empty() || out.empty() || seconds < 0 || !ParseTimecode(tc, rate.ltc, &start)) return ToolUsage("ltc gen");
  std::string error, portName;
  // A JACK port plays at the server's rate; a writer ahead of it waits for room.
  std::unique_ptr<plat::LtcAudioOutput> output =
      out.rfind("jack:", 0) == 0 ? plat::OpenLtcJackOutput("", out.substr(5), &portName, &error)
                                 : plat::OpenLtcOutputByName(out, int(sampleRate), &error);
  if (!output) {
    std::fprintf(stderr, "ltc gen: %s\n", error.c_str());
    return 1;
  }
  if (!portName.empty()) {
    std::printf("jack port %s\n", portName.c_str());
    std::fflush(stdout);
  }
  SetSystemFrameRate(rate.frameRate);
  SetSystemSampleRate(48000, 1);
  ScopedManualClock clock;
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  host->SetFieldRate(rate.frameRate.GetNumerator(), rate.frameRate.GetDenominator());
  uint64_t dropouts = 0, xruns = 0;
  bool completed = false;
  host->SetLtcOutput(std::make_unique<CountingOutput>(std::move(output), &completed, &dropouts, &xruns));
  if (!StartCard(std::move(card), "ltc gen")) return 1;
  MultiPortCommProcessor& processor = PciCommsCard();
  const Ptr<VMachine> generator = processor.GetLtcGeneratorMachine();
  static_cast<LTCGeneratorMachine*>(generator.get())->SetLtcOnPause(onPause);
  generator->SetFrameRate(rate.frameRate.GetNumerator(), rate.frameRate.GetDenominator(), rate.ltc.drop);
  // The master, a virtual controller at the start. Near play speed the card runs the
  // code on from its own count two frames ahead of the generator's position, so the
  // master starts two frames early for the first frame generated to be the start.
  Ptr<VMachine> master(new VirtualController());
  const int32_t speedUnits = int32_t(std::lround(speed * 10000));
  const bool relative = speedUnits >= 2501 && speedUnits <= 19999;
  master->SetReportedPosition(SAMPLE64(FRAME(start - (relative ? 2 : 0))), 0, 0);
  if (speedUnits == 10000) master->Play();
  else if (speedUnits != 0) master->Varispeed(speedUnits);
  master->ProcessVsync(GetMillisecondTime(), 0, SAMPLE64(int64_t(0)));  // its first call only starts its clock
  const long long fields = std::llround(seconds * rate.ltc.framesPerSecond) * 2;
  const double fieldUs = 1e6 / (rate.ltc.framesPerSecond * 2);
  double owed = 0;
  bool playing = false;
  // The card generates from the second frame on (the first has nothing fed yet), and a
  // frame more lets a reader see the last one end.
  for (long long f = 1; f <= fields + 4; ++f) {
    // The rack's work at the field: the master moves, the generator follows it.
    const uint32_t next = host->GetFieldCount() + 1;
    if (next % 2 == 0) {
      const int64_t ms = GetMillisecondTime();
      if (f > 2) master->ProcessVsync(ms, int32_t(next), SAMPLE64(int64_t(0)));
      generator->ChaseTo(master->GetCurrentTime(), master, ms, int32_t(next));
    }
    StepFields(host, clock, fieldUs, &owed);
    processor.ProcessVsyncEvent();
    // A JACK port plays once its cushion is there: two frames. A recorder or reader
    // started after this line hears the code from its start.
    if (!portName.empty() && !playing && host->GetLtcGenerated() >= 2) {
      playing = true;
      std::printf("generating\n");
      std::fflush(stdout);
    }
  }
  const long long generated = host->GetLtcGenerated();
  StopCard();  // completes the output
  // (a sound device's output ends as the device allows; a file's must be whole)
  if (!completed && portName.empty() && out.rfind("alsa:", 0) != 0 && out.rfind("jack:", 0) != 0) {
    std::fprintf(stderr, "ltc gen: the output %s could not be completed\n", out.c_str());
    return 1;
  }
  std::printf("generated %lld frames\n", generated);
  if (!portName.empty()) {
    std::printf("dropouts %llu\n", (unsigned long long)dropouts);
    std::printf("xruns %llu\n", (unsigned long long)xruns);
  }
  return 0;
}

ToolCommand ltcRead("ltc read", "IN.wav|--alsa DEV|--jack PORT [--fps 24|25|30|29.97|30000/1001df] [--fields N]",
                    "plays LTC audio into the host card and prints the card's LTC reader machine per frame", RunRead);
ToolCommand ltcGen("ltc gen",
                   "--tc TC --fps F --seconds S [--rate SR] --out OUT.wav|alsa:DEV|jack:[PORT] [--speed X] [--on-pause]",
                   "runs the card's LTC generator machine after a virtual-controller master and writes its LTC",
                   RunGen);

}  // namespace
