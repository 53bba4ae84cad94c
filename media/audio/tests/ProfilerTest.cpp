// Profiler: the peak primitives, profile files of sox-made sounds checked against
// peaks computed here straight from sox's samples, requests at each level, validation
// and the sweep of old profiles.
#include "media/audio/Profiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/SyncEvent.h"
#include "platform/tests/ScopedTempFolder.h"
#include "media/store/WaveSound.h"
#include "runtime/AppFolders.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/tests/StreamBytes.h"

namespace {

using profiles::ComputePeakProfile16;
using profiles::ResampleProfile;

int16_t Peak(const std::vector<int16_t>& s, size_t from, size_t to) {
  int16_t hi = s[from], lo = s[from];
  for (size_t i = from; i < to; ++i) {
    hi = std::max(hi, s[i]);
    lo = std::min(lo, s[i]);
  }
  return std::max<int16_t>(hi, int16_t(~lo));
}

TEST(ProfilePeaks, MagnitudePeakCountsMinus32768As32767) {
  const int16_t a[] = {-32768, 100, 5};
  const int16_t b[] = {-5, -1, -3};
  const int16_t c[] = {7, -8, 2};
  EXPECT_EQ(profiles::MagnitudePeak16(a, 3), 32767);
  EXPECT_EQ(profiles::MagnitudePeak16(b, 3), 4);  // ~(-5)
  EXPECT_EQ(profiles::MagnitudePeak16(c, 3), 7);  // max(7, ~(-8) = 7)
}

// Groups carried across calls of any size give the values of one call over the whole.
TEST(ProfilePeaks, GroupsCarryAcrossBlocks) {
  std::vector<int16_t> s(1000);
  uint32_t seed = 7;
  for (auto& v : s) v = int16_t((seed = seed * 1664525u + 1013904223u) >> 16);
  std::vector<int16_t> whole(20), pieces(20);
  int16_t carried = 0;
  int32_t phase = 0;
  const int32_t n = ComputePeakProfile16(64, carried, s.data(), whole.data(), 1000, 0, false, &phase);
  EXPECT_EQ(n, 15);
  EXPECT_EQ(phase, 1000 - 960);
  EXPECT_EQ(carried, Peak(s, 960, 1000));
  for (int k = 0; k < 15; ++k) EXPECT_EQ(whole[size_t(k)], Peak(s, size_t(64 * k), size_t(64 * k + 64))) << k;
  int16_t c2 = 0;
  int32_t p2 = 0, made = 0, offset = 0;
  for (int32_t size : {10, 50, 3, 200, 1, 736}) {
    made += ComputePeakProfile16(64, c2, s.data() + offset, pieces.data() + made, size, p2, false, &p2);
    offset += size;
  }
  EXPECT_EQ(made, 15);
  EXPECT_EQ(p2, phase);
  EXPECT_EQ(c2, carried);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(pieces[size_t(k)], whole[size_t(k)]);
  // Reverse: the block read from its end, values written from the end of the output.
  std::vector<int16_t> rev(2);
  int16_t c3 = 0;
  int32_t p3 = 0;
  EXPECT_EQ(ComputePeakProfile16(64, c3, s.data(), rev.data(), 140, 0, true, &p3), 2);
  EXPECT_EQ(rev[1], Peak(s, 76, 140));
  EXPECT_EQ(rev[0], Peak(s, 12, 76));
  EXPECT_EQ(c3, Peak(s, 0, 12));
}

TEST(ProfilePeaks, ResampleRepeatsOrGroupsAndNeverPassesTheOutput) {
  const int16_t src[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int16_t out[16] = {};
  // Ratio 0.625: more values than sources, each repeated.
  EXPECT_EQ(ResampleProfile(5, src, out, 0.625, false, 16), 8);
  EXPECT_EQ(std::vector<int16_t>(out, out + 8), (std::vector<int16_t>{1, 1, 2, 2, 3, 4, 4, 5}));
  // Ratio 2.5: groups of 2 and 3 (the accumulator passes 1.0 every other value).
  EXPECT_EQ(ResampleProfile(10, src, out, 2.5, false, 16), 4);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{2, 4, 7, 9}));
  // One value wanted at ratio 0.625 would round to two: the output holds one.
  out[1] = 77;
  EXPECT_EQ(ResampleProfile(1, src, out, 0.625, false, 1), 1);
  EXPECT_EQ(out[1], 77);
  const int16_t neg[] = {-9, 3};
  EXPECT_EQ(ResampleProfile(2, neg, out, 2.0, true, 16), 1);
  EXPECT_EQ(out[0], 8);
}

// ---------------------------------------------------------------------------------

std::u16string ProgramPath(const std::filesystem::path& path) {
  std::u16string out = u"Z:";
  for (char c : path.string()) out.push_back(c == '/' ? u'\\' : char16_t(c));
  return out;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

int32_t Int32At(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

std::vector<int16_t> Int16s(const std::vector<uint8_t>& b, size_t at, size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = int16_t(uint16_t(b[at + 2 * i] | b[at + 2 * i + 1] << 8));
  return out;
}

class ProfilerFiles : public testing::Test {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    SetBaseDirectory(ProgramPath(m_folder.Path()).c_str());
    std::filesystem::create_directories(m_folder.Path() / "Profiles");
  }
  void TearDown() override { SetBaseDirectory(u""); }

  std::filesystem::path MakeNoise(const std::string& name, const std::string& length, int channels = 1) {
    const auto path = m_folder.Path() / name;
    EXPECT_TRUE(sound_test::Run("sox -n -r 48000 -c " + std::to_string(channels) + " -b 16 '" + path.string() +
                                "' synth " + length + " whitenoise"));
    return path;
  }
  Ptr<WaveSound> Open(const std::filesystem::path& path, uint64_t id) {
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
    sound->SetGuid(MediaGuid(0, id));
    return sound;
  }
  /// sox's own samples of one channel.
  std::vector<int16_t> SoxSamples(const std::filesystem::path& path, int channel) {
    const std::vector<uint8_t> raw = sound_test::SoxChannel(path, channel, 16, m_folder.Path());
    return Int16s(raw, 0, raw.size() / 2);
  }
  Ptr<Profiler> Build(const Ptr<WaveSound>& sound, int channel) {
    Ptr<Profiler> profiler(new Profiler());
    EXPECT_FALSE(profiler->SetSound(sound, channel));  // no file yet
    EXPECT_TRUE(profiler->GenerateProfileFile(nullptr, [] { return false; }));
    EXPECT_TRUE(profiler->IsValid());
    return profiler;
  }
  std::filesystem::path NativeProfile(uint64_t id, int channel) {
    const std::u16string name = MediaGuid(0, id).MakeProfileFileName(channel);
    std::string leaf;
    for (size_t i = name.rfind(u'\\') + 1; i < name.size(); ++i) leaf.push_back(char(name[i]));
    return m_folder.Path() / "Profiles" / leaf;
  }

  ScopedTempFolder m_folder{"orvix-profiler"};
};

// The file's four levels equal peaks computed here from sox's samples: every level-64
// value (the last one over the trailing samples), and every complete value of the
// coarser levels, each the peak of its 320, 1600 or 12800 samples.
TEST_F(ProfilerFiles, LevelsMatchPeaksOfSoxSamples) {
  // 2 channels, 250,013 samples: three build blocks and partial groups at every level.
  const auto path = MakeNoise("noise.wav", "250013s", 2);
  Ptr<WaveSound> sound = Open(path, 0x4D2);
  for (int channel = 0; channel < 2; ++channel) {
    Ptr<Profiler> profiler = Build(sound, channel);
    const std::vector<int16_t> s = SoxSamples(path, channel);
    ASSERT_EQ(s.size(), 250013u);
    const auto file = ReadFile(NativeProfile(0x4D2, channel));
    ASSERT_GE(file.size(), 36u);
    EXPECT_EQ(Int32At(file, 0), 2);
    EXPECT_EQ(Int32At(file, 4), 36);
    const size_t levels[4] = {64, 320, 1600, 12800};
    int64_t previousEnd = 36;
    for (int l = 0; l < 4; ++l) {
      const int32_t offset = Int32At(file, 4 + 8 * size_t(l));
      const int32_t bytes = Int32At(file, 8 + 8 * size_t(l));
      EXPECT_EQ(offset, previousEnd) << l;
      previousEnd = offset + bytes;
      const size_t complete = s.size() / levels[l];
      ASSERT_EQ(size_t(bytes / 2), complete + 1) << "level " << levels[l];
      const std::vector<int16_t> values = Int16s(file, size_t(offset), size_t(bytes / 2));
      for (size_t i = 0; i < complete; ++i) {
        ASSERT_EQ(values[i], Peak(s, i * levels[l], (i + 1) * levels[l])) << "level " << levels[l] << " value " << i;
      }
      if (l == 0) {
        EXPECT_EQ(values.back(), Peak(s, complete * 64, s.size()));
      }
    }
    EXPECT_EQ(int64_t(file.size()), previousEnd);
    // The top level's partial value: the peak of the complete level-1600 values past
    // its last complete value (19 x 12800 = 243,200 up to 156 x 1600 = 249,600).
    const std::vector<int16_t> top = Int16s(file, size_t(Int32At(file, 28)), size_t(Int32At(file, 32) / 2));
    EXPECT_EQ(top.back(), Peak(s, 243200, 249600));
  }
}

// 96,100 samples: the last block completes one level-64 value and nothing above, so
// the finer partial peaks are handed up; the top level keeps its own partial peak
// (samples 89,600..95,999) beside the handed-up one (96,000..96,063).
TEST_F(ProfilerFiles, HandedUpPartialPeaksKeepTheCoarserLevelsOwnPeak) {
  const auto path = MakeNoise("tail.wav", "96100s");
  Ptr<WaveSound> sound = Open(path, 0x61);
  Ptr<Profiler> profiler = Build(sound, 0);
  EXPECT_EQ(profiler->GetLevelCount(0), 1502);
  EXPECT_EQ(profiler->GetLevelCount(1), 301);
  EXPECT_EQ(profiler->GetLevelCount(2), 61);
  EXPECT_EQ(profiler->GetLevelCount(3), 8);
  const std::vector<int16_t> s = SoxSamples(path, 0);
  const auto file = ReadFile(NativeProfile(0x61, 0));
  EXPECT_EQ(Int16s(file, size_t(Int32At(file, 28)), 8)[7], Peak(s, 89600, 96064));
  EXPECT_EQ(Int16s(file, size_t(Int32At(file, 20)), 61)[60], Peak(s, 96000, 96064));
}

// 1000 samples: levels of 16, 3, 1 and 1 values.
TEST_F(ProfilerFiles, ThousandSamplesGiveSixteenThreeOneOne) {
  const auto path = MakeNoise("short.wav", "1000s");
  Ptr<WaveSound> sound = Open(path, 0x51);
  Ptr<Profiler> profiler = Build(sound, 0);
  EXPECT_EQ(profiler->GetLevelCount(0), 16);
  EXPECT_EQ(profiler->GetLevelCount(1), 3);
  EXPECT_EQ(profiler->GetLevelCount(2), 1);
  EXPECT_EQ(profiler->GetLevelCount(3), 1);
  const std::vector<int16_t> s = SoxSamples(path, 0);
  const auto file = ReadFile(NativeProfile(0x51, 0));
  EXPECT_EQ(Int16s(file, size_t(Int32At(file, 20)), 1)[0], Peak(s, 0, 960));  // level 1600: the 3 complete 320s
  EXPECT_EQ(Int16s(file, size_t(Int32At(file, 28)), 1)[0], Peak(s, 0, 960));  // handed up to 12800
  // A second profiler finds the file valid without building.
  Ptr<Profiler> again(new Profiler());
  EXPECT_TRUE(again->SetSound(sound, 0));
  EXPECT_TRUE(again->IsValid());
}

TEST_F(ProfilerFiles, RequestsAreServedFromTheRightLevel) {
  const auto path = MakeNoise("req.wav", "100000s");
  Ptr<WaveSound> sound = Open(path, 0x77);
  Ptr<Profiler> profiler = Build(sound, 0);
  const std::vector<int16_t> s = SoxSamples(path, 0);
  std::vector<int16_t> out(10);
  auto ask = [&](double spv, int64_t start) {
    std::fill(out.begin(), out.end(), int16_t(-1));
    return profiler->GetProfiles(ProfileRequest{spv, 10, SAMPLE64(start), out.data()});
  };
  // Exactly 1600: the stored values, no resampling.
  ASSERT_TRUE(ask(1600, 3200));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], Peak(s, 3200 + i * 1600, 3200 + (i + 1) * 1600)) << i;
  // 40: level 64 with values repeated (ratio 0.625).
  ASSERT_TRUE(ask(40, 640));
  const size_t repeat[10] = {0, 0, 1, 1, 2, 3, 3, 4, 5, 5};
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], Peak(s, 640 + repeat[i] * 64, 704 + repeat[i] * 64)) << i;
  // 20: the samples themselves, in groups of 20.
  ASSERT_TRUE(ask(20, 100));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], Peak(s, 100 + i * 20, 120 + i * 20)) << i;
  // Negative: the values of the request n values earlier, reversed.
  std::vector<int16_t> forward(10);
  ASSERT_TRUE(profiler->GetProfiles(ProfileRequest{1600, 10, SAMPLE64(int64_t(16000)), forward.data()}));
  ASSERT_TRUE(ask(-1600, 32000));
  for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out[i], forward[9 - i]) << i;
  // Past the end: what exists, then zeros; entirely past it: refused.
  ASSERT_TRUE(ask(1600, 96000));
  // The partial last value, made of the complete level-320 values after 99,200 (the
  // samples past 99,840 are only in the finer levels' partial values).
  EXPECT_EQ(out[2], Peak(s, 99200, 99840));
  EXPECT_EQ(out[3], 0);
  EXPECT_FALSE(ask(1600, 200000));
}

TEST_F(ProfilerFiles, DamagedOrForeignFilesAreTreatedAsMissing) {
  const auto path = MakeNoise("v.wav", "50000s");
  Ptr<WaveSound> sound = Open(path, 0x99);
  Build(sound, 0);
  const auto profile = NativeProfile(0x99, 0);
  std::vector<uint8_t> bytes = ReadFile(profile);
  // Version 1.
  bytes[0] = 1;
  std::ofstream(profile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  Ptr<Profiler> p(new Profiler());
  EXPECT_FALSE(p->SetSound(sound, 0));
  EXPECT_FALSE(p->IsValid());
  // Version 2 but cut short: a level would lie past the end of the file.
  bytes[0] = 2;
  bytes.resize(bytes.size() - 10);
  std::ofstream(profile, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  EXPECT_FALSE(p->SetSound(sound, 0));
  // The profile of another length (a sound that grew) fails its counts.
  const auto longer = MakeNoise("v2.wav", "90000s");
  std::filesystem::copy_file(longer, path, std::filesystem::copy_options::overwrite_existing);
  Ptr<WaveSound> grown = Open(path, 0x99);
  Build(grown, 0);
  Ptr<WaveSound> shortSound = Open(MakeNoise("v3.wav", "40000s"), 0x99);
  EXPECT_FALSE(p->SetSound(shortSound, 0));
  // Deleting.
  EXPECT_TRUE(Profiler::DeleteProfileFileOfGuid(MediaGuid(0, 0x99), 0));
  EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST_F(ProfilerFiles, StoppedBuildLeavesNoFileAndAGoneSoundFails) {
  const auto path = MakeNoise("stop.wav", "200000s");
  Ptr<WaveSound> sound = Open(path, 0xAB);
  Ptr<Profiler> profiler(new Profiler());
  profiler->SetSound(sound, 0);
  SyncEvent stop;
  stop.Set();
  EXPECT_FALSE(profiler->GenerateProfileFile(&stop, [] { return false; }));
  EXPECT_FALSE(std::filesystem::exists(NativeProfile(0xAB, 0)));
  EXPECT_TRUE(std::filesystem::is_empty(m_folder.Path() / "Profiles"));
  sound = nullptr;  // the profiler never keeps its sound alive
  EXPECT_FALSE(profiler->GenerateProfileFile(nullptr, [] { return false; }));
}

TEST_F(ProfilerFiles, SweepDeletesProfilesNotOpenedForNinetyDays) {
  ScopedManualClock clock(std::time(nullptr));
  profiles::ResetProfileDeletionForTest();
  const auto oldFile = m_folder.Path() / "Profiles" / "TXP_OLD_00.pfl";
  const auto newFile = m_folder.Path() / "Profiles" / "TXP_NEW_00.pfl";
  std::ofstream(oldFile) << "x";
  std::ofstream(newFile) << "x";
  ASSERT_TRUE(sound_test::Run("touch -a -d '100 days ago' '" + oldFile.string() + "'"));
  ASSERT_TRUE(sound_test::Run("touch -a -d '10 days ago' '" + newFile.string() + "'"));
  EXPECT_TRUE(profiles::PropogateProfileDeletion());
  EXPECT_FALSE(std::filesystem::exists(oldFile));
  EXPECT_TRUE(std::filesystem::exists(newFile));
  // Asleep for half an hour after a full pass.
  for (int i = 0; i < 3; ++i) profiles::PropogateProfileDeletion();
  EXPECT_FALSE(profiles::PropogateProfileDeletion());
  clock->AdvanceMilliseconds(1800001);
  EXPECT_TRUE(profiles::PropogateProfileDeletion());
  profiles::ResetProfileDeletionForTest();
}

}  // namespace
