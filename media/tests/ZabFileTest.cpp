// The native audio container: layout, cookie, round trip and damaged tables.
#include "media/ZabFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/TempTextBuffer.h"
#include "base/tests/ScopedTempFolder.h"
#include "platform/DriveTable.h"
#include "media/MediaStoreServices.h"
#include "media/SegmentedAudioFile.h"
#include "media/tests/FakeMediaGuidServices.h"
#include "media/tests/LogCapture.h"
#include "media/tests/WriterTestSupport.h"

using namespace writer_test;

namespace {

// CRC-24 from its definition, one bit at a time: polynomial x^24 + x^23 + x^6 + x^5 +
// x + 1, register preset to all ones, data most significant bit first, result
// complemented (the CRC-24/OS-9 of the CRC catalogue).
uint32_t BitwiseCrc24(const uint8_t* data, size_t n) {
  // The register holds 24 bits in a 32-bit word. Every step compares its top bit with the next
  // data bit, shifts, and folds the polynomial in when the two differ.
  uint32_t crc = 0xFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const uint32_t in = (data[i] >> bit) & 1u;
      const uint32_t top = (crc >> 23) & 1u;
      // The mask drops the bit shifted out of position 23; without it old bits would pile up above
      // the 24-bit register.
      crc = (crc << 1) & 0xFFFFFF;
      // 0x800063 has bits 23, 6, 5, 1 and 0 set, the polynomial without its x^24 term, which is
      // the bit just shifted out.
      if (top ^ in) crc ^= 0x800063;
    }
  }
  // With no data the register is still 0xFFFFFF, so the result for empty input is 0.
  return crc ^ 0xFFFFFF;
}

// Members are destroyed in reverse order, so the folder goes first and the fake services stay
// installed until the end of each test.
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
  // i * 131 alone repeats every 256 bytes. Adding i >> 8 shifts each following block by one, so
  // blocks swapped or skipped inside the buffer would change the CRC.
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 131 + (i >> 8));
  EXPECT_EQ(ComputeCookieCrc(block.data(), block.size()), BitwiseCrc24(block.data(), block.size()));
  EXPECT_EQ(ComputeCookieCrc(nullptr, 0), BitwiseCrc24(nullptr, 0));
}

// Two takes are written and closed, then checked three ways: as raw bytes at fixed offsets,
// through a fresh ZabFile with a reader, and through the static IsAZabFile.
TEST_F(ZabFileTest, RoundTripWithoutLeader) {
  const auto path = folder / "take.zab";
  // 5000 samples of 2 channels at 3 bytes each make 6 bytes a sample and 30000 bytes in all.
  const std::vector<uint8_t> samples = Staircase(5000, 2, 3);
  {
    ZabFile zab;
    ASSERT_TRUE(zab.CreateNew(Wide(path).c_str(), false));
    EXPECT_NE(zab.GetCookie(), 0u);
    EXPECT_EQ(zab.GetGuid().GetCookie(), zab.GetCookie());
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 48000, 3, 2, 7));
    EXPECT_EQ(zab.GetOpenEntry()->offset, 1183744);
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 2000));
    // The second write goes on where the first stopped: 2000 samples of 6 bytes are 12000 bytes
    // into the buffer. Together the writes cover all 5000 samples.
    ASSERT_TRUE(zab.WriteAudio(samples.data() + 2000 * 6, 3000));
    ASSERT_TRUE(zab.CloseRecording());
    // A second take starts on the next boundary.
    ASSERT_TRUE(zab.OpenNewAudioRecording(true, 44056, 2, 1, 2000));
    // Only the remainder is checked, because the absolute offset of a later take depends on how
    // much audio precedes it.
    EXPECT_EQ(zab.GetOpenEntry()->offset % ZabFile::kRecordingAlignment, ZabFile::kRecordingLead);
    EXPECT_EQ(zab.GetOpenEntry()->rateCode, 7);
    // The track number 2000 given above comes back as 0, while the 7 of the first take is kept.
    EXPECT_EQ(zab.GetOpenEntry()->trackNumber, 0);
    ASSERT_TRUE(zab.WriteAudio(samples.data(), 10));
    ASSERT_TRUE(zab.CloseRecording());
  }
  // The block above has ended, so the writing object is destroyed before the file is read as plain
  // bytes.
  const std::vector<uint8_t> bytes = ReadBytes(path);
  ASSERT_GE(bytes.size(), 1183744u + samples.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 8), "ZAB_V001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1016), 8), "zab_v001");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 1024), 8), "ZAB_V001");
  // The table size is 64 bytes of table header plus 64 for each entry, 192 for two takes. The
  // entry count is stored twice, in the file header at 56 and in the table at 1024 + 16, and both
  // must agree with it.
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
  // Valid indexes are 0 and 1 here; the first index past the end gives null.
  EXPECT_EQ(zab.GetEntry(2), nullptr);
  SegmentedAudioFile reader;
  ASSERT_TRUE(zab.AttachEntry(0, reader));
  EXPECT_EQ(reader.GetNumSamples(), 5000);
  std::vector<uint8_t> back(samples.size());
  // The audio written in two pieces is read back in one call, so the split between the writes must
  // leave no trace in the file.
  EXPECT_EQ(reader.ReadSamplesAt(0, back.data(), 5000), 5000);
  EXPECT_EQ(back, samples);
  MediaGuid guid;
  int32_t entries = 0;
  EXPECT_TRUE(ZabFile::IsAZabFile(Wide(path).c_str(), true, &guid, &entries));
  EXPECT_EQ(guid, zab.GetGuid());
  EXPECT_EQ(entries, 2);
}

// With a leader the file starts with 65536 leader bytes, then the 1024-byte header, then the table
// at 66560. The same header offsets apply as without one, counted from 65536.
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
  // The stored cookie has to equal the CRC of the whole leader, computed here by the independent
  // bitwise version. Changing a leader byte without renewing the cookie would break this equality.
  EXPECT_EQ(cookie, BitwiseCrc24(bytes.data(), 65536));
  // A 24-bit CRC leaves the top byte of the 32-bit field clear.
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
  // The intact file has one entry and a table size of 64 + 64 = 128. The cases are a count of
  // 5000, a count of 2 that would need 192 bytes, a table size far beyond the file, and a size of
  // 16 that is below the 64-byte table header.
  for (const Case c : {Case{1024 + 16, 5000u}, Case{1024 + 16, 2u}, Case{48, 0x7FFFFFF0u}, Case{48, 16u}}) {
    std::vector<uint8_t> bad = good;
    // The value is stored low byte first: 5000 is 0x1388 and becomes 88 13 00 00. Each case starts
    // from a new copy of the good bytes, so only one field is wrong at a time.
    for (int i = 0; i < 4; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
    WriteBytes(path, bad);
    ZabFile zab;
    EXPECT_FALSE(zab.OpenExisting(Wide(path).c_str())) << c.at << " " << c.value;
    EXPECT_EQ(zab.GetEntry(0), nullptr);
    // Nor does the media store take it for a container.
    EXPECT_FALSE(ZabFile::IsAZabFile(Wide(path).c_str(), false, nullptr, nullptr)) << c.at << " " << c.value;
    MediaGuid guid;
    // Starts at -1 so that the 0 expected below proves the refused read has set it.
    int entries = -1;
    EXPECT_FALSE(GetMediaStoreServices().ReadNativeContainer(Wide(path).c_str(), false, guid, entries));
    EXPECT_EQ(entries, 0);
  }
  // The log collects the messages of all four cases, so this asks only that at least one of them
  // was refused with this text.
  EXPECT_TRUE(log.Contains("Serious Error - toc numberEntries not consistent with tocDataSize"));
  // A negative leader size is refused.
  std::vector<uint8_t> leader(2048, 0);
  std::memcpy(leader.data(), "ZAB24UF1", 8);
  // Four bytes of 0xFF after the signature read as -1 in a signed 32-bit size.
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
  // The refusal must leave the object as it was: no entry in the table and no open recording,
  // which is why the abort below fails.
  EXPECT_FALSE(zab.OpenNewAudioRecording(true, 22050, 2, 1, 1));
  EXPECT_EQ(zab.GetEntryCount(), 0);
  EXPECT_FALSE(zab.AbortRecording());
  EXPECT_TRUE(log.Contains("Error - not recording - so cant abort"));
  ASSERT_TRUE(zab.OpenNewAudioRecording(true, 96000, 4, 1, 1));
  ASSERT_TRUE(zab.WriteAudio(Staircase(10, 1, 4).data(), 10));
  // Aborting removes the entry even though audio was already written, and it ends the recording,
  // so the write that follows is refused.
  EXPECT_TRUE(zab.AbortRecording());
  EXPECT_EQ(zab.GetEntryCount(), 0);
  EXPECT_FALSE(zab.WriteAudio(Staircase(10, 1, 4).data(), 10));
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
    // The identity is copied while the writer still exists, to compare it with what the store
    // reads from the closed file.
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
  // This file has no leader, so its header begins at byte 0 and header offset 20 is also file
  // offset 20.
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
  // The letter now stands for the temporary folder, so the path on M: and the native path below
  // reach the same place.
  ASSERT_TRUE(drives.SetMapping('M', folder.Path().string()));
  ZabFile lettered;
  ASSERT_TRUE(lettered.CreateNew(u"M:\\take.zab", false));
  EXPECT_EQ(std::u16string(lettered.GetVolumeName()), u"M:");
  ZabFile native;
  ASSERT_TRUE(native.CreateNew(Wide(folder / "native.zab").c_str(), false));
  EXPECT_EQ(std::u16string(native.GetVolumeName()), u"M:");
  drives.ClearMapping('M');
  // The same object now answers differently, so the letter has to be looked up on each call
  // instead of being kept from CreateNew. Z: is the answer for a native path that no mapping
  // covers.
  EXPECT_EQ(std::u16string(native.GetVolumeName()), u"Z:");
}
