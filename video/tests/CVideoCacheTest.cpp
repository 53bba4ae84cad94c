/*
 * Pins down which frames the video cache loads, in what order, and what it answers for frames it
 * lacks. Each test sizes a ring through the command line, creates it, puts a fake engine at a
 * position and speed, and calls UpdateCache or SetupCache; the simulated cache records the loads,
 * which Runs turns into text to compare. Frame n lives in slot n mod N, so loading one frame
 * pushes out the one N away. The expected strings are the specification of the load order: a
 * change to the scan shows up here first.
 */
#include "video/CVideoCache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engines/DirectXVideoFrameBuffer.h"
#include "runtime/RegistryConfig.h"
#include "video/VideoFrameBuffers.h"
#include "video/tests/CacheTestSupport.h"

namespace {

// 1000 mod 48 is 40, so in a ring of 48 the frames from +8 on wrap to slot 0 and the scans cross
// the end of the slot array.
constexpr int32_t kPosition = 1000;

/// A load order as runs relative to the position: "+0..+14 -24..-19 +30".
std::string Runs(const std::vector<int32_t>& loads, int32_t position) {
  // Joins only frames that follow each other upwards, in load order: 1000, 1001, 1002, 976 gives
  // "+0..+2 -24", while frames loaded downwards stay single. The order of loading is thus part of
  // the result.
  std::string out;
  auto rel = [&](int32_t f) {
    const int32_t d = FRAME::Distance(FRAME(f), FRAME(position));
    // A negative number brings its own minus sign, so only the plus is added.
    return (d >= 0 ? "+" : "") + std::to_string(d);
  };
  for (std::size_t i = 0; i < loads.size();) {
    std::size_t j = i;
    while (j + 1 < loads.size() && FRAME::Distance(FRAME(loads[j + 1]), FRAME(loads[j])) == 1) ++j;
    if (!out.empty()) out += ' ';
    out += rel(loads[i]);
    if (j > i) out += ".." + rel(loads[j]);
    i = j + 1;
  }
  return out;
}

// The command line is global and CreateCache takes the ring size from it, so TearDown empties it
// to keep one test's size out of the next. The caches hold a pointer to the fixture's clock and
// must not outlive it; as locals of the tests they do not.
class CacheFixture : public ::testing::Test {
 protected:
  void TearDown() override { SetConfigCommandLine(u""); }

  /// A 480 × 288 cache of `frames` slots.
  std::unique_ptr<SimulatedSourceCache> MakeCache(int32_t frames) {
    const std::string count = std::to_string(frames);
    const std::u16string line = u"-VIDEO_CACHE_FRAMES" + std::u16string(count.begin(), count.end());
    // Has to come before CreateCache, which reads the switch.
    SetConfigCommandLine(line.c_str());
    auto cache = std::make_unique<SimulatedSourceCache>(&*m_clock);
    EXPECT_TRUE(cache->CreateCache(0, 4));
    EXPECT_EQ(cache->GetNumFrames(), frames);
    return cache;
  }

  ScopedManualClock m_clock;
  FakeEngine m_engine;
};

}  // namespace

// The load orders of the ring, as the cache worker threads see them: one cache of N
// slots, the engine at a speed, every load taking a set time. "calls" UpdateCache
// calls are made at one position; the table prints the frames loaded, in order,
// relative to the position.
TEST_F(CacheFixture, UpdateLoadsInTheOrderOfThePlaySpeed) {
  struct Case {
    const char* name;
    int32_t frames;
    int32_t speed;
    int32_t loadMs;
    int32_t calls;
    const char* expected;
  };
  // One call loads at most 15 frames. Stopped, the ring is split in half: the second call takes
  // the 9 frames left ahead, +15 to +23, then 6 from -24 upwards. Backwards, the blocks of 15 lie
  // ever further behind, but each is loaded in rising order; the last is cut to 3, as 48 = 3 × 15
  // + 3. At four times speed with slow loads only every fourth frame is taken.
  const Case cases[] = {
      {"stopped, one call", 48, 0, 0, 1, "+0..+14"},
      {"stopped, two calls", 48, 0, 0, 2, "+0..+23 -24..-19"},
      {"stopped, until full", 48, 0, 0, 10, "+0..+23 -24..-1"},
      {"normal speed, one call", 48, 10000, 0, 1, "+0..+45"},
      {"normal speed, until full", 48, 10000, 0, 10, "+0..+45"},
      {"half speed, one call", 48, 5000, 0, 1, "+0..+14"},
      {"half speed, until full", 48, 5000, 0, 10, "+0..+26"},
      {"backwards, one call", 48, -10000, 0, 1, "-14..-13"},
      {"backwards, until full", 48, -10000, 0, 30, "-14..+0 -29..-15 -44..-30 -47..-45"},
      {"backwards, ring of 10", 10, -10000, 0, 10, "-9..+0"},
      {"backwards at half speed", 48, -5000, 0, 30, "-14..+0 -26..-15"},
      {"four times, 31 ms loads, one call", 48, 40000, 31, 1, "+4 +8"},
      {"four times, 31 ms loads, until full", 48, 40000, 31, 10, "+4 +8 +12 +16 +20 +24 +28 +32 +36 +40 +44 +48"},
      {"four times backwards, 31 ms loads", 48, -40000, 31, 10,
       "-4 -8 -12 -16 -20 -24 -28 -32 -36 -40 -44 -48"},
      {"four times, quick loads", 48, 40000, 0, 1, "+0..+1"},
  };
  std::printf("%-40s %4s %7s %4s %5s  %s\n", "case", "N", "speed", "ms", "calls", "loads (relative to position)");
  for (const Case& c : cases) {
    // A new cache for each case, so neither loaded frames nor the measured load time carry over.
    auto cache = MakeCache(c.frames);
    cache->loadMs = c.loadMs;
    // Settle the running load time on loads far from the position.
    for (int i = 0; i < 8 && c.loadMs > 0; ++i) cache->LoadVideoFrameIntoCache(FRAME(50000 + i), 0, false);
    // The settling loads were recorded too. Their frames still sit in slots 32 to 39, but under
    // other numbers, so the frames near the position count as missing.
    cache->loads.clear();
    m_engine.speed = c.speed;
    m_engine.time = SAMPLE64(FRAME(kPosition));
    for (int i = 0; i < c.calls; ++i) cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr);
    const std::string got = Runs(cache->loads, kPosition);
    std::printf("%-40s %4d %7d %4d %5d  %s\n", c.name, c.frames, c.speed, c.loadMs, c.calls, got.c_str());
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST_F(CacheFixture, UpdateReturnsWhetherItLoadedAndStopsWhenTheRingIsFull) {
  auto cache = MakeCache(48);
  m_engine.time = SAMPLE64(FRAME(kPosition));
  int calls = 0;
  while (cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr)) ++calls;
  // The fifth call finds nothing to load and returns false, which ends the loop without being
  // counted.
  EXPECT_EQ(calls, 4);  // 15 + 15 + 15 + 3 frames
  EXPECT_EQ(cache->loads.size(), 48u);
  for (int32_t d = -24; d < 24; ++d) EXPECT_TRUE(cache->IsFrameLoaded(FRAME(kPosition + d))) << d;
  // One flag for each slot of the ring, starting at the frame of the given time.
  bool flags[48] = {};
  cache->GetLoadedFlags(SAMPLE64(FRAME(kPosition - 24)), flags);
  for (bool f : flags) EXPECT_TRUE(f);
  // Frames +0 to +23. The slot of +24 holds -24, so the count stops there; started at -24 it runs
  // through all 48.
  EXPECT_EQ(cache->CountLoadedAhead(SAMPLE64(FRAME(kPosition))), 24);
  EXPECT_EQ(cache->CountLoadedAhead(SAMPLE64(FRAME(kPosition - 24))), 48);
}

TEST_F(CacheFixture, AnExternalChaseKeepsTheStoppedScanGoingForward) {
  // Static, so that the lambda can read it without a capture.
  static bool chasing = false;
  auto cache = MakeCache(48);
  cache->SetExternalChaseCallback([] { return chasing; });
  chasing = true;
  m_engine.time = SAMPLE64(FRAME(kPosition));
  for (int i = 0; i < 10; ++i) cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr);
  // Without the chase a stopped engine gives "+0..+23 -24..-1"; with it the half behind the
  // position is not loaded and the scan runs on to +47.
  EXPECT_EQ(Runs(cache->loads, kPosition), "+0..+47");
  chasing = false;
}

TEST_F(CacheFixture, SetupLoadsAroundTheNewPosition) {
  struct Case {
    const char* name;
    int32_t speed;
    bool card;
    bool quick;
    const char* expected;
  };
  // A set-up for the display loads 14 frames: 8 behind and 6 from the position on when stopped,
  // all ahead when playing. In reverse it begins a whole ring length behind. With the card it
  // loads half the ring ahead, 24 frames, and a quick one loads a single frame.
  const Case cases[] = {
      {"stopped on the display", 0, false, false, "-8..+5"},
      {"playing on the display", 10000, false, false, "+0..+13"},
      {"reverse on the display", -10000, false, false, "-48..-35"},
      {"stopped with the card", 0, true, false, "+0..+23"},
      {"quick", 0, false, true, "+0"},
  };
  for (const Case& c : cases) {
    auto cache = MakeCache(48);
    cache->cardOutput = c.card;
    m_engine.speed = c.speed;
    const SAMPLE64 at = SAMPLE64(FRAME(kPosition));
    // The position comes from the last argument here; the engine's time is left unset.
    const int32_t loaded = cache->SetupCache(Ptr<SimplePlaylist>(), &m_engine, false, c.quick, &at);
    EXPECT_EQ(Runs(cache->loads, kPosition), c.expected) << c.name;
    EXPECT_EQ(loaded, int32_t(cache->loads.size())) << c.name;
  }
}

TEST_F(CacheFixture, QuickSetupLoadsTheFirstMissingFrameNearThePosition) {
  // The quick search looks from the position to +31 and then from -16 to -1. That is 1 + 31 + 16 =
  // 48 frames, each slot once. The steps below fill one part after another to push the search into
  // the next.
  auto cache = MakeCache(48);
  const SAMPLE64 at = SAMPLE64(FRAME(kPosition));
  // Missing position: it is loaded.
  cache->SetupCache(Ptr<SimplePlaylist>(), &m_engine, false, true, &at);
  EXPECT_EQ(Runs(cache->loads, kPosition), "+0");
  // Position and the next 9 loaded: the first missing one after it.
  for (int d = 1; d < 10; ++d) cache->LoadVideoFrameIntoCache(FRAME(kPosition + d), 0, false);
  // Clears only the record of loads; the frames stay in the cache.
  cache->loads.clear();
  cache->SetupCache(Ptr<SimplePlaylist>(), &m_engine, false, true, &at);
  EXPECT_EQ(Runs(cache->loads, kPosition), "+10");
  // All N − 1 − N/3 = 31 frames after it loaded: the first missing of the 16 before it.
  for (int d = 11; d <= 31; ++d) cache->LoadVideoFrameIntoCache(FRAME(kPosition + d), 0, false);
  cache->loads.clear();
  cache->SetupCache(Ptr<SimplePlaylist>(), &m_engine, false, true, &at);
  EXPECT_EQ(Runs(cache->loads, kPosition), "-16");
  // Nothing missing: the position itself, which is there.
  for (int d = -15; d < 0; ++d) cache->LoadVideoFrameIntoCache(FRAME(kPosition + d), 0, false);
  EXPECT_EQ(cache->GetQuickFrameToLoad(FRAME(kPosition)).GetValue(), kPosition);
}

TEST_F(CacheFixture, NearestFrameBreaksTiesTowardsTheFrameAhead) {
  auto cache = MakeCache(48);
  // An empty cache answers with null, not with an unloaded slot.
  EXPECT_FALSE(cache->GetNearestFrame(FRAME(100)));
  cache->LoadVideoFrameIntoCache(FRAME(98), 0, false);
  // Frame 300 is far more than a ring length away, yet 98 is found: the search has no distance
  // limit.
  EXPECT_EQ(cache->GetNearestFrame(FRAME(300))->frameNumber, 98);  // one side only
  cache->LoadVideoFrameIntoCache(FRAME(104), 0, false);
  // 98 and 104 are both 3 away from 101, and the one ahead wins. From 100 the distances are 2 and
  // 4, so 98 is nearer.
  EXPECT_EQ(cache->GetNearestFrame(FRAME(101))->frameNumber, 104);
  EXPECT_EQ(cache->GetNearestFrame(FRAME(100))->frameNumber, 98);
  EXPECT_EQ(cache->GetNearestFrame(FRAME(103))->frameNumber, 104);
  EXPECT_EQ(cache->GetNearestFrame(FRAME(98))->frameNumber, 98);
  // Across midnight: the last frame of the day is just behind frame 0.
  auto ring = MakeCache(48);
  ring->LoadVideoFrameIntoCache(FRAME(int32_t(GetFramesPerDay()) - 1), 0, false);
  ring->LoadVideoFrameIntoCache(FRAME(5), 0, false);
  // Counted round midnight, the day's last frame is 2 behind frame 1, while frame 5 is 4 ahead.
  EXPECT_EQ(ring->GetNearestFrame(FRAME(1))->frameNumber, int32_t(GetFramesPerDay()) - 1);
}

TEST_F(CacheFixture, SlotsHoldOneFrameOfEachRemainder) {
  auto cache = MakeCache(48);
  // The result tells what happened: 1 for a load, 2 when the frame was there already. The last
  // argument forces a new load, so the third call gives 1 again.
  EXPECT_EQ(cache->LoadVideoFrameIntoCache(FRAME(10), 0, false), 1);
  EXPECT_EQ(cache->LoadVideoFrameIntoCache(FRAME(10), 0, false), 2);
  EXPECT_EQ(cache->LoadVideoFrameIntoCache(FRAME(10), 0, true), 1);
  EXPECT_EQ(cache->GetCacheFrameForFrame(FRAME(58)), cache->GetCacheFrame(10));
  // 58 = 48 + 10 shares the slot of frame 10, so this load pushes frame 10 out.
  EXPECT_EQ(cache->LoadVideoFrameIntoCache(FRAME(58), 0, false), 1);
  EXPECT_FALSE(cache->IsFrameLoaded(FRAME(10)));
  EXPECT_FALSE(cache->GetFrame(FRAME(10)));
  EXPECT_EQ(cache->GetFrame(FRAME(58))->frameNumber, 58);
  // Slot numbers wrap below zero too: -38 + 48 = 10. The plain % operator would give -38.
  EXPECT_EQ(cache->GetCacheFrame(-38), cache->GetCacheFrame(10));
}

TEST_F(CacheFixture, StatusChoosesThePlaceholderPicture) {
  auto cache = MakeCache(48);
  Ptr<VVideoFrameBuffer> noMedia(new UYVY422_8bitVideoFrameBuffer());
  Ptr<VVideoFrameBuffer> offline(new UYVY422_8bitVideoFrameBuffer());
  ASSERT_TRUE(noMedia->Create(720, 576) && offline->Create(720, 576));
  cache->sourceStatus = CVideoCache::kStatusNoMedia;
  // A source without media still fills the slot and counts as a load; otherwise the scan would ask
  // for the same frame again and again.
  ASSERT_EQ(cache->LoadVideoFrameIntoCache(FRAME(7), 0, false), 1);  // still loaded
  EXPECT_EQ(cache->GetFrame(FRAME(7)), cache->GetCacheFrame(7));    // no placeholder yet
  // The failed load leaves a small black picture.
  const Ptr<VVideoFrameBuffer> slot = cache->GetCacheFrame(7);
  EXPECT_EQ(slot->width, 10);
  EXPECT_EQ(slot->height, 10);
  cache->SetNoMediaFrame(noMedia);
  cache->SetMediaOfflineFrame(offline);
  const Ptr<VVideoFrameBuffer> shown = cache->GetFrame(FRAME(7));
  EXPECT_EQ(shown, noMedia);
  // The placeholder is one shared picture, stamped with the number of the frame asked for.
  EXPECT_EQ(shown->frameNumber, 7);
  cache->sourceStatus = CVideoCache::kStatusMediaOffline;
  cache->LoadVideoFrameIntoCache(FRAME(8), 0, false);
  EXPECT_EQ(cache->GetFrame(FRAME(8)), offline);
  // Frame 9 is not loaded yet, so the nearest is 8, and its status puts the offline picture in its
  // place.
  EXPECT_EQ(cache->GetNearestFrame(FRAME(9)), offline);
  cache->sourceStatus = CVideoCache::kStatusFilled;
  cache->LoadVideoFrameIntoCache(FRAME(9), 0, false);
  EXPECT_EQ(cache->GetFrame(FRAME(9)), cache->GetCacheFrame(9));
}

TEST_F(CacheFixture, AnInvalidatedCacheAnswersNothingUntilTheForcedSetup) {
  auto cache = MakeCache(48);
  m_engine.time = SAMPLE64(FRAME(kPosition));
  cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr);
  ASSERT_TRUE(cache->GetFrame(FRAME(kPosition)));
  cache->RequestReset();
  // The frame was there a moment ago. A reset hides it at once, before the next update has
  // reloaded anything.
  EXPECT_FALSE(cache->GetFrame(FRAME(kPosition)));
  EXPECT_FALSE(cache->TakeReloaded());
  cache->loads.clear();
  // This update does the set-up itself: it loads 14 frames from -8, where the ordinary stopped
  // scan would load 15 from +0.
  EXPECT_TRUE(cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr));
  EXPECT_EQ(Runs(cache->loads, kPosition), "-8..+5");  // a set-up from scratch
  EXPECT_TRUE(cache->GetFrame(FRAME(kPosition)));
  EXPECT_TRUE(cache->TakeReloaded());
  // Taking the reloaded mark clears it, so one reload is reported once.
  EXPECT_FALSE(cache->TakeReloaded());
}

TEST_F(CacheFixture, ADisabledCacheLoadsNothing) {
  auto cache = MakeCache(48);
  cache->SetFlag(0);
  m_engine.time = SAMPLE64(FRAME(kPosition));
  EXPECT_FALSE(cache->UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr));
  // Here the result is 1 although nothing was loaded, so callers cannot read it as a count of
  // loads.
  EXPECT_EQ(cache->SetupCache(Ptr<SimplePlaylist>(), &m_engine, true, false, nullptr), 1);
  EXPECT_TRUE(cache->loads.empty());
  // CreateCache was not called, so there are no slots. These calls have to return before they work
  // out a slot number, which would divide by zero.
  CVideoCache never;
  EXPECT_FALSE(never.UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr));
  EXPECT_FALSE(never.GetFrame(FRAME(3)));
  EXPECT_FALSE(never.GetNearestFrame(FRAME(3)));
  EXPECT_EQ(never.LoadVideoFrameIntoCache(FRAME(3), 0, false), 0);
}

TEST_F(CacheFixture, TheRingSizeFollowsTheFormatAndTheSwitch) {
  struct Case {
    const char16_t* commandLine;
    int32_t format;
    int64_t videoMemory;
    int32_t frames;
    int32_t width;
  };
  // The switch sets only the number of frames, within 2 to 2000, and is found in the middle of a
  // line as well. The width stays that of the format: 480 for 4, 720 for 3 and 0. Without a number
  // after it the switch has no effect.
  const Case cases[] = {
      {u"", 4, 0, 20, 480},
      {u"", 3, 0, 40, 720},
      {u"-VIDEO_CACHE_FRAMES30", 4, 0, 30, 480},
      {u"-x -VIDEO_CACHE_FRAMES12 -y", 0, 0, 12, 720},
      {u"-VIDEO_CACHE_FRAMES0", 4, 0, 2, 480},    // raised: every lookup divides by N
      {u"-VIDEO_CACHE_FRAMES-5", 4, 0, 2, 480},   // raised
      {u"-VIDEO_CACHE_FRAMES", 4, 0, 20, 480},    // no number: the format's
      {u"-VIDEO_CACHE_FRAMES99999999999", 4, 0, 2000, 480},
  };
  for (const Case& c : cases) {
    SetConfigCommandLine(c.commandLine);
    CVideoCache cache;
    ASSERT_TRUE(cache.CreateCache(c.videoMemory, c.format));
    EXPECT_EQ(cache.GetNumFrames(), c.frames);
    int32_t w = 0;
    int32_t h = 0;
    cache.GetFrameSize(&w, &h);
    EXPECT_EQ(w, c.width);
    // A separate record buffer exists for the formats tried here except 4.
    EXPECT_EQ(cache.GetRecordFrameBuffer().get() != nullptr, c.format != 4);
  }
  // The smallest ring still fills and answers.
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES0");
  SimulatedSourceCache small(&*m_clock);
  ASSERT_TRUE(small.CreateCache(0, 4));
  m_engine.time = SAMPLE64(FRAME(kPosition));
  // Two slots at each kind of speed: the shares of the ring shrink to a frame or less, and the
  // scans must still end and leave something to show.
  for (int32_t speed : {0, 10000, -10000, 5000, -5000, 40000}) {
    m_engine.speed = speed;
    small.UpdateCache(Ptr<SimplePlaylist>(), &m_engine, nullptr);
    small.SetupCache(Ptr<SimplePlaylist>(), &m_engine, false, false, nullptr);
  }
  EXPECT_TRUE(small.GetNearestFrame(FRAME(kPosition)));
}

TEST_F(CacheFixture, HighDefinitionRingsFollowTheVideoMemory) {
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES3");  // keeps the test small; the size is the format's
  CVideoCache cache;
  // The first argument is 256 MiB of video memory. As the switch fixes the ring at 3 slots, what
  // is checked is the picture size that format 1 gives.
  ASSERT_TRUE(cache.CreateCache(268435456, 1));
  int32_t w = 0;
  int32_t h = 0;
  cache.GetFrameSize(&w, &h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
}
