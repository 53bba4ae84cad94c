// The native audio container: layout, cookie, round trip and damaged tables.
#include "media/audio/ZabFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/TempTextBuffer.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/DriveTable.h"
#include "media/store/MediaStoreServices.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "base/tests/LogCapture.h"
#include "media/audio/tests/WriterTestSupport.h"

using namespace writer_test;

namespace {

// CRC-24 from its definition, one bit at a time: polynomial x^24 + x^23 + x^6 + x^5 +
// x + 1, register preset to all ones, data most significant bit first, result
// complemented (the CRC-24/OS-9 of the CRC catalogue).
uint32_t BitwiseCrc24(const uint8_t* data, size_t n) {
  uint32_t crc = 0xFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t in = (data[i] >> bit) & 1u;
      const uint32_t top = (crc >> 23) & 1u;
      crc = (crc << 1) & 0xFFFFFF;
      if (top ^ in) crc ^= 0x800063;
    }
  }
  return crc ^ 0xFFFFFF;
}

class ZabFileTest : public ::testing::Test {
 protected:
  FakeMediaGuidServices services;
  ScopedTempFolder folder{"orvix-zab"};
};

}  // namespace

TEST(ZabCookie, MatchesTheCatalogueCheckValueAndABitwiseReference) {
  const char* check = "123456789";
  EXPECT_EQ(ComputeCookieCrc(check, 9), 0x200FA5u);
  std::vector<uint8_t> block(70000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + (i >> 8));
  EXPECT_EQ(ComputeCookieCrc(block.data(), block.size()), BitwiseCrc24(block.data(), block.size()));
  EXPECT_EQ(ComputeCookieCrc(nullptr, 0), BitwiseCrc24(nullptr, 0));
  // Every length and alignment around the 16-byte blocks the computation folds.
  for (size_t offset = 0; offset < 5; ++offset) {
    for (size_t n = 0; n < 300; ++n) {
      ASSERT_EQ(ComputeCookieCrc(block.data() + offset, n), BitwiseCrc24(block.data() + offset, n)) << offset << " " << n;
    }
  }
}

TEST_F(ZabFileTest, RoundTripWithoutLeader) {
  const auto path = folder / "take.zab";
  const std::vector<uint8_t> samples = Staircase(5000, 2, 3);
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), false));
    EXPECT_NE(zab.GetCookie(), 0u);
    EXPECT_EQ(zab.GetGuid().GetCookie(), zab.GetCookie());
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 3, 2, 7));
    EXPECT_EQ(zab.GetOpenEntry()->offset, 1183744);
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 2000));
    ASSERT_TRUE(zab.WriteAudio(samples.data() + 2000 * 6, 3000));
    ASSERT_TRUE(zab.CloseRecording());
    // A second take starts on the next boundary.
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 44056, 2, 1, 2000));
    EXPECT_EQ(zab.GetOpenEntry()->offset % ZabFile::kRecordingAlignment, ZabFile::kRecordingLead);
    EXPECT_EQ(zab.GetOpenEntry()->rateCode, 7);
    EXPECT_EQ(zab.GetOpenEntry()->trackNumber, 0);
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 10));
    ASSERT_TRUE(zab.CloseRecording());
  }
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 1183744u + samples.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 8), "ZAB_V001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1016), 8), "zab_v001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1024), 8), "ZAB_V001");
  EXPECT_EQ(Le32(bytes, 48), 64u + 2 * 64u);
  EXPECT_EQ(Le32(bytes, 56), 2u);
  EXPECT_EQ(Le32(bytes, 1024 + 16), 2u);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), bytes.begin() + 1183744));

  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(path).c_str()));
  ASSERT_EQ(zab.GetEntryCount(), 2);
  const ZabEntry* first = zab.GetEntry(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bytes, int64_t(samples.size()));
  EXPECT_EQ(first->trackNumber, 7);
  EXPECT_EQ(zab.GetEntry(2), nullptr);
  SegmentedAudioFile reader;
  ASSERT_TRUE(zab.AttachEntry(0, reader));
  EXPECT_EQ(reader.GetNumSamples(), 5000);
  std::vector<uint8_t> back(samples.size());
  EXPECT_EQ(reader.ReadSamplesAt(0, back.data(), 5000), 5000);
  EXPECT_EQ(back, samples);
  MediaGuid guid;
  int32_t entries = 0;
  EXPECT_TRUE(ZabFile::IsAZabFile(Wide(path).c_str(), true, &guid, &entries));
  EXPECT_EQ(guid, zab.GetGuid());
  EXPECT_EQ(entries, 2);
}

TEST_F(ZabFileTest, LeaderMovesHeaderAndItsCrcIsTheCookie) {
  const auto path = folder / "leader.s24";
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), true));
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
    const std::vector<uint8_t> samples = Staircase(100, 1, 2);
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 100));
    ASSERT_TRUE(zab.CloseRecording());
  }
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GT(bytes.size(), 66560u + 64u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 8), "ZAB24UF1");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 65536), 8), "ZAB_V001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 66560), 8), "ZAB_V001");
  const uint32_t cookie = Le32(bytes, 65536 + 16);
  EXPECT_EQ(cookie, BitwiseCrc24(bytes.data(), 65536));
  EXPECT_EQ(cookie >> 24, 0u);
  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(path).c_str()));
  EXPECT_TRUE(zab.HasLeader());
  EXPECT_EQ(zab.GetTocOffset(), 66560);
  EXPECT_EQ(zab.GetGuid().GetCookie(), cookie);
  EXPECT_EQ(zab.GetEntryCount(), 1);
}

// A table whose count is not backed by its bytes is refused, not read past its end.
TEST_F(ZabFileTest, DamagedTablesAreRefused) {
  LogCapture log;
  const auto path = folder / "bad.zab";
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), false));
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
    ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 2).data(), 10));
    ASSERT_TRUE(zab.CloseRecording());
  }
  std::vector<uint8_t> good = ReadBytes(path);
  struct Case { size_t at; uint32_t value; };
  for (const Case c : {Case{1024 + 16, 5000u}, Case{1024 + 16, 2u}, Case{48, 0x7FFFFFF0u}, Case{48, 16u}}) {
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < 4; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    WriteBytes(path, bad);
    ZabFile zab;
    EXPECT_FALSE(zab.OpenExisting(Wide(path).c_str())) << c.at << " " << c.value;
    EXPECT_EQ(zab.GetEntry(0), nullptr);
    // Nor does the media store take it for a container.
    EXPECT_FALSE(ZabFile::IsAZabFile(Wide(path).c_str(), false, nullptr, nullptr)) << c.at << " " << c.value;
    MediaGuid guid;
    int entries = -1;
    EXPECT_FALSE(GetMediaStoreServices().ReadNativeContainer(Wide(path).c_str(), false, guid, entries));
    EXPECT_EQ(entries, 0);
  }
  EXPECT_TRUE(log.Contains("Serious Error - toc numberEntries not consistent with tocDataSize"));
  // Count, table size and capacity that agree with each other but not with the file (30
  // million entries in a file of a few hundred KiB): refused before any allocation.
  {
    std::vector<uint8_t> bad = good;
    auto put = [&bad](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) bad[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    put(1024 + 16, 30000000u);
    put(48, 64u + 30000000u * 64u);
    put(52, 0x7FFFFFFFu);
    WriteBytes(path, bad);
    ZabFile zab;
    EXPECT_FALSE(zab.OpenExisting(Wide(path).c_str()));
    EXPECT_EQ(zab.GetEntryCount(), 0);
  }
  // A negative leader size is refused.
  std::vector<uint8_t> leader(2048, 0);
  std::memcpy(leader.data(), "ZAB24UF1", 8);
  leader[8] = leader[9] = leader[10] = leader[11] = 0xFF;
  WriteBytes(path, leader);
  ZabFile zab;
  EXPECT_FALSE(zab.OpenExisting(Wide(path).c_str()));
}

TEST_F(ZabFileTest, UncodedRateAddsNoEntryAndAbortDropsTheTake) {
  LogCapture log;
  const auto path = folder / "rates.zab";
  ZabFile zab;
  ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), false));
  EXPECT_FALSE(zab.OpenNewAudioRecording(true, 22050, 2, 1, 1));
  EXPECT_EQ(zab.GetEntryCount(), 0);
  EXPECT_FALSE(zab.AbortRecording());
  EXPECT_TRUE(log.Contains("Error - not recording - so cant abort"));
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 96000, 4, 1, 1));
  ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 4).data(), 10));
  EXPECT_TRUE(zab.AbortRecording());
  EXPECT_EQ(zab.GetEntryCount(), 0);
  EXPECT_FALSE(zab.WriteAudio(Staircase(10, 1, 4).data(), 10));
  // After a finished take, an aborted one gives its space back: the file is as long as
  // it was before the take began, and the finished take stays whole.
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
  ASSERT_TRUE(zab.WriteAudio(Staircase(4800, 1, 2).data(), 4800));
  ASSERT_TRUE(zab.CloseRecording());
  const auto before = std::filesystem::file_size(path);
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 2));
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(zab.WriteAudio(Staircase(48000, 1, 2).data(), 48000));
  ASSERT_GT(std::filesystem::file_size(path), before + 1000000);
  EXPECT_TRUE(zab.AbortRecording());
  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_EQ(zab.GetEntryCount(), 1);
  zab.Close();
  ZabFile again;
  ASSERT_TRUE(again.OpenExisting(Wide(path).c_str()));
  EXPECT_EQ(again.GetEntryCount(), 1);
}

// The media store's plain services read containers themselves: identity and entry
// count, and the older-engine test when asked.
TEST_F(ZabFileTest, PlainMediaStoreServicesReadContainers) {
  LogCapture log;
  const auto path = folder / "store.zab";
  MediaGuid created;
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), false));
    for (int take = 0; take < 3; ++take) {
      ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, take));
      ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 2).data(), 10));
      ASSERT_TRUE(zab.CloseRecording());
    }
    created = zab.GetGuid();
  }
  MediaGuid guid;
  int entries = 0;
  ASSERT_TRUE(GetMediaStoreServices().ReadNativeContainer(Wide(path).c_str(), true, guid, entries));
  EXPECT_EQ(guid, created);
  EXPECT_EQ(entries, 3);

  // Without the older-engine flag the compatibility test refuses it; the plain read
  // still answers.
  std::vector<uint8_t> bytes = ReadBytes(path);
  bytes[20] = 0;
  WriteBytes(path, bytes);
  EXPECT_FALSE(GetMediaStoreServices().ReadNativeContainer(Wide(path).c_str(), true, guid, entries));
  EXPECT_TRUE(log.Contains("is a zab file, but not jrv compatible"));
  EXPECT_TRUE(GetMediaStoreServices().ReadNativeContainer(Wide(path).c_str(), false, guid, entries));
  EXPECT_EQ(entries, 3);

  // A WAV file and a missing file are not containers.
  const auto wav = folder / "plain.wav";
  WriteBytes(wav, std::vector<uint8_t>(2048, 0x52));
  EXPECT_FALSE(GetMediaStoreServices().ReadNativeContainer(Wide(wav).c_str(), false, guid, entries));
  EXPECT_FALSE(GetMediaStoreServices().ReadNativeContainer(Wide(folder / "none.zab").c_str(), false, guid, entries));
}

// The volume of a container is the drive of its path; a native path gives the letter
// that maps its folder.
TEST_F(ZabFileTest, VolumeNameIsTheDriveOfThePath) {
  LogCapture log;
  ZabFile unnamed;
  EXPECT_EQ(std::u16string(unnamed.GetVolumeName()), u"Unknown");
  EXPECT_TRUE(log.Contains("ZabFile::GetVolumeName does not have a filename"));

  plat::DriveTable& drives = plat::DriveTable::Get();
  ASSERT_TRUE(drives.SetMapping('M', folder.Path().string()));
  ZabFile lettered;
  ASSERT_TRUE(lettered.CreateNew(u"M:\\take.zab", false));
  EXPECT_EQ(std::u16string(lettered.GetVolumeName()), u"M:");
  ZabFile native;
  ASSERT_TRUE(native.CreateNew(Wide(folder / "native.zab").c_str(), false));
  EXPECT_EQ(std::u16string(native.GetVolumeName()), u"M:");
  drives.ClearMapping('M');
  EXPECT_EQ(std::u16string(native.GetVolumeName()), u"Z:");
}

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  Put32(b, at, uint32_t(v));
  Put32(b, at + 4, uint32_t(v >> 32));
}

/// A container of an older engine written by hand at `base`: a 512-byte header, a
/// TOC at base + 1024 with 32-byte entries, two one-channel 16-bit entries.
void OlderContainer(std::vector<uint8_t>& b, size_t base) {
  std::memcpy(b.data() + base, "ZAB_V001", 8);
  Put32(b, base + 8, 512);
  Put32(b, base + 12, 0);
  std::memcpy(b.data() + base + 504, "zab_v001", 8);
  Put64(b, base + 40, base + 1024);
  Put32(b, base + 48, 64 + 2 * 32);
  Put32(b, base + 52, 4096);
  Put32(b, base + 56, 2);
  const size_t toc = base + 1024;
  std::memcpy(b.data() + toc, "ZAB_V001", 8);
  Put32(b, toc + 8, 64);
  Put32(b, toc + 12, 1);
  Put32(b, toc + 16, 2);
  Put32(b, toc + 20, 32);
  for (size_t i = 0; i < 2; ++i) {
    const size_t e = toc + 64 + i * 32;
    Put64(b, e, base + 8192 + i * 1000);
    Put64(b, e + 8, 1000);
    b[e + 20] = 0;
    b[e + 21] = uint8_t(i == 0 ? 2 : 7);
    b[e + 22] = 2;
    b[e + 23] = 1;
    // What follows each 32-byte entry (the next one, or stray bytes) must not leak
    // into the widened record.
    if (i == 1) std::memset(b.data() + e + 32, 0xEE, 32);
  }
}

class SizedZabFile : public ZabFile {
 public:
  void SetContainerSize(int64_t size) { m_containerSize = size; }
};

}  // namespace

// Older forms: a short header is converted, 32-byte entries widened to 64 bytes with
// zeros and written back wide; a leader that claims 2,000,000 bytes is skipped only
// up to 1 MiB.
TEST_F(ZabFileTest, OlderFormsAreReadAndWidened) {
  LogCapture log;
  for (const size_t base : {size_t(0), size_t(1048576)}) {
    const auto path = folder / (base == 0 ? "older.zab" : "leader.s24");
    std::vector<uint8_t> bytes(base + 16384, 0);
    if (base != 0) {
      std::memcpy(bytes.data(), "ZAB24UF1", 8);
      Put32(bytes, 8, 2000000);
    }
    OlderContainer(bytes, base);
    WriteBytes(path, bytes);
    ZabFile zab;
    ASSERT_TRUE(zab.OpenExisting(Wide(path).c_str())) << base;
    EXPECT_TRUE(log.Contains("Older header converted"));
    ASSERT_EQ(zab.GetEntryCount(), 2);
    EXPECT_EQ(zab.GetEntry(0)->offset, int64_t(base + 8192));
    EXPECT_EQ(zab.GetEntry(1)->bytes, 1000);
    EXPECT_EQ(zab.GetEntry(1)->trackNumber, 0);
    EXPECT_EQ(zab.GetEntry(1)->rateCode, 7);
    SoundFileInfo info;
    ASSERT_TRUE(ZabFile::EntryToSoundFileInfo(*zab.GetEntry(1), info));
    EXPECT_EQ(info.rateNumerator, 44100000);
    EXPECT_EQ(info.rateDenominator, 1001);
    EXPECT_EQ(info.length, 500);
    EXPECT_EQ(info.bitsPerSample, 16);
    ASSERT_EQ(info.segments.size(), 1u);
    EXPECT_EQ(info.segments[0].fileOffset, int64_t(base + 8192 + 1000));
    if (base != 0) {
      EXPECT_TRUE(log.Contains("Skipping 2000000"));
      continue;
    }
    // The TOC goes back with 64-byte entries.
    ASSERT_TRUE(zab.WriteToc());
    ASSERT_TRUE(zab.WriteHeader());
    zab.Close();
    const std::vector<uint8_t> back = ReadBytes(path);
    EXPECT_EQ(Le32(back, 1024 + 20), 64u);
    EXPECT_EQ(Le32(back, 48), 64u + 2 * 64u);
    EXPECT_EQ(Le32(back, 8), 1024u);
    ZabFile again;
    ASSERT_TRUE(again.OpenExisting(Wide(path).c_str()));
    ASSERT_EQ(again.GetEntryCount(), 2);
    EXPECT_EQ(again.GetEntry(1)->offset, 8192 + 1000);
  }
}

TEST_F(ZabFileTest, SpaceTrackNumbersAndVideoEntries) {
  SizedZabFile zab;
  ASSERT_TRUE(zab.CreateNew(Wide(folder / "space.zab").c_str(), false));
  EXPECT_EQ(zab.GetFreeTocEntries(), 16383);
  EXPECT_EQ(zab.GetMaxContainerBytes(), (uint64_t(1) << 32) - 204800 - (1024 + 1048576));
  EXPECT_LE(zab.GetRecordingSpace(), zab.GetMaxContainerBytes());
  EXPECT_GT(zab.AvailableRecordingBytesOnDisk(), 0u);
  zab.SetContainerSize((int64_t(1) << 32) - 102400);
  EXPECT_EQ(zab.GetMaxContainerBytes(), 0u);
  EXPECT_EQ(zab.GetRecordingSpace(), 0u);
  zab.SetContainerSize(1024 + 1048576);

  EXPECT_FALSE(zab.SetEntryTrackNumber(3));  // nothing open
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 5));
  EXPECT_TRUE(zab.SetEntryTrackNumber(1023));
  EXPECT_EQ(zab.GetOpenEntry()->trackNumber, 1023);
  EXPECT_FALSE(zab.SetEntryTrackNumber(1024));
  EXPECT_EQ(zab.GetOpenEntry()->trackNumber, 0);
  ASSERT_TRUE(zab.CloseRecording());
  EXPECT_EQ(zab.GetFreeTocEntries(), 16382);

  ZabEntry video;
  video.type = 66;
  video.bytes = 100;
  SoundFileInfo info;
  info.channels = 9;
  EXPECT_FALSE(ZabFile::EntryToSoundFileInfo(video, info));
  EXPECT_EQ(info.channels, 9);
}

// The cookie of a container with a leader, checked by a CRC implementation that is not
// ours (crcmod's CRC-24 with polynomial 0x800063, register preset to all ones and
// complemented at the end) over the file's first 65,536 bytes.
TEST_F(ZabFileTest, LeaderCookieMatchesAnIndependentCrc) {
  const char* python = "/usr/bin/python3";
  if (std::system((std::string(python) + " -c 'import crcmod' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "python3-crcmod is not installed";
  }
  const auto path = folder / "cookie.s24";
  uint32_t cookie = 0;
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), true));
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
    ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 2).data(), 10));
    ASSERT_TRUE(zab.CloseRecording());
    cookie = zab.GetCookie();
  }
  const auto out = folder / "crc.txt";
  const std::string script =
      "import crcmod,sys; f=crcmod.mkCrcFun(0x1800063, initCrc=0, rev=False, xorOut=0xFFFFFF); "
      "d=open(sys.argv[1],'rb').read(65536); open(sys.argv[2],'w').write(str(f(d)))";
  ASSERT_EQ(std::system((std::string(python) + " -c \"" + script + "\" '" + path.string() + "' '" + out.string() + "'")
                            .c_str()),
            0);
  const std::vector<uint8_t> text = ReadBytes(out);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(uint64_t(std::stoull(std::string(text.begin(), text.end()))), uint64_t(cookie));
  // And the header on disk carries it, folded into the container's identity.
  const std::vector<uint8_t> bytes = ReadHead(path, 65536 + 1024);
  EXPECT_EQ(Le32(bytes, 65536 + 16), cookie);
}

// Opening a take writes header and table as they stand, so a take cut off before it
// closes (a crash, a full disk) leaves a container that opens with its finished
// entries; and a table with no room for another entry refuses the take before any
// sample is recorded, instead of dropping it at the close.
TEST_F(ZabFileTest, TakesStartOnlyWhenTheyCanBeListed) {
  const auto cut = folder / "cut.zab";
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(cut).c_str(), false));
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
    ASSERT_TRUE(zab.WriteAudio(Staircase(100, 1, 2).data(), 100));
  }  // closed without CloseRecording
  {
    ZabFile zab;
    ASSERT_TRUE(zab.OpenExisting(Wide(cut).c_str()));
    EXPECT_EQ(zab.GetEntryCount(), 0);
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
    ASSERT_TRUE(zab.WriteAudio(Staircase(100, 1, 2).data(), 100));
    ASSERT_TRUE(zab.CloseRecording());
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 2));
  }
  {
    ZabFile zab;
    ASSERT_TRUE(zab.OpenExisting(Wide(cut).c_str()));
    EXPECT_EQ(zab.GetEntryCount(), 1);
  }

  // An older container whose table holds 63 entries (4096 bytes), two of them used.
  LogCapture log;
  const auto full = folder / "full.zab";
  std::vector<uint8_t> bytes(16384, 0);
  OlderContainer(bytes, 0);
  WriteBytes(full, bytes);
  ZabFile zab;
  ASSERT_TRUE(zab.OpenExisting(Wide(full).c_str()));
  for (int take = 2; take < 63; ++take) {
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 2, 1, take)) << take;
    ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 2).data(), 10));
    ASSERT_TRUE(zab.CloseRecording());
  }
  EXPECT_EQ(zab.GetFreeTocEntries(), 0);
  EXPECT_FALSE(zab.OpenNewAudioRecording(true, 48000, 2, 1, 1));
  EXPECT_TRUE(log.Contains("Error insufficient toc bytes in file to write it back"));
  EXPECT_EQ(zab.GetOpenEntry(), nullptr);
  zab.Close();
  ZabFile again;
  ASSERT_TRUE(again.OpenExisting(Wide(full).c_str()));
  EXPECT_EQ(again.GetEntryCount(), 63);
}
