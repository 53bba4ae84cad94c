// The MXF reader against files ffmpeg makes at test time, against hand-built hostile
// files, and its index database, reader cache and DV media.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/CheckedPtrCast.h"
#include "formats/foreign/MxfFileReader.h"
#include "formats/foreign/MxfFileReaderCache.h"
#include "formats/foreign/MxfIndexDatabase.h"
#include "formats/foreign/MxfMediaFactory.h"
#include "formats/foreign/MxfSound.h"
#include "formats/foreign/MxfSound2.h"
#include "formats/foreign/MxfSound4.h"
#include "media/store/MediaFactory.h"
#include "platform/WinText.h"
#include "video/MxfDvFile.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

// The shell's `command -v` exits with 0 only when it finds ffmpeg on the PATH, and its output is
// discarded to keep it out of the test log.
bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::u16string Wide(const fs::path& p) { return plat::Utf8ToUtf16(p.string()); }

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(f);
}

// Opening truncates an existing file, so a test can write damaged versions to one path in turn.
// The stream closes on return, so a reader opened afterwards sees all the bytes.
void WriteAll(const fs::path& p, const std::vector<uint8_t>& data) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// The media files are made once for the suite and its tests only read them. Without ffmpeg just
// the folder is made, and SetUp skips each test.
class MxfFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time out of each other's folder. The
    // path is allocated here and deleted in TearDownTestSuite.
    dir_ = new fs::path(fs::temp_directory_path() / ("orvix-mxf-test-" + std::to_string(::getpid())));
    fs::create_directories(*dir_);
    if (!HaveFfmpeg()) return;
    const std::string d = dir_->string();
    // Two seconds of this source at 25 frames a second give 50 frames, numbered 0 to 49. The tests
    // rely on that count.
    const std::string pal = "-f lavfi -i testsrc=s=720x576:r=25 ";
    // The one sine input is mapped twice, so the file holds the picture as track 0 and two mono
    // sound tracks, 1 and 2, interleaved with it.
    Run("ffmpeg -v error -y " + pal +
        "-f lavfi -i sine=f=997:r=48000 -map 0:v -map 1:a -map 1:a -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le "
        "-t 2 -timecode 10:00:00:00 " + d + "/dv25.mxf");
    // The two OP-Atom files hold a single track each, so no other essence lies between its frames
    // or samples.
    Run("ffmpeg -v error -y " + pal + "-c:v dvvideo -pix_fmt yuv420p -t 2 -f mxf_opatom " + d + "/dvatom.mxf");
    Run("ffmpeg -v error -y -f lavfi -i sine=f=440:r=48000 -c:a pcm_s24le -t 2 -f mxf_opatom " + d + "/snd.mxf");
  }
  static void TearDownTestSuite() {
    // With an error code the removal reports failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }
  // A fatal assertion needs a function returning void and leaves only this one. The caller goes on
  // after a failed command, and its own checks then meet the missing output.
  static void Run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
  void SetUp() override {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing";
  }
  static fs::path File(const char* name) { return *dir_ / name; }
  static fs::path* dir_;
};
fs::path* MxfFiles::dir_ = nullptr;

TEST_F(MxfFiles, DvFramesOpenContiguousInOpAtomAndByStrideInOp1a) {
  // ffmpeg's own packets of the picture stream, frame 37 of each file.
  for (const char* name : {"dvatom.mxf", "dv25.mxf"}) {
    const fs::path raw = File("frames.dv");
    // The stream copy writes the packets without decoding them, so they can be compared byte for
    // byte with what the reader finds. Both passes write the same file, and -y lets the second
    // replace the first.
    Run(std::string("ffmpeg -v error -y -i ") + File(name).string() + " -map 0:v -c copy -f rawvideo " +
        raw.string());
    const std::vector<uint8_t> frames = ReadAll(raw);
    // Frame 37 is counted from zero, so 38 whole frames of 144000 bytes, 5472000 bytes in all,
    // must be there before the comparison below.
    ASSERT_GE(frames.size(), 38u * 144000u);
    Ptr<MxfFileReader> reader;
    // The reader goes in empty and is filled by the call; the ReadAt below depends on it.
    Ptr<VMedia> media = CreateMediaFromMxfFile(reader, Wide(File(name)), 0, 0, MediaGuid());
    Ptr<MxfDvFile> dv = CheckedPtrCast<MxfDvFile>(media);
    ASSERT_TRUE(dv) << name;
    const bool atom = std::string(name) == "dvatom.mxf";
    // With frames back to back the distance between them is the frame size itself, and the media
    // keeps no reader. In dv25.mxf the sound lies between the frames, so the stride is larger and
    // a reader is kept.
    EXPECT_EQ(dv->IsFramesContiguous(), atom) << name;
    EXPECT_EQ(dv->HasReader(), !atom) << name;
    if (atom) EXPECT_EQ(dv->GetFrameStride(), 144000);
    else EXPECT_GT(dv->GetFrameStride(), 144000);
    const int64_t offset = dv->GetFrameOffset(37);
    std::vector<uint8_t> frame(144000);
    ASSERT_TRUE(reader->ReadAt(offset, frame.data(), 144000));
    // Frame 37 starts at 37 * 144000 = 5328000 in the raw packets, while its place in the MXF file
    // comes from GetFrameOffset.
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), frames.begin() + 37 * 144000)) << name;
  }
}

TEST_F(MxfFiles, SoundEditUnitsCarryAWaveHeaderAndCycleThroughThreeSlots) {
  Ptr<MxfFileReader> reader = MxfFileReader::Create();
  ASSERT_TRUE(reader->Open(Wide(File("dv25.mxf")).c_str())) << reader->GetError();
  const MxfTrackRecord* r = reader->GetTrack(0, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->mediaKind, 0);
  EXPECT_EQ(r->waveDataOffset, 44);
  // Two seconds at 48000 samples a second.
  EXPECT_EQ(r->totalSamples, 96000);
  // The pointers handed out below refer to slots owned by the reader, so the lock is held for as
  // long as they are used.
  std::lock_guard<std::recursive_mutex> lock(reader->GetLock());
  const uint8_t* data = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 0, &data, &length, true));
  // One edit unit lasts a 25th of a second: 48000 / 25 = 1920 samples of 2 bytes, or 3840 bytes.
  // The last argument, true, puts the 44-byte wave header before them.
  EXPECT_EQ(length, 44 + 3840);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), 4), "RIFF");
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 0, &data, &length, false));
  EXPECT_EQ(length, 3840);
  // Unit 1 must go to another slot than unit 0, so asking for unit 0 again gives the same address.
  const uint8_t* first = data;
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 1, &data, &length, false));
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 0, &data, &length, false));
  EXPECT_EQ(data, first);  // from the cache
  // With units 0 and 1 read already, these three make five different units, more than the three
  // slots can hold, so slots have to be used again.
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 2, &data, &length, false));
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 3, &data, &length, false));
  ASSERT_TRUE(reader->ReadAnEditUnit(0, 1, 4, &data, &length, false));
  EXPECT_FALSE(reader->ReadAnEditUnit(0, 1, 50, &data, &length, false));  // past the end
  // A track number the file does not have gives null, and a DV picture has no MPEG pattern to
  // report.
  EXPECT_EQ(reader->GetTrack(0, 9), nullptr);
  EXPECT_EQ(reader->GetMpegPattern(0, 0), MxfFileReader::kNoMpegPattern);
}

TEST_F(MxfFiles, OnlyAContiguousSingleBroadcastWaveTrackPlaysAsOneSegment) {
  Ptr<MxfFileReader> reader;
  Ptr<VMedia> snd = CreateMediaFromMxfFile(reader, Wide(File("snd.mxf")), 0, 0, MediaGuid());
  ASSERT_TRUE(snd);
  EXPECT_STREQ(snd->GetClassName(), "MxfSound2");
  // The pointer is emptied so that the second file does not start with the reader of the first.
  reader = Ptr<MxfFileReader>();
  // Track 2 is the second sound track. Its samples are interleaved with the picture, so it gets
  // the class that reads edit by edit unit rather than one segment.
  Ptr<VMedia> dv = CreateMediaFromMxfFile(reader, Wide(File("dv25.mxf")), 0, 2, MediaGuid());
  ASSERT_TRUE(dv);
  EXPECT_STREQ(dv->GetClassName(), "MxfSound");
  // Through the media factory, the track in the identity's index field.
  Ptr<VMedia> viaFactory = CreateMedia(nullptr, Wide(File("dv25.mxf")).c_str(), nullptr, MediaGuid(), nullptr);
  ASSERT_TRUE(viaFactory);
  // The default identity selects track 0, which is the picture, hence the DV class.
  EXPECT_STREQ(viaFactory->GetClassName(), "MxfDvFile");
  // A body partition in the middle of the sound: never one segment.
  reader = MxfFileReader::Create();
  ASSERT_TRUE(reader->Open(Wide(File("snd.mxf")).c_str()));
  EXPECT_TRUE(reader->IsTrackContiguous(0, 0));
  // The file has one track, so track 7 does not exist; the answer is false rather than a failure.
  EXPECT_FALSE(reader->IsTrackContiguous(0, 7));
}

TEST_F(MxfFiles, TheCacheSharesReadersByPath) {
  // The cache is one object for the whole process. The test therefore takes out all it adds, and
  // the final count of 0 also needs other tests to leave nothing behind.
  MxfFileReaderCache& cache = MxfFileReaderCache::Instance();
  Ptr<MxfFileReader> a = MxfFileReader::Create();
  Ptr<MxfFileReader> b = MxfFileReader::Create();
  cache.Add(u"/x/b.mxf", a);
  cache.Add(u"/x/a.mxf", a);
  cache.Add(u"/x/a.mxf", b);  // replaces
  EXPECT_EQ(cache.Find(u"/x/a.mxf").get(), b.get());
  // Removal by reader looks for the object, not the path. After the replacement above, a is held
  // only under b.mxf, so this call drops that entry and a second one finds nothing.
  EXPECT_TRUE(cache.Remove(a));
  EXPECT_FALSE(cache.Find(u"/x/b.mxf"));
  EXPECT_FALSE(cache.Remove(a));
  EXPECT_TRUE(cache.RemoveByName(u"/x/a.mxf"));
  EXPECT_FALSE(cache.RemoveByName(u""));
  EXPECT_EQ(cache.GetCount(), 0u);
}

// --- the index database -------------------------------------------------------------

MpegIndexDatabase Runs(std::initializer_list<uint32_t> sizes) {
  MpegIndexDatabase db;
  // The running sum of the sizes is the stream position, and the file offset is always 1000 more.
  // Sizes 100, 200 and 300 give positions 0, 100 and 300, offsets 1000, 1100 and 1300, and a
  // stream length of 600.
  int64_t position = 0;
  for (uint32_t s : sizes) {
    MpegIndexEntry e;
    e.fileOffset = 1000 + position;
    e.length = s;
    e.streamPosition = position;
    db.entries.push_back(e);
    position += s;
  }
  db.streamLength = position;
  return db;
}

TEST(MxfIndexDatabase, FindEntryFollowsTheTable) {
  MxfIndexDatabase empty;
  EXPECT_EQ(empty.FindEntry(0), -1);
  MxfIndexDatabase db;
  // The entries start at 0, 0, 10 and 30, and the stream ends at 60. Entry 0 is empty and covers
  // no byte, so position 0 belongs to entry 1.
  db.SetDatabase(Runs({0, 10, 20, 30}));
  struct Case {
    int64_t position;
    int32_t entry;
  } cases[] = {{0, 1}, {9, 1}, {10, 2}, {29, 2}, {30, 3}, {59, 3}, {60, -1}, {1000, -1}, {-1, -1}, {15, 2}, {5, 1}};
  // One object answers all the cases, and the positions jump forwards, out of range and back. An
  // answer must not depend on the lookup before it.
  for (const Case& c : cases) EXPECT_EQ(db.FindEntry(c.position), c.entry) << c.position;
  MxfIndexDatabase many;
  MpegIndexDatabase runs;
  // Entry i covers the positions 7i to 7i + 6, so the expected entry is simply the position
  // divided by 7.
  for (int i = 0; i < 1000; ++i) runs.entries.push_back(MpegIndexEntry{i * 7, 7, 0, int64_t(i) * 7});
  runs.streamLength = 7000;
  many.SetDatabase(runs);
  // Steps of 13 share no factor with 7, so the walk lands on each offset within a run, including
  // first and last bytes. It starts at 6999, in entry 999.
  for (int64_t p = 6999; p >= 0; p -= 13) EXPECT_EQ(many.FindEntry(p), int32_t(p / 7));
}

TEST(MxfIndexDatabase, FifFilesAreCheckedAgainstTheMediaFile) {
  const fs::path dir = fs::temp_directory_path() / ("orvix-fif-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path media = dir / "clip.mxf";
  // The bytes are no MXF structure. The index is tied to the media file's length and time, so a
  // plain file will do.
  WriteAll(media, std::vector<uint8_t>(5000, 1));
  const std::u16string fif = MxfIndexDatabase::GetIndexFileName(Wide(media));
  EXPECT_EQ(fif, Wide(dir / "clip.fif"));
  MxfIndexDatabase db;
  db.SetDatabase(Runs({100, 200, 300}));
  ASSERT_TRUE(db.Save(fif.c_str(), Wide(media).c_str()));
  // The file is a 48-byte header and 24 bytes for each entry, 120 bytes here. The damaged copies
  // below are patched by this layout.
  EXPECT_EQ(fs::file_size(dir / "clip.fif"), 48u + 3 * 24u);
  MxfIndexDatabase loaded;
  ASSERT_TRUE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  EXPECT_EQ(loaded.GetCount(), 3);
  EXPECT_EQ(loaded.GetTotalLength(), 600);
  // The third run follows 100 + 200 bytes, so it lies at 1000 + 300.
  EXPECT_EQ(loaded.GetDatabase().entries[2].fileOffset, 1300);
  // Damaged, truncated or stale files are refused.
  const std::vector<uint8_t> good = ReadAll(dir / "clip.fif");
  std::vector<uint8_t> bad = good;
  // The count is stored low byte first at offset 8. Changing its first and last bytes turns 3 into
  // 0x7F0000FF, still positive as a signed number but far more than the file can hold.
  bad[8] = 0xFF;
  bad[11] = 0x7F;  // a huge entry count
  WriteAll(dir / "clip.fif", bad);
  EXPECT_FALSE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  // Ten bytes less leave 110, so the last of the three entries is incomplete.
  WriteAll(dir / "clip.fif", std::vector<uint8_t>(good.begin(), good.end() - 10));
  EXPECT_FALSE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  bad = good;
  // This is byte 16 of the second entry, the low byte of its stream position. The position goes
  // from 100 to 101, while the first entry still ends at 100.
  bad[48 + 24 + 16] ^= 1;  // a stream position that does not follow on
  WriteAll(dir / "clip.fif", bad);
  EXPECT_FALSE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  // Loading the undamaged bytes again shows that the refusals came from the damage and not from
  // state left in the object.
  WriteAll(dir / "clip.fif", good);
  ASSERT_TRUE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  struct utimbuf times {1000000000, 1000000000};
  ASSERT_EQ(::utime(media.c_str(), &times), 0);  // touched: same length, new time
  EXPECT_FALSE(loaded.Load(fif.c_str(), Wide(media).c_str()));
  // A save that cannot finish leaves what was there.
  fs::remove(dir / "clip.fif");
  // A folder under the index file's name cannot be replaced by a file, which forces the save to
  // fail.
  fs::create_directories(dir / "clip.fif");
  EXPECT_FALSE(db.Save(fif.c_str(), Wide(media).c_str()));
  EXPECT_TRUE(fs::is_directory(dir / "clip.fif"));
  EXPECT_FALSE(db.Save(Wide(dir / "no" / "such.fif").c_str(), Wide(media).c_str()));
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// --- hostile files ------------------------------------------------------------------

std::vector<uint8_t> Klv(std::vector<uint8_t> key, const std::vector<uint8_t>& value) {
  // The first byte, 0x83, announces three length bytes, highest first. A value of 88 bytes gives
  // 83 00 00 58. Values must stay below 2^24 bytes, as higher bits of the size are not written.
  key.push_back(0x83);
  key.push_back(uint8_t(value.size() >> 16));
  key.push_back(uint8_t(value.size() >> 8));
  key.push_back(uint8_t(value.size()));
  key.insert(key.end(), value.begin(), value.end());
  return key;
}

const std::vector<uint8_t> kHeaderPartition = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                               0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
const std::vector<uint8_t> kSourcePackageKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                                0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x37, 0x00};

// Open must fail, and its error must contain the given fragment. That proves the intended check
// refused the file, not another one met earlier.
TEST(MxfHostileFiles, AreRefusedWithAClearError) {
  const fs::path dir = fs::temp_directory_path() / ("orvix-mxf-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  // A pack of acceptable size, 108 bytes with key and length. Cases that test later metadata start
  // with it so that the reader gets that far.
  std::vector<uint8_t> partition = Klv(kHeaderPartition, std::vector<uint8_t>(88, 0));
  std::vector<uint8_t> giantLength = kHeaderPartition;
  // Eight length bytes hold 2^63 - 1, the largest signed 64-bit number. Adding it to any file
  // position above zero would overflow.
  giantLength.insert(giantLength.end(), {0x88, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  std::vector<uint8_t> nineByteLength = kHeaderPartition;
  // Nine length bytes are more than a 64-bit number can take, so the form is refused even though
  // the value is only 1.
  nineByteLength.insert(nineByteLength.end(), {0x89, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  std::vector<uint8_t> bigSet = partition;
  // One byte more than 1 MiB. The bytes are really in the file, so the limit on a set's size is
  // what refuses it, not the end of the file.
  const std::vector<uint8_t> set = Klv(kSourcePackageKey, std::vector<uint8_t>((1 << 20) + 1, 0));
  bigSet.insert(bigSet.end(), set.begin(), set.end());
  // A package whose batch of tracks claims 2^32 - 1 references of 16 bytes.
  std::vector<uint8_t> batch = partition;
  std::vector<uint8_t> items = {0x3C, 0x0A, 0, 16};
  items.insert(items.end(), 16, 0xAB);
  // The item is 8 bytes long and has room only for the count and the element size, with no element
  // behind them. In 32 bits the claimed 0xFFFFFFFF * 16 would also wrap around.
  items.insert(items.end(), {0x44, 0x03, 0, 8, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 16});
  items.insert(items.end(), {0x47, 0x01, 0, 16});
  items.insert(items.end(), 16, 0xCD);
  const std::vector<uint8_t> package = Klv(kSourcePackageKey, items);
  batch.insert(batch.end(), package.begin(), package.end());
  // The last case keeps 60 of the 108 bytes: key and length take 20, so 40 bytes remain of the 88
  // announced.
  const Case cases[] = {
      {"empty", {}, "not an MXF file"},
      {"not MXF", std::vector<uint8_t>(300, 0x41), "not an MXF file"},
      {"length past the end", giantLength, "past the end"},
      {"nine length bytes", nineByteLength, "bad BER length"},
      {"short partition pack", Klv(kHeaderPartition, std::vector<uint8_t>(20, 0)), "too short"},
      {"metadata set over 1 MiB", bigSet, "metadata set of"},
      {"huge batch", batch, "no source package"},
      {"cut in the partition pack", std::vector<uint8_t>(partition.begin(), partition.begin() + 60), "past the end"},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "h.mxf", c.bytes);
    // A new reader for each case keeps an earlier error text from satisfying the check.
    MxfFileReader reader;
    EXPECT_FALSE(reader.Open(Wide(dir / "h.mxf").c_str())) << c.what;
    EXPECT_NE(reader.GetError().find(c.error), std::string::npos) << c.what << ": " << reader.GetError();
  }
  MxfFileReader folder;
  EXPECT_FALSE(folder.Open(Wide(dir).c_str()));
  EXPECT_NE(folder.GetError().find("not a regular file"), std::string::npos);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

namespace {

// A block of 192 subframes with even parity, the given channel-status bits set.
std::vector<uint32_t> Aes3Block(std::initializer_list<int> statusBits) {
  std::vector<uint32_t> words(192);
  for (int i = 0; i < 192; ++i) {
    // The 24-bit sample sits in bits 4 to 27, and bits 0 to 3 stay zero. The factor only varies
    // the bit patterns, so that some subframes need the parity bit and others do not.
    uint32_t w = uint32_t(i * 4099 & 0xFFFFFF) << 4;
    // Each subframe carries one channel-status bit, in bit 30, so status bit n is found in
    // subframe n.
    for (int b : statusBits)
      if (b == i) w |= 1u << 30;
    // This has to come last because the status bit counts towards the parity. Sample 1 is 4099, or
    // 0x1003, with three ones; bit 31 makes them four.
    if (std::popcount(w >> 4) & 1) w |= 1u << 31;
    words[std::size_t(i)] = w;
  }
  return words;
}

TEST(MxfSound4, Aes3BlocksAreCheckedForParityValidityAndChannelStatus) {
  int32_t rate = 0;
  std::vector<uint32_t> block = Aes3Block({7});
  EXPECT_TRUE(MxfSound4::IsAes3BlockValid(block.data()));
  EXPECT_TRUE(MxfSound4::IsAes3Audio(block.data()));
  ASSERT_TRUE(MxfSound4::GetAes3SampleRate(block.data(), &rate));
  EXPECT_EQ(rate, 48000);
  block = Aes3Block({6});
  ASSERT_TRUE(MxfSound4::GetAes3SampleRate(block.data(), &rate));
  EXPECT_EQ(rate, 44100);
  // Bits 6 and 7 together mean 32000, and bit 1 marks the content as something other than audio.
  // The rate is still read, so the two answers are independent.
  block = Aes3Block({6, 7, 1});
  ASSERT_TRUE(MxfSound4::GetAes3SampleRate(block.data(), &rate));
  EXPECT_EQ(rate, 32000);
  EXPECT_FALSE(MxfSound4::IsAes3Audio(block.data()));
  // With neither rate bit set no rate is given. The temporary block lives until the end of the
  // full expression, so its pointer holds during the call.
  EXPECT_FALSE(MxfSound4::GetAes3SampleRate(Aes3Block({}).data(), &rate));
  block = Aes3Block({7});
  // One subframe out of 192 with wrong parity is enough to refuse the block.
  block[101] ^= 1u << 31;  // odd parity
  EXPECT_FALSE(MxfSound4::IsAes3BlockValid(block.data()));
  block = Aes3Block({7});
  // Flipping two bits leaves the number of ones even, so only the validity bit can be the reason
  // for the refusal.
  block[50] ^= (1u << 28) | (1u << 31);  // V set, parity kept
  EXPECT_FALSE(MxfSound4::IsAes3BlockValid(block.data()));
  EXPECT_FALSE(MxfSound4::IsAes3BlockValid(nullptr));
  // Only bits 0 to 3 are set in 15. They lie outside the parity and the validity bit, so the word
  // passes.
  EXPECT_TRUE(MxfSound4::IsAes3WordValid(15));
  // Status bits run from 0 to 191; 192 is the first one outside the block and must read as false.
  EXPECT_FALSE(MxfSound4::GetAes3ChannelStatusBit(block.data(), 192));
}

}  // namespace
