// The audio clip's sample path: direct reads, gain, mute, phase, the EQ with its
// prebuffer, the live converter against sox's resampler, reverse play against sox's
// reverse, and the EQ's spectrum on white noise.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "base/DebugFlags.h"
#include "media/audio/ClipEq.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/ConfigSections.h"
#include "timeline/model/ClipEqModule.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

using namespace sample_path_test;

namespace {

/// Turns a debug switch on for one test.
class ScopedSwitch {
 public:
  // The old level is read in the initialiser list, before the body sets 1, so the destructor can
  // put it back.
  explicit ScopedSwitch(SDebug& flag) : m_flag(flag), m_old(flag.GetLevel()) { flag.SetLevel(1); }
  ~ScopedSwitch() { m_flag.SetLevel(m_old); }

 private:
  SDebug& m_flag;
  int32_t m_old;
};

// Sets the global live conversion quality for a scope. Scopes nest: the fixture sets 1, a test may
// set 0 inside it, and leaving in reverse order restores 1 first.
class ScopedLiveQuality {
 public:
  explicit ScopedLiveQuality(int quality) : m_old(g_liveSampleRateConversionQuality) {
    g_liveSampleRateConversionQuality = quality;
  }
  ~ScopedLiveQuality() { g_liveSampleRateConversionQuality = m_old; }

 private:
  int m_old;
};

// A sawtooth of period 1,000 from -0.5 up to 0.499, so a read that is off by a few samples gives
// different values. Sample 600 is 0.1, and so is sample 1,600: a shift by a whole period would not
// show.
std::vector<float> Ramp(int64_t n) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = float(i % 1000) / 1000.0f - 0.5f;
  return v;
}

// No automatic fade, so the clip's edges do not alter the compared samples; a 48 kHz project; live
// conversion on. The members are built before a test body and undone after it, so a test may
// override one with a local scope.
class ClipSamplePathTest : public ::testing::Test {
 protected:
  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedSampleRate rate48k{48000};
  ScopedLiveQuality liveOn{1};
};

TEST_F(ClipSamplePathTest, UnityClipDeliversTheSoundFromItsSourceOffset) {
  Ptr<MemorySound> sound(new MemorySound(Ramp(48000), 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetStart(SAMPLE64(int64_t(1000)));
  clip->SetSourceOffset(SAMPLE64(int64_t(100)));
  std::vector<float> out(512);
  // Timeline 1,500 lies 500 samples into the clip and the source offset adds 100, hence media
  // sample 600. No gain or EQ is set, so the comparison can be exact.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1500)), 512, 4, true, true, 0));
  for (int i = 0; i < 512; ++i) ASSERT_EQ(out[size_t(i)], sound->data[size_t(600 + i)]) << i;
}

TEST_F(ClipSamplePathTest, GainMutePhaseAndOfflineCases) {
  const std::vector<float> ramp = Ramp(4800);
  struct Case {
    const char* name;
    std::function<void(SimpleClip&, MemorySound&)> setUp;
    bool applyGain;
    bool expectedResult;
    float factor;  // output = factor x input
  };
  // Gains are in tenths of a decibel: -60 is -6 dB, a factor of 10^(-6/20), about 0.501. A muted
  // clip still reports a successful fill of zeros, while an offline one reports false and must
  // nevertheless zero the buffer.
  const std::vector<Case> cases = {
      {"gain -6 dB", [](SimpleClip& c, MemorySound&) { c.SetGainTenthsDb(-60); }, true, true,
       float(std::pow(10.0, -0.3))},
      {"gain not asked for", [](SimpleClip& c, MemorySound&) { c.SetGainTenthsDb(-60); }, false, true, 1.0f},
      {"muted", [](SimpleClip& c, MemorySound&) { c.SetMuted(true); }, true, true, 0.0f},
      {"phase inverted", [](SimpleClip& c, MemorySound&) { c.SetPhaseInverted(true); }, true, true, -1.0f},
      {"offline", [](SimpleClip& c, MemorySound&) { c.SetSound(Ptr<VSound>()); }, true, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<MemorySound> sound(new MemorySound(ramp, 48000));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    c.setUp(*clip, *sound);
    std::vector<float> out(256, 7.0f);
    EXPECT_EQ(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(10)), 256, 4, c.applyGain, false, 0),
              c.expectedResult);
    for (int i = 0; i < 256; ++i) ASSERT_NEAR(out[size_t(i)], c.factor * ramp[size_t(10 + i)], 1e-6f) << i;
  }
}

TEST_F(ClipSamplePathTest, BypassedClipIsSilentInPhantomTrackModeAndAFailedReadIsReported) {
  Ptr<MemorySound> sound(new MemorySound(Ramp(4800), 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  std::vector<float> out(64, 7.0f);
  {
    // The switch is on only in this block. The bypass flag stays set on the clip, so the fill
    // after the block shows that bypass alone does not silence it.
    ScopedSwitch mode(debugflags::ClipEqMode);
    clip->SetEqBypassed(true);
    EXPECT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(100)), 64, 4, true, true, 0));
    for (float v : out) ASSERT_EQ(v, 0.0f);
  }
  EXPECT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(100)), 64, 4, true, true, 0));
  EXPECT_NE(out[1], 0.0f);
  sound->fail = true;
  EXPECT_FALSE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(100)), 64, 4, true, true, 0));
  clip->SetRate(ClipRate{44100, 1});
  EXPECT_FALSE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(100)), 64, 4, true, true, 0));
}

TEST_F(ClipSamplePathTest, FirstEqFillPrebuffersWithinTheMediaAndAContinuationDoesNot) {
  Ptr<MemorySound> sound(new MemorySound(Ramp(48000), 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  EqSettings flat;
  clip->SetEqSettings(&flat);
  std::vector<float> out(256);
  // A first fill has no EQ history, so the read starts 1,000 samples early: 5,000 - 1,000 = 4,000,
  // and 1,000 + 256 = 1,256 samples in one request. The lead-in is not delivered; out[0] is still
  // media sample 5,000.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(5000)), 256, 4, true, true, 0));
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{4000, 1256}}));
  for (int i = 0; i < 256; ++i) ASSERT_NEAR(out[size_t(i)], sound->data[size_t(5000 + i)], 1e-5f) << i;
  // This fill starts where the last one ended, 5,000 + 256 = 5,256, so the filter state carries on
  // and just the 256 samples are read.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(5256)), 256, 4, true, true, 0));
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{5256, 256}}));
  // Near the media's start the prebuffer stops at the media origin.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(300)), 256, 4, true, true, 0));
  // Time 300 does not continue the last fill, so a prebuffer is due, but only 300 samples lie
  // before it: the read is 300 + 256 = 556 samples from 0.
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{0, 556}}));
  // 2-byte fills never run the EQ.
  std::vector<int16_t> shorts(256);
  ASSERT_TRUE(clip->FillBufferWithSamples(shorts.data(), SAMPLE64(int64_t(9000)), 256, 2, true, true, 0));
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{9000, 256}}));
  // Nor does a fill that does not ask for it, or one under the export switch.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(9000)), 256, 4, true, false, 0));
  g_applyClipEq = false;
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(20000)), 256, 4, true, true, 0));
  g_applyClipEq = true;
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{9000, 256}, {20000, 256}}));
}

TEST_F(ClipSamplePathTest, StandardRatesUseTheLiveConverterOthersAreStretched) {
  Ptr<MemorySound> sound(new MemorySound(Ramp(96000), 44100));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  std::vector<float> out(480);
  // 44.1 kHz in 48 kHz: blocks of 147 input samples per 160 output, two blocks of
  // lead-in before the block holding the request.
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(48000)), 480, 4, true, true, 0));
  auto requests = sound->TakeRequests();
  ASSERT_EQ(requests.size(), 1u);
  // 48,000 / 160 puts the request at block 300, whose input starts at 44,100; two blocks earlier
  // is 43,806. The 480 output samples are three blocks, and with two before and two after them the
  // read is 7 x 147 = 1,029 samples.
  EXPECT_EQ(requests[0].first, 300 * 147 - 2 * 147);
  EXPECT_EQ(requests[0].second, (3 + 2 + 2) * 147);
  // 44 kHz is no standard rate: the media is stretched.
  clip->SetRate(ClipRate{44000, 1});
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(48000)), 480, 4, true, true, 0));
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{44000, 440}}));
  // With live conversion off, 44.1 kHz is stretched too.
  clip->SetRate(ClipRate{44100, 1});
  ScopedLiveQuality off(0);
  ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(48000)), 480, 4, true, true, 0));
  EXPECT_EQ(sound->TakeRequests(), (std::vector<std::pair<int64_t, int32_t>>{{44100, 441}}));
}

// A fill that begins before the clip's start: the part before it is silence and the
// clip plays from its first sample, in one piece or in any fill size, on every read
// path. The clip's media has material before the clip (a source offset), which must
// not be heard either.
TEST_F(ClipSamplePathTest, TheClipIsSilentBeforeItsStartAndPlaysFromItWhateverTheFillSize) {
  struct Case {
    const char* name;
    ClipRate rate;
    int32_t soundRate;
    bool eq;
    double tolerance;  // against the clip's own render from its start
  };
  const Case cases[] = {
      {"direct", {-1, 1}, 48000, false, 0.0},
      {"direct with EQ", {-1, 1}, 48000, true, 1e-6},
      {"converted 44.1 kHz", {44100, 1}, 44100, false, 0.0},
      {"stretched 44 kHz", {44000, 1}, 44000, false, 0.01},
      {"reverse", {-48000, 1}, 48000, false, 0.0},
  };
  constexpr int64_t kStart = 5000, kBefore = 1700, kTotal = 6000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A slow tone above zero: no sample of the media is silent.
    std::vector<float> media(40000);
    for (size_t i = 0; i < media.size(); ++i) media[i] = 0.6f + 0.3f * float(std::sin(double(i) * 0.013));
    Ptr<MemorySound> sound(new MemorySound(media, c.soundRate));
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetRate(c.rate);
    clip->SetStart(SAMPLE64(kStart));
    clip->SetDuration(SAMPLE64(int64_t(20000)));
    // The offset exceeds the 1,700 samples rendered before the clip, so in forward play there is
    // real, non-zero media at those times, and a missing silence check would show up in the
    // output.
    clip->SetSourceOffset(SAMPLE64(int64_t(3000)));
    if (c.eq) {
      EqSettings settings;
      settings.band[0] = EqBand{1, 1000, 60, 1000};
      clip->SetEqSettings(&settings);
    }
    // The clip from its start, in one piece.
    const std::vector<float> reference = Render(*clip, kStart, kTotal - kBefore, int32_t(kTotal - kBefore), c.eq);
    ASSERT_EQ(reference.size(), size_t(kTotal - kBefore));
    // A render that came out silent would otherwise match itself at each fill size.
    ASSERT_NE(reference[0], 0.0f);
    // The clip's start falls inside a fill for each size. With 37, the first 45 fills end at
    // 1,665, and the next holds 35 silent samples and then the first two of the clip.
    for (int32_t block : {int32_t(kTotal), 1000, 512, 37}) {
      SCOPED_TRACE("fills of " + std::to_string(block));
      const std::vector<float> out = Render(*clip, kStart - kBefore, kTotal, block, c.eq);
      ASSERT_EQ(out.size(), size_t(kTotal));
      for (int64_t i = 0; i < kBefore; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << i;
      for (int64_t i = kBefore; i < kTotal; ++i) {
        ASSERT_NEAR(out[size_t(i)], reference[size_t(i - kBefore)], c.tolerance) << i;
      }
    }
  }
}

// The live converter against sox's very-high-quality resampler: a 44.1 kHz clip in a
// 48 kHz project, with our converter and with libsamplerate.
class ClipLiveSrcSoxTest : public ClipSamplePathTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClipLiveSrcSoxTest, MatchesSoxRateAfterAlignment) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("clip-src");
  const auto in = folder / "in.f32";
  const auto ref = folder / "ref.f32";
  // The sinc stage is a low-pass at 10 kHz, far below the input's 22.05 kHz limit, so how either
  // resampler rolls off near that limit does not weigh on the comparison.
  ASSERT_TRUE(Sox("-n " + RawFloat(44100) + " '" + in.string() + "' synth 3 whitenoise gain -12 sinc -10k"));
  ASSERT_TRUE(Sox(RawFloat(44100) + " '" + in.string() + "' " + RawFloat(48000) + " '" + ref.string() + "' rate -v"));
  const std::vector<float> reference = ReadFloats(ref);
  ASSERT_GT(reference.size(), 140000u);

  std::unique_ptr<ScopedSwitch> lsr;
  if (GetParam()) lsr = std::make_unique<ScopedSwitch>(debugflags::SrcUseNewSrc);
  Ptr<MemorySound> sound(new MemorySound(ReadFloats(in), 44100));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  const std::vector<float> out = Render(*clip, 0, 144000, 4800);
  ASSERT_EQ(out.size(), 144000u);

  double best = -1000.0;
  int bestLag = 0;
  // Tries each lag and keeps the one with the best signal-to-noise ratio; a positive lag means the
  // clip's output is late. Indices 2,000 to 139,999 leave room for a shift of 32 either way within
  // 144,000 samples and keep the signal's start and end out of the sums.
  for (int lag = -32; lag <= 32; ++lag) {
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = 2000; i < 140000; ++i) {
      const double r = reference[i];
      const double d = r - out[size_t(int64_t(i) + lag)];
      signal += r * r;
      noise += d * d;
    }
    const double snr = 10.0 * std::log10(signal / std::max(noise, 1e-30));
    if (snr > best) {
      best = snr;
      bestLag = lag;
    }
  }
  // 60 dB means the error's energy is at most a millionth of the signal's. The best lag must also
  // be 0, so the converter has to make up for its own filter delay.
  EXPECT_GE(best, 60.0) << "lag " << bestLag;
  EXPECT_EQ(bestLag, 0);
}

INSTANTIATE_TEST_SUITE_P(BothConverters, ClipLiveSrcSoxTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "libsamplerate" : "polyphase"; });

TEST_F(ClipSamplePathTest, ReverseClipEqualsSoxReverse) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("clip-reverse");
  const auto in = folder / "in.f32";
  const auto rev = folder / "rev.f32";
  ASSERT_TRUE(Sox("-n " + RawFloat(48000) + " '" + in.string() + "' synth 0.51 whitenoise gain -6"));
  ASSERT_TRUE(Sox(RawFloat(48000) + " '" + in.string() + "' " + RawFloat(48000) + " '" + rev.string() + "' reverse"));
  const std::vector<float> reference = ReadFloats(rev);
  ASSERT_EQ(reference.size(), 24480u);

  Ptr<MemorySound> sound(new MemorySound(ReadFloats(in), 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetRate(ClipRate{-48000, 1});
  const std::vector<float> out = Render(*clip, 0, int64_t(reference.size()), 1000);
  ASSERT_EQ(out.size(), reference.size());
  // Reversal only reorders samples, so the result has to match bit for bit, with no tolerance.
  EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * 4), 0);
}

// The magnitude of the designed cascade at `hz`, in dB.
double EqResponseDb(const EqSettings& settings, double hz, double rate) {
  EqCoefficients c;
  DesignClipEq(settings, c, rate);
  // z1 is a delay of one sample at this frequency, a point on the unit circle, and z2 a delay of
  // two. The product of the sections' transfer functions is the cascade's response.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = c.inputGain;
  for (int i = 0; i < c.sectionCount; ++i) {
    const auto& s = c.section[i];
    // The feedback terms are subtracted in the denominator because the coefficients count as added
    // in the recursion: y = x + ff1 x1 + ff2 x2 + fb1 y1 + fb2 y2.
    h *= (1.0 + double(s.feedforward1) * z1 + double(s.feedforward2) * z2) /
         (1.0 - double(s.feedback1) * z1 - double(s.feedback2) * z2);
  }
  return 20.0 * std::log10(std::abs(h));
}

void Fft(std::vector<std::complex<double>>& a) {
  // An in-place radix-2 transform without scaling. The size has to be a power of two, since both
  // the reordering and the doubling of len rely on it.
  const size_t n = a.size();
  // Puts the elements in bit-reversed order, with j counting up from the top bit. For n = 8, i =
  // 1, 2, 3 give j = 4, 2, 6. Swapping only when i < j exchanges a pair once; without the test it
  // would be swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> wn = 1.0;
      for (size_t k = 0; k < len / 2; ++k, wn *= w) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * wn;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Averaged power spectrum (Hann window, half overlap).
std::vector<double> PowerSpectrum(const std::vector<float>& x, size_t n) {
  std::vector<double> power(n / 2 + 1, 0.0);
  // Windows start n / 2 apart and a tail shorter than n is dropped: 192,000 samples with n = 2,048
  // give 186 windows. The sum is not divided by that count, which cancels when spectra of equally
  // long signals are compared.
  for (size_t at = 0; at + n <= x.size(); at += n / 2) {
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
      a[i] = double(x[at + i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    }
    Fft(a);
    for (size_t k = 0; k <= n / 2; ++k) power[k] += std::norm(a[k]);
  }
  return power;
}

TEST_F(ClipSamplePathTest, BellEqOnWhiteNoiseHasTheEqualisersSpectrum) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("clip-eq");
  const auto in = folder / "noise.f32";
  ASSERT_TRUE(Sox("-n " + RawFloat(48000) + " '" + in.string() + "' synth 4 whitenoise gain -12"));
  const std::vector<float> noise = ReadFloats(in);
  ASSERT_EQ(noise.size(), 192000u);

  EqSettings settings;
  settings.band[0] = EqBand{1, 1000, 60, 1000};  // bell, 1 kHz, +6 dB, Q 1
  settings.band[1] = EqBand{1, 6000, -90, 2000};  // bell, 6 kHz, -9 dB, Q 2
  Ptr<MemorySound> sound(new MemorySound(noise, 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetEqSettings(&settings);
  const std::vector<float> out = Render(*clip, 0, int64_t(noise.size()), 4096, true);
  ASSERT_EQ(out.size(), noise.size());

  constexpr size_t n = 2048;
  const std::vector<double> before = PowerSpectrum(noise, n);
  const std::vector<double> after = PowerSpectrum(out, n);
  double worst = 0.0;
  // Bins are 48,000 / 2,048 = 23.4 Hz apart, so the range runs from about 94 Hz to 23 kHz and
  // leaves out the bins next to zero and to the Nyquist limit.
  for (size_t k = 4; k < n / 2 - 40; ++k) {
    const double hz = double(k) * 48000.0 / double(n);
    // Dividing by the input's own spectrum removes the noise's random shape and leaves the EQ's
    // gain. These are powers, hence the factor 10 and not 20.
    const double measured = 10.0 * std::log10(after[k] / before[k]);
    const double expected = EqResponseDb(settings, hz, 48000.0);
    worst = std::max(worst, std::fabs(measured - expected));
  }
  EXPECT_LE(worst, 0.5);
  // The loop above only shows that the render follows the design. These two checks tie the design
  // to the settings; the 0.6 dB leaves room for each bell's small effect at the other's centre.
  EXPECT_NEAR(EqResponseDb(settings, 1000.0, 48000.0), 6.0, 0.6);
  EXPECT_NEAR(EqResponseDb(settings, 6000.0, 48000.0), -9.0, 0.6);
}

}  // namespace

namespace {

// Behaviour 1 fades the clip's own fade edges, 2 also its soft-edit edges, 0 neither.
TEST_F(ClipSamplePathTest, OwnFadesFollowTheFadeBehaviour) {
  const std::vector<float> level(48000, 0.5f);
  Ptr<MemorySound> sound(new MemorySound(level, 48000));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
  clip->SetDuration(SAMPLE64(int64_t(9600)));
  clip->SetFadeInLength(SAMPLE64(int64_t(480)));
  std::vector<float> out(9600);
  const auto fill = [&](int32_t behaviour) {
    std::fill(out.begin(), out.end(), 7.0f);
    ASSERT_TRUE(clip->FillBufferWithSamples(out.data(), SAMPLE64(), 9600, 4, true, false, behaviour));
  };
  fill(0);
  EXPECT_EQ(out[0], 0.5f);
  fill(1);
  EXPECT_LT(std::fabs(out[0]), 0.05f);
  EXPECT_GT(out[479], 0.45f);
  EXPECT_EQ(out[1000], 0.5f);
  EXPECT_EQ(out[9599], 0.5f);  // no own fade-out

  // A soft-edit fade-out (the automatic length) is played with behaviour 2 only.
  ScopedAutoFade automatic(SAMPLE64(int64_t(240)));
  fill(1);
  EXPECT_EQ(out[9599], 0.5f);
  // The 240-sample fade-out starts at 9,600 - 240 = 9,360, so sample 5,000 keeps the full level.
  // The clip was built while the automatic length was 0, so a change of that length has to reach
  // existing clips.
  fill(2);
  EXPECT_LT(std::fabs(out[9599]), 0.05f);
  EXPECT_EQ(out[5000], 0.5f);
}

}  // namespace
