// Audio track: its cache operations rendered through the playlist, and the waveform
// scroller fed from cache samples (zoomed in) or level profiles (zoomed out).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/tests/LogCapture.h"
#include "media/audio/AudioCache.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/TrackScrollers.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

// Counted in samples. The caches are created with this times the bytes per sample: 4 for float, 2
// for 16-bit.
constexpr int32_t kCapacity = 160000;
// Peaks of the two clips of the fixture: 0.25 before 100,000 and 0.5 after.
constexpr int16_t kLow = 8191;
// Both values are the level times 32,767 with the fraction dropped: 8,191.75 becomes 8191 and
// 16,383.5 becomes 16383.
constexpr int16_t kHigh = 16383;

// A stopped engine at 100,000. With a ring of 160,000 samples that puts 80,000 on either side,
// hence the range [20,000, 180,000) that the tests count on.
class TestEngine : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 0; }
  SAMPLE64 GetPlayPosition() override { return S(position); }
  double GetCacheVelocityLimit() override { return 20000; }
  int64_t position = 100000;
};

// One delivery of values to the scroller, copied so that it can be checked after the track's
// buffer is gone. Initial fills are recorded with backward set to false.
struct Fill {
  std::vector<int16_t> values;
  int64_t start;
  bool backward;
};

// Stands in for the drawn waveform. Tests set the plain fields to steer the track (width, edges,
// fill request) and read the vectors to see what the track sent back.
class FakeAudioScroller : public AudioTrackScroller {
 public:
  void SetTrackName(const char16_t*) override {}
  void ForwardValue(int32_t) override {}
  int32_t GetWidth() override { return width; }
  double GetSamplesPerValue() override { return spv; }
  void SetSamplesPerValue(int32_t value) override { spv = value; }
  bool IsReady() override { return ready; }
  void DrawTitle() override { ++titles; }
  bool InitialBufFil(const int16_t* values, int32_t count, const SAMPLE64& start,
                     const Ptr<SimplePlaylist>&) override {
    initial.push_back({std::vector<int16_t>(values, values + count), Samples(start), false});
    return initialResult;
  }
  void bufFill(const int16_t* values, int32_t count, const SAMPLE64& start, const Ptr<SimplePlaylist>&,
               bool backward) override {
    fills.push_back({std::vector<int16_t>(values, values + count), Samples(start), backward});
  }
  bool RedrawFromPlaylist(const Ptr<SimplePlaylist>& playlist) override {
    redrawn = playlist;
    return true;
  }
  void GetFillRequest(SAMPLE64* start, int32_t* count, int32_t direction) override {
    requestDirections.push_back(direction);
    // Runs before the outputs are written, which lets a test call into the track while its fill is
    // still under way.
    if (duringRequest) duringRequest();
    *start = S(requestStart);
    *count = requestCount;
  }
  // Passes the direction on to the value shared by all audio scrollers, so the tests have to put
  // that value back when they finish.
  void UpdateScrollDirection(int32_t direction) override { SetGlobalScrollDirection(direction); }
  SAMPLE64 GetCurrentTime() override { return S(current); }
  void SetCurrentTime(const SAMPLE64& time) override { current = Samples(time); }
  void ScrollBy(int64_t samples) override { scrolled.push_back(samples); }
  SAMPLE64 GetForwardEdge() override { return S(forwardEdge); }
  SAMPLE64 GetBackwardEdge() override { return S(backwardEdge); }

  int32_t width = 100;
  double spv = 100;
  bool ready = true;
  bool initialResult = true;
  int32_t titles = 0;
  std::vector<Fill> initial;
  std::vector<Fill> fills;
  Ptr<SimplePlaylist> redrawn;
  int64_t requestStart = 0;
  int32_t requestCount = 0;
  std::vector<int32_t> requestDirections;
  std::function<void()> duringRequest;
  int64_t current = 0;
  std::vector<int64_t> scrolled;
  int64_t forwardEdge = 0;
  int64_t backwardEdge = 0;
};

// Builds a step: na values of a followed by nb of b. A count of zero leaves that part out.
std::vector<int16_t> Values(int16_t a, int32_t na, int16_t b, int32_t nb) {
  std::vector<int16_t> v(size_t(na), a);
  v.insert(v.end(), size_t(nb), b);
  return v;
}

/// An audio track with a cache and two clips meeting at 100,000; the ring holds
/// [20,000, 180,000) once filled.
class AudioTrackTest : public testing::Test {
 protected:
  AudioTrackTest() : cache(new AudioCache(kCapacity * 4)), track(new AudioTrack(cache)), engine(new TestEngine()),
                     scroller(new FakeAudioScroller()) {
    track->InsertClip(MakeClip("A", 60000, 40000, 0.25f), 0, true, false);
    track->InsertClip(MakeClip("B", 100000, 40000, 0.5f), 0, true, true);
    track->SetScroller(Ptr<VTrackScroller>(scroller));
    // The direction is global to the class and outlives a test, so it is set here and cleared in
    // the destructor.
    AudioTrackScroller::SetGlobalScrollDirection(1);
  }
  ~AudioTrackTest() override { AudioTrackScroller::SetGlobalScrollDirection(0); }
  void FillCache() { ASSERT_EQ(track->SetupCache(Ptr<VObject>(engine), true, false), 1); }

  // Must stay ahead of the track: members are initialised in declaration order, and the track's
  // initialiser reads the cache.
  Ptr<AudioCache> cache;
  Ptr<AudioTrack> track;
  Ptr<TestEngine> engine;
  Ptr<FakeAudioScroller> scroller;
};

TEST(AudioTrackWithoutCache, EveryCacheAndFillOperationAnswersNothing) {
  // Under the class name "SimpleTrack" the registry creates an AudioTrack, and one that starts
  // without a cache.
  Ptr<AudioTrack> track = PtrCast<AudioTrack>(CreateObjectByClassName("SimpleTrack"));
  ASSERT_TRUE(track);
  EXPECT_FALSE(track->GetCache());
  Ptr<TestEngine> engine(new TestEngine());
  Ptr<FakeAudioScroller> scroller(new FakeAudioScroller());
  track->SetScroller(Ptr<VTrackScroller>(scroller));
  std::vector<float> buffer(16);
  SAMPLE64 first;
  int32_t got = 7;
  EXPECT_EQ(track->SetupCache(Ptr<VObject>(engine), true, false), 0);
  EXPECT_EQ(track->UpdateCache(Ptr<VObject>(engine), S(0)), 0);
  EXPECT_FALSE(track->GetCachedSamples(buffer.data(), S(0), 16, &first, &got));
  EXPECT_FALSE(track->IsCacheBusy());
  EXPECT_FALSE(track->TakeCacheReloaded());
  track->ResetCache(1, 0, 0, 0);
  // A real request is on offer, so the empty lists below show that the track gave up before asking
  // the scroller, not that there was nothing to draw.
  scroller->requestCount = 1000;
  EXPECT_FALSE(track->SetupScroller(S(0), 0));
  EXPECT_FALSE(track->ScrollerBufFill(S(0), 4, 1, true));
  EXPECT_TRUE(scroller->initial.empty());
  EXPECT_TRUE(scroller->fills.empty());
  EXPECT_TRUE(scroller->requestDirections.empty());
  // The duplicate of a track has no cache either.
  track->SetCache(Ptr<AudioCache>(new AudioCache(kCapacity * 4)));
  EXPECT_FALSE(PtrCast<AudioTrack>(track->Duplicate())->GetCache());
  EXPECT_FALSE(PtrCast<AudioTrack>(track->CreateEmpty())->GetCache());
}

TEST_F(AudioTrackTest, CacheRendersTheCurrentPlaylistAndReportsReloads) {
  FillCache();
  // Filled with 9 so that a sample the cache failed to write would stand out.
  std::vector<float> out(20, 9.0f);
  SAMPLE64 first;
  int32_t got = 0;
  ASSERT_TRUE(track->GetCachedSamples(out.data(), S(99990), 20, &first, &got));
  EXPECT_EQ(got, 20);
  // The read starts at 99,990, so index 9 is sample 99,999, the last of clip A, and index 10 is
  // the first of clip B.
  EXPECT_EQ(out[9], 0.25f);
  EXPECT_EQ(out[10], 0.5f);
  EXPECT_FALSE(track->IsCacheBusy());

  // A recalculation resets the cache; the next set-up reloads and reports it once.
  track->TakeCacheReloaded();
  track->CalculatePlaylist();
  EXPECT_EQ(track->UpdateCache(Ptr<VObject>(engine), S(100000)), 1);
  EXPECT_TRUE(track->TakeCacheReloaded());
  EXPECT_FALSE(track->TakeCacheReloaded());

  // Only the play engine can drive the cache.
  EXPECT_EQ(track->SetupCache(Ptr<VObject>(new SimplePlaylist()), true, false), 0);
  EXPECT_EQ(track->UpdateCache(Ptr<VObject>(), S(0)), 0);

  // A new cache replaces the old one and starts empty.
  track->SetCache(Ptr<AudioCache>(new AudioCache(kCapacity * 4)));
  EXPECT_FALSE(track->GetCachedSamples(out.data(), S(99990), 20, &first, &got));
}

TEST_F(AudioTrackTest, SetupPlacesTheTimeInTheWindowAndDrawsFromCacheOrProfiles) {
  FillCache();
  // The window spans width times samples per value. At 100 that is 10,000 samples, so a quarter in
  // starts at 100,000 - 2,500 = 97,500. At 330 it is 33,000, and centring gives 83,500. The 400
  // case is centred as well, although its direction is backwards.
  struct Case {
    int32_t spv;
    int32_t direction;
    int64_t windowStart;
    std::vector<int16_t> values;
  } cases[] = {
      {100, 0, 95000, Values(kLow, 50, kHigh, 50)},          // centred
      {100, 1, 97500, Values(kLow, 25, kHigh, 75)},          // a quarter in, forwards
      {100, -1, 92500, Values(kLow, 75, kHigh, 25)},         // three quarters in, backwards
      {330, 1, 83500, Values(kLow, 50, kHigh, 50)},          // 330: centred, still from the cache
      {400, -1, 80000, Values(2500, 50, 5000, 50)},          // zoomed out: the clips' profiles
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spv " << c.spv << " direction " << c.direction);
    scroller->initial.clear();
    scroller->spv = c.spv;
    ASSERT_TRUE(track->SetupScroller(S(100000), c.direction));
    ASSERT_EQ(scroller->initial.size(), 1u);
    EXPECT_EQ(scroller->initial[0].start, c.windowStart);
    EXPECT_EQ(scroller->initial[0].values, c.values);
    EXPECT_EQ(scroller->spv, c.spv);
  }
  // One title for each of the five set-ups above.
  EXPECT_EQ(scroller->titles, 5);

  // The track's own samples per value wins over the scroller's.
  track->SetSamplesPerValue(200);
  scroller->spv = 100;
  ASSERT_TRUE(track->SetupScroller(S(100000), 0));
  EXPECT_EQ(scroller->spv, 200);
  // 100 values of 200 samples make a window of 20,000, which centred on 100,000 starts at 90,000.
  EXPECT_EQ(scroller->initial.back().start, 90000);

  // A scroller that refuses its first fill fails the set-up.
  LogCapture log;
  scroller->initialResult = false;
  EXPECT_FALSE(track->SetupScroller(S(100000), 0));
  EXPECT_TRUE(log.Contains("Failed to Initialise buffer"));
  // Six counts the set-up at 200; the refused one draws no title.
  EXPECT_EQ(scroller->titles, 6);
}

TEST_F(AudioTrackTest, SetupWithAShortCacheLogsOrFails) {
  LogCapture log;
  track->SetTrackNumber(3, 3);
  // Nothing cached yet: one retry, then the set-up fails.
  EXPECT_FALSE(track->SetupScroller(S(100000), 0));
  EXPECT_TRUE(log.Contains("AudioTrack::SetupScroller - Cache has none of the sampple for track 3"));
  EXPECT_TRUE(scroller->initial.empty());

  // Half the window past the ring's end: drawn, with silence for the rest.
  FillCache();
  // The window is [175,000, 185,000) and the ring ends at 180,000, so half of the 10,000 samples
  // are there.
  ASSERT_TRUE(track->SetupScroller(S(180000), 0));
  EXPECT_TRUE(log.Contains("Didn't get all the requested samples for scroller 3. Retreived samples = 5000, "
                           "wanted samples = 10000"));
  ASSERT_EQ(scroller->initial.size(), 1u);
  // Zero throughout: clip B ends at 140,000, so the samples that were cached are silent too.
  EXPECT_EQ(scroller->initial[0].values, Values(0, 0, 0, 100));
}

TEST_F(AudioTrackTest, ForwardFillsAppendNewValuesOrSetTheScrollerUpAgain) {
  FillCache();
  // The limits follow from 100 values of 100 samples. Fewer than 200 samples are too little to
  // draw. More than 5,000, half the scroller, brings a full set-up, while exactly 5,000 is still
  // appended. A forward edge of 101,000 equals the request's end, 99,000 + 2,000, so nothing is
  // new.
  struct Case {
    const char* what;
    bool ready;
    int64_t requestStart;
    int32_t requestCount;
    int64_t forwardEdge;
    size_t fills;
    size_t setups;
  } cases[] = {
      {"appends", true, 99000, 2000, 99000, 1, 0},
      {"not ready", false, 99000, 2000, 99000, 0, 0},
      {"not ready to say", true, 0, -1, 99000, 0, 1},
      {"less than two values", true, 99000, 199, 99000, 0, 0},
      {"already drawn", true, 99000, 2000, 101000, 0, 0},
      {"more than half the scroller", true, 94000, 5001, 94000, 0, 1},
      {"exactly half the scroller", true, 94000, 5000, 94000, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scroller->fills.clear();
    scroller->initial.clear();
    scroller->ready = c.ready;
    scroller->requestStart = c.requestStart;
    scroller->requestCount = c.requestCount;
    scroller->forwardEdge = c.forwardEdge;
    EXPECT_TRUE(track->ScrollerBufFill(S(100000), 4, 1, true));
    EXPECT_EQ(scroller->fills.size(), c.fills);
    EXPECT_EQ(scroller->initial.size(), c.setups);
  }
  scroller->ready = true;
  scroller->fills.clear();
  scroller->requestStart = 99000;
  scroller->requestCount = 2000;
  scroller->forwardEdge = 99000;
  ASSERT_TRUE(track->ScrollerBufFill(S(100000), 4, 1, true));
  ASSERT_EQ(scroller->fills.size(), 1u);
  EXPECT_EQ(scroller->fills[0].start, 99000);
  EXPECT_FALSE(scroller->fills[0].backward);
  // 2,000 samples at 100 per value make 20 values, and the clips meet in the middle at 100,000.
  EXPECT_EQ(scroller->fills[0].values, Values(kLow, 10, kHigh, 10));

  // The cache's own format decides how its samples are read, whatever the caller says.
  scroller->fills.clear();
  ASSERT_TRUE(track->ScrollerBufFill(S(100000), 2, 1, true));
  ASSERT_EQ(scroller->fills.size(), 1u);
  EXPECT_EQ(scroller->fills[0].values, Values(kLow, 10, kHigh, 10));

  // Zoomed out, the values come from the clips' profiles.
  scroller->fills.clear();
  scroller->spv = 400;
  scroller->requestStart = 99200;
  scroller->requestCount = 1600;
  ASSERT_TRUE(track->ScrollerBufFill(S(100000), 4, 1, true));
  ASSERT_EQ(scroller->fills.size(), 1u);
  // 1,600 samples at 400 per value make four values, two on either side of 100,000.
  EXPECT_EQ(scroller->fills[0].values, Values(2500, 2, 5000, 2));
}

TEST(AudioTrack16BitCache, PeaksComeFrom16BitSamples) {
  ConfigureTrackCaches(u"-cache2");
  Ptr<AudioCache> cache(new AudioCache(kCapacity * 2));
  // Reset as soon as the cache exists, because the setting is global and would otherwise reach the
  // caches of later tests. The cache made above keeps its 16-bit format.
  ConfigureTrackCaches(u"");
  Ptr<AudioTrack> track(new AudioTrack(cache));
  track->InsertClip(MakeClip("A", 60000, 40000, 0.25f), 0, true, false);
  track->InsertClip(MakeClip("B", 100000, 40000, 0.5f), 0, true, true);
  Ptr<TestEngine> engine(new TestEngine());
  ASSERT_EQ(track->SetupCache(Ptr<VObject>(engine), true, false), 1);
  Ptr<FakeAudioScroller> scroller(new FakeAudioScroller());
  track->SetScroller(Ptr<VTrackScroller>(scroller));
  ASSERT_TRUE(track->SetupScroller(S(100000), 0));
  ASSERT_EQ(scroller->initial.size(), 1u);
  // At the same 100 samples per value the float cache gives 8191 and 16383, so these lower numbers
  // show that the 16-bit samples were read.
  EXPECT_EQ(scroller->initial[0].values, Values(2500, 50, 5000, 50));  // the clips' 16-bit samples
  scroller->requestStart = 99000;
  scroller->requestCount = 2000;
  scroller->forwardEdge = 99000;
  // This test runs without the fixture, so it sets the shared direction itself and must clear it
  // at the end.
  AudioTrackScroller::SetGlobalScrollDirection(1);
  ASSERT_TRUE(track->ScrollerBufFill(S(100000), 4, 1, true));
  ASSERT_EQ(scroller->fills.size(), 1u);
  EXPECT_EQ(scroller->fills[0].values, Values(2500, 10, 5000, 10));
  AudioTrackScroller::SetGlobalScrollDirection(0);
}

TEST_F(AudioTrackTest, BackwardFillsDrawUpToTheBackwardEdgeOrReportFallingBehind) {
  FillCache();
  LogCapture log;
  track->SetTrackNumber(2, 2);
  scroller->backwardEdge = 100500;
  scroller->requestStart = 99000;
  scroller->requestCount = 2000;
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, -1, true));
  // The true passed as last argument lets the fill update the shared direction; the fixture had
  // left it at 1.
  EXPECT_EQ(AudioTrackScroller::GetGlobalScrollDirection(), -1);
  ASSERT_EQ(scroller->fills.size(), 1u);
  EXPECT_TRUE(scroller->fills[0].backward);
  EXPECT_EQ(scroller->fills[0].start, 99000);
  // Drawing stops at the backward edge: from 99,000 to 100,500 are 15 values, ten before the clips
  // meet and five after.
  EXPECT_EQ(scroller->fills[0].values, Values(kLow, 10, kHigh, 5));

  // Not before the backward edge: nothing to draw.
  scroller->fills.clear();
  scroller->backwardEdge = 99000;
  EXPECT_TRUE(track->ScrollerBufFill(S(99000), 4, -1, false));
  EXPECT_TRUE(scroller->fills.empty());

  // The gap to the backward edge is larger than what the request covers.
  scroller->backwardEdge = 102000;
  EXPECT_FALSE(track->ScrollerBufFill(S(99000), 4, -1, false));
  EXPECT_TRUE(scroller->fills.empty());
  EXPECT_TRUE(log.Contains("AudioTrack::ScrollerBufFill - Warning: Scroller for track 2 got behind for some reason"));
  EXPECT_TRUE(log.Contains("Scroller is behind by 1000 samples"));
}

TEST_F(AudioTrackTest, AnEmptyCacheIsSkippedOnceThenDrawnAsSilence) {
  LogCapture log;
  track->SetTrackNumber(4, 4);
  scroller->requestStart = 99000;
  scroller->requestCount = 2000;
  scroller->forwardEdge = 99000;
  const std::string warning = "AudioTrack::ScrollerBufFill - (Track 4) WARNING: drawing empty buf passed back from cache";
  // The cache has not been filled. The first empty answer still counts as success but draws
  // nothing and logs nothing; the second one is drawn as silence.
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  EXPECT_TRUE(scroller->fills.empty());
  EXPECT_FALSE(log.Contains(warning));
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  ASSERT_EQ(scroller->fills.size(), 1u);
  EXPECT_EQ(scroller->fills[0].values, Values(0, 0, 0, 20));
  EXPECT_TRUE(log.Contains(warning));

  // Samples again: the warning is re-armed, so the next empty answer is skipped.
  FillCache();
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  // Two fills by now: the silent one and the one with real samples.
  EXPECT_EQ(scroller->fills.size(), 2u);
  track->SetCache(Ptr<AudioCache>(new AudioCache(kCapacity * 4)));
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  // The fresh cache is empty, and the count stays at two because this first empty answer is
  // skipped again.
  EXPECT_EQ(scroller->fills.size(), 2u);
}

TEST_F(AudioTrackTest, AFillStartedDuringAFillOfTheSameTrackDoesNothing) {
  FillCache();
  scroller->requestStart = 99000;
  scroller->requestCount = 2000;
  scroller->forwardEdge = 99000;
  bool nested = false;
  scroller->duringRequest = [&] {
    // Lets the hook call into the track once only; without it, a track lacking its guard would
    // recurse without end.
    if (nested) return;
    nested = true;
    EXPECT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  };
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  // One request in all: the inner call returned true before it even asked the scroller.
  EXPECT_EQ(scroller->requestDirections.size(), 1u);
  EXPECT_EQ(scroller->fills.size(), 1u);
  // The guard is released when the fill ends.
  ASSERT_TRUE(track->ScrollerBufFill(S(99000), 4, 1, true));
  EXPECT_EQ(scroller->fills.size(), 2u);
}

TEST_F(AudioTrackTest, MovingTheScrollerScrollsItAndTellsWhetherItNeedsASetUp) {
  scroller->current = 100000;
  // Both edges are still 0, which stands for a scroller with no contents. The move is made, but a
  // set-up is called for without asking for a fill request.
  EXPECT_TRUE(track->MoveScroller(S(101000)));  // nothing filled yet
  EXPECT_EQ(scroller->current, 101000);
  ASSERT_EQ(scroller->scrolled.size(), 1u);
  EXPECT_EQ(scroller->scrolled[0], 1000);
  EXPECT_TRUE(scroller->requestDirections.empty());

  scroller->backwardEdge = 96000;
  scroller->forwardEdge = 106000;
  // Half the scroller is 5,000 samples. Here exactly half already calls for a set-up, whereas
  // ScrollerBufFill still appends at that size. A count of -1 calls for one too.
  struct Case {
    int32_t count;
    bool needsSetUp;
  } cases[] = {{-1, true}, {4999, false}, {5000, true}, {8000, true}};
  for (const Case& c : cases) {
    scroller->requestCount = c.count;
    EXPECT_EQ(track->MoveScroller(S(100500)), c.needsSetUp) << c.count;
  }
  // From 101,000 back to 100,500. The other three cases ask for the same time, so there is no
  // distance left to scroll.
  EXPECT_EQ(scroller->scrolled[1], -500);
  EXPECT_EQ(scroller->scrolled.size(), 2u);  // the later moves were by nothing
  EXPECT_EQ(scroller->requestDirections.back(), 1);

  EXPECT_TRUE(track->RefreshScroller());
  EXPECT_EQ(scroller->redrawn.get(), track->GetPlaylist().get());
  track->ReleaseScroller();
  // With the scroller released there is nothing to move or redraw, and both calls answer false.
  EXPECT_FALSE(track->MoveScroller(S(0)));
  EXPECT_FALSE(track->RefreshScroller());
}

}  // namespace
