// orvix-tool video: the picture routines over raw frame files, and bitmap files.
//
//   video convert --from F --to T --size WxH [--to-size WxH] [--resize R] [--type N]
//                 [--flip] IN OUT
//     converts every frame of a raw file. Layouts: uyvy, v210 (10-bit 4:2:2 at the
//     standard pitch), bgr24, rgb24, bgra, rgba, and bmp (a bitmap file as input,
//     24 or 32 bits). R is cubic, 3to4, 3to8, 2to3 or 1to3 (uyvy to uyvy).
//   video bmp FILE [--out RAW]      prints "W H BITS BYTESPERLINE", writes the lines
//   video bmp-save --size WxH IN OUT  writes a 24-bit bitmap from raw BGRA frames
//   video wrap --size WxH [--rate N/D] [--sector S] [--scene T] [--take T] IN OUT
//                                   raw UYVY frames to a .vmu (scene, take: its iXML)
//   video wrap --codec jpeg|huffyuv --size WxH [--rate N/D] [--quality Q] IN OUT
//                                   raw UYVY frames to a .vmj or .vmh
//   video extract IN OUT            the frames of a .vmu (.vmj, .vmh) as raw UYVY
//   video extract IN OUT --frame N [--stored]
//                                   one frame of a .vmj or .vmh, decoded or as stored
//   video info IN                   the header of a .vmu (.vmj, .vmh, .dif), one "name value" a line
//   video wrap --codec dv [--size WxH [--rate N/D]] IN OUT
//                                   raw UYVY frames encoded (or a .dif's frames passed) into a .dif
//   video audio IN.dif OUT [--pair P]  the DV audio as interleaved 16-bit little-endian stereo
//   video playout SCRIPT --frames N --out OUT.mov [--drift PPM] [--sync-test] [--ten-bit]
//                                   plays a timeline script out through the simulated
//                                   output card to a file (see PlayoutCommands.cpp)
//   video barcodes RAW --size WxH   the frame barcode stamped at (100, 100) of every raw
//                                   UYVY frame, one a line ("-" where none reads)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/VObject.h"
#include "media/audio/VDatasink.h"
#include "platform/WinText.h"
#include "media/store/MediaGuid.h"
#include "media/store/VVideoFrameBuffer.h"
#include "runtime/AppFolders.h"
#include "runtime/BitMap.h"
#include "runtime/FrameRate.h"
#include "tools/CompressedVideoCommands.h"
#include "tools/DvVideoCommands.h"
#include "tools/PlayoutCommands.h"
#include "tools/ToolCommand.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/ConstantStreamDatasink.h"
#include "video/PictureResize.h"
#include "video/PixelConversion.h"
#include "tools/ToolOutput.h"

namespace {

bool ParseSize(const std::string& text, int* width, int* height) {
  int w = 0, h = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w <= 0 || h <= 0 || w > 16384 ||
      h > 16384)
    return false;
  *width = w;
  *height = h;
  return true;
}

/// Bytes per pixel of an RGB layout, 0 for others.
int RgbSize(const std::string& layout) {
  if (layout == "bgr24" || layout == "rgb24") return 3;
  if (layout == "bgra" || layout == "rgba") return 4;
  return 0;
}

std::size_t FrameBytes(const std::string& layout, int width, int height) {
  if (layout == "uyvy") return std::size_t(width) * 2 * height;
  if (layout == "v210") return std::size_t(CalculateYUV422Pitch(width, 20)) * height;
  return std::size_t(RgbSize(layout)) * width * height;
}

/// A path of the program's form for a path given on the command line.
std::u16string ProgramPath(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // In blocks of 4 MB, not a character at a time.
  constexpr std::size_t kBlock = std::size_t(4) << 20;
  bytes.clear();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error) bytes.reserve(std::size_t(size) + kBlock);
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kBlock);
    in.read(reinterpret_cast<char*>(bytes.data() + at), std::streamsize(kBlock));
    bytes.resize(at + std::size_t(in.gcount()));
    if (!in) break;
  }
  return !in.bad();
}

/// One RGB frame to UYVY with the routine of its layout and type.
bool RgbToUyvy(const std::string& layout, int type, int width, int height, const uint8_t* in, uint8_t* out) {
  const bool hd = videopixels::IsHighDefinition(type, width);
  const int inPitch = RgbSize(layout) * width, outPitch = width * 2;
  if (layout == "bgr24") return ConvertRGBToYUV422ByType(type, height, width, in, inPitch, out, outPitch);
  if (layout == "rgb24") return ConvertRGB24ToUYVY(height, width, in, inPitch, out, outPitch);
  if (layout == "bgra")
    return hd ? ConvertBGR32ToUYVYHD(height, width, in, inPitch, out, outPitch)
              : ConvertBGR32ToUYVY(height, width, in, inPitch, out, outPitch);
  return hd ? ConvertRGBA32ToUYVYHD(height, width, in, inPitch, out, outPitch)
            : ConvertRGBA32ToUYVY(height, width, in, inPitch, out, outPitch);
}

bool Resize(const std::string& how, int width, int height, const uint8_t* in, int toWidth, int toHeight,
            uint8_t* out) {
  const int pitch = width * 2, toPitch = toWidth * 2;
  if (how == "cubic") return ResizeUYVY422(in, width, height, pitch, out, toWidth, toHeight, toPitch);
  if (how == "3to4") {
    CheapResizeUYVY422_3To4(width, height, in, toHeight, pitch, out, toWidth, toPitch);
  } else if (how == "3to8") {
    CheapResizeUYVY422_3To8(toWidth, width, in, height, pitch, out, toHeight, toPitch);
  } else if (how == "2to3") {
    CheapResizeUYVY422_2To3(height, width, in, toHeight, pitch, out, toWidth, toPitch);
  } else if (how == "1to3") {
    ResizeUYVY422_1To3(in, width, height, pitch, out, toPitch);
  } else {
    return false;
  }
  return true;
}

int RunConvert(const ToolArgs& a) {
  const std::string from = a.Get("from"), to = a.Get("to");
  int width = 0, height = 0;
  if (a.positional.size() != 3 || !ParseSize(a.Get("size"), &width, &height)) return ToolUsage("video");
  const std::string& inPath = a.positional[1];
  const std::string& outPath = a.positional[2];
  const int type = std::atoi(a.Get("type", "0").c_str());
  int toWidth = width, toHeight = height;
  if (a.Has("to-size") && !ParseSize(a.Get("to-size"), &toWidth, &toHeight)) return ToolUsage("video");

  std::vector<uint8_t> input;
  std::string layout = from;
  if (from == "bmp") {
    // The bitmap's lines, top-down, as BGR24 or BGRA frames of one picture.
    BitMap header;
    if (!BitMap::Load(header, inPath) || (header.bitsPerPixel != 24 && header.bitsPerPixel != 32)) {
      std::fprintf(stderr, "video: %s is not a 24- or 32-bit bitmap this program reads\n", inPath.c_str());
      return 1;
    }
    input.resize(std::size_t(header.bytesPerLine) * header.height);
    header.pixels = input.data();
    header.capacity = uint32_t(input.size());
    if (!BitMap::Load(inPath, header)) return 1;
    width = header.width;
    height = header.height;
    if (!a.Has("to-size")) {
      toWidth = width;
      toHeight = height;
    }
    layout = header.bitsPerPixel == 24 ? "bgr24" : "bgra";
  } else if (!ReadFile(inPath, input)) {
    std::fprintf(stderr, "video: cannot read %s\n", inPath.c_str());
    return 1;
  }
  const std::size_t inBytes = FrameBytes(layout, width, height);
  const std::size_t outBytes = FrameBytes(to, toWidth, toHeight);
  if (inBytes == 0 || outBytes == 0 || input.size() < inBytes) {
    std::fprintf(stderr, "video: unknown layout, or no whole frame in %s\n", inPath.c_str());
    return 2;
  }
  const std::size_t frames = input.size() / inBytes;
  std::vector<uint8_t> output(outBytes * frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const uint8_t* in = input.data() + f * inBytes;
    uint8_t* out = output.data() + f * outBytes;
    bool ok = false;
    if (a.Has("resize")) {
      ok = layout == "uyvy" && to == "uyvy" && Resize(a.Get("resize"), width, height, in, toWidth, toHeight, out);
    } else if (toWidth != width || toHeight != height) {
      ok = false;
    } else if (RgbSize(layout) != 0 && to == "uyvy") {
      ok = RgbToUyvy(layout, type, width, height, in, out);
    } else if (layout == "uyvy" && to == "bgr24") {
      ok = Convert_YUV422_To_BGR24_ByType(type, height, width, in, width * 2, out, width * 3);
    } else if (layout == "uyvy" && to == "bgra") {
      ok = Convert_YUV422_To_BGR32_ByType(type, height, width, in, width * 2, out, width * 4);
    } else if (layout == "uyvy" && to == "v210") {
      ok = ConvertYUV422To10Bit(-1, width, height, in, out, -1, a.Has("flip") ? 1 : 0);
    } else if (layout == "v210" && to == "uyvy") {
      ok = ConvertYUV422From10Bit(in, width, height, inBytes, -1, out, outBytes, -1);
    }
    if (!ok) {
      std::fprintf(stderr, "video: cannot convert %s to %s\n", layout.c_str(), to.c_str());
      return 2;
    }
  }
  ToolOutputFile out(outPath);
  out.write(reinterpret_cast<const char*>(output.data()), std::streamsize(output.size()));
  if (!out.Commit()) {
    std::fprintf(stderr, "video: %s\n", out.Error().c_str());
    return 1;
  }
  std::printf("%zu frames\n", frames);
  return 0;
}

int RunBmp(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("video");
  BitMap header;
  if (!BitMap::Load(header, a.positional[1])) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  std::printf("%d %d %d %d\n", header.width, header.height, header.bitsPerPixel, header.bytesPerLine);
  if (!a.Has("out")) return 0;
  std::vector<uint8_t> pixels(std::size_t(header.bytesPerLine) * header.height);
  header.pixels = pixels.data();
  header.capacity = uint32_t(pixels.size());
  if (!BitMap::Load(a.positional[1], header)) return 1;
  ToolOutputFile out(a.Get("out"));
  out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
  return out.Commit() ? 0 : 1;
}

int RunBmpSave(const ToolArgs& a) {
  int width = 0, height = 0;
  if (a.positional.size() != 3 || !ParseSize(a.Get("size"), &width, &height)) return ToolUsage("video");
  std::vector<uint8_t> input;
  if (!ReadFile(a.positional[1], input) || input.size() < std::size_t(width) * height * 4) {
    std::fprintf(stderr, "video: no whole BGRA frame in %s\n", a.positional[1].c_str());
    return 1;
  }
  return SaveBitmap24(a.positional[2], input.data(), width, height, width * 4) ? 0 : 1;
}

int RunWrap(const ToolArgs& a) {
  if (a.Get("codec") == "dv") return RunDvWrap(a);
  if (a.Has("codec")) return RunCompressedWrap(a);
  int width = 0, height = 0;
  if (a.positional.size() != 3 || !ParseSize(a.Get("size"), &width, &height)) return ToolUsage("video");
  int numerator = 25, denominator = 1;
  if (a.Has("rate") && (std::sscanf(a.Get("rate").c_str(), "%d/%d", &numerator, &denominator) != 2 ||
                        numerator <= 0 || denominator <= 0))
    return ToolUsage("video");
  // 4096 by default: the block of the usual Linux file systems, on which whole-block
  // unbuffered writes run at the disk's pace.
  const int sector = std::atoi(a.Get("sector", "4096").c_str());
  std::vector<uint8_t> input;
  const std::size_t frameBytes = std::size_t(width) * 2 * height;
  if (!ReadFile(a.positional[1], input) || input.size() < frameBytes) {
    std::fprintf(stderr, "video: no whole UYVY frame in %s\n", a.positional[1].c_str());
    return 1;
  }
  Ptr<ConstantStreamDatasink> sink(new ConstantStreamDatasink());
  MediaGuid guid;
  guid.Set(1, 2, 3, 4);
  const std::u16string out = ProgramPath(a.positional[2]);
  if (!sink->OpenFile(out.c_str(), FrameRate(numerator, denominator), width, height, 16, width * 2, 1, 0, guid,
                      sector)) {
    std::fprintf(stderr, "video: cannot create %s\n", a.positional[2].c_str());
    return 1;
  }
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(frameBytes), width, height, width * 2));
  frame->size = int64_t(frameBytes);
  const std::size_t frames = input.size() / frameBytes;
  for (std::size_t f = 0; f < frames; ++f) {
    std::memcpy(frame->GetData(), input.data() + f * frameBytes, frameBytes);
    if (!sink->StoreVideoFrameBuffer(frame, sector > 0 ? 1 : 0, -1)) {
      sink->Abort();
      return 1;
    }
  }
  // Scene and take, when given, go into the file's iXML chunk.
  const std::u16string scene = plat::Utf8ToUtf16(a.Get("scene")), take = plat::Utf8ToUtf16(a.Get("take"));
  SinkMetadata metadata;
  metadata.scene = scene.c_str();
  metadata.take = take.c_str();
  if (!sink->CloseWithMetadata(a.Has("scene") || a.Has("take") ? &metadata : nullptr)) return 1;
  std::printf("%zu frames\n", frames);
  return 0;
}

int RunExtract(const ToolArgs& a) {
  if (a.positional.size() != 3) return ToolUsage("video");
  if (IsCompressedVideoFile(a.positional[1])) return RunCompressedExtract(a);
  if (IsDvVideoFile(a.positional[1])) return RunDvExtract(a);
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  if (!source->SetFilename(ProgramPath(a.positional[1]).c_str())) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const int width = source->GetWidth(), height = source->GetHeight();
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(width) * 2 * height, width, height, width * 2));
  ToolOutputFile out(a.positional[2]);
  const int frames = source->GetNumFrames().GetValue();
  for (int f = 0; f < frames; ++f) {
    if (!source->FillVideoFrameBuffer(frame, FRAME(f), false)) {
      std::fprintf(stderr, "video: frame %d cannot be read\n", f);
      return 1;
    }
    out.write(reinterpret_cast<const char*>(frame->GetData()), std::streamsize(frame->size));
  }
  if (!out.Commit()) return 1;
  std::printf("%d frames\n", frames);
  return 0;
}

int RunInfo(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("video");
  if (IsCompressedVideoFile(a.positional[1])) return RunCompressedInfo(a);
  if (IsDvVideoFile(a.positional[1])) return RunDvInfo(a);
  Ptr<ConstantSizeVideoSource> source(new ConstantSizeVideoSource());
  if (!source->SetFilename(ProgramPath(a.positional[1]).c_str())) {
    std::fprintf(stderr, "video: %s refused\n", a.positional[1].c_str());
    return 1;
  }
  const VmuHeader& h = source->GetHeader();
  std::printf("width %d\nheight %d\nbits %d\nlinebytes %d\nyuv %d\ncompression %d\nframes %d\n", h.width, h.height,
              h.bitsPerPixel, h.lineBytes, h.isYuv, h.compression, h.frameCount);
  std::printf("rate %d/%d\nstride %d\ndataoffset %lld\nunbuffered %d\n", source->GetFrameRate().GetNumerator(),
              source->GetFrameRate().GetDenominator(), h.frameStride, static_cast<long long>(h.dataOffset),
              source->IsUnbuffered() ? 1 : 0);
  return 0;
}

int RunVideo(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv, {"flip", "stored", "sync-test", "ten-bit"});
  const std::string verb = a.positional.empty() ? "" : a.positional[0];
  if (verb == "convert") return RunConvert(a);
  if (verb == "bmp") return RunBmp(a);
  if (verb == "bmp-save") return RunBmpSave(a);
  if (verb == "wrap") return RunWrap(a);
  if (verb == "extract") return RunExtract(a);
  if (verb == "info") return RunInfo(a);
  if (verb == "audio") return RunDvAudio(a);
  if (verb == "playout") return RunPlayout(a);
  if (verb == "barcodes") return RunBarcodes(a);
  return ToolUsage("video");
}

ToolCommand videoCommand(
    "video",
    "convert --from F --to T --size WxH [--to-size WxH] [--resize R] [--type N] [--flip] IN OUT | bmp FILE [--out RAW] "
    "| bmp-save --size WxH IN OUT | wrap --size WxH [--rate N/D] [--sector S] [--scene T] [--take T] IN OUT "
    "| wrap --codec jpeg|huffyuv --size WxH [--rate N/D] [--quality Q] IN OUT | extract IN OUT [--frame N [--stored]] | info IN "
    "| wrap --codec dv [--size WxH [--rate N/D]] IN OUT | audio IN.dif OUT [--pair P] "
    "| playout SCRIPT --frames N --out OUT.mov [--drift PPM] [--sync-test] [--ten-bit] | barcodes RAW --size WxH",
    "converts raw frames between uyvy, v210, bgr24, rgb24, bgra, rgba (or from a bmp), resizes uyvy (cubic, 3to4, "
    "3to8, 2to3, 1to3); reads and writes bitmap files; wraps raw UYVY frames into a .vmu, .vmj or .vmh file, extracts them, prints its header; encodes or passes DV "
    "frames into a .dif, reads its frames and its audio; plays a timeline out through the simulated output card to a file",
    RunVideo);

}  // namespace
