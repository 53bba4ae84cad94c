// orvix-tool timecode: the text of a frame, and the frame of a text, at a frame rate.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/WinText.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "tools/ToolCommand.h"

namespace {

// Converts between a frame number and its time text, one conversion per run. RunTimecode checks
// the options, loads the frame rate, sample rate and display format into program-wide state, and
// only then converts, because FRAME and SAMPLE64 are given none of these themselves. Bad input
// ends in the usage text or status 2.
bool ReadInt(const std::string& text, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  *value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be consumed: "12" passes, "12x" stops at the x and fails.
  return errno == 0 && end != nullptr && *end == 0;
}

int RunTimecode(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  long code = 0;
  // The equality rejects both cases at once: neither --frame nor --parse, or the two together.
  if (!a.Has("frc") || !ReadInt(a.Get("frc"), &code) || a.Has("frame") == a.Has("parse")) {
    return ToolUsage("timecode");
  }
  if (!IsValidFRC(int32_t(code))) {
    std::fprintf(stderr, "timecode: unknown frame-rate code %ld (0 to 11)\n", code);
    return 2;
  }
  // Starting from the current format makes the later set a no-op when --format is absent.
  long format = GetTimeDisplayFormat();
  if (a.Has("format") && (!ReadInt(a.Get("format"), &format) || format < 0 || format > 7)) {
    std::fprintf(stderr, "timecode: --format takes a display format from 0 to 7\n");
    return 2;
  }
  long sampleRate = 48000;
  if (a.Has("rate") && !ReadInt(a.Get("rate"), &sampleRate)) return ToolUsage("timecode");
  if (!g_pTimeDomain->SetFRC(int32_t(code)) || !g_pTimeDomain->SetSampleRate(int32_t(sampleRate))) {
    std::fprintf(stderr, "timecode: unsupported sample rate %ld\n", sampleRate);
    return 2;
  }
  SetTimeDisplayFormat(int32_t(format));

  if (a.Has("frame")) {
    long frame = 0;
    // Read after SetFRC, since the count depends on the frame rate.
    const long framesPerDay = g_pTimeDomain->GetFramesPerDay();
    if (!ReadInt(a.Get("frame"), &frame) || frame < 0 || frame >= framesPerDay) {
      std::fprintf(stderr, "timecode: --frame takes a frame of the day, 0 to %ld\n", framesPerDay - 1);
      return 2;
    }
    std::printf("%s\n", plat::Utf16ToUtf8(FRAME(int32_t(frame)).ToString()).c_str());
    return 0;
  }
  const std::u16string text = plat::Utf8ToUtf16(a.Get("parse"));
  SAMPLE64 t;
  t.FromString(text.c_str());
  // Unreadable text still exits with 0, so callers must check the output for "undefined".
  if (t.IsUndefined()) {
    std::printf("undefined\n");
    return 0;
  }
  std::printf("%d\n", t.ToFrame().GetValue());
  return 0;
}

ToolCommand timecodeCommand("timecode", "--frc N (--frame F | --parse TEXT) [--format K] [--rate HZ]",
                            "prints the time text of frame F of the day at frame-rate code N in display format K "
                            "(default: the current one), or the frame that TEXT names",
                            RunTimecode);

}  // namespace
