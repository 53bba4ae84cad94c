// The direct MPEG reader against streams ffmpeg makes: every frame must hash as
// ffmpeg's own decode does (ffmpeg -f framemd5 -pix_fmt uyvy422), in order, out of
// order and through the runs of an index database.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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
#include "video/MpegDirectReader.h"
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

/// The hash of every frame of ffmpeg's decode to UYVY, in display order.
std::vector<std::string> FfmpegFrameHashes(const std::filesystem::path& file) {
  const std::filesystem::path out = file.string() + ".md5";
  const std::string command = "ffmpeg -v error -y -i '" + file.string() + "' -map 0:v:0 -pix_fmt uyvy422 -f framemd5 '" +
                              out.string() + "'";
  std::vector<std::string> hashes;
  if (std::system(command.c_str()) != 0) return hashes;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.find_last_of(", ") + 1));
  }
  return hashes;
}

/// An MPEG-2 elementary stream of `frames` test-pattern pictures made by ffmpeg.
bool MakeStream(const std::filesystem::path& file, int frames, const std::string& codingOptions) {
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -frames:v " +
                              std::to_string(frames) + " -c:v mpeg2video " + codingOptions + " '" + file.string() +
                              "'";
  return std::system(command.c_str()) == 0;
}

class MpegDirectReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// The hash of the source's picture of `frame`.
  std::string FrameHash(MpegDirectVideoSource& source, int frame) {
    const int w = source.GetWidth(), h = source.GetHeight();
    Ptr<VVideoFrameBuffer> b(new VVideoFrameBuffer(int64_t(w) * h * 2, w, h, w * 2));
    if (!source.FillVideoFrameBuffer(b, FRAME(frame), false)) return "failed";
    return Md5(b->GetData(), std::size_t(w) * h * 2);
  }

  ScopedTempFolder dir{"orvix-mpeg"};
};

TEST_F(MpegDirectReaderTest, IntraOnly422FramesHashAsFfmpegDecodesThem) {
  ASSERT_TRUE(MakeStream(dir / "imx.m2v", 12, "-g 1 -pix_fmt yuv422p -b:v 50M"));
  const auto expected = FfmpegFrameHashes(dir / "imx.m2v");
  ASSERT_EQ(expected.size(), 12u);
  MpegDirectVideoSource source;
  ASSERT_TRUE(source.OpenWithReader(Path("imx.m2v").c_str()));
  EXPECT_EQ(source.GetNumFrames().GetValue(), 12);
  EXPECT_EQ(source.GetWidth(), 720);
  EXPECT_EQ(source.GetHeight(), 576);
  EXPECT_EQ(source.GetFrameRate(), FrameRate(25, 1));
  EXPECT_FALSE(source.IsMvf());
  for (int f = 0; f < 12; ++f) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  // Out of order, each frame again.
  for (int f : {7, 2, 11, 0, 5}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
}

TEST_F(MpegDirectReaderTest, FramesInARowAreOneSeekAndNextFrameSteps) {
  ASSERT_TRUE(MakeStream(dir / "imx.m2v", 10, "-g 1 -pix_fmt yuv422p -b:v 30M"));
  MpegDirectVideoSource source;
  ASSERT_TRUE(source.OpenWithReader(Path("imx.m2v").c_str()));
  const MpegDirectReader& reader = source.GetReader();
  for (int f : {4, 5, 6}) EXPECT_NE(FrameHash(source, f), "failed");
  EXPECT_EQ(reader.GetSeekCount(), 1);
  EXPECT_EQ(reader.GetNextFrameCount(), 2);
  EXPECT_EQ(reader.GetCurrentFrame(), 6);
  // Back one frame is a seek again.
  EXPECT_NE(FrameHash(source, 5), "failed");
  EXPECT_EQ(reader.GetSeekCount(), 2);
}

TEST_F(MpegDirectReaderTest, LongGopFramesWithBPicturesComeOutInDisplayOrder) {
  ASSERT_TRUE(MakeStream(dir / "gop.m2v", 30, "-g 12 -bf 2 -pix_fmt yuv420p -b:v 8M"));
  const auto expected = FfmpegFrameHashes(dir / "gop.m2v");
  ASSERT_EQ(expected.size(), 30u);
  MpegDirectVideoSource source;
  ASSERT_TRUE(source.OpenWithReader(Path("gop.m2v").c_str()));
  ASSERT_EQ(source.GetNumFrames().GetValue(), 30);
  for (int f : {0, 1, 2, 3, 13, 12, 11, 29, 28, 20, 21, 22, 23, 24})
    EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
}

TEST_F(MpegDirectReaderTest, FramesOutsideTheStreamAndFilesWithoutOneFail) {
  ASSERT_TRUE(MakeStream(dir / "a.m2v", 3, "-g 1 -pix_fmt yuv422p"));
  MpegDirectVideoSource source;
  ASSERT_TRUE(source.OpenWithReader(Path("a.m2v").c_str()));
  EXPECT_EQ(FrameHash(source, 3), "failed");
  EXPECT_EQ(FrameHash(source, -1), "failed");
  EXPECT_EQ(source.GetReader().SeekToFrame(3), MpegDirectReader::kEndOfStream);

  // Not a stream, a stream cut inside its first picture, a missing file.
  std::ofstream(dir / "text.mvf") << std::string(5000, 'x');
  auto bytes = ReadAll(dir / "a.m2v");
  bytes.resize(30);
  std::ofstream(dir / "cut.m2v", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 30);
  for (const char* name : {"text.mvf", "cut.m2v", "missing.m2v"}) {
    MpegDirectVideoSource other;
    EXPECT_FALSE(other.OpenWithReader(Path(name).c_str())) << name;
    EXPECT_EQ(other.GetNumFrames().GetValue(), 0) << name;
    EXPECT_EQ(FrameHash(other, 0), "failed") << name;
  }
  MpegDirectVideoSource mvf;
  mvf.OpenWithReader(Path("TEXT.MVF").c_str());
  EXPECT_TRUE(mvf.IsMvf());
  EXPECT_FALSE(mvf.IsIntraOnly());  // the debug flag is off by default
}

/// The stream cut into runs of varying length, stored in a file in a scrambled order
/// with filler between them, and the index database that finds them.
MpegIndexDatabase ScatterStream(const std::vector<uint8_t>& stream, const std::filesystem::path& file) {
  MpegIndexDatabase db;
  db.streamLength = int64_t(stream.size());
  std::vector<std::pair<int64_t, int64_t>> runs;  // stream position, length
  for (int64_t at = 0, n = 0; at < int64_t(stream.size()); ++n) {
    const int64_t length = std::min<int64_t>(int64_t(stream.size()) - at, 3001 + (n * 7919) % 90000);
    runs.emplace_back(at, length);
    at += length;
  }
  std::vector<uint8_t> out(333, 0xEE);
  // Odd runs first, then even ones: file order differs from stream order.
  std::vector<MpegIndexEntry> entries(runs.size());
  for (int pass = 0; pass < 2; ++pass)
    for (std::size_t i = std::size_t(1 - pass); i < runs.size(); i += 2) {
      entries[i].fileOffset = int64_t(out.size());
      entries[i].length = uint32_t(runs[i].second);
      entries[i].streamPosition = runs[i].first;
      out.insert(out.end(), stream.begin() + runs[i].first, stream.begin() + runs[i].first + runs[i].second);
      out.insert(out.end(), 100 + i % 50, 0xEE);
    }
  db.entries = entries;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return db;
}

TEST_F(MpegDirectReaderTest, EssenceInsideAContainerIsReadThroughItsIndexDatabase) {
  ASSERT_TRUE(MakeStream(dir / "gop.m2v", 20, "-g 6 -bf 2 -pix_fmt yuv422p -b:v 20M"));
  const auto expected = FfmpegFrameHashes(dir / "gop.m2v");
  ASSERT_EQ(expected.size(), 20u);
  const auto stream = ReadAll(dir / "gop.m2v");
  Ptr<MxfTestReader> container(new MxfTestReader());
  container->database = ScatterStream(stream, dir / "clip.mxf");
  ASSERT_GT(container->database.entries.size(), 4u);
  container->Open(nullptr);

  MpegDirectVideoSource source;
  ASSERT_TRUE(source.OpenWithReader(Path("clip.mxf").c_str(), container, 2, 1));
  EXPECT_EQ(container->generated, 1);
  EXPECT_EQ(container->saved, 1);
  EXPECT_FALSE(source.GetReader().IndexWasLoaded());
  EXPECT_TRUE(std::filesystem::exists(dir / "clip.fif"));
  ASSERT_EQ(source.GetNumFrames().GetValue(), 20);
  for (int f : {0, 1, 2, 9, 8, 19, 3}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;

  // A read across two runs gives both runs' bytes in stream order.
  MpegDirectReader& reader = source.GetReader();
  const MpegIndexEntry& first = container->database.entries[0];
  std::vector<uint8_t> bytes(200);
  MpegDirectReader::InputSeek(&reader, int64_t(first.length) - 100);
  ASSERT_EQ(MpegDirectReader::InputRead(&reader, bytes.data(), 200), 200);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), stream.begin() + first.length - 100));
  // And past the end of the stream, only what there is.
  MpegDirectReader::InputSeek(&reader, int64_t(stream.size()) - 50);
  EXPECT_EQ(MpegDirectReader::InputRead(&reader, bytes.data(), 200), 50);

  // Opened again: the ".fif" beside the media is used without asking for a new index.
  MpegDirectVideoSource again;
  ASSERT_TRUE(again.OpenWithReader(Path("clip.mxf").c_str(), container, 2, 1));
  EXPECT_TRUE(again.GetReader().IndexWasLoaded());
  EXPECT_EQ(container->generated, 1);
  EXPECT_EQ(FrameHash(again, 13), expected[13]);
}

TEST_F(MpegDirectReaderTest, ProgramStreamsAreReadThroughTheirVideoAndTransportStreamsRefused) {
  // Program streams as ffmpeg writes them, with and without sound between the
  // pictures' packets: every frame hashes as ffmpeg's decode of the same file.
  struct Case {
    const char* name;
    const char* inputs;
    const char* coding;
  };
  const Case cases[] = {
      {"video.mpg", "-f lavfi -i testsrc=s=720x576:r=25", "-g 12 -bf 2 -b:v 6M"},
      {"sound.mpg", "-f lavfi -i testsrc=s=352x288:r=25 -f lavfi -i sine=f=440:r=48000",
       "-g 15 -bf 2 -b:v 2M -c:a mp2 -shortest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / c.name;
    ASSERT_EQ(std::system((std::string("ffmpeg -v error -y ") + c.inputs + " -frames:v 40 -c:v mpeg2video " + c.coding +
                           " -f mpeg '" + file.string() + "'").c_str()),
              0);
    const auto expected = FfmpegFrameHashes(file);
    ASSERT_EQ(expected.size(), 40u);
    MpegDirectVideoSource source;
    ASSERT_TRUE(source.OpenWithReader(Path(c.name).c_str()));
    ASSERT_EQ(source.GetNumFrames().GetValue(), 40);
    for (int f = 0; f < 40; ++f) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
    for (int f : {33, 2, 17, 16, 0}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  }
  // A transport stream is refused with a reason, not read as pictures.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -frames:v 5 -c:v mpeg2video -f mpegts '" +
                         (dir / "video.ts").string() + "'").c_str()),
            0);
  LogCapture log;
  MpegDirectVideoSource ts;
  EXPECT_FALSE(ts.OpenWithReader(Path("video.ts").c_str()));
  EXPECT_EQ(FrameHash(ts, 0), "failed");
  EXPECT_TRUE(log.Contains("is an MPEG transport stream, which is not read here"));
  // A program stream whose video is no MPEG video is refused too.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=352x288:r=25 -frames:v 5 -c:v mpeg4 -f mpeg '" +
                         (dir / "mpeg4.mpg").string() + "'").c_str()),
            0);
  MpegDirectVideoSource other;
  EXPECT_FALSE(other.OpenWithReader(Path("mpeg4.mpg").c_str()));
  EXPECT_EQ(FrameHash(other, 0), "failed");
}

TEST_F(MpegDirectReaderTest, IndexPathsKeepDriveFolderAndName) {
  EXPECT_EQ(MpegDirectReader::IndexPathOf(u"D:\\media\\clip.mxf"), u"D:\\media\\clip.fif");
  EXPECT_EQ(MpegDirectReader::IndexPathOf(u"D:\\me.dia\\clip"), u"D:\\me.dia\\clip.fif");
}

}  // namespace
