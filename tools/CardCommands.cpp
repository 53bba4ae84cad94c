// orvix-tool card: the comm card on this computer. `card run` opens the host card
// (channels on serial devices or ptys, a real-time field clock) through the access
// layer and the port layer and serves it until the fields are done or a signal comes;
// `card vsync` drives the vsync service from a stepped field clock (with --ltc-gen it
// feeds the card's LTC generator machine after a virtual-controller master); `card
// regs` prints the register writes of the set-up and of a few register operations.
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "control/card/CommsCardDriver.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/machines/LTCGeneratorMachine.h"
#include "control/machines/VirtualController.h"
#include "platform/DebugOutput.h"
#include "platform/HostCommCard.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

// Held by Print for the whole of one line, so lines printed from different threads do not mix.
std::mutex g_print;
// The handler does nothing but set this flag, since little else is allowed inside a signal
// handler; the loop in RunCard polls it and does the actual shutdown.
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// The attribute sits on a separate declaration because GCC does not accept it on a definition. It
// makes the compiler check each call's arguments against its format string.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Print(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_print);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// Handed to the card as a function, so the card reads the current clock at each call; in `card
// vsync` that is the manual clock, which moves only when stepped.
int64_t ClockUs() { return CurrentClock().Counter() / 1000; }

/// Log lines go to standard output as "log TEXT", in order with the tool's own lines.
void PrintLogLines() {
  // The sink is global and the lambda captures nothing, so it may outlive this call; the commands
  // remove it as their last step, which keeps the log lines of the shutdown visible.
  plat::SetDebugOutputSink([](std::string_view text) {
    if (text == "\r\n" || text.empty()) return;
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) Print("log %s\n", line.c_str());
  });
}

// Accepts a text only when all of it is a number, and leaves *value untouched otherwise. A number
// too large for long long comes back clamped to the limit, so range checks belong to the caller.
bool ParseLong(const std::string& text, long long* value, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  // Catches trailing characters, as in "12x", and also a text with no digits, where end stays at
  // the start.
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

// The range 0 to kCardChannels - 1 matters beyond parsing: RunCard uses the channel directly as an
// index into the shared block's arrays when it dumps them.
bool ParseChannel(const std::string& text, int* channel) {
  long long v;
  if (!ParseLong(text, &v) || v < 0 || v >= plat::kCardChannels) return false;
  *channel = int(v);
  return true;
}

/// "N=VALUE" with N a channel.
bool SplitChannel(const std::string& text, int* channel, std::string* value) {
  // Splits at the first '=', so a device path may itself contain that sign.
  const std::size_t at = text.find('=');
  if (at == std::string::npos) return false;
  *value = text.substr(at + 1);
  return ParseChannel(text.substr(0, at), channel);
}

// Takes a whole number, a fraction such as "30000/1001", or one of three decimal names. Other
// decimals, such as "59.94", are refused because ParseLong stops at the point. The third FrameRate
// argument is false on each path.
bool ParseRate(const std::string& text, FrameRate* rate) {
  const std::size_t slash = text.find('/');
  long long n, d = 1;
  if (slash == std::string::npos) {
    if (text == "29.97") {
      *rate = FrameRate(30000, 1001, false);
      return true;
    }
    if (text == "23.976" || text == "23.98") {
      *rate = FrameRate(24000, 1001, false);
      return true;
    }
    if (!ParseLong(text, &n)) return false;
  } else if (!ParseLong(text.substr(0, slash), &n) || !ParseLong(text.substr(slash + 1), &d)) {
    return false;
  }
  // The upper bound also keeps both casts to int32_t from losing anything.
  if (n <= 0 || d <= 0 || n > 1000000 || d > 1000000) return false;
  *rate = FrameRate(int32_t(n), int32_t(d), false);
  return true;
}

// Spaces and colons are dropped before pairing, so "90 3c:7f" becomes "903c7f" and gives three
// bytes. Bytes are appended as they are parsed, so after a failure out may hold some of them and
// should be discarded.
bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ':') digits += c;
  }
  // Two digits make a byte, hence the even count and the limit of twice the transfer size.
  if (digits.empty() || digits.size() % 2 != 0 || digits.size() > 2 * plat::kCardTransferData) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    long long v;
    if (!ParseLong(digits.substr(i, 2), &v, 16)) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

// Labels the values by number instead of by name; the argument list gives the meaning, so +12 is
// fps and +24 the catch stamp. The calls for the LTC block pass -1, since it belongs to no
// channel.
void DumpTimecodeBlock(const char* name, int channel, const plat::CardTimecodeBlock& b) {
  Print("%s %d: +0 %d +4 %d +8 %d +12 %u +13 %u +14 %u +15 %u +16 %d +24 %lld +32 %d +36 %u +37 %u\n", name, channel,
        b.size, b.frameOffset, b.caughtFrame, b.fps, b.drop, b.outputValid, b.outputRelative, b.caughtCount,
        (long long)b.caughtStamp, b.outputValue, b.senseCountdown, b.senseData);
}

// --- card run. ---

struct RunOptions {
  // Keyed by channel, so a repeated --channel for the same number replaces the earlier path. The
  // value is a device path or the word "pty".
  std::map<int, std::string> channels;
  // Negative means no limit: the card is served until a signal comes.
  long long fields = -1;
  FrameRate rate;
  std::map<int, std::pair<int, int>> modes;  // channel -> mode, frames per second (-1: from the rate)
  std::map<int, std::pair<int32_t, int>> replies;
  // A list and not a map, so several sends to one channel are all kept and go out in command-line
  // order.
  std::vector<std::pair<int, std::vector<uint8_t>>> sends;
  bool trace = false;
  bool dumpBlock = false;
};

bool ParseRun(const std::vector<std::string>& args, RunOptions* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that lacks its value fails this test, falls through to the last branch and so ends
    // as a usage error.
    const bool more = i + 1 < args.size();
    int channel;
    std::string value;
    if (a == "--trace") {
      o->trace = true;
    } else if (a == "--dump-block") {
      o->dumpBlock = true;
    } else if (a == "--channel" && more) {
      if (!SplitChannel(args[++i], &channel, &value)) return false;
      o->channels[channel] = value;
    } else if (a == "--fields" && more) {
      if (!ParseLong(args[++i], &o->fields) || o->fields < 0) return false;
    } else if (a == "--rate" && more) {
      if (!ParseRate(args[++i], &o->rate)) return false;
    } else if (a == "--mode" && more) {
      if (!SplitChannel(args[++i], &channel, &value)) return false;
      // -1 marks a frame rate that was not given; RunCard then fills in the rounded --rate. An
      // explicit 0 is kept as 0.
      long long mode, fps = -1;
      const std::size_t colon = value.find(':');
      // Without a colon, substr(0, npos) is the whole value, so "N=K" and "N=K:FPS" share this
      // line.
      if (!ParseLong(value.substr(0, colon), &mode) || mode < 0 || mode > 7) return false;
      if (colon != std::string::npos && (!ParseLong(value.substr(colon + 1), &fps) || fps < 0 || fps > 255)) {
        return false;
      }
      o->modes[channel] = {int(mode), int(fps)};
    } else if (a == "--reply" && more) {
      if (!SplitChannel(args[++i], &channel, &value)) return false;
      // The device type is read as hexadecimal, unlike the frame, and must fit 16 bits because
      // RunCard stores it as two bytes.
      long long frame, type = 0x2025;
      const std::size_t colon = value.find(':');
      if (!ParseLong(value.substr(0, colon), &frame) || frame < 0 || frame > 0x7FFFFFFF) return false;
      if (colon != std::string::npos && (!ParseLong(value.substr(colon + 1), &type, 16) || type < 0 || type > 0xFFFF)) {
        return false;
      }
      // Holds the frame first and the device type second, the order in which RunCard reads them
      // back.
      o->replies[channel] = {int32_t(frame), int(type)};
    } else if (a == "--send" && i + 2 < args.size()) {
      std::vector<uint8_t> bytes;
      if (!ParseChannel(args[i + 1], &channel) || !ParseHexBytes(args[i + 2], &bytes)) return false;
      o->sends.emplace_back(channel, std::move(bytes));
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// The data pointer is no address: RunCard stores the channel number in it, and it must only be
// cast back.
void PrintByte(void* data, uint8_t byte) {
  Print("rx %d %02x\n", int(reinterpret_cast<intptr_t>(data)), byte);
}

// Configures the card before installing it, starts the processor, then connects the ports and
// fills the shared blocks before any serving. The teardown at the end goes in the opposite
// direction.
int RunCard(const std::vector<std::string>& args) {
  RunOptions o;
  if (!ParseRun(args, &o)) return ToolUsage("card run");
  PrintLogLines();
  SetSystemFrameRate(o.rate);
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  // InstallDevice takes the unique_ptr and leaves it empty, so this raw pointer is the way to
  // reach the card afterwards. It must not be used once CloseDevice has been called.
  plat::HostCommCard* host = card.get();
  for (const auto& [channel, path] : o.channels) card->SetChannelPath(channel, path);
  card->SetFieldClock(plat::HostCommCard::FieldClock::kRealTime);
  card->SetFieldRate(o.rate.GetNumerator(), o.rate.GetDenominator());
  TheCommsCardDriver().InstallDevice(std::move(card));
  MultiPortCommProcessor& processor = PciCommsCard();
  if (!processor.Initialise(false)) {
    std::fprintf(stderr, "card run: the card did not start\n");
    return 1;
  }
  for (const auto& [channel, path] : o.channels) {
    // The path is asked for after Initialise has succeeded; the user needs it to open the other
    // end of the pty.
    if (path == "pty") Print("channel %d %s\n", channel, host->GetPtyPath(channel).c_str());
  }
  // Every opened channel is connected; its bytes come through the port layer.
  std::vector<SinglePortConnection*> connections;
  for (const auto& [channel, path] : o.channels) {
    SinglePortConnection* c = processor.ConnectPort(channel);
    // A channel that gives no connection is skipped, and the run goes on with the others.
    if (c == nullptr) continue;
    connections.push_back(c);
    // Without --trace the port is still connected, but its bytes are not printed.
    if (o.trace) c->SetReceiveCallback(&PrintByte, reinterpret_cast<void*>(intptr_t(channel)));
  }
  for (const auto& [channel, mode] : o.modes) {
    TheCommsCardDriver().SetReadNotify(channel, mode.first);
    plat::CardTimecodeBlock* tc = processor.GetKernelPortBlock(channel);
    // The block may be absent; the read mode above is set all the same, only the rate fields are
    // left out.
    if (tc != nullptr) {
      tc->fps = uint8_t(mode.second >= 0 ? mode.second : o.rate.GetRoundedRate());
      tc->drop = o.rate.IsDropFrame() ? 1 : 0;
    }
  }
  for (const auto& [channel, reply] : o.replies) {
    plat::CardReplyBlock* r = processor.GetReplyBlock(channel);
    if (r == nullptr) continue;
    // Clears the whole block so that fields not set below read as zero. The cast to void* tells
    // the compiler that overwriting the object bytewise is intended.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->currentFrame = reply.first;
    r->currentFps = uint8_t(o.rate.GetRoundedRate());
    r->currentDrop = o.rate.IsDropFrame() ? 1 : 0;
    // Splits the type into its two bytes: the default 0x2025 gives 0x20 here and 0x25 below.
    r->deviceTypeHigh = uint8_t(reply.second >> 8);
    r->deviceTypeLow = uint8_t(reply.second & 0xFF);
  }
  for (const auto& [channel, bytes] : o.sends) {
    // A failed send is reported but does not end the run.
    if (!processor.SendBytes(channel, int(bytes.size()), bytes.data())) Print("send on channel %d failed\n", channel);
  }
  // Served from the first fields on: what arrives then has a vsync count to be caught at.
  for (int waited = 0; host->GetFieldCount() < 2 && waited < 5000; waited += 5) {
    // At 5 ms a round the wait gives up after about five seconds, and the run then continues even
    // if the two fields have not come.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Print("card running\n");
  // Until these calls a signal has its default effect and ends the process without the teardown
  // below.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::map<int, int64_t> caught;  // the stamp of each channel's last catch
  // The limit is compared with the card's own field count, which includes the fields that passed
  // during the wait above, so a limit of 2 or less can end the loop at once.
  while (!g_stop && (o.fields < 0 || host->GetFieldCount() < uint64_t(o.fields))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const auto& [channel, path] : o.channels) {
      const plat::CardTimecodeBlock* tc = processor.GetKernelPortBlock(channel);
      // The stamp identifies a catch: zero means none yet, and an unchanged stamp was already
      // printed. As this polls every 5 ms, only the latest of several catches between two polls is
      // shown.
      if (tc == nullptr || tc->caughtStamp == 0 || caught[channel] == tc->caughtStamp) continue;
      caught[channel] = tc->caughtStamp;
      Print("catch %d frame %d offset %d count %d\n", channel, tc->caughtFrame, tc->frameOffset, tc->caughtCount);
    }
  }
  // Done before the shutdown, while the processor still has the block; when there is none, the
  // dump is left out.
  if (o.dumpBlock && processor.GetSharedBlock() != nullptr) {
    const plat::CardSharedBlock* b = processor.GetSharedBlock();
    Print("block size %u signature %08x count %u\n", b->size, b->signature, plat::LoadVsyncCount(b));
    for (const auto& [channel, path] : o.channels) {
      DumpTimecodeBlock("port", channel, b->portBlock[channel]);
      const plat::CardChannelData& d = b->channelData[channel];
      Print("data %d: +192 %d +404 %d +408 %d +412 %d\n", channel, d.queueIndex, d.activeSensing, d.editOnCount,
            d.editOffCount);
    }
    DumpTimecodeBlock("ltc", -1, b->ltcBlock);
  }
  // The ports are disconnected while the processor still runs, and the connection objects, which
  // this function deletes itself, go last, when neither processor nor device is active any more.
  for (const auto& [channel, path] : o.channels) processor.DisconnectPort(channel);
  processor.Shutdown();
  TheCommsCardDriver().CloseDevice();
  for (SinglePortConnection* c : connections) delete c;
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// --- card vsync. ---

/// The rack's work at each field for --ltc-gen: on the field the machines are served
/// (the second of a frame) the master moves and the generator follows it, before the
/// vsync service feeds the card from the generator.
struct LtcGenRack {
  // Both machines stay null unless --ltc-gen is given, and LtcGenField relies on that to do no
  // more than print.
  Ptr<VMachine> master;
  Ptr<VMachine> generator;
  bool printDispatch = true;
};

// Reached in two ways: as the processor's vsync callback, and by a direct call from RunVsync with
// --no-share. The time stamp arrives as two 32-bit halves; low 5 and high 1 make 4294967301.
void LtcGenField(void* data, int32_t accurate, uint32_t fieldOne, int32_t num, int32_t den, int32_t flag,
                 uint32_t perFrameWord, uint32_t low, uint32_t high, uint32_t count) {
  auto* rack = static_cast<LtcGenRack*>(data);
  if (rack->printDispatch) {
    Print("dispatch %u field %08x accurate %d rate %d/%d flag %d per-frame %u stamp %lld\n", count, fieldOne,
          accurate, num, den, flag, perFrameWord, (long long)(uint64_t(low) | uint64_t(high) << 32));
  }
  // A nonzero fieldOne marks the first field of a frame, so the machines move once per frame, on
  // the second.
  if (!rack->master || fieldOne != 0) return;
  const int64_t ms = int64_t(uint64_t(low) | uint64_t(high) << 32);
  // The master must move before the generator chases it, or the generator would follow the
  // position of the frame before.
  rack->master->ProcessVsync(ms, int32_t(count), SAMPLE64(int64_t(0)));
  rack->generator->ChaseTo(rack->master->GetCurrentTime(), rack->master, ms, int32_t(count));
}

/// "FRAME@SPEED": the master's start as a frame count or HH:MM:SS:FF at 25 fps, and its
/// speed (10000 is play).
bool ParseLtcGen(const std::string& text, int32_t* frame, int32_t* speed) {
  // For example "01:00:00:00@10000" gives frame 3600 * 25 = 90000 and speed 10000.
  const std::size_t at = text.find('@');
  long long v;
  if (at == std::string::npos || !ParseLong(text.substr(at + 1), &v) || v < -1000000 || v > 1000000) return false;
  *speed = int32_t(v);
  const std::string start = text.substr(0, at);
  int h, m, s, f;
  char tail;
  // The extra %c detects trailing text: "1:2:3:4x" yields 5 conversions and is not taken as a time
  // code. A plain count such as "500" yields 1 and goes on to ParseLong.
  if (std::sscanf(start.c_str(), "%d:%d:%d:%d%c", &h, &m, &s, &f, &tail) == 4) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f > 24) return false;
    *frame = ((h * 60 + m) * 60 + s) * 25 + f;
    return true;
  }
  // The limit is one day at 25 fps, 2160000 frames, the same range that the time code form can
  // reach.
  if (!ParseLong(start, &v) || v < 0 || v >= 25LL * 86400) return false;
  *frame = int32_t(v);
  return true;
}

// Runs without real time: each round advances the manual clock, steps the card by one field and
// calls the vsync service on this thread, so the output depends on the arguments and not on
// scheduling.
int RunVsync(const std::vector<std::string>& args) {
  long long fields = -1;
  bool ltcGen = false, noShare = false;
  int32_t genFrame = 0, genSpeed = 0;
  std::vector<std::pair<long long, long long>> skips;  // at, count
  // The length of one step in microseconds; the default makes 50 fields a second.
  double fieldUs = 20000;
  bool perFrame = false, stamps = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--fields" && more) {
      if (!ParseLong(args[++i], &fields) || fields < 0 || fields > 10000000) return ToolUsage("card vsync");
    } else if (a == "--skip" && more) {
      const std::string v = args[++i];
      const std::size_t at = v.find('@');
      long long k, f;
      if (at == std::string::npos || !ParseLong(v.substr(0, at), &k) || !ParseLong(v.substr(at + 1), &f) || k < 1 ||
          f < 0) {
        return ToolUsage("card vsync");
      }
      // Stored with the field first and the count second, the reverse of the K@F on the command
      // line.
      skips.emplace_back(f, k);
    } else if (a == "--span" && more) {
      long long us;
      if (!ParseLong(args[++i], &us) || us < 10 || us > 100000000) return ToolUsage("card vsync");
      // The argument counts tenths of a microsecond: 200000 gives the default 20000, and 166833
      // gives 16683.3.
      fieldUs = double(us) / 10.0;
    } else if (a == "--stamps" && more) {
      char* end = nullptr;
      const double ms = std::strtod(args[++i].c_str(), &end);
      // Written as a negated range so that "nan", which strtod accepts and which fails both
      // comparisons, is refused too.
      if (end == nullptr || *end != 0 || !(ms > 0.1 && ms < 10000)) return ToolUsage("card vsync");
      // MS is the length of a frame, so a field gets half: 40 gives 20000 microseconds.
      fieldUs = ms * 1000.0 / 2.0;
      stamps = true;
    } else if (a == "--per-frame") {
      perFrame = true;
    } else if (a == "--ltc-gen" && more) {
      if (!ParseLtcGen(args[++i], &genFrame, &genSpeed)) return ToolUsage("card vsync");
      ltcGen = true;
    } else if (a == "--no-share") {
      noShare = true;
    } else {
      return ToolUsage("card vsync");
    }
  }
  // --fields is required, though 0 is allowed, and --no-share has a meaning only together with
  // --ltc-gen.
  if (fields < 0 || (noShare && !ltcGen)) return ToolUsage("card vsync");
  if (ltcGen) SetSystemFrameRate(FrameRate(25, 1, false));
  // With one interrupt per frame a step covers a whole frame, so the halving is undone. This waits
  // until the options are all read, so that their order does not matter.
  if (stamps && perFrame) fieldUs *= 2;
  // Must exist before the card and the processor are set up, so that they see manual time from the
  // start.
  ScopedManualClock clock;
  PrintLogLines();
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  host->SetPerFrameInterrupt(perFrame);
  if (stamps) host->SetReportedVersion(171);  // a card that gives no interrupt span
  TheCommsCardDriver().InstallDevice(std::move(card));
  MultiPortCommProcessor& processor = PciCommsCard();
  // Set before Initialise, so that no thread serves the vsync events alongside the loop below,
  // which calls ProcessVsyncEvent itself.
  processor.SetVsyncThreadRuns(false);
  if (!processor.Initialise(false)) {
    std::fprintf(stderr, "card vsync: the card did not start\n");
    return 1;
  }
  LtcGenRack rack;
  if (ltcGen) {
    // Without shared memory the card is fed the generator's digits.
    if (noShare) processor.StopMemorySharing();
    rack.printDispatch = false;
    rack.generator = processor.GetLtcGeneratorMachine();
    rack.generator->SetFrameRate(25, 1, false);
    rack.master = Ptr<VMachine>(new VirtualController());
    rack.master->SetFrameRate(25, 1, false);
    rack.master->SetReportedPosition(SAMPLE64(FRAME(genFrame)), 0, 0);
    // Speed 0 leaves the master standing at its start position; any other speed, negative ones
    // included, goes through Varispeed.
    if (genSpeed == 10000) rack.master->Play();
    else if (genSpeed != 0) rack.master->Varispeed(genSpeed);
    // The result is thrown away on purpose: it removes the set-up's register writes, so that the
    // first frame's output shows only its own.
    host->TakeRegisterTrace();
  }
  processor.SetVsyncCallback(&LtcGenField, &rack);
  // Carries the fraction of a microsecond that the clock cannot take. With 16683.3 a field the
  // steps are 16683 three times and then 16684, so the total does not drift.
  double owed = 0;
  for (long long f = 1; f <= fields; ++f) {
    owed += fieldUs;
    const int64_t step = int64_t(owed);
    owed -= double(step);
    clock->AdvanceMicroseconds(step);
    // The clock has already moved, so the card meets this field at its new time.
    host->StepField();
    bool serve = true;
    for (const auto& [at, count] : skips) {
      // A skip K@F leaves out K - 1 services: 3@10 drops fields 11 and 12, and the service at 13
      // finds three new fields. K = 1 drops nothing.
      if (f > at && f < at + count) serve = false;
    }
    if (serve) processor.ProcessVsyncEvent();
    const uint32_t at = host->GetFieldCount();
    int64_t stamp = processor.LookupVsyncTime(at);
    if (noShare && serve) {
      // No shared block, so no vsync service: the field's rack work and the feed, as
      // the service would run them.
      stamp = GetMillisecondTime();
      // Odd counts are first fields and even counts second ones, which matches the even-count test
      // before the printing below.
      const bool first = (at & 1) != 0;
      LtcGenField(&rack, 1, first ? MultiPortCommProcessor::kFieldOne : 0, 25, 1, 0, 0, uint32_t(uint64_t(stamp)),
                  uint32_t(uint64_t(stamp) >> 32), at);
      // Comes after LtcGenField, so that the card is fed from the position the generator has just
      // taken.
      processor.FeedLtcGenerator(first, stamp, at);
    }
    // Prints once per frame, on the second field, when the generator has just moved; a frame whose
    // second field was skipped prints nothing.
    if (!ltcGen || !serve || at % 2 != 0) continue;
    // What the vsync service gave the card for this frame.
    const int32_t position = FRAME(rack.generator->GetPlayHeadAt(int32_t(at), stamp)).GetValue();
    // With shared memory the values are read back from the block; without it the only evidence is
    // the register trace, from which the lines starting with "ltc digits " are picked.
    if (const plat::CardTimecodeBlock* b = processor.GetLtcBlock()) {
      Print("ltcgen %u position %d speed %d relative %u value %d fps %u drop %u valid %u\n", at, position,
            rack.generator->GetSpeed(), b->outputRelative, b->outputValue, b->fps, b->drop, b->outputValid);
    } else {
      for (const std::string& line : host->TakeRegisterTrace()) {
        if (line.rfind("ltc digits ", 0) == 0) Print("ltcgen %u position %d %s\n", at, position, line.c_str());
      }
    }
  }
  const uint32_t count = host->GetFieldCount();
  Print("lookup %u %lld\n", count, (long long)processor.LookupVsyncTime(count));
  // Looks up an older field as well, one second back at the default step, to show what the
  // processor keeps of past fields.
  Print("lookup %u %lld\n", count - 50, (long long)processor.LookupVsyncTime(count - 50));
  if (const plat::CardTimecodeBlock* ltc = processor.GetLtcBlock()) DumpTimecodeBlock("ltc", -1, *ltc);
  processor.Shutdown();
  TheCommsCardDriver().CloseDevice();
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// --- card regs. ---

int RunRegs(const std::vector<std::string>& args) {
  if (!args.empty()) return ToolUsage("card regs");
  PrintLogLines();
  auto card = std::make_unique<plat::HostCommCard>(&ClockUs, [](const char* text) { plat::DebugOutput(text); });
  plat::HostCommCard* host = card.get();
  TheCommsCardDriver().InstallDevice(std::move(card));
  MultiPortCommProcessor& processor = PciCommsCard();
  // Keeps vsync service off a thread of its own, so its writes cannot land in the trace of an
  // unrelated step.
  processor.SetVsyncThreadRuns(false);
  if (!processor.Initialise(false)) {
    std::fprintf(stderr, "card regs: the card did not start\n");
    return 1;
  }
  // Taking the trace also empties it, so each call prints only the writes made since the one
  // before.
  auto flush = [&](const char* step) {
    for (const std::string& line : host->TakeRegisterTrace()) Print("%s: %s\n", step, line.c_str());
  };
  flush("set-up");
  CommsCardDriver& driver = TheCommsCardDriver();
  // The steps capture the driver and processor by reference, which holds because they are run
  // inside this function, before the shutdown.
  struct Step {
    const char* name;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"baud 31250", [&] { driver.SetBaudRate(6, 31250); }},
      {"baud 12345", [&] { driver.SetBaudRate(6, 12345); }},
      {"vsync line 300 field 0", [&] { driver.CommsCardSetVsyncLine(300, 0); }},
      {"ltc 29.97", [&] { driver.SetLtcDivisor(29.97); }},
      {"ltc 50", [&] { driver.SetLtcDivisor(50); }},
      {"ltc generator 30000/1001 on pause",
       [&] {
         // The cast is needed because the processor returns the generator as a plain VMachine,
         // while SetLtcOnPause is called on the derived class.
         const Ptr<VMachine> generator = processor.GetLtcGeneratorMachine();
         static_cast<LTCGeneratorMachine*>(generator.get())->SetLtcOnPause(true);
         generator->SetFrameRate(30000, 1001, true);
       }},
  };
  for (const Step& s : steps) {
    // The heading is printed before the step runs, so a step that writes no register still shows
    // up.
    Print("# %s\n", s.name);
    s.run();
    flush(s.name);
  }
  processor.Shutdown();
  TheCommsCardDriver().CloseDevice();
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// Built at program start, when its constructor receives the handler. The name should stay equal to
// the string that RunCard passes to ToolUsage.
ToolCommand cardRun("card run",
                    "[--channel N=PATH|pty]... [--fields N] [--rate R] [--mode N=K[:FPS]]... "
                    "[--reply N=FRAME[:DEVTYPE]] [--send N HEX] [--trace] [--dump-block]",
                    "opens the host card and serves it: ptys printed as \"channel N PATH\", received bytes and "
                    "catches printed, the shared block at the end",
                    RunCard);
// The nested brackets show what RunVsync enforces: --no-share is refused without --ltc-gen.
ToolCommand cardVsync("card vsync",
                      "--fields N [--skip K@F]... [--span US] [--per-frame] [--stamps MS] "
                      "[--ltc-gen FRAME@SPEED [--no-share]]",
                      "drives the vsync service from a stepped field clock and prints every dispatch, or with "
                      "--ltc-gen what it feeds the card from the LTC generator per frame",
                      RunVsync);
// The usage text is empty because RunRegs refuses any argument.
ToolCommand cardRegs("card regs", "",
                     "prints the register writes of the card's set-up, baud rates, the vsync line and the LTC divisor",
                     RunRegs);

}  // namespace
