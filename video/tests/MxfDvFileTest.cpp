// DV essence in an MXF file, placed by a test reader, decoded through a DV decompressor
// of the test's own over libavcodec: offsets computed or asked, every frame as ffmpeg
// decodes it, and frames that cannot be placed or decoded reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/md5.h>
#include <libswscale/swscale.h>
}

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/MxfDvFile.h"
#include "video/VideoFrameBuffers.h"
#include "video/tests/MxfTestReader.h"

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

/// A DV decoder standing in for the program's: libavcodec to UYVY as ffmpeg converts.
class TestDvDecompressor : public VDecompressor {
 public:
  TestDvDecompressor() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    packet = av_packet_alloc();
    frame = av_frame_alloc();
  }
  ~TestDvDecompressor() override {
    sws_freeContext(scaler);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
  bool Decompress(const uint8_t* data, int32_t size, uint8_t* destination, int32_t pitch, int32_t, int32_t lines) override {
    ++calls;
    if (refuse) return false;
    if (av_new_packet(packet, size) < 0) return false;
    std::memcpy(packet->data, data, std::size_t(size));
    const bool ok = avcodec_send_packet(context, packet) >= 0 && avcodec_receive_frame(context, frame) >= 0;
    av_packet_unref(packet);
    if (!ok) return false;
    scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                  frame->height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
    int strides[4] = {pitch, 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, std::min(lines, frame->height), planes, strides);
    av_frame_unref(frame);
    return true;
  }
  int calls = 0;
  bool refuse = false;

 private:
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
};

class MxfDvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto dif = dir / "pal.dif";
    const auto sums = dir / "pal.md5";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -frames:v 6 -an -c:v dvvideo "
                           "-pix_fmt yuv420p -f dv '" + dif.string() + "' && ffmpeg -v error -y -i '" + dif.string() +
                           "' -pix_fmt uyvy422 -f framemd5 '" + sums.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(dif, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 6u * 144000);
    for (std::size_t k = 0; k < 6; ++k) frames.emplace_back(bytes.begin() + k * 144000, bytes.begin() + (k + 1) * 144000);
    std::ifstream s(sums);
    for (std::string line; std::getline(s, line);)
      if (!line.empty() && line[0] != '#') expected.push_back(line.substr(line.find_last_of(", ") + 1));
    ASSERT_EQ(expected.size(), 6u);
  }
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// The frames in "clip.mxf": each in an edit unit of `unit` bytes (KLV overhead
  /// before the frame), or with `gap(k)` filler bytes before it.
  void Place(MxfTestReader& reader, int64_t (*gap)(int)) {
    std::vector<uint8_t> out(5000, 0x06);
    for (std::size_t k = 0; k < frames.size(); ++k) {
      out.insert(out.end(), std::size_t(gap(int(k))), 0x06);
      reader.units.push_back({int64_t(out.size()), 144000});
      out.insert(out.end(), frames[k].begin(), frames[k].end());
    }
    std::ofstream(dir / "clip.mxf", std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }

  std::string FrameHash(MxfDvFile& source, int frame) {
    Ptr<VVideoFrameBuffer> b(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 720 * 2));
    if (!source.FillVideoFrameBuffer(b, FRAME(frame), false)) return "failed";
    return Md5(b->GetData(), 720 * 576 * 2);
  }

  ScopedTempFolder dir{"orvix-mxfdv"};
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> expected;
};

TEST_F(MxfDvFileTest, EqualEditUnitsAreComputedAndFramesDecodeAsFfmpegDecodesThem) {
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int) { return int64_t(20); });  // 20 bytes of KLV key and length before each frame
  Ptr<MxfFileReader> holder = mxf;
  Ptr<TestDvDecompressor> dv(new TestDvDecompressor());
  MxfDvFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  source.SetDecompressor(dv);
  EXPECT_EQ(source.GetEditUnitSize(), 144020);
  EXPECT_EQ(source.GetCompression(), 1);
  EXPECT_EQ(source.GetNumFrames().GetValue(), 6);
  EXPECT_EQ(source.GetWidth(), 720);
  EXPECT_EQ(source.GetHeight(), 576);
  const int64_t asked = mxf->lookups;
  for (int f = 0; f < 6; ++f) EXPECT_EQ(source.GetFrameOffset(f), mxf->units[std::size_t(f)].offset) << f;
  EXPECT_EQ(mxf->lookups, asked);
  for (int f : {0, 1, 5, 2}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  // A compressed buffer gets the stored frame.
  Ptr<CompressedVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  ASSERT_TRUE(stored->Create(720, 576));
  ASSERT_TRUE(source.FillVideoFrameBuffer(stored, FRAME(3), false));
  EXPECT_EQ(stored->size, 144000);
  EXPECT_EQ(stored->compression, 1);
  EXPECT_TRUE(std::equal(frames[3].begin(), frames[3].end(), stored->GetData()));
}

TEST_F(MxfDvFileTest, ScatteredFramesAreAskedOfTheReaderAndFailuresReported) {
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int k) { return int64_t(k) * 333 + 20; });
  Ptr<MxfFileReader> holder = mxf;
  Ptr<TestDvDecompressor> dv(new TestDvDecompressor());
  MxfDvFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_EQ(source.GetEditUnitSize(), 0);
  // No decoder yet: nothing is shown.
  EXPECT_EQ(FrameHash(source, 1), "failed");
  source.SetDecompressor(dv);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  EXPECT_EQ(FrameHash(source, 6), "failed");
  mxf->failLookups = true;
  EXPECT_EQ(source.GetFrameOffset(4), 0);
  EXPECT_EQ(FrameHash(source, 4), "failed");
  mxf->failLookups = false;
  // A frame the decoder refuses is reported, not shown.
  dv->refuse = true;
  EXPECT_EQ(FrameHash(source, 2), "failed");
  dv->refuse = false;
  EXPECT_EQ(FrameHash(source, 3), expected[3]);
}

TEST_F(MxfDvFileTest, EditUnitsOfNoDvSizeAreRefused) {
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int) { return int64_t(0); });
  for (auto& u : mxf->units) u.size = 100000;
  Ptr<MxfFileReader> holder = mxf;
  MxfDvFile source;
  EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_FALSE(source.IsOpen());
}

}  // namespace
