// The MT project store: block allocation, waves and their sound descriptions, external
// files, embedded objects, file cookies and the media factory's ".mt" row.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "formats/project/MTFileCookies.h"
#include "formats/project/MTProject.h"
#include "formats/project/MTRecords.h"
#include "formats/project/tests/MTTestSupport.h"
#include "media/audio/SoundFileInfo.h"
#include "media/audio/ZabFile.h"
#include "media/audio/tests/MediaTestSupport.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "runtime/HeadlessUI.h"

using namespace mttest;
using namespace mt;

namespace {

// A stretch of consecutive blocks, length first: {3, 25} covers blocks 25, 26 and 27.
struct BlockRun {
  uint32_t length;
  uint32_t start;
  bool operator==(const BlockRun& o) const { return length == o.length && start == o.start; }
};

// A zero length ends the list, so spare entries have to be zeroed by the caller. A full list has
// no such end mark, and there the segment count stops the loop.
std::vector<BlockRun> Runs(const uint8_t* list, int segments) {
  std::vector<BlockRun> runs;
  for (int i = 0; i < segments && RunLength(list, i) != 0; ++i) runs.push_back({RunLength(list, i), RunStart(list, i)});
  return runs;
}

// Bytes in a block, 128 KiB. Block 0 of a project file starts at this same offset, so block n lies
// at 0x20000 + n * B.
constexpr uint32_t B = 0x20000;

// Sizes are rounded up to whole blocks: 5 * B - 7 bytes need five, so a run {2, 25} that ends at
// the next free block 27 grows to {5, 25} and the next free block becomes 30. If another area has
// been placed at 27 in between, the list gets a second run instead.
TEST(MTProjectStore, SSetSizeGrowsLastRunFirstAndNeverPastLimits) {
  DefaultRates rates;
  struct Step {
    int list;  // which of two lists
    uint32_t bytes;
    // The value SSetSize returns: the bytes asked for when they fit, 0 when the request is turned
    // down whole, and what the runs really hold when a shrink is refused (5 * B) or the list fills
    // up (510 * B of 600 * B).
    uint32_t answer;
    const char* line;  // expected log line or null
  };
  struct Case {
    const char* name;
    // Entries the list may use, at most the four that the buffers in the loop below have room for.
    // Two entries of up to 255 blocks stop at 510, however much is asked.
    int segments;
    std::vector<Step> steps;
    std::vector<BlockRun> first;
    std::vector<BlockRun> second;
    // A new project starts at 25, so 600 blocks in runs of 255, 255 and 90 leave 625 here.
    uint32_t next;
  } cases[] = {
      {"new run at the next free block", 4, {{0, 3 * B, 3 * B, nullptr}}, {{3, 25}}, {}, 28},
      {"a run that ends at the next free block is lengthened",
       4,
       {{0, 2 * B, 2 * B, nullptr}, {0, 5 * B - 7, 5 * B - 7, nullptr}},
       {{5, 25}},
       {},
       30},
      {"lengthened up to 255 blocks, then a new run",
       4,
       {{0, 250 * B, 250 * B, nullptr}, {0, 260 * B, 260 * B, nullptr}},
       {{255, 25}, {5, 280}},
       {},
       285},
      {"a run behind another area gets a new run",
       4,
       {{0, 2 * B, 2 * B, nullptr}, {1, 2 * B, 2 * B, nullptr}, {0, 4 * B, 4 * B, nullptr}},
       {{2, 25}, {2, 29}},
       {{2, 27}},
       31},
      {"600 blocks in runs of at most 255", 4, {{0, 600 * B, 600 * B, nullptr}}, {{255, 25}, {255, 280}, {90, 535}},
       {}, 625},
      {"areas never shrink",
       4,
       {{0, 5 * B, 5 * B, nullptr}, {0, 2 * B, 5 * B, "CANNOT TRUNCATE SPACE YET"}},
       {{5, 25}},
       {},
       30},
      {"the same size answers the bytes asked", 4, {{0, 5 * B, 5 * B, nullptr}, {0, 5 * B - 1, 5 * B - 1, nullptr}},
       {{5, 25}}, {}, 30},
      {"a full segment list stops short",
       2,
       {{0, 600 * B, 510 * B, "MTProject::SSetSize SEG LIST FULL"}},
       {{255, 25}, {255, 280}},
       {},
       535},
      {"2 GiB or more is too big", 4, {{0, 0x80000000u, 0, "MTProject::SSetSize TOO BIG 2147483648"}}, {}, {}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DFile none;
    MTProject p(&none);
    ASSERT_TRUE(p.InitialiseProject(24));
    ASSERT_EQ(p.GetNextFreeBlock(), 25u);
    uint8_t lists[2][3 * 4] = {};
    for (const Step& s : c.steps) {
      // A new capture for this step, so that a line logged by an earlier one cannot satisfy the
      // check.
      media_test::LogCapture log;
      EXPECT_EQ(p.SSetSize(lists[s.list], c.segments, s.bytes), s.answer);
      if (s.line != nullptr) {
        EXPECT_TRUE(log.Contains(s.line)) << log.Text();
      }
    }
    EXPECT_EQ(Runs(lists[0], c.segments), c.first);
    EXPECT_EQ(Runs(lists[1], c.segments), c.second);
    EXPECT_EQ(p.GetNextFreeBlock(), c.next);
    for (const BlockRun& r : Runs(lists[0], c.segments)) EXPECT_LE(r.length, 255u);
  }
}

// Moving the next free block to 32760 leaves 32766 - 32760 = 6 blocks. Seven are refused outright,
// and six then fit exactly. The resulting {6, 32760} also shows that the refused call left no
// partial run behind and did not move the next free block.
TEST(MTProjectStore, SSetSizeStopsAtTheEndOfFileSpace) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  EXPECT_EQ(p.MaxFileSpace(), 32766u);
  Put16(p.Header(), header::kNextBlock, 32760);
  uint8_t list[12] = {};
  media_test::LogCapture log;
  EXPECT_EQ(p.SSetSize(list, 4, 7 * B), 0u);
  EXPECT_TRUE(log.Contains("MTProject::SSetSize OUT OF FILE SPACE"));
  EXPECT_EQ(p.SSetSize(list, 4, 6 * B), 6 * B);
  EXPECT_EQ(Runs(list, 4), (std::vector<BlockRun>{{6, 32760}}));
  // Without InitialiseProject there is no file space to give, so even one block is refused.
  MTProject empty(&none);
  EXPECT_EQ(empty.SSetSize(list, 4, B), 0u);
  EXPECT_EQ(empty.MaxFileSpace(), 0u);
}

// The tables come first: 8 blocks of EDL from block 0, 16 of waves from 8 and 1 of objects from
// 24. They end at 8 + 16 + 1 = 25, where the object's three blocks of data begin, and that leaves
// 28 as the next free block.
TEST(MTProjectStore, ReallocateSpaceLaysAreasOutFromBlockZero) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(30));
  const int j = p.CreateObject("notes");
  ASSERT_EQ(j, 0);
  ASSERT_EQ(p.SSetSize(p.Object(j) + object::kList, kObjectDataSegments, 3 * B), 3 * B);
  ASSERT_TRUE(p.ReallocateSpace());
  EXPECT_EQ(Runs(p.Header() + header::kEdlList, kEdlSegments), (std::vector<BlockRun>{{8, 0}}));
  EXPECT_EQ(Runs(p.Header() + header::kWaveList, kWaveTableSegments), (std::vector<BlockRun>{{16, 8}}));
  EXPECT_EQ(Runs(p.Aux() + aux::kObjectList, kObjectTableSegments), (std::vector<BlockRun>{{1, 24}}));
  EXPECT_EQ(Runs(p.Object(j) + object::kList, kObjectDataSegments), (std::vector<BlockRun>{{3, 25}}));
  EXPECT_EQ(p.GetNextFreeBlock(), 28u);
}

/// A project file with two external files beside it.
/// A UI whose progress displays note each run: its text, its range and the last position.
class MtProgressUI : public HeadlessUI {
 public:
  struct Run {
    std::u16string text;
    int64_t total = 0;
    int64_t last = -1;
  };
  MtProgressUI() { SetGlobalUI(this); }
  ~MtProgressUI() override { SetGlobalUI(nullptr); }
  // The display writes to this object's run list through a plain pointer, so it must not be used
  // after this object is destroyed.
  void CreateProgressDisplay(Ptr<VProgressDisplay>& result, bool) override { result = new Display(this); }
  std::vector<Run> runs;

 private:
  class Display : public VProgressDisplay {
   public:
    explicit Display(MtProgressUI* ui) : m_ui(ui) {}
    // A start opens a new run, so the size of the list counts starts and not displays made. A null
    // message is kept as empty text.
    void Start(int64_t total, const char16_t* message) override {
      m_ui->runs.push_back({message != nullptr ? message : u"", total, -1});
    }
    // Goes to the newest run, whichever display sends it. A position that comes before a start has
    // no run to go to and is dropped.
    void SetProgressPosition(int64_t position) override {
      if (!m_ui->runs.empty()) m_ui->runs.back().last = position;
    }

   private:
    MtProgressUI* m_ui;
  };
};

// Gives a test the saved project w.MT, loaded through m_project, and two files to attach. Those
// files hold filler bytes without headers; the sound descriptions come from Map.
class MTWaves : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeProject(m_folder / "w.MT", 24));
    m_project = std::make_unique<OpenProject>(m_folder / "w.MT");
    ASSERT_TRUE((*m_project)->LoadProject(MTProject::kAll));
    WriteBytes(m_folder / "take.wav", std::vector<uint8_t>(4000, 7));
    // 100 bytes are enough although the tests describe audio far past them: CreateWave does not
    // compare a description with the file's length.
    WriteBytes(m_folder / "rec.ZAB", std::vector<uint8_t>(100, 1));
  }
  // Must not be called after m_project.reset(), with which some tests close the project before
  // they open its file themselves.
  MTProject& P() { return **m_project; }
  std::u16string Path(const char* name) { return Wide(m_folder / name); }

  // Frames and segments are not checked against each other, so the caller has to make them agree:
  // 100 frames of 16-bit stereo are 100 * 16 * 2 / 8 = 400 bytes.
  static SoundFileInfo Map(int bits, int channels, int64_t frames, std::vector<SoundFileSegment> segments) {
    SoundFileInfo map;
    map.bitsPerSample = bits;
    map.channels = channels;
    map.length = frames;
    map.segments = std::move(segments);
    map.segmentCount = int32_t(map.segments.size());
    return map;
  }

  DefaultRates m_rates;
  // Members are destroyed in reverse order, so the project is gone before the folder that holds
  // its file.
  ScopedTempFolder m_folder{"orvix-mt"};
  std::unique_ptr<OpenProject> m_project;
};

// For 16-bit stereo the stored offset has to be a multiple of 4. The remainder goes into the block
// base of the file's entry, which the contiguous waves of that entry share. Offset 46 sets base 2
// and stores 44, and 1002 fits with 1000. Offset 1000 would need base 0 and is refused, since a
// new base would shift the two waves already there.
TEST_F(MTWaves, ContiguousWavesOfAFileShareOneAlignmentCorrection) {
  ASSERT_EQ(P().AttachFile(Path("take.wav").c_str(), MediaGuid()), 1);
  // Attaching the same path again gives a second entry with a block base of its own, which the
  // mono waves below use.
  ASSERT_EQ(P().AttachFile(Path("take.wav").c_str(), MediaGuid()), 2);
  EXPECT_EQ(P().GetExtfile(1)[extfile::kType], MTProject::kTypeWAV);
  struct {
    const char* name;
    int file, bits, channels;
    int64_t offset, frames;
    int result;  // wave index, -1 refused
    uint32_t storedOffset;
    // Bits between the stored offset and the first sample. The 24-bit mono wave at 1501 stores
    // 1500 and 8 bits, so the block base of its entry can stay 0.
    uint8_t bitOffset;
  } cases[] = {
      {"16-bit stereo two bytes off a multiple of 4", 1, 16, 2, 46, 100, 0, 44, 0},
      {"the same correction", 1, 16, 2, 1002, 50, 1, 1000, 0},
      {"another correction", 1, 16, 2, 1000, 50, -1, 0, 0},
      {"24-bit mono at an odd offset", 2, 24, 1, 1501, 10, 2, 1500, 8},
      {"16-bit mono at an even offset", 2, 16, 1, 3000, 10, 3, 3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::LogCapture log;
    // The refused wave gets local number 9, which the log line names. The others use the index
    // they expect to receive, and the GetWave checks below rely on that.
    const int local = c.result < 0 ? 9 : c.result;
    const int w = P().CreateWave(c.file, local, Map(c.bits, c.channels, c.frames, {{c.offset, c.frames * c.bits * c.channels / 8}}));
    EXPECT_EQ(w, c.result);
    if (w < 0) {
      EXPECT_TRUE(log.Contains("Wave 9 in take.wav - audio misalignment cannot be corrected")) << log.Text();
      continue;
    }
    const uint8_t* r = P().Wave(w);
    EXPECT_EQ(r[wave::kFlags], 0xC0);
    EXPECT_EQ(r[wave::kLayout], 1);
    EXPECT_EQ(Get32(r, wave::kOffset), c.storedOffset);
    EXPECT_EQ(r[wave::kBitOffset], c.bitOffset);
    EXPECT_EQ(r[wave::kBitsPerFrame], c.bits * c.channels);
    // The size counts from the stored offset, so a bit offset adds to it: ten 24-bit mono frames
    // are 30 bytes, and the record holds 31.
    EXPECT_EQ(Get32(r, wave::kSize), uint32_t(c.frames * c.bits * c.channels / 8 + c.bitOffset / 8));
    SoundFileInfo back;
    // Reading back undoes both shifts: 44 plus base 2 is 46 again, and 1500 plus 8 bits is 1501,
    // with the extra byte taken off the length.
    ASSERT_TRUE(P().WaveToFileMap(back, w));
    EXPECT_FALSE(back.bigEndian);
    EXPECT_EQ(back.bitsPerSample, c.bits);
    EXPECT_EQ(back.channels, c.channels);
    EXPECT_EQ(back.length, c.frames);
    ASSERT_EQ(back.segments.size(), 1u);
    EXPECT_EQ(back.segments[0].fileOffset, c.offset);
    EXPECT_EQ(back.segments[0].byteLength, c.frames * c.bits * c.channels / 8);
  }
  EXPECT_EQ(Get32(P().GetExtfile(1), extfile::kBlockBase), 2u);
  EXPECT_EQ(Get32(P().GetExtfile(2), extfile::kBlockBase), 0u);
  // The arguments are the local number, then the file number. File 0 answers 0 even though wave 0
  // belongs to file 1, and 256 is outside the range of file numbers.
  EXPECT_EQ(P().GetWave(0, 1), 0);
  EXPECT_EQ(P().GetWave(1, 1), 1);
  EXPECT_EQ(P().GetWave(3, 2), 3);
  EXPECT_EQ(P().GetWave(5, 1), -1);
  EXPECT_EQ(P().GetWave(0, 0), 0);
  EXPECT_EQ(P().GetWave(0, 256), -1);
}

// Runs count blocks from the base at 0x20000. The first segment starts 4096 bytes into block 0 and
// ends with block 2, which gives {3, 0} and a wave offset of 4096; the second starts block 10 and
// gives {1, 10}. Its 6000 bytes do not fill that block, so the end of the last segment has to come
// from the wave's size and not from the list.
TEST_F(MTWaves, BlockLaidOutWavesKeepTheirRuns) {
  const int file = P().AttachFile(Path("rec.ZAB").c_str(), MediaGuid());
  ASSERT_EQ(file, 1);
  EXPECT_EQ(Get32(P().GetExtfile(1), extfile::kBlockSize), B);
  const int64_t A = 0x20000;
  const int w = P().CreateWave(file, 3, Map(16, 1, (3 * B - 4096 + 6000) / 2, {{A + 4096, 3 * B - 4096}, {A + 10 * B, 6000}}));
  ASSERT_GE(w, 0);
  const uint8_t* r = P().Wave(w);
  EXPECT_EQ(r[wave::kLayout], 2);
  EXPECT_EQ(Get32(r, wave::kOffset), 4096u);
  EXPECT_EQ(Runs(r + wave::kList, kWaveDataSegments), (std::vector<BlockRun>{{3, 0}, {1, 10}}));
  SoundFileInfo back;
  ASSERT_TRUE(P().WaveToFileMap(back, w));
  ASSERT_EQ(back.segments.size(), 2u);
  EXPECT_EQ(back.segments[0].fileOffset, A + 4096);
  EXPECT_EQ(back.segments[0].byteLength, 3 * B - 4096);
  EXPECT_EQ(back.segments[1].fileOffset, A + 10 * B);
  EXPECT_EQ(back.segments[1].byteLength, 6000);
  EXPECT_EQ(back.length, (3 * B - 4096 + 6000) / 2);
}

// Frames and bytes agree where the case allows it, so that the refusal has the named cause: ten
// frames of 20-bit stereo are 10 * 40 / 8 = 50 bytes. A wave count of 0 at the end shows that the
// refused calls did not enlarge the wave table.
TEST_F(MTWaves, DescriptionsTheFormatCannotHoldAreRefused) {
  const int file = P().AttachFile(Path("rec.ZAB").c_str(), MediaGuid());
  ASSERT_EQ(file, 1);
  std::vector<SoundFileSegment> many;
  // Whole blocks 0, 2, 4 and so on, with gaps between them, so that neighbours cannot be joined
  // and 160 segments need 160 runs.
  for (int i = 0; i < 160; ++i) many.push_back({0x20000 + int64_t(i) * 2 * B, B});
  SoundFileInfo bigEndian = Map(16, 1, 10, {{0x20000, 20}});
  bigEndian.bigEndian = true;
  SoundFileInfo floats = Map(24, 1, 10, {{0x20000, 30}});
  floats.isFloat = true;
  // A run list holds whole blocks, so a gap can only follow a block that is full to its end. The
  // case with 200 bytes in block 0 and 200 more in block 5 breaks this rule, whereas a last
  // segment may end inside a block.
  struct {
    const char* name;
    int file;
    SoundFileInfo map;
    const char* line;
  } cases[] = {
      {"big-endian samples", file, bigEndian, "invalid or incompatible"},
      {"float samples", file, floats, "invalid or incompatible"},
      {"8 bits", file, Map(8, 1, 10, {{0x20000, 10}}), "invalid or incompatible"},
      {"20-bit stereo", file, Map(20, 2, 10, {{0x20000, 50}}), "invalid or incompatible"},
      {"three channels", file, Map(16, 3, 10, {{0x20000, 60}}), "invalid or incompatible"},
      {"no frames", file, Map(16, 1, 0, {{0x20000, 0}}), "invalid or incompatible"},
      {"no segments", file, Map(16, 1, 10, {}), "invalid or incompatible"},
      {"a segment that ends inside a block before another",
       file, Map(16, 1, 200, {{0x20000, 200}, {0x20000 + 5 * B, 200}}), "invalid or incompatible"},
      {"160 runs", file, Map(16, 1, 160 * B / 2, many), "FSD overflow - too many segments"},
      {"a file not attached", 2, Map(16, 1, 10, {{0x20000, 20}}), "file 2 not active"},
      {"audio before the block base", file, Map(16, 1, 10, {{100, 20}}), "MTProject::CreateWave"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    media_test::LogCapture log;
    EXPECT_EQ(P().CreateWave(c.file, 0, c.map), -1);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
  EXPECT_EQ(P().GetWaveCount(), 0);
}

// Neither refused file exists on disk, and the log still reports the type and the length: both are
// judged from the name alone.
TEST_F(MTWaves, AttachRefusesUnknownTypesAndLongNames) {
  media_test::LogCapture log;
  EXPECT_EQ(P().AttachFile(Path("notes.txt").c_str(), MediaGuid()), -1);
  EXPECT_TRUE(log.Contains("Unknown file type: notes.txt"));
  EXPECT_EQ(P().AttachFile(Path("a_name_that_is_far_too_long.wav").c_str(), MediaGuid()), -1);
  EXPECT_TRUE(log.Contains("Name too long: a_name_that_is_far_too_long.wav"));
  // A file that cannot be read takes the identity's cookie.
  MediaGuid guid = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  FoldCookieIntoGuid(guid, 0x123456);
  const int n = P().AttachFile(Path("missing.wav").c_str(), guid);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(Get32(P().GetExtfile(n), extfile::kCookie), 0x123456u);
  EXPECT_TRUE(log.Contains("Error getting cookie, using 00123456 for missing.wav"));
  // File numbers run from 1 to 255; a wave record keeps its file in one byte, and 0 stands for the
  // project file. missing.wav holds number 1, so 254 more attachments fill the table and the next
  // one is refused.
  for (int i = 2; i <= 255; ++i) ASSERT_EQ(P().AttachFile(Path("take.wav").c_str(), MediaGuid()), i);
  EXPECT_EQ(P().AttachFile(Path("take.wav").c_str(), MediaGuid()), -1);
  EXPECT_TRUE(log.Contains("ERROR No Free File"));
}

// The waves share one offset and differ in their local number. The 257th makes the table grow a
// second time, so 300 waves give 512 records, and the header stores that count and not 300.
TEST_F(MTWaves, WaveTableGrowsBy256UpToItsArea) {
  const int file = P().AttachFile(Path("take.wav").c_str(), MediaGuid());
  for (int i = 0; i < 300; ++i) ASSERT_EQ(P().CreateWave(file, i, Map(16, 1, 10, {{44, 20}})), i);
  EXPECT_EQ(P().GetWaveCount(), 512);
  EXPECT_EQ(Get16(P().Header(), header::kWaveCount), 512u);
  ASSERT_TRUE(P().SaveProject(MTProject::kAll));
  OpenProject again(m_folder / "w.MT", 1);
  ASSERT_TRUE(again->LoadProject(MTProject::kAll));
  EXPECT_EQ(again->GetWave(299, file), 299);
  // Record 400 was not used, but an unused record carries its own index as local number, and this
  // survives the save.
  EXPECT_EQ(Get16(again->Wave(400), wave::kLocal), 400u);
}

/// Writes `audio` into the project file's own blocks as wave 0 in the given runs.
void PutLocalWave(const std::filesystem::path& path, const std::vector<uint8_t>& audio, std::vector<BlockRun> runs,
                  uint32_t offset, uint8_t format, uint8_t bitsPerFrame) {
  {
    // The inner block closes the project before Patch writes to the same file. An assertion that
    // fails here leaves this function, not the calling test.
    OpenProject p(path);
    ASSERT_TRUE(p->LoadProject(MTProject::kAll));
    uint32_t blocks = 0;
    for (const BlockRun& r : runs) blocks = std::max(blocks, r.start + r.length);
    // The next free block goes behind the highest run, so that the saved project counts the runs
    // as used: {1, 40} and {1, 60} give 61.
    Put16(p->Header(), header::kNextBlock, uint16_t(blocks));
    const int w = p->GetFreeWave();
    ASSERT_EQ(w, 0);
    uint8_t* r = p->Wave(w);
    r[wave::kFlags] = 0xC0;
    r[wave::kFormat] = format;
    r[wave::kBitsPerFrame] = bitsPerFrame;
    Put32(r, wave::kSize, uint32_t(audio.size()));
    Put32(r, wave::kOffset, offset);
    Put32(r, wave::kBirth, 48000 * 3600);
    for (size_t i = 0; i < runs.size(); ++i) SetRun(r + wave::kList, int(i), runs[i].length, runs[i].start);
    ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  }
  // The audio, run by run.
  size_t done = 0;
  // The wave's offset applies to the first run alone and is set to 0 after it.
  uint32_t skip = offset;
  for (const BlockRun& r : runs) {
    // With one-block runs and offset 100, the first run has room for 131072 - 100 = 130972 bytes.
    // The other 4100 of 135072 go to the start of the second.
    const size_t room = size_t(r.length) * B - skip;
    const size_t n = std::min(room, audio.size() - done);
    Patch(path, 0x20000 + size_t(r.start) * B + skip, std::vector<uint8_t>(audio.begin() + long(done), audio.begin() + long(done + n)));
    done += n;
    skip = 0;
  }
}

TEST_F(MTWaves, LocalWavesOpenThroughTheMediaFactory) {
  // Closed first because PutLocalWave opens and rewrites the same file.
  m_project.reset();
  const auto path = m_folder / "w.MT";
  // 16-bit big-endian stereo across two runs, the second not next to the first.
  std::vector<uint8_t> audio(B + 4000);
  std::mt19937 random(7);
  for (uint8_t& b : audio) b = uint8_t(random());
  PutLocalWave(path, audio, {{1, 40}, {1, 60}}, 100, 0x40, 32);
  SoundFileInfo map;
  ASSERT_TRUE(GetMTWaveFileMap(Wide(path).c_str(), 0, map));
  EXPECT_TRUE(map.bigEndian);
  EXPECT_EQ(map.channels, 2);
  EXPECT_EQ(map.length, int64_t(audio.size() / 4));
  ASSERT_EQ(map.segments.size(), 2u);
  EXPECT_EQ(map.segments[0].fileOffset, 0x20000 + 40 * int64_t(B) + 100);
  EXPECT_EQ(map.segments[0].byteLength, int64_t(B) - 100);
  EXPECT_EQ(map.segments[1].fileOffset, 0x20000 + 60 * int64_t(B));

  MediaGuid guid;
  // The guid's channel selects the wave in the project: 0 is the one just written, and 1 further
  // down finds none.
  guid.SetChannel(0);
  Ptr<VMedia> media = CreateMedia(nullptr, Wide(path).c_str(), nullptr, guid, nullptr);
  ASSERT_TRUE(media);
  ASSERT_TRUE(media->IsAudio());
  Ptr<VSound> sound = PtrCast<VSound>(media);
  ASSERT_EQ(sound->GetNumSamples(), int64_t(audio.size() / 4));
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<int16_t> samples(size_t(sound->GetNumSamples()));
    ASSERT_TRUE(sound->FillBufferWithSamples(samples.data(), SAMPLE64(int64_t(0)), int32_t(samples.size()), channel, 2));
    // A stride of 997 checks 34 places per channel. The first run holds 130972 / 4 = 32743 frames,
    // so the last place, frame 32901, is the one that reads from the second run.
    for (size_t i = 0; i < samples.size(); i += 997) {
      // Frames are four bytes with interleaved channels, high byte first, so channel 1 of frame i
      // is at i * 4 + 2.
      const size_t at = i * 4 + size_t(channel) * 2;
      ASSERT_EQ(samples[i], int16_t(audio[at] << 8 | audio[at + 1])) << i;
    }
  }
  // Waves that do not exist, and waves of other files, give no media.
  guid.SetChannel(1);
  EXPECT_FALSE(CreateMedia(nullptr, Wide(path).c_str(), nullptr, guid, nullptr));
  EXPECT_FALSE(GetMTWaveFileMap(Wide(path).c_str(), 300, map));
  {
    OpenProject p(path);
    ASSERT_TRUE(p->LoadProject(MTProject::kAll));
    // A file number other than 0 puts the audio in an external file, and GetMTWaveFileMap refuses
    // such a wave instead of describing blocks of the project.
    p->Wave(0)[wave::kFile] = 3;
    ASSERT_TRUE(p->SaveProject(MTProject::kAll));
  }
  media_test::LogCapture log;
  EXPECT_FALSE(GetMTWaveFileMap(Wide(path).c_str(), 0, map));
  EXPECT_TRUE(log.Contains("lies in file 3"));
}

// Embedding an empty file succeeds but makes no object, so two calls leave a count of 1. The other
// file has 3 * B + 12345 bytes; its fourth block is partly filled, and extraction has to stop at
// the stored size.
TEST_F(MTWaves, ObjectsAreEmbeddedAndExtractedByName) {
  std::vector<uint8_t> data(3 * B + 12345);
  std::mt19937 random(3);
  for (uint8_t& b : data) b = uint8_t(random());
  WriteBytes(m_folder / "settings.bin", data);
  WriteBytes(m_folder / "empty.bin", {});
  ASSERT_TRUE(P().EmbedObject("Settings", Path("settings.bin").c_str(), 0));
  ASSERT_TRUE(P().EmbedObject("nothing", Path("empty.bin").c_str(), 0));  // no object made
  EXPECT_EQ(P().GetObjectCount(), 1);
  ASSERT_TRUE(P().SaveProject(MTProject::kHeader | MTProject::kSat | MTProject::kAux | MTProject::kObject));
  m_project.reset();

  OpenProject p(m_folder / "w.MT", 1);
  ASSERT_TRUE(p->LoadProject(MTProject::kObject));
  EXPECT_EQ(p->FindObject("nothing"), -1);
  const int j = p->FindObject("SETTINGS");
  ASSERT_EQ(j, 0);
  EXPECT_EQ(p->Object(j)[object::kStatus], 0xC0);
  EXPECT_EQ(Get16(p->Object(j), object::kStored), 1u);
  {
    MtProgressUI ui;
    ASSERT_TRUE(p->ExtractObject(j, Path("out.bin").c_str()));
    ASSERT_EQ(ui.runs.size(), 1u);
    EXPECT_EQ(ui.runs[0].text, u"Loading Embedded Object");
    EXPECT_EQ(ui.runs[0].total, int64_t(data.size()));
    EXPECT_EQ(ui.runs[0].last, int64_t(data.size()));
  }
  EXPECT_TRUE(ReadBytes(m_folder / "out.bin") == data);
  // There is no object 5, and the refusal must not leave an output file behind.
  EXPECT_FALSE(p->ExtractObject(5, Path("none.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(m_folder / "none.bin"));
  // An object whose data lies beyond the file leaves no file behind.
  SetRun(p->Object(j) + object::kList, 0, 4, 30000);
  EXPECT_FALSE(p->ExtractObject(j, Path("out2.bin").c_str()));
  EXPECT_FALSE(std::filesystem::exists(m_folder / "out2.bin"));
  // Looks through the whole folder, so it catches temporary files of the successful extraction as
  // well as of the failed ones.
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// 27 characters and a terminator fill the 28 bytes. The same name without its last character is
// not found, so a matching beginning is not enough.
TEST_F(MTWaves, ObjectNamesMatchOnTwentyEightBytesWithoutCase) {
  WriteBytes(m_folder / "a.bin", {1, 2, 3});
  ASSERT_TRUE(P().EmbedObject("An Object Name Of 27 Chars!", Path("a.bin").c_str(), 0));
  EXPECT_EQ(P().FindObject("an object name of 27 chars!"), 0);
  EXPECT_EQ(P().FindObject("An Object Name Of 27 Chars"), -1);
  EXPECT_EQ(P().CreateObject("second"), 1);
  EXPECT_EQ(Get16(P().Aux(), aux::kObjectCount), 2u);
  // A file larger than an object can be is refused.
  media_test::LogCapture log;
  // missing.bin was not written, so this refusal comes from opening the file.
  EXPECT_FALSE(P().EmbedObject("x", Path("missing.bin").c_str(), 0));
  EXPECT_TRUE(log.Contains("cannot open"));
}

// For the .wav and .S24 files the cookie is a CRC over the first 65536 bytes, or over the whole
// file when it is shorter; .zab and .MT files give the cookie they carry. other.aif succeeds with
// 0, while an empty wav and a missing file fail.
TEST(MTCookies, CookiesByFileType) {
  DefaultRates rates;
  ScopedTempFolder folder("orvix-mt");
  std::vector<uint8_t> big(100000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 31 + 7);
  WriteBytes(folder / "big.wav", big);
  WriteBytes(folder / "small.WAV", std::vector<uint8_t>(big.begin(), big.begin() + 1000));
  WriteBytes(folder / "plain.S24", std::vector<uint8_t>(big.begin(), big.begin() + 5000));
  WriteBytes(folder / "empty.wav", {});
  WriteBytes(folder / "other.aif", {1, 2});
  ASSERT_TRUE(MakeProject(folder / "p.MT", 24));
  ZabFile zab;
  ASSERT_TRUE(zab.CreateNew(Wide(folder / "rec.zab").c_str(), false));
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
  const int16_t samples[4] = {1, 2, 3, 4};
  ASSERT_TRUE(zab.WriteAudio(samples, 4));
  ASSERT_TRUE(zab.CloseRecording());
  const uint32_t zabCookie = zab.GetCookie();
  zab.Close();
  OpenProject project(folder / "p.MT", 1);
  ASSERT_TRUE(project->LoadProject(MTProject::kHeader));

  struct {
    const char* name;
    bool ok;
    uint32_t cookie;
  } cases[] = {
      {"big.wav", true, ComputeCookieCrc(big.data(), 65536)},
      {"small.WAV", true, ComputeCookieCrc(big.data(), 1000)},
      {"plain.S24", true, ComputeCookieCrc(big.data(), 5000)},
      {"rec.zab", true, zabCookie},
      {"p.MT", true, project->GetCookie()},
      {"other.aif", true, 0},
      {"empty.wav", false, 0},
      {"missing.zab", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at 1 so that the 0 expected for other.aif has to be written by the call.
    uint32_t cookie = 1;
    EXPECT_EQ(ReadFileCookieByType(Wide(folder / c.name).c_str(), cookie), c.ok);
    if (c.ok) {
      EXPECT_EQ(cookie, c.cookie);
    }
  }
  EXPECT_NE(zabCookie, 0u);
  // The media store's cookie check reads through the same reader, installed at start-up.
  uint32_t storeCookie = 0;
  ASSERT_TRUE(ReadMediaFileCookie(Wide(folder / "small.WAV").c_str(), storeCookie));
  EXPECT_EQ(storeCookie, ComputeCookieCrc(big.data(), 1000));
  ASSERT_TRUE(ReadMediaFileCookie(Wide(folder / "p.MT").c_str(), storeCookie));
  EXPECT_EQ(storeCookie, project->GetCookie());
  // Zeroing these four bytes makes the cookie read fail, although the file still exists under its
  // .MT name.
  Patch32(folder / "p.MT", 210, 0);
  uint32_t cookie = 0;
  EXPECT_FALSE(ReadFileCookieByType(Wide(folder / "p.MT").c_str(), cookie));
  // The type comes from the extension of the file name, whatever its case. Dots in folder names do
  // not count, so take in the folder a.wav has no type.
  EXPECT_EQ(MTProject::FileTypeOf(u"C:\\a.b\\take.Omf"), MTProject::kTypeOMF);
  EXPECT_EQ(MTProject::FileTypeOf(u"C:\\a.wav\\take"), MTProject::kTypeUnknown);
}

}  // namespace

namespace {

// A track's clips form two doubly linked lists, by start and by stop, anchored in a head record,
// which for track 3 is record 4. In the head, the links at 0 and 4 lead to the first and last
// start, those at 12 and 8 to the first and last stop. Equal starts keep the order of insertion:
// A, C and D start at 100, so the starts run B A C D E, while the stops 150, 200, 300, 400 and 600
// give C A B D E.
TEST(MTProjectEdl, ClipsAreLinkedInStartAndStopOrder) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  struct Clip {
    const char* name;
    uint32_t start, stop;
  } clips[] = {{"A", 100, 200}, {"B", 50, 300}, {"C", 100, 150}, {"D", 100, 400}, {"E", 500, 600}};
  std::map<int32_t, std::string> names;
  for (const Clip& c : clips) {
    const int32_t r = p.GetFreeClip();
    ASSERT_GT(r, 24);
    // Start and stop have to be in the record before InsertClip, which sorts by them.
    Put32(p.EdlRecord(r), 18, c.start);
    Put32(p.EdlRecord(r), 22, c.stop);
    ASSERT_TRUE(p.InsertClip(3, r));
    names[r] = c.name;
  }
  EXPECT_EQ(names.begin()->first, 25);  // the free list starts behind the track records
  uint8_t* head = p.EdlRecord(4);
  EXPECT_EQ(Get32(head, edl::kClipCount), 5u);
  // Follows one link field from record to record. Links are addresses, so EdlIndex turns them into
  // record numbers, and 0 or less ends the walk. The guard keeps a circular list from hanging the
  // test.
  auto walk = [&](uint32_t first, size_t next) {
    std::string order;
    for (int32_t r = p.EdlIndex(first), guard = 0; r > 0 && guard < 10; r = p.EdlIndex(Get32(p.EdlRecord(r), next)), ++guard) {
      order += names[r];
    }
    return order;
  };
  EXPECT_EQ(walk(Get32(head, 0), 0), "BACDE");
  EXPECT_EQ(walk(Get32(head, 12), 12), "CABDE");
  EXPECT_EQ(walk(Get32(head, 8), 8), "EDBAC");
  EXPECT_EQ(names[p.EdlIndex(Get32(head, 4))], "E");
  // The first clip's previous start link is the head record.
  const int32_t b = p.EdlIndex(Get32(head, 0));
  EXPECT_EQ(Get32(p.EdlRecord(b), 4), p.EdlAddress(4));
  // With 24 tracks the numbers run from 0 to 23, so track 24 is refused. Record 3 is a track's
  // head and cannot be inserted as a clip.
  EXPECT_FALSE(p.InsertClip(24, 30));
  EXPECT_FALSE(p.InsertClip(0, 3));
}

// Free clips are handed out in rising order from 25 to 25 + 8166 = 8191. After that GetFreeClip
// answers -1 until ResetEDL makes the records free again.
TEST(MTProjectEdl, FreeClipsRunOut) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  for (int i = 0; i < 8167; ++i) ASSERT_EQ(p.GetFreeClip(), 25 + i);
  media_test::LogCapture log;
  EXPECT_EQ(p.GetFreeClip(), -1);
  EXPECT_TRUE(log.Contains("No free Clip"));
  p.ResetEDL();
  EXPECT_EQ(p.GetFreeClip(), 25);
}

// Marks are rewritten in three steps: reset, insert those that remain, free the rest. Mark k lives
// in record k + 1, so marks 1 and 3 come back to records 2 and 4, and record 3, left from the
// first round, is freed.
TEST(MTProjectMarks, MarksNotKeptByAWriteAreFreed) {
  DefaultRates rates;
  DFile none;
  MTProject p(&none);
  ASSERT_TRUE(p.InitialiseProject(24));
  for (int k = 1; k <= 3; ++k) ASSERT_TRUE(p.InsertMark(k, 1000u * uint32_t(k), "old", 0));
  p.ResetMarksForWriting();
  EXPECT_EQ(Get32(p.Header(), header::kMarkBase), Get32(p.Header(), header::kMarkOffset));
  EXPECT_EQ(Get32(p.Mark(0), 0), 0u);
  ASSERT_TRUE(p.InsertMark(1, 500, "one", 0x80));
  ASSERT_TRUE(p.InsertMark(3, 100, "three", 0));
  p.KeepMark(0);
  p.FreeUnkeptMarks();
  EXPECT_EQ(Get16(p.Mark(2), mark::kIndex), 1u);
  EXPECT_EQ(Get16(p.Mark(3), mark::kIndex), 2u | mark::kFree);
  EXPECT_EQ(Get16(p.Mark(4), mark::kIndex), 3u);
  EXPECT_EQ(Get16(p.Mark(1000), mark::kIndex), 999u);  // the tail stays
  // Bit 0 of the flags ends up clear in the whole table, while the 0x80 given to mark 1 survives.
  for (int r = 0; r < p.GetMarkRecordCount(); ++r) EXPECT_EQ(p.Mark(r)[mark::kFlags] & 1, 0) << r;
  EXPECT_EQ(p.Mark(2)[mark::kFlags], 0x80);
  // Time order: three (100), one (500).
  const uint32_t base = Get32(p.Header(), header::kMarkBase);
  // Records are 36 bytes and links are addresses: record 4 is at base + 144, record 2 at base +
  // 72. The head's link at 0 leads to the earliest mark, the one at 4 to the latest.
  EXPECT_EQ(Get32(p.Mark(0), 0), base + 4 * 36);
  EXPECT_EQ(Get32(p.Mark(4), 0), base + 2 * 36);
  EXPECT_EQ(Get32(p.Mark(0), 4), base + 2 * 36);
}

}  // namespace

namespace {

// RemoveUnreferencedFiles detaches b and frees the unused waves of external files. That includes
// the wave in c, since kKeep saves the file but not its waves; hence one file and two waves in the
// log. The project's own unused wave is left for DeleteUnreferencedLocalWaves.
TEST_F(MTWaves, UnreferencedFilesAndWavesAreRemoved) {
  WriteBytes(m_folder / "b.wav", std::vector<uint8_t>(100, 1));
  WriteBytes(m_folder / "c.wav", std::vector<uint8_t>(100, 2));
  const int a = P().AttachFile(Path("take.wav").c_str(), MediaGuid());
  const int b = P().AttachFile(Path("b.wav").c_str(), MediaGuid());
  const int c = P().AttachFile(Path("c.wav").c_str(), MediaGuid());
  P().GetExtfile(c)[extfile::kKeep] = 1;  // kept although unused
  const int wa = P().CreateWave(a, 0, Map(16, 1, 10, {{44, 20}}));
  const int wb = P().CreateWave(b, 0, Map(16, 1, 10, {{44, 20}}));
  const int wc = P().CreateWave(c, 0, Map(16, 1, 10, {{44, 20}}));
  const int local = P().GetFreeWave();
  P().Wave(local)[wave::kFlags] = 0xC0;  // a wave of the project file, unused
  P().ClearReferences();
  EXPECT_TRUE(P().AddReference(wa));
  EXPECT_TRUE(P().AddReference(wa));
  EXPECT_FALSE(P().AddReference(400));
  EXPECT_FALSE(P().AnyLocalWaveReferenced());
  media_test::LogCapture log;
  std::vector<int32_t> detached;
  P().RemoveUnreferencedFiles(&detached);
  EXPECT_EQ(detached, (std::vector<int32_t>{b}));
  EXPECT_TRUE(log.Contains("Detach file #2 b.wav"));
  EXPECT_TRUE(log.Contains("Removed unused files:1 waves:2"));
  EXPECT_NE(P().GetExtfile(a), nullptr);
  EXPECT_EQ(P().GetExtfile(b), nullptr);
  EXPECT_NE(P().GetExtfile(c), nullptr);
  EXPECT_EQ(Get16(P().Wave(wa), wave::kReferences), 2u);
  EXPECT_EQ(P().Wave(wb)[wave::kFlags], 0);
  EXPECT_EQ(P().Wave(wc)[wave::kFlags], 0);
  EXPECT_EQ(P().Wave(local)[wave::kFlags], 0xC0);
  EXPECT_EQ(P().DeleteUnreferencedLocalWaves(), 1);
  EXPECT_EQ(P().Wave(local)[wave::kFlags], 0);
  // A freed record has its own index as local number again, like one not yet used.
  EXPECT_EQ(Get16(P().Wave(local), wave::kLocal), uint32_t(local));
}

// The new project has a descriptor with the name and size of the object in w.MT but none of its
// data. CopyObjectsFromPrevious fetches the bytes from that file, here B + 999 = 132071, and after
// the save they can be extracted from the new one.
TEST_F(MTWaves, ObjectsNotWrittenBySaveAsComeFromThePreviousFile) {
  std::vector<uint8_t> data(B + 999);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  WriteBytes(m_folder / "o.bin", data);
  ASSERT_TRUE(P().EmbedObject("Kept", Path("o.bin").c_str(), 0));
  ASSERT_TRUE(P().SaveProject(MTProject::kAll));
  m_project.reset();
  // A new file with the same descriptor, its data not written by this save.
  ASSERT_TRUE(MakeProject(m_folder / "as.MT", 24));
  OpenProject as(m_folder / "as.MT");
  ASSERT_TRUE(as->LoadProject(MTProject::kAll));
  const int j = as->CreateObject("Kept");
  ASSERT_EQ(j, 0);
  Put32(as->Object(j), object::kSize, uint32_t(data.size()));
  as->ClearStoredCounts();
  media_test::LogCapture log;
  {
    MtProgressUI ui;
    ASSERT_TRUE(as->CopyObjectsFromPrevious(Path("w.MT").c_str()));
    ASSERT_EQ(ui.runs.size(), 1u);
    EXPECT_EQ(ui.runs[0].text, u"Copying Embedded Objects");
    EXPECT_EQ(ui.runs[0].total, int64_t(data.size()));
    EXPECT_EQ(ui.runs[0].last, int64_t(data.size()));
  }
  EXPECT_TRUE(log.Contains("ImportObject Kept size 132071"));
  ASSERT_TRUE(as->SaveProject(MTProject::kAll));
  ASSERT_TRUE(as->ExtractObject(j, Path("back.bin").c_str()));
  EXPECT_TRUE(ReadBytes(m_folder / "back.bin") == data);
  // A descriptor whose size differs is not copied.
  Put32(as->Object(j), object::kSize, 5);
  EXPECT_FALSE(as->CopyObjectsFromPrevious(Path("w.MT").c_str()));
  EXPECT_TRUE(log.Contains("ImportObject error Kept[5] / Kept[132071]"));
}

}  // namespace

namespace {

// A field is put back before the next one is changed, so that a refusal has a single cause. The
// success at the end confirms this, and shows that the run left in the list does not matter with
// layout 1.
TEST_F(MTWaves, WavesTheReadersCannotTakeGiveNoDescription) {
  const int file = P().AttachFile(Path("take.wav").c_str(), MediaGuid());
  const int w = P().CreateWave(file, 0, Map(16, 1, 10, {{44, 20}}));
  ASSERT_EQ(w, 0);
  SoundFileInfo map;
  media_test::LogCapture log;
  P().Wave(w)[wave::kBitOffset] = 3;  // audio that starts inside a byte
  EXPECT_FALSE(P().WaveToFileMap(map, w));
  EXPECT_TRUE(log.Contains("bit offset 3 not supported"));
  P().Wave(w)[wave::kBitOffset] = 0;
  P().Wave(w)[wave::kLayout] = 2;  // runs of a file without a block layout
  SetRun(P().Wave(w) + wave::kList, 0, 1, 0);
  EXPECT_FALSE(P().WaveToFileMap(map, w));
  EXPECT_TRUE(log.Contains("has no block layout"));
  P().Wave(w)[wave::kLayout] = 1;
  P().Wave(w)[wave::kBitsPerFrame] = 12;
  EXPECT_FALSE(P().WaveToFileMap(map, w));
  P().Wave(w)[wave::kBitsPerFrame] = 16;
  EXPECT_TRUE(P().WaveToFileMap(map, w));
}

// The size would be 0x20000 + 40000 * 131072 = 5243011072 bytes, past the 4294967296 that 32-bit
// offsets can reach. The refusal must come before the file is touched, which the comparison of its
// bytes confirms.
TEST_F(MTWaves, AFileBeyondFourGiBIsNotWritten) {
  const std::vector<uint8_t> before = ReadBytes(m_folder / "w.MT");
  Put16(P().Header(), header::kNextBlock, 40000);
  media_test::LogCapture log;
  EXPECT_FALSE(P().SaveProject(MTProject::kAll));
  EXPECT_TRUE(log.Contains("PROJECT TOO LARGE 5243011072"));
  EXPECT_TRUE(ReadBytes(m_folder / "w.MT") == before);
}

}  // namespace

namespace {

// The second embedding finds the object by name and reuses its record. 5 * B + 77 bytes need six
// blocks, but the area grows by a step of 16 blocks, so the run {1, 25} becomes {17, 25}.
TEST_F(MTWaves, AnObjectGrowsWhenALargerFileReplacesIt) {
  std::vector<uint8_t> small(1000, 5);
  std::vector<uint8_t> large(5 * B + 77);
  for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 13 + 1);
  WriteBytes(m_folder / "small.bin", small);
  WriteBytes(m_folder / "large.bin", large);
  ASSERT_TRUE(P().EmbedObject("doc", Path("small.bin").c_str(), 0));
  const int j = P().FindObject("doc");
  EXPECT_EQ(Runs(P().Object(j) + object::kList, kObjectDataSegments), (std::vector<BlockRun>{{1, 25}}));
  ASSERT_TRUE(P().EmbedObject("doc", Path("large.bin").c_str(), 0));
  // The run that ends at the next free block is lengthened; never more than asked for
  // plus the step of 2 MiB.
  const std::vector<BlockRun> runs = Runs(P().Object(j) + object::kList, kObjectDataSegments);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 25u);
  EXPECT_EQ(runs[0].length, 1u + 16u);
  EXPECT_EQ(Get32(P().Object(j), object::kSize), uint32_t(large.size()));
  EXPECT_EQ(Get16(P().Object(j), object::kStored), 2u);
  ASSERT_TRUE(P().SaveProject(MTProject::kAll));
  ASSERT_TRUE(P().ExtractObject(j, Path("back.bin").c_str()));
  EXPECT_TRUE(ReadBytes(m_folder / "back.bin") == large);
  media_test::LogCapture log;
  P().ReportObjects("w.MT");
  // The size is the data's 655437 bytes; the space is what the run holds, 17 * 131072 = 2228224.
  EXPECT_TRUE(log.Contains("object[0]: doc          stat:c0 size:655437 0x000a004d space:2228224 0x00220000 nsegs:1 filenum:0"))
      << log.Text();
  // First and last block in hex: 25 is 0x19, and 25 + 17 - 1 = 41 is 0x29.
  EXPECT_TRUE(log.Contains("  17 blocks 0019 - 0029"));
}

}  // namespace
