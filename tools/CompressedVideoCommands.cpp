// orvix-tool video: the compressed native video files (.vmj JPEG, .vmh Huffyuv).
#include "tools/CompressedVideoCommands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/DynamicBuffer.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/FrameRate.h"
#include "video/GenericCompressedFormatFileSink.h"
#include "video/GenericCompressedFormatVideoSource.h"
#include "tools/ToolOutput.h"

namespace {

// Turns raw UYVY frames into a compressed video file, turns such a file back into raw frames or
// one frame's stored bytes, and prints its header figures. Wrapping picks a sink by codec name,
// feeds it one frame at a time through a single reused buffer and then closes it. Extracting and
// printing both go through OpenSource, which picks the reader from the compression code in the
// header. The codes 2 and 3 that wrapping passes to the sink are the ones OpenSource tests for, so
// the two must change together.
std::u16string ProgramPathOf(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

/// The source for the file's kind (its compression code); null when it cannot be read.
Ptr<GenericCompressedFormatVideoSource> OpenSource(const std::string& path) {
  // This first read only finds the compression code; the chosen source then opens the file itself
  // through SetFilename. A file shorter than the header, or with a code other than 2 or 3, gives
  // null.
  std::ifstream in(path, std::ios::binary);
  uint8_t header[CompressedVideoHeader::kSize] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {};
  CompressedVideoHeader h;
  h.Read(header);
  Ptr<GenericCompressedFormatVideoSource> source;
  if (h.compression == 2) source = Ptr<GenericCompressedFormatVideoSource>(new JPEGVideoSource());
  if (h.compression == 3) source = Ptr<GenericCompressedFormatVideoSource>(new HuffmanVideoSource());
  if (!source || !source->SetFilename(ProgramPathOf(path).c_str())) return {};
  return source;
}

}  // namespace

// The four bytes are compared without a terminator, and a file shorter than that is not a match.
bool IsCompressedVideoFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && std::memcmp(magic, "Err0", 4) == 0;
}

int RunCompressedWrap(const ToolArgs& a) {
  const std::string codec = a.Get("codec");
  int width = 0, height = 0, numerator = 25, denominator = 1;
  char x = 0;
  // The first positional is not used here; input and output are the second and third. A size of
  // 720x576 scans as 720, the letter x and 576, and must yield all three.
  if (a.positional.size() != 3 || (codec != "jpeg" && codec != "huffyuv") ||
      std::sscanf(a.Get("size").c_str(), "%d%c%d", &width, &x, &height) != 3 || x != 'x' || width <= 0 ||
      height <= 0 || width > 8192 || height > 8192)
    return ToolUsage("video");
  // Without a rate the defaults stand, 25/1.
  if (a.Has("rate") && (std::sscanf(a.Get("rate").c_str(), "%d/%d", &numerator, &denominator) != 2 ||
                        numerator <= 0 || denominator <= 0))
    return ToolUsage("video");
  // UYVY takes two bytes a pixel, so 720x576 makes 829440 bytes a frame.
  const std::size_t frameBytes = std::size_t(width) * 2 * height;
  std::ifstream in(a.positional[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "video: cannot read %s\n", a.positional[1].c_str());
    return 1;
  }
  // Tested before the sink opens, so a refused width creates no output.
  if (codec != "jpeg" && width % 4 != 0) {
    // The Huffyuv coder predicts 4:2:2 lines in steps of four pixels.
    std::fprintf(stderr, "video: Huffyuv pictures are a multiple of 4 pixels wide, not %d\n", width);
    return 1;
  }
  Ptr<GenericCompressedFormatFileSink> sink;
  if (codec == "jpeg") {
    // The quality is set through the JPEG type before the sink is held by its base pointer; the
    // Huffyuv branch takes no quality.
    Ptr<JpegDataSink> jpeg(new JpegDataSink());
    jpeg->SetQuality(std::atoi(a.Get("quality", "50").c_str()));
    sink = jpeg;
  } else {
    sink = Ptr<GenericCompressedFormatFileSink>(new HuffmanDataSink());
  }
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  if (!sink->OpenFile(ProgramPathOf(a.positional[2]).c_str(), FrameRate(numerator, denominator), width, height, 16, 1,
                      codec == "jpeg" ? 2 : 3, guid, 0)) {
    std::fprintf(stderr, "video: cannot create %s\n", a.positional[2].c_str());
    return 1;
  }
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(frameBytes), width, height, width * 2));
  frame->isYuv = 1;
  std::size_t frames = 0;
  // A read counts only when it fills a whole frame, so a shorter tail is dropped: 2000000 bytes at
  // 829440 a frame give 2 frames and leave 341120 unused.
  while (in.read(reinterpret_cast<char*>(frame->GetData()), std::streamsize(frameBytes))) {
    frame->size = int64_t(frameBytes);
    if (!sink->StoreVideoFrameBuffer(frame, 0, 10000)) {
      std::fprintf(stderr, "video: frame %zu cannot be stored\n", frames);
      sink->Abort();
      return 1;
    }
    ++frames;
  }
  // An input without one whole frame is an error, and the sink opened above is aborted rather than
  // closed.
  if (frames == 0) {
    std::fprintf(stderr, "video: no whole UYVY frame in %s\n", a.positional[1].c_str());
    sink->Abort();
    return 1;
  }
  if (!sink->Close(0)) {
    std::fprintf(stderr, "video: %s cannot be finished\n", a.positional[2].c_str());
    return 1;
  }
  std::printf("%zu frames\n", frames);
  return 0;
}

int RunCompressedExtract(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("video");
  Ptr<GenericCompressedFormatVideoSource> source = OpenSource(a.positional[1]);
  if (!source) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const int width = source->GetWidth(), height = source->GetHeight();
  const int frames = source->GetNumFrames().GetValue();
  // The range is inclusive. With no frames last is -1, the loop is skipped and the count printed
  // is 0.
  int first = 0, last = frames - 1;
  if (a.Has("frame")) first = last = std::atoi(a.Get("frame").c_str());
  ToolOutputFile out(a.positional[2]);
  if (a.Has("stored")) {
    // The frame's stored bytes, as the index gives them.
    DynamicBuffer bytes;
    int32_t size = 0;
    // Stored bytes exist for one frame at a time, so the option without a frame number fails here
    // before anything is read.
    if (!a.Has("frame") || !source->ReadCompressedFrame(first, bytes, false, &size)) {
      std::fprintf(stderr, "video: frame %d cannot be read\n", first);
      return 1;
    }
    out.write(reinterpret_cast<const char*>(bytes.GetData()), size);
    std::printf("%d bytes\n", size);
    return out.Commit() ? 0 : 1;
  }
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(width) * 2 * height, width, height, width * 2));
  for (int f = first; f <= last; ++f) {
    if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
      std::fprintf(stderr, "video: frame %d cannot be read\n", f);
      return 1;
    }
    out.write(reinterpret_cast<const char*>(frame->GetData()), std::streamsize(frame->size));
  }
  // Reached only once every requested frame was decoded; a failed frame returns before the commit.
  if (!out.Commit()) return 1;
  std::printf("%d frames\n", last - first + 1);
  return 0;
}

int RunCompressedInfo(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("video");
  Ptr<GenericCompressedFormatVideoSource> source = OpenSource(a.positional[1]);
  if (!source) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const CompressedVideoHeader& h = source->GetHeader();
  int raw = 0;
  // Raw frames are counted by asking the source about each one; no picture is decoded.
  for (int f = 0; f < h.frameCount; ++f) raw += source->IsRawFrame(f) ? 1 : 0;
  std::printf("width %d\nheight %d\nbits %d\nyuv %d\ncompression %d\nframes %d\n", h.width, h.height,
              h.bitsPerPixel, h.isYuv, h.compression, h.frameCount);
  std::printf("rate %d/%d\nquality %d\ndataoffset %lld\nindexoffset %lld\ntotal %lld\nmark %08x\nraw %d\n",
              source->GetFrameRate().GetNumerator(), source->GetFrameRate().GetDenominator(), h.quality,
              static_cast<long long>(h.dataOffset), static_cast<long long>(h.indexOffset),
              static_cast<long long>(h.totalCompressed), h.codecMark, raw);
  return 0;
}
