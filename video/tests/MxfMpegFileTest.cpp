// IMX essence in an MXF file, placed by a test reader: fixed and scattered layouts, the
// reader's failures, and every frame decoded as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/md5.h>
}

#include "base/tests/FileBytes.h"
#include "base/tests/LogCapture.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/MxfMpegFile.h"
#include "video/tests/MxfTestReader.h"

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
  return testing_support::ReadFileBytes(p);
}

std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

class MxfMpegFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// An intra-only 4:2:2 stream cut into its frames (each starts with a sequence
  /// header), and ffmpeg's hash of each decoded frame. The encoder's threads are fixed:
  /// on one core its single-threaded rate control gives up on the constant-rate stream
  /// ("stuffing too large").
  void MakeFrames(int count, const std::string& rate) {
    const auto file = dir / "imx.m2v";
    const auto sums = dir / "imx.md5";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -frames:v " + std::to_string(count) +
                           " -c:v mpeg2video -threads 2 -g 1 -pix_fmt yuv422p " + rate + " '" + file.string() +
                           "' && ffmpeg -v error -y -i '" + file.string() + "' -filter_threads 1 -pix_fmt uyvy422 -f framemd5 '" +
                           sums.string() + "'")
                              .c_str()),
              0);
    const auto bytes = ReadAll(file);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3) starts.push_back(i);
    starts.push_back(bytes.size());
    frames.clear();
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
      frames.emplace_back(bytes.begin() + starts[k], bytes.begin() + starts[k + 1]);
    std::ifstream in(sums);
    expected.clear();
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') expected.push_back(line.substr(line.find_last_of(", ") + 1));
    ASSERT_EQ(frames.size(), std::size_t(count));
    ASSERT_EQ(expected.size(), std::size_t(count));
  }

  /// Writes the frames into "clip.mxf" after a header, each `gap(k)` bytes after the one
  /// before, and gives the reader their places.
  void Place(MxfTestReader& reader, int64_t (*gap)(int)) {
    std::vector<uint8_t> out(8192, 0x06);
    reader.units.clear();
    for (std::size_t k = 0; k < frames.size(); ++k) {
      out.insert(out.end(), std::size_t(gap(int(k))), 0x00);
      reader.units.push_back({int64_t(out.size()), int64_t(frames[k].size())});
      out.insert(out.end(), frames[k].begin(), frames[k].end());
    }
    out.insert(out.end(), 4096, 0x06);
    std::ofstream(dir / "clip.mxf", std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }

  std::string FrameHash(MxfMpegFile& source, int frame) {
    Ptr<VVideoFrameBuffer> b(new VVideoFrameBuffer(720 * 576 * 2, 720, 576, 720 * 2));
    if (!source.FillVideoFrameBuffer(b, FRAME(frame), false)) return "failed";
    return Md5(b->GetData(), 720 * 576 * 2);
  }

  ScopedTempFolder dir{"orvix-mxfmpeg"};
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::string> expected;
};

TEST_F(MxfMpegFileTest, FramesOfTheirOwnSizesDecodeAsFfmpegDecodesThem) {
  ASSERT_NO_FATAL_FAILURE(MakeFrames(10, "-b:v 30M"));
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int k) { return int64_t(k % 3) * 1000 + 17; });
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfMpegFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_FALSE(source.IsFixedLayout());
  EXPECT_EQ(source.GetWidth(), 720);
  EXPECT_EQ(source.GetHeight(), 576);
  EXPECT_EQ(source.GetNumFrames().GetValue(), 10);
  EXPECT_EQ(source.GetHeader().compression, 4);
  EXPECT_EQ(source.GetFrameRate(), FrameRate(25, 1));
  for (int f = 0; f < 10; ++f) {
    int64_t offset = 0;
    EXPECT_EQ(source.GetCompressedFrameSize(f, &offset), int32_t(frames[std::size_t(f)].size())) << f;
    EXPECT_EQ(offset, mxf->units[std::size_t(f)].offset) << f;
  }
  // Played forward (with decode-ahead), then out of order.
  for (int f = 0; f < 10; ++f) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  for (int f : {7, 3, 9, 0}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  // Each frame's place was asked once and kept.
  const int64_t asked = mxf->lookups;
  for (int f = 1; f < 10; ++f) source.GetCompressedFrameSize(f, nullptr);
  EXPECT_EQ(mxf->lookups, asked);
}

TEST_F(MxfMpegFileTest, EqualFramesOneAfterAnotherGetAFixedLayout) {
  ASSERT_NO_FATAL_FAILURE(MakeFrames(12, "-b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000"));
  for (const auto& f : frames) ASSERT_EQ(f.size(), frames[0].size());
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int) { return int64_t(0); });
  const int64_t size = mxf->units[0].size;
  // 1200 edit units: the file is long enough to hold them all.
  for (int k = 12; k < 1200; ++k) mxf->units.push_back({mxf->units[0].offset + k * size, size});
  std::filesystem::resize_file(dir / "clip.mxf", std::uintmax_t(mxf->units.back().offset + size));
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfMpegFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_TRUE(source.IsFixedLayout());
  EXPECT_EQ(source.GetNumFrames().GetValue(), 1200);
  const int64_t asked = mxf->lookups;
  int64_t offset = 0;
  EXPECT_EQ(source.GetCompressedFrameSize(1000, &offset), int32_t(size));
  EXPECT_EQ(offset, mxf->units[0].offset + 1000 * size);
  EXPECT_EQ(mxf->lookups, asked);
  for (int f : {0, 11, 5}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;

  // With sound beside the picture, the layout is checked through the last frame.
  Ptr<MxfTestReader> withSound(new MxfTestReader(*mxf));
  withSound->sounds = 2;
  Ptr<MxfFileReaderBase> other = withSound;
  MxfMpegFile second;
  ASSERT_TRUE(second.OpenFromMxfFile(Path("clip.mxf").c_str(), other));
  EXPECT_TRUE(second.IsFixedLayout());
  EXPECT_EQ(withSound->lookups, 3);  // frames 0, 1 and the last
}

TEST_F(MxfMpegFileTest, LookupsThatFailAreReportedNotAnsweredWithTheFirstFrame) {
  ASSERT_NO_FATAL_FAILURE(MakeFrames(4, "-b:v 20M"));
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int k) { return int64_t(k) * 512; });
  mxf->lastOffset = -1;
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfMpegFile source;
  LogCapture log;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_TRUE(log.Contains("MxfMpegFile::OpenFromMxfFile: Error: Illegal value for offsetlast"));
  EXPECT_EQ(source.GetEndOfData(), int64_t(std::filesystem::file_size(dir / "clip.mxf")));
  int64_t offset = -5;
  EXPECT_EQ(source.GetCompressedFrameSize(4, &offset), 0);
  EXPECT_EQ(offset, mxf->units[0].offset);
  EXPECT_TRUE(log.Contains("MxfMpegFile::GetCompressedFrameSize: illegal frame"));
  EXPECT_EQ(FrameHash(source, 4), "failed");
  EXPECT_EQ(FrameHash(source, 1), expected[1]);
  // The reader can no longer place frames: frame 3 is not shown as frame 0.
  mxf->failLookups = true;
  EXPECT_EQ(source.GetCompressedFrameSize(3, &offset), -1);
  EXPECT_TRUE(log.Contains("MxfMpegFile::GetCompressedFrameSize: GetOffsetOfEditUnit fail"));
  EXPECT_EQ(FrameHash(source, 3), "failed");
  EXPECT_EQ(FrameHash(source, 1), expected[1]);  // asked before: kept
}

TEST_F(MxfMpegFileTest, FilesThatCannotBeReadAsImxAreRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeFrames(3, "-b:v 20M"));
  struct Case {
    const char* what;
    void (*spoil)(MxfTestReader&);
  };
  const Case cases[] = {
      {"long GOP", [](MxfTestReader& r) { r.pattern = 41; }},
      {"no picture", [](MxfTestReader& r) { r.pictures = 0; }},
      {"no edit units", [](MxfTestReader& r) { r.units.clear(); }},
      {"first frame not a picture", [](MxfTestReader& r) { r.units[0] = {16, 4000}; }},
  };
  for (const Case& c : cases) {
    Ptr<MxfTestReader> mxf(new MxfTestReader());
    Place(*mxf, [](int) { return int64_t(100); });
    c.spoil(*mxf);
    Ptr<MxfFileReaderBase> holder = mxf;
    MxfMpegFile source;
    EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder)) << c.what;
    EXPECT_FALSE(source.IsOpen()) << c.what;
  }
  // Without a reader of its own and none installed, nothing opens.
  Ptr<MxfFileReaderBase> none;
  MxfMpegFile source;
  EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), none));
  // With an installed reader, the holder gets it.
  const auto previous = MxfFileReaderBase::SetFactory([] { return Ptr<MxfFileReaderBase>(new MxfTestReader()); });
  EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), none));  // it knows no units
  EXPECT_TRUE(none);
  MxfFileReaderBase::SetFactory(previous);
}

}  // namespace
