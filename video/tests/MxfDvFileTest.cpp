// DV essence in an MXF file, placed by a test reader: offsets computed or asked, every
// frame as the DV reader gives it from the plain stream ffmpeg made, and frames that
// cannot be placed reported.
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

#include "media/store/VVideoFrameBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "video/MxfDvFile.h"
#include "video/DifVideoSource.h"
#include "video/VideoFrameBuffers.h"
#include "video/tests/MxfTestReader.h"
#include "platform/tests/StreamBytes.h"

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::string Md5(const uint8_t* data, std::size_t size) {
  uint8_t sum[16];
  av_md5_sum(sum, data, size);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", sum[i]);
  return text;
}

class MxfDvFileTest : public ::testing::Test {
 protected:
  // A skip or a fatal failure in here keeps the test body from running, so the tests can rely on
  // six frames and six hashes.
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto dif = dir / "pal.dif";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -frames:v 6 -an -c:v dvvideo "
                           "-pix_fmt yuv420p -f dv '" + dif.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(dif, std::ios::binary);
    const std::vector<uint8_t> bytes = StreamBytes<std::vector<uint8_t>>(in);
    // A PAL DV frame is 12 sequences of 150 blocks of 80 bytes, 144000 in all, so the stream can
    // be cut at fixed steps without parsing.
    ASSERT_EQ(bytes.size(), 6u * 144000);
    for (std::size_t k = 0; k < 6; ++k) frames.emplace_back(bytes.begin() + k * 144000, bytes.begin() + (k + 1) * 144000);
    // What the DV reader makes of the plain stream.
    DifVideoSource plain;
    ASSERT_TRUE(plain.SetFilename(Path("pal.dif").c_str()));
    for (int f = 0; f < 6; ++f) expected.push_back(FrameHash(plain, f));
    // A failed decode has to stop here: "failed" would otherwise equal the "failed" of a broken
    // MXF read and the tests would pass.
    for (const auto& e : expected) ASSERT_NE(e, "failed");
    // Neighbouring pictures must differ, or a wrong frame could go unnoticed.
    ASSERT_NE(expected[0], expected[1]);
  }
  std::u16string Path(const std::string& name) { return NativeToProgramPath((dir / name).string()); }

  /// The frames in "clip.mxf": each in an edit unit of `unit` bytes (KLV overhead
  /// before the frame), or with `gap(k)` filler bytes before it.
  void Place(MxfTestReader& reader, int64_t (*gap)(int)) {
    std::vector<uint8_t> out(5000, 0x06);
    // The offset is recorded after the gap, and the size leaves the gap out. With gaps of 20 the
    // frames start at 5020, 149040 and so on, 144020 apart.
    for (std::size_t k = 0; k < frames.size(); ++k) {
      out.insert(out.end(), std::size_t(gap(int(k))), 0x06);
      reader.units.push_back({int64_t(out.size()), 144000});
      out.insert(out.end(), frames[k].begin(), frames[k].end());
    }
    std::ofstream(dir / "clip.mxf", std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  }

  // Takes the base source, so the plain stream and the MXF file are hashed by the same path.
  // "failed" can't be mistaken for a digest, which is 32 hex digits.
  std::string FrameHash(DifVideoSource& source, int frame) {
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
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfDvFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  // This is the distance between frame starts, 20 + 144000, not the 144000 the reader gives as the
  // unit's size.
  EXPECT_EQ(source.GetEditUnitSize(), 144020);
  EXPECT_FALSE(source.AllowReadAhead());
  EXPECT_EQ(source.GetCompression(), 1);
  EXPECT_EQ(source.GetNumFrames().GetValue(), 6);
  EXPECT_EQ(source.GetWidth(), 720);
  EXPECT_EQ(source.GetHeight(), 576);
  // Counted after opening, which may ask the reader; from here the six offsets must come from
  // arithmetic alone.
  const int64_t asked = mxf->lookups;
  for (int f = 0; f < 6; ++f) EXPECT_EQ(source.GetFrameOffset(f), mxf->units[std::size_t(f)].offset) << f;
  EXPECT_EQ(mxf->lookups, asked);
  for (int f : {0, 1, 5, 2}) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  // A compressed buffer gets the stored frame.
  Ptr<CompressedVideoFrameBuffer> stored(new CompressedVideoFrameBuffer());
  ASSERT_TRUE(stored->Create(720, 576));
  ASSERT_TRUE(source.FillVideoFrameBuffer(stored, FRAME(3), false));
  // Only the DV frame itself, without the 20 bytes that precede it in the file.
  EXPECT_EQ(stored->size, 144000);
  EXPECT_EQ(stored->compression, 1);
  EXPECT_TRUE(std::equal(frames[3].begin(), frames[3].end(), stored->GetData()));
}

TEST_F(MxfDvFileTest, ScatteredFramesAreAskedOfTheReaderAndFailuresReported) {
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  // Gaps of 20, 353, 686 and so on put the starts 144353, then 144686 bytes apart. No single step
  // fits, hence the edit unit size of 0 below.
  Place(*mxf, [](int k) { return int64_t(k) * 333 + 20; });
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfDvFile source;
  ASSERT_TRUE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_EQ(source.GetEditUnitSize(), 0);
  for (int f = 0; f < 6; ++f) EXPECT_EQ(FrameHash(source, f), expected[std::size_t(f)]) << "frame " << f;
  // One past the last frame, which the reader has no unit for.
  EXPECT_EQ(FrameHash(source, 6), "failed");
  mxf->failLookups = true;
  // Frame 4 was decoded a moment ago, yet its place is asked again, not kept. 0 can stand for no
  // place because 5000 bytes of filler come before the first frame.
  EXPECT_EQ(source.GetFrameOffset(4), 0);
  EXPECT_EQ(FrameHash(source, 4), "failed");
  mxf->failLookups = false;
  // A failed lookup must leave nothing behind: the same source finds the frame once the reader
  // answers again.
  EXPECT_EQ(FrameHash(source, 4), expected[4]);
}

TEST_F(MxfDvFileTest, EditUnitsOfNoDvSizeAreRefused) {
  Ptr<MxfTestReader> mxf(new MxfTestReader());
  Place(*mxf, [](int) { return int64_t(0); });
  // Changed after Place, so the file still holds whole frames and just the sizes the reader
  // reports are too small.
  for (auto& u : mxf->units) u.size = 100000;  // less than a PAL frame
  Ptr<MxfFileReaderBase> holder = mxf;
  MxfDvFile source;
  EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), holder));
  EXPECT_FALSE(source.IsOpen());
  // The first edit unit holds no DV frame.
  Ptr<MxfTestReader> other(new MxfTestReader());
  Place(*other, [](int) { return int64_t(0); });
  // The size stays a valid 144000, but offset 16 lies in the leading 0x06 filler, so the refusal
  // has to come from the bytes found there. The source refused above is used again.
  other->units[0].offset = 16;
  Ptr<MxfFileReaderBase> second = other;
  EXPECT_FALSE(source.OpenFromMxfFile(Path("clip.mxf").c_str(), second));
  EXPECT_FALSE(source.IsOpen());
}

}  // namespace
