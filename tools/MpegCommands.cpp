// orvix-tool mpeg: MPEG-2 video through the program's own reader and coder.
//
//   mpeg md5 FILE          one line per frame in display order: "N MD5" of the frame
//                          decoded to 8-bit UYVY by the direct MPEG reader
//   mpeg selftest --folder DIR
//                          runs the "-mpeg" self-test with its stream in DIR and prints
//                          the stream's path
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "platform/AvLibraries.h"

#include "media/store/VVideoFrameBuffer.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "tools/ToolCommand.h"
#include "video/IMXMpegCompressor.h"
#include "video/MpegDirectReader.h"

namespace {

// A relative path names a file of the current folder, as for every other command.
std::u16string ProgramPathOf(const std::string& native) {
  return NativeToProgramPath(std::filesystem::absolute(native).lexically_normal().string());
}

int RunMd5(const ToolArgs& a) {
  if (a.positional.size() != 2) return ToolUsage("mpeg");
  MpegDirectVideoSource source;
  if (!source.OpenWithReader(ProgramPathOf(a.positional[1]).c_str())) {
    std::fprintf(stderr, "mpeg: %s holds no MPEG-2 video stream\n", a.positional[1].c_str());
    return 1;
  }
  const int w = source.GetWidth(), h = source.GetHeight();
  Ptr<VVideoFrameBuffer> frame(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
  const int frames = source.GetNumFrames().GetValue();
  for (int f = 0; f < frames; ++f) {
    if (!source.FillVideoFrameBuffer(frame, FRAME(f), false)) {
      std::fprintf(stderr, "mpeg: frame %d cannot be decoded\n", f);
      return 1;
    }
    uint8_t sum[16];
    plat::Av().av_md5_sum(sum, frame->GetData(), std::size_t(frame->size));
    std::printf("%d ", f);
    for (uint8_t b : sum) std::printf("%02x", b);
    std::printf("\n");
  }
  return 0;
}

int RunSelfTest(const ToolArgs& a) {
  if (!a.Has("folder")) return ToolUsage("mpeg");
  IMXMpegCompressor::SetSelfTestFolder(ProgramPathOf(a.Get("folder")));
  const bool ok = IMXMpegCompressor::RunSelfTest();
  std::printf("%s\n", plat::ToNativePath(std::u16string_view(IMXMpegCompressor::GetSelfTestPath())).c_str());
  return ok ? 0 : 1;
}

int RunMpeg(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  const std::string verb = a.positional.empty() ? "" : a.positional[0];
  if (verb == "md5") return RunMd5(a);
  if (verb == "selftest") return RunSelfTest(a);
  return ToolUsage("mpeg");
}

ToolCommand mpegCommand("mpeg", "md5 FILE | selftest --folder DIR",
                        "hashes every frame of an MPEG-2 video stream as the program decodes it to UYVY; runs the "
                        "MPEG self-test into a folder",
                        RunMpeg);

}  // namespace
