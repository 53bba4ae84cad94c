// orvix-tool capture: the capture engine over simulated capture devices.
//
//   capture devices --sim SPEC
//        the video and audio devices SPEC describes as the engine's lists show them,
//        with their formats, standards, crossbars and input pins
//   capture config ACTION [PARAM ...] [--reenumerate] --sim SPEC
//        runs configuration action ACTION with the parameters on a new engine and
//        prints its result and the eight lists with their selections
//   capture run --sim SPEC --frames N [--device D] [--standard S] [--size Z] [--input I]
//        [--audio A] [--rate FPS] [--tc HH:MM:SS:FF] [--tc-mode 0|1|2] [--late MS]
//        [--late-from F] [--burnin X,Y,H,W,T,SHADOW] [--colour RRGGBB] [--shadow RRGGBB]
//        [--dump-frame N OUT.raw] [--stats] [--log FILE]
//        configures, opens and runs the engine in simulated time until N frames have
//        come (or the file ends), then prints the statistics block and one record per
//        frame; --dump-frame writes frame N as delivered (after the burn-in); --log
//        writes the engine's log lines to FILE
//   capture preset write NAME --base DIR [--size N] [--rate N/D[/DROP]] [--format F]
//        [--device N] [--device-name TEXT] [--standard N] [--input N]
//   capture preset read NAME --base DIR
//   capture preset list --base DIR
//        ".vcp" presets in DIR's "CapturePreset" folder
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "formats/foreign/CapturePreset.h"
#include "formats/foreign/VCAPT.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "platform/CaptureDevices.h"
#include "platform/CaptureSource.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "tools/ToolCommand.h"
#include "tools/ToolOutput.h"

namespace {

// The code holds its characters with the first in the lowest byte, so 0x32595559 gives "YUY2". The
// three RGB codes are shown under longer names, which tell their depth.
std::string CaptureFourCCText(uint32_t code) {
  if (code == plat::FourCC("RGB3")) return "RGB24";
  if (code == plat::FourCC("RGB5")) return "RGB555";
  if (code == plat::FourCC("RGB4")) return "RGB32";
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (8 * i)) & 0xFF);
  return s;
}

// The lowest byte holds the hours and the highest the frames: 0x04030201 gives "01:02:03:04". The
// remainder by 100 keeps each field at two digits, so even a damaged value fits the buffer.
std::string TimecodeText(int32_t timecode) {
  const uint32_t v = uint32_t(timecode);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", (v & 0xFF) % 100, ((v >> 8) & 0xFF) % 100,
                ((v >> 16) & 0xFF) % 100, ((v >> 24) & 0xFF) % 100);
  return text;
}

// Accepts a whole decimal number within low and high, both included, and leaves value untouched
// otherwise, so callers can preset a default. The limit of 12 characters keeps strtoll far from
// overflow, and the range is checked before the result is narrowed to int; the bounds must
// therefore fit an int themselves.
bool ParseCaptureInt(const std::string& text, long long low, long long high, int& value) {
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (end == nullptr || *end != 0 || v < low || v > high) return false;
  value = int(v);
  return true;
}

/// Installs the simulated devices of the description at `path`.
bool InstallCaptureSpec(const std::string& path, bool ownThread, plat::SimCaptureSpec* out = nullptr,
                        const std::string& tc = {}, int lateMs = -1, int lateFrom = -1) {
  // With ownThread false the caller has to drive the devices through PumpSimulatedCaptureDevices,
  // as RunCapture does.
  plat::SimCaptureSpec spec;
  spec.ownThread = ownThread;
  std::string error;
  if (path.empty()) {
    std::fprintf(stderr, "capture: --sim SPEC is needed\n");
    return false;
  }
  if (!plat::LoadSimCaptureSpec(path, spec, error)) {
    std::fprintf(stderr, "capture: %s\n", error.c_str());
    return false;
  }
  // The overrides go to every video device of the description. An empty tc and negative late
  // values keep what the file gave.
  for (plat::SimVideoDeviceSpec& d : spec.video) {
    if (!tc.empty()) {
      unsigned h = 0, m = 0, s = 0, f = 0;
      char tail = 0;
      // Eight digits and three colons make 11 characters, and exactly four conversions must
      // succeed. The extra %c catches leftovers: "01:02:03:4x" has the right length but converts
      // five items and is refused.
      if (tc.size() != 11 || std::sscanf(tc.c_str(), "%2u:%2u:%2u:%2u%c", &h, &m, &s, &f, &tail) != 4 || h > 23 ||
          m > 59 || s > 59 || f > 99) {
        std::fprintf(stderr, "capture: --tc needs HH:MM:SS:FF\n");
        return false;
      }
      d.timecodeFeed = true;
      d.timecodeStart[0] = uint8_t(h);
      d.timecodeStart[1] = uint8_t(m);
      d.timecodeStart[2] = uint8_t(s);
      d.timecodeStart[3] = uint8_t(f);
    }
    if (lateMs >= 0) d.lateMs = lateMs;
    if (lateFrom >= 0) d.lateFrom = lateFrom;
  }
  plat::InstallSimulatedCaptureDevices(spec);
  // RunDevices takes this copy to print the standards and crossbars.
  if (out != nullptr) *out = spec;
  return true;
}

// Prints the number of entries, the selected index and then one numbered line per entry, all read
// back from the engine's own list.
void PrintList(VCAPT_IMPL& engine, VCAPT_IMPL::ListRole role, const char* name) {
  VCAPT_LISTBOX& list = *engine.GetList(role);
  std::printf("%s: %d entries, selected %d\n", name, list.GetCount(), list.GetCurSel());
  std::u16string text;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    list.GetText(i, text);
    std::printf("  %d \"%s\"\n", i, plat::Utf16ToUtf8(text).c_str());
  }
}

void PrintLists(VCAPT_IMPL& engine) {
  PrintList(engine, VCAPT_IMPL::kVideoDeviceList, "video devices");
  PrintList(engine, VCAPT_IMPL::kStandardList, "standards");
  PrintList(engine, VCAPT_IMPL::kMediaTypeList, "media types");
  PrintList(engine, VCAPT_IMPL::kSizeList, "sizes");
  PrintList(engine, VCAPT_IMPL::kInputList, "inputs");
  PrintList(engine, VCAPT_IMPL::kAudioDeviceList, "audio devices");
  PrintList(engine, VCAPT_IMPL::kAudioInputList, "audio inputs");
  PrintList(engine, VCAPT_IMPL::kAudioFormatList, "audio formats");
  // The lists are followed by the engine's own record of the choices and the formats it settled
  // on, so a selection can be compared with what the engine holds.
  const VCAPT_IMPL::Choices c = engine.GetChoices();
  int w = 0, h = 0, bits = 0, channels = 0, rate = 0, abits = 0;
  engine.GetCaptureSize(&w, &h, &bits);
  engine.GetAudioFormat(&channels, &rate, &abits);
  std::printf("choices device %d standard %d media-type %d size %d input %d audio %d audio-input %d\n", c.device,
              c.standard, c.mediaType, c.size, c.input, c.audioDevice, c.audioInput);
  std::printf("capture size %dx%d %d bits, frame rate %.3f, audio %d %d %d, record level %.2f, audio offset %d\n", w,
              h, bits, engine.GetFrameRate(), channels, rate, abits, engine.GetRecordLevel(), engine.GetAudioOffset());
  std::printf("device name \"%s\", audio input \"%s\"\n", plat::Utf16ToUtf8(engine.GetVideoDeviceName()).c_str(),
              plat::Utf16ToUtf8(engine.GetAudioInputName()).c_str());
}

// Lists the devices through the same platform calls as real use, and fills in from the description
// what is read there directly. Index i serves both the listing and spec.video, so the two must
// keep the same order.
int RunDevices(const ToolArgs& a) {
  plat::SimCaptureSpec spec;
  if (!InstallCaptureSpec(a.Get("sim"), true, &spec)) return 2;
  const std::vector<std::u16string> video = plat::ListVideoCaptureDevices();
  for (size_t i = 0; i < video.size(); ++i) {
    std::printf("video %zu \"%s\"\n", i, plat::Utf16ToUtf8(video[i]).c_str());
    std::unique_ptr<plat::VideoCaptureDevice> d = plat::BindVideoCaptureDevice(int32_t(i));
    // A device that cannot be bound still shows its name line, without details.
    if (!d) continue;
    for (const plat::CaptureVideoCapability& c : d->MediaTypes()) {
      bool capability = false;
      // A media type that also appears among the capabilities is printed as "format", any other as
      // "type".
      for (const plat::CaptureVideoCapability& k : d->Capabilities()) capability = capability || k == c;
      std::printf("  %s %s %dx%d %d bits %.3f fps\n", capability ? "format" : "type", CaptureFourCCText(c.subtype).c_str(),
                  c.width, c.height, c.bitCount, c.frameRate);
    }
    if (d->HasAnalogDecoder()) {
      std::printf("  standards");
      // The device's standards are a bit mask; each of the 19 table entries is tested against it
      // and printed by the name at the same index.
      for (size_t s = 0; s < 19; ++s)
        if (spec.video[i].standards & plat::kAnalogStandards[s]) std::printf(" %s", plat::kAnalogStandardNames[s]);
      std::printf("\n");
    }
    if (d->HasTimecodeFeed()) std::printf("  timecode feed\n");
    for (const plat::SimCrossbarSpec& x : spec.video[i].crossbars)
      std::printf("  crossbar \"%s\" %zu inputs %zu outputs\n", x.name.c_str(), x.inputs.size(), x.outputs.size());
  }
  const std::vector<std::u16string> audio = plat::ListAudioCaptureDevices();
  for (size_t i = 0; i < audio.size(); ++i) {
    std::printf("audio %zu \"%s\"\n", i, plat::Utf16ToUtf8(audio[i]).c_str());
    std::unique_ptr<plat::AudioCaptureDevice> d = plat::BindAudioCaptureDevice(int32_t(i));
    if (!d) continue;
    for (const std::u16string& pin : d->InputPins()) std::printf("  pin \"%s\"\n", plat::Utf16ToUtf8(pin).c_str());
    for (const plat::CaptureAudioCapability& c : d->MediaTypes())
      std::printf("  format %d %d %d\n", c.channels, c.rate, c.bits);
  }
  return 0;
}

// Option --any-size is negated for the first argument, while --any-bit-depth is passed as it is.
// The static cast relies on Create making a VCAPT_IMPL, and release hands the ownership to the
// returned pointer, so the engine has one owner throughout.
std::unique_ptr<VCAPT_IMPL> MakeCaptureEngine(const ToolArgs& a) {
  std::unique_ptr<VCAPT> engine = VCAPT::Create(!a.Has("any-size"), a.Has("any-bit-depth"), true, kVcaptVersion);
  return std::unique_ptr<VCAPT_IMPL>(static_cast<VCAPT_IMPL*>(engine.release()));
}

// The parsed words still include the verb: positional[0] is "config", positional[1] the action,
// and the parameters start at index 2.
int RunConfig(const ToolArgs& a) {
  if (a.positional.size() < 2) return ToolUsage("capture");
  int action = 0;
  if (!ParseCaptureInt(a.positional[1], -1000, 1000, action)) return ToolUsage("capture");
  // The engine gets a pointer without a length, so eight values are always there and those not
  // given are 0: "config 0 1 2" passes 1, 2 and six zeros.
  std::vector<int> parameters(8, 0);
  for (size_t i = 2; i < a.positional.size(); ++i) {
    if (i - 2 >= parameters.size() || !ParseCaptureInt(a.positional[i], -100000, 100000, parameters[i - 2])) {
      std::fprintf(stderr, "capture: at most 8 whole-number parameters\n");
      return 2;
    }
  }
  if (!InstallCaptureSpec(a.Get("sim"), true)) return 2;
  std::unique_ptr<VCAPT_IMPL> engine = MakeCaptureEngine(a);
  // Zeroed, so that the name prints as empty when the action writes none.
  char16_t name[kVcaptDeviceNameLength] = {};
  const int result = engine->configaction(action, a.Has("reenumerate"), parameters.data(), name);
  // The result is printed and not judged: a refused action still shows the lists and ends with
  // exit code 0.
  std::printf("result %d\n", result);
  std::printf("name \"%s\"\n", plat::Utf16ToUtf8(name).c_str());
  PrintLists(*engine);
  engine->close();
  return 0;
}

// What the two callbacks gather during a run; RunCapture reads it once the engine has stopped. The
// frames field is both the count so far and the index of the next frame, and a dumpFrame of -1
// matches no frame.
struct CaptureRunState {
  int64_t frames = 0;
  int64_t audioBytes = 0;
  int64_t dumpFrame = -1;
  std::vector<uint8_t> dumped;
  bool haveDump = false;
  std::vector<std::string> records;
};

// Called by the engine for each video frame, with the CaptureRunState as user. The line is stored,
// not printed, because the records come after the format and statistics in the output.
void OnRunVideo(void* user, uint8_t* data, int32_t length, const CaptureSampleInfo* info) {
  auto* s = static_cast<CaptureRunState*>(user);
  char line[160];
  std::snprintf(line, sizeof line, "frame %" PRId64 " media %" PRId64 " stream %" PRId64 " timecode %s", s->frames,
                info->mediaStart, info->streamStart, info->timecode == -1 ? "none" : TimecodeText(info->timecode).c_str());
  s->records.push_back(line);
  // Compared before the count goes up, so frames are numbered from 0. The pixels are copied
  // because they are written out only after the engine has closed.
  if (s->frames == s->dumpFrame && data != nullptr && length > 0) {
    s->dumped.assign(data, data + length);
    s->haveDump = true;
  }
  ++s->frames;
}

// Only the number of bytes is kept; it appears as "audio bytes" with --stats.
void OnRunAudio(void* user, uint8_t*, int32_t length, const CaptureSampleInfo*) {
  static_cast<CaptureRunState*>(user)->audioBytes += length;
}

// Takes exactly six hex digits and swaps red and blue: FF8000 becomes 0x0080FF. The digits are
// checked first because strtoul alone would also take blanks, a sign or a "0x" prefix.
bool ParseColour(const std::string& text, uint32_t& colour) {
  if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const uint32_t rgb = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
  colour = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);  // red in the low byte
  return true;
}

// Checks the options, sets up the clock, devices and engine, steps simulated time, then stops the
// engine and prints the report. Refused values and device descriptions give 2 where this code
// picks the exit code itself; a log, engine or dump that fails gives 1.
int RunCapture(const std::vector<std::string>& raw) {
  // "--dump-frame N OUT" takes two values.
  std::vector<std::string> args;
  std::string dumpPath;
  int dumpFrame = -1;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == "--dump-frame") {
      // Both values must follow the option, hence i + 2. They are taken out here, so ToolArgs sees
      // only options it can parse.
      if (i + 2 >= raw.size() || !ParseCaptureInt(raw[i + 1], 0, 1 << 30, dumpFrame)) return ToolUsage("capture");
      dumpPath = raw[i + 2];
      i += 2;
      continue;
    }
    args.push_back(raw[i]);
  }
  const ToolArgs a = ToolArgs::Parse(args, {"stats", "any-size", "any-bit-depth"});
  int frames = 0, device = 0, standard = 0, size = 0, input = 0, audio = -1, mode = 2, late = -1, lateFrom = -1;
  // Missing options fall back to the defaults given here, but --frames has none and its empty text
  // is refused, which makes it required. For --late and --late-from, -1 means not given, and
  // InstallCaptureSpec then keeps the values of the description.
  if (!ParseCaptureInt(a.Get("frames"), 1, 1000000, frames) || !ParseCaptureInt(a.Get("device", "0"), 0, 1000, device) ||
      !ParseCaptureInt(a.Get("standard", "0"), -1, 1000, standard) ||
      !ParseCaptureInt(a.Get("size", "0"), -1, 1000, size) || !ParseCaptureInt(a.Get("input", "0"), -1, 1000, input) ||
      !ParseCaptureInt(a.Get("audio", "-1"), -1, 1000, audio) || !ParseCaptureInt(a.Get("tc-mode", "2"), 0, 2, mode) ||
      (a.Has("late") && !ParseCaptureInt(a.Get("late"), 0, 10000, late)) ||
      (a.Has("late-from") && !ParseCaptureInt(a.Get("late-from"), 0, 1 << 30, lateFrom))) {
    return ToolUsage("capture");
  }
  CaptureBurnIn burn;
  if (a.Has("burnin")) {
    int v[6] = {};
    std::string text = a.Get("burnin");
    // Each round takes the text up to the next comma; the first five fields must be followed by
    // one. The order puts height before width: "10,20,32,200,2,1" is left 10, top 20, height 32,
    // width 200, thickness 2 and shadow offset 1.
    for (int i = 0; i < 6; ++i) {
      const size_t comma = text.find(',');
      const std::string part = text.substr(0, comma);
      if (!ParseCaptureInt(part, -16384, 16384, v[i]) || (i < 5 && comma == std::string::npos)) {
        std::fprintf(stderr, "capture: --burnin needs X,Y,H,W,T,SHADOW\n");
        return 2;
      }
      text = comma == std::string::npos ? std::string() : text.substr(comma + 1);
    }
    burn.on = true;
    burn.left = v[0];
    burn.top = v[1];
    burn.height = v[2];
    burn.width = v[3];
    burn.thickness = v[4];
    burn.shadowOffset = v[5];
    // White with a black shadow unless --colour or --shadow says otherwise.
    burn.colour = 0xFFFFFF;
    burn.shadowColour = 0;
    if ((a.Has("colour") && !ParseColour(a.Get("colour"), burn.colour)) ||
        (a.Has("shadow") && !ParseColour(a.Get("shadow"), burn.shadowColour))) {
      std::fprintf(stderr, "capture: colours are RRGGBB\n");
      return 2;
    }
  }
  double fps = 25.0;
  // Text that atof cannot read becomes 0; the range is left to SetFrameRate below.
  if (a.Has("rate")) fps = std::atof(a.Get("rate").c_str());

  // Opened before the engine is made, so that lines logged while it is set up can reach the file
  // too.
  if (a.Has("log")) {
    const std::string log = std::filesystem::absolute(a.Get("log")).string();
    if (!OpenDebugLog(plat::Utf8ToUtf16(log).c_str(), 0)) {
      std::fprintf(stderr, "capture: cannot open the log %s\n", log.c_str());
      return 1;
    }
  }
  // Declared before the engine, so the manual clock is in place when the engine is made and is
  // released after it. The devices are installed without their own thread, because the loop below
  // has to move time and devices in step.
  ScopedManualClock clock;
  if (!InstallCaptureSpec(a.Get("sim"), false, nullptr, a.Get("tc"), late, lateFrom)) return 2;
  std::unique_ptr<VCAPT_IMPL> engine = MakeCaptureEngine(a);
  engine->ClearControls();
  // A result of 0 is a refusal. Stopping here also matters for the time limit further down, which
  // divides by fps.
  if (engine->SetFrameRate(fps) == 0) {
    std::fprintf(stderr, "capture: the frame rate must lie between 1 and 1000\n");
    return 2;
  }
  // The audio choice is passed with action 1 before action 0 takes the video choice, after which
  // the engine must report itself open. An audio index of -1 is the default when --audio is
  // missing.
  int audioParameters[5] = {audio, 0, 0, 100, 0};
  engine->configaction(1, true, audioParameters, nullptr);
  int videoParameters[5] = {device, standard, 0, size, input};
  char16_t name[kVcaptDeviceNameLength] = {};
  if (engine->configaction(0, true, videoParameters, name) == 0 || !engine->IsOpen()) {
    std::fprintf(stderr, "capture: the capture engine does not open\n");
    return 1;
  }
  engine->SetTimecodeMode(mode);
  CaptureRunState state;
  state.dumpFrame = dumpFrame;
  // The callbacks write into state through this pointer, so they are set before run(true) and the
  // first frame is counted as well.
  engine->SetVideoCallback(&OnRunVideo, &state);
  engine->SetAudioCallback(&OnRunAudio, &state);
  // The call takes top before left, the other way round from the X,Y of the option.
  if (burn.on)
    engine->SetBurnIn(true, burn.colour, burn.shadowColour, burn.top, burn.left, burn.height, burn.width,
                      burn.thickness, burn.shadowOffset);
  const int32_t started = engine->run(true);
  // Only a negative result is a failure; it is shown in hex like a system result code.
  if (started < 0) {
    std::fprintf(stderr, "capture: the capture engine does not start (%08x)\n", uint32_t(started));
    return 1;
  }
  // Simulated time in steps of 1 ms, until the frames have come or the file has ended.
  const int64_t limitMs = int64_t(double(frames) * 1000.0 / fps) * 2 + 10000;
  // The limit ends a run whose frames do not come: twice the nominal duration plus 10 seconds, so
  // 50 frames at 25 fps allow 2000 * 2 + 10000 = 14000 steps. Time moves before the devices are
  // pumped, so they deliver what has become due in that millisecond. Ending early is no error in
  // itself; the report then has fewer records.
  for (int64_t ms = 0; ms < limitMs && state.frames < frames; ++ms) {
    clock->AdvanceMilliseconds(1);
    if (!plat::PumpSimulatedCaptureDevices()) break;
  }
  // Stopped first, so the figures below are read after the run, but kept open until the report is
  // printed.
  engine->run(false);
  GUID subtype{};
  CaptureBitmapInfoHeader header;
  engine->GetVideoFormat(&subtype, &header);
  CaptureStatisticsBlock block;
  // The block carries its own size, which has to be set before the call.
  block.size = sizeof block;
  engine->GetStatistics(&block);
  std::printf("device \"%s\"\n", plat::Utf16ToUtf8(name).c_str());
  std::printf("format %dx%d %d bits, image %u bytes\n", header.biWidth, header.biHeight, header.biBitCount,
              header.biSizeImage);
  if (a.Has("stats")) {
    std::printf("statistics size %u\n", unsigned(block.size));
    std::printf("last sample time %.6f\n", block.lastSampleTime);
    std::printf("media frame %d\n", block.mediaFrame);
    std::printf("received %d\n", block.received);
    std::printf("not dropped %d\n", block.notDropped);
    std::printf("dropped %d\n", block.dropped);
    std::printf("not found %d\n", block.notFound);
    std::printf("odd hits %d\n", block.oddHits);
    std::printf("even hits %d\n", block.evenHits);
    std::printf("audio bytes %" PRId64 "\n", state.audioBytes);
  }
  for (const std::string& line : state.records) std::printf("%s\n", line.c_str());
  engine->close();
  // The dump comes last, so when it fails the report has already been printed and only the exit
  // code tells of the failure.
  if (!dumpPath.empty()) {
    if (!state.haveDump) {
      std::fprintf(stderr, "capture: frame %d never came\n", dumpFrame);
      return 1;
    }
    ToolOutputFile out(dumpPath);
    // Both steps must succeed: the output counts as written only after Commit.
    if (!out.Write(state.dumped.data(), state.dumped.size()) || !out.Commit()) {
      std::fprintf(stderr, "capture: %s\n", out.Error().c_str());
      return 1;
    }
  }
  return 0;
}

// Has to run before any preset call, since the preset folder is looked up under this base. A
// relative DIR is made absolute and normalised, then turned into the program's own path form.
bool SetCaptureBase(const ToolArgs& a) {
  if (!a.Has("base")) {
    std::fprintf(stderr, "capture: --base DIR is needed\n");
    return false;
  }
  const std::string native = std::filesystem::absolute(a.Get("base")).lexically_normal().string();
  SetBaseDirectory(NativeToProgramPath(native).c_str());
  return true;
}

void PrintPreset(const CapturePresetRecord& r) {
  std::printf("size %d\nrate %d/%d drop %d\nformat %d\nfield20 %d\nfield24 %d\ndevice %d\ndevice-name \"%s\"\n"
              "standard %d\ninput %d\n",
              r.sizeIndex, r.rateNumerator, r.rateDenominator, r.rateDropFrame, r.recordFormat, r.field20, r.field24,
              r.deviceIndex, plat::Utf16ToUtf8(r.deviceName).c_str(), r.standardIndex, r.inputIndex);
}

// Here positional[1] is the verb and positional[2] the preset name; list needs no name.
int RunPreset(const ToolArgs& a) {
  if (a.positional.size() < 2) return ToolUsage("capture");
  const std::string& verb = a.positional[1];
  if (!SetCaptureBase(a)) return 2;
  if (verb == "list") {
    std::vector<std::u16string> names;
    EnumerateCapturePresets(names);
    for (const std::u16string& n : names) std::printf("%s\n", plat::Utf16ToUtf8(n).c_str());
    return 0;
  }
  if (a.positional.size() != 3 || (verb != "write" && verb != "read")) return ToolUsage("capture");
  const std::u16string name = plat::Utf8ToUtf16(a.positional[2]);
  const std::u16string path = GetCapturePresetPath(name);
  // An empty path is how GetCapturePresetPath refuses a name.
  if (path.empty()) {
    std::fprintf(stderr, "capture: \"%s\" is not a preset name\n", a.positional[2].c_str());
    return 1;
  }
  if (verb == "read") {
    CapturePresetRecord r;
    std::string error;
    if (!ReadCapturePreset(r, path.c_str(), &error)) {
      std::fprintf(stderr, "capture: Error reading preset file: %s (%s)\n", a.positional[2].c_str(), error.c_str());
      return 1;
    }
    PrintPreset(r);
    return 0;
  }
  CapturePresetRecord r;
  r.field20 = 8;
  r.field24 = 0;
  int drop = 0;
  // Options that are absent leave the record's initial values. The highest standard, 18, fits the
  // 19 entries that RunDevices walks.
  if ((a.Has("size") && !ParseCaptureInt(a.Get("size"), -1, 9999, r.sizeIndex)) ||
      (a.Has("format") && !ParseCaptureInt(a.Get("format"), 0, 3, r.recordFormat)) ||
      (a.Has("device") && !ParseCaptureInt(a.Get("device"), -1, 9999, r.deviceIndex)) ||
      (a.Has("standard") && !ParseCaptureInt(a.Get("standard"), -1, 18, r.standardIndex)) ||
      (a.Has("input") && !ParseCaptureInt(a.Get("input"), -1, 9999, r.inputIndex))) {
    return ToolUsage("capture");
  }
  if (a.Has("rate")) {
    int n = 0, d = 0;
    const std::string text = a.Get("rate");
    // Two numbers are enough: "30000/1001" leaves drop at 0, and "30000/1001/1" sets it to 1.
    if (std::sscanf(text.c_str(), "%d/%d/%d", &n, &d, &drop) < 2 || n < 0 || d < 0 || n > 1000000 || d > 1000000 ||
        drop < 0 || drop > 1)
      return ToolUsage("capture");
    r.rateNumerator = n;
    r.rateDenominator = d;
    r.rateDropFrame = drop;
  }
  const std::u16string device = plat::Utf8ToUtf16(a.Get("device-name"));
  // The length counts UTF-16 units, so a character outside the basic plane takes two. The copy
  // below adds no terminator and relies on the rest of the array being zero.
  if (device.size() > 255) {
    std::fprintf(stderr, "capture: a device name has at most 255 characters\n");
    return 2;
  }
  std::copy(device.begin(), device.end(), r.deviceName);
  const std::string folder = plat::DriveTable::Get().ToNative(std::u16string_view(GetCapturePresetFolder()));
  std::error_code ec;
  // The error code is not looked at: if the folder could not be made, writing the preset fails and
  // reports it.
  std::filesystem::create_directories(folder, ec);
  if (!WriteCapturePreset(r, path.c_str())) {
    std::fprintf(stderr, "capture: Error writing %s\n", plat::Utf16ToUtf8(path).c_str());
    return 1;
  }
  // Prints the native path, so a script can open the new file directly.
  std::printf("%s\n", plat::DriveTable::Get().ToNative(std::u16string_view(path)).c_str());
  return 0;
}

// The run verb gets its raw words because --dump-frame takes two values, which RunCapture removes
// before parsing. The other verbs share one parse, where the names listed are flags without a
// value and the verb stays as positional[0].
int RunCaptureCommand(const std::vector<std::string>& args) {
  if (args.empty()) return ToolUsage("capture");
  const std::string& verb = args[0];
  if (verb == "run") return RunCapture(std::vector<std::string>(args.begin() + 1, args.end()));
  const ToolArgs a = ToolArgs::Parse(args, {"reenumerate", "any-size", "any-bit-depth"});
  if (verb == "devices") return RunDevices(a);
  if (verb == "config") return RunConfig(a);
  if (verb == "preset") return RunPreset(a);
  return ToolUsage("capture");
}

// Constructed at program start with RunCaptureCommand as its handler; the name is the one passed
// to ToolUsage throughout.
ToolCommand captureCommand("capture",
                           "devices --sim SPEC | config ACTION [PARAM ...] [--reenumerate] --sim SPEC | "
                           "run --sim SPEC --frames N [--tc HH:MM:SS:FF] [--tc-mode 0|1|2] [--late MS] "
                           "[--burnin X,Y,H,W,T,SHADOW] [--dump-frame N OUT.raw] [--stats] | "
                           "preset write|read|list [NAME] --base DIR ...",
                           "the capture engine over simulated capture devices, and capture presets",
                           RunCaptureCommand);

}  // namespace
