// The noise generator: its level and type from the console's signal generator, the
// ten-second buffer played in a loop, and white noise within its gain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "effects/NoiseGenerator.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"

namespace {

TEST(NoiseGenerator, GainsAndBufferLengthsFollowTheConsole) {
  EXPECT_NEAR(NoiseGenerator::GainFor(0.0f, false), 1.226, 0.0005);
  EXPECT_NEAR(NoiseGenerator::GainFor(0.0f, true), 0.412, 0.0005);
  EXPECT_NEAR(NoiseGenerator::GainFor(-20.0f, false), 0.1226, 0.00005);

  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) model.StartUp();
  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_ON, 0);
  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_LEVEL, -60);
  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_MODE, 0);
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(48000));
  NoiseGenerator generator(&model);
  EXPECT_EQ(generator.GetBufferLength(), 480000);
  EXPECT_FALSE(generator.IsEnabled());
  std::vector<float> out(512, 7.0f);
  float* outputs[1] = {out.data()};
  EXPECT_FALSE(generator.Process(nullptr, outputs));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));

  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_ON, 1);
  EXPECT_TRUE(generator.IsEnabled());
  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_MODE, 1);
  EXPECT_TRUE(generator.IsPink());
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(96000));
  EXPECT_EQ(generator.GetBufferLength(), 960000);
  model.SetIntParameter(studio::MT_OSC, 0, studio::OSC_ON, 0);
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(48000));
}

// With a 512-sample block the last block starts at 479232 and the next at 0: the output
// repeats every 479744 samples and the last 256 of the buffer are never played.
TEST(NoiseGenerator, PlaysTheBufferInALoopOfWholeBlocks) {
  NoiseGenerator generator(nullptr);
  generator.Seed(1234);
  generator.SetLevel(0);
  generator.SetSampleRate(48000);
  generator.SetEnabled(true);
  ASSERT_TRUE(generator.SetBlockSize(512));
  const std::vector<float> buffer = generator.CopyBuffer();
  ASSERT_EQ(buffer.size(), 480000u);
  std::vector<float> out(512);
  float* outputs[1] = {out.data()};
  for (int block = 0; block < 937; ++block) ASSERT_TRUE(generator.Process(nullptr, outputs));
  EXPECT_EQ(generator.GetReadPosition(), 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), buffer.begin() + 479232));
  ASSERT_TRUE(generator.Process(nullptr, outputs));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), buffer.begin()));

  // White noise stays within its gain: the 15-bit source never gives full scale.
  float peak = 0.0f;
  double sum = 0.0;
  for (float v : buffer) {
    peak = std::max(peak, std::fabs(v));
    sum += v;
  }
  EXPECT_LE(peak, 1.2262f);
  EXPECT_GT(peak, 1.2f);
  EXPECT_NEAR(sum / double(buffer.size()), 0.0, 0.01);

  // The same seed gives the same noise; pink noise starts from cleared filter states.
  generator.Seed(1234);
  EXPECT_EQ(generator.CopyBuffer(), buffer);
  generator.SetPink(true);
  generator.Seed(99);
  const std::vector<float> pink = generator.CopyBuffer();
  generator.SetPink(false);
  generator.SetPink(true);
  generator.Seed(99);
  EXPECT_EQ(generator.CopyBuffer(), pink);
}

}  // namespace

namespace {

/// Averaged power spectrum (Hann window, `n` points, half overlap) of `x`.
std::vector<double> NoiseSpectrum(const std::vector<float>& x, size_t n) {
  std::vector<double> power(n / 2, 0.0);
  std::vector<std::complex<double>> a(n);
  size_t segments = 0;
  for (size_t at = 0; at + n <= x.size(); at += n / 2, ++segments) {
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
      a[i] = std::complex<double>(double(x[at + i]) * w, 0.0);
    }
    // Iterative radix-2 FFT.
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const std::complex<double> step = std::polar(1.0, -2.0 * M_PI / double(len));
      for (size_t i = 0; i < n; i += len) {
        std::complex<double> w(1.0, 0.0);
        for (size_t k = 0; k < len / 2; ++k, w *= step) {
          const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
          a[i + k] = u + v;
          a[i + k + len / 2] = u - v;
        }
      }
    }
    for (size_t k = 0; k < n / 2; ++k) power[k] += std::norm(a[k]);
  }
  for (double& p : power) p /= double(std::max<size_t>(segments, 1));
  return power;
}

/// Mean power in dB of the octave-wide bands centred on 125 Hz .. 8 kHz.
std::vector<double> NoiseOctaveBands(const std::vector<float>& x, double rate) {
  const size_t n = 8192;
  const std::vector<double> power = NoiseSpectrum(x, n);
  std::vector<double> bands;
  for (double centre = 125.0; centre <= 8000.0; centre *= 2.0) {
    const size_t lo = size_t(centre / std::sqrt(2.0) * double(n) / rate);
    const size_t hi = size_t(centre * std::sqrt(2.0) * double(n) / rate);
    double sum = 0.0;
    for (size_t k = lo; k < hi; ++k) sum += power[k];
    bands.push_back(10.0 * std::log10(sum / double(hi - lo)));
  }
  return bands;
}

/// The least-squares slope of band power in dB per octave.
double NoiseSlope(const std::vector<double>& bands) {
  const double n = double(bands.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    sx += double(i);
    sy += bands[i];
    sxx += double(i) * double(i);
    sxy += double(i) * bands[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Pink noise falls 3 dB an octave from 100 Hz to 10 kHz, measured as sox's own pink
// noise is; white noise is flat.
TEST(NoiseGenerator, PinkFallsThreeDecibelsAnOctaveLikeSoxsAndWhiteIsFlat) {
  NoiseGenerator generator(nullptr);
  generator.Seed(7);
  generator.SetLevel(0);
  generator.SetSampleRate(48000);
  const std::vector<float> white = generator.CopyBuffer();
  generator.SetPink(true);
  const std::vector<float> pink = generator.CopyBuffer();

  const std::vector<double> whiteBands = NoiseOctaveBands(white, 48000.0);
  for (double band : whiteBands) EXPECT_NEAR(band, whiteBands[whiteBands.size() / 2], 1.0);
  const double ours = NoiseSlope(NoiseOctaveBands(pink, 48000.0));
  EXPECT_NEAR(ours, -3.0, 0.5);

  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-noise");
  const std::string raw = (folder / "sox-pink.raw").string();
  ASSERT_EQ(std::system(("sox -n -r 48000 -t raw -e floating-point -b 32 -L '" + raw +
                         "' synth 10 pinknoise >/dev/null 2>&1").c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  std::vector<float> sox(480000);
  in.read(reinterpret_cast<char*>(sox.data()), std::streamsize(sox.size() * sizeof(float)));
  ASSERT_EQ(in.gcount(), std::streamsize(sox.size() * sizeof(float)));
  const double theirs = NoiseSlope(NoiseOctaveBands(sox, 48000.0));
  EXPECT_NEAR(theirs, -3.0, 0.5);
  EXPECT_NEAR(ours, theirs, 0.5);
}

}  // namespace
