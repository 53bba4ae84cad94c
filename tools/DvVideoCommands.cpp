// orvix-tool video: raw DV stream files (.dif).
#include "tools/DvVideoCommands.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/DVDatasink.h"
#include "video/DifVideoSource.h"
#include "video/DvCodecs.h"
#include "video/VideoFrameBuffers.h"
#include "tools/ToolOutput.h"

namespace {

std::u16string ProgramPathOf(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

// Returns an empty Ptr when SetFilename refuses the file, so callers must test the result before
// using it.
Ptr<DifVideoSource> OpenSource(const std::string& path) {
  Ptr<DifVideoSource> source(new DifVideoSource());
  if (!source->SetFilename(ProgramPathOf(path).c_str())) return {};
  return source;
}

}  // namespace

bool IsDvVideoFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> head(480);
  // A file shorter than 480 bytes fails this read and counts as not DV, without being probed.
  if (!in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()))) return false;
  return ProbeDvFrame(head.data(), int32_t(head.size()), nullptr);
}

int RunDvInfo(const ToolArgs& a) {
  Ptr<DifVideoSource> source = OpenSource(a.positional[1]);
  if (!source) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  std::printf("width %d\nheight %d\nrate %d/%d\ncompression %d\nframes %d\nframesize %d\ncodedwidth %d\n",
              source->GetWidth(), source->GetHeight(), source->GetFrameRate().GetNumerator(),
              source->GetFrameRate().GetDenominator(), source->GetCompression(), source->GetNumFrames().GetValue(),
              source->GetDvFrameSize(), source->GetCodedWidth());
  // Printed only when GetAudioFormat succeeds; a stream without audio is still a success with exit
  // status 0.
  DvAudioFormat audio;
  if (source->GetAudioFormat(&audio))
    std::printf("audio %d %d %d\n", audio.channels, audio.sampleRate, audio.bitsPerSample);
  else
    std::printf("audio none\n");
  return 0;
}

int RunDvExtract(const ToolArgs& a) {
  Ptr<DifVideoSource> source = OpenSource(a.positional[1]);
  if (!source) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const int frames = source->GetNumFrames().GetValue();
  // Both ends are inclusive: 10 frames give 0..9, and --frame 3 gives 3..3. With no frames last is
  // -1, the loop is skipped and "0 frames" is reported.
  int first = 0, last = frames - 1;
  if (a.Has("frame")) first = last = std::atoi(a.Get("frame").c_str());
  ToolOutputFile out(a.positional[2]);
  Ptr<VVideoFrameBuffer> frame;
  // Tested independently of --frame, so --stored alone writes every frame as stored.
  if (a.Has("stored")) {
    frame = Ptr<VVideoFrameBuffer>(new CompressedVideoFrameBuffer());
    frame->Create(0, 0);
  } else {
    const int w = source->GetWidth(), h = source->GetHeight();
    // UYVY takes two bytes a pixel: 720x576 needs lines of 1440 bytes and 829440 bytes in all. The
    // cast comes first so that the product is computed in 64 bits.
    frame = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(int64_t(w) * 2 * h, w, h, w * 2));
  }
  for (int f = first; f <= last; ++f) {
    if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
      std::fprintf(stderr, "video: frame %d cannot be read\n", f);
      return 1;
    }
    out.write(reinterpret_cast<const char*>(frame->GetData()), std::streamsize(frame->size));
  }
  // Reached only when every requested frame was read; a failed frame returns before the commit.
  if (!out.Commit()) return 1;
  std::printf("%d frames\n", last - first + 1);
  return 0;
}

int RunDvAudio(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("video");
  Ptr<DifVideoSource> source = OpenSource(a.positional[1]);
  if (!source) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const int pair = std::atoi(a.Get("pair", "0").c_str());
  ToolOutputFile out(a.positional[2]);
  // Reused for each frame; 4000 values are room for 2000 left/right pairs.
  std::vector<int16_t> samples(4000);
  int64_t total = 0;
  for (int f = 0; f < source->GetNumFrames().GetValue(); ++f) {
    int32_t count = 0;
    // One frame without audio ends the whole command, before the output is committed.
    if (!source->GetFrameAudio(f, pair, samples.data(), int32_t(samples.size()), &count, 0)) {
      std::fprintf(stderr, "video: frame %d carries no audio\n", f);
      return 1;
    }
    // count is per channel, so 1920 samples mean 3840 interleaved values.
    for (int32_t i = 0; i < count * 2; ++i) {
      // Splitting an unsigned copy gives little-endian output on any host: -2 is 0xFFFE and is
      // written as FE FF.
      const uint16_t v = uint16_t(samples[std::size_t(i)]);
      const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
      out.write(bytes, 2);
    }
    total += count;
  }
  if (!out.Commit()) return 1;
  std::printf("%lld samples\n", static_cast<long long>(total));
  return 0;
}

// Without --size the input is a .dif whose stored frames go straight to the sink; with it the
// input is raw UYVY. Both branches share the sink and the frame count, and end in the same Close.
int RunDvWrap(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("video");
  Ptr<DVDatasink> sink(new DVDatasink());
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  const std::u16string outPath = ProgramPathOf(a.positional[2]);
  std::size_t frames = 0;
  if (!a.Has("size")) {
    // Pass-through: the stored frames of a .dif.
    Ptr<DifVideoSource> source = OpenSource(a.positional[1]);
    // The empty source must be tested first, because the OpenFile arguments dereference it.
    if (!source || !sink->OpenFile(outPath.c_str(), source->GetFrameRate(), source->GetWidth(), source->GetHeight(),
                                   16, 1, 1, guid)) {
      std::fprintf(stderr, "video: cannot pass %s through\n", a.positional[1].c_str());
      return 1;
    }
    Ptr<VVideoFrameBuffer> frame(new CompressedVideoFrameBuffer());
    frame->Create(0, 0);
    // frames advances together with f, so it counts only frames that were both read and stored.
    for (int f = 0; f < source->GetNumFrames().GetValue(); ++f, ++frames)
      if (!source->FillVideoFrameBuffer(frame, FRAME(f), false) || !sink->StoreVideoFrameBuffer(frame, 1, 10000)) {
        std::fprintf(stderr, "video: frame %d cannot be passed on\n", f);
        sink->Abort();
        return 1;
      }
  } else {
    int width = 0, height = 0, numerator = 25, denominator = 1;
    char x = 0;
    // The separator is read as a character and must be "x", as in 720x576. The 4096 limits keep a
    // frame to at most 33554432 bytes.
    if (std::sscanf(a.Get("size").c_str(), "%d%c%d", &width, &x, &height) != 3 || x != 'x' || width <= 0 ||
        height <= 0 || width > 4096 || height > 4096)
      return ToolUsage("video");
    // Both numbers are required: 30000/1001 is accepted, a plain 25 is a usage error. Without
    // --rate, 25/1 stands.
    if (a.Has("rate") && (std::sscanf(a.Get("rate").c_str(), "%d/%d", &numerator, &denominator) != 2 ||
                          numerator <= 0 || denominator <= 0))
      return ToolUsage("video");
    std::ifstream in(a.positional[1], std::ios::binary);
    if (!in || !sink->OpenFile(outPath.c_str(), FrameRate(numerator, denominator), width, height, 16, 1, 1, guid)) {
      std::fprintf(stderr, "video: cannot create %s\n", a.positional[2].c_str());
      return 1;
    }
    const std::size_t frameBytes = std::size_t(width) * 2 * height;
    Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(frameBytes), width, height, width * 2));
    // Raw input carries no header, so the raster is described by hand from --size.
    frame->isYuv = 1;
    frame->width = width;
    frame->height = height;
    frame->bitsPerPixel = 16;
    frame->lineLength = width * 2;
    // A short read ends the loop, so an incomplete last frame is neither stored nor counted.
    while (in.read(reinterpret_cast<char*>(frame->GetData()), std::streamsize(frameBytes))) {
      frame->size = int64_t(frameBytes);
      if (!sink->StoreVideoFrameBuffer(frame, 1, 10000)) {
        std::fprintf(stderr, "video: frame %zu cannot be stored\n", frames);
        sink->Abort();
        return 1;
      }
      ++frames;
    }
  }
  // The frame count is printed only once the sink has closed successfully.
  if (!sink->Close(0)) {
    std::fprintf(stderr, "video: %s cannot be finished\n", a.positional[2].c_str());
    return 1;
  }
  std::printf("%zu frames\n", frames);
  return 0;
}
