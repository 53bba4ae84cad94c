// Many small chunks on many threads, again and again: the chunks' converters, the
// shared input and the sink's calls under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "base/SystemInformation.h"
#include "media/audio/ChunkedSampleRateConversion.h"
#include "media/audio/MultiChannelSampleRateConvertor.h"

// Converts one block of noise serially through a single converter, draining its tail, and keeps
// that as the reference. It then repeats the threaded conversion of the same input and requires
// byte-identical output each round. The sink copies each delivery to its own offset without a
// lock, so this relies on deliveries covering disjoint ranges.
TEST(ChunkedSampleRateConversionStress, ManyThreadsOverSmallChunksGiveOneStream) {
  InitCPUDetails();
  const ChunkedSampleRateConversion::Format f{2, 48000, 44100, 4};
  const int64_t frames = 48000;
  std::vector<float> input(size_t(frames * 2));
  std::mt19937 random(5);
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  for (float& v : input) v = level(random);

  MultiChannelSampleRateConvertor src;
  ASSERT_TRUE(src.Init(2, 48000, 44100, 8192, 4, nullptr));
  std::vector<float> reference, piece(size_t(src.GetMaxOutputFrames() + 8192) * 2);
  // 48000 frames make five full blocks and a last one of 7040, hence the min.
  for (int64_t at = 0; at < frames; at += 8192) {
    const int64_t got = src.Process(std::min<int64_t>(8192, frames - at), input.data() + at * 2, piece.data());
    reference.insert(reference.end(), piece.begin(), piece.begin() + got * 2);
  }
  for (int64_t got; (got = src.DrainAll(piece.data(), 8192)) > 0;) {
    reference.insert(reference.end(), piece.begin(), piece.begin() + got * 2);
  }

  for (int round = 0; round < 4; ++round) {
    // 9.0 lies far outside the noise's range, so a stretch the sink never received fails the
    // memcmp.
    std::vector<float> out(reference.size(), 9.0f);
    std::atomic<int> calls{0};
    ChunkedSampleRateConversion::Options options;
    options.threads = 8;
    // 48000 / 1600 gives 30 input chunks, comfortably above the 20 sink calls required below.
    options.chunkFrames = 1600;
    int64_t total = 0;
    const auto outcome = ChunkedSampleRateConversion::Run(
        f, input.data(), frames, options, nullptr,
        [&](int64_t at, const void* data, int64_t n) {
          ++calls;
          // Refusing an overrun protects the buffer and surfaces as an outcome other than kDone.
          if (size_t((at + n) * 2) > out.size()) return false;
          std::memcpy(out.data() + at * 2, data, size_t(n) * 2 * sizeof(float));
          return true;
        },
        &total);
    ASSERT_EQ(outcome, ChunkedSampleRateConversion::Outcome::kDone);
    EXPECT_GT(calls.load(), 20);
    EXPECT_EQ(size_t(total * 2), reference.size());
    EXPECT_EQ(std::memcmp(out.data(), reference.data(), out.size() * sizeof(float)), 0) << round;
  }
}
