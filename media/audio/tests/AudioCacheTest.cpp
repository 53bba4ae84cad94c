// AudioCache: reads at the edges of the valid range, forward and backward extensions,
// reloads, ring sizes, renders never offered while they run, and a 64-track playback
// simulation over the manual clock.
#include "media/audio/AudioCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "base/Clock.h"
#include "base/Ptr.h"
#include "runtime/TimeDomain.h"

namespace {

/// Samples in the day of the time domain: times wrap there.
int64_t Day() {
  static const int64_t day = int64_t(std::llround(GetSamplesPerDay()));
  return day;
}

// Sample value at time t: a function of the time alone (within the day), so an offset
// error shows.
float Value(int64_t t, int track = 0) { return float((((t % Day()) + Day()) % Day() * 7 + track * 13) % 1000003); }

/// A playlist whose samples are Value(time); records its renders.
class IndexSource : public AudioCacheSource {
 public:
  explicit IndexSource(int track = 0) : m_track(track) {}
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool mix,
                             bool applyGain, bool applyEq) override {
    EXPECT_EQ(bytesPerSample, 4);
    EXPECT_FALSE(mix);
    EXPECT_TRUE(applyGain && applyEq);
    float* out = static_cast<float*>(buffer);
    const int64_t start = int64_t(std::llround(time.GetSamples()));
    renders.push_back({start, count});
    if (duringRender) {
      for (int32_t i = 0; i < count; ++i) out[i] = -1.0f;  // half-written bytes
      duringRender();
    }
    for (int32_t i = 0; i < count; ++i) out[i] = Value(start + i, m_track);
    return true;
  }
  struct RenderCall {
    int64_t start;
    int32_t count;
  };
  std::vector<RenderCall> renders;
  std::function<void()> duringRender;
  int64_t Rendered() const {
    int64_t n = 0;
    for (const RenderCall& r : renders) n += r.count;
    return n;
  }

 private:
  int m_track;
};

class FakeEngine : public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return velocity; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  double velocity = 0;
  int64_t position = 0;
};

constexpr int32_t kCapacity = 160000;  // samples; three quarters = 120,000

SAMPLE64 T(int64_t samples) { return SAMPLE64(samples); }

struct Range {
  int64_t start, end;
};
Range RangeOf(AudioCache& cache) {
  SAMPLE64 s, e;
  cache.GetRange(s, e);
  return {int64_t(std::llround(s.GetSamples())), int64_t(std::llround(e.GetSamples()))};
}

/// Reads [from, from + n) and checks every sample that came from the ring.
void ExpectCached(AudioCache& cache, int64_t from, int32_t n, int track = 0) {
  std::vector<float> out(static_cast<size_t>(n));
  SAMPLE64 first;
  int32_t got = 0;
  ASSERT_TRUE(cache.GetSamples(out.data(), n, &first, &got, T(from)));
  ASSERT_EQ(got, n);
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], Value(from + i, track)) << "at " << from + i;
}

class AudioCacheTest : public testing::Test {
 protected:
  AudioCacheTest() : cache(new AudioCache(kCapacity * 4)) {}
  Ptr<AudioCache> cache;
  IndexSource source;
  FakeEngine engine;
};

TEST_F(AudioCacheTest, ReadsAtTheEdgesOfTheValidRange) {
  // Stopped at 100,000: the ring is centred, [20,000, 180,000).
  engine.position = 100000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, 20000);
  EXPECT_EQ(RangeOf(*cache).end, 180000);
  struct Case {
    int64_t time;
    int32_t count;
    bool result;
    int64_t firstTime;
    int32_t got;
    int32_t silentInFront;
  } cases[] = {
      {19990, 20, true, 20000, 10, 10},     // straddles validStart
      {20000, 100, true, 20000, 100, 0},    // starts on it
      {179990, 20, true, 179990, 10, 0},    // straddles validEnd: silence after
      {180000, 20, false, 180000, 0, 0},    // entirely after
      {200000, 20, false, 200000, 0, 0},    // far after
      {10000, 100, false, 10000, 0, 0},     // entirely before
      {19900, 100, false, 19900, 0, 0},     // ends on validStart
  };
  for (const Case& c : cases) {
    std::vector<float> out(size_t(c.count), 99.0f);
    SAMPLE64 first;
    int32_t got = -1;
    EXPECT_EQ(cache->GetSamples(out.data(), c.count, &first, &got, T(c.time)), c.result) << c.time;
    EXPECT_EQ(int64_t(std::llround(first.GetSamples())), c.firstTime) << c.time;
    EXPECT_EQ(got, c.got) << c.time;
    for (int32_t i = 0; i < c.count; ++i) {
      const bool fromRing = i >= c.silentInFront && i < c.silentInFront + c.got;
      EXPECT_EQ(out[size_t(i)], fromRing ? Value(c.time + i) : 0.0f) << c.time << " + " << i;
    }
  }
  EXPECT_FALSE(cache->GetSamples(nullptr, 10, nullptr, nullptr, T(30000)));
}

// Playing forward, the data ahead of the play head falls short of three quarters of the
// ring: by 10,000 nothing is rendered; by 30,000 exactly that is rendered after validEnd.
TEST_F(AudioCacheTest, ForwardExtensionRendersOnlyWorthwhileShortfalls) {
  engine.velocity = 1;
  engine.position = 100000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, 60000);  // a quarter behind, three quarters ahead
  EXPECT_EQ(RangeOf(*cache).end, 220000);
  source.renders.clear();
  engine.position = 110000;
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 0);
  EXPECT_TRUE(source.renders.empty());
  engine.position = 130000;
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  ASSERT_EQ(source.renders.size(), 1u);
  EXPECT_EQ(source.renders[0].start, 220000);
  EXPECT_EQ(source.renders[0].count, 30000);
  EXPECT_EQ(RangeOf(*cache).start, 90000);
  EXPECT_EQ(RangeOf(*cache).end, 250000);
  EXPECT_EQ(cache->GetAnchor(), T(130000));
  // The newest samples wrap to the start of the ring: a whole read is contiguous.
  ExpectCached(*cache, 90000, kCapacity);
  // The whole shortfall at once, then an extension whose render passes the end of the
  // ring and is made in two calls.
  engine.position = 250000;
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, 210000);
  EXPECT_EQ(RangeOf(*cache).end, 370000);
  source.renders.clear();
  engine.position = 280000;
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  ASSERT_EQ(source.renders.size(), 2u);
  EXPECT_EQ(source.renders[0].start, 370000);
  EXPECT_EQ(source.renders[0].count, 10000);
  EXPECT_EQ(source.renders[1].start, 380000);
  EXPECT_EQ(source.renders[1].count, 20000);
  ExpectCached(*cache, 240000, kCapacity);
}

TEST_F(AudioCacheTest, FirstBackwardExtensionAfterForwardOnesIsHalved) {
  engine.velocity = 1;
  engine.position = 300000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  engine.position = 330000;
  ASSERT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);  // forward 30,000
  const Range before = RangeOf(*cache);                              // [290,000, 450,000)
  source.renders.clear();
  engine.velocity = -1;
  engine.position = before.start + 60000;  // 60,000 short behind the play head
  ASSERT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  EXPECT_EQ(source.Rendered(), 30000);  // halved
  EXPECT_EQ(RangeOf(*cache).start, before.start - 30000);
  EXPECT_EQ(RangeOf(*cache).end, before.end - 30000);
  ExpectCached(*cache, RangeOf(*cache).start, kCapacity);
  // The next one backwards is not halved.
  source.renders.clear();
  engine.position = RangeOf(*cache).start + 60000;
  ASSERT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  EXPECT_EQ(source.Rendered(), 60000);
  ExpectCached(*cache, RangeOf(*cache).start, kCapacity);
}

TEST_F(AudioCacheTest, PlayHeadPastValidEndReloadsHalfTheRingFromIt) {
  engine.velocity = 1;
  engine.position = 100000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  engine.position = RangeOf(*cache).end + 5;
  ASSERT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, engine.position);
  EXPECT_EQ(RangeOf(*cache).end, engine.position + kCapacity / 2);
  ExpectCached(*cache, engine.position, kCapacity / 2);
}

TEST_F(AudioCacheTest, ResetThenUpdateReloadsCompletelyAndSetsReloaded) {
  engine.velocity = 1;
  engine.position = 100000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  EXPECT_FALSE(cache->TakeReloadedFlag());
  cache->ResetCacheAC(1, 0, 0, 0);
  source.renders.clear();
  engine.position = 100100;
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  ASSERT_EQ(source.renders.size(), 1u);
  EXPECT_EQ(source.renders[0].count, kCapacity);
  EXPECT_EQ(source.renders[0].start, 100100 - kCapacity / 4);
  EXPECT_EQ(cache->GetStatus(), 0);
  EXPECT_TRUE(cache->TakeReloadedFlag());
  EXPECT_FALSE(cache->TakeReloadedFlag());
  // Status 3: a quarter of the ring from the play head.
  cache->ResetCacheAC(3, 0, 0, 0);
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, 100100);
  EXPECT_EQ(RangeOf(*cache).end, 100100 + kCapacity / 4);
  // Too fast to cache: nothing is touched.
  engine.velocity = 30000;
  cache->ResetCacheAC(1, 0, 0, 0);
  source.renders.clear();
  EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 0);
  EXPECT_TRUE(source.renders.empty());
  cache->Clear();
  EXPECT_EQ(RangeOf(*cache).start, RangeOf(*cache).end);
  EXPECT_EQ(cache->GetStatus(), 0);
}

// While an extension renders, every sample the cache offers is a finished one: the
// bytes being rendered over are no longer in the valid range.
TEST_F(AudioCacheTest, SamplesBeingRenderedOverAreNeverOffered) {
  for (double velocity : {1.0, -1.0}) {
    engine.velocity = velocity;
    engine.position = 900000;
    ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
    int checks = 0;
    source.duringRender = [&] {
      SAMPLE64 s, e;
      cache->GetRange(s, e);
      if (s.IsUndefined()) return;
      const int64_t start = int64_t(std::llround(s.GetSamples()));
      const int64_t end = int64_t(std::llround(e.GetSamples()));
      ASSERT_LE(start, end) << "velocity " << velocity << " position " << engine.position;
      std::vector<float> out(size_t(end - start));
      ASSERT_TRUE(cache->GetSamples(out.data(), int32_t(out.size()), nullptr, nullptr, s));
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], Value(start + int64_t(i))) << start + int64_t(i);
      ++checks;
    };
    for (int step = 1; step <= 12; ++step) {
      engine.position = 900000 + int64_t(velocity) * step * 37000;
      cache->UpdateCache(source, engine, false, nullptr);
    }
    source.duringRender = nullptr;
    EXPECT_GT(checks, 8) << velocity;
  }
}

// A clear that lands while a set-up or an extension renders wins: nothing of that
// render is published, and the range never spans more than the ring.
TEST_F(AudioCacheTest, ClearDuringARenderLeavesTheCacheEmpty) {
  struct Case {
    const char* what;
    double velocity;
    int64_t from;  // where the ring is set up before; 0: nothing before
    int64_t to;    // the play head of the set-up or update that is cleared
  } cases[] = {
      {"complete set-up", 1, 0, 500000},
      {"forward extension", 1, 500000, 530000},
      {"forward extension over the oldest samples", 1, 500000, 560000},
      {"backward extension", -1, 500000, 470000},
  };
  for (const Case& c : cases) {
    cache->Clear();
    engine.velocity = c.velocity;
    if (c.from != 0) {
      engine.position = c.from;
      ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1) << c.what;
    }
    source.duringRender = [&] { cache->Clear(); };
    engine.position = c.to;
    if (c.from == 0) {
      EXPECT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 0) << c.what;
    } else {
      EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 0) << c.what;
    }
    source.duringRender = nullptr;
    const Range r = RangeOf(*cache);
    EXPECT_EQ(r.start, r.end) << c.what;
    std::vector<float> out(512, 5.0f);
    int32_t got = -1;
    EXPECT_FALSE(cache->GetSamples(out.data(), 512, nullptr, &got, T(c.to))) << c.what;
    EXPECT_EQ(got, 0) << c.what;
    EXPECT_EQ(out[0], 0.0f) << c.what;
    // The next pass reloads from the play head as for any empty cache.
    EXPECT_EQ(cache->UpdateCache(source, engine, false, nullptr), 1) << c.what;
    ExpectCached(*cache, c.velocity > 0 ? c.to : c.to - 512, 512);
  }
}

// The cache pass asks for set-ups as the play head crosses midnight: the ring is only
// extended, never reloaded, and keeps the samples on both sides of midnight.
TEST_F(AudioCacheTest, PlayHeadCrossingMidnightKeepsTheCachesContents) {
  engine.velocity = 1;
  engine.position = Day() - 60000;
  ASSERT_EQ(cache->SetupCache(source, engine, true, false, nullptr), 1);
  EXPECT_EQ(RangeOf(*cache).start, Day() - 100000);
  EXPECT_EQ(RangeOf(*cache).end, 60000);
  source.renders.clear();
  for (int64_t position : {Day() - 30000, Day() + 10000, Day() + 40000}) {
    engine.position = position;
    EXPECT_GE(cache->SetupCache(source, engine, false, false, nullptr), 0);
    for (const IndexSource::RenderCall& r : source.renders) {
      EXPECT_LT(r.count, kCapacity) << "a complete reload at " << position - Day();
    }
    EXPECT_EQ(cache->GetAnchor(), T(position)) << position - Day();
    // The samples behind the play head, across midnight, are still there.
    ExpectCached(*cache, position - 30000, 60000);
  }
  EXPECT_EQ(source.Rendered(), 100000);  // what the play head moved, and no more
}

TEST(AudioCacheSizes, RingSizeFollowsTheStartUpSwitches) {
  struct Case {
    const char16_t* line;
    int32_t size;
    int32_t capacity;
  } cases[] = {
      {u"", 3440640, 860160},
      {u"prog -cache2", 1720320, 860160},
      {u"prog -SMALL_TRACK_CACHES", 2097152, 524288},
      {u"prog -cache2 -SMALL_TRACK_CACHES", 2097152, 1048576},
  };
  for (const Case& c : cases) {
    ConfigureTrackCaches(c.line);
    Ptr<AudioCache> cache(new AudioCache());
    EXPECT_EQ(cache->GetSize(), c.size);
    EXPECT_EQ(cache->GetCapacity(), c.capacity);
  }
  ConfigureTrackCaches(u"");
  EXPECT_EQ(CacheBytesPerSample(), 4);
}

// 64 tracks play forward for 20 simulated seconds: every 50 ms of the manual clock the
// cache pass updates each track, and the mixer reads 512-sample blocks; no block ever
// misses a sample.
TEST(AudioCachePlayback, SixtyFourTracksPlayWithoutAGap) {
  ScopedManualClock clock;
  constexpr int kTracks = 64;
  constexpr int32_t kRing = 96000;  // 2 s rings keep the test small
  std::vector<Ptr<AudioCache>> caches;
  std::vector<IndexSource> sources;
  for (int t = 0; t < kTracks; ++t) {
    caches.emplace_back(new AudioCache(kRing * 4));
    sources.emplace_back(t);
  }
  FakeEngine engine;
  const int64_t startMs = CurrentClock().TickCount();
  constexpr int64_t kBase = 1000000;
  auto now = [&] { return kBase + (CurrentClock().TickCount() - startMs) * 48; };
  engine.position = kBase;
  int64_t mixed = kBase;
  for (int t = 0; t < kTracks; ++t) ASSERT_EQ(caches[size_t(t)]->SetupCache(sources[size_t(t)], engine, true, false, nullptr), 1);
  engine.velocity = 1;
  int64_t missing = 0;
  std::vector<float> block(512);
  for (int tick = 0; tick < 400; ++tick) {  // 400 x 50 ms
    for (int t = 0; t < kTracks; ++t) caches[size_t(t)]->UpdateCache(sources[size_t(t)], engine, false, nullptr);
    const int64_t until = now() + 2400;
    while (mixed + 512 <= until) {
      for (int t = 0; t < kTracks; ++t) {
        int32_t got = 0;
        caches[size_t(t)]->GetSamples(block.data(), 512, nullptr, &got, SAMPLE64(mixed));
        missing += 512 - got;
        if (t == tick % kTracks) {
          for (int i = 0; i < 512; ++i) ASSERT_EQ(block[size_t(i)], Value(mixed + i, t));
        }
      }
      mixed += 512;
    }
    clock->AdvanceMilliseconds(50);
    engine.position = now();
  }
  EXPECT_EQ(missing, 0);
  EXPECT_GE(mixed - kBase, 48000 * 19);
}

}  // namespace
