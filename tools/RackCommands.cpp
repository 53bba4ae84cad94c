// orvix-tool rack: machine control through its facade. `rack run` starts machine
// control on the host card (channels on serial devices or ptys, a real-time field
// clock), opens the rack (from a rack file), runs it and prints each machine once a
// second; `rack file dump` prints every field of a rack file; `rack file write` builds
// a rack through the rack's add operations and writes its file.
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "platform/WinText.h"
#include "runtime/FrameRate.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

// Log lines and status lines both go through RackPrint, and the debug sink may be called from
// another thread than the main loop. The lock keeps each printed line whole, but not a group of
// lines: a log line can still fall between two machine lines of PrintRack.
std::mutex g_rackPrint;
// Set by the signal handler and polled by the loop in RunRackRun. A volatile sig_atomic_t is a
// type a handler may write portably.
volatile std::sig_atomic_t g_rackStop = 0;

// Does nothing but set the flag, since printing or locking is not allowed in a signal handler. The
// loop sees the flag within one pass of about 40 ms, then saves and shuts down in the normal way.
void OnRackSignal(int) { g_rackStop = 1; }

void RackPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void RackPrint(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_rackPrint);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Flushes per call so that output read through a pipe appears at once instead of when the buffer
  // fills.
  std::fflush(stdout);
}

// Time source handed to the host card in InstallRackCard; the division by 1000 turns the clock's
// counter into the card's unit.
int64_t RackClockUs() { return CurrentClock().Counter() / 1000; }

// Routes debug output to stdout with the prefix "log ". Trailing line ends are cut first, so
// "abc\r\n" prints as one line "log abc", and text made only of line ends prints nothing. The sink
// stays installed until it is set to nullptr, which the commands do on their way out.
void RackLogLines() {
  plat::SetDebugOutputSink([](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) RackPrint("log %s\n", line.c_str());
  });
}

// Takes decimal text that is used up to its last character: "12" gives 12, while "12x" and empty
// text fail. On failure *value keeps what it held, so callers can preset a default.
bool RackParseLong(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

// The fractional rates are matched as exact text because they need the 1001 denominator; "29.97df"
// differs from "29.97" only in the drop-frame flag. Other text must be a whole number from 1 to
// 120, so "30" gives 30/1 without drop frame.
bool RackParseRate(const std::string& text, FrameRate* rate) {
  if (text == "29.97") *rate = FrameRate(30000, 1001, false);
  else if (text == "29.97df") *rate = FrameRate(30000, 1001, true);
  else if (text == "23.976") *rate = FrameRate(24000, 1001, false);
  else {
    long long n;
    if (!RackParseLong(text, &n) || n <= 0 || n > 120) return false;
    *rate = FrameRate(int32_t(n), 1, false);
  }
  return true;
}

bool RackParseTimecode(const std::string& text, SAMPLE64* t) {
  int h, m, s, f;
  // Catches text after the frame number. "10:00:00:00" fills four fields and passes;
  // "10:00:00:00x" fills five and is refused.
  char tail;
  if (std::sscanf(text.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) != 4) return false;
  // The frame limit of 99 is only a coarse check, because the rate is not looked at here; a frame
  // that SetHMSF leaves undefined is refused below.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 99) return false;
  FRAME frame;
  frame.SetHMSF(h, m, s, f);
  if (frame.IsUndefined()) return false;
  *t = SAMPLE64(frame);
  return true;
}

std::string RackTime(const SAMPLE64& t) { return plat::Utf16ToUtf8(t.ToString(true)); }

/// Adds one machine of "TYPE[:PORT[:PORT2]]" (type texts as rack files store them).
int AddByType(RackController& rack, const std::string& spec) {
  std::string type = spec;
  // Ports that the text leaves out stay kAskPort, so the rack's add operation receives that value
  // instead of a number.
  long long port = RackController::kAskPort, second = RackController::kAskPort;
  const std::size_t colon = spec.find(':');
  if (colon != std::string::npos) {
    type = spec.substr(0, colon);
    std::string rest = spec.substr(colon + 1);
    const std::size_t colon2 = rest.find(':');
    // Without a second colon, colon2 is npos and substr returns the whole rest. For "TYPE:3:4" the
    // rest is "3:4", colon2 is 1, and the ports become 3 and 4. Ports run from 0 to 11, and an
    // empty port as in "TYPE:" is refused.
    if (!RackParseLong(rest.substr(0, colon2), &port) || port < 0 || port > 11) return -2;
    if (colon2 != std::string::npos && (!RackParseLong(rest.substr(colon2 + 1), &second) || second < 0 || second > 11)) {
      return -2;
    }
  }
  // A bad port or an unknown type returns -2, which RunRackWrite reports as a bad machine. Other
  // negative results come from the add operation itself and are reported as a machine that was not
  // added.
  const char* key = RackTypeTextClassKey(type);
  if (key == nullptr) return -2;
  const std::string k = key;
  if (k == "VirtualController") return rack.AddVirtualController();
  if (k == "9PinSlave") return rack.AddNinePinMachine(int(port));
  if (k == "9PinMaster") return rack.AddNinePinSlave(int(port));
  if (k == "LTC Generator") return rack.AddLtcGenerator();
  if (k == "LTCMachine") return rack.AddLtcReader();
  if (k == "PatchMachine") return rack.AddPatchMachine(int(port), int(second));
  if (k == "MIDI Slave") return rack.AddMidiSlave(int(port));
  // Takes every class key not matched above, so a new key returned by RackTypeTextClassKey needs
  // its own line before this one.
  return rack.AddMidiMaster(int(port));
}

/// The host card with the channels asked for, installed for the next start.
plat::HostCommCard* InstallRackCard(const std::map<int, std::string>& channels, const FrameRate& rate) {
  auto card = std::make_unique<plat::HostCommCard>(&RackClockUs, [](const char* text) { plat::DebugOutput(text); });
  // The plain pointer has to be taken before the move below, which leaves card empty. The driver
  // owns the card from then on, so the returned pointer may be used only while the driver keeps
  // it.
  plat::HostCommCard* host = card.get();
  for (const auto& [channel, path] : channels) card->SetChannelPath(channel, path);
  card->SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
  card->SetFieldRate(rate.GetNumerator(), rate.GetDenominator());
  TheCommsCardDriver().InstallDevice(std::move(card));
  return host;
}

void PrintRack(RackController& rack) {
  const Ptr<MachineControlGroup>& group = rack.Rack();
  for (int slot = 0; slot < MachineControlGroup::kSlots; ++slot) {
    const Ptr<VMachine> m = group->GetMachine(slot);
    // Empty slots are skipped but not renumbered, so the printed machine numbers are slot numbers
    // and can have gaps.
    if (!m) continue;
    int port = -1, second = -1;
    rack.GetPorts(m.get(), &port, &second);
    RackPrint("machine %d %s \"%s\" port %d time %s speed %d master %d chase %d locked %d device %llx\n", slot,
              m->GetTypeName(), plat::Utf16ToUtf8(m->GetName()).c_str(), port, RackTime(m->GetCurrentTime()).c_str(),
              int(m->GetSpeed()), int(m->IsTimecodeMaster()), int(m->IsChaseEnabled()), int(IsMachineLocked(*m)),
              (unsigned long long)m->GetDeviceType());
  }
  // Mode code and lock come from the HalvanApi calls and not from the rack argument, so this line
  // describes the rack that the API currently serves.
  RackPrint("rack mode %d \"%s\" lock %d master \"%s\" armed %d\n", HalvanApiGetRackModeCode(),
            HalvanApiRackModeText(HalvanApiGetRackModeCode()), int(HalvanApiIsRackLocked()),
            plat::Utf16ToUtf8(rack.ShowMasterName()).c_str(), int(group->IsDropInArmed()));
}

// --- rack run. ---

int RunRackRun(const std::vector<std::string>& args) {
  std::string file, save, script;
  std::map<int, std::string> channels;
  // A negative count means no limit, and the loop then runs until a signal. With --fields 0 the
  // loop ends before its first tick.
  long long fields = -1;
  FrameRate rate(25, 1, false);
  bool own = false, preroll = false, recordPreroll = false;
  SAMPLE64 in, out;
  bool dropIn = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last matches no branch with this test. It then falls
    // to the final else, since a file name may not start with '-', and gives the usage text.
    const bool more = i + 1 < args.size();
    if (a == "--channel" && more) {
      const std::string v = args[++i];
      const std::size_t eq = v.find('=');
      long long channel;
      if (eq == std::string::npos || !RackParseLong(v.substr(0, eq), &channel) || channel < 0 || channel > 11) {
        return ToolUsage("rack run");
      }
      // Naming a channel twice keeps the last path. Only the first '=' splits, so a path may
      // contain more of them.
      channels[int(channel)] = v.substr(eq + 1);
    } else if (a == "--fields" && more) {
      if (!RackParseLong(args[++i], &fields) || fields < 0) return ToolUsage("rack run");
    } else if (a == "--rate" && more) {
      if (!RackParseRate(args[++i], &rate)) return ToolUsage("rack run");
    } else if (a == "--dropin" && more) {
      const std::string v = args[++i];
      // The first '-' separates the two timecodes, as in 10:00:00:00-10:00:10:00.
      const std::size_t dash = v.find('-');
      if (dash == std::string::npos || !RackParseTimecode(v.substr(0, dash), &in) ||
          !RackParseTimecode(v.substr(dash + 1), &out)) {
        return ToolUsage("rack run");
      }
      dropIn = true;
    } else if (a == "--save" && more) {
      save = args[++i];
    } else if (a == "--script" && more) {
      script = args[++i];
    } else if (a == "--own") {
      own = true;
    } else if (a == "--preroll") {
      preroll = true;
    } else if (a == "--record-preroll") {
      recordPreroll = true;
    } else if (file.empty() && !a.empty() && a[0] != '-') {
      file = a;
    } else {
      return ToolUsage("rack run");
    }
  }
  RackLogLines();
  // The rack's messages ("Found new machine", "Adding new machine", warnings) reach
  // the output through the headless user interface, which also answers its questions.
  const bool ownUI = GetGlobalUI() == nullptr;
  // A user interface that is already set stays in place. The flag also guards the removal on the
  // way out, so only the one set here is taken away.
  if (ownUI) SetGlobalUI(&GetHeadlessUI());
  // The answers are queued before the rack is opened, because opening it can already raise
  // questions. Each line is one answer, and an empty line counts as one too. If the script can't
  // be read, machine control has not started yet, so only the user interface and the sink need
  // undoing.
  if (!script.empty()) {
    std::ifstream answers(script);
    if (!answers) {
      std::fprintf(stderr, "rack run: cannot read %s\n", script.c_str());
      if (ownUI) SetGlobalUI(nullptr);
      plat::SetDebugOutputSink(nullptr);
      return 1;
    }
    for (std::string line; std::getline(answers, line);) GetHeadlessUI().PushAnswer(plat::Utf8ToUtf16(line));
  }
  SetSystemFrameRate(rate);
  // The card has to be installed before HalvanApiStart, which is what brings it into use.
  plat::HostCommCard* host = InstallRackCard(channels, rate);
  HalvanApiInitialise();
  HalvanApiSetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  if (own) HalvanApiSetOwnMachine(Ptr<VMachine>(new VirtualController()), nullptr);
  // A false result does not end the command. The rack still opens and ticks, but pty paths and LTC
  // lines are left out, and --fields is measured by the steady clock instead of the card.
  const bool card = HalvanApiStart(false);
  if (card) {
    for (const auto& [channel, path] : channels) {
      if (path == "pty") RackPrint("channel %d %s\n", channel, host->GetPtyPath(channel).c_str());
    }
  }
  HalvanRackHandle rack = HalvanApiOpenRackWindow(plat::Utf8ToUtf16(file));
  RackPrint("rack open \"%s\" with %d machines\n", plat::Utf16ToUtf8(rack->Rack()->GetName()).c_str(),
            rack->Rack()->GetMachineCount());
  if (dropIn) {
    HalvanApiSetRecordInTime(in);
    HalvanApiSetRecordOutTime(out);
    // Both record times are set before the toggle, so drop-in is switched on with its range in
    // place.
    rack->ToggleDropIn();
  }
  if (preroll) HalvanApiPreroll();
  if (recordPreroll) HalvanApiRecordPreroll();
  std::signal(SIGINT, OnRackSignal);
  std::signal(SIGTERM, OnRackSignal);
  const auto start = std::chrono::steady_clock::now();
  auto nextPrint = start;
  while (!g_rackStop) {
    // With a card the limit is its field count. Without one, each field counts as 20 ms whatever
    // --rate says, so --fields 250 ends after 5 seconds.
    if (fields >= 0 && (card ? host->GetFieldCount() >= uint64_t(fields)
                             : std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(fields * 20))) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // The rack is ticked from this thread about every 40 ms; the checks and printing around it add
    // a little to that interval.
    rack->Tick();
    if (std::chrono::steady_clock::now() >= nextPrint) {
      PrintRack(*rack);
      if (const plat::CardTimecodeBlock* ltc = card ? PciCommsCard().GetLtcBlock() : nullptr) {
        RackPrint("ltc block field %u valid %u value %d\n", host->GetFieldCount(), unsigned(ltc->outputValid),
                  ltc->outputValue);
      }
      // Advances from the planned time and not from now, so the sleep length adds no drift. After
      // a stall longer than a second, the following passes each print until the plan has caught
      // up.
      nextPrint += std::chrono::seconds(1);
    }
  }
  // Shows the final state, since the loop can end up to a second after its last print.
  PrintRack(*rack);
  if (card) {
    RackPrint("ltc generated %lld fields %u\n", (long long)host->GetLtcGenerated(), host->GetFieldCount());
    if (const plat::CardTimecodeBlock* ltc = PciCommsCard().GetLtcBlock()) {
      RackPrint("ltc block valid %u value %d fps %u\n", unsigned(ltc->outputValid), ltc->outputValue, unsigned(ltc->fps));
    }
  }
  int status = 0;
  // Saving needs the open rack, so it comes before HalvanApiShutdown. A failed save sets the exit
  // status, but the shutdown and clean-up below still run.
  if (!save.empty()) {
    if (rack->WriteRackFile(plat::Utf8ToUtf16(save))) {
      RackPrint("saved %s\n", save.c_str());
    } else {
      std::fprintf(stderr, "rack run: cannot write %s\n", save.c_str());
      status = 1;
    }
  }
  HalvanApiShutdown();
  if (ownUI) SetGlobalUI(nullptr);
  plat::SetDebugOutputSink(nullptr);
  return status;
}

// --- rack file dump. ---

uint32_t RackLe32(const std::string& b, std::size_t at) {
  // Starts with the highest byte at offset 3 and shifts downwards, so the bytes 19 00 00 00 give
  // 25. The uint8_t cast keeps a char above 127 from spreading its sign over the higher bits. The
  // caller must have checked that at + 4 lies within the string.
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}
// The low word comes first, then the high word; eight bytes must be present from at onwards.
uint64_t RackLe64(const std::string& b, std::size_t at) {
  return uint64_t(RackLe32(b, at)) | uint64_t(RackLe32(b, at + 4)) << 32;
}

int RunRackDump(const std::vector<std::string>& args) {
  if (args.size() != 1) return ToolUsage("rack file dump");
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "rack file dump: cannot read %s\n", args[0].c_str());
    return 1;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  // tellg gives -1 on failure, which the first test catches. The 1 MiB limit keeps a wrong file
  // from being read into memory whole.
  if (length < 0 || length > (1 << 20)) {
    std::fprintf(stderr, "rack file dump: %s is not a rack file\n", args[0].c_str());
    return 1;
  }
  in.seekg(0);
  std::string b(std::size_t(length), '\0');
  in.read(b.data(), length);
  std::size_t at = 0;
  auto need = [&](std::size_t n) { return at + n <= b.size(); };
  // The fixed header is 106 bytes: 26 of tag text, the version at 26, the name at 30, the preroll
  // at 94 and the machine count at 102. Checking the full length once covers all the header reads
  // below.
  if (!need(106) || b.compare(0, 26, "Halvan Rack File: Version ") != 0) {
    std::printf("not a rack file\n");
    return 1;
  }
  const int32_t version = int32_t(RackLe32(b, 26));
  // strnlen bounds the name to 63 bytes, so a name without a terminating zero can't run on into
  // the preroll.
  std::printf("version %d\nname \"%s\"\npreroll %lld\n", version, std::string(b.c_str() + 30, strnlen(b.c_str() + 30, 63)).c_str(),
              (long long)RackLe64(b, 94));
  const uint32_t count = RackLe32(b, 102);
  std::printf("count %u\n", count);
  at = 106;
  // Stops at 30 records even when the stored count is larger, so a damaged count can't drive a
  // long loop.
  for (uint32_t i = 0; i < count && i < 30; ++i) {
    // 13 bytes are the 9-byte tag and the 4-byte record size that follows it.
    if (!need(13) || b.compare(at, 9, "\nMACHINE ") != 0) {
      std::printf("machine %u: bad tag or short file\n", i);
      return 1;
    }
    at += 9;
    const int32_t size = int32_t(RackLe32(b, at));
    // The size counts from its own first byte, which is why at stays on the size field here and
    // moves by the whole size after printing.
    if (size < 8 || size > 4096 || !need(std::size_t(size))) {
      std::printf("machine %u: bad record size %d\n", i, size);
      return 1;
    }
    std::string r = b.substr(at, std::size_t(size));
    // Pads short records with zeros to 120 bytes so that the fixed offsets below, the last ending
    // at byte 89, can be read without further checks. A 48-byte record therefore prints its port
    // but shows offset 0.
    r.resize(std::max<std::size_t>(r.size(), 120), '\0');
    std::printf("machine %u size %d type \"%s\" port %d master %d chase %d offset %lld port2 %d record %llx edit %llx "
                "preset %d reported %llx\n",
                i, size, std::string(r.c_str() + 8, strnlen(r.c_str() + 8, 32)).c_str(), int32_t(RackLe32(r, 40)),
                r[44], r[45], (long long)RackLe64(r, 48), int32_t(RackLe32(r, 56)), (unsigned long long)RackLe64(r, 64),
                (unsigned long long)RackLe64(r, 72), r[80], (unsigned long long)RackLe64(r, 81));
    at += std::size_t(size);
  }
  // Version 2 adds 26 bytes: mode 1, numerator 4, denominator 4, drop flag 1, and two times of 8
  // each.
  if (version >= 2 && need(26)) {
    std::printf("master mode %d\nrate %d/%d drop %d\nrecord in %lld\nrecord out %lld\n", uint8_t(b[at]),
                int32_t(RackLe32(b, at + 1)), int32_t(RackLe32(b, at + 5)), b[at + 9], (long long)RackLe64(b, at + 10),
                (long long)RackLe64(b, at + 18));
    at += 26;
  }
  // Versions 3 and 4 add one byte each. The increment moves past the first so that the next line
  // reads the second.
  if (version >= 3 && need(1)) std::printf("corrected display %d\n", b[at++]);
  if (version >= 4 && need(1)) std::printf("swap field parity %d\n", b[at++]);
  return 0;
}

// --- rack file write. ---

int RunRackWrite(const std::vector<std::string>& args) {
  std::string outPath, name;
  std::vector<std::string> machines;
  FrameRate rate(25, 1, false);
  // The have flags let values that were not given leave the rack's own settings alone, instead of
  // overwriting them with the local defaults.
  bool haveRate = false, own = false;
  SAMPLE64 in, out;
  bool haveIn = false, haveOut = false;
  long long version = 4;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--machine" && more) {
      machines.push_back(args[++i]);
    } else if (a == "--name" && more) {
      name = args[++i];
    } else if (a == "--rate" && more) {
      if (!RackParseRate(args[++i], &rate)) return ToolUsage("rack file write");
      haveRate = true;
    } else if (a == "--in" && more) {
      if (!RackParseTimecode(args[++i], &in)) return ToolUsage("rack file write");
      haveIn = true;
    } else if (a == "--out" && more) {
      if (!RackParseTimecode(args[++i], &out)) return ToolUsage("rack file write");
      haveOut = true;
    } else if (a == "--version" && more) {
      if (!RackParseLong(args[++i], &version) || version != 4) {
        std::fprintf(stderr, "rack file write: this program writes version 4\n");
        return 2;
      }
    } else if (a == "--own") {
      own = true;
    } else if (outPath.empty() && !a.empty() && a[0] != '-') {
      outPath = a;
    } else {
      return ToolUsage("rack file write");
    }
  }
  if (outPath.empty()) return ToolUsage("rack file write");
  RackLogLines();
  SetSystemFrameRate(rate);
  InstallRackCard({}, rate);
  MultiPortCommProcessor& processor = PciCommsCard();
  // Set before Initialise, so that building the file does not start the thread that follows the
  // fields.
  processor.SetVsyncThreadRuns(false);
  const bool card = processor.Initialise(false);
  int status = 0;
  {
    // The rack gets a pointer to the processor, or null when the card did not start. The
    // surrounding block ends the rack's life before the processor is shut down and the device
    // closed.
    RackController rack(card ? &processor : nullptr);
    if (own) rack.SetSingleMachine(Ptr<VMachine>(new VirtualController()));
    if (haveRate) rack.Rack()->SetFrameRate(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
    // Goes on after a bad machine so that each one is reported. The last failure decides the exit
    // status, 2 for a bad text and 1 for a refused add, and either one prevents the file from
    // being written.
    for (const std::string& spec : machines) {
      const int slot = AddByType(rack, spec);
      if (slot == -2) {
        std::fprintf(stderr, "rack file write: bad machine %s\n", spec.c_str());
        status = 2;
      } else if (slot < 0) {
        std::fprintf(stderr, "rack file write: the machine %s was not added\n", spec.c_str());
        status = 1;
      }
    }
    if (!name.empty()) rack.Rack()->SetName(plat::Utf8ToUtf16(name));
    if (haveIn) rack.Rack()->SetRecordIn(in);
    if (haveOut) rack.Rack()->SetRecordOut(out);
    if (status == 0 && !rack.WriteRackFile(plat::Utf8ToUtf16(outPath))) {
      std::fprintf(stderr, "rack file write: cannot write %s\n", outPath.c_str());
      status = 1;
    }
  }
  if (card) processor.Shutdown();
  TheCommsCardDriver().CloseDevice();
  plat::SetDebugOutputSink(nullptr);
  return status;
}

// RunRackRun passes the same command words to ToolUsage, so a renamed command needs both places
// changed; the same holds for the two commands below.
ToolCommand rackRun("rack run",
                    "[FILE.avr] [--channel N=PATH|pty]... [--own] [--fields N] [--rate R] [--preroll] "
                    "[--record-preroll] [--dropin IN-OUT] [--save OUT.avr] [--script ANSWERS]",
                    "starts machine control on the host card, opens the rack and prints each machine once a second, "
                    "the rack mode code and lock",
                    RunRackRun);
ToolCommand rackFileDump("rack file dump", "FILE.avr", "prints every field of a rack file", RunRackDump);
ToolCommand rackFileWrite("rack file write",
                          "OUT.avr --machine TYPE[:PORT[:PORT2]]... [--own] [--name N] [--rate R] [--in TC] "
                          "[--out TC] [--version V]",
                          "adds the machines through the rack's add operations and writes its rack file",
                          RunRackWrite);

}  // namespace
