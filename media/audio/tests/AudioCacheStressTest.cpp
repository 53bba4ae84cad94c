// AudioCache under its real threads: a cache pass refills the ring ahead of a moving
// play head, the mixer reads 512-sample blocks (copied out, or read where they lie in
// the ring, by turns), and the GUI thread changes what the track plays and clears the
// cache, all at once for 3 s. The cache pass refills at most twice for each read of the
// mixer (base/tests/StressPace.h): refilling freely, it would leave the mixer few
// reads to count.
#include "media/audio/AudioCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "base/Ptr.h"
#include "base/tests/StressPace.h"

namespace {

constexpr int32_t kRing = 48000;  // samples: many reloads and wraps in 3 s
constexpr int32_t kBlock = 512;

/// A sample carries its time (modulo 65,536) and the edit it belongs to (modulo 256);
/// both survive a float exactly.
float Encode(int64_t t, uint32_t edit) { return float(((uint32_t(t) & 0xFFFFu) << 8) | (edit & 0xFFu)); }
uint32_t TimeOf(float v) { return uint32_t(v) >> 8; }
uint32_t EditOf(float v) { return uint32_t(v) & 0xFFu; }

/// A track whose material changes with every edit.
class EditedTrack : public AudioCacheSource {
 public:
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t, bool, bool, bool) override {
    const uint32_t e = edit.load();
    const int64_t start = int64_t(std::llround(time.GetSamples()));
    float* out = static_cast<float*>(buffer);
    for (int32_t i = 0; i < count; ++i) out[i] = Encode(start + i, e);
    // Reading media files takes a while: the clears land inside renders.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return true;
  }
  std::atomic<uint32_t> edit{0};
};

/// Copies what the ring hands over into a block, where it belongs.
struct BlockCopy : public AudioCacheReader {
  void Read(const void* samples, int32_t offset, int32_t count) override {
    const float* s = static_cast<const float*>(samples);
    for (int32_t i = 0; i < count; ++i) block[size_t(offset + i)] = s[i];
  }
  std::vector<float> block = std::vector<float>(kBlock);
};

class MovingEngine : public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position.load()); }
  double GetCacheVelocityLimit() override { return 1e9; }
  std::atomic<int64_t> position{1000000};
};

// Clearing while a refill renders never lets the mixer read outside the ring, and
// never hands it samples of the material the clear dropped.
TEST(AudioCacheStress, ClearsDuringRefillsNeverOfferAnythingButCurrentSamples) {
  Ptr<AudioCache> cache(new AudioCache(kRing * 4));
  EditedTrack track;
  MovingEngine engine;
  std::atomic<uint32_t> cleared{0};  // the oldest edit the mixer may still be given
  std::atomic<bool> stop{false};
  std::atomic<int64_t> refills{0}, clears{0}, hits{0}, wrong{0}, oversized{0};
  StressPace reads(2);

  std::thread cachePass([&] {
    StressPace::Turns turns(reads);
    for (int i = 0; !stop.load() && turns.Take(); ++i) {
      if (i % 8 == 0) {
        cache->SetupCache(track, engine, false, false, nullptr);
      } else {
        cache->UpdateCache(track, engine, false, nullptr);
      }
      ++refills;
    }
  });
  std::thread gui([&] {
    while (!stop.load()) {
      const uint32_t next = track.edit.load() + 1;
      track.edit.store(next);  // a track added, a project loaded: the material changes
      cache->Clear();
      cleared.store(next);
      ++clears;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::thread mixer([&] {
    BlockCopy copy;
    std::vector<float>& block = copy.block;
    for (int64_t read = 0; !stop.load(); ++read) {
      // The play head moves a quarter block a read, the next read overlapping the last.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      const int64_t t = engine.position.fetch_add(kBlock / 4) + kBlock / 4;
      const uint32_t oldest = cleared.load();
      SAMPLE64 first;
      int32_t got = -1;
      if (read % 2 == 0) {
        cache->GetSamples(block.data(), kBlock, &first, &got, SAMPLE64(t));
      } else if (cache->ReadSamples(SAMPLE64(t), kBlock, copy)) {
        first = SAMPLE64(t);
        got = kBlock;
      }
      reads.Step();
      SAMPLE64 start, end;
      cache->GetRange(start, end);
      if (start.IsDefined() && end.IsDefined() && end.GetSamples() - start.GetSamples() > kRing) ++oversized;
      if (got <= 0) continue;
      const int64_t from = int64_t(std::llround(first.GetSamples()));
      if (got > kBlock || from < t || from + got > t + kBlock) {
        ++wrong;
        continue;
      }
      for (int64_t s = from; s < from + got; ++s) {
        const float v = block[size_t(s - t)];
        // Edits counted modulo 256: anything behind the oldest allowed one is stale.
        if (TimeOf(v) != (uint32_t(s) & 0xFFFFu) || uint8_t(EditOf(v) - (oldest & 0xFFu)) >= 128) {
          ++wrong;
          break;
        }
      }
      ++hits;
    }
  });
  // At least three seconds, and on to a deadline until each side has had its turns: a
  // starved machine may give the mixer thread fewer reads than a quiet one.
  const auto began = std::chrono::steady_clock::now();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(120)) break;
    if (elapsed >= std::chrono::seconds(3) && hits.load() > 100 && clears.load() > 100 && refills.load() > 100) break;
  }
  stop.store(true);
  reads.End();
  cachePass.join();
  gui.join();
  mixer.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(oversized.load(), 0);
  EXPECT_GT(hits.load(), 100);
  EXPECT_GT(clears.load(), 100);
  EXPECT_GT(refills.load(), 100);
}

}  // namespace
