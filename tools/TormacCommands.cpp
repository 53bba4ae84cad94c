// orvix-tool tormac: the driver card, "\\.\Tormac" (the comm-card driver over the
// simulated PCI card). `tormac run` opens it through the program's access layer and
// port layer and serves it, printing each pty as "channel N PATH", every answer the
// card gives a 9-pin controller on its own, every byte the port layer receives, every
// time the card catches and every MIDI time it assembles, with the card's video
// reference at 50 or 59.94 fields, LTC given as digits or audio and MIDI timecode sent
// on a channel; `tormac ioctl` sends raw requests to the driver and prints each status
// and output; `tormac time` prints the card's time arithmetic.
//
// A phase script (--phase-script) has one field a line: "1" (field one), "0" (field two),
// "next" (the other of the last) or "drop" (no edge in that field's slot), then any of
// "absent" (no video), "nobi", "notri" (that sync misses the field), "late=US",
// "early=US"; "#" starts a comment. After the script the fields alternate.
#include <chrono>
#include <csignal>
#include <cstdarg>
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
#include <fstream>
#include <optional>
#include <sstream>

#include "driver/SerialChannelEngine.h"
#include "driver/TimecodeArithmetic.h"
#include "driver/TimecodeEngine.h"
#include "driver/TormacCommCard.h"
#include "platform/DebugOutput.h"
#include "platform/FieldClock.h"
#include "platform/LtcAudio.h"
#include "platform/LtcFrame.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"
#include "tools/ToolCommand.h"

namespace {

// Held for a whole line, as Say is also called from the callbacks handed to the driver and the
// port layer.
std::mutex g_tormacPrint;
// The handler does no more than set this flag; the loop in RunTormac sees it on its next pass and
// then shuts down in order.
volatile std::sig_atomic_t g_tormacStop = 0;

void OnTormacSignal(int) { g_tormacStop = 1; }

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_tormacPrint);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  // Flushed line by line, so a program reading through a pipe gets a pty's path while the card is
  // still running.
  std::fflush(stdout);
}

// Sends the program's debug output through Say, one "log" line for each text. Line ends are cut
// off first because Say's format adds its own, and a text with nothing else in it is dropped.
void LogLinesToOutput() {
  plat::SetDebugOutputSink([](std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) Say("log %s\n", line.c_str());
  });
}

// The whole text has to be a number, and *value is untouched on failure. Base 0 takes "0x10" as
// well as "16". A number too large for long long is clamped by strtoll, so it then fails the
// caller's range check.
bool Number(const std::string& text, long long* value, int base = 10) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, base);
  if (end == nullptr || *end != 0) return false;
  *value = v;
  return true;
}

bool Channel(const std::string& text, int* channel) {
  long long v;
  if (!Number(text, &v) || v < 0 || v >= plat::kCardChannels) return false;
  *channel = int(v);
  return true;
}

// Splits at the first "=", so the value may hold more of them: "3=/dev/a=b" gives channel 3 and
// "/dev/a=b". An empty value passes here.
bool ChannelValue(const std::string& text, int* channel, std::string* value) {
  const std::size_t at = text.find('=');
  if (at == std::string::npos) return false;
  *value = text.substr(at + 1);
  return Channel(text.substr(0, at), channel);
}

// Spaces and colons are only separators: "90 3c:7f" becomes the digits 903c7f and adds the bytes
// 90, 3c and 7f. The bytes are appended to what `out` already holds. Empty text succeeds and adds
// nothing, so a caller that needs bytes has to check for them.
bool Hex(const std::string& text, std::vector<uint8_t>* out, std::size_t limit) {
  std::string digits;
  for (char c : text) {
    if (c != ' ' && c != ':') digits += c;
  }
  if (digits.size() % 2 != 0 || digits.size() > 2 * limit) return false;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    long long v;
    if (!Number(digits.substr(i, 2), &v, 16)) return false;
    out->push_back(uint8_t(v));
  }
  return true;
}

std::string HexOf(const uint8_t* bytes, std::size_t n) {
  std::string s;
  // Room for the space, two digits and the closing zero.
  char two[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, i ? " %02x" : "%02x", bytes[i]);
    s += two;
  }
  return s;
}

// Prints the fields under "+N" labels instead of names. The LTC block belongs to no channel and is
// printed with channel -1.
void PrintTimecodeBlock(const char* name, int channel, const plat::CardTimecodeBlock& b) {
  Say("%s %d: +0 %d +4 %d +8 %d +12 %u +13 %u +14 %u +15 %u +16 %d +24 %lld +32 %d +36 %u +37 %u\n", name, channel,
      b.size, b.frameOffset, b.caughtFrame, b.fps, b.drop, b.outputValid, b.outputRelative, b.caughtCount,
      (long long)b.caughtStamp, b.outputValue, b.senseCountdown, b.senseData);
}

// --- tormac run. ---

struct TormacRun {
  // Keyed by channel, so a later --pty or --channel for the same channel replaces the earlier one.
  // The sends below are a list instead: they go out in the order given, and a channel may have
  // several.
  std::map<int, std::string> channels;  // "pty" or a device path
  std::vector<std::pair<int, int>> loopbacks;
  std::vector<std::pair<int, int>> echoes;
  std::map<int, std::pair<int, int>> modes;  // channel -> mode, capture rate (-1: from the rate)
  std::map<int, std::pair<int32_t, int>> replies;
  std::vector<std::pair<int, std::vector<uint8_t>>> sends;
  FrameRate rate;
  // -1 leaves the driver's trace setting alone; 0 is a mask like any other and is passed on.
  long long traceMask = -1;
  // -1 runs until a signal comes; 0 ends the loop on its first pass, which still prints the
  // closing counters.
  long long seconds = -1;
  bool simClock = false;
  bool dumpBlock = false;
  int64_t fieldsNumerator = 0, fieldsDenominator = 1;  // 0: twice the frame rate
  std::string phaseScript;
  std::string ltcIn;  // a label, or a WAV file
  // -1 sends no MIDI timecode.
  int mtcChannel = -1;
  std::array<uint8_t, 4> mtcStart{};  // hours, minutes, seconds, frames
};

/// "HH:MM:SS:FF", ";" or "." before the frames for a drop-frame label.
bool ParseLabel(const std::string& text, std::array<uint8_t, 4>* hmsf, bool* drop) {
  // The length and separators are checked first, so the digit pairs can be read at fixed places:
  // 0, 3, 6 and 9. "01:02:03;04" gives 1, 2, 3, 4 with drop set.
  if (text.size() != 11 || text[2] != ':' || text[5] != ':' || (text[8] != ':' && text[8] != ';' && text[8] != '.')) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    const char a = text[size_t(3 * i)], b = text[size_t(3 * i + 1)];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    (*hmsf)[size_t(i)] = uint8_t((a - '0') * 10 + (b - '0'));
  }
  if (drop) *drop = text[8] != ':';
  // The frame number is not bounded here, since the rate is not known. The array may already be
  // overwritten when this returns false.
  return (*hmsf)[0] < 24 && (*hmsf)[1] < 60 && (*hmsf)[2] < 60;
}

// Reads the options from left to right into `o` and returns false at the first one it cannot take.
// `o` may be partly filled by then, so the caller gives up on the run.
bool ParseTormacRun(const std::vector<std::string>& args, TormacRun* o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last matches no branch and ends in the final else,
    // as a usage error.
    const bool more = i + 1 < args.size();
    int channel;
    std::string value;
    if (a == "--pty" && more) {
      if (!Channel(args[++i], &channel)) return false;
      o->channels[channel] = "pty";
    } else if (a == "--channel" && more) {
      if (!ChannelValue(args[++i], &channel, &value)) return false;
      o->channels[channel] = value;
    } else if (a == "--loopback" && more) {
      const std::string v = args[++i];
      const std::size_t colon = v.find(':');
      int b;
      // Both ends have to be valid channels and differ, since a loopback joins two channels.
      if (colon == std::string::npos || !Channel(v.substr(0, colon), &channel) || !Channel(v.substr(colon + 1), &b) ||
          channel == b) {
        return false;
      }
      o->loopbacks.emplace_back(channel, b);
    } else if (a == "--echo" && more) {
      const std::string v = args[++i];
      const std::size_t colon = v.find(':');
      int b;
      if (colon == std::string::npos || !Channel(v.substr(0, colon), &channel) || !Channel(v.substr(colon + 1), &b) ||
          channel == b) {
        return false;
      }
      o->echoes.emplace_back(channel, b);
    } else if (a == "--mode" && more) {
      if (!ChannelValue(args[++i], &channel, &value)) return false;
      long long mode, fps = -1;
      const std::size_t colon = value.find(':');
      // Without a colon, substr takes the whole value. "3=2:25" sets channel 3 to mode 2 at 25;
      // "3=2" leaves fps at -1, and RunTormac then uses the run's rounded rate.
      if (!Number(value.substr(0, colon), &mode) || mode < 0 || mode > 8) return false;
      if (colon != std::string::npos && (!Number(value.substr(colon + 1), &fps) || fps < 0 || fps > 255)) return false;
      o->modes[channel] = {int(mode), int(fps)};
    } else if (a == "--reply" && more) {
      if (!ChannelValue(args[++i], &channel, &value)) return false;
      long long frame, type = 0x2025;
      const std::size_t colon = value.find(':');
      // The frame is decimal but the device type is read as hex: "0=1000:2025" gives frame 1000
      // and type 0x2025, the same type as when it is left out.
      if (!Number(value.substr(0, colon), &frame) || frame < 0 || frame > 0x7FFFFFFF) return false;
      if (colon != std::string::npos && (!Number(value.substr(colon + 1), &type, 16) || type < 0 || type > 0xFFFF)) {
        return false;
      }
      o->replies[channel] = {int32_t(frame), int(type)};
    } else if (a == "--send" && i + 2 < args.size()) {
      std::vector<uint8_t> bytes;
      if (!Channel(args[i + 1], &channel) || !Hex(args[i + 2], &bytes, plat::kCardTransferData) || bytes.empty()) {
        return false;
      }
      o->sends.emplace_back(channel, std::move(bytes));
      // Skips the channel and the bytes; the loop's own ++i steps past the option's name.
      i += 2;
    } else if (a == "--fields" && more) {
      const std::string v = args[++i];
      if (v == "50") {
        o->fieldsNumerator = 50, o->fieldsDenominator = 1;
      } else if (v == "59.94") {
        // Kept as an exact ratio, as 59.94 is only the rounded form of 60000/1001.
        o->fieldsNumerator = 60000, o->fieldsDenominator = 1001;
      } else {
        return false;
      }
    } else if (a == "--phase-script" && more) {
      o->phaseScript = args[++i];
    } else if (a == "--ltc-in" && more) {
      // Only stored here. Whether it is a label or a file is decided in SetUpReference, once the
      // rate is known, so --rate may come after it.
      o->ltcIn = args[++i];
      if (o->ltcIn.empty()) return false;
    } else if (a == "--mtc-out" && more) {
      const std::string v = args[++i];
      const std::size_t eq = v.find('=');
      // With no "=", substr takes the whole text as the channel and the start time stays at zero.
      // The drop mark of a start label is read but not kept: the drop flag sent comes from --rate.
      if (!Channel(v.substr(0, eq), &o->mtcChannel)) return false;
      bool drop = false;
      if (eq != std::string::npos && !ParseLabel(v.substr(eq + 1), &o->mtcStart, &drop)) return false;
    } else if (a == "--rate" && more) {
      long long n;
      // The two fractional rates are matched as text, since Number refuses the point. Anything
      // else has to be a whole rate from 1 to 120.
      if (args[i + 1] == "29.97") {
        o->rate = FrameRate(30000, 1001, false);
      } else if (args[i + 1] == "29.97df") {
        o->rate = FrameRate(30000, 1001, true);
      } else if (Number(args[i + 1], &n) && n > 0 && n <= 120) {
        o->rate = FrameRate(int32_t(n), 1, false);
      } else {
        return false;
      }
      ++i;
    } else if (a == "--trace" && more) {
      // Base 0 lets the mask be written as 0xFF or 255. The upper bound makes it fit the 32 bits
      // that RunTormac passes to the driver.
      if (!Number(args[++i], &o->traceMask, 0) || o->traceMask < 0 || o->traceMask > 0xFFFFFFFFLL) return false;
    } else if (a == "--seconds" && more) {
      if (!Number(args[++i], &o->seconds) || o->seconds < 0 || o->seconds > 86400) return false;
    } else if (a == "--sim-clock") {
      o->simClock = true;
    } else if (a == "--dump-block") {
      o->dumpBlock = true;
    } else {
      return false;
    }
  }
  return true;
}

// The channel number itself travels in the user pointer, so there is no object behind it to keep
// alive. RunTormac packs it the same way when it sets the callback.
void PrintReceived(void* data, uint8_t byte) { Say("rx %d %02x\n", int(reinterpret_cast<intptr_t>(data)), byte); }

void PrintMidiTime(void* data, int hours, int minutes, int seconds, int frames, bool complete) {
  Say("mtc-in %d %02d:%02d:%02d:%02d complete %d\n", int(reinterpret_cast<intptr_t>(data)), hours, minutes, seconds,
      frames, complete ? 1 : 0);
}

/// The LTC rate of the run's frame rate.
plat::LtcRate LtcRateOf(const FrameRate& rate) {
  const std::optional<plat::LtcRate> r =
      plat::LtcRate::FromRatio(rate.GetNumerator(), rate.GetDenominator(), rate.IsDropFrame());
  // A frame rate that has no LTC form counts as 25 here; the label check in SetUpReference then
  // works against 25 too.
  return r ? *r : plat::LtcRate::Fps25();
}

/// The card's video reference, LTC input and phase script as the run asks; false (with
/// the reason printed) when a file cannot be read.
bool SetUpReference(const TormacRun& o, plat::SimTormacCard& card) {
  // Stepped fields follow the simulated clock that RunTormac moves on, real-time ones the
  // machine's own time.
  card.SetFieldClock(o.simClock ? plat::SimTormacCard::FieldClockMode::kStepped
                                : plat::SimTormacCard::FieldClockMode::kRealTime);
  if (o.fieldsNumerator > 0) {
    card.SetFieldRate(o.fieldsNumerator, o.fieldsDenominator);
  } else {
    // Two fields make a frame, so 30000/1001 frames become 60000/1001 fields a second.
    card.SetFieldRate(2 * int64_t(o.rate.GetNumerator()), o.rate.GetDenominator());
  }
  if (!o.phaseScript.empty()) {
    std::ifstream in(o.phaseScript);
    std::stringstream text;
    if (!in || !(text << in.rdbuf())) {
      std::fprintf(stderr, "tormac run: cannot read the phase script %s\n", o.phaseScript.c_str());
      return false;
    }
    std::vector<plat::FieldScriptEntry> script;
    std::string error;
    if (!plat::ParsePhaseScript(text.str(), &script, &error)) {
      std::fprintf(stderr, "tormac run: %s: %s\n", o.phaseScript.c_str(), error.c_str());
      return false;
    }
    card.SetPhaseScript(std::move(script));
  }
  if (!o.ltcIn.empty()) {
    const plat::LtcRate rate = LtcRateOf(o.rate);
    std::array<uint8_t, 4> hmsf{};
    bool drop = false;
    // Text that parses as a label is never tried as a file. Text that only looks like one, such as
    // "25:00:00:00", fails the hour check and is opened as a WAV file.
    if (ParseLabel(o.ltcIn, &hmsf, &drop)) {
      plat::LtcFrame start;
      start.hours = hmsf[0], start.minutes = hmsf[1], start.seconds = hmsf[2], start.frames = hmsf[3];
      start.drop = rate.drop;
      // The mark in the label has to agree with the rate: "01:00:00;02" is refused at 25, and so
      // is "01:00:00:02" at 29.97df. IsValid is given the rate because ParseLabel could not check
      // the frame number.
      if (drop != rate.drop || !start.IsValid(rate)) {
        std::fprintf(stderr, "tormac run: %s is no label at the run's rate\n", o.ltcIn.c_str());
        return false;
      }
      card.SetLtcDigitSource(start, rate);
    } else {
      std::string error;
      std::unique_ptr<plat::LtcAudioInput> input = plat::OpenLtcWavInput(o.ltcIn, &error);
      if (!input) {
        std::fprintf(stderr, "tormac run: LTC input %s: %s\n", o.ltcIn.c_str(), error.c_str());
        return false;
      }
      // The card takes over the audio input, so it can go on reading after this function has
      // returned.
      card.SetLtcAudioInput(std::move(input), rate);
    }
  }
  return true;
}
// Parses the options, builds and installs the card, starts the port layer, applies the options
// channel by channel, then polls the shared block until a signal or the time limit. Bad options
// return 2, a failed set-up 1 and a finished run 0.
int RunTormac(const std::vector<std::string>& args) {
  TormacRun o;
  if (!ParseTormacRun(args, &o)) return ToolUsage("tormac run");
  LogLinesToOutput();
  SetSystemFrameRate(o.rate);
  std::unique_ptr<ScopedManualClock> clock;
  // In place before the card is built and kept until the function returns, so the whole life of
  // the card falls under the simulated clock.
  if (o.simClock) clock = std::make_unique<ScopedManualClock>();
  tormac::TormacDriver::Options options;
  // A stepping driver is moved on by the Step() call in the loop below, in time with the simulated
  // clock.
  options.stepping = o.simClock;
  auto made = std::make_unique<tormac::TormacCommCard>(options);
  // Ownership goes to InstallDevice() further down, but the card is still needed for its pty paths
  // and counters. Keep every use of this pointer before CloseDevice().
  tormac::TormacCommCard* card = made.get();
  for (const auto& [channel, what] : o.channels) {
    std::string error;
    if (!card->SetChannel(channel, what, &error)) {
      std::fprintf(stderr, "tormac run: channel %d: %s\n", channel, error.c_str());
      return 1;
    }
  }
  for (const auto& [a, b] : o.loopbacks) card->SetLoopback(a, b);
  // The reference is set up while the card is still local, so a bad script or LTC file ends the
  // command before anything has been installed or started.
  if (!SetUpReference(o, card->Card())) return 1;
  // Set before the card starts, so that its first answer is printed too.
  card->Driver().Serial().SetAnswerObserver([](int channel, uint16_t key, const uint8_t* answer, uint32_t n) {
    Say("answer %d %03x %s\n", channel, key, HexOf(answer, n).c_str());
  });
  // Has to come before Initialise(), which starts the port layer on the installed card.
  TheCommsCardDriver().InstallDevice(std::move(made));
  MultiPortCommProcessor& processor = PciCommsCard();
  if (!processor.Initialise(false)) {
    std::fprintf(stderr, "tormac run: the card did not start\n");
    return 1;
  }
  if (o.traceMask >= 0) TheCommsCardDriver().CommsCardSetDriverDebug(true, uint32_t(o.traceMask));
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    const std::string pty = card->PtyPath(channel);
    // Only channels with a pty have a path. The paths come out before "card running", so a script
    // that waits for that line already has them.
    if (!pty.empty()) Say("channel %d %s\n", channel, pty.c_str());
  }
  // The channels given by --pty, --channel or --loopback. Only these are connected, polled and
  // reported; a channel named by --mode or --reply alone is set up but prints no received bytes or
  // catches.
  std::vector<int> used;
  for (const auto& [channel, what] : o.channels) used.push_back(channel);
  for (const auto& [a, b] : o.loopbacks) {
    used.push_back(a);
    used.push_back(b);
  }
  std::vector<SinglePortConnection*> connections;
  for (int channel : used) {
    SinglePortConnection* c = processor.ConnectPort(channel);
    // A channel that gives no connection is passed over; it stays in `used`, so its blocks and
    // counters are still printed.
    if (c == nullptr) continue;
    connections.push_back(c);
    c->SetReceiveCallback(&PrintReceived, reinterpret_cast<void*>(intptr_t(channel)));
  }
  for (const auto& [channel, mode] : o.modes) {
    TheCommsCardDriver().SetReadNotify(channel, mode.first);
    // The block exists only once the port layer is running, which is why the modes are applied
    // after Initialise(). The capture rate given with the mode wins over the run's own rate.
    if (plat::CardTimecodeBlock* tc = processor.GetKernelPortBlock(channel)) {
      tc->fps = uint8_t(mode.second >= 0 ? mode.second : o.rate.GetRoundedRate());
      tc->drop = o.rate.IsDropFrame() ? 1 : 0;
    }
  }
  for (const auto& [channel, reply] : o.replies) {
    plat::CardReplyBlock* r = processor.GetReplyBlock(channel);
    if (r == nullptr) continue;
    // Cleared first, so that the fields not set below are zero. The cast to void* tells the
    // compiler that clearing the struct bytewise is meant.
    std::memset(static_cast<void*>(r), 0, sizeof *r);
    r->currentFrame = reply.first;
    r->currentFps = uint8_t(o.rate.GetRoundedRate());
    r->currentDrop = o.rate.IsDropFrame() ? 1 : 0;
    // The type is split into two bytes: 0x2025 gives 0x20 high and 0x25 low.
    r->deviceTypeHigh = uint8_t(reply.second >> 8);
    r->deviceTypeLow = uint8_t(reply.second & 0xFF);
  }
  // Echo between two channels, both ways, as the port layer patches two ports.
  for (const auto& [a, b] : o.echoes) {
    if (!TheCommsCardDriver().SetEcho(1024, a, b)) Say("echo %d:%d failed\n", a, b);
  }
  for (const auto& [channel, bytes] : o.sends) {
    // A failed send is only printed, as is a failed echo: the card keeps running, so the other
    // channels can still be used.
    if (!processor.SendBytes(channel, int(bytes.size()), bytes.data())) Say("send on channel %d failed\n", channel);
  }
  // The MIDI times the card assembles, as the port layer takes them.
  processor.SetTimecodeHandler(6, &PrintMidiTime, reinterpret_cast<void*>(intptr_t(6)));
  processor.SetTimecodeHandler(7, &PrintMidiTime, reinterpret_cast<void*>(intptr_t(7)));
  if (!o.ltcIn.empty()) {
    // The LTC block has a rate and drop flag of its own, which --mode does not touch.
    if (plat::CardTimecodeBlock* ltc = processor.GetLtcBlock()) {
      ltc->fps = uint8_t(o.rate.GetRoundedRate());
      ltc->drop = o.rate.IsDropFrame() ? 1 : 0;
    }
  }
  if (o.mtcChannel >= 0) {
    // MIDI timecode from the start time on, running: record 0 for channel 6, else 1.
    uint8_t io[16] = {};
    io[0] = o.mtcChannel == 6 ? 0 : 1;
    io[2] = 0x0F;
    io[4] = uint8_t(o.mtcChannel);
    io[5] = 1;
    const int fps = o.rate.GetRoundedRate();
    // A drop-frame rate is passed as 29, 24 and 25 as they are, and everything else as 30, so a
    // run at 29.97 without drop or at 60 sends 30.
    io[6] = uint8_t(o.rate.IsDropFrame() ? 29 : fps == 24 || fps == 25 ? fps : 30);
    // Smallest unit first: a start of 01:02:03:04 fills bytes 7 to 10 with 4, 3, 2, 1.
    io[7] = o.mtcStart[3], io[8] = o.mtcStart[2], io[9] = o.mtcStart[1], io[10] = o.mtcStart[0];
    if (card->MidiSync(io) != plat::kCardDone) Say("mtc-out on channel %d failed\n", o.mtcChannel);
  }
  Say("card running\n");
  // Taken over only now, so during the set-up an interrupt still has the effect it had before.
  std::signal(SIGINT, OnTormacSignal);
  std::signal(SIGTERM, OnTormacSignal);
  // The last stamp and state printed for each channel. A channel not seen yet reads as 0 from the
  // map, and the key -1 in `caught` is for LTC, as no channel has that number.
  std::map<int, int64_t> caught, midiState;
  const auto start = std::chrono::steady_clock::now();
  while (!g_tormacStop) {
    // Measured in real time even with --sim-clock, so the number of simulated milliseconds in a
    // run depends on how fast the loop turns.
    if (o.seconds >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(o.seconds)) break;
    if (clock) {
      // The simulated clock moves one millisecond a step, whatever the machine's load.
      (*clock)->AdvanceMilliseconds(1);
      // Stepped after the clock has moved, so the driver sees the new millisecond.
      card->Driver().Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int channel : used) {
      const plat::CardTimecodeBlock* tc = processor.GetKernelPortBlock(channel);
      // A stamp of 0 means nothing has been caught yet, and an unchanged stamp has been printed
      // already. This is a poll: if two catches fall between passes, only the later one is
      // printed.
      if (tc == nullptr || tc->caughtStamp == 0 || caught[channel] == tc->caughtStamp) continue;
      caught[channel] = tc->caughtStamp;
      Say("catch %d frame %d offset %d count %d\n", channel, tc->caughtFrame, tc->frameOffset, tc->caughtCount);
    }
    if (const plat::CardSharedBlock* b = processor.GetSharedBlock()) {
      // The rate and kind of the last MIDI time each channel received.
      for (int channel : used) {
        const plat::CardChannelData& d = b->channelData[channel];
        // Packs the three values into one number so that a single compare finds any change. Bit 40
        // is set so that no state equals the map's initial 0. Rate 30, drop 0 and running 1 give
        // 0x100001E0001.
        const int64_t state = int64_t(d.midiRate) << 16 | int64_t(d.midiDrop) << 8 | d.midiRunning | int64_t(1) << 40;
        if (midiState[channel] == state || d.midiRate == 0) continue;
        midiState[channel] = state;
        Say("mtc-rx %d rate %u drop %u quarter %u\n", channel, d.midiRate, d.midiDrop, d.midiRunning);
      }
    }
    if (const plat::CardTimecodeBlock* ltc = processor.GetLtcBlock()) {
      if (ltc->caughtStamp != 0 && caught[-1] != ltc->caughtStamp) {
        caught[-1] = ltc->caughtStamp;
        Say("ltc frame %d offset %d count %d drop %u\n", ltc->caughtFrame, ltc->frameOffset, ltc->caughtCount,
            ltc->ltcFlag);
      }
    }
  }
  // The handlers come off before the port layer is shut down, so no MIDI time is printed among the
  // closing figures.
  processor.SetTimecodeHandler(6, nullptr, nullptr);
  processor.SetTimecodeHandler(7, nullptr, nullptr);
  Say("fields %llu lost %llu\n", (unsigned long long)card->Card().FieldsServed(),
      (unsigned long long)card->Driver().Timecode().FieldsLost());
  if (o.dumpBlock && processor.GetSharedBlock() != nullptr) {
    const plat::CardSharedBlock* b = processor.GetSharedBlock();
    // Loaded once and then used both for the printed count and for the ring slot, so the two
    // belong together even if the card counts on meanwhile.
    const uint32_t count = plat::LoadVsyncCount(b);
    Say("block size %u signature %08x count %u\n", b->size, b->signature, count);
    // The ring is reused from its start: a count of kVsyncRingEntries + 3 lands in slot 3.
    const plat::CardVsyncEntry& e = b->ring[count % plat::kVsyncRingEntries];
    // The stamp is 64 bits in two halves, and the high half also carries the first-field flag. The
    // flag is masked out before the halves are joined and is printed on its own.
    Say("vsync entry %u stamp %llu first %d locked %u span %llu\n", e.count,
        (unsigned long long)(uint64_t(e.stampLow) | uint64_t(e.stampHigh & ~plat::kVsyncFirstFieldBit) << 32),
        (e.stampHigh & plat::kVsyncFirstFieldBit) ? 1 : 0, b->fieldAccurate, (unsigned long long)b->interruptSpan);
    PrintTimecodeBlock("ltc", -1, b->ltcBlock);
    for (int channel : used) {
      PrintTimecodeBlock("port", channel, b->portBlock[channel]);
      const plat::CardChannelData& d = b->channelData[channel];
      Say("data %d: +192 %d +400 %u +401 %u +402 %u +404 %d +408 %d +412 %d\n", channel, d.queueIndex, d.midiRate,
          d.midiDrop, d.midiRunning, d.activeSensing, d.editOnCount, d.editOffCount);
    }
  }
  for (int channel : used) {
    // Read while the card is still installed, since the counters belong to its driver.
    const tormac::ChannelCounters c = card->Driver().Serial().Counters(channel);
    Say("counters %d: received %llu dropped %llu packets %llu bad %llu answers %llu\n", channel,
        (unsigned long long)c.received, (unsigned long long)c.ringDropped, (unsigned long long)c.packets,
        (unsigned long long)c.badChecksums, (unsigned long long)c.answers);
  }
  // Taken down from the outside in: the observer, the ports, the port layer, then the device. The
  // connections are deleted last, when nothing is left to call them, and the debug sink stays
  // until the end so that lines logged during the shutdown are still printed.
  card->Driver().Serial().SetAnswerObserver(nullptr);
  for (int channel : used) processor.DisconnectPort(channel);
  processor.Shutdown();
  TheCommsCardDriver().CloseDevice();
  for (SinglePortConnection* c : connections) delete c;
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// --- tormac ioctl. ---

struct RawRequest {
  // 0 means that the name is not known; RunIoctl refuses it, so no request is sent with it.
  uint32_t code = 0;
  std::string name;
  std::vector<uint8_t> in;
  // The size of the output buffer; for the shared-block request it is the size of the block, with
  // 0 for the default size.
  uint32_t out = 0;
  // Events set just before this request is sent.
  std::vector<std::string> setEvents;
};

// Prints what a request may have changed: the channels whose mode is not 0, and each listed event
// that can be opened. An event that cannot be opened is left out without a message.
void PrintDriverState(tormac::TormacDriver& driver) {
  for (int channel = 0; channel < plat::kCardChannels; ++channel) {
    const uint32_t mode = driver.Serial().Mode(channel);
    if (mode != 0) Say("mode %d %u\n", channel, mode);
  }
  std::vector<std::string> names = {"TmRxEvent", "TcIoEvent", "TmVideoLineIrq", "TmMidiSyncRecv1", "TmMidiSyncRecv2"};
  for (int channel = 0; channel < plat::kCardChannels; ++channel) names.push_back(plat::CardPortEventName(channel));
  for (const std::string& name : names) {
    if (auto event = driver.OpenEvent(name)) Say("event %s %s\n", name.c_str(), event->IsSet() ? "set" : "clear");
  }
}

// Reads the whole command line first, so a bad argument ends the command before the driver is
// started. --in, --in-size and --out apply to the request named before them, --event to the one
// named after it.
int RunIoctl(const std::vector<std::string>& args) {
  std::vector<RawRequest> requests;
  std::vector<std::pair<int, int>> loopbacks;
  std::vector<std::string> pendingEvents;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    // Before the first request name there is nothing to fill in, so the option falls through to
    // the usage error.
    if (a == "--in" && more && !requests.empty()) {
      if (!Hex(args[++i], &requests.back().in, tormac::kRegisterBlockSize)) return ToolUsage("tormac ioctl");
    } else if (a == "--in-size" && more && !requests.empty()) {
      long long n;
      if (!Number(args[++i], &n) || n < 0 || n > tormac::kRegisterBlockSize) return ToolUsage("tormac ioctl");
      // Pads with zeros or cuts to the size: "--in 0102 --in-size 4" gives 01 02 00 00. The order
      // counts, as a later --in adds its bytes after the padding.
      requests.back().in.resize(std::size_t(n), 0);
    } else if (a == "--out" && more && !requests.empty()) {
      long long n;
      if (!Number(args[++i], &n) || n < 0 || n > 65536) return ToolUsage("tormac ioctl");
      requests.back().out = uint32_t(n);
    } else if (a == "--event" && more) {
      pendingEvents.push_back(args[++i]);
    } else if (a == "--loopback" && more) {
      const std::string v = args[++i];
      const std::size_t colon = v.find(':');
      int x, y;
      if (colon == std::string::npos || !Channel(v.substr(0, colon), &x) || !Channel(v.substr(colon + 1), &y) || x == y) {
        return ToolUsage("tormac ioctl");
      }
      loopbacks.emplace_back(x, y);
    } else if (a.rfind("--", 0) != 0) {
      RawRequest r;
      r.name = a;
      r.code = tormac::ControlCodeByName(a.c_str());
      long long numeric;
      // A known name comes first; otherwise the text may be the code itself, in decimal or as 0x
      // hex.
      if (r.code == 0 && Number(a, &numeric, 0) && numeric > 0 && numeric <= 0xFFFFFFFFLL) r.code = uint32_t(numeric);
      if (r.code == 0) {
        std::fprintf(stderr, "tormac ioctl: no request %s\n", a.c_str());
        return 2;
      }
      // The swap hands over the events collected so far and leaves the list empty for the next
      // request.
      r.setEvents.swap(pendingEvents);
      requests.push_back(std::move(r));
    } else {
      return ToolUsage("tormac ioctl");
    }
  }
  if (requests.empty()) return ToolUsage("tormac ioctl");
  // Nothing in this function advances the clock, so a request is not completed by time passing
  // while the command runs.
  ScopedManualClock clock;
  LogLinesToOutput();
  tormac::TormacDriver::Options options;
  options.stepping = true;
  options.calibrationRounds = 1000;
  options.eventLogLevel = 0;
  // Declared before the driver, which works on it, so that it is destroyed after the driver.
  plat::SimTormacCard card;
  for (const auto& [x, y] : loopbacks) {
    // Each end of the pair goes to one channel, before the driver starts on the card.
    auto [first, second] = plat::MakeLoopbackPair();
    card.AttachChannel(x, std::move(first));
    card.AttachChannel(y, std::move(second));
  }
  tormac::TormacDriver driver(card, options);
  driver.SetTraceSink([](const char* line) { Say("trace %s\n", line); });
  const tormac::NTSTATUS started = driver.LoadAndStart();
  uint64_t handle = 0;
  // The handle is asked for only if the start succeeded; it then ties the requests below together,
  // so they can be cancelled at once.
  if (started != tormac::kStatusSuccess || driver.Create(&handle) != tormac::kStatusSuccess) {
    std::fprintf(stderr, "tormac ioctl: the driver did not start (%s)\n", tormac::StatusName(started));
    return 1;
  }
  std::vector<std::pair<std::string, tormac::RequestPtr>> pending;
  // The driver is given the address of a shared block, so each block has to stay where it is until
  // the handle is closed, also after its own request is done.
  std::vector<std::unique_ptr<uint8_t[]>> buffers;
  for (const RawRequest& r : requests) {
    for (const std::string& name : r.setEvents) {
      if (auto event = driver.OpenEvent(name)) event->Set();
    }
    tormac::RequestPtr request;
    if (r.code == tormac::IOCTL_TM_MEMSHARE) {
      // The program's shared block: its size and the version-4 signature filled in.
      const uint32_t length = r.out ? r.out : tormac::kSharedBufferSize;
      buffers.emplace_back(new uint8_t[length + 8]());
      uint8_t* block = buffers.back().get();
      // The two header fields need 8 bytes. A smaller --out passes a zeroed block without a
      // header, which shows how the driver answers one.
      if (length >= 8) {
        std::memcpy(block, &length, 4);
        std::memcpy(block + 4, &tormac::kSignatureV4, 4);
      }
      request = tormac::TmRequest::Direct(handle, r.code, block, length);
    } else {
      request = tormac::TmRequest::Control(handle, r.code, r.in.empty() ? nullptr : r.in.data(), uint32_t(r.in.size()),
                                           r.out);
    }
    Say("request %s in %zu out %u\n", r.name.c_str(), r.in.size(), r.out);
    const tormac::NTSTATUS status = driver.TmControl(request);
    // Lets the driver do its queued work before the result is looked at. A request that came back
    // as pending but was finished by this step is then printed with its final status and output.
    driver.Step();
    if (status == tormac::kStatusPending && !request->IsCompleted()) {
      Say("status 0x%08X %s\n", status, tormac::StatusName(status));
      // Kept so that its final status can be printed after the cancel; the shared pointer keeps
      // the request alive until then.
      pending.emplace_back(r.name, request);
    } else {
      Say("status 0x%08X %s bytes %u\n", request->Status(), tormac::StatusName(request->Status()),
          request->Information());
      const std::vector<uint8_t> out = request->Output();
      if (!out.empty()) Say("out %s\n", HexOf(out.data(), out.size()).c_str());
    }
    PrintDriverState(driver);
  }
  // The handle's I/O is cancelled, as the program does when it stops.
  driver.CancelHandle(handle);
  // The step lets the driver finish the cancelled requests, so the lines below show how each one
  // ended.
  driver.Step();
  for (const auto& [name, request] : pending) {
    Say("completed %s 0x%08X %s bytes %u\n", name.c_str(), request->Status(), tormac::StatusName(request->Status()),
        request->Information());
  }
  driver.Close(handle);
  driver.Pnp(2);
  plat::SetDebugOutputSink(nullptr);
  return 0;
}

// --- tormac time. ---

int RunTime(const std::vector<std::string>& args) {
  // The fewest words that can work are the conversion, the rate and the value.
  if (args.size() < 3) return ToolUsage("tormac time");
  const std::string& what = args[0];
  long long rate;
  if (!Number(args[1], &rate) || rate < 0 || rate > 255) return ToolUsage("tormac time");
  bool drop = false;
  std::size_t at = 2;
  // --drop is recognised only straight after the rate, and exactly one word has to be left after
  // it.
  if (args[at] == "--drop") {
    drop = true;
    ++at;
  }
  if (at + 1 != args.size()) return ToolUsage("tormac time");
  const std::string& value = args[at];
  const auto complain = [](const char* text) { Say("error %s\n", text); };
  const uint32_t day = tormac::FramesPerDay(uint32_t(rate), drop, complain);
  if (drop && rate != 30) {
    std::fprintf(stderr, "tormac time: drop-frame labels are counted at 30\n");
    return 1;
  }
  if (what == "frames2label" || what == "bcd") {
    long long frames;
    if (!Number(value, &frames) || frames < 0) return ToolUsage("tormac time");
    // Frames count from 0, so a day of N frames ends at N - 1 and N itself is refused.
    if (frames >= day) {
      std::fprintf(stderr, "tormac time: frame %lld lies past the day (%u frames)\n", frames, day);
      return 1;
    }
    std::array<uint8_t, 4> bcd{};
    if (!tormac::EncodeBcdTime(uint32_t(frames), uint32_t(rate), drop, &bcd, complain)) return 1;
    if (what == "bcd") {
      Say("bcd %02x %02x %02x %02x\n", bcd[0], bcd[1], bcd[2], bcd[3]);
    } else {
      // The bytes are BCD with the frames first, so printing them in hex from last to first reads
      // as a decimal label. The top two bits of the frame byte are masked out: 0x52 would print as
      // 12. The "bcd" form prints that byte whole.
      Say("label %02x:%02x:%02x%c%02x\n", bcd[3], bcd[2], bcd[1], drop ? ';' : ':', bcd[0] & 0x3F);
      if (drop) Say("count %u\n", tormac::FramesToDropLabel(uint32_t(frames)));
    }
  } else if (what == "label2frames") {
    std::array<uint8_t, 4> hmsf{};
    bool labelDrop = false;
    // A label has two digits for the frames, so the rate may be at most 99. The frame has to lie
    // below the rate: 24 is the last one at 25. Either mark is accepted before the frames, as
    // --drop alone decides how the label is counted.
    if (rate < 1 || rate > 99 || !ParseLabel(value, &hmsf, &labelDrop) || hmsf[3] >= rate) {
      std::fprintf(stderr, "tormac time: %s is no label at %lld frames a second\n", value.c_str(), rate);
      return 1;
    }
    // Drop-frame counting skips labels 00 and 01 at the start of each minute, except every tenth:
    // 00:01:00;00 is refused, while 00:01:00;02 and 00:10:00;00 pass.
    if (drop && hmsf[2] == 0 && hmsf[3] < 2 && hmsf[1] % 10 != 0) {
      std::fprintf(stderr, "tormac time: %s is dropped at 30 drop-frame\n", value.c_str());
      return 1;
    }
    // The label as 9-pin time bytes, counted as the card counts them.
    auto bcd = [](uint8_t v) { return uint8_t(v / 10 << 4 | v % 10); };
    // Frames first and hours last, one BCD byte each: 29 becomes 0x29, and 01:02:03:04 becomes 04
    // 03 02 01.
    const uint8_t bytes[4] = {bcd(hmsf[3]), bcd(hmsf[2]), bcd(hmsf[1]), bcd(hmsf[0])};
    Say("frames %u\n", tormac::NinePinTimeToFrames(bytes, uint32_t(rate), drop));
  } else {
    return ToolUsage("tormac time");
  }
  // Printed after the result of any of the three conversions.
  Say("day %u\n", day);
  return 0;
}

// The two words together are the key in the table, and RunTime passes the same text to ToolUsage;
// if the two differ, no usage line is printed.
ToolCommand tormacTime("tormac time", "frames2label|label2frames|bcd RATE [--drop] VALUE",
                       "prints the card's time arithmetic: a frame's label or BCD time bytes, a label's frame, and "
                       "the frames of the day",
                       RunTime);
// This text is what a refused option prints, so it has to change along with ParseTormacRun.
ToolCommand tormacRun("tormac run",
                      "[--pty CH]... [--channel CH=PATH|pty]... [--loopback CH:CH] [--echo CH:CH] [--sim-clock] [--mode CH=K[:FPS]]... "
                      "[--reply CH=FRAME[:DEVTYPE]] [--send CH HEX] [--rate R|29.97df] [--fields 50|59.94] "
                      "[--phase-script FILE] [--ltc-in HH:MM:SS:FF|WAV] [--mtc-out CH[=HH:MM:SS:FF]] [--trace MASK] "
                      "[--seconds S] [--dump-block]",
                      "opens the driver card \\\\.\\Tormac and serves it: ptys printed as \"channel N PATH\", the "
                      "card's own 9-pin answers, received bytes, caught times and MIDI times printed",
                      RunTormac);
// The bracketed options after NAME belong to that request, except --event, which is kept for the
// next name.
ToolCommand tormacIoctl("tormac ioctl",
                        "[--loopback CH:CH] NAME [--in HEX] [--in-size N] [--out N] [--event NAME]... [NAME ...]...",
                        "sends raw requests to the comm-card driver and prints each status and output", RunIoctl);

}  // namespace
