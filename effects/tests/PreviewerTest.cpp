// The previewer: media played from its cache banks sample for sample, the cache length
// by the media's length, the end of a preview wound up off the audio path, and a
// process's output through the callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "effects/Previewer.h"
#include "media/audio/tests/SoundTestSupport.h"
#include "media/store/MediaGuid.h"
#include "media/store/WaveSound.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/TimeDomain.h"
#include "platform/tests/StreamBytes.h"

namespace {

class PreviewerRate {
 public:
  explicit PreviewerRate(int32_t rate) : m_old(CurrentTimeDomain().GetSampleRateNumerator()) {
    SetSystemSampleRate(rate, 1);
  }
  ~PreviewerRate() { SetSystemSampleRate(m_old, 1); }

 private:
  int32_t m_old;
};

class PreviewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  }
  /// A sox tone of `samples` at `rate`, `channels` and 24 bits.
  Ptr<VMedia> Tone(const std::string& name, int rate, int channels, int64_t samples) {
    const std::filesystem::path path = folder.Path() / name;
    // The null input takes the rate too: "synth Ns" counts samples at the input's rate.
    EXPECT_TRUE(sound_test::Run("sox -D -r " + std::to_string(rate) + " -n -r " + std::to_string(rate) + " -c " +
                                std::to_string(channels) +
                                " -b 24 '" + path.string() + "' synth " + std::to_string(samples) +
                                "s sine 997 gain -6"));
    Ptr<WaveSound> sound(new WaveSound());
    EXPECT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
    sound->SetOnline(true);
    sound->SetGuid(AllocMediaGuid(0, 1));
    return Ptr<VMedia>(sound);
  }
  /// sox's samples of the file as floats (24-bit values / 2^23), channel `c`.
  std::vector<float> SoxFloats(const std::string& name, int c) {
    const std::filesystem::path raw = folder.Path() / "tone.raw";
    EXPECT_TRUE(sound_test::Run("sox '" + (folder.Path() / name).string() + "' -t raw -e signed-integer -b 24 -L '" +
                                raw.string() + "' remix " + std::to_string(c + 1)));
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes = StreamBytes<std::vector<uint8_t>>(in);
    std::vector<float> out(bytes.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) {
      int32_t v = int32_t(bytes[3 * i]) | int32_t(bytes[3 * i + 1]) << 8 | int32_t(bytes[3 * i + 2]) << 16;
      v = (v << 8) >> 8;
      out[i] = float(v) / 8388608.0f;
    }
    return out;
  }
  /// Plays `blocks` blocks; the two outputs one after the other.
  static void Play(Previewer& previewer, int32_t block, int32_t blocks, std::vector<float>& left,
                   std::vector<float>& right) {
    std::vector<float> a(size_t(block), 9.0f), b(size_t(block), 9.0f);
    float* outputs[2] = {a.data(), b.data()};
    for (int32_t i = 0; i < blocks; ++i) {
      // An audio thread that the cache thread keeps up with (the benchmark measures it).
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!previewer.IsNextBankReady() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
      std::fill(a.begin(), a.end(), 9.0f);
      std::fill(b.begin(), b.end(), 9.0f);
      previewer.Process(nullptr, outputs);
      left.insert(left.end(), a.begin(), a.end());
      right.insert(right.end(), b.begin(), b.end());
    }
  }

  ScopedTempFolder folder{"orvix-previewer"};
};

TEST_F(PreviewerTest, CacheLengthFollowsTheMediaLength) {
  PreviewerRate rate(48000);
  Previewer previewer;
  struct Case {
    int64_t samples;
    int32_t cache;
  };
  for (const Case c : {Case{24000, 48000}, Case{72000, 96000}, Case{150000, 192000}}) {
    previewer.PreviewMedia(Tone("len" + std::to_string(c.samples) + ".wav", 48000, 1, c.samples), PreviewOptions(), 2);
    EXPECT_EQ(previewer.GetCacheLength(), c.cache) << c.samples;
    EXPECT_TRUE(previewer.IsPreviewing());
    previewer.StopPreview();
    EXPECT_FALSE(previewer.IsPreviewing());
  }
}

// A 24-bit stereo tone comes out bit-exact as floats; at its end the preview stops by
// itself and the outputs fall silent for three blocks, then are left alone.
TEST_F(PreviewerTest, MediaPlaysBitExactAndEndsByItself) {
  PreviewerRate rate(48000);
  Previewer previewer;
  ASSERT_TRUE(previewer.SetBlockSize(512));
  const int64_t n = 100000;
  previewer.PreviewMedia(Tone("stereo.wav", 48000, 2, n), PreviewOptions(), 2);
  ASSERT_EQ(previewer.GetChannelCount(), 2);
  std::vector<float> left, right;
  const int32_t blocks = int32_t((n + 511) / 512);
  Play(previewer, 512, blocks, left, right);
  ASSERT_TRUE(previewer.WaitUntilIdle(5000));
  const std::vector<float> l = SoxFloats("stereo.wav", 0), r = SoxFloats("stereo.wav", 1);
  ASSERT_EQ(l.size(), size_t(n));
  EXPECT_TRUE(std::equal(l.begin(), l.end(), left.begin()));
  EXPECT_TRUE(std::equal(r.begin(), r.end(), right.begin()));
  // After the end: three silent blocks, then the outputs are not touched.
  std::vector<float> after, afterRight;
  Play(previewer, 512, 4, after, afterRight);
  EXPECT_TRUE(std::all_of(after.begin(), after.begin() + 3 * 512, [](float v) { return v == 0.0f; }));
  EXPECT_TRUE(std::all_of(after.begin() + 3 * 512, after.end(), [](float v) { return v == 9.0f; }));
}

// A mono source previews on one output; the second stays silent.
TEST_F(PreviewerTest, MonoSourceUsesOneOutputAndHighRatesFitTheBanks) {
  {
    PreviewerRate rate(48000);
    Previewer previewer;
    previewer.SetBlockSize(256);
    previewer.PreviewMedia(Tone("mono.wav", 48000, 1, 20000), PreviewOptions(), 2);
    EXPECT_EQ(previewer.GetChannelCount(), 1);
    std::vector<float> left, right;
    Play(previewer, 256, 10, left, right);
    EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float v) { return v == 0.0f; }));
    EXPECT_FALSE(std::all_of(left.begin(), left.end(), [](float v) { return v == 0.0f; }));
  }
  // At 192 kHz a preview of 1.5 s has banks of twice the rate: they must fit.
  PreviewerRate rate(192000);
  Previewer previewer(192000);
  previewer.SetBlockSize(4096);
  PreviewOptions options;
  previewer.PreviewMedia(Tone("fast.wav", 192000, 2, 288000), options, 2);
  EXPECT_EQ(previewer.GetCacheLength(), 384000);
  EXPECT_LE(previewer.GetCacheLength(), previewer.GetBufferCapacity());
  std::vector<float> left, right;
  Play(previewer, 4096, 8, left, right);
  previewer.StopPreview();
}

/// A ramp of `total` samples, then no more.
class PreviewerRamp : public PreviewerProcessCallback {
 public:
  explicit PreviewerRamp(int64_t total, Previewer* owner) : m_total(total), m_owner(owner) {}
  int32_t GetBlockLength(int32_t length) override { return length; }
  int32_t FillPreviewBuffers(float* const* channels, int32_t count, int32_t length) override {
    const int32_t n = int32_t(std::min<int64_t>(length, m_total - m_at));
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t c = 0; c < count; ++c) channels[c][i] = float(m_at + i) / 1048576.0f;
    }
    m_at += n;
    if (n == 0) m_owner->EndOfPreviewData();
    return n;
  }

 private:
  int64_t m_total;
  int64_t m_at = 0;
  Previewer* m_owner;
};

TEST_F(PreviewerTest, CallbackDataPlaysInOrderAndEndsOnceFilledDataHasPlayed) {
  // A process block longer than the banks (a million samples) is asked for in bank-sized
  // parts: nothing is written past a bank, and the ramp comes through whole.
  for (const int32_t blockLength : {4096, 128, 1000000}) {
    SCOPED_TRACE(blockLength);
    Previewer previewer;
    previewer.SetBlockSize(512);
    const int64_t total = blockLength > previewer.GetBufferCapacity() ? 500000 : 20000;
    PreviewerRamp ramp(total, &previewer);
    previewer.PreviewWithCallback(&ramp, 2, blockLength, -1);
    EXPECT_LE(previewer.GetCacheLength(), previewer.GetBufferCapacity());
    std::vector<float> left, right;
    // The data, then the bank that was filling when it ran out and the one after it.
    const int64_t blocks = (total + 3 * int64_t(previewer.GetCacheLength())) / 512 + 60;
    for (int64_t b = 0; b < blocks && previewer.IsActive(); ++b) {
      Play(previewer, 512, 1, left, right);
    }
    ASSERT_TRUE(previewer.WaitUntilIdle(5000));
    ASSERT_GE(int64_t(left.size()), total);
    for (int64_t i = 0; i < total; ++i) ASSERT_EQ(left[size_t(i)], float(i) / 1048576.0f) << i;
    EXPECT_EQ(left, right);
  }
}

}  // namespace
