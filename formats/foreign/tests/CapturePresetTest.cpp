// Capture presets: the ".vcp" file byte for byte, what a damaged or hostile file does
// (nothing to the caller's record), preset names that would leave the folder, the
// listing of the folder, the in-memory list the engine fills without a page, and the
// data-rate estimate of each record format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/foreign/CapturePreset.h"
#include "formats/foreign/LISTBOXSIM.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "platform/tests/StreamBytes.h"

namespace {

std::vector<uint8_t> PresetFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

// Truncation matters to the shortened cases, since no tail of the earlier file may remain. The
// stream closes on return, so a reader called next sees all the bytes.
void PresetWriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Points the program's base directory at a temporary folder, so that GetCapturePresetPath and the
// listing work in `folder`, which the tests also reach directly through the file system.
class CapturePresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { SetBaseDirectory(u""); }

  // Every value lies within what the reader accepts: a record format below 4, a drop flag of 0 or
  // 1, a standard below 19. The damage cases rely on this, as their undamaged bytes must be valid.
  static CapturePresetRecord Sample() {
    CapturePresetRecord r;
    r.sizeIndex = 14;
    r.rateNumerator = 30000;
    r.rateDenominator = 1001;
    r.rateDropFrame = 1;
    r.recordFormat = 2;
    r.field20 = 8;
    r.deviceIndex = 1;
    const std::u16string name = u"Blackmagic Decklink \u00e9";
    // The copy adds no terminator, so the name of 21 characters ends at what the new record
    // already holds after it.
    std::copy(name.begin(), name.end(), r.deviceName);
    r.standardIndex = 3;
    r.inputIndex = 2;
    return r;
  }

  // `base` must stay declared before `folder`, whose initialiser uses it; members are initialised
  // in order of declaration.
  ScopedTempFolder base{"orvix-capture-preset"};
  std::filesystem::path folder = base.Path() / "CapturePreset";
};

TEST_F(CapturePresetTest, WrittenAndReadBackByteForByte) {
  const CapturePresetRecord r = Sample();
  const std::u16string path = GetCapturePresetPath(u"studio");
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(WriteCapturePreset(r, path.c_str()));
  const std::vector<uint8_t> bytes = PresetFileBytes(folder / "studio.vcp");
  // A header of 8 bytes and a record of 552. The header's second word holds the record size: 0x28,
  // 0x02 is 0x0228, or 552.
  ASSERT_EQ(bytes.size(), 560u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
            (std::vector<uint8_t>{0x02, 0x98, 0x67, 0xe4, 0x28, 0x02, 0x00, 0x00}));
  // Little-endian fields at their offsets; the name in UTF-16 at 32.
  EXPECT_EQ(bytes[8 + 0], 14);
  // The shift binds tighter than the or: 30000 is 0x7530, stored as 0x30 then 0x75.
  EXPECT_EQ(bytes[8 + 4] | bytes[8 + 5] << 8, 30000);
  EXPECT_EQ(bytes[8 + 8] | bytes[8 + 9] << 8, 1001);
  EXPECT_EQ(bytes[8 + 20], 8);
  EXPECT_EQ(bytes[8 + 32], 'B');
  // The accented letter is character 20 counted from 0, so its low byte lies 40 bytes into the
  // name.
  EXPECT_EQ(bytes[8 + 32 + 2 * 20], 0xe9);
  // The name takes 512 bytes from offset 32, so the next field starts at 544 and the last, at 548,
  // ends the record at 552.
  EXPECT_EQ(bytes[8 + 544], 3);
  EXPECT_EQ(bytes[8 + 548], 2);

  CapturePresetRecord back;
  ASSERT_TRUE(ReadCapturePreset(back, path.c_str()));
  EXPECT_TRUE(back == r);
  uint8_t a[kCapturePresetRecordSize], b[kCapturePresetRecordSize];
  // Encoding the record just read must give back the file's whole payload, including bytes that
  // the single checks above pass over.
  EncodeCapturePreset(back, a);
  std::copy(bytes.begin() + 8, bytes.end(), b);
  EXPECT_TRUE(std::equal(std::begin(a), std::end(a), std::begin(b)));

  // Writing again replaces the file whole.
  CapturePresetRecord other = r;
  other.sizeIndex = 2;
  ASSERT_TRUE(WriteCapturePreset(other, path.c_str()));
  ASSERT_TRUE(ReadCapturePreset(back, path.c_str()));
  EXPECT_EQ(back.sizeIndex, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
      << "nothing is left beside the preset";
}

TEST_F(CapturePresetTest, DamagedFilesAreRefusedAndLeaveTheRecord) {
  const std::u16string path = GetCapturePresetPath(u"damaged");
  ASSERT_TRUE(WriteCapturePreset(Sample(), path.c_str()));
  const std::vector<uint8_t> good = PresetFileBytes(folder / "damaged.vcp");
  struct Case {
    const char* name;
    size_t offset;  // where the damage goes (or the length the file is cut to)
    std::vector<uint8_t> bytes;
    bool cut;
  };
  // Offsets of 8 and more are record offsets after the header. The size cases change only the low
  // byte, 0x28, by one each way; 0xfe, 0xff, 0xff, 0xff is -2; and 512 letters fill all 256 units
  // of the name, leaving no zero.
  const Case cases[] = {
      {"another magic", 0, {0x03}, false},
      {"a size of 551", 4, {0x27, 0x02}, false},
      {"a size of 553", 4, {0x29, 0x02}, false},
      {"559 bytes", 559, {}, true},
      {"only the header", 8, {}, true},
      {"empty", 0, {}, true},
      {"a record format of 4", 8 + 16, {4}, false},
      {"a negative size index", 8 + 0, {0xfe, 0xff, 0xff, 0xff}, false},
      {"a standard of 19", 8 + 544, {19}, false},
      {"a drop flag of 2", 8 + 12, {2}, false},
      {"an unterminated name", 8 + 32, std::vector<uint8_t>(512, 'A'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the good bytes, so a refusal comes from that row's damage alone.
    std::vector<uint8_t> bytes = good;
    if (c.cut) {
      bytes.resize(c.offset);
    } else {
      std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + std::ptrdiff_t(c.offset));
    }
    PresetWriteBytes(folder / "damaged.vcp", bytes);
    CapturePresetRecord untouched;
    // The file holds a size index of 14 and a numerator of 30000. Finding 77 and the default 25
    // afterwards shows that a refused read copies no field, not even the valid ones.
    untouched.sizeIndex = 77;
    std::string error;
    EXPECT_FALSE(ReadCapturePreset(untouched, path.c_str(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched.sizeIndex, 77);
    EXPECT_EQ(untouched.rateNumerator, 25);
  }
  // Bytes after the record are not read.
  std::vector<uint8_t> longer = good;
  // This adds 140 bytes to the 560, so a longer file is accepted where one a single byte short is
  // refused.
  longer.resize(700, 0xcc);
  PresetWriteBytes(folder / "damaged.vcp", longer);
  CapturePresetRecord r;
  EXPECT_TRUE(ReadCapturePreset(r, path.c_str()));
  CapturePresetRecord missing;
  EXPECT_FALSE(ReadCapturePreset(missing, GetCapturePresetPath(u"absent").c_str()));
}

TEST_F(CapturePresetTest, NamesThatLeaveTheFolderAreRefused) {
  // An empty path is the sign of refusal, so callers must test for it before using the path.
  // Separators, a colon and a control character are refused anywhere, but dots only when they are
  // the whole name, as "a..b" below shows.
  for (const char16_t* name : {u"", u".", u"..", u"../up", u"a/b", u"a\\b", u"..\\x", u"C:x", u"tab\there"}) {
    EXPECT_TRUE(GetCapturePresetPath(name).empty()) << plat::Utf16ToUtf8(name);
    EXPECT_FALSE(IsCapturePresetName(name));
  }
  EXPECT_TRUE(IsCapturePresetName(u"a..b"));
  EXPECT_TRUE(IsCapturePresetName(u"PAL studio 1"));
  EXPECT_TRUE(GetCapturePresetPath(std::u16string(300, u'x')).empty()) << "longer than a path may be";
  const std::u16string path = GetCapturePresetPath(u"a.vcp");
  // Without this check a shorter path would wrap the unsigned subtraction below, and substr would
  // throw.
  ASSERT_GE(path.size(), 9u);
  EXPECT_EQ(path.substr(path.size() - 9), u"a.vcp.vcp");
}

TEST_F(CapturePresetTest, TheListingTakesBaseNamesFromTheFolderAndItsSubFolders) {
  ASSERT_TRUE(WriteCapturePreset(Sample(), GetCapturePresetPath(u"a.vcp").c_str()));
  ASSERT_TRUE(WriteCapturePreset(Sample(), GetCapturePresetPath(u"default").c_str()));
  std::filesystem::create_directories(folder / "old");
  // The upper-case extension and the sub-folder test two things: the match ignores case, and the
  // listed name carries no folder.
  PresetWriteBytes(folder / "old" / "Archive.VCP", PresetFileBytes(folder / "default.vcp"));
  PresetWriteBytes(folder / "notes.txt", {1, 2, 3});
  std::filesystem::create_directories(folder / "folder.vcp");
  std::vector<std::u16string> names{u"stale"};
  // The three are a.vcp.vcp, default.vcp and Archive.VCP. The text file and the directory named
  // like a preset are passed over, and the stale entry is cleared. The first is listed as "a", not
  // as the "a.vcp" it was written under.
  EXPECT_EQ(EnumerateCapturePresets(names), 3);
  // Sorting makes the comparison independent of the order in which the folder is read; capitals
  // sort before small letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Archive", u"a", u"default"}));
}

TEST(CaptureListSim, BehavesAsTheEngineReliesOn) {
  LISTBOXSIM list;
  EXPECT_EQ(list.GetCount(), 0);
  // A new list already reports selection 0 although it is empty, so a caller cannot take the
  // selection as proof of an entry.
  EXPECT_EQ(list.GetCurSel(), 0);
  for (int i = 0; i < 25; ++i) EXPECT_EQ(list.AddString(u"entry " + plat::Utf8ToUtf16(std::to_string(i))), i);
  list.ResetContent();
  const std::u16string sizes[] = {u"720 x 576", u"160 x 120", u"720", u"720 x 486", u"720"};
  for (const std::u16string& s : sizes) list.AddString(s);
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetTextLen(0), 9);
  EXPECT_EQ(list.GetTextLen(5), -1);
  EXPECT_EQ(list.GetTextLen(-1), -1);
  std::u16string text = u"x";
  list.GetText(5, text);
  EXPECT_TRUE(text.empty());
  list.GetText(3, text);
  EXPECT_EQ(text, u"720 x 486");
  char16_t small[4];
  // The result is the full text length, 9, not the three characters that fit before the
  // terminator; a caller can detect a cut by comparing it with the buffer size.
  EXPECT_EQ(list.GetTextRaw(0, small, 4), 9);
  EXPECT_EQ(std::u16string(small), u"720");
  EXPECT_EQ(list.GetTextRaw(9, small, 4), -1);
  // "720" stands at 2 and 4. A match by prefix would give 0, and a search that began after entry 3
  // would give 4.
  EXPECT_EQ(list.FindString(0, u"720"), 2) << "only the whole text matches";
  EXPECT_EQ(list.FindString(3, u"720"), 2) << "the start is not used";
  EXPECT_EQ(list.FindString(0, u"720 X 576"), -1) << "case counts";
  // The selection is not checked against the count: 12 is kept with five entries, so it has to be
  // compared with GetCount before use as an index.
  list.SetCurSel(12);
  EXPECT_EQ(list.GetCurSel(), 12);
  list.ResetContent();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), 12) << "emptying keeps the selection";
}

// Format 1 has a fixed rate whatever the size, frame rate or quality. The others scale the
// uncompressed rate, and an unknown format such as 7 counts as uncompressed.
TEST(CaptureDataRate, ByRecordFormat) {
  // A zero denominator must yield 0 in the formats that use the frame rate, not a division by
  // zero.
  const FrameRate pal(25, 1), ntsc(30000, 1001), none(25, 0);
  const int64_t base = 25LL * 720 * 2 * 576;  // 20,736,000
  struct Case {
    FrameRate rate;
    int32_t width, height, bits, format, quality;
    int64_t expected;
  };
  // Format 2 falls in steps at qualities 90, 80, 60 and 50, each tested on both sides. Fractions
  // are cut off: base * 2 / 7 is 41,472,000 / 7, giving 5,924,571. A 10-bit line of 720 pixels is
  // 15 blocks of 128 bytes, or 1920.
  const Case cases[] = {
      {pal, 720, 576, 8, 0, 0, base},
      {pal, 720, 576, 8, 1, 0, 3600000},
      {pal, 1920, 1080, 8, 1, 100, 3600000},
      {none, 720, 576, 8, 1, 0, 3600000},
      {none, 720, 576, 8, 0, 0, 0},
      {none, 720, 576, 8, 2, 95, 0},
      {none, 720, 576, 8, 3, 0, 0},
      {pal, 720, 576, 8, 3, 0, base / 2},
      {pal, 720, 576, 8, 2, 100, base * 2 / 5},
      {pal, 720, 576, 8, 2, 90, base * 2 / 5},
      {pal, 720, 576, 8, 2, 89, base * 2 / 7},
      {pal, 720, 576, 8, 2, 80, base * 2 / 7},
      {pal, 720, 576, 8, 2, 79, base * 2 / 9},
      {pal, 720, 576, 8, 2, 60, base * 2 / 9},
      {pal, 720, 576, 8, 2, 59, base / 5},
      {pal, 720, 576, 8, 2, 50, base / 5},
      {pal, 720, 576, 8, 2, 49, base / 6},
      {pal, 720, 576, 8, 2, 0, base / 6},
      {pal, 720, 576, 8, 7, 0, base},
      {pal, 720, 576, 10, 0, 0, 25LL * 1920 * 576},  // 10-bit lines: whole blocks of 48 pixels
      {ntsc, 720, 486, 8, 0, 0, int64_t(30000.0 / 1001.0 * 1440 * 486)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EstimateVideoBytesPerSecond(c.rate, c.width, c.height, c.bits, c.format, c.quality), c.expected)
        << c.width << "x" << c.height << " format " << c.format << " quality " << c.quality;
  }
  // A higher M-JPEG quality never takes less.
  int64_t previous = 0;
  // Equal neighbours are allowed because the estimate is flat within a step; the loop includes
  // both ends, 0 and 100.
  for (int q = 0; q <= 100; ++q) {
    const int64_t v = EstimateVideoBytesPerSecond(pal, 720, 576, 8, 2, q);
    EXPECT_GE(v, previous) << "quality " << q;
    previous = v;
  }
}

}  // namespace
