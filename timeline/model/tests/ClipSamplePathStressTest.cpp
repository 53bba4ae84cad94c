// Eight threads render one clip at once: a 44.1 kHz clip in a 48 kHz project through
// the live converter, then the same clip with an EQ whose settings another thread
// keeps changing. Every converted block must equal the block rendered alone; the EQ
// run must simply be free of races.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "media/audio/ClipEq.h"
#include "runtime/ConfigSections.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

constexpr int kThreads = 8;
constexpr int32_t kBlock = 1024;
constexpr int kBlocksPerThread = 12;

std::vector<float> Noise(size_t n) {
  std::vector<float> v(n);
  uint32_t x = 12345;
  for (float& f : v) {
    x = x * 1664525u + 1013904223u;
    f = float(int32_t(x >> 8) - (1 << 23)) / float(1 << 25);
  }
  return v;
}

// Block b of thread t: threads interleave, so no fill continues the one before it.
int64_t BlockStart(int thread, int block) { return int64_t(block * kThreads + thread) * kBlock + 37 * thread; }

TEST(ClipSamplePathStressTest, EightThreadsRenderOneLiveConverterClip) {
  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedSampleRate rate48k{48000};
  const int oldQuality = g_liveSampleRateConversionQuality;
  g_liveSampleRateConversionQuality = 1;

  Ptr<MemorySound> sound(new MemorySound(Noise(44100 * 3), 44100));
  Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));

  // Each block rendered alone, on this thread.
  std::vector<std::vector<float>> expected(kThreads * kBlocksPerThread, std::vector<float>(kBlock));
  for (int t = 0; t < kThreads; ++t) {
    for (int b = 0; b < kBlocksPerThread; ++b) {
      ASSERT_TRUE(clip->FillBufferWithSamples(expected[size_t(t * kBlocksPerThread + b)].data(),
                                              SAMPLE64(BlockStart(t, b)), kBlock, 4, true, false, 0));
    }
  }

  for (const bool withEq : {false, true}) {
    if (withEq) {
      EqSettings settings;
      settings.band[0] = EqBand{1, 2000, 60, 1000};
      clip->SetEqSettings(&settings);
    }
    std::atomic<int> mismatches{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<float> out(kBlock);
        for (int round = 0; round < 3; ++round) {
          for (int b = 0; b < kBlocksPerThread; ++b) {
            if (!clip->FillBufferWithSamples(out.data(), SAMPLE64(BlockStart(t, b)), kBlock, 4, true, withEq, 0)) {
              ++failures;
            } else if (!withEq && out != expected[size_t(t * kBlocksPerThread + b)]) {
              ++mismatches;
            }
          }
        }
      });
    }
    if (withEq) {
      // The user changes the EQ while the clip plays.
      threads.emplace_back([&] {
        EqSettings a;
        a.band[0] = EqBand{1, 2000, 60, 1000};
        EqSettings b;
        b.band[1] = EqBand{2, 200, -40, 700};
        for (int i = 0; i < 200; ++i) clip->SetEqSettings(i % 2 == 0 ? &a : &b);
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(mismatches.load(), 0);
  }
  g_liveSampleRateConversionQuality = oldQuality;
}

}  // namespace
