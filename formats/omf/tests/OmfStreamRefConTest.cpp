/*
 * Runs the buffered file stream against small, large and sparse files in a temporary folder and
 * looks at both the bytes and the bookkeeping: which buffer was filled, how often the file was
 * read or sought, and where the logical position stands. The tests on reading depend on the order
 * of their calls, because one read may fill a buffer that the next one hits. The later tests cover
 * byte order and the 24-byte container label at the end of a file, with its extended form for
 * tables that reach 4 GiB.
 */
#include "formats/omf/OmfStreamRefCon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"

namespace {

// Gives each test a folder of its own and one error record. The streams report into that record
// after they are built, so it has to outlive them.
class OmfStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TempFolderPattern("omf-stream");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string MakeFile(const char* name, int64_t length) {
    const std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The values run through all 251 remainders before they repeat. A buffer of 2,048 bytes is no
    // multiple of 251, so a read from the wrong buffer gives other bytes.
    for (int64_t i = 0; i < length; ++i) std::fputc(int(i * 7 % 251), f);
    std::fclose(f);
    return path;
  }
  // Must stay the same formula as in MakeFile, so that an expected byte can be named by its
  // offset.
  static uint8_t Byte(int64_t i) { return uint8_t(i * 7 % 251); }

  std::string dir;
  OmfErrorRecord errors;
};

TEST_F(OmfStreamTest, BufferPlanFollowsFileLength) {
  // A length of exactly 10,485,760 bytes (10 MiB) still gets the 18 large buffers; one byte more
  // switches to 3 buffers of 2,048.
  struct Case {
    const char* name;
    int64_t length;
    int count;
    int64_t size;
  } cases[] = {{"empty", 0, 18, 262144}, {"ten", 10485760, 18, 262144}, {"more", 10485761, 3, 2048}};
  for (const Case& c : cases) {
    const std::string path = MakeFile(c.name, c.length);
    OmfStreamRefCon s(path, &errors, 2);
    ASSERT_TRUE(s.OpenStream("rb")) << c.name;
    EXPECT_EQ(s.bufferCount(), c.count) << c.name;
    EXPECT_EQ(s.bufferSize(), c.size) << c.name;
    EXPECT_EQ(s.buffer(0).valid, 0) << c.name;
  }
  OmfStreamRefCon fresh(dir + "/new.omf", &errors, 2);
  // A file just created has length 0 and gets the plan of the empty one.
  ASSERT_TRUE(fresh.OpenStream("wb+"));
  EXPECT_EQ(fresh.bufferCount(), 18);
  OmfStreamRefCon missing(dir + "/none/x.omf", &errors, 2);
  EXPECT_FALSE(missing.OpenStream("rb"));
  EXPECT_TRUE(errors.pending);
  // Searching backwards from position 0 tests for a prefix; the text after the line break is left
  // open.
  EXPECT_EQ(std::string(errors.message).rfind("Cannot open \"" + dir + "/none/x.omf\"!\n    ", 0), 0u);
}

TEST_F(OmfStreamTest, ReadsOfTheBufferSizeGoThroughABufferAndLargerOnesStraight) {
  const std::string path = MakeFile("big", 10485761);  // 3 buffers of 2,048 bytes
  OmfStreamRefCon s(path, &errors, 2);
  ASSERT_TRUE(s.OpenStream("rb"));
  std::vector<uint8_t> out(4096);
  EXPECT_EQ(s.ReadStream(out.data(), 1, 2048), 2048u);
  EXPECT_EQ(s.buffer(0).valid, 2048);
  EXPECT_EQ(out[2047], Byte(2047));
  // Starts at 2,048, where the first read stopped, so the position comes to 2,048 + 2,049 = 4,097
  // although no buffer took part.
  EXPECT_EQ(s.ReadStream(out.data(), 1, 2049), 2049u);
  EXPECT_EQ(s.buffer(1).valid, 0) << "a read past the buffer size bypasses the buffers";
  EXPECT_EQ(out[0], Byte(2048));
  EXPECT_EQ(out[2048], Byte(4096));
  EXPECT_EQ(s.GetPosStream(), 4097);
}

TEST_F(OmfStreamTest, AHitMustEndBeforeTheLastValidByte) {
  const std::string path = MakeFile("big", 10485761);
  OmfStreamRefCon s(path, &errors, 2);
  ASSERT_TRUE(s.OpenStream("rb"));
  uint8_t out[2048];
  ASSERT_EQ(s.ReadStream(out, 1, 100), 100u);  // fills buffer 0 with 0..2047
  const uint64_t reads = s.fileReads();
  s.SetPosStream(1000, 0);
  ASSERT_EQ(s.ReadStream(out, 1, 1047), 1047u);  // ends at 2046: a hit
  EXPECT_EQ(s.fileReads(), reads);
  s.SetPosStream(1000, 0);
  // Byte 2,047 is in buffer 0, yet a hit has to end before it, so the next buffer is filled from
  // offset 1,000 at the cost of one file read.
  ASSERT_EQ(s.ReadStream(out, 1, 1048), 1048u);  // ends exactly at the last valid byte: a miss
  EXPECT_EQ(s.fileReads(), reads + 1);
  EXPECT_EQ(s.buffer(1).start, 1000);
  EXPECT_EQ(out[1047], Byte(2047));
  // The least recently used buffer is the next victim once all are full.
  s.SetPosStream(5000, 0);
  // Takes buffer 2, the last unused one.
  ASSERT_EQ(s.ReadStream(out, 1, 10), 10u);
  s.SetPosStream(0, 0);
  ASSERT_EQ(s.ReadStream(out, 1, 10), 10u);  // hit in buffer 0
  s.SetPosStream(9000, 0);
  // The order of last use is now 1, 2, 0. Without the hit just before, buffer 0 would have been
  // the oldest and been replaced.
  ASSERT_EQ(s.ReadStream(out, 1, 10), 10u);
  EXPECT_EQ(s.buffer(1).start, 9000) << "buffer 1 was the least recently used";
}

TEST_F(OmfStreamTest, AReadAfterAWriteSeeksExplicitlyAndFindsNoBuffer) {
  const std::string path = MakeFile("small", 1000);
  OmfStreamRefCon s(path, &errors, 2);
  ASSERT_TRUE(s.OpenStream("rb+"));
  uint8_t out[16];
  ASSERT_EQ(s.ReadStream(out, 1, 16), 16u);
  s.SetPosStream(16, 0);
  const uint8_t data[4] = {1, 2, 3, 4};
  ASSERT_EQ(s.WriteStream(data, 1, 4), 4u);
  // The write drops what the buffer held; otherwise the read below could return the old bytes 16
  // to 19.
  EXPECT_EQ(s.buffer(0).valid, 0);
  EXPECT_EQ(s.GetPosStream(), 20);
  const uint64_t seeks = s.seekCalls();
  s.SetPosStream(14, 0);
  ASSERT_EQ(s.ReadStream(out, 1, 8), 8u);
  // C streams need a positioning call between a write and a following read, so at least one real
  // seek must happen.
  EXPECT_GE(s.seekCalls(), seeks + 1);
  // The read spans offsets 14 to 21: two old bytes, the four written ones at out[2] to out[5],
  // then old bytes again.
  EXPECT_EQ(out[0], Byte(14));
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[5], 4);
  EXPECT_EQ(out[6], Byte(20));
}

TEST_F(OmfStreamTest, PositionIsTheLogicalOneAndPositionsAre64Bit) {
  const std::string path = dir + "/sparse";
  MakeFile("sparse", 0);
  // Lengthens the file without writing 5 GiB of data.
  ASSERT_EQ(truncate(path.c_str(), (int64_t(5) << 30) + 100), 0);
  OmfStreamRefCon s(path, &errors, 2);
  ASSERT_TRUE(s.OpenStream("rb+"));
  // Cut to 32 bits this would become 12,345, so a narrow offset on the way would show.
  const int64_t far = (int64_t(4) << 30) + 12345;
  s.SetPosStream(far, 0);
  EXPECT_EQ(s.GetPosStream(), far);
  const uint8_t data[3] = {9, 8, 7};
  ASSERT_EQ(s.WriteStream(data, 1, 3), 3u);
  s.SetPosStream(far + 1, 0);
  uint8_t out[2] = {};
  ASSERT_EQ(s.ReadStream(out, 1, 2), 2u);
  EXPECT_EQ(out[0], 8);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(s.SizeStream(), (int64_t(5) << 30) + 100);
  // Origin 2 counts from the end: 100 bytes back from 5 GiB + 100 is 5 GiB. The return value 0
  // means success, not a position.
  EXPECT_EQ(s.SetPosStream(-100, 2), 0);
  EXPECT_EQ(s.GetPosStream(), int64_t(5) << 30);
}

TEST_F(OmfStreamTest, ByteOrderHandlersAreInverses) {
  // The stream is not opened here: the handlers work on memory alone.
  OmfStreamRefCon s("x", &errors, 0);
  EXPECT_TRUE(s.byteSwap()) << "an OMF 1.x file starts swapped";
  const uint16_t v16 = 0x0102;
  uint8_t b[8];
  s.FormatData(b, 2, &v16);
  // On a little-endian host the swap stores the high byte first; the literals here count on such a
  // host.
  EXPECT_EQ(b[0], 0x01);
  EXPECT_EQ(b[1], 0x02);
  uint16_t back16 = 0;
  s.ExtractData(b, 2, &back16);
  EXPECT_EQ(back16, v16);
  const uint32_t v32 = 0x01020304;
  s.FormatData(b, 4, &v32);
  EXPECT_EQ(b[0], 0x01);
  uint32_t back32 = 0;
  s.ExtractData(b, 4, &back32);
  EXPECT_EQ(back32, v32);
  const uint64_t v64 = 0x0102030405060708ull;
  uint64_t back64 = 0;
  s.FormatData(b, 8, &v64);
  s.ExtractData(b, 8, &back64);
  EXPECT_EQ(back64, v64);
  uint8_t untouched[6] = {1, 2, 3, 4, 5, 6}, dest[6] = {};
  s.ExtractData(untouched, 3, dest);
  EXPECT_EQ(dest[0], 0) << "odd lengths are left alone";
  s.setByteSwap(false);
  s.FormatData(b, 2, &v16);
  EXPECT_EQ(b[0], 0x02);
}

// Appends, because a label is looked for at the end of the file; the extra 24 bytes go in front of
// it.
void WriteRawLabel(const std::string& path, const uint8_t label[24], const uint8_t* extra = nullptr) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (extra != nullptr) std::fwrite(extra, 1, 24, f);
  std::fwrite(label, 1, 24, f);
  std::fclose(f);
}

TEST_F(OmfStreamTest, LabelSwapRuleAndExtendedMagic) {
  // Label bytes 8 and 9 hold the flags, 12 and 13 the major version. Among these cases the swap is
  // on for major bytes 00 02 with both flags zero; a 01 in either major byte, or a flag set, turns
  // it off.
  struct Case {
    uint8_t major0, major1, flag0, flag1;
    bool swap;
  } cases[] = {{0x00, 0x01, 0x00, 0x00, false}, {0x01, 0x00, 0x00, 0x00, false}, {0x01, 0x01, 0x00, 0x00, false},
               {0x00, 0x02, 0x00, 0x00, true},  {0x00, 0x02, 0x01, 0x00, false}, {0x00, 0x02, 0x00, 0x01, false}};
  int n = 0;
  for (const Case& c : cases) {
    // The ten bytes before the label show that it is found from the end, not from offset 0.
    const std::string path = MakeFile(("label" + std::to_string(n++)).c_str(), 10);
    uint8_t label[24] = {};
    std::memcpy(label, kBentoMagic, 8);
    label[8] = c.flag0;
    label[9] = c.flag1;
    label[12] = c.major0;
    label[13] = c.major1;
    WriteRawLabel(path, label);
    OmfStreamRefCon s(path, &errors, 2);
    ASSERT_TRUE(s.OpenStream("rb"));
    OmfContainerLabel read;
    ASSERT_TRUE(s.ReadLabel(read));
    EXPECT_EQ(s.byteSwap(), c.swap) << int(c.major0) << " " << int(c.major1);
  }
  // Major and minor 1 with a wrong extended magic.
  const std::string path = MakeFile("badext", 10);
  uint8_t label[24] = {}, extra[24] = {};
  std::memcpy(label, kBentoMagic, 8);
  label[12] = 1;  // little-endian 1 (raw 01 00 clears the swap flag)
  // Minor 1 together with major 1 announces an extended label, which brings the 24 bytes before
  // this one into play.
  label[14] = 1;
  std::memcpy(extra, kBentoMagic, 8);  // A4, not A5
  WriteRawLabel(path, label, extra);
  OmfStreamRefCon s(path, &errors, 2);
  ASSERT_TRUE(s.OpenStream("rb"));
  OmfContainerLabel read;
  // Empties the record, so that the message compared below comes from this label.
  errors.Clear();
  EXPECT_FALSE(s.ReadLabel(read));
  EXPECT_STREQ(errors.message, "Incorrect extended magic byte sequence!");
  // A file shorter than a label.
  const std::string tiny = MakeFile("tiny", 5);
  OmfStreamRefCon t(tiny, &errors, 2);
  ASSERT_TRUE(t.OpenStream("rb"));
  EXPECT_FALSE(t.ReadLabel(read));
  EXPECT_EQ(std::string(errors.message).rfind("Incorrect byte length read while reading label", 0), 0u);
}

TEST_F(OmfStreamTest, LabelWriteAndReadBackBelowAndBeyond4GiB) {
  // The second offset fits in 32 bits, but the table's end does not: 4,294,967,286 + 2,048 passes
  // 2^32. So the sum decides on the extended form, not the offset alone.
  for (const uint64_t tocOffset : {uint64_t(1000), (uint64_t(4) << 30) - 10}) {
    const std::string path = MakeFile("labelled", 0);
    OmfStreamRefCon s(path, &errors, 2);
    ASSERT_TRUE(s.OpenStream("rb+"));
    OmfContainerLabel label;
    std::memcpy(label.magic, kBentoMagic, 8);
    label.bufferSizeKiB = 1;
    label.major = 1;
    label.minor = 0;
    label.tocOffset = tocOffset;
    label.tocSize = 2048;
    ASSERT_TRUE(s.WriteLabel(label));
    const bool extended = tocOffset + 2048 >= (uint64_t(1) << 32);
    EXPECT_EQ(s.SizeStream(), extended ? 48 : 24);
    OmfContainerLabel read;
    ASSERT_TRUE(s.ReadLabel(read));
    EXPECT_EQ(read.tocOffset, tocOffset);
    EXPECT_EQ(read.tocSize, 2048u);
    // The caller's minor 0 comes back as 1 when the writer chose the extended form.
    EXPECT_EQ(read.minor, extended ? 1 : 0);
    EXPECT_EQ(read.flags, 0x0101);
    EXPECT_EQ(read.bufferSizeKiB, 1);
    std::filesystem::remove(path);
  }
}

}  // namespace
