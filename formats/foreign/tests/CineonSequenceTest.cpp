// The Cineon reader and the numbered sequence importer over Cineon files built here
// byte by byte from the format's layout: the log table, the accepted and refused
// headers, centring and cutting into an output of another size, and the sequence's
// numbering, ranges and pixel layouts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/foreign/Cineon.h"
#include "formats/foreign/SequentialBitmapImporter.h"
#include "platform/WinText.h"

namespace {

namespace fs = std::filesystem;

// Describes one Cineon file to build. The defaults give a header and picture that the reader
// accepts, 8 x 6 pixels with three 10-bit channels, so a test sets just the fields it is about and
// a refusal can be traced to them. The struct does no checking of its own: WriteCinFixture writes
// impossible values as they stand.
struct CinFixtureSpec {
  uint32_t width = 8;
  uint32_t lines = 6;
  uint8_t channels = 3;
  uint8_t bits = 10;
  uint8_t interleave = 0;
  uint8_t packing = 5;
  uint32_t dataOffset = 2048;
  uint32_t channel2Width = 0;  // 0: the same as channel 0
  int64_t trailing = 0;        // bytes after the picture; negative cuts the picture short
  uint32_t seed = 0;           // picture codes depend on it
};

// Stores the value with its highest byte first, the order the header fields and picture words are
// written in here. It does not grow the vector, so at + 3 must already be inside it.
void CinPut32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24), b[at + 1] = uint8_t(v >> 16), b[at + 2] = uint8_t(v >> 8), b[at + 3] = uint8_t(v);
}

// Gives a code that the tests can work out again for any pixel without reading the file. The
// remainder keeps it within 10 bits, so neighbouring channels do not overlap when packed. For seed
// 42 at pixel 0, 0, channel 0 gives 1554 % 1024 = 530 and channel 2 gives 1756 % 1024 = 732.
uint32_t CinCode(uint32_t seed, uint32_t x, uint32_t y, uint32_t channel) {
  return (seed * 37 + x * 13 + y * 7 + channel * 101) % 1024;
}

// Builds the file in memory as a zeroed header of dataOffset bytes, then one 32-bit word per
// pixel, row by row, then the padding or the cut. The header fields reach byte 681, so dataOffset
// must be at least 682.
void WriteCinFixture(const fs::path& path, const CinFixtureSpec& s) {
  std::vector<uint8_t> b(s.dataOffset, 0);
  CinPut32(b, 0, 0x802A5FD7);
  CinPut32(b, 4, s.dataOffset);
  b[193] = s.channels;
  // All eight channel records, 28 bytes apart, are filled in whatever the channel count says. Only
  // the record of channel 2 can be given a width that disagrees with the others.
  for (int c = 0; c < 8; ++c) {
    b[198 + 28 * c] = s.bits;
    CinPut32(b, 200 + 28 * c, c == 2 && s.channel2Width != 0 ? s.channel2Width : s.width);
    CinPut32(b, 204 + 28 * c, s.lines);
  }
  b[680] = s.interleave;
  b[681] = s.packing;
  for (uint32_t y = 0; y < s.lines; ++y)
    for (uint32_t x = 0; x < s.width; ++x) {
      // Channel 0 takes bits 31-22, channel 1 bits 21-12 and channel 2 bits 11-2; the two lowest
      // bits stay zero.
      const uint32_t word = (CinCode(s.seed, x, y, 0) << 22) | (CinCode(s.seed, x, y, 1) << 12) |
                            (CinCode(s.seed, x, y, 2) << 2);
      b.resize(b.size() + 4);
      CinPut32(b, b.size() - 4, word);
    }
  if (s.trailing > 0) b.resize(b.size() + size_t(s.trailing), 0xEE);
  // The cut is taken from the end of the whole file, so a large one passes through the picture
  // into the header area. It must not exceed the bytes built so far.
  if (s.trailing < 0) b.resize(b.size() - size_t(-s.trailing));
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a test opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

class CineonSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the folder name, which keeps tests of this fixture apart.
    // Removing the folder first clears what an interrupted run may have left.
    m_folder = fs::temp_directory_path() /
               ("orvix-cineon-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_folder); }

  fs::path m_folder;
};

// The codes sit around the usual Cineon black, 95, and white, 685: at or below black gives 0, at
// or above white gives the full value. Code 500 works out to about 59.5 and is expected as 59, so
// fractions are cut, not rounded.
TEST(CineonTable, TheFilmCurveGivesTheReferenceValues) {
  CineonLookupTable eight, sixteen;
  double gain = 0, offset = 0;
  eight.CreateLog(8, &gain, &offset);
  sixteen.CreateLog(16);
  struct {
    uint32_t code;
    uint16_t value;
  } cases[] = {{0, 0}, {95, 0}, {400, 26}, {500, 59}, {684, 253}, {685, 255}, {1023, 255}};
  for (const auto& c : cases)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(eight.Get(ch, c.code), c.value) << c.code << " channel " << ch;
  // The 16-bit table is scaled from the unrounded curve: code 400 is about 26.14 in 8 bits, and
  // 26.14 * 257 gives 6718, where the cut value 26 would give 6682.
  EXPECT_EQ(sixteen.Get(0, 400), 6718);
  EXPECT_EQ(sixteen.Get(2, 685), 65535);
  EXPECT_EQ(eight.Get(0, 1024), 0);  // outside the table
  EXPECT_EQ(eight.Get(3, 500), 0);   // a channel the table lacks
  // At the white code the curve's power term is 1, so gain minus offset is the top output value
  // itself.
  EXPECT_NEAR(gain - offset, 255.0, 1e-9);
}

TEST_F(CineonSequenceTest, HeadersThatCannotBeReadAreRefused) {
  // The 70000-wide case has no lines, so its file is just the header and no pixels need to be
  // written.
  struct Case {
    const char* what;
    CinFixtureSpec spec;
  } cases[] = {
      {"two channels", [] { CinFixtureSpec s; s.channels = 2; return s; }()},
      {"8-bit", [] { CinFixtureSpec s; s.bits = 8; return s; }()},
      {"interleaved", [] { CinFixtureSpec s; s.interleave = 1; return s; }()},
      {"packing 0", [] { CinFixtureSpec s; s.packing = 0; return s; }()},
      {"inconsistent", [] { CinFixtureSpec s; s.channel2Width = 9; return s; }()},
      {"too wide for the record", [] { CinFixtureSpec s; s.width = 70000; s.lines = 0; return s; }()},
  };
  for (const Case& c : cases) {
    const fs::path path = m_folder / "bad.cin";
    WriteCinFixture(path, c.spec);
    CineonHeader record;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(Cineon::ReadHeader(record, f)) << c.what;
    // The caller closes the file after a refusal as well.
    std::fclose(f);
    // A refused header must leave the fresh record without a width.
    EXPECT_EQ(record.width, 0) << c.what;
  }
  // A 100-byte file is no header at all.
  std::ofstream(m_folder / "short.cin") << std::string(100, 'x');
  CineonHeader record;
  std::FILE* f = std::fopen((m_folder / "short.cin").c_str(), "rb");
  EXPECT_FALSE(Cineon::ReadHeader(record, f));
  std::fclose(f);
}

// Covers two separate checks: that the file holds the whole picture its header promises, and that
// the output size suits the pixel layout chosen by the method.
TEST_F(CineonSequenceTest, LoadChecksTheFileAndTheBufferAgainstTheHeader) {
  // The two refused methods get 8 bytes per pixel, so a small buffer cannot be what refuses them.
  // In the case of data beyond the file, 4096 header bytes and 192 picture bytes less 2000 leave
  // 2288: the header fields are whole but the data offset lies past the end.
  struct Case {
    const char* what;
    CinFixtureSpec spec;
    int32_t method;
    int32_t outputBytes;
    bool loads;
  } cases[] = {
      {"whole", {}, 2, 8 * 6 * 3, true},
      {"trailing bytes", [] { CinFixtureSpec s; s.trailing = 100; return s; }(), 2, 8 * 6 * 3, true},
      {"picture cut short", [] { CinFixtureSpec s; s.trailing = -4; return s; }(), 2, 8 * 6 * 3, false},
      {"data beyond the file", [] { CinFixtureSpec s; s.dataOffset = 4096; s.trailing = -2000; return s; }(), 2,
       8 * 6 * 3, false},
      {"buffer too small", {}, 3, 8 * 6 * 3, false},
      {"unknown method", {}, 7, 8 * 6 * 8, false},
      {"method 1", {}, 1, 8 * 6 * 8, false},
      {"raw", {}, 0, 8 * 6 * 4, true},
  };
  for (const Case& c : cases) {
    const fs::path path = m_folder / "pic.cin";
    WriteCinFixture(path, c.spec);
    // The 16 extra bytes are not counted in outputSize; they must keep their 0xAB whether the load
    // succeeds or fails.
    std::vector<uint8_t> out(size_t(c.outputBytes) + 16, 0xAB);
    CineonHeader record;
    record.output = out.data();
    record.outputSize = c.outputBytes;
    EXPECT_EQ(Cineon::Load(path.string(), record, 8, 6, c.method), c.loads) << c.what;
    for (size_t i = size_t(c.outputBytes); i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB) << c.what;
  }
}

TEST_F(CineonSequenceTest, PicturesAreCentredOrCutInsideTheOutput) {
  // 720 x 486 into 720 x 576: 45 cleared rows above and below.
  {
    CinFixtureSpec s;
    s.width = 720, s.lines = 486, s.seed = 1;
    WriteCinFixture(m_folder / "ntsc.cin", s);
    // The fill is not zero, so a zero in a margin proves that Load cleared it.
    std::vector<uint8_t> out(720 * 576 * 3, 0x55);
    CineonHeader record;
    record.output = out.data();
    record.outputSize = int32_t(out.size());
    ASSERT_TRUE(Cineon::Load((m_folder / "ntsc.cin").string(), record, 720, 576, 2));
    auto rowIsClear = [&](int y) {
      for (int i = 0; i < 720 * 3; ++i)
        if (out[size_t(y) * 720 * 3 + i] != 0) return false;
      return true;
    };
    for (int y = 0; y < 45; ++y) EXPECT_TRUE(rowIsClear(y)) << y;
    for (int y = 531; y < 576; ++y) EXPECT_TRUE(rowIsClear(y)) << y;
    CineonLookupTable table;
    table.CreateLog(8);
    // The first picture row lands at (576 - 486) / 2 = 45. Output pixels run blue, green, red and
    // the table's channels follow that order, so the file's channel 0 (red) goes through table
    // channel 2 into byte 2.
    EXPECT_EQ(out[size_t(45) * 720 * 3 + 2], table.Get(2, CinCode(1, 0, 0, 0)));
    // The last picture pixel, on row 45 + 485 = 530, checks the other end: the file's channel 2
    // (blue) goes through table channel 0 into byte 0.
    EXPECT_EQ(out[size_t(530) * 720 * 3 + 719 * 3], table.Get(0, CinCode(1, 719, 485, 2)));
  }
  // Narrower pictures: the margins split with the odd pixel on the right.
  for (uint32_t narrower : {10u, 9u}) {
    CinFixtureSpec s;
    s.width = 30 - narrower, s.lines = 4;
    WriteCinFixture(m_folder / "narrow.cin", s);
    std::vector<uint8_t> out(30 * 4 * 3, 0x55);
    CineonHeader record;
    CineonLookupTable linear;
    // With the linear table the expected byte is the code divided by 4, which keeps curve values
    // out of a test about position. The record holds a pointer to the table, so the table must
    // outlive the Load call.
    linear.CreateLinear8();
    record.table = &linear;
    record.output = out.data();
    record.outputSize = int32_t(out.size());
    ASSERT_TRUE(Cineon::Load((m_folder / "narrow.cin").string(), record, 30, 4, 2));
    // For 9 missing pixels the left margin is 4 and the right one 5: the 21 picture pixels fill
    // columns 4 to 24 and the clearing resumes at column 25.
    const uint32_t left = narrower / 2;
    for (uint32_t y = 0; y < 4; ++y) {
      const uint8_t* row = out.data() + y * 30 * 3;
      for (uint32_t x = 0; x < left; ++x) EXPECT_EQ(row[x * 3], 0) << narrower;
      for (uint32_t x = 30 - (narrower - left); x < 30; ++x) EXPECT_EQ(row[x * 3 + 1], 0) << narrower;
      EXPECT_EQ(row[left * 3 + 2], CinCode(0, 0, y, 0) / 4) << narrower;
    }
  }
  // A taller and wider picture is cut: nothing lands past the output.
  {
    CinFixtureSpec s;
    s.width = 20, s.lines = 12;
    WriteCinFixture(m_folder / "big.cin", s);
    // Method 5 writes four 16-bit parts per pixel, hence 8 bytes each; the 32 bytes after them are
    // the guard.
    std::vector<uint8_t> out(10 * 6 * 8 + 32, 0x77);
    CineonHeader record;
    record.output = out.data();
    record.outputSize = 10 * 6 * 8;
    ASSERT_TRUE(Cineon::Load((m_folder / "big.cin").string(), record, 10, 6, 5));
    for (size_t i = 10 * 6 * 8; i < out.size(); ++i) ASSERT_EQ(out[i], 0x77);
    uint16_t red;
    // Red is the third 16-bit part of a pixel, so it starts at byte 4. Copying it out avoids
    // reading the byte buffer through a pointer of another type.
    std::memcpy(&red, out.data() + 4, 2);
    CineonLookupTable table;
    table.CreateLog(16);
    EXPECT_EQ(red, table.Get(2, CinCode(0, 0, 0, 0)));
  }
}

TEST_F(CineonSequenceTest, ASequenceRunsInNumberOrderOverItsRange) {
  // Made in an order that is not the numbers' order.
  for (uint32_t n : {44u, 40u, 49u, 41u, 47u, 42u, 43u, 48u, 45u, 46u}) {
    CinFixtureSpec s;
    // Seeding with the file's number makes each frame's pixels tell which file was read.
    s.seed = n;
    char name[32];
    std::snprintf(name, sizeof name, "reel_%04u.cin", n);
    WriteCinFixture(m_folder / name, s);
  }
  // Neither decoy may join the sequence: 12345 has five digits instead of four, and 0050 would
  // follow straight after 49 but for its extension.
  std::ofstream(m_folder / "reel_12345.cin") << "other digits";
  std::ofstream(m_folder / "reel_0050.bmp") << "other extension";

  SequentialBitmapImporter sequence;
  const std::u16string chosen = plat::Utf8ToUtf16((m_folder / "reel_0042.cin").string());
  // Format 0 is refused, and the same object must still open properly afterwards.
  EXPECT_FALSE(sequence.Open(chosen.c_str(), 0, nullptr, false));
  ASSERT_TRUE(sequence.Open(chosen.c_str(), 5, nullptr, false)) << sequence.GetLastError();
  // The sequence starts at the lowest number found, 40, not at the chosen file 42.
  EXPECT_EQ(sequence.GetFirstNumber(), 40);
  EXPECT_EQ(sequence.GetLastNumber(), 49);
  EXPECT_EQ(sequence.GetNumFrames(), 10);
  EXPECT_EQ(sequence.GetDigits(), 4);
  EXPECT_TRUE(sequence.SupportsFormat(6));
  EXPECT_EQ(sequence.FrameFileName(40), (m_folder / "reel_0040.cin").string());

  // The range counts frames from 0 at the first number and leaves out its end, so 2 to 5 means the
  // files 42, 43 and 44.
  sequence.SetRange(2, 5);
  EXPECT_EQ(sequence.GetFramesLeft(), 3);
  for (uint32_t n : {42u, 43u, 44u}) {
    const uint8_t* frame = sequence.GetNextFrameVideo(5);
    ASSERT_NE(frame, nullptr) << n;
    // The importer's bytes are the codes divided by 4, without the film curve: for file 42, blue
    // is 732 / 4 = 183 and red is 530 / 4 = 132.
    EXPECT_EQ(frame[0], CinCode(n, 0, 0, 2) / 4) << n;  // blue from bits 11-2
    EXPECT_EQ(frame[2], CinCode(n, 0, 0, 0) / 4) << n;  // red from bits 31-22
    EXPECT_EQ(sequence.GetBytesPerLine(), 8 * 3);
  }
  EXPECT_EQ(sequence.GetNextFrameVideo(5), nullptr);

  // Asked for 4-byte pixels, the frame comes in 4-byte pixels.
  const uint8_t* frame = sequence.GetVideoFrameWanted(9, 6);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(sequence.GetBytesPerLine(), 8 * 4);
  EXPECT_EQ(frame[4 + 0], CinCode(49, 1, 0, 2) / 4);
  EXPECT_EQ(frame[4 + 2], CinCode(49, 1, 0, 0) / 4);
  EXPECT_EQ(sequence.GetVideoFrameWanted(10, 5), nullptr);

  // A start after the end makes an empty range, not a reversed one.
  sequence.SetRange(3, 1);
  EXPECT_EQ(sequence.GetNumFrames(), 0);
  EXPECT_EQ(sequence.GetNextFrameVideo(5), nullptr);
}

TEST_F(CineonSequenceTest, NamesWithoutOrOnlyOfDigits) {
  WriteCinFixture(m_folder / "still.cin", {});
  WriteCinFixture(m_folder / "0007.cin", {});
  WriteCinFixture(m_folder / "0003.cin", {});
  // Shares the folder with 0003 and 0007, so it also checks that a name with another digit count
  // stays out of their sequence.
  WriteCinFixture(m_folder / "1234567.cin", {});
  SequentialBitmapImporter still;
  ASSERT_TRUE(still.Open(plat::Utf8ToUtf16((m_folder / "still.cin").string()).c_str(), 5, nullptr, false));
  // A name without digits becomes a sequence of one frame, numbered 0, whose file name is the
  // chosen name itself.
  EXPECT_EQ(still.GetNumFrames(), 1);
  EXPECT_EQ(still.GetFirstNumber(), 0);
  EXPECT_EQ(still.FrameFileName(0), (m_folder / "still.cin").string());
  EXPECT_NE(still.GetNextFrameVideo(5), nullptr);

  SequentialBitmapImporter numbers;
  ASSERT_TRUE(numbers.Open(plat::Utf8ToUtf16((m_folder / "0007.cin").string()).c_str(), 5, nullptr, false));
  // When the whole name is digits, the prefix is just the folder with its closing separator, which
  // joining an empty name adds.
  EXPECT_EQ(numbers.GetPrefix(), (m_folder / "").string());
  EXPECT_EQ(numbers.GetFirstNumber(), 3);
  EXPECT_EQ(numbers.GetLastNumber(), 7);
  // Frames missing inside the numbers are not invented: the read fails.
  EXPECT_EQ(numbers.GetVideoFrameWanted(1, 5), nullptr);

  SequentialBitmapImporter tooLong;
  EXPECT_FALSE(tooLong.Open(plat::Utf8ToUtf16((m_folder / "1234567.cin").string()).c_str(), 5, nullptr, false));
}

}  // namespace
