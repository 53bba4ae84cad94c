// The program's command-line timings, run by the built-in test runner when their switch is
// on the command line:
//
//   -resize   memory bandwidth (the fast copy) beside the two 720 x 576 -> 1920 x 1080
//             up-scalers, 1000 frames each; rates in MiB/s of 1920 x 1080 UYVY frames.
//   -dv100b   the DVCPRO HD decode of the first 100 edit units of the MXF file named by
//             "dv100TestFile" of the "Benchmarks" settings section, each decoded 25 times
//             and up-scaled to 1920 x 1080; ends the program with exit code 1.
//
// Each line goes to the debug log and to standard output.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/LogRing.h"
#include "base/PerformanceTimer.h"
#include "base/SystemInformation.h"
#include "base/TestRegistry.h"
#include "formats/foreign/MxfFileReader.h"
#include "platform/WinText.h"
#include "runtime/ConfigSection.h"
#include "video/ConversionTiming.h"
#include "video/DvCodecs.h"
#include "video/PictureResize.h"

namespace {

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format string at every call.
void BenchLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BenchLine(const char* format, ...) {
  // A longer line is cut to 511 characters by vsnprintf, which always ends it with a zero.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished line goes through "%s", so a percent sign in a file name is not taken for a
  // conversion.
  LogMessage("%s", line);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

constexpr int kHdWidth = 1920, kHdLines = 1080;
constexpr std::size_t kHdFrameBytes = std::size_t(kHdWidth) * kHdLines * 2;  // 4147200
constexpr int kSdWidth = 720, kSdLines = 576, kSdPitch = kSdWidth * 2, kHdPitch = kHdWidth * 2;
// The timed loops walk through 25 pairs of frames in turn, about 198 MiB in all, so they do not
// work on the same frame over and over.
constexpr int kFrames = 1000, kBuffers = 25;
/// 1000 frames of 4147200 bytes, in MiB: the rate is this over the seconds taken.
constexpr double kThousandFramesMiB = 3955.078125;

/// A frame's bytes on a 64-byte boundary (the SIMD copies' and scalers' streaming stores).
struct BenchFrame {
  // Memory from aligned_alloc has to go back through free, hence the explicit deleter in place of
  // delete.
  std::unique_ptr<uint8_t, decltype(&std::free)> bytes{nullptr, &std::free};
  bool Allocate(std::size_t size) {
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes become 128, while an HD frame already is a multiple of 64.
    bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64)));
    return bytes != nullptr;
  }
  uint8_t* Data() const { return bytes.get(); }
};

// 500 ms for the thousand frames gives 3955.078125 / 500 * 1000, about 7910 MiB/s. A run too short
// to measure gives 0 and no division by zero.
double RateOf(int64_t milliseconds) {
  return milliseconds > 0 ? kThousandFramesMiB / double(milliseconds) * 1000.0 : 0.0;
}

bool ResizeBenchmark() {
  InitCPUDetails();
  // Warm-up: a 24-sample line through the general scaler, 12 pixels through the SSE one.
  {
    // 12 pixels of two bytes each widen to 32, the same 3 to 8 ratio as 720 to 1920. Both buffers
    // are twice as large as that needs.
    uint8_t line[48] = {};
    uint8_t wide[128] = {};
    CheapResizeUYVY422_3To8(32, 12, line, 1, 24, wide, 1, 64);
    CheapResizeUYVY422_3To8_SSE(line, wide, 12);
  }
  std::vector<BenchFrame> sources(kBuffers), destinations(kBuffers);
  for (int i = 0; i < kBuffers; ++i) {
    if (!sources[std::size_t(i)].Allocate(kHdFrameBytes) || !destinations[std::size_t(i)].Allocate(kHdFrameBytes)) {
      BenchLine("Resize: cannot allocate %d frames of %zu bytes", 2 * kBuffers, kHdFrameBytes);
      return false;
    }
    // Writing every byte makes the system provide the pages now, so the cost of first touching
    // them does not fall into the timed loops.
    std::memset(sources[std::size_t(i)].Data(), 0x80, kHdFrameBytes);
    std::memset(destinations[std::size_t(i)].Data(), 0, kHdFrameBytes);
  }
  for (int b = 0; b < 48; ++b) {
    sources[0].Data()[b] = uint8_t(b);
    destinations[1].Data()[b] = uint8_t(b);
  }

  PerformanceTimer timer;
  for (int i = 0; i < kFrames; ++i)
    FastMemCopy(destinations[std::size_t(i % kBuffers)].Data(), sources[std::size_t(i % kBuffers)].Data(),
                kHdFrameBytes);
  timer.Stop();
  int64_t ms = timer.ElapsedMilliseconds();
  BenchLine("memcpy Time = %d rate = %f", int(ms), RateOf(ms));

  timer.Restart();
  // The source buffers are HD-sized, but the scaler reads only the first 576 lines of 1440 bytes
  // from each.
  for (int i = 0; i < kFrames; ++i)
    CheapResizeUYVY422_3To8(kHdWidth, kSdWidth, sources[std::size_t(i % kBuffers)].Data(), kSdLines, kSdPitch,
                            destinations[std::size_t(i % kBuffers)].Data(), kHdLines, kHdPitch);
  timer.Stop();
  ms = timer.ElapsedMilliseconds();
  BenchLine("CheapResizeUYVY422_3To8, = %d rate = %f", int(ms), RateOf(ms));

  timer.Restart();
  for (int i = 0; i < kFrames; ++i)
    CheapResizeUYVY422_3To8_SSE(sources[std::size_t(i % kBuffers)].Data(),
                                destinations[std::size_t(i % kBuffers)].Data(), kSdWidth * kSdLines);
  timer.Stop();
  ms = timer.ElapsedMilliseconds();
  BenchLine("CheapResizeUYVY422_3To8_SSE,Time = %d rate = %f", int(ms), RateOf(ms));
  return true;
}

constexpr int kDv100Units = 100, kDv100Repeats = 25;
constexpr int64_t kDv100MaxUnitBytes = 480000;
constexpr int kDv100Width = 1280, kDv100Lines = 1080;

/// Ends the program as the benchmark's last step: the logs closed, exit code 1.
[[noreturn]] void EndAfterDv100() {
  LogMessage("Orvix ZET stopping");
  StopDebugBuffering();
  CloseLogs();
  std::exit(1);
}

// Returns only when the decoder does not open. Every other path, a missing or unreadable file
// included, falls through to the summary line and ends the program.
bool Dv100Benchmark() {
  InitCPUDetails();
  DVDEC7 decoder;
  decoder.SetOutputSubtype(dvsubtype::kUYVY);
  decoder.SetFrameSize(kDv100Width, kDv100Lines, 0, 0);
  if (decoder.Open() != 0) {
    BenchLine("DV100bench: the DVCPRO HD decoder does not open");
    return false;
  }
  ConversionTiming decodes;
  const std::u16string file = ConfigSection(u"Benchmarks").String(u"dv100TestFile", u"");
  const Ptr<MxfFileReader> reader = MxfFileReader::Create();
  int32_t track = -1, essence = -1;
  if (file.empty()) {
    BenchLine("DV100bench: no test file (\"dv100TestFile\" of \"Benchmarks\")");
  } else if (!reader->Open(file.c_str())) {
    BenchLine("DV100bench: cannot open %s: %s", plat::Utf16ToUtf8(file).c_str(), reader->GetError().c_str());
  } else if (!reader->FindTrack(1, 0, &track, &essence)) {
    BenchLine("DV100bench: %s has no picture track", plat::Utf16ToUtf8(file).c_str());
  } else {
    std::vector<uint8_t> unit(static_cast<std::size_t>(kDv100MaxUnitBytes));
    BenchFrame hd;
    if (!hd.Allocate(kHdFrameBytes)) EndAfterDv100();
    for (int e = 0; e < kDv100Units; ++e) {
      int64_t offset = 0, size = 0;
      if (!reader->GetOffsetOfEditUnit(track, essence, e, &offset, &size) || size <= 0) continue;
      // The unit buffer is allocated once at the maximum size. A longer unit is cut to it so that
      // the read cannot run past the end.
      size = std::min(size, kDv100MaxUnitBytes);
      if (!reader->ReadAt(offset, unit.data(), size)) continue;
      DvFrameInfo info;
      if (!ProbeDvFrame(unit.data(), int32_t(size), &info)) {
        LogMessage("DV100bench: edit unit %d is not a DV frame", e);
        continue;
      }
      // The size set before Open was only a starting value. Each unit's own header decides the
      // size from here on.
      decoder.SetFrameSize(info.width, info.height, 0, 0);
      for (int r = 0; r < kDv100Repeats; ++r) {
        const uint8_t* picture = nullptr;
        int32_t bytes = 0;
        void* handle = nullptr;
        // The timer covers the decode alone; the up-scaling below is not part of the reported
        // times.
        PerformanceTimer timer;
        const int32_t result = decoder.Decode(unit.data(), int32_t(size), &picture, &bytes, &handle);
        timer.Stop();
        if (result != 0 || picture == nullptr) {
          LogMessage("DV100bench: edit unit %d does not decode (%d)", e, int(result));
          // The remaining repeats would decode the same bytes, so a failure moves on to the next
          // edit unit.
          break;
        }
        // The picture is limited to 1280 x 1080, but the source pitch passed below stays at the
        // full decoded width, so each line still starts at the right byte.
        const int width = std::min<int>(info.width, kDv100Width);
        const int lines = std::min<int>(info.height, kDv100Lines);
        CheapResizeUYVY422_2To3(lines, width, picture, kHdLines, info.width * 2, hd.Data(), kHdWidth, kHdPitch);
        // The scaler reads the decoder's own output through the picture pointer, so the handle is
        // given back only after the scaling.
        decoder.ReleaseOutput(&handle);
        if (decodes.Add(timer.ElapsedMilliseconds(), kDv100Repeats))
          BenchLine("Dv100 decode took %d ms: Avg%d avg%d: Max %d Min %d", int(decodes.Last()),
                    int(decodes.Total() / decodes.Count()), int(decodes.Average()), int(decodes.Maximum()),
                    int(decodes.Minimum()));
      }
    }
  }
  // The count is zero when no unit was decoded, for instance without a test file, and the average
  // is then printed as 0 instead of dividing by it.
  const int64_t count = decodes.Count();
  BenchLine("Cummary Avg%d avg%d: Max %d Min %d", count > 0 ? int(decodes.Total() / count) : 0,
            int(decodes.Average()), int(decodes.Maximum()), int(decodes.Minimum()));
  decoder.Close();
  EndAfterDv100();
}

// Constructing these two objects at program start is what ties each function to its name and
// switch; nothing else here refers to the functions.
const TestRegistration kResizeBenchmark(&ResizeBenchmark, "Resize", "-resize", 3);
const TestRegistration kDv100Benchmark(&Dv100Benchmark, "DV100bench", "-dv100b", 3);

}  // namespace
