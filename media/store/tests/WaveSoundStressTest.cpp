// Thirty-two threads read one wave sound at once through the direct, cached and
// comparing reads: every read gives the samples a single reader got, and no thread
// waits forever on the shared buffer pools or the file.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/tests/ScopedTempFolder.h"
#include "media/store/WaveSound.h"
#include "media/audio/tests/SoundTestSupport.h"

namespace {

// Takes reference reads of the whole file on one thread, then has the workers send random requests
// to the same WaveSound and compare the bytes. The reference is complete before the first worker
// starts and is only read afterwards, so it needs no lock. Workers keep their own generator and
// buffer and report through two atomic counters, checked after the joins.
TEST(WaveSoundStress, ThirtyTwoThreadsReadOneFile) {
  if (!sound_test::HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ScopedTempFolder folder("orvix-wavestress");
  const auto path = folder / "shared.wav";
  ASSERT_TRUE(sound_test::MakeSoxFile(path, 48000, 6, 24, "3"));
  Ptr<WaveSound> sound(new WaveSound());
  ASSERT_TRUE(sound->SetFilename(sound_test::Wide(path).c_str()));
  sound->SetGuid(MediaGuid(0x77, 0x88));
  const int64_t frames = sound->GetNumSamples();

  // What one reader gets: every channel at 3 and 4 bytes per sample.
  std::vector<std::vector<uint8_t>> reference;
  // Entries go in by channel, then width: channel 2 at 4 bytes is entry 2 * 2 + 1 = 5. The
  // workers' lookup depends on this order.
  for (int channel = 0; channel < 6; ++channel) {
    for (int bytes : {3, 4}) {
      std::vector<uint8_t> all(static_cast<size_t>(frames * bytes));
      ASSERT_TRUE(sound->ReadSamples(BaseWaveSound::ReadPath::kDirect, all.data(), 0, int32_t(frames), channel, bytes));
      reference.push_back(std::move(all));
    }
  }

  sound_test::MapBlockCache cache;
  sound_test::ScopedBlockCache installed(&cache);
  constexpr int kThreads = 32;
  constexpr int kReads = 24;
  std::atomic<int> mismatches{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Seeding from the thread number repeats the same requests on every run; only the
      // interleaving varies.
      std::mt19937 random(uint32_t(t) * 7919u + 1u);
      std::vector<uint8_t> out(4800 * 4);
      for (int i = 0; i < kReads; ++i) {
        const int channel = int(random() % 6);
        const int bytes = (random() % 2) ? 3 : 4;
        // In 24 rounds each thread takes each of the three paths eight times, and neighbouring
        // threads differ in the same round.
        const auto path = static_cast<BaseWaveSound::ReadPath>((t + i) % 3);
        const int32_t count = int32_t(1 + random() % 4800);
        const int64_t start = int64_t(random() % uint64_t(frames));
        if (!sound->ReadSamples(path, out.data(), start, count, channel, bytes)) {
          ++failures;
          continue;
        }
        const std::vector<uint8_t>& ref = reference[size_t(channel * 2 + (bytes == 4 ? 1 : 0))];
        // The start lies inside the file but the end may not: with 10 frames left and a count of
        // 100, 10 are compared and the other 90 must be zero.
        const int64_t inFile = std::min<int64_t>(count, frames - start);
        if (!std::equal(out.begin(), out.begin() + inFile * bytes, ref.begin() + start * bytes)) ++mismatches;
        for (int64_t k = inFile * bytes; k < int64_t(count) * bytes; ++k) {
          if (out[size_t(k)] != 0) {
            ++mismatches;
            break;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(mismatches.load(), 0);
  // With no block stored, the matches above would say nothing about reads through the cache.
  EXPECT_GT(cache.stores, 0);
}

}  // namespace
