// Several threads decoding MPEG pictures at once: IMX frames of MXF essence (with the
// decode-ahead thread) and direct MPEG sources share the process's one decoder under
// its lock; every picture must still be the one asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/MpegDirectReader.h"
#include "video/MxfMpegFile.h"
#include "video/tests/MxfTestReader.h"
#include "platform/tests/StreamBytes.h"

namespace {

// Prints the digest as 32 lowercase hex digits, the form framemd5 lists, so the two compare as
// strings. Each snprintf writes two digits and a terminator that the next one overwrites; the last
// terminator lands in text[32].
std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

TEST(MpegSourcesStressTest, ThreadsDecodingTogetherGetTheirOwnPictures) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  ScopedTempFolder dir("orvix-mpegstress");
  const auto stream = dir / "imx.m2v";
  const auto sums = dir / "imx.md5";
  constexpr int kFrames = 8, kW = 352, kH = 288;
  // With -g 1 every picture is intra-coded and can be cut out and decoded alone. The uyvy422
  // output has two bytes per pixel, so each listed hash covers 352 * 288 * 2 = 202752 bytes, as
  // many as the threads hash below.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -frames:v 8 -c:v mpeg2video -g 1 "
                         "-pix_fmt yuv422p -b:v 10M '" + stream.string() + "' && ffmpeg -v error -y -i '" +
                         stream.string() + "' -filter_threads 1 -pix_fmt uyvy422 -f framemd5 '" + sums.string() + "'")
                            .c_str()),
            0);
  std::vector<std::string> expected;
  std::ifstream in(sums);
  // Lines starting with # are framemd5's header; on the others the hash is the last field, after
  // the final comma or space.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line.substr(line.find_last_of(", ") + 1));
  ASSERT_EQ(expected.size(), std::size_t(kFrames));

  // The same frames as MXF essence, each after a little filler.
  std::ifstream s(stream, std::ios::binary);
  const std::vector<uint8_t> bytes = StreamBytes<std::vector<uint8_t>>(s);
  std::vector<std::size_t> starts;
  // 00 00 01 B3 is the MPEG sequence header start code. Adding 4 to i, not subtracting it from the
  // unsigned size, keeps a very short file from wrapping the bound.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) starts.push_back(i);
  // The end of the stream closes the last picture, so picture k is always starts[k] to starts[k +
  // 1] and 8 pictures need 9 entries.
  starts.push_back(bytes.size());
  ASSERT_EQ(starts.size(), std::size_t(kFrames) + 1);
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  std::vector<uint8_t> out(1000, 0x06);
  for (int k = 0; k < kFrames; ++k) {
    // The filler goes in before the offset is taken, so a unit points at its sequence header: the
    // first is at 1000 + 40 = 1040.
    out.insert(out.end(), 40, 0);
    mxf->units.push_back({int64_t(out.size()), int64_t(starts[k + 1] - starts[k])});
    out.insert(out.end(), bytes.begin() + starts[k], bytes.begin() + starts[k + 1]);
  }
  std::ofstream(dir / "clip.mxf", std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop goes on changing it; everything else is shared by reference and
    // has to outlive the threads.
    threads.emplace_back([&, t] {
      Ptr<VVideoFrameBuffer> b(new VVideoFrameBuffer(kW * kH * 2, kW, kH, kW * 2));
      if (t % 2 == 0) {
        // Both MXF threads open their own source over the one reader, whose counters are atomic
        // and whose units stay unchanged while they run.
        Ptr<MxfFileReaderBase> holder = mxf;
        MxfMpegFile source;
        if (!source.OpenFromMxfFile(NativeToProgramPath((dir / "clip.mxf").string()).c_str(), holder)) {
          ++wrong;
          return;
        }
        for (int round = 0; round < 3; ++round)
          for (int f = 0; f < kFrames; ++f)
            if (!source.FillVideoFrameBuffer(b, FRAME(f), false) ||
                Md5(b->GetData(), kW * kH * 2) != expected[std::size_t(f)])
              ++wrong;
      } else {
        MpegDirectVideoSource source;
        if (!source.OpenWithReader(NativeToProgramPath(stream.string()).c_str())) {
          ++wrong;
          return;
        }
        // Backwards with a growing step: 7 to 0, then 7, 5, 3, 1, then 7, 4, 1, while the MXF
        // threads play forward.
        for (int round = 0; round < 3; ++round)
          for (int f = kFrames - 1; f >= 0; f -= 1 + round)
            if (!source.FillVideoFrameBuffer(b, FRAME(f), false) ||
                Md5(b->GetData(), kW * kH * 2) != expected[std::size_t(f)])
              ++wrong;
      }
    });
  }
  // The total is final only once every thread has been joined.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
