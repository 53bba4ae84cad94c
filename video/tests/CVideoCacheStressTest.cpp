// The video cache filled by a worker thread while display threads read it: a reader
// that holds a frame's lock sees the picture of the frame it asked for, or finds the
// frame gone; never another frame's picture under its number. The readers take a turn
// each for every round of the worker (base/tests/StressPace.h): looping freely on the
// cache's lock, they could keep the worker from it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "runtime/RegistryConfig.h"
#include "video/CVideoCache.h"
#include "video/tests/CacheTestSupport.h"

TEST(CVideoCacheStressTest, ReadersNeverSeeAPictureUnderAnotherFramesNumber) {
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES16");
  SimulatedSourceCache cache(nullptr);
  ASSERT_TRUE(cache.CreateCache(0, 4));
  SetConfigCommandLine(u"");

  std::atomic<bool> stop{false};
  std::atomic<int> checked{0};
  std::atomic<int> wrong{0};
  std::atomic<int32_t> position{1000};
  StressPace rounds(1);

  std::thread loader([&] {
    FakeEngine engine;
    const int32_t speeds[] = {10000, 0, -10000, 40000, 5000};
    // Four hundred rounds at least, then on (to a deadline) until a reader has checked a
    // loaded picture: starved readers may not have looked at one yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int round = 0; round < 400 || (checked.load() == 0 && std::chrono::steady_clock::now() < deadline); ++round) {
      rounds.Step();
      engine.speed = speeds[round % 5];
      position.fetch_add(engine.speed >= 0 ? 3 : -3);
      engine.time = SAMPLE64(FRAME(position.load()));
      if (round % 50 == 0) {
        cache.SetupCache(Ptr<SimplePlaylist>(), &engine, round % 100 == 0, round % 150 == 0, nullptr);
      } else {
        cache.UpdateCache(Ptr<SimplePlaylist>(), &engine, nullptr);
      }
    }
    stop.store(true);
    rounds.End();
  });
  std::thread invalidator([&] {
    while (!stop.load()) {
      cache.Invalidate();
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      StressPace::Turns turns(rounds);
      while (turns.Take()) {
        const int32_t at = position.load() + (r - 1) * 5;
        for (int32_t d = -8; d < 8; ++d) {
          const FRAME f(at + d);
          const Ptr<VVideoFrameBuffer> frame = r == 2 ? cache.GetNearestFrame(f) : cache.GetFrame(f);
          if (!frame) continue;
          auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(frame.get());
          ASSERT_NE(surface, nullptr);
          surface->LockFrame();
          if (surface->Lock()) {
            const int32_t shown = int32_t(surface->frameNumber);
            if (surface->valid && cache.IsFrameLoaded(FRAME(shown))) {
              const uint8_t luma = surface->GetPixels()[1];
              if (luma != uint8_t(20 + shown % 200)) wrong.fetch_add(1);
              checked.fetch_add(1);
            }
            surface->Unlock();
          }
          surface->UnlockFrame();
        }
        cache.CountLoadedAhead(SAMPLE64(FRAME(at)));
      }
    });
  }
  loader.join();
  invalidator.join();
  for (std::thread& t : readers) t.join();
  EXPECT_GT(checked.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}
