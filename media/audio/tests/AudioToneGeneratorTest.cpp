// AudioToneGenerator: the tone against sox's own sine, the fades, the sample rate of
// the time domain, and buffers that always hold what they say.
#include "media/audio/AudioToneGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "base/Ptr.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

namespace {

std::vector<float> Samples(const AudioToneGenerator& tone) {
  std::vector<float> out(size_t(tone.GetSampleCount()));
  if (!out.empty()) std::memcpy(out.data(), tone.GetSamples(), out.size() * sizeof(float));
  return out;
}

/// Restores the time domain's sample rate.
class ToneTest : public testing::Test {
 protected:
  ~ToneTest() override { SetSystemSampleRate(48000, 1); }
};

// Between its fades the tone is sox's sine of the same frequency and level.
TEST_F(ToneTest, ToneIsSoxsSineBetweenLinearFades) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    int32_t rate;
    float frequency;
    uint32_t period;
  } cases[] = {{48000, 1000.0f, 48}, {44100, 441.0f, 100}};
  ScopedTempFolder folder("orvix-tone");
  for (const Case& c : cases) {
    ASSERT_TRUE(SetSystemSampleRate(c.rate, 1));
    Ptr<AudioToneGenerator> tone(new AudioToneGenerator(4800, c.frequency, 0.5f));
    EXPECT_EQ(tone->GetPeriod(), c.period);
    EXPECT_EQ(tone->GetRateNumerator(), c.rate);
    EXPECT_EQ(tone->GetRateDenominator(), 1);
    EXPECT_EQ(tone->GetChannels(), 1);
    EXPECT_EQ(tone->GetBytesPerSample(), 4);
    const std::vector<float> got = Samples(*tone);
    ASSERT_EQ(got.size(), 4800u);

    const auto raw = folder.Path() / "sine.raw";
    ASSERT_TRUE(sound_test::Run("sox -r " + std::to_string(c.rate) + " -n -e floating-point -b 32 -c 1 -t raw '" +
                                raw.string() + "' synth 4800s sine " + std::to_string(int(c.frequency)) + " vol 0.5"));
    ASSERT_EQ(std::filesystem::file_size(raw), 4800u * 4);
    std::vector<float> sox(4800);
    std::ifstream(raw, std::ios::binary).read(reinterpret_cast<char*>(sox.data()), std::streamsize(4800 * 4));
    for (size_t i = 0; i < got.size(); ++i) {
      double expected = sox[i];
      if (i < 100) expected = expected * double(i) / 100.0;                // fade in
      if (i >= 4700) expected = expected * double(4800 - i) / 100.0;      // fade out
      ASSERT_NEAR(got[i], expected, 1e-6) << c.rate << " at " << i;
    }
  }
}

TEST_F(ToneTest, FieldsFollowEachRequest) {
  Ptr<AudioToneGenerator> tone(new AudioToneGenerator(1000, 0.0f, 0.25f));
  // 0 Hz is taken as 1 Hz: a period of a whole second.
  EXPECT_EQ(tone->GetFrequency(), 1.0f);
  EXPECT_EQ(tone->GetRequestedFrequency(), 0.0f);
  EXPECT_EQ(tone->GetPeriod(), 48000u);
  EXPECT_EQ(tone->GetAmplitudeInUse(), 0.25f);
  EXPECT_STREQ(tone->GetClassName(), "AudioToneGenerator");

  // A new length and amplitude take effect with the next frequency.
  tone->SetLength(200);
  tone->SetAmplitude(1.0f);
  EXPECT_EQ(tone->GetAmplitudeInUse(), 0.25f);
  tone->SetFrequency(2000.0f);
  EXPECT_EQ(tone->GetFrequency(), 2000.0f);
  EXPECT_EQ(tone->GetRequestedFrequency(), 2000.0f);
  EXPECT_EQ(tone->GetAmplitudeInUse(), 1.0f);
  EXPECT_EQ(tone->GetPeriod(), 24u);
  // 200 samples are too few for two fades: none, and a full-level sine from the start.
  const std::vector<float> got = Samples(*tone);
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got[0], 0.0f);
  EXPECT_NEAR(got[6], 1.0f, 1e-6);
  EXPECT_NEAR(got[199], std::sin(199 % 24 * 3.1415926535 * 2 / 24), 1e-6);
  // 201 samples take them.
  tone->SetLength(201);
  tone->SetFrequency(2000.0f);
  EXPECT_NEAR(Samples(*tone)[6], 0.06f, 1e-6);
}

// Whatever the frequency, the buffer holds the tone or silence, never what the block
// held before; a length nobody can hold gives no samples instead of a huge block.
TEST_F(ToneTest, FrequenciesWithoutAPeriodGiveSilence) {
  Ptr<AudioToneGenerator> tone(new AudioToneGenerator(4800, 1000.0f, 1.0f));
  ASSERT_EQ(tone->GetPeriod(), 48u);
  for (float f : {96000.0f, -1000.0f, std::numeric_limits<float>::quiet_NaN(),
                  std::numeric_limits<float>::infinity(), 1e-30f}) {
    tone->SetFrequency(f);
    EXPECT_EQ(tone->GetPeriod(), 0u) << f;
    const std::vector<float> got = Samples(*tone);
    ASSERT_EQ(got.size(), 4800u) << f;
    for (float v : got) ASSERT_EQ(v, 0.0f) << f;
  }
  tone->SetLength(std::numeric_limits<int32_t>::max());
  tone->SetFrequency(1000.0f);
  EXPECT_EQ(tone->GetSampleCount(), 0);
  EXPECT_EQ(tone->GetSamples(), nullptr);
  tone->SetLength(-5);
  tone->SetFrequency(1000.0f);
  EXPECT_EQ(tone->GetSampleCount(), 0);
}

}  // namespace
