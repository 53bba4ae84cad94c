// The output card under threads: the card's delivery thread takes one picture per
// frame period on the real clock while a cache worker loads frames ahead into the ring,
// the machine thread runs the synchronisation and nudges, and the card's clock drifts.
// The worker loads a few frames for each v-sync of the machine thread
// (base/tests/StressPace.h): loading freely, it could keep the cache's lock from the
// delivery thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/tests/StressPace.h"
#include "platform/VideoOutputDevice.h"
#include "runtime/FrameRate.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "video/DecklinkVideoCache.h"
#include "video/tests/CacheTestSupport.h"

namespace {

TEST(CardStress, DeliveryLoadsAndNudgesRunTogether) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvix-cardstress-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  setenv("QUILLON_CONFIG_DIR", pattern.c_str(), 1);
  SetSystemFrameRate(FrameRate(25, 1));
  SetSystemSampleRate(48000, 1);
  SetConfigCommandLine(u"-BARCODE");
  FakeEngine engine;
  plat::VideoOutputDevice card([] { return CurrentClock().Counter(); });
  plat::NullVideoSink sink;
  {
    DecklinkVideoCache cache(&card, &engine);
    cache.GetGraph().SetSleeper([](int32_t) {});
    ASSERT_TRUE(cache.CreateCache(0, 0));
    cache.SetTransportState(DecklinkVideoCache::kStill, FRAME(0), -1);
    std::string error;
    ASSERT_TRUE(card.SetSink(&sink, error));
    cache.SetTransportState(DecklinkVideoCache::kPlaying, FRAME(0), -1);
    card.StartThread();
    std::atomic<bool> stop{false};
    StressPace vsyncs(4);
    std::thread worker([&] {
      StressPace::Turns turns(vsyncs);
      for (int32_t f = 0; turns.Take(); f = (f + 1) % 200) cache.LoadVideoFrameIntoCache(FRAME(f + 20), 10000, true);
    });
    std::thread machine([&] {
      const auto start = std::chrono::steady_clock::now();
      for (uint32_t v = 1; !stop.load(); ++v) {
        vsyncs.Step();
        const int64_t ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        cache.UpdateSync(v, CurrentClock().Counter() / 1000000, 0, SAMPLE64(ms * 48), SAMPLE64(ms * 48));
        if (v % 7 == 0) cache.NudgeUp();
        if (v % 11 == 0) cache.NudgeDown();
        card.SetDrift(v % 2 ? 1000.0 : -1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    // At least 600 ms of all three, then on (to a deadline) until the card has delivered
    // the pictures checked below: a starved delivery thread takes fewer in that time.
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto elapsed = std::chrono::steady_clock::now() - began;
      if (elapsed >= std::chrono::seconds(120)) break;
      if (elapsed >= std::chrono::milliseconds(600) && sink.Records().size() >= 5u) break;
    }
    stop = true;
    vsyncs.End();
    worker.join();
    machine.join();
    card.StopThread();
    EXPECT_TRUE(card.CloseSink(error));
  }
  EXPECT_GE(sink.Records().size(), 5u);
  SetConfigCommandLine(u"");
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
}

}  // namespace
