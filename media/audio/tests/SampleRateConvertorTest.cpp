#include "media/audio/SampleRateConvertor.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "media/audio/MultiChannelSampleRateConvertor.h"
#include "media/audio/SingleChannelSampleRateConvertor.h"
#include "media/audio/tests/MediaTestSupport.h"

using media_test::LogCapture;

namespace {

/// The float kernel as a plain, direct sum: output j lies at input time j x M / L, so
/// its centre sample is c = ceil(j x M / L) and its phase p = c x L - j x M; sample
/// c + k (zero outside the stream, k = -taps .. taps) takes coefficient |k x L + p|
/// when that is inside the table. Products are summed in double, oldest sample first,
/// as the converter's kernel did before its inner products were vectorised: this is
/// that kernel's output, to the bit, for a whole stream fed in any blocks and drained.
std::vector<float> ReferenceFloatStream(const SampleRateConvertor& design, const std::vector<float>& x) {
  const int64_t n = int64_t(x.size());
  const int64_t l = design.GetL(), m = design.GetM(), taps = design.GetTapsPerSide();
  const int64_t count = n == 0 ? 0 : (n - 1) * l / m + 1;
  std::vector<float> out(static_cast<size_t>(count));
  for (int64_t j = 0; j < count; ++j) {
    const int64_t c = (j * m + l - 1) / l;
    const int64_t p = c * l - j * m;
    double acc = 0.0;
    for (int64_t k = -taps; k <= taps; ++k) {
      const int64_t i = k < 0 ? -k * l - p : k * l + p;
      if (i >= design.GetTableSize()) continue;
      const double sample = (c + k < 0 || c + k >= n) ? 0.0 : double(x[size_t(c + k)]);
      acc += sample * double(float(design.GetCoefficient(i)));
    }
    out[size_t(j)] = float(acc);
  }
  return out;
}

/// The blocked kernel's sums as its description gives them, one output at a time: the
/// span of output j starts at input sample c - taps (c and p as above), whose place in
/// its group of eight, s, counts from the stream's start with its `taps` priming zeros;
/// row (p, s) holds s zeros, then the 2 x taps + 1 coefficients of phase p, then zeros
/// to whole vectors of eight. Lane i adds, by fused multiply-adds in float, the
/// products of slots i, i + 8, ... against the samples from the group's start; the
/// lanes are then added (0+1)+(2+3) + (4+5)+(6+7).
std::vector<float> ReferenceBlockedStream(const SampleRateConvertor& design, const std::vector<float>& x) {
  const int64_t n = int64_t(x.size());
  const int64_t l = design.GetL(), m = design.GetM(), taps = design.GetTapsPerSide();
  const int64_t slots = 2 * taps + 1;
  const int64_t vectors = (7 + slots + 7) / 8;
  const int64_t count = n == 0 ? 0 : (n - 1) * l / m + 1;
  std::vector<float> out(static_cast<size_t>(count));
  for (int64_t j = 0; j < count; ++j) {
    const int64_t c = (j * m + l - 1) / l;
    const int64_t p = c * l - j * m;
    const int64_t s = c % 8;  // history index c - taps + taps
    const int64_t base = c - taps - s;
    float lane[8];
    for (int64_t i = 0; i < 8; ++i) {
      float acc = 0.0f;
      for (int64_t v = 0; v < vectors; ++v) {
        const int64_t t = 8 * v + i - s;
        float h = 0.0f;
        if (t >= 0 && t < slots) {
          const int64_t k = t - taps;
          const int64_t index = k < 0 ? -k * l - p : k * l + p;
          if (index < design.GetTableSize()) h = float(design.GetCoefficient(index));
        }
        const int64_t at = base + 8 * v + i;
        const float sample = at < 0 || at >= n ? 0.0f : x[size_t(at)];
        acc = std::fma(sample, h, acc);
      }
      lane[i] = acc;
    }
    out[size_t(j)] = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
  }
  return out;
}

/// Every form of the inner products this processor runs.
std::vector<SampleRateConvertor::VectorLevel> RunnableLevels() {
  std::vector<SampleRateConvertor::VectorLevel> levels;
  for (int v = 0; v <= int(SampleRateConvertor::BestVectorLevel()); ++v) levels.push_back(SampleRateConvertor::VectorLevel(v));
  return levels;
}

/// Holds the converters to one form for the life of the object.
struct VectorLevelLimit {
  explicit VectorLevelLimit(SampleRateConvertor::VectorLevel level) { SampleRateConvertor::LimitVectorLevel(level); }
  ~VectorLevelLimit() { SampleRateConvertor::LimitVectorLevel(SampleRateConvertor::BestVectorLevel()); }
};

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<float> ReadFloats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::vector<float> v(size_t(in.tellg()) / sizeof(float));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
  return v;
}

/// A scratch folder of its own, removed at the end.
struct ScratchFolder {
  std::filesystem::path path;
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-src-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
};

/// A full-scale logarithmic sine sweep made by sox, as raw mono floats.
std::vector<float> SoxSweep(const std::filesystem::path& folder, uint32_t rate, double seconds, const std::string& range,
                            const std::string& gain) {
  const std::filesystem::path file = folder / ("sweep" + std::to_string(rate) + ".f32");
  if (!Shell("sox -n -r " + std::to_string(rate) + " -c 1 -e floating-point -b 32 -t raw '" + file.string() +
             "' synth " + std::to_string(seconds) + " sine " + range + " gain " + gain)) {
    return {};
  }
  return ReadFloats(file);
}

/// Runs a whole stream through a configured converter: one Process call per block,
/// then Drain until it gives nothing.
template <typename T>
std::vector<T> RunStream(SampleRateConvertor& src, const std::vector<T>& input, const std::vector<int64_t>& blocks) {
  std::vector<T> out;
  size_t at = 0;
  size_t b = 0;
  while (at < input.size()) {
    const int64_t n = std::min<int64_t>(blocks[b++ % blocks.size()], int64_t(input.size() - at));
    std::vector<T> chunk(size_t(double(n) * src.GetL() / std::max<uint32_t>(src.GetM(), 1) * 2 + 64 + n * 16));
    const int64_t got = src.Process(n, input.data() + at, chunk.data(), int64_t(chunk.size()));
    EXPECT_EQ(src.TakeLastError(), 0);
    out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    at += size_t(n);
  }
  std::vector<T> tail(4096);
  for (int64_t got; (got = src.Drain(int64_t(tail.size()), tail.data())) > 0;) {
    out.insert(out.end(), tail.begin(), tail.begin() + got);
  }
  return out;
}

std::vector<float> Sine(int64_t n, double frequency, double rate, double amplitude) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) v[size_t(i)] = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
  return v;
}

/// Signal-to-difference ratio in dB of `got` against `reference`, over [from, to).
double SnrDb(const std::vector<float>& reference, const std::vector<float>& got, size_t from, size_t to) {
  double signal = 0.0, noise = 0.0;
  for (size_t i = from; i < to; ++i) {
    signal += double(reference[i]) * reference[i];
    const double d = double(got[i]) - reference[i];
    noise += d * d;
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

}  // namespace

TEST(SampleRateConvertor, DesignsTheTableForTheReducedRatio) {
  SampleRateConvertor src;
  src.SetFormat(2, 48000, 44100);
  int16_t in[10] = {}, out[64];
  src.Process(10, in, out, 64);
  EXPECT_EQ(src.TakeLastError(), 0);
  EXPECT_EQ(src.GetM(), 160u);
  EXPECT_EQ(src.GetL(), 147u);
  EXPECT_EQ(src.GetTableSize(), 7351);
  // Every phase of the table sums to about 1: unity gain at DC.
  for (uint32_t phase : {0u, 1u, 73u, 146u}) {
    double sum = 0.0;
    for (int64_t i = phase; i < src.GetTableSize(); i += 147) sum += src.GetCoefficient(i);
    for (int64_t i = 147 - phase; i < src.GetTableSize() && phase != 0; i += 147) sum += src.GetCoefficient(i);
    if (phase == 0)
      for (int64_t i = 147; i < src.GetTableSize(); i += 147) sum += src.GetCoefficient(i);
    EXPECT_NEAR(sum, 1.0, 0.002) << "phase " << phase;
  }
}

TEST(SampleRateConvertor, ErrorsLeaveNoOutput) {
  int16_t in[4] = {1, 2, 3, 4}, out[16];
  {
    SampleRateConvertor src;  // never set up
    EXPECT_EQ(src.Process(4, in, out, 16), 0);
    EXPECT_EQ(src.TakeLastError(), SampleRateConvertor::kNotSetUp);
    EXPECT_EQ(src.TakeLastError(), 0);
  }
  {
    SampleRateConvertor src;
    src.SetFormat(2, 44100, 48000);
    ASSERT_TRUE(src.SetFilter(24000, 12.0));  // cutoff 48000 above 44100
    EXPECT_EQ(src.Process(4, in, out, 16), 0);
    EXPECT_EQ(src.TakeLastError(), SampleRateConvertor::kCutoffTooHigh);
    EXPECT_FALSE(src.SetFilter(0, 0.5));
    EXPECT_FALSE(src.SetFilter(0, 50.5));
    EXPECT_FALSE(src.SetTapsPerSide(2049));
    EXPECT_TRUE(src.SetTapsPerSide(2048));
  }
  {
    SampleRateConvertor src;
    src.SetFormat(2, 48000, 44099);
    ASSERT_TRUE(src.SetTapsPerSide(100));
    EXPECT_EQ(src.Process(4, in, out, 16), 0);
    EXPECT_EQ(src.TakeLastError(), SampleRateConvertor::kTableTooLarge);
    ASSERT_TRUE(src.SetTapsPerSide(50));  // 2,204,951 coefficients of 2 bytes fit
    src.Process(4, in, out, 16);
    EXPECT_EQ(src.TakeLastError(), 0);
    EXPECT_EQ(src.GetL(), 44099u);
    src.FreeBuffers();
    EXPECT_FALSE(src.IsActive());
    EXPECT_EQ(src.Process(4, in, out, 16), 0);
    EXPECT_EQ(src.TakeLastError(), SampleRateConvertor::kNotSetUp);
  }
}

TEST(SampleRateConvertor, EqualRatesPassSamplesThroughWithoutDelay) {
  // The centre coefficient is exactly 1.0 here; it must not wrap in the 16-bit table.
  std::vector<int16_t> in(1000);
  std::mt19937 rng(3);
  for (auto& v : in) v = int16_t(std::uniform_int_distribution<int>(-32768, 32767)(rng));
  for (int code : {2, 1}) {
    SampleRateConvertor src;
    src.SetFormat(code, 48000, 48000);
    if (code == 2) {
      EXPECT_EQ(RunStream(src, in, {100, 37, 500}), in);
    } else {
      std::vector<int8_t> in8(in.size());
      for (size_t i = 0; i < in.size(); ++i) in8[i] = int8_t(in[i] >> 8);
      EXPECT_EQ(RunStream(src, in8, {64}), in8);
    }
  }
  SampleRateConvertor f;
  f.SetFormat(-1, 44100, 44100);
  const std::vector<float> sine = Sine(1000, 997.0, 44100.0, 0.9);
  const std::vector<float> out = RunStream(f, sine, {300});
  ASSERT_EQ(out.size(), sine.size());
  for (size_t i = 0; i < sine.size(); ++i) ASSERT_NEAR(out[i], sine[i], 1e-6) << i;
}

TEST(SampleRateConvertor, UpsamplingKeepsTheLevelInIntegerKernels) {
  // An up-conversion whose cutoff is the input rate has a centre coefficient of 1.0,
  // which the 16-bit table cannot hold.
  std::vector<int16_t> dc(4000, 10000);
  SampleRateConvertor src;
  src.SetFormat(2, 44100, 48000);
  ASSERT_TRUE(src.SetFilter(22050, 12.0));
  const std::vector<int16_t> out = RunStream(src, dc, {1000});
  ASSERT_GT(out.size(), 4000u);
  for (size_t i = 200; i < 4000; ++i) ASSERT_NEAR(out[i], 10000, 3) << i;

  std::vector<int8_t> dc8(2000, 40);
  SampleRateConvertor src8;
  src8.SetFormat(1, 8000, 48000);
  ASSERT_TRUE(src8.SetFilter(4000, 12.0));
  ASSERT_TRUE(src8.SetTapsPerSide(10));
  const std::vector<int8_t> out8 = RunStream(src8, dc8, {500});
  for (size_t i = 200; i < 11000; ++i) ASSERT_NEAR(out8[i], 40, 1) << i;
}

TEST(SampleRateConvertor, FirstCallHoldsBackTheRightWingAndDrainDeliversTheRest) {
  SampleRateConvertor src;
  src.SetFormat(-1, 48000, 44100);
  std::vector<float> in = Sine(4800, 440.0, 48000.0, 0.5);
  std::vector<float> out(8000);
  const int64_t first = src.Process(4800, in.data(), out.data(), 0);
  EXPECT_LT(first, 4410);
  EXPECT_GT(first, 4300);
  int64_t total = first;
  for (int64_t got; (got = src.Drain(64, out.data() + total)) > 0;) {
    EXPECT_LE(got, 64);
    total += got;
  }
  // Output times 0, 160/147, ... up to the last input sample: floor(4799 x 147 / 160) + 1.
  EXPECT_EQ(total, 4799 * 147 / 160 + 1);
}

TEST(SampleRateConvertor, BlockSizesDoNotChangeTheOutput) {
  // Blocks far larger than the 65536-sample history are taken in pieces. Every vector
  // form computes each output by itself, whatever the outputs around it in its call.
  const std::vector<float> in = Sine(200000, 1234.5, 48000.0, 0.7);
  struct Ratio {
    uint32_t from, to;
  };
  for (const Ratio r : {Ratio{48000, 44100}, Ratio{44100, 48000}, Ratio{96000, 44100}}) {
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      VectorLevelLimit limit(level);
      SampleRateConvertor a, b;
      a.SetFormat(-1, r.from, r.to);
      b.SetFormat(-1, r.from, r.to);
      const std::vector<float> whole = RunStream(a, in, {200000});
      const std::vector<float> pieces = RunStream(b, in, {1, 4093, 70000, 17, 512, 3, 2, 160});
      ASSERT_EQ(whole.size(), pieces.size());
      EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), whole.size() * sizeof(float)), 0)
          << r.from << " -> " << r.to << ", form " << int(level);
      const uint32_t g = std::gcd(r.from, r.to);
      EXPECT_EQ(whole.size(), size_t(199999LL * (r.to / g) / (r.from / g) + 1));
    }
  }
}

TEST(SampleRateConvertor, FullScaleOvershootIsClampedIn16Bit) {
  std::vector<int16_t> square(4800);
  for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 ? int16_t(-32768) : int16_t(32767);
  SampleRateConvertor src;
  src.SetFormat(2, 48000, 44100);
  const std::vector<int16_t> out = RunStream(src, square, {4800});
  const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
  EXPECT_EQ(*hi, 32767);
  EXPECT_EQ(*lo, -32768);
  // Overshoot happens: more than one sample sits at each rail.
  EXPECT_GT(std::count(out.begin(), out.end(), int16_t(32767)), 10);
}

TEST(SampleRateConvertor, AgreesWithLibsamplerateInThePassband) {
  // A sum of tones below 18 kHz, 48 -> 44.1 kHz, against libsamplerate's best sinc.
  const int64_t n = 48000;
  std::vector<float> in(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const double t = double(i) / 48000.0;
    in[size_t(i)] = float(0.3 * std::sin(2 * M_PI * 441.0 * t) + 0.3 * std::sin(2 * M_PI * 5003.0 * t) +
                          0.3 * std::sin(2 * M_PI * 17001.0 * t));
  }
  std::vector<float> reference(static_cast<size_t>(n));
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = long(n);
  data.data_out = reference.data();
  data.output_frames = long(n);
  data.src_ratio = 44100.0 / 48000.0;
  ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
  reference.resize(size_t(data.output_frames_gen));

  SampleRateConvertor f;
  f.SetFormat(-1, 48000, 44100);
  const std::vector<float> ours = RunStream(f, in, {4096});
  ASSERT_GE(ours.size(), reference.size());
  // Both are aligned on the first input sample; skip the edges where they differ in
  // how they start and end.
  EXPECT_GT(SnrDb(reference, ours, 2000, reference.size() - 2000), 90.0);

  // The 16-bit kernel, against the same reference.
  std::vector<int16_t> in16(in.size());
  for (size_t i = 0; i < in.size(); ++i) in16[i] = int16_t(std::lrint(in[i] * 32767.0f));
  SampleRateConvertor s;
  s.SetFormat(2, 48000, 44100);
  const std::vector<int16_t> out16 = RunStream(s, in16, {4096});
  std::vector<float> ours16(out16.size());
  for (size_t i = 0; i < out16.size(); ++i) ours16[i] = float(out16[i]) / 32767.0f;
  EXPECT_GT(SnrDb(reference, ours16, 2000, reference.size() - 2000), 70.0);
}

TEST(MultiChannelSampleRateConvertor, RefusesEightChannelsAndEmptyBlocks) {
  MultiChannelSampleRateConvertor m;
  EXPECT_FALSE(m.Init(8, 48000, 44100, 1024, 2, nullptr));
  EXPECT_FALSE(m.IsActive());
  ASSERT_TRUE(m.Init(2, 44100, 48000, 1024, 2, nullptr));
  EXPECT_TRUE(m.IsActive());
  EXPECT_DOUBLE_EQ(m.GetRatio(), 48000.0 / 44100.0);
  int16_t in[4] = {1, 2, 3, 4};
  int16_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(m.Process(0, in, out), 0);
  EXPECT_EQ(out[0], 9);
  LogCapture log;
  std::vector<int16_t> big(2 * 2000), bigOut(2 * 3000);
  EXPECT_EQ(m.Process(2000, big.data(), bigOut.data()), 0);  // larger than the block
  EXPECT_TRUE(log.Contains("is more than the block of 1024"));
}

TEST(MultiChannelSampleRateConvertor, ChannelsConvertIndependently) {
  // Channel 0 a sine, channel 1 its negation, channel 2 silence: the outputs keep that.
  const int channels = 3;
  const int64_t frames = 9600;
  const std::vector<float> sine = Sine(frames, 1000.0, 48000.0, 0.5);
  std::vector<float> in(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    in[size_t(i * 3)] = sine[size_t(i)];
    in[size_t(i * 3 + 1)] = -sine[size_t(i)];
    in[size_t(i * 3 + 2)] = 0.0f;
  }
  MultiChannelSampleRateConvertor m;
  ASSERT_TRUE(m.Init(channels, 48000, 96000, 1200, 4, nullptr));
  std::vector<float> out;
  std::vector<float> block(size_t(m.GetMaxOutputFrames() * channels));
  for (int64_t at = 0; at < frames; at += 1200) {
    const int64_t got = m.Process(1200, in.data() + at * channels, block.data());
    out.insert(out.end(), block.begin(), block.begin() + got * channels);
  }
  std::vector<float> tail(size_t(512 * channels));
  for (int64_t got; (got = m.DrainAll(tail.data(), 512)) > 0;) out.insert(out.end(), tail.begin(), tail.begin() + got * channels);
  ASSERT_EQ(out.size(), size_t((9599 * 2 + 1) * channels));
  for (size_t i = 0; i < out.size() / 3; ++i) {
    ASSERT_EQ(out[i * 3], -out[i * 3 + 1]);
    ASSERT_EQ(out[i * 3 + 2], 0.0f);
  }
  // Every second output is an input sample (2x, phase 0).
  for (int64_t i = 100; i < 9000; ++i) ASSERT_NEAR(out[size_t(2 * i * 3)], sine[size_t(i)], 1e-5);
}

TEST(MultiChannelSampleRateConvertor, LargeUpsamplingRatiosStayInsideTheBuffers) {
  // 8 kHz to 96 kHz gives twelve outputs per input; the work buffers follow the ratio.
  MultiChannelSampleRateConvertor m;
  ASSERT_TRUE(m.Init(2, 8000, 96000, 256, 2, nullptr));
  EXPECT_GE(m.GetMaxOutputFrames(), 256 * 12);
  std::vector<int16_t> in(2 * 256, 1000);
  std::vector<int16_t> out(size_t(m.GetMaxOutputFrames() * 2));
  int64_t total = 0;
  for (int b = 0; b < 8; ++b) total += m.Process(256, in.data(), out.data());
  EXPECT_GT(total, 8 * 256 * 12 - 12 * 60);
  EXPECT_LE(total, 8 * 256 * 12);
}

TEST(MultiChannelSampleRateConvertor, TwentyFourBitBlocksAreClampedAfterConversion) {
  // A full-scale square wave overshoots in the float kernel; the 24-bit result stays
  // in range instead of wrapping.
  const int64_t frames = 2400;
  std::vector<uint8_t> in(size_t(frames * 3));
  for (int64_t i = 0; i < frames; ++i) {
    const int32_t v = (i / 24) % 2 ? -8388608 : 8388607;
    in[size_t(3 * i)] = uint8_t(v);
    in[size_t(3 * i + 1)] = uint8_t(v >> 8);
    in[size_t(3 * i + 2)] = uint8_t(v >> 16);
  }
  MultiChannelSampleRateConvertor m;
  ASSERT_TRUE(m.Init(1, 48000, 44100, frames, 3, nullptr));
  std::vector<uint8_t> out(size_t(m.GetMaxOutputFrames() * 3));
  const int64_t got = m.Process(frames, in.data(), out.data());
  ASSERT_GT(got, 2000);
  int32_t lo = 0, hi = 0;
  for (int64_t i = 0; i < got; ++i) {
    int32_t v = int32_t(uint32_t(out[3 * i]) | uint32_t(out[3 * i + 1]) << 8 | uint32_t(out[3 * i + 2]) << 16);
    v = (v ^ 0x800000) - 0x800000;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_EQ(hi, 8388607);
  EXPECT_EQ(lo, -8388608);
}

TEST(SingleChannelSampleRateConvertor, TwentyFourBitMatchesTheFloatKernel) {
  const int64_t n = 3000;
  const std::vector<float> sine = Sine(n, 700.0, 44100.0, 0.5);
  std::vector<uint8_t> in24(size_t(n * 3));
  std::vector<float> unscaled(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const int32_t v = int32_t(std::lrint(sine[size_t(i)] * 8388607.0));
    unscaled[size_t(i)] = float(v);
    in24[size_t(3 * i)] = uint8_t(v);
    in24[size_t(3 * i + 1)] = uint8_t(v >> 8);
    in24[size_t(3 * i + 2)] = uint8_t(v >> 16);
  }
  SingleChannelSampleRateConvertor s;
  ASSERT_TRUE(s.Init(48000, 44100, 3, nullptr));
  EXPECT_TRUE(s.IsActive());
  EXPECT_DOUBLE_EQ(s.GetRatio(), 48000.0 / 44100.0);
  std::vector<uint8_t> out24(size_t(s.GetRatio() * n + 2) * 3);
  int64_t got = s.Process(n, in24.data(), out24.data());
  std::vector<uint8_t> tail(3 * 1000);
  const int64_t drained = s.Drain(tail.data(), 1000);
  EXPECT_GT(drained, 0);
  EXPECT_EQ(s.Drain(tail.data(), 1000), 0);

  SampleRateConvertor f;
  f.SetFormat(-1, 44100, 48000);
  std::vector<float> ref(size_t(s.GetRatio() * n + 2));
  const int64_t refGot = f.Process(n, unscaled.data(), ref.data(), 0);
  ASSERT_EQ(got, refGot);
  for (int64_t i = 0; i < got; ++i) {
    int32_t v = int32_t(uint32_t(out24[3 * i]) | uint32_t(out24[3 * i + 1]) << 8 | uint32_t(out24[3 * i + 2]) << 16);
    v = (v ^ 0x800000) - 0x800000;
    ASSERT_EQ(v, int32_t(ref[size_t(i)])) << i;
  }
  s.Reset();
  EXPECT_FALSE(s.IsActive());
  EXPECT_EQ(s.Process(n, in24.data(), out24.data()), 0);
}

TEST(SampleRateConvertor, AnOutputLimitNeverOverrunsTheHistory) {
  // With its output capped, the converter cannot use a block larger than its history:
  // it keeps what fits, refuses the rest with a log line, and stays usable.
  LogCapture log;
  SampleRateConvertor src;
  src.SetFormat(2, 48000, 44100);
  std::vector<int16_t> in(200000, 100), out(16);
  const int64_t got = src.Process(int64_t(in.size()), in.data(), out.data(), 16);
  EXPECT_EQ(got, 16);
  EXPECT_TRUE(log.Contains("Input buffer too small 2"));
  std::vector<int16_t> more(70000);
  EXPECT_GT(src.Process(1000, in.data(), more.data(), int64_t(more.size())), 1000);
}

// The vectorised inner products against the plain double sums, on sox sweeps through
// the whole band at full scale. The vector forms sum 101 products (50 taps) in float,
// in 16 partial sums added at the end; their rounding stays below 1e-6 of full
// scale (measured: at most 3e-7, a few float steps near 1.0). The plain form is the old kernel exactly;
// the AVX-512 form gives the AVX2 form's samples to the bit (rows of 104 and 208 coefficients: a
// half-register tail and none).
TEST(SampleRateConvertor, FloatKernelMatchesItsDoubleSumsOnASoxSweep) {
  if (!Shell("command -v sox")) GTEST_SKIP() << "sox is not installed";
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path.empty());
  struct Case {
    uint32_t from, to, taps;
  };
  // 192 -> 44.1 kHz moves its spans too far between neighbouring outputs for the
  // blocked form, and 48.048 -> 48 kHz has too many phases for its rows: both run the
  // vector forms over the plain rows.
  const Case cases[] = {{48000, 44100, 50},  {44100, 48000, 50}, {96000, 48000, 50},  {48000, 44100, 13},
                        {32000, 48000, 100}, {44100, 96000, 50}, {192000, 44100, 50}, {48048, 48000, 50}};
  for (const Case& c : cases) {
    const std::vector<float> sweep = SoxSweep(scratch.path, c.from, 3.0, "10-" + std::to_string(c.from / 2), "0");
    ASSERT_EQ(sweep.size(), size_t(3 * c.from)) << c.from;
    std::vector<float> avx2;
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      VectorLevelLimit limit(level);
      ASSERT_EQ(SampleRateConvertor::ActiveVectorLevel(), level);
      SampleRateConvertor src;
      src.SetFormat(-1, c.from, c.to);
      ASSERT_TRUE(src.SetTapsPerSide(c.taps));
      // Odd block sizes move the history's end through every alignment.
      const std::vector<float> got = RunStream(src, sweep, {4096, 1, 777, 65536, 3});
      const std::vector<float> reference = ReferenceFloatStream(src, sweep);
      ASSERT_EQ(got.size(), reference.size());
      double worst = 0.0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - reference[i]));
      const std::string what = std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " + std::to_string(c.taps) +
                               " taps, form " + std::to_string(int(level));
      if (level == SampleRateConvertor::VectorLevel::plain) {
        EXPECT_EQ(worst, 0.0) << what;
      } else {
        EXPECT_LT(worst, 1e-6) << what;
      }
      if (level == SampleRateConvertor::VectorLevel::avx2) avx2 = got;
      if (level == SampleRateConvertor::VectorLevel::avx512) {
        ASSERT_EQ(got.size(), avx2.size()) << what;
        EXPECT_EQ(std::memcmp(got.data(), avx2.data(), got.size() * sizeof(float)), 0) << what;
      }
    }
  }
}

// Every common pair of rates (and a pull-down rate), in every form the
// processor runs, on deterministic noise fed in uneven blocks: each vector form within
// float rounding of the double sums, the same samples whatever the blocks, and the AVX2
// and AVX-512 forms equal to the bit. The pairs take the blocked kernel with every
// spacing of a phase's outputs (8 / gcd(M, 8) of 1, 2, 4 and 8 cycles) and the vector
// forms over the plain rows where the spans move too far (to a quarter of the rate and
// below) or the rows would be too large.
TEST(SampleRateConvertor, EveryFormAgreesOnEveryCommonPairOfRates) {
  struct Pair {
    uint32_t from, to;
  };
  std::vector<Pair> pairs = {{48048, 48000}, {48000, 48048}, {48000, 44000}, {44000, 48000}};
  const uint32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
  for (uint32_t from : rates) {
    for (uint32_t to : rates) {
      if (to != from) pairs.push_back({from, to});
    }
  }
  for (const Pair& p : pairs) {
    const uint32_t from = p.from, to = p.to;
    std::vector<float> noise(size_t(from / 8));
    uint32_t state = from;
    for (float& v : noise) {
      state = state * 1664525u + 1013904223u;
      v = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 24);
    }
    const std::string pair = std::to_string(from) + " -> " + std::to_string(to);
    // One design for every form: a new stream of the same format keeps its table. A
    // design whose table would be too large is refused, in every form.
    SampleRateConvertor a, b;
    a.SetFormat(-1, from, to);
    float in = 0.0f, out[4];
    a.Process(1, &in, out, 4);
    if (a.TakeLastError() == SampleRateConvertor::kTableTooLarge) continue;
    std::vector<float> avx2;
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      if (level == SampleRateConvertor::VectorLevel::plain) continue;  // the reference's own sums
      VectorLevelLimit limit(level);
      a.SetFormat(-1, from, to);
      b.SetFormat(-1, from, to);
      const std::vector<float> got = RunStream(a, noise, {333, 1, 4096, 7});
      const std::vector<float> whole = RunStream(b, noise, {int64_t(noise.size())});
      const std::vector<float> reference = ReferenceFloatStream(a, noise);
      ASSERT_EQ(got.size(), reference.size()) << pair;
      ASSERT_EQ(whole.size(), got.size()) << pair;
      double worst = 0.0;
      for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - reference[i]));
      EXPECT_LT(worst, 1e-6) << pair << ", form " << int(level);
      EXPECT_EQ(std::memcmp(got.data(), whole.data(), got.size() * sizeof(float)), 0) << pair << ", form "
                                                                                      << int(level);
      if (level == SampleRateConvertor::VectorLevel::avx2) avx2 = got;
      if (level == SampleRateConvertor::VectorLevel::avx512) {
        ASSERT_EQ(avx2.size(), got.size()) << pair;
        EXPECT_EQ(std::memcmp(avx2.data(), got.data(), got.size() * sizeof(float)), 0) << pair;
      }
    }
  }
}

// A step of more input samples than a span holds (few taps, a large ratio) puts the
// next span past the newest sample: the history keeps nothing and the next span starts
// inside the input still to come, in every kernel and every block size.
TEST(SampleRateConvertor, FewTapsAndALargeStepSkipTheSamplesBetweenSpans) {
  std::vector<float> noise(20000);
  uint32_t state = 99;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 24);
  }
  std::vector<int16_t> noise16(noise.size());
  for (size_t i = 0; i < noise.size(); ++i) noise16[i] = int16_t(noise[i] * 32767.0f);
  for (uint32_t taps : {1u, 3u, 7u}) {
    for (uint32_t from : {48000u, 96000u, 192000u}) {
      const std::string pair = std::to_string(from) + " -> 8000, " + std::to_string(taps) + " taps";
      for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
        VectorLevelLimit limit(level);
        SampleRateConvertor a;
        ASSERT_TRUE(a.SetTapsPerSide(taps));
        a.SetFormat(-1, from, 8000);
        const std::vector<float> got = RunStream(a, noise, {333, 1, 4096, 7});
        const std::vector<float> reference = ReferenceFloatStream(a, noise);
        ASSERT_EQ(got.size(), reference.size()) << pair;
        double worst = 0.0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(double(got[i]) - reference[i]));
        EXPECT_LT(worst, 1e-6) << pair << ", form " << int(level);
        SampleRateConvertor b;
        ASSERT_TRUE(b.SetTapsPerSide(taps));
        b.SetFormat(2, from, 8000);
        EXPECT_EQ(RunStream(b, noise16, {333, 1, 4096, 7}).size(), reference.size()) << pair;
      }
    }
  }
}

// The 16-bit kernel's vector form gives the scalar loop's samples exactly, on every
// common pair of rates (the up-conversions' centre coefficient of 1.0 included), with
// short and long filters, for noise over the whole 16-bit range with runs at both
// extremes, in blocks of odd sizes.
TEST(SampleRateConvertor, SixteenBitVectorFormEqualsTheScalarLoop) {
  if (int(SampleRateConvertor::BestVectorLevel()) < int(SampleRateConvertor::VectorLevel::avx2)) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const uint32_t rates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000};
  uint32_t state = 12345;
  std::vector<int16_t> input(6000);
  for (size_t i = 0; i < input.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int16_t noise = int16_t(state >> 16);
    input[i] = (i / 300) % 4 == 1 ? int16_t(-32768) : (i / 300) % 4 == 3 ? int16_t(32767) : noise;
  }
  for (uint32_t taps : {50u, 7u, 100u}) {
    for (uint32_t from : rates) {
      for (uint32_t to : rates) {
        if (to == from && taps != 50u) continue;
        SampleRateConvertor a;
        ASSERT_TRUE(a.SetTapsPerSide(taps));
        a.SetFormat(2, from, to);
        int16_t in = 0, out[8];
        a.Process(1, &in, out, 8);
        if (a.TakeLastError() == SampleRateConvertor::kTableTooLarge) continue;
        std::vector<int16_t> scalar, vector;
        {
          VectorLevelLimit limit(SampleRateConvertor::VectorLevel::plain);
          a.SetFormat(2, from, to);
          scalar = RunStream(a, input, {333, 1, 4096, 7});
        }
        a.SetFormat(2, from, to);
        vector = RunStream(a, input, {1000, 17, 2});
        const std::string pair = std::to_string(from) + " -> " + std::to_string(to) + ", " + std::to_string(taps);
        ASSERT_GT(scalar.size(), 0u) << pair;
        ASSERT_EQ(vector, scalar) << pair;
      }
    }
  }
}

// A stream that starts inside a longer one (a chunk converted on its own, from a
// whole step of M samples) gives the longer stream's outputs to the bit once its
// spans lie wholly inside it, whatever the first sample's place in its group of eight:
// 147 x k for k = 0 .. 7 takes every place.
TEST(SampleRateConvertor, AStreamStartedInsideALongerOneSumsAsItDoes) {
  const std::vector<float> in = Sine(60000, 997.0, 44100.0, 0.8);
  for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
    VectorLevelLimit limit(level);
    SampleRateConvertor whole;
    whole.SetFormat(-1, 44100, 48000);
    const std::vector<float> reference = RunStream(whole, in, {8192});
    const int64_t m = whole.GetM(), l = whole.GetL(), taps = whole.GetTapsPerSide();
    for (int64_t k = 0; k < 8; ++k) {
      const int64_t from = (40 + k) * m;
      SampleRateConvertor part;
      part.SetFormat(-1, 44100, 48000);
      part.SetStreamStart(from);
      const std::vector<float> tail(in.begin() + from, in.end());
      const std::vector<float> got = RunStream(part, tail, {4096, 333});
      const int64_t first = from / m * l;  // the longer stream's output at the start
      ASSERT_EQ(int64_t(got.size()) + first, int64_t(reference.size())) << k;
      // The first outputs' spans reach back before the start.
      const int64_t skip = taps * l / m + 2;
      EXPECT_EQ(std::memcmp(got.data() + skip, reference.data() + first + skip, (got.size() - skip) * sizeof(float)), 0)
          << "start " << from << " (" << from % 8 << " in its eight), form " << int(level);
    }
  }
}

// The blocked kernel (the AVX2 and AVX-512 forms) gives the sums its description sets
// out, to the bit: for the default filter, whose whole blocks run with the inner loop
// laid out whole, and for longer and shorter rows, with every spacing of a phase's
// outputs (8 / gcd(M, 8) of 1, 4 and 8 cycles), in uneven blocks and whole.
TEST(SampleRateConvertor, BlockedKernelSumsAsItsDescriptionSays) {
  if (int(SampleRateConvertor::BestVectorLevel()) < int(SampleRateConvertor::VectorLevel::avx2)) {
    GTEST_SKIP() << "the processor runs no blocked form";
  }
  struct Case {
    uint32_t from, to, taps;
  };
  const Case cases[] = {{48000, 44100, 50}, {44100, 48000, 50},  {96000, 44100, 50}, {88200, 48000, 50},
                        {32000, 48000, 50}, {44100, 22050, 50},  {48000, 44100, 100}, {44100, 48000, 100},
                        {48000, 32000, 7},  {44100, 48000, 12}};
  std::vector<float> noise(9000);
  uint32_t state = 12345;
  for (float& v : noise) {
    state = state * 1664525u + 1013904223u;
    v = float(int32_t(state >> 8) - (1 << 23)) / float(1 << 23);
  }
  for (const Case& c : cases) {
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      if (int(level) < int(SampleRateConvertor::VectorLevel::avx2)) continue;
      VectorLevelLimit limit(level);
      SampleRateConvertor a, b;
      for (SampleRateConvertor* src : {&a, &b}) {
        src->SetFormat(-1, c.from, c.to);
        ASSERT_TRUE(src->SetTapsPerSide(c.taps));
      }
      const std::vector<float> got = RunStream(a, noise, {333, 1, 4096, 7});
      const std::vector<float> whole = RunStream(b, noise, {int64_t(noise.size())});
      const std::vector<float> model = ReferenceBlockedStream(a, noise);
      const std::string what = std::to_string(c.from) + " -> " + std::to_string(c.to) + ", " +
                               std::to_string(c.taps) + " taps, form " + std::to_string(int(level));
      ASSERT_EQ(got.size(), model.size()) << what;
      ASSERT_EQ(whole.size(), model.size()) << what;
      size_t first = 0;
      while (first < got.size() && std::memcmp(&got[first], &model[first], sizeof(float)) == 0) ++first;
      EXPECT_EQ(first, got.size()) << what << ": output " << first << " differs";
      EXPECT_EQ(std::memcmp(whole.data(), model.data(), model.size() * sizeof(float)), 0) << what;
    }
  }
}

// The converter against sox's very high quality rate conversion of the same sweep: the
// vector forms keep the plain form's signal-to-difference ratio.
TEST(SampleRateConvertor, FloatKernelKeepsItsAgreementWithSoxVeryHighQuality) {
  if (!Shell("command -v sox")) GTEST_SKIP() << "sox is not installed";
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path.empty());
  // Below the filters' passbands (both start to roll off near 20 kHz at 44.1 kHz).
  const std::vector<float> sweep = SoxSweep(scratch.path, 48000, 4.0, "20-18000", "-1");
  ASSERT_EQ(sweep.size(), size_t(4 * 48000));
  const std::filesystem::path in = scratch.path / "sweep48000.f32";
  const std::filesystem::path out = scratch.path / "sox-v.f32";
  ASSERT_TRUE(Shell("sox -t raw -r 48000 -c 1 -e floating-point -b 32 '" + in.string() +
                    "' -t raw -e floating-point -b 32 '" + out.string() + "' rate -v 44100"));
  const std::vector<float> sox = ReadFloats(out);
  ASSERT_GT(sox.size(), 170000u);
  std::vector<double> snr;
  for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
    VectorLevelLimit limit(level);
    SampleRateConvertor src;
    src.SetFormat(-1, 48000, 44100);
    const std::vector<float> got = RunStream(src, sweep, {4800});
    ASSERT_GE(got.size(), sox.size() - 2);
    snr.push_back(SnrDb(sox, got, 2000, sox.size() - 2000));
  }
  EXPECT_GT(snr[0], 100.0);  // about 109 dB
  for (size_t i = 1; i < snr.size(); ++i) EXPECT_NEAR(snr[i], snr[0], 0.01) << "form " << i;
}

namespace {

/// A full-scale tone made by sox at `rate`, as raw mono floats.
std::vector<float> SoxTone(const std::filesystem::path& folder, uint32_t rate, double seconds,
                           const std::string& frequency) {
  const std::filesystem::path file = folder / ("tone" + std::to_string(rate) + ".f32");
  if (!Shell("sox -r " + std::to_string(rate) + " -n -c 1 -e floating-point -b 32 -t raw '" + file.string() +
             "' synth " + std::to_string(seconds) + " sine " + frequency)) {
    return {};
  }
  return ReadFloats(file);
}

/// The peak level in dBFS of samples [from, to) of `v`.
double PeakDb(const std::vector<float>& v, size_t from, size_t to) {
  double peak = 0.0;
  for (size_t i = from; i < to && i < v.size(); ++i) peak = std::max(peak, std::fabs(double(v[i])));
  return peak > 0.0 ? 20.0 * std::log10(peak) : -400.0;
}

}  // namespace

// Going down in rate, what lies above the output's Nyquist frequency is removed rather
// than folded back into the band: full-scale tones made by sox just above it come out
// below -100 dBFS in every form of the float kernel, with the automatic cutoff at the
// default taps and at the taps of the high-quality settings.
TEST(SampleRateConvertor, DownsamplingRemovesToneAboveTheOutputNyquist) {
  if (!Shell("command -v sox")) GTEST_SKIP() << "sox is not installed";
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path.empty());
  struct Case {
    uint32_t from, to, taps;
    const char* tone;
  };
  const Case cases[] = {{48000, 44100, 50, "23000"},  {48000, 44100, 100, "23000"}, {48000, 44100, 50, "22200"},
                        {96000, 48000, 50, "25000"},  {96000, 44100, 50, "40000"},  {48000, 32000, 50, "16300"},
                        {44100, 22050, 13, "12500"}};
  for (const Case& c : cases) {
    const std::vector<float> tone = SoxTone(scratch.path, c.from, 1.0, c.tone);
    ASSERT_EQ(tone.size(), size_t(c.from)) << c.tone;
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      VectorLevelLimit limit(level);
      SampleRateConvertor src;
      src.SetFormat(-1, c.from, c.to);
      ASSERT_TRUE(src.SetTapsPerSide(c.taps));
      const std::vector<float> out = RunStream(src, tone, {4096});
      // The tone starts and stops at once: leave out the filter's span at each end.
      const size_t edge = size_t(4 * c.taps);
      ASSERT_GT(out.size(), 4 * edge);
      EXPECT_LT(PeakDb(out, edge, out.size() - edge), -100.0)
          << c.from << " -> " << c.to << ", " << c.taps << " taps, " << c.tone << " Hz, form " << int(level);
    }
  }
}

// A linear sox sweep through the whole band of 48 kHz, 20 Hz to 24 kHz, to 44.1 kHz:
// once the sweep has passed 22.05 kHz nothing reaches the output above -100 dBFS (no
// alias folding back from 44.1 kHz), while below 20 kHz the sweep comes through at its
// level.
TEST(SampleRateConvertor, SweepBeyondTheOutputNyquistLeavesNoAlias) {
  if (!Shell("command -v sox")) GTEST_SKIP() << "sox is not installed";
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.path.empty());
  const double seconds = 4.0;
  const std::vector<float> sweep = SoxTone(scratch.path, 48000, seconds, "20:24000 gain -0.1");
  ASSERT_EQ(sweep.size(), size_t(seconds * 48000));
  // Output j lies at input time j x 160 / 147 (no delay); the sweep's frequency there.
  const auto frequencyAt = [&](size_t j) { return 20.0 + (24000.0 - 20.0) * (double(j) / 44100.0) / seconds; };
  for (uint32_t taps : {50u, 100u}) {
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      VectorLevelLimit limit(level);
      SampleRateConvertor src;
      src.SetFormat(-1, 48000, 44100);
      ASSERT_TRUE(src.SetTapsPerSide(taps));
      const std::vector<float> out = RunStream(src, sweep, {4800, 333});
      ASSERT_GE(out.size(), size_t(seconds * 44100) - 1);
      size_t beyond = 0;  // the first output once the sweep is past 22.05 kHz and the filter's span
      while (beyond < out.size() && frequencyAt(beyond) < 22050.0 + 100.0) ++beyond;
      const size_t end = out.size() - 4 * taps;
      ASSERT_LT(beyond + 4410, end);
      EXPECT_LT(PeakDb(out, beyond, end), -100.0) << taps << " taps, form " << int(level);
      // Below 18 kHz the sweep keeps its level (-0.1 dBFS) within 0.01 dB.
      size_t passEnd = 0;
      while (frequencyAt(passEnd) < 18000.0) ++passEnd;
      EXPECT_NEAR(PeakDb(out, 4410, passEnd), -0.1, 0.01) << taps << " taps, form " << int(level);
    }
  }
}

// In the passband the converter stays as clean as before: tones against the ideal tone
// at the output rate (computed in double) keep a signal-to-difference ratio of at
// least 120 dB, for the automatic cutoff, the high-quality settings' taps and the
// upward direction.
TEST(SampleRateConvertor, PassbandTonesStayWithin120DbOfTheIdealTone) {
  struct Case {
    uint32_t from, to, taps;
    double frequency;
  };
  const Case cases[] = {{48000, 44100, 50, 997.0},   {48000, 44100, 50, 10000.0}, {48000, 44100, 50, 16000.0},
                        {48000, 44100, 100, 997.0},  {48000, 44100, 100, 19000.0}, {44100, 48000, 50, 997.0},
                        {44100, 48000, 50, 15000.0}, {96000, 48000, 50, 5000.0}};
  for (const Case& c : cases) {
    const int64_t n = c.from;  // one second
    const std::vector<float> in = Sine(n, c.frequency, c.from, 0.9);
    for (SampleRateConvertor::VectorLevel level : RunnableLevels()) {
      VectorLevelLimit limit(level);
      SampleRateConvertor src;
      src.SetFormat(-1, c.from, c.to);
      ASSERT_TRUE(src.SetTapsPerSide(c.taps));
      const std::vector<float> out = RunStream(src, in, {4096});
      std::vector<float> ideal(out.size());
      for (size_t j = 0; j < out.size(); ++j) {
        ideal[j] = float(0.9 * std::sin(2.0 * M_PI * c.frequency * double(j) / double(c.to)));
      }
      const size_t edge = size_t(4 * c.taps) + 64;
      EXPECT_GE(SnrDb(ideal, out, edge, out.size() - edge), 120.0)
          << c.from << " -> " << c.to << ", " << c.taps << " taps, " << c.frequency << " Hz, form " << int(level);
    }
  }
}

// The automatic cutoff follows the lower rate one transition band below it; equal
// rates keep the whole band (the converter passes samples through).
TEST(SampleRateConvertor, AutomaticCutoffFollowsTheLowerRate) {
  EXPECT_EQ(SampleRateConvertor::AutomaticCutoffRate(48000, 48000, 50, 12.0), 48000u);
  const uint32_t down = SampleRateConvertor::AutomaticCutoffRate(48000, 44100, 50, 12.0);
  const uint32_t up = SampleRateConvertor::AutomaticCutoffRate(44100, 48000, 50, 12.0);
  EXPECT_LT(down, 44100u);
  EXPECT_GT(down, 40000u);
  EXPECT_LT(up, 44100u);
  // More taps, a narrower transition: the cutoff comes closer to the lower rate.
  EXPECT_GT(SampleRateConvertor::AutomaticCutoffRate(48000, 44100, 100, 12.0), down);
  // A very short filter still keeps half the band.
  EXPECT_EQ(SampleRateConvertor::AutomaticCutoffRate(48000, 44100, 1, 12.0), 22050u);
}
