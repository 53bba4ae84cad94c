// The MT project file: the layout of a new file, loading and saving every area with
// its reserved bytes, versions and rates, and files that lie about their sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "formats/project/tests/MTTestSupport.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

using namespace mttest;

namespace {

// One row of the layout table: the number of tracks asked for and the layout that must come out. A
// request is rounded up to the next size the format has, so 25 tracks give a 48-track file and 49
// give a 96-track one.
struct LayoutCase {
  int tracks;
  // 27 stands for the 24-track layout; the larger layouts carry the track count in the high byte,
  // 0x3000 being 48 * 256 and 0x6000 being 96 * 256.
  uint32_t version;
  int trackCount;
  // Grows with the track count because the 256-byte track records and AUX lie in front of the SAT.
  // With 48 tracks AUX starts at (81 + 48) * 256 = 0x8100, which no longer fits below 0x7000.
  uint32_t satOffset;
  uint32_t edlBlocks;
  uint32_t waveBlocks;
};

TEST(MTProjectFile, NewFileLayoutByTrackCount) {
  DefaultRates rates;
  const LayoutCase cases[] = {
      {1, 27, 24, 0x7000, 8, 16},          {10, 27, 24, 0x7000, 8, 16},         {24, 27, 24, 0x7000, 8, 16},
      {25, 0x3000, 48, 0x9000, 8, 16},     {48, 0x3000, 48, 0x9000, 8, 16},     {49, 0x6000, 96, 0xC000, 32, 64},
      {96, 0x6000, 96, 0xC000, 32, 64},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.tracks);
    ScopedTempFolder folder("orvix-mt");
    const auto path = folder / "new.MT";
    ASSERT_TRUE(MakeProject(path, c.tracks));
    const std::vector<uint8_t> b = ReadBytes(path);
    // The one block added is the object block, which follows the EDL and wave blocks. A 24-track
    // file has 8 + 16 + 1 = 25 blocks.
    const uint32_t blocks = c.edlBlocks + c.waveBlocks + 1;
    // Block 0 starts behind a leading area of 0x20000 bytes, so 25 blocks make a file of 26 *
    // 0x20000 = 3407872 bytes. This must stop the test on failure, as the lines below index into
    // the buffer without a check.
    ASSERT_EQ(b.size(), 0x20000u + blocks * 0x20000u);
    EXPECT_EQ(Be16(b, 0), c.version);
    EXPECT_EQ(b[2], 25);
    EXPECT_EQ(b[3], 1);  // 25 fps
    EXPECT_EQ(Be16(b, 4), 1920u);
    EXPECT_EQ(b[6], 24);
    EXPECT_EQ(Be32(b, 8), 0x100000u);
    EXPECT_EQ(Be32(b, 12), c.edlBlocks * 0x20000u);
    // A run is three bytes: a block count, then the first block as a big-endian 16-bit number. A
    // count of 0 at byte 19 shows that no second run follows.
    EXPECT_EQ(b[16], c.edlBlocks);  // one run from block 0
    EXPECT_EQ(Be16(b, 17), 0u);
    EXPECT_EQ(b[19], 0);
    EXPECT_EQ(Be16(b, 78), 0u);
    EXPECT_EQ(b[80], c.waveBlocks);
    // The wave run begins at the block right behind the EDL, so its start equals the EDL's block
    // count.
    EXPECT_EQ(Be16(b, 81), c.edlBlocks);
    EXPECT_EQ(Be16(b, 188), blocks);
    EXPECT_EQ(Be32(b, 190), 48000u);
    EXPECT_EQ(Be32(b, 202), 0x20000u);
    EXPECT_EQ(Be32(b, 206), 0x20000u);
    EXPECT_NE(Be32(b, 210), 0u);
    // 36036 is 1001 slots of 36 bytes: slot 0 is the head, and mark n sits in slot n + 1, which
    // puts mark 999 in slot 1000.
    EXPECT_EQ(Be32(b, 214), 36036u);
    EXPECT_EQ(Be16(b, 218), 999u);
    // The marks follow directly on the SAT's 0x8000 bytes. Even in the 96-track layout they end at
    // 0x14000 + 36036 = 0x1CCC4, still below block 0 at 0x20000.
    EXPECT_EQ(Be32(b, 220), c.satOffset + 0x8000);
    EXPECT_EQ(Be32(b, 224), c.satOffset);
    EXPECT_EQ(Be32(b, 228), 0x8000u);
    // Tracks, AUX's object runs, marks, the EDL's root and track links.
    const size_t aux = (81 + size_t(c.trackCount)) * 256;
    EXPECT_EQ(b[20736 + 1], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[20736 + 2])), "Track 1");
    // EDL links are 0x100000 plus a byte offset into the EDL, not file positions. Record 0 is the
    // root and track n owns record n, so track 1 points at offset 128.
    EXPECT_EQ(Be32(b, 20736 + 18), 0x100000u + 128);
    EXPECT_EQ(Be16(b, aux + 62), 0u);
    EXPECT_EQ(b[aux + 64], 1);
    // Objects get the last block, number 24 of 0 to 24 in the smallest layout.
    EXPECT_EQ(Be16(b, aux + 65), blocks - 1);
    const size_t marks = c.satOffset + 0x8000;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[marks + 36 + 15])), "PROJECT HEAD");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[marks + 36 * 1000 + 15])), "PROJECT TAIL");
    // The high bit marks a slot as unused while the low bits still hold its mark number; slot 2
    // therefore reads 0x8000 | 1.
    EXPECT_EQ(Be16(b, marks + 36 * 2 + 12), 0x8001u);  // mark 1 free
    EXPECT_EQ(Be16(b, marks + 36 * 1000 + 12), 999u);
    const size_t edl = 0x20000;
    // The root's first word leads to the first record behind the tracks, its second word back to
    // the root itself. With 24 tracks the first is record 25, which in turn links to record 26.
    EXPECT_EQ(Be32(b, edl + 0), 0x100000u + 128 * uint32_t(c.trackCount + 1));
    EXPECT_EQ(Be32(b, edl + 4), 0x100000u);
    EXPECT_EQ(Be32(b, edl + 128 * size_t(c.trackCount + 1)), 0x100000u + 128 * uint32_t(c.trackCount + 2));
    // EXTFILE numbers.
    EXPECT_EQ(b[256 + 1], 1);
    // The table has 255 entries of 80 bytes from byte 256, and each holds its own number, counted
    // from 1, in its second byte.
    EXPECT_EQ(b[256 + 80 * 254 + 1], 255);
  }
}

TEST(MTProjectFile, TrackCountsOutsideTheFormatMakeNoProject) {
  DefaultRates rates;
  for (int tracks : {0, -1, 97, 200}) {
    DFile none;
    MTProject project(&none);
    EXPECT_FALSE(project.InitialiseProject(tracks)) << tracks;
    EXPECT_FALSE(project.HasHeader());
  }
  // The maximum is the EDL's capacity less the root and the track records. For 24 tracks that is 8
  // * 0x20000 / 128 = 8192 records, less 25, so 8167; for 96 tracks it is 32768 - 97 = 32671.
  // Counts outside the format yield 0.
  struct {
    int tracks;
    int32_t clips;
  } clips[] = {{1, 8167}, {24, 8167}, {25, 8143}, {48, 8143}, {49, 32671}, {96, 32671}, {0, 0}, {97, 0}};
  for (const auto& c : clips) EXPECT_EQ(MTProject::GetMaximumAudioClips(c.tracks), c.clips) << c.tracks;
}

// Compares whole files, so a save that rebuilt a record from its known fields alone, or cleared
// bytes it does not understand, would fail here.
TEST(MTProjectFile, LoadThenFullSaveKeepsReservedBytes) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "reserved.MT";
  // 30 tracks give the 48-track layout, which is why the offsets below use 81 + 48 for AUX, 0x9000
  // for the SAT and 0x11000 for the marks.
  ASSERT_TRUE(MakeProject(path, 30));
  // Reserved bytes of every record that the store keeps, a clip record in the EDL and
  // SAT values this system never writes.
  Patch(path, 7, {0xA7});
  Patch(path, 64, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  Patch(path, 176, {0xB0, 0xB1, 0xB2});
  Patch(path, 198, {0xC6, 0xC7, 0xC8, 0xC9});
  Patch(path, 232, {0xE8, 0xE9});
  Patch(path, 238, {0xEE, 0xEF});
  Patch(path, 256 + 80 * 3 + 2, {0x33, 0x34});
  Patch(path, 256 + 80 * 3 + 72, {0x48, 0x49});
  Patch(path, 20656, {0x50, 0x51});  // behind the EXTFILE table
  Patch16(path, 20736 + 256 * 5 + 22, 0x1234);
  Patch(path, 20736 + 256 * 5 + 52, {0x52, 0x53});
  const size_t aux = (81 + 48) * 256;
  Patch(path, aux + 0, {0xA0, 0xA1});
  Patch(path, aux + 1000, {0xAA});
  Patch(path, 0x9000 + 17, {0x77});  // SAT
  Patch(path, 0x11000 + 36 * 500 + 20, {'x'});
  // Record 60 lies behind the root and the 48 track records, so this changes a clip record and
  // leaves the track links intact.
  Patch(path, 0x20000 + 128 * 60 + 46, {0x46, 0x47});
  Patch32(path, 0x20000 + 128 * 60 + 18, 1234567);
  const std::vector<uint8_t> before = ReadBytes(path);
  {
    // The inner scope ends the project before the file is read again for the comparison.
    OpenProject p(path);
    ASSERT_TRUE(p->LoadProject(MTProject::kAll));
    ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  }
  EXPECT_TRUE(before == ReadBytes(path));
}

TEST(MTProjectFile, BytesBeyondTheFreeSpaceAreKeptBySaving) {
  // A damaged file whose free-block counter stops short of its end may still hold wave
  // data there: a full save keeps those bytes.
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "longer.MT";
  ASSERT_TRUE(MakeProject(path, 10));
  // Shorter than one block of 131072 bytes, so the extra data does not end on a block boundary
  // either.
  std::vector<uint8_t> tail(70000);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so lost, cleared or
  // slightly shifted data shows up in the comparison.
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = uint8_t(i * 7 + 3);
  {
    std::vector<uint8_t> bytes = ReadBytes(path);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  const std::vector<uint8_t> before = ReadBytes(path);
  {
    OpenProject p(path);
    ASSERT_TRUE(p->LoadProject(MTProject::kAll));
    ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  }
  EXPECT_TRUE(before == ReadBytes(path));
}

TEST(MTProjectFile, OnlyKnownVersionsLoad) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "v.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  // The refusal prints the version's high byte, a point and the low byte as two decimal digits:
  // 0x3001 becomes 48.01 and 0x1800 becomes 24.00. The low byte counts for the large layouts too,
  // so 0x3000 loads but 0x3001 does not.
  struct {
    uint32_t version;
    const char* refusal;  // null: loads
  } cases[] = {{25, nullptr},
               {26, nullptr},
               {27, nullptr},
               {24, "Project Version 0.24 not Supported"},
               {0x1800, "Project Version 24.00 not Supported"},
               {28, "Project Version 0.28 not Supported"},
               {0x3001, "Project Version 48.01 not Supported"},
               {0, "Project Version 0.00 not Supported"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Patch16(path, 0, c.version);
    media_test::LogCapture log;
    OpenProject p(path, 1);
    EXPECT_EQ(p->LoadProject(MTProject::kAll), c.refusal == nullptr);
    if (c.refusal != nullptr) {
      EXPECT_TRUE(log.Contains(c.refusal)) << log.Text();
    } else {
      EXPECT_EQ(p->GetTrackCount(), 24);
    }
  }
  EXPECT_EQ(MTProject::TracksOfVersion(0x3000), 48);
  EXPECT_EQ(MTProject::TracksOfVersion(0x6000), 96);
  // This mapping is wider than what LoadProject accepts: 18 maps to 24 tracks, yet the older
  // versions below 25 are refused on loading. A nonzero track count is thus no proof that a file
  // can be loaded.
  EXPECT_EQ(MTProject::TracksOfVersion(18), 24);
  EXPECT_EQ(MTProject::TracksOfVersion(0x1000), 0);
}

TEST(MTProjectFile, FrameRateKindsReadBackAndWrite) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "rates.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  // kind -> frame-rate code, -1 = refused
  const int expected[16] = {1, 2, 3, 6, 0, -1, 5, 4, -1, 7, 8, 11, -1, -1, 10, 9};
  for (int kind = 0; kind < 16; ++kind) {
    SCOPED_TRACE(kind);
    Patch(path, 3, {uint8_t(kind)});
    media_test::LogCapture log;
    OpenProject p(path, 1);
    EXPECT_EQ(p->LoadProject(MTProject::kHeader), expected[kind] >= 0);
    if (expected[kind] >= 0) {
      EXPECT_EQ(p->GetFrameRateCode(), expected[kind]);
    } else {
      EXPECT_TRUE(log.Contains("Incompatible Frame Rate"));
    }
  }
  // Every code but the two 59.94/60 drop-frame rates is written with its kind.
  for (int frc = 0; frc < kFrcCount; ++frc) {
    SCOPED_TRACE(frc);
    // The first loop leaves kind 15 in the file; each code starts again from the 25 fps kind, so
    // the load succeeds before SetRates is tried.
    Patch(path, 3, {1});
    OpenProject p(path, 1);
    ASSERT_TRUE(p->LoadProject(MTProject::kHeader));
    media_test::LogCapture log;
    TimeDomain domain(frc, 48000);
    const bool writable = frc != kFrc5994DF && frc != kFrc60DF;
    EXPECT_EQ(p->SetRates(domain), writable);
    if (writable) {
      // Maps the written kind back through the reading table, so the two directions cannot drift
      // apart unnoticed. Byte 2 must change along with byte 3, since the header states the rate in
      // both.
      EXPECT_EQ(MTProject::FrameRateOfKind(p.operator->()->Header()[3]), frc);
      EXPECT_EQ(p->Header()[2], domain.GetFramesPerSecond());
    } else {
      EXPECT_TRUE(log.Contains("Incompatible Frame Rate"));
      EXPECT_TRUE(log.Contains("MTProject::SetRates incompatible FRC " + std::to_string(frc)));
    }
  }
}

TEST(MTProjectFile, SampleRatesBelow44100OrUnknownAreRefused) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "srate.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  // 47999 is above the lower limit and still refused, because a rate must also be a known one.
  // 0x80000000 covers the value that turns negative when held as int32_t, the type GetSampleRate
  // is compared with.
  for (uint32_t rate : {32000u, 22050u, 47999u, 0u, 0x80000000u}) {
    Patch32(path, 190, rate);
    media_test::LogCapture log;
    OpenProject p(path, 1);
    EXPECT_FALSE(p->LoadProject(MTProject::kHeader)) << rate;
    EXPECT_TRUE(log.Contains("Incompatible Sample Rate")) << rate;
  }
  for (uint32_t rate : {44100u, 96000u}) {
    Patch32(path, 190, rate);
    OpenProject p(path, 1);
    EXPECT_TRUE(p->LoadProject(MTProject::kHeader)) << rate;
    EXPECT_EQ(p->GetSampleRate(), int32_t(rate));
  }
}

// A file that states sizes, counts or positions it cannot hold fails to load with a
// read or range error, and allocates nothing it cannot fill.
TEST(MTProjectFile, HostileSizesAndCountsAreRefused) {
  DefaultRates rates;
  // One damaged field in an otherwise good file. The flags limit the load to one area, so the
  // logged line shows that the intended check refused the file and not a check on some other area.
  struct HostileCase {
    const char* name;
    void (*patch)(const std::filesystem::path&);
    int32_t flags;
    // Text that must appear in the log. Where it carries numbers they are the checked values: in
    // "ReadWave 512,256" the header claims 512 waves while its single block of 0x20000 bytes holds
    // 256.
    const char* line;
  } cases[] = {
      {"block size 0", [](const auto& p) { Patch32(p, 202, 0); }, MTProject::kHeader, "range error"},
      {"wave count above the maximum", [](const auto& p) { Patch16(p, 78, 4097); }, MTProject::kHeader,
       "range error"},
      {"wave count beyond its area", [](const auto& p) { Patch(p, 80, {1, 0, 8}); Patch16(p, 78, 512); },
       MTProject::kWave, "MTProject::ReadWave 512,256 range error"},
      {"EDL run beyond the file", [](const auto& p) { Patch(p, 16, {8, 0x7F, 0}); }, MTProject::kEdl,
       "MTProject::ReadEDL read error"},
      {"EDL of more records than the version allows",
       [](const auto& p) { Patch(p, 16 + 3, {255, 0, 100}); }, MTProject::kEdl, "too many clips"},
      {"EDL without its track records", [](const auto& p) { Patch(p, 16, {0}); }, MTProject::kEdl, "malformed"},
      {"EDL whose first track does not point at record 1",
       [](const auto& p) { Patch32(p, 20736 + 18, 0x100000 + 256); }, MTProject::kEdl, "malformed"},
      {"SAT larger than block numbers reach", [](const auto& p) { Patch32(p, 228, 0x10000000); }, MTProject::kSat,
       "MTProject::ReadSAT"},
      {"SAT beyond the file", [](const auto& p) { Patch32(p, 224, 0xFFFFF000); }, MTProject::kSat,
       "MTProject::ReadSAT read error"},
      {"MARK area beyond the file", [](const auto& p) { Patch32(p, 220, 0xFFFFFF00); }, MTProject::kMark,
       "MTProject::ReadMarks read error"},
      {"object count above 1024", [](const auto& p) { Patch16(p, (81 + 24) * 256 + 62, 2000); },
       MTProject::kObject, "range error"},
      {"object count beyond the descriptor space",
       [](const auto& p) { Patch16(p, (81 + 24) * 256 + 62, 1025); }, MTProject::kObject, "range error"},
      {"object name without its NUL",
       [](const auto& p) {
         // Without a count of at least 1 the descriptor written below would not be looked at.
         Patch16(p, (81 + 24) * 256 + 62, 1);
         std::vector<uint8_t> d(128, 'A');
         d[46] = 0x80;
         std::fill(d.begin() + 47, d.end(), 0);
         // Block 24 is the object block of a 24-track layout, behind 8 EDL and 16 wave blocks.
         Patch(p, 0x20000 + 24 * 0x20000, d);
       },
       MTProject::kObject, "MTProject::ReadObject 0,17 range error"},
      {"file name without its NUL",
       [](const auto& p) {
         std::vector<uint8_t> e(80, 'B');
         e[0] = 0x80;
         // The entry keeps its correct number, so the unterminated name is the only thing wrong
         // with it.
         e[1] = 1;
         Patch(p, 256, e);
       },
       MTProject::kExtfile, "MTProject::ReadExtfile 1,8 range error"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempFolder folder("orvix-mt");
    const auto path = folder / "hostile.MT";
    // Each case starts from a fresh file, so damage does not add up. 10 tracks give the 24-track
    // layout that the offsets in the patches assume.
    ASSERT_TRUE(MakeProject(path, 10));
    c.patch(path);
    media_test::LogCapture log;
    OpenProject p(path, 1);
    EXPECT_FALSE(p->LoadProject(c.flags));
    // A failure in a later area takes back the header as well, so a caller never goes on with a
    // half-loaded project.
    EXPECT_FALSE(p->HasHeader());
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
}

TEST(MTProjectFile, ShortFileClaimingAHugeEdlIsRefusedWithoutAllocatingIt) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "new.MT";
  ASSERT_TRUE(MakeProject(path, 10));
  std::vector<uint8_t> b = ReadBytes(path);
  b.resize(70);
  // 16 runs of 255 blocks of 1 MiB: a 4 GiB EDL.
  b[202] = 0x00; b[203] = 0x10; b[204] = 0; b[205] = 0;
  for (int i = 0; i < 16; ++i) {
    b[size_t(16 + 3 * i)] = 255;
    b[size_t(17 + 3 * i)] = 0;
    b[size_t(18 + 3 * i)] = uint8_t(i);
  }
  b[12] = 0xFF; b[13] = 0xFF; b[14] = 0xFF; b[15] = 0x80;
  const auto tiny = folder / "tiny.MT";
  WriteBytes(tiny, b);
  media_test::LogCapture log;
  OpenProject p(tiny, 1);
  EXPECT_FALSE(p->LoadProject(MTProject::kAll));
  EXPECT_TRUE(log.Contains("MTProject::ReadHeader read error")) << log.Text();
  // With a whole header the EDL itself is refused before it is read.
  b = ReadBytes(path);
  b[202] = 0x00; b[203] = 0x10; b[204] = 0; b[205] = 0;
  for (int i = 0; i < 16; ++i) b[size_t(16 + 3 * i)] = 255;
  // Leaves 27144 bytes, enough for the header, tracks and start of AUX but ending far before the
  // EDL at 0x20000.
  b.resize(21000 + 256 * 24);
  WriteBytes(tiny, b);
  media_test::LogCapture log2;
  OpenProject q(tiny, 1);
  EXPECT_FALSE(q->LoadProject(MTProject::kAll));
  // The capacity check has to come before the read: an attempt to read the EDL from this file
  // would end in a read error instead of this line.
  EXPECT_TRUE(log2.Contains("too many clips")) << log2.Text();
}

TEST(MTProjectFile, MarkSizeMismatchLoadsWithoutMarksAndCannotBeSavedWhole) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "marks.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  // One byte less than 1001 * 36. The size has to match exactly; it is not rounded down to the
  // slots that would fit.
  Patch32(path, 214, 36035);
  media_test::LogCapture log;
  OpenProject p(path);
  ASSERT_TRUE(p->LoadProject(MTProject::kAll));
  EXPECT_FALSE(p->HasMarks());
  EXPECT_TRUE(log.Contains("MARK count(999) or size(36035) discrepancy"));
  // A full save includes the marks, and none were loaded, so it is refused as a whole.
  EXPECT_FALSE(p->SaveProject(MTProject::kAll));
  EXPECT_TRUE(log.Contains("SaveProject: ERROR!"));
}

TEST(MTProjectFile, WrongFileNumberIsCorrectedWhenRead) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "ext.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  Patch(path, 256 + 80 * 6 + 1, {42});
  media_test::LogCapture log;
  OpenProject p(path);
  ASSERT_TRUE(p->LoadProject(MTProject::kAll));
  EXPECT_TRUE(log.Contains("FILE 7 INDEX ERROR 42 CORRECTED"));
  // Loading corrects the number in memory; the file itself changes only with the save below.
  EXPECT_EQ(p->Extfile(7)[1], 7);
  ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  EXPECT_EQ(ReadBytes(path)[256 + 80 * 6 + 1], 7);
}

TEST(MTProjectFile, EdlSizeDiscrepancyUsesTheCapacity) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "edl.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  // The stated size is only 4096 bytes, or 32 records, but the run list still gives 8 blocks. The
  // run list wins, giving 1048576 / 128 = 8192 records, and the mismatch is logged as a warning.
  Patch32(path, 12, 4096);
  // The root's reference to itself is off by one record, which is reported but does not stop the
  // load.
  Patch32(path, 0x20000 + 4, 0x100080);
  media_test::LogCapture log;
  OpenProject p(path);
  ASSERT_TRUE(p->LoadProject(MTProject::kAll));
  EXPECT_EQ(p->GetEdlRecordCount(), 8192);
  EXPECT_TRUE(log.Contains("WARNING: edlsize discrepancy 4096 1048576"));
  EXPECT_TRUE(log.Contains("EDL location fault, base:00100000 self ref:00100080"));
}

TEST(MTProjectFile, MarksAreLinkedInTimeOrder) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  ASSERT_TRUE(p.InsertMark(5, 3000, "late", 0x40));
  // -1 lets the project choose the number. It takes the lowest free one, so this becomes mark 1
  // and the next call mark 2, although mark 5 is already in use.
  ASSERT_TRUE(p.InsertMark(-1, 1000, "", 0));
  ASSERT_TRUE(p.InsertMark(-1, 3000, "same", 0));
  // Mark() takes a slot, not a mark number: mark 1 is in slot 2. An empty name is replaced by
  // "MARK".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Mark(2) + mt::mark::kName)), "MARK");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Mark(6) + mt::mark::kName)), "late");
  EXPECT_EQ(p.Mark(6)[mt::mark::kFlags], 0x40);
  // order: mark 1 (1000), mark 5 (3000), mark 2 (3000, after the equal one)
  std::vector<int> order;
  // Links are byte offsets into the mark area and 0 ends the chain, which works because offset 0
  // is the head and can never be a successor. Offset 72 is slot 2, hence mark 1.
  for (uint32_t link = mt::Get32(p.Mark(0), 0); link != 0; link = mt::Get32(p.Mark(int32_t(link / 36)), 0)) {
    order.push_back(int(link / 36) - 1);
  }
  EXPECT_EQ(order, (std::vector<int>{1, 5, 2}));
  // The head's second word is the last mark in time order, here slot 3, which is mark 2. Inserting
  // at the end has to update it.
  EXPECT_EQ(mt::Get32(p.Mark(0), 4), 3u * 36);
  EXPECT_FALSE(p.InsertMark(5, 10, "again", 0));  // linked already
}

}  // namespace

namespace {

TEST(MTProjectFile, DimensionCheckOfTheSavePath) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  media_test::LogCapture log;
  // Without a header there are no limits to compare with, so even small numbers are refused.
  EXPECT_FALSE(p.CheckDimensions(10, 10));
  EXPECT_TRUE(log.Contains("No HEADER"));
  // Asking for 30 tracks reserves room for 48, so the limit tested below is 48 tracks and 8143
  // clips, not 30.
  ASSERT_TRUE(p.InitialiseProject(30));
  struct {
    int tracks, clips;
    const char* warning;  // null: passes
  } cases[] = {{48, 0, nullptr},
               {48, 8143, nullptr},
               {49, 0, "Cannot increase number of tracks to 49"},
               {48, 8144, "Too Many Clips"}};
  for (const auto& c : cases) {
    // Clears the previous case's warning, which could otherwise satisfy the check for this one.
    log.Clear();
    EXPECT_EQ(p.CheckDimensions(c.tracks, c.clips), c.warning == nullptr) << c.tracks << " " << c.clips;
    if (c.warning != nullptr) {
      EXPECT_TRUE(log.Contains(c.warning)) << log.Text();
    }
  }
}

TEST(MTProjectFile, LocalWaveIndexIsCorrectedOnLookUp) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  ASSERT_EQ(p.GetFreeWave(), 0);
  // Gives record 7 a local index that disagrees with its position. The look-up trusts the
  // position, returns 7 and writes the corrected index back into the record.
  mt::Put16(p.Wave(7), mt::wave::kLocal, 3);
  media_test::LogCapture log;
  EXPECT_EQ(p.GetWave(7, 0), 7);
  EXPECT_TRUE(log.Contains("MTProject::GetWave(7, 0) LOCAL 3 INDEX 7 CORRECTED"));
  EXPECT_EQ(mt::Get16(p.Wave(7), mt::wave::kLocal), 7u);
  // One wave block holds 256 records, numbered 0 to 255, so 256 is the first number past it and
  // gives -1.
  EXPECT_EQ(p.GetWave(256, 0), -1);
  EXPECT_TRUE(log.Contains("WAVE 256 file 0 does not exist"));
}

}  // namespace

namespace {

// A clip holds two wave numbers, chosen by the bool. Each is split into 12 low bits, in the 16-bit
// word at 16 or 70, and a high byte at 58 or 59. 4097 is stored as low 1 and high 1, 16383 as low
// 4095 and high 3.
TEST(MTProjectFile, ClipWaveNumbersAboveTwelveBitsUseTheirHighByte) {
  struct {
    int32_t wave;
    uint16_t low;
    uint8_t high;
  } cases[] = {{0, 0, 0}, {4095, 4095, 0}, {4096, 0, 1}, {4097, 1, 1}, {16383, 4095, 3}};
  for (const auto& c : cases) {
    uint8_t clip[128] = {};
    // The top four bits of both words belong to other data, so setting a wave number must replace
    // only the low twelve.
    mt::Put16(clip, 16, 0x7000);  // flags beside the low bits stay
    mt::Put16(clip, 70, 0xC000);
    mt::SetClipWave(clip, false, c.wave);
    mt::SetClipWave(clip, true, c.wave);
    EXPECT_EQ(mt::Get16(clip, 16), 0x7000u | c.low) << c.wave;
    EXPECT_EQ(mt::Get16(clip, 70), 0xC000u | c.low) << c.wave;
    EXPECT_EQ(clip[58], c.high);
    EXPECT_EQ(clip[59], c.high);
    EXPECT_EQ(mt::ClipWave(clip, false), c.wave);
    EXPECT_EQ(mt::ClipWave(clip, true), c.wave);
  }
}

TEST(MTProjectFile, FirstObjectOfAVersion25FileRaisesItToVersion27) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  const auto path = folder / "old.MT";
  ASSERT_TRUE(MakeProject(path, 24));
  Patch16(path, 0, 25);
  Patch(path, (81 + 24) * 256 + 64, {0, 0, 0});  // no descriptor space
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before EmbedObject reads it.
  std::ofstream(folder / "o.bin", std::ios::binary) << "settings";
  {
    OpenProject p(path);
    ASSERT_TRUE(p->LoadProject(MTProject::kAll));
    ASSERT_TRUE(p->EmbedObject("settings", Wide(folder / "o.bin").c_str(), 0));
    // The version rises in memory as soon as the object is embedded; the checks after the save
    // show that it reaches the file too.
    EXPECT_EQ(p->GetVersion(), 27u);
    ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  }
  const std::vector<uint8_t> b = ReadBytes(path);
  EXPECT_EQ(Be16(b, 0), 27u);
  EXPECT_EQ(Be16(b, (81 + 24) * 256 + 62), 1u);
  // The run list was emptied above, so this count shows that embedding obtained a descriptor block
  // of its own.
  EXPECT_EQ(b[(81 + 24) * 256 + 64], 1);
}

}  // namespace
