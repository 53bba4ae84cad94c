// Several threads reading one audio file at once, as the cache, engine and profile
// threads do: every positioned read must deliver its own frames.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "media/audio/AudioFile.h"
#include "media/audio/SegmentedAudioFile.h"
#include "media/audio/tests/AudioFixtures.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace audio_fixture;

namespace {

// The first queries of all threads race for the probe; then each reads its own frames.
TEST(AudioFileStress, ConcurrentPositionedReadsOfOneFile) {
  ScopedTempFolder folder("orvix-audio-stress");
  constexpr int kFrames = 20000;
  const auto path = folder / "stairs.wav";
  WriteFile(path, Wave({Chunk("fmt ", FmtBody(1, 48000, 16)), Chunk("data", Staircase(kFrames, 2))}));
  AudioFile file;
  ASSERT_TRUE(file.OpenFile(Wide(path).c_str()));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random{uint32_t(t)};
      std::vector<uint16_t> buffer(256);
      for (int i = 0; i < 500; ++i) {
        const int at = int(random() % (kFrames - 256));
        const int32_t got = file.ReadSamplesAt(at, buffer.data(), 256);
        if (got != 256) ++wrong;
        for (int k = 0; k < 256; ++k) {
          if (buffer[size_t(k)] != uint16_t(at + k)) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Packed 20-bit reads from more threads than the work-buffer pool holds.
TEST(AudioFileStress, ConcurrentTwentyBitReadsShareThePool) {
  ScopedTempFolder folder("orvix-audio-stress");
  constexpr int kSamples = 4000;  // mono, nibble n of sample i = (i + n) & 0xF
  Bytes packed;
  std::vector<uint8_t> nibbles;
  for (int i = 0; i < kSamples; ++i) {
    for (int n = 0; n < 5; ++n) nibbles.push_back(uint8_t((i + n) & 0xF));
  }
  for (size_t i = 0; i < nibbles.size(); i += 2) packed.push_back(uint8_t((nibbles[i] << 4) | nibbles[i + 1]));
  const auto path = folder / "packed.bin";
  WriteFile(path, packed);
  SegmentedAudioFile file;
  ASSERT_TRUE(file.Open(Wide(path).c_str(), 48000, 20, false, 1));
  ASSERT_TRUE(file.AddSegment(0, int64_t(packed.size())));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random{uint32_t(100 + t)};
      std::vector<uint8_t> out(3 * 64);
      for (int r = 0; r < 200; ++r) {
        const int at = int(random() % (kSamples - 64));
        if (file.ReadSamplesAt(at, out.data(), 64) != 64) ++wrong;
        for (int k = 0; k < 64; ++k) {
          const int i = at + k;
          const uint8_t* s = &out[size_t(3 * k)];
          const uint8_t b0 = uint8_t((((i + 0) & 0xF) << 4) | ((i + 1) & 0xF));
          const uint8_t b1 = uint8_t((((i + 2) & 0xF) << 4) | ((i + 3) & 0xF));
          const uint8_t b2 = uint8_t(((i + 4) & 0xF) << 4);
          if (s[0] != b0 || s[1] != b1 || s[2] != b2) ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
