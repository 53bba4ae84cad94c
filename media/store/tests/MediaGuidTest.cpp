#include "media/store/MediaGuid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "base/VException.h"
#include "base/tests/LogCapture.h"
#include "media/store/tests/FakeMediaGuidServices.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {

constexpr int64_t kEpoch = 1122249600;  // 2005-07-25 00:00:00 UTC

std::string N(const char16_t* text) { return plat::Utf16ToUtf8(plat::WideView(text)); }

class MediaGuidAlloc : public ::testing::Test {
 protected:
  FakeMediaGuidServices services;
  LogCapture log;
};

TEST_F(MediaGuidAlloc, LaysOutTimeCounterAndMachineNumber) {
  ScopedManualClock clock(kEpoch);  // a manual clock starts one second after its wall time
  ASSERT_EQ(CurrentClock().WallSeconds(), kEpoch + 1);
  services.counter = 74565;
  LoadMediaGuidCounter();
  SetWorkstationMachineNumber(171);
  const MediaGuid g = AllocMediaGuid(0);
  EXPECT_EQ(g.GetFirst(), 0u);
  EXPECT_EQ(g.GetSecond(), (uint64_t{171} << 48) | (uint64_t{1} << 16) | 9029u);
  EXPECT_EQ(g.GetMachineNumber(), 171u);
  EXPECT_EQ(GetMediaGuidCounter(), 74566u);
  // The store holds the end of the block reserved for this program.
  EXPECT_EQ(services.counter, 74565u + 256u);
  EXPECT_TRUE(log.Contains("Loaded Media guid is 74565 - it is 74565"));

  const MediaGuid native = AllocMediaGuid(MediaGuid::kKindNativeAudio);
  EXPECT_EQ(native.GetFirst(), uint64_t{1} << 32);
  EXPECT_EQ(native.GetKind(), 1u);
}

TEST_F(MediaGuidAlloc, AllocationsInOneSecondTakeConsecutiveCountersAndCountsReserveRuns) {
  ScopedManualClock clock(kEpoch + 500000000);
  const MediaGuid a = AllocMediaGuid(0);
  const MediaGuid b = AllocMediaGuid(0);
  EXPECT_EQ(b.GetSecond(), a.GetSecond() + 1);
  EXPECT_FALSE(log.Contains("consecutive guids"));
  const MediaGuid run = AllocMediaGuid(0, 4);
  EXPECT_EQ(run.GetSecond(), b.GetSecond() + 1);
  EXPECT_TRUE(log.Contains("Allocated 4 consecutive guids"));
  const MediaGuid after = AllocMediaGuid(0);
  EXPECT_EQ(after.GetSecond(), run.GetSecond() + 4);
  EXPECT_EQ(GetMediaGuidCounter(), 7u);
  // A count of 0 still takes the identity's own value.
  const MediaGuid none = AllocMediaGuid(0, 0);
  EXPECT_NE(AllocMediaGuid(0), none);
  EXPECT_EQ(GetMediaGuidCounter(), 9u);
  EXPECT_FALSE(log.Contains("Allocated 0"));
  // The next second starts its own run; the counter goes on.
  clock->AdvanceMilliseconds(1000);
  const MediaGuid later = AllocMediaGuid(0);
  EXPECT_EQ(later.GetBits(MediaGuid::kSecondHalf, 16, 32), a.GetBits(MediaGuid::kSecondHalf, 16, 32) + 1);
  EXPECT_EQ(later.GetBits(MediaGuid::kSecondHalf, 0, 16), 9u);
}

TEST_F(MediaGuidAlloc, TheCounterComesBackAfterARestart) {
  ScopedManualClock clock(kEpoch + 10);
  for (int i = 0; i < 5; ++i) AllocMediaGuid(0);
  EXPECT_EQ(AllocUniqueId32() >> 31, 1u);
  const uint32_t stored = services.counter.value_or(0);
  EXPECT_GE(stored, 6u);
  EXPECT_EQ(services.writes, 1);  // one reservation for the block
  // A new run in the same second (or after a crash): the counter goes on after the
  // reserved block, so no identity repeats; the rest of the block is skipped.
  mediaguiddetail::ResetForTest();
  LoadMediaGuidCounter();
  EXPECT_EQ(AllocMediaGuid(0).GetBits(MediaGuid::kSecondHalf, 0, 16), stored);
}

TEST_F(MediaGuidAlloc, CounterLoadFailures) {
  // No key: the counter starts from 0, silently.
  services.counter.reset();
  LoadMediaGuidCounter();
  EXPECT_EQ(GetMediaGuidCounter(), 0u);

  services.unreadable = true;
  try {
    LoadMediaGuidCounter();
    FAIL() << "an unreadable counter must raise";
  } catch (const NonFatalException& e) {
    EXPECT_EQ(N(e.GetMessage()), "Could not load Media Guid. Check Registry entry HKLM\\Software\\Quillon\\GUID\\SoundIndex exists");
    EXPECT_EQ(N(e.GetKind()), "ERROR");
  }
  EXPECT_TRUE(log.Contains("MediaGuid::GetMediaGuidIndexFromRegistry: - RegQueryValueEx failed with error 13 - size 2"));
}

TEST_F(MediaGuidAlloc, AFailedCounterWriteLeavesTheCounterGoingOn) {
  ScopedManualClock clock(kEpoch + 99);
  services.failWrites = true;
  const MediaGuid first = AllocMediaGuid(0);
  AllocMediaGuid(0);
  EXPECT_EQ(services.writes, 2);
  EXPECT_EQ(GetMediaGuidCounter(), 2u);
  // The media store loads the counter again at its start-up; the stale stored value
  // must not take the counter back, or the same second would see the same identity.
  services.counter = 0;
  LoadMediaGuidCounter();
  EXPECT_EQ(GetMediaGuidCounter(), 2u);
  EXPECT_NE(AllocMediaGuid(0), first);
  // A stored value ahead of memory (another run saved it) is taken.
  services.counter = 40;
  LoadMediaGuidCounter();
  EXPECT_EQ(GetMediaGuidCounter(), 40u);
}

TEST_F(MediaGuidAlloc, IdentitiesKeptInTheRunLeaveTheStoreAlone) {
  ScopedManualClock clock(kEpoch + 7);
  services.counter = 500;
  KeepMediaGuidsInThisRun();
  const MediaGuid first = AllocMediaGuid(0);
  const MediaGuid second = AllocMediaGuid(0, 300);  // past a reservation block
  const MediaGuid third = AllocMediaGuid(0);
  SaveMediaGuidCounter();
  EXPECT_EQ(services.writes, 0);
  EXPECT_EQ(*services.counter, 500u);
  EXPECT_EQ(GetMediaGuidCounter(), 302u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);
}

TEST_F(MediaGuidAlloc, UniqueId32CarriesCounterSecondsAndMachineByte) {
  ScopedManualClock clock(kEpoch + 0x12345);
  services.counter = 0x18000 - 1;  // the next counter's low 15 bits are 0
  LoadMediaGuidCounter();
  SetWorkstationMachineNumber(0x1AB);
  EXPECT_EQ(AllocUniqueId32(), 0x80002300u + 0xABu);
  EXPECT_EQ(AllocUniqueId32(), 0x80012300u + 0xABu);
  EXPECT_EQ(services.counter, 0x17FFFu + 256u);
}

// Another program reserving values from the same store meanwhile: this one goes on
// after them at its next block, and the store never goes back.
TEST_F(MediaGuidAlloc, BlocksComeAfterValuesAnotherProgramReserved) {
  ScopedManualClock clock(kEpoch + 77);
  std::set<uint32_t> values;
  for (int i = 0; i < 256; ++i) values.insert(uint32_t(AllocMediaGuid(0).GetSecond() & 0xFFFF));
  EXPECT_EQ(services.counter, 256u);
  services.counter = 1000;  // another program took 256 to 999
  for (int i = 0; i < 300; ++i) values.insert(uint32_t(AllocMediaGuid(0).GetSecond() & 0xFFFF));
  EXPECT_EQ(values.size(), 556u);
  EXPECT_EQ(values.count(255), 1u);
  EXPECT_EQ(values.count(256), 0u);
  EXPECT_EQ(values.count(1000), 1u);
  EXPECT_EQ(GetMediaGuidCounter(), 1300u);
  EXPECT_GE(services.counter.value_or(0), 1300u);
  // Saving the counter never takes the store back below another program's block.
  services.counter = 5000;
  SaveMediaGuidCounter();
  EXPECT_EQ(services.counter, 5000u);
}

// An identity keeps the counter's low 16 bits: after 65536 identities in one second
// the next waits for the next second instead of repeating the first of this one.
TEST_F(MediaGuidAlloc, ASecondNeverTakesMoreThan65536Identities) {
  ScopedManualClock clock(kEpoch + 5000);
  std::set<MediaGuid> made;
  for (int i = 0; i < 65536; ++i) made.insert(AllocMediaGuid(0));
  ASSERT_EQ(made.size(), 65536u);
  std::thread tick([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock->AdvanceMilliseconds(1000);
  });
  const MediaGuid next = AllocMediaGuid(0);
  tick.join();
  EXPECT_TRUE(made.insert(next).second);
  EXPECT_EQ(next.GetBits(MediaGuid::kSecondHalf, 16, 32),
            made.begin()->GetBits(MediaGuid::kSecondHalf, 16, 32) + 1);
  EXPECT_TRUE(log.Contains("65536 identities were made in this second"));
}

TEST_F(MediaGuidAlloc, MachineNumberComesFromTheSettingWhenOneIsKept) {
  services.machineNumber = 0x1234;
  EXPECT_EQ(ChooseWorkstationMachineNumber(), 0x1234);
  services.machineNumber.reset();
  const uint16_t fromHost = ChooseWorkstationMachineNumber();
  EXPECT_EQ(ChooseWorkstationMachineNumber(), fromHost);
  EXPECT_TRUE(log.Contains("from the host name"));
}

TEST(MediaGuidValue, OrderEqualityAndFileIdentity) {
  EXPECT_TRUE(MediaGuid(0, ~uint64_t{0}) < MediaGuid(1, 0));
  EXPECT_FALSE(MediaGuid(1, 0) < MediaGuid(0, ~uint64_t{0}));
  EXPECT_TRUE(MediaGuid(~uint64_t{0}, 0) < MediaGuid(~uint64_t{0}, 1));  // unsigned, not signed
  MediaGuid g;
  EXPECT_TRUE(g.IsNull());
  g.Set(1, 2, 3, 4);
  EXPECT_EQ(g, MediaGuid(0x200000001ull, 0x400000003ull));
  EXPECT_TRUE(g.IsValid());
  const MediaGuid left = g.WithChannel(2);
  EXPECT_EQ(left.GetIndexField(), 2u);
  EXPECT_FALSE(left == g.WithChannel(0));
  EXPECT_TRUE(left.SameFileAs(g.WithChannel(7)));
  EXPECT_FALSE(left.FileLess(g.WithChannel(7)));
  EXPECT_TRUE(left.FileLess(MediaGuid(g.GetFirst(), g.GetSecond() + 1).WithChannel(0)));
  g.Clear();
  EXPECT_TRUE(g.IsNull());
}

TEST(MediaGuidValue, BitFieldsAreCutToTheirWidth) {
  MediaGuid g(~uint64_t{0}, 0);
  g.SetChannel(0x12345);
  EXPECT_EQ(g.GetIndexField(), 0x2345u);
  EXPECT_EQ(g.GetBits(MediaGuid::kFirstHalf, 0, 6), 63u);
  EXPECT_EQ(g.GetBits(MediaGuid::kFirstHalf, 22, 42), (uint64_t{1} << 42) - 1);
  g.SetMachineNumber(0xFFFFF);
  EXPECT_EQ(g.GetSecond(), uint64_t{0xFFFF} << 48);
  g.SetBits(MediaGuid::kSecondHalf, 0, 64, 5);
  EXPECT_EQ(g.GetSecond(), 5u);
  MediaGuid kinds;
  kinds.SetBits(MediaGuid::kFirstHalf, 32, 4, 15);
  EXPECT_TRUE(kinds.IsImpersonator());
  EXPECT_EQ(kinds.GetKind(), 15u);
}

TEST(MediaGuidValue, ForeignIdentitiesKeepTheirParts) {
  const MediaGuid g = MediaGuid::MakeForeignMediaGuid(0xDEADBEEF, 0x01020304, 0x05060708, 515);
  EXPECT_EQ(g.GetKind(), 3u);
  EXPECT_EQ(g.GetBits(MediaGuid::kFirstHalf, 36, 4), 3u);
  EXPECT_EQ(g.GetBits(MediaGuid::kFirstHalf, 40, 1), 1u);
  EXPECT_EQ(g.GetSecond(), 0x0102030405060708ull);
  uint32_t id32 = 0, high = 0, low = 0;
  int channel = 0;
  g.GetForeignParts(id32, high, low, channel);
  EXPECT_EQ(id32, 0xDEADBEEFu);
  EXPECT_EQ(high, 0x01020304u);
  EXPECT_EQ(low, 0x05060708u);
  EXPECT_EQ(channel, 515);
  // A channel that is negative as a signed 16-bit number does not set bit 40.
  MediaGuid::MakeForeignMediaGuid(1, 0, 0, 0xFFFF).GetForeignParts(id32, high, low, channel);
  EXPECT_EQ(channel, 15);
}

// Tracks 1 and 17 of one master mob once shared an identity (only four bits of the
// track were kept) and played each other's media.
TEST(MediaGuidValue, ForeignIdentitiesAreDistinctForEveryChannel) {
  // Channels 0-15, their picture forms and 0xFFFF keep the identities projects saved.
  for (const uint32_t channel : {0u, 1u, 7u, 15u, 512u, 513u, 527u, 0xFFFFu}) {
    const MediaGuid g = MediaGuid::MakeForeignMediaGuid(0x4F5A, 9, 9, uint16_t(channel));
    uint64_t old = uint64_t{0x4F5A} + (uint64_t{channel & 15u} << 36) + (uint64_t{3} << 32);
    if (int16_t(channel) >= 512) old += uint64_t{1} << 40;
    EXPECT_EQ(g.GetFirst(), old) << channel;
  }
  // 0xFFFF (a whole file mob) keeps the identity of channel 15, as saved projects hold it.
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (uint32_t channel = 0; channel < 0xFFFF; ++channel) {
    const MediaGuid g = MediaGuid::MakeForeignMediaGuid(0x4F5A, 9, 9, uint16_t(channel));
    EXPECT_TRUE(seen.insert({g.GetFirst(), g.GetSecond()}).second) << channel;
    EXPECT_EQ(g.GetKind(), 3u);
    uint32_t id32 = 0, high = 0, low = 0;
    int back = -1;
    g.GetForeignParts(id32, high, low, back);
    EXPECT_EQ(id32, 0x4F5Au);
    EXPECT_EQ(back, int(channel));
  }
}

TEST(MediaGuidValue, ForeignFileIdentityKeepsTheIdAndDropsTheChannel) {
  // Mob ids that differ only in bits 6-21 (where a native identity keeps its channel),
  // with the words of one second: different files.
  const MediaGuid five = MediaGuid::MakeForeignMediaGuid(5, 0x5C3A0011, 0x0001F00D, 0);
  for (const uint32_t other : {69u, 5u | (1u << 21), 0xFFFFFFFFu}) {
    const MediaGuid g = MediaGuid::MakeForeignMediaGuid(other, 0x5C3A0011, 0x0001F00D, 0);
    EXPECT_FALSE(g.SameFileAs(five)) << other;
    EXPECT_NE(g.FileLess(five), five.FileLess(g)) << other;
  }
  // Every channel of one foreign file has that file's identity: the id, kind and words
  // whole, every channel field 0.
  for (const uint32_t channel : {1u, 15u, 16u, 511u, 512u, 527u, 1023u, 1024u, 40000u, 0xFFFFu}) {
    const MediaGuid g = MediaGuid::MakeForeignMediaGuid(0x80000045u, 7, 9, uint16_t(channel));
    EXPECT_TRUE(g.SameFileAs(MediaGuid::MakeForeignMediaGuid(0x80000045u, 7, 9, 0))) << channel;
    EXPECT_FALSE(g.FileLess(MediaGuid::MakeForeignMediaGuid(0x80000045u, 7, 9, 3))) << channel;
    EXPECT_EQ(g.FileIdentity(), MediaGuid((uint64_t{3} << 32) | 0x80000045u, (uint64_t{7} << 32) | 9)) << channel;
  }
  // A native identity's file is its index field 0, as before; kind 3 made by allocation
  // (".omf" files found on a device) carries no channel fields.
  const MediaGuid native((uint64_t{1} << 32) | (uint64_t{12} << 6) | 5, 0x1234);
  EXPECT_EQ(native.FileIdentity(), native.WithChannel(0));
  const MediaGuid device(uint64_t{3} << 32, 0x1234);
  EXPECT_EQ(device.FileIdentity(), device);
}

TEST(MediaGuidValue, FormatVariantAndOldForm) {
  MediaGuid g(uint64_t{6} << 32 | (3u << 6), 0x1234);
  const MediaGuid v = MediaGuid::MakeFormatVariant(g, 2);
  EXPECT_EQ(v.GetBits(MediaGuid::kFirstHalf, 0, 6), 7u);
  EXPECT_EQ(v.GetKind(), 0u);
  EXPECT_EQ(v.GetIndexField(), 3u);
  EXPECT_EQ(g.ToOld64(), 0x1234u);
  EXPECT_EQ(MediaGuid::FromOld64(0x1234), MediaGuid(0, 0x1234));
}

TEST(MediaGuidValue, CookiesFoldIntoTheirBitsAndReadBack) {
  MediaGuid g = MediaGuid(0, 0).WithChannel(0xABCD);
  EXPECT_EQ(g.GetCookie(), 0u);
  FoldCookieIntoGuid(g, 0xFFFFFFFE);
  EXPECT_EQ(g.GetCookie(), 0xFFFFFFFEu);
  EXPECT_EQ(g.GetKind(), 1u);
  EXPECT_EQ(g.GetIndexField(), 0xABCDu);  // the channel is never touched
  MediaGuid spread;
  FoldCookieIntoGuid(spread, 0x87654321);
  EXPECT_EQ(spread.GetFirst(), (uint64_t{0x87654321u >> 22} << 22) | ((0x87654321u >> 16) & 63) | (uint64_t{1} << 32));
  EXPECT_EQ(spread.GetSecond(), (uint64_t{4} << 60) | (uint64_t{3} << 44) | (uint64_t{0x21} << 8));
}

TEST(MediaGuidText, HexTextForms) {
  LogCapture log;
  EXPECT_EQ(N(MediaGuid().ToString()), "00000000_00000000_00000000_00000000");
  EXPECT_EQ(N(MediaGuid(0x0102030405060708ull, 0xA0B0C0D0E0F00010ull).ToString()),
            "01020304_05060708_A0B0C0D0_E0F00010");
  EXPECT_EQ(MediaGuid::FromString(u"0102030405060708_A0B0C0D0e0f00010"),
            MediaGuid(0x0102030405060708ull, 0xA0B0C0D0E0F00010ull));
  EXPECT_TRUE(MediaGuid::FromString(u"0000000A0000000").IsNull());  // 15 characters
  EXPECT_TRUE(MediaGuid::FromString(u"").IsNull());
  EXPECT_TRUE(MediaGuid::FromString(nullptr).IsNull());
  EXPECT_EQ(MediaGuid::FromString(u"0000000A_00000001"), MediaGuid(0, (uint64_t{10} << 32) + 1));
  EXPECT_FALSE(log.Contains("charToHex"));
  EXPECT_EQ(MediaGuid::FromString(u"0000000A_0000000G1"), MediaGuid(0, (uint64_t{10} << 36) + 1));
  EXPECT_TRUE(log.Contains("charToHex error G"));
}

TEST(MediaGuidText, NameTextUsesTheConsonantAlphabet) {
  EXPECT_EQ(N(MediaGuid().ToNameText()), "");
  EXPECT_EQ(N(MediaGuid(0, 31).ToNameText()), "_");
  EXPECT_EQ(N(MediaGuid(0, 32).ToNameText()), "10");
  EXPECT_EQ(N(MediaGuid(0, 10).ToNameText()), "B");
  const std::string all = N(MediaGuid(~uint64_t{0}, ~uint64_t{0}).ToNameText());
  EXPECT_EQ(all, "7" + std::string(25, '_'));  // 128 bits: 26 symbols
}

class MediaGuidNames : public ::testing::Test {
 protected:
  FakeMediaGuidServices services;
  LogCapture log;
};

TEST_F(MediaGuidNames, InsertsCarrySourceKindAndChannel) {
  EXPECT_EQ(N(MediaGuid::MakeFileNameInsert(u"Take-1", false, 0)), "");  // naming format 0
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  EXPECT_TRUE(log.Contains("MediaGuid::SetDefaultFilenameIdentifierFormat: "));
  struct Case {
    const char16_t* source;
    bool video;
    int channel;
    const char* insert;
  };
  const Case cases[] = {
      {u"Take-1", false, 0, "-Take_1_a1-"},
      {nullptr, false, -1, "-_a-"},
      {u"", true, -1, "-_v-"},
      {u"-lead-", false, 11, "-_lead__a12-"},
      {u"a/b:c*d?e\"f<g>h|i\\j", false, 1, "-a_b_c_d_e_f_g_h_i_j_a2-"},
      {u"0123456789012345678901234567890123456789", true, 0, "-0123456789012345678901234567890_v1-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(N(MediaGuid::MakeFileNameInsert(c.source, c.video, c.channel)), c.insert) << c.insert;
  }
}

TEST_F(MediaGuidNames, FileNamesOfEachKind) {
  const MediaGuid g(0, 0x2A);  // name text "1B"
  EXPECT_EQ(N(g.MakeWavFileName(u"Take-1", 0)), "TX_1B.wav");
  EXPECT_EQ(N(g.MakeVmiFileName()), "TX_1B.vmi");
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  EXPECT_EQ(N(g.MakeWavFileName(u"Take-1", 0)), "TX_-Take_1_a1-1B.wav");
  EXPECT_EQ(N(g.MakeWavFileName(nullptr, -1)), "TX_-_a-1B.wav");
  EXPECT_EQ(N(g.MakeVmuFileName()), "TX_-_v-1B.vmu");
  EXPECT_EQ(N(g.MakeDifFileName()), "TX_-_v-1B.dif");
  EXPECT_EQ(N(g.MakeVmjFileName()), "TX_-_v-1B.vmj");
  EXPECT_EQ(N(g.MakeVmhFileName()), "TX_-_v-1B.vmh");
  EXPECT_EQ(N(g.MakeVmiFileName()), "TX_1B.vmi");
  EXPECT_EQ(N(g.MakeVhiFileName()), "TX_1B.vhi");
  SetBaseDirectory(u"D:\\Base");
  EXPECT_EQ(N(g.MakeProfileFileName(10)), "D:\\Base\\Profiles\\TXP_1B_0A.pfl");
  EXPECT_EQ(N(MediaGuid(0, 1).MakeProfileFileName(255)), "D:\\Base\\Profiles\\TXP_1_FF.pfl");
  // Each operation keeps its own buffer.
  const char16_t* wav = g.MakeWavFileName(nullptr, 1);
  const char16_t* vmu = MediaGuid(0, 1).MakeVmuFileName();
  EXPECT_EQ(N(wav), "TX_-_a2-1B.wav");
  EXPECT_EQ(N(vmu), "TX_-_v-1.vmu");
}

TEST_F(MediaGuidNames, ReadableInsertIsTheProjectTitle) {
  MediaGuid::SetHumanReadableFilenameInsert(u"X:\\Projects\\My Film: reel 2.quillon");
  EXPECT_EQ(N(MediaGuid::GetHumanReadableFilenameInsert()), "My Film_ reel 2");
  EXPECT_TRUE(log.Contains("MediaGuid::SetHumanReadableFilenameInsert: My Film_ reel 2"));
  MediaGuid::SetHumanReadableFilenameInsert(u"/media/A very long project title that goes on and on.quillon");
  EXPECT_EQ(N(MediaGuid::GetHumanReadableFilenameInsert()), "A very long project title that ");
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  EXPECT_TRUE(log.Contains("MediaGuid::SetDefaultFilenameIdentifierFormat: A very long project title that "));
}

TEST(MediaGuidFileNames, AcceptsAndRejectsNames) {
  struct Case {
    const char16_t* path;
    bool accepted;
  };
  const Case cases[] = {
      {u"ABC_0000000A_00000001.wav", true},
      {u"X:\\Media\\abc_0000000a_00000001.dif", true},
      {u"ABC_0000000A_00000001.WAV", false},  // upper-case extension
      {u"ABC_0000000A_0000001.wav", false},   // 24 characters
      {u"ABC_0000000A_00000001.aif", false},
      {u"A1C_0000000A_00000001.wav", false},
      {u"TX_1B.wav", true},
      {u"TX_1b.anything", true},
      {u"TX_-Take_1_a1-1BCD.wav", true},
      {u"TX_-Take_1_a1-1BC.wav", false},  // fewer than 4 after the insert
      {u"TX_-Take_1_a1.wav", false},      // no closing hyphen
      {u"TX_1BA.wav", false},             // a vowel
      {u"TX_-_a-1BCDe.wav", false},
      {u"TX_.wav", false},
      {u"TX_", false},
      {u"tx_1B.wav", false},
      {u"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MediaGuid::IsMediaGuidFileName(c.path), c.accepted) << (c.path ? N(c.path) : "null");
  }
}

TEST(MediaGuidFileNames, ReadsTheIdentityOutOfANameOrGivesNull) {
  LogCapture log;
  EXPECT_EQ(MediaGuid::FromFileName(u"ABC_0000000A_00000001.wav"), MediaGuid(0, (uint64_t{10} << 32) + 1));
  EXPECT_EQ(MediaGuid::FromFileName(u"abc_deadbeef_0000abcd.vmh"), MediaGuid::FromFileName(u"ABC_DEADBEEF_0000ABCD.vmh"));
  EXPECT_EQ(MediaGuid::FromFileName(u"abc_deadbeef_0000abcd.vmh"), MediaGuid(0, 0xDEADBEEF0000ABCDull));
  EXPECT_TRUE(MediaGuid::FromFileName(u"TX_.wav").IsNull());
  EXPECT_TRUE(MediaGuid::FromFileName(u"TX_.vmu").IsNull());
  EXPECT_TRUE(MediaGuid::FromFileName(u"TX_-_a-1.wav").IsNull());  // fewer than 2 after the insert
  EXPECT_TRUE(MediaGuid::FromFileName(u"TX_-_a1.wav").IsNull());   // no closing hyphen
  EXPECT_TRUE(MediaGuid::FromFileName(u"TAKE_1.wav").IsNull());
  EXPECT_EQ(MediaGuid::FromFileName(u"TX_-_a-1B.wav"), MediaGuid(0, 0x2A));
  EXPECT_EQ(MediaGuid::FromFileName(u"X:\\Media\\TX_1b"), MediaGuid(0, 0x2A));
  EXPECT_EQ(MediaGuid::FromFileName(u"TX_A.wav"), MediaGuid(0, 31));  // not a symbol: 31
  // Bits shifted out of the top are lost.
  EXPECT_EQ(MediaGuid::FromFileName(u"TX_1000000000000000000000000000.wav"), MediaGuid());
  EXPECT_FALSE(log.Contains("charToHex"));
  EXPECT_EQ(MediaGuid::FromFileName(u"ABC_0000000Z_00000001.wav"), MediaGuid(0, 1));
  EXPECT_TRUE(log.Contains("charToHex error Z"));
}

// 1,000,000 random identities through every text form and back.
TEST(MediaGuidProperty, RandomIdentitiesRoundTripThroughNamesAndText) {
  FakeMediaGuidServices services;
  MediaGuid::SetDefaultFilenameIdentifierFormat();
  std::mt19937_64 random(20050725);
  int failures = 0;
  for (int i = 0; i < 1000000 && failures < 10; ++i) {
    // Vary the size so that short name texts are covered as well as full ones.
    const int bits = static_cast<int>(random() % 129);
    const uint64_t a = random();
    const uint64_t b = random();
    const MediaGuid g(bits > 64 ? (bits == 128 ? a : a & ((uint64_t{1} << (bits - 64)) - 1)) : 0,
                      bits >= 64 ? b : b & ((uint64_t{1} << bits) - 1));
    const std::u16string name = g.ToNameText();
    bool ok = MediaGuid::FromString(g.ToString()) == g;
    ok = ok && MediaGuid::FromFileName((u"TX_" + name + u".wav").c_str()) == g;
    ok = ok && (name.size() < 1 || MediaGuid::IsMediaGuidFileName((u"TX_" + name).c_str()));
    if (name.size() >= 2) {
      const std::u16string wav = g.MakeWavFileName(u"Take-1", static_cast<int>(random() % 64) - 1);
      ok = ok && MediaGuid::FromFileName(wav.c_str()) == g;
      ok = ok && MediaGuid::FromFileName(g.MakeVmuFileName()) == g;
      ok = ok && MediaGuid::IsMediaGuidFileName(wav.c_str()) == (name.size() >= 4);
    }
    if (!ok) {
      ++failures;
      ADD_FAILURE() << N(g.ToString()) << " " << N(name.c_str());
    }
  }
}

}  // namespace
