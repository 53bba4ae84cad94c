// An audio clip's waveform values, taken from the profile of a sox-made sound and
// checked against peaks computed here from sox's own samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "media/audio/Profiler.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/WaveSound.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

constexpr int64_t kLength = 200000;

std::u16string ProgramPath(const std::filesystem::path& path) {
  std::u16string out = u"Z:";
  for (char c : path.string()) out.push_back(c == '/' ? u'\\' : char16_t(c));
  return out;
}

class ClipProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
    SetBaseDirectory(ProgramPath(m_folder.Path()).c_str());
    std::filesystem::create_directories(m_folder.Path() / "Profiles");
    const auto path = m_folder.Path() / "noise.wav";
    ASSERT_TRUE(sound_test::Run("sox -n -r 48000 -c 1 -b 16 '" + path.string() + "' synth " +
                                std::to_string(kLength) + "s whitenoise"));
    const std::vector<uint8_t> raw = sound_test::SoxChannel(path, 0, 16, m_folder.Path());
    m_samples.resize(raw.size() / 2);
    for (size_t i = 0; i < m_samples.size(); ++i) m_samples[i] = int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
    ASSERT_EQ(int64_t(m_samples.size()), kLength);
    m_sound = new WaveSound();
    ASSERT_TRUE(m_sound->SetFilename(sound_test::Wide(path).c_str()));
    m_sound->SetGuid(MediaGuid(0, 0x7A11));
    m_profiler = new Profiler();
    m_profiler->SetSound(Ptr<VSound>(m_sound), 0);
    ASSERT_TRUE(m_profiler->GenerateProfileFile(nullptr, [] { return false; }));
    ASSERT_TRUE(m_profiler->IsValid());
  }
  void TearDown() override { SetBaseDirectory(u""); }

  /// The magnitude peak of samples [from, to).
  int16_t Peak(int64_t from, int64_t to) const {
    int16_t hi = m_samples[size_t(from)], lo = hi;
    for (int64_t i = from; i < to; ++i) {
      hi = std::max(hi, m_samples[size_t(i)]);
      lo = std::min(lo, m_samples[size_t(i)]);
    }
    return std::max<int16_t>(hi, int16_t(~lo));
  }

  /// A clip of the sound at timeline 10,000 playing media from 6,400 for 100,000
  /// samples, with the profile as the sound's component.
  Ptr<SimpleClip> MakeClip() {
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(m_sound)));
    clip->SetStart(S(10000));
    clip->SetSourceOffset(S(6400));
    clip->SetDuration(S(100000));
    clip->SetComponent(Ptr<VObject>(m_profiler));
    return clip;
  }
  static SAMPLE64 S(int64_t samples) { return SAMPLE64(samples); }

  ScopedSampleRate m_rate48k{48000};
  ScopedTempFolder m_folder{"orvix-clip-profile"};
  std::vector<int16_t> m_samples;
  Ptr<WaveSound> m_sound;
  Ptr<Profiler> m_profiler;
};

TEST_F(ClipProfileTest, ValuesArePeaksOfTheClipsStretchAtEachLevel) {
  Ptr<SimpleClip> clip = MakeClip();
  ASSERT_TRUE(clip->HasComponent());
  // Time start + 640 plays media sample 7,040 (a whole number of 64s and of 320s);
  // values come from the level's own grid, so a level-1600 request starts at 6,400.
  for (auto [step, first] : {std::pair{64, 7040}, std::pair{320, 7040}, std::pair{1600, 6400}, std::pair{128, 7040}}) {
    SCOPED_TRACE(step);
    std::vector<int16_t> values(40, -1);
    ASSERT_TRUE(clip->FillBufferWithProfiles(values.data(), S(10640), 40, double(step), nullptr));
    for (int32_t i = 0; i < 40; ++i) {
      const int64_t from = first + int64_t(i) * step;
      ASSERT_EQ(values[size_t(i)], Peak(from, from + step)) << i;
    }
  }
  // Below the finest level the sound's own samples are read.
  std::vector<int16_t> fine(20);
  ASSERT_TRUE(clip->FillBufferWithProfiles(fine.data(), S(10640), 20, 1.0, nullptr));
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(fine[size_t(i)], m_samples[size_t(7040 + i)]) << i;
}

TEST_F(ClipProfileTest, ClipGainAndExtraGainScaleTheValues) {
  Ptr<SimpleClip> clip = MakeClip();
  std::vector<int16_t> plain(30), scaled(30);
  ASSERT_TRUE(clip->FillBufferWithProfiles(plain.data(), S(10640), 30, 64.0, nullptr));
  clip->SetGainTenthsDb(-40);
  int32_t extra = -20;  // together -6 dB
  ASSERT_TRUE(clip->FillBufferWithProfiles(scaled.data(), S(10640), 30, 64.0, &extra));
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_NEAR(scaled[i], plain[i] * std::pow(10.0, -6.0 / 20.0), 1.0) << i;
  }
  // Gains that cancel leave the values alone.
  extra = 40;
  ASSERT_TRUE(clip->FillBufferWithProfiles(scaled.data(), S(10640), 30, 64.0, &extra));
  EXPECT_EQ(scaled, plain);
}

TEST_F(ClipProfileTest, AClipAtTwiceTheRateCoversTwiceTheMedia) {
  Ptr<SimpleClip> clip = MakeClip();
  clip->SetRate(ClipRate{96000, 1});
  // Time start + 320 plays media (320 + 6,400) x 2 = 13,440; each value covers 128.
  std::vector<int16_t> values(30);
  ASSERT_TRUE(clip->FillBufferWithProfiles(values.data(), S(10320), 30, 64.0, nullptr));
  for (int32_t i = 0; i < 30; ++i) {
    const int64_t from = 13440 + int64_t(i) * 128;
    ASSERT_EQ(values[size_t(i)], Peak(from, from + 128)) << i;
  }
}

TEST_F(ClipProfileTest, AReverseClipShowsItsStretchBackwards) {
  Ptr<SimpleClip> clip = MakeClip();
  clip->SetDuration(S(100032));
  clip->SetRate(ClipRate{-48000, 1});
  ASSERT_LT(clip->GetRateRatio(), 0.0);
  // The clip starts at the end of its stretch of media: 6,400 + 100,032 = 106,432
  // (1,663 x 64), and each later value lies 64 samples further back.
  std::vector<int16_t> values(30);
  ASSERT_TRUE(clip->FillBufferWithProfiles(values.data(), S(10000), 30, 64.0, nullptr));
  for (int32_t i = 0; i < 30; ++i) {
    const int64_t to = 106432 - int64_t(i) * 64;
    ASSERT_EQ(values[size_t(i)], Peak(to - 64, to)) << i;
  }
}

TEST_F(ClipProfileTest, WithoutAValidProfileTheValuesAreZero) {
  Ptr<SimpleClip> clip = MakeClip();
  std::vector<int16_t> values(10, 5);
  EXPECT_TRUE(clip->FillBufferWithProfiles(values.data(), S(10640), 0, 64.0, nullptr));
  EXPECT_EQ(values[0], 5);

  // No profile for the clip's channel.
  clip->SetMediaChannel(1);
  EXPECT_FALSE(clip->HasComponent());
  EXPECT_FALSE(clip->FillBufferWithProfiles(values.data(), S(10640), 10, 64.0, nullptr));
  EXPECT_EQ(values, std::vector<int16_t>(10, 0));

  // A profiler that has no file.
  Ptr<SimpleClip> plain(new SimpleClip(Ptr<VSound>(m_sound)));
  Ptr<Profiler> empty(new Profiler());
  plain->SetComponent(Ptr<VObject>(empty));
  std::fill(values.begin(), values.end(), int16_t(5));
  EXPECT_FALSE(plain->FillBufferWithProfiles(values.data(), S(0), 10, 64.0, nullptr));
  EXPECT_EQ(values, std::vector<int16_t>(10, 0));

  // An offline clip answers false and leaves the buffer alone.
  Ptr<SimpleClip> offline(new SimpleClip());
  std::fill(values.begin(), values.end(), int16_t(5));
  EXPECT_FALSE(offline->FillBufferWithProfiles(values.data(), S(0), 10, 64.0, nullptr));
  EXPECT_EQ(values[0], 5);
}

}  // namespace
