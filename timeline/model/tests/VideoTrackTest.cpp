// Video track: forwarding to its video cache, the scroller link, the largest frame of
// its playlist, and the locators (the video locator factory and the archive form).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/tests/LogCapture.h"
#include "media/store/VVideoFrameBuffer.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/FileArchive.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackScrollers.h"
#include "timeline/model/VCache.h"
#include "timeline/model/VideoClip.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

// Overrides only the picture size inherited from the fake source, which lets a test choose the
// dimensions that the track will find.
class SizedVideoSource : public FakeVideoSource {
 public:
  SizedVideoSource(int32_t w, int32_t h) {
    m_width = w;
    m_height = h;
  }
};

// Builds a 10-frame clip (19200 samples) whose size comes from its source alone. The clip itself
// is never given a width or height.
Ptr<VClip> VideoOf(int32_t width, int32_t height) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetDuration(SAMPLE64(int64_t(1920 * 10)));
  clip->SetVideoSource(Ptr<VVideoSource>(new SizedVideoSource(width, height)));
  return Ptr<VClip>(clip);
}

/// A playlist of the clips, one after the other, 10 frames each.
Ptr<SimplePlaylist> PlaylistOf(const std::vector<Ptr<VClip>>& clips) {
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  // Running start of the next entry, in samples. It grows by 19200 per clip, so three clips start
  // at 0, 19200 and 38400 with neither gaps nor overlaps.
  int64_t at = 0;
  for (const Ptr<VClip>& clip : clips) {
    Ptr<PlaylistClip> entry(new PlaylistClip());
    entry->SetClip(clip);
    entry->SetStart(SAMPLE64(at));
    entry->SetEnd(SAMPLE64(at + 1920 * 10));
    playlist->AddClip(SAMPLE64(at), entry);
    at += 1920 * 10;
  }
  return playlist;
}

TEST(VideoTrack, LargestFrameSizeTakesEachMaximumOverTheVideoClips) {
  LogCapture log;
  Ptr<VideoTrack> track(new VideoTrack());
  int32_t width = -1, height = -1;
  EXPECT_FALSE(track->GetLargestFrameSize(&width, &height));  // empty playlist

  Ptr<VClip> a = VideoOf(1024, 300);
  Ptr<VClip> b = VideoOf(640, 480);
  Ptr<VClip> c = VideoOf(720, 576);
  Ptr<VClip> dissolve(new LinearDissolve(b, c, false));
  // Width and height are maximised separately: 1024 comes from the first clip and 576 from the
  // last, so the result is a size that none of the clips has. The dissolve is skipped with a
  // warning and does not stop the search.
  track->SetPlaylist(PlaylistOf({a, b, dissolve, c}));
  ASSERT_TRUE(track->GetLargestFrameSize(&width, &height));
  EXPECT_EQ(width, 1024);
  EXPECT_EQ(height, 576);
  EXPECT_TRUE(log.Contains("WARNING - a non video clip on a video track. Type = LinearDissolve"));

  // Only dissolves: each is logged and there is no size.
  Ptr<VClip> d1(new LinearDissolve(a, b, false));
  Ptr<VClip> d2(new LinearDissolve(b, c, false));
  track->SetPlaylist(PlaylistOf({d1, d2}));
  // A fresh capture, started just before the query, keeps the warning from the earlier playlist
  // out of the count below.
  LogCapture second;
  // Both are reset so that the check after the call can show that a failed query leaves the
  // caller's width alone.
  width = height = -1;
  EXPECT_FALSE(track->GetLargestFrameSize(&width, &height));
  EXPECT_EQ(width, -1);
  const std::string text = second.Text();
  const std::string line = "Type = LinearDissolve";
  // The second search begins one character after the first hit, so it succeeds only if the warning
  // appears at least twice, once for each dissolve. With no hit at all, npos + 1 wraps to 0, the
  // search again finds nothing and the check fails as it should.
  EXPECT_EQ(text.find(line, text.find(line) + 1) != std::string::npos, true);

  // A video clip without a source has no size.
  Ptr<VideoClip> bare(new VideoClip());
  bare->SetDuration(SAMPLE64(int64_t(1920)));
  track->SetPlaylist(PlaylistOf({Ptr<VClip>(bare)}));
  EXPECT_FALSE(track->GetLargestFrameSize(&width, &height));
}

// Stands in for the real cache and writes most calls, with their arguments, into one list, so that
// a test can compare both the arguments and the order. The plain queries (dimensions, text extent,
// mode, reloaded, busy) are not recorded and must not be expected in that list.
class FakeVCache : public VCache {
 public:
  int32_t Setup(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine, bool force, bool partial,
                int32_t position) override {
    // The two flags print as 0 or 1 with no separator, so force on, partial off and position 0
    // read as "Setup 100".
    calls.push_back("Setup " + std::to_string(force) + std::to_string(partial) + std::to_string(position));
    lastPlaylist = playlist;
    lastEngine = engine;
    // Setup returns 5 and Update 6, two values that differ from each other and from the 0 a track
    // gives without a cache, so a mixed-up or dropped result shows.
    return 5;
  }
  int32_t Update(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>&, const SAMPLE64& position) override {
    calls.push_back("Update " + std::to_string(int64_t(position.GetSamples())));
    lastPlaylist = playlist;
    return 6;
  }
  Ptr<VVideoFrameBuffer> GetFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request) override {
    calls.push_back("GetFrame " + std::to_string(request));
    // The frame goes out both through the pointer and as the return value. The other frame getters
    // of this fake leave the pointer untouched.
    if (frame != nullptr) *frame = held;
    return held;
  }
  Ptr<VVideoFrameBuffer> FindFrame(Ptr<VVideoFrameBuffer>*, int32_t value) override {
    calls.push_back("FindFrame " + std::to_string(value));
    return held;
  }
  Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t a, int32_t b) override {
    calls.push_back("AddTimeCodeToFrame " + std::to_string(a) + "," + std::to_string(b));
    // Hands back the very frame it was given, so the caller can check by pointer that the track
    // passed it through.
    return frame;
  }
  Ptr<VVideoFrameBuffer> GetFrameAt(Ptr<VVideoFrameBuffer>*, int32_t index) override {
    calls.push_back("GetFrameAt " + std::to_string(index));
    return held;
  }
  Ptr<VVideoFrameBuffer> GetHeldFrame(Ptr<VVideoFrameBuffer>*) override {
    calls.push_back("GetHeldFrame");
    return held;
  }
  void ClearFrameFlags() override { calls.push_back("ClearFrameFlags"); }
  void GetDimensions(int32_t* first, int32_t* second) override {
    *first = 720;
    *second = 576;
  }
  void GetTextExtent(int32_t* width, int32_t* height) override {
    *width = 96;
    *height = 12;
  }
  int32_t GetMode() override { return 3; }
  void PrepareFrames(int32_t a, int32_t b, const Ptr<VObject>&) override {
    calls.push_back("PrepareFrames " + std::to_string(a) + "," + std::to_string(b));
  }
  void Notify(int32_t a, int32_t b, int32_t c) override {
    // The three values are recorded as their sum: 1, 2 and 3 read as "Notify 6".
    calls.push_back("Notify " + std::to_string(a + b + c));
  }
  void SetFlag(uint8_t value) override { calls.push_back("SetFlag " + std::to_string(value)); }
  void RequestReset() override { calls.push_back("RequestReset"); }
  // Reading the flag also clears it, so a reload is reported to one caller only.
  bool TakeReloaded() override {
    const bool was = reloaded;
    reloaded = false;
    return was;
  }
  bool IsBusy() override { return busy; }

  std::vector<std::string> calls;
  Ptr<SimplePlaylist> lastPlaylist;
  Ptr<VObject> lastEngine;
  // Created with the fake and never null, so a null frame from the track means that the call did
  // not reach the cache.
  Ptr<VVideoFrameBuffer> held{new VVideoFrameBuffer()};
  // This flag and busy start as true because a track without a cache answers false to both
  // questions.
  bool reloaded = true;
  bool busy = true;
};

TEST(VideoTrack, ForwardsToItsVideoCacheOrAnswersNothingWithoutOne) {
  Ptr<VideoTrack> track(new VideoTrack());
  // The track only passes the engine on, so any VObject will do; the test merely compares its
  // pointer.
  Ptr<VObject> engine(new SimplePlaylist());
  Ptr<VVideoFrameBuffer> frame;
  int32_t a = -1, b = -1;
  // From here to the point where a cache is set, every call must cope with having none: numbers
  // come back as 0, frames as null, questions as false, and the void calls simply return.
  EXPECT_EQ(track->SetupCache(engine, true, false), 0);
  EXPECT_EQ(track->UpdateCache(engine, SAMPLE64(int64_t(10))), 0);
  EXPECT_FALSE(track->GetCacheFrame(&frame, 1));
  EXPECT_FALSE(track->FindCacheFrame(&frame, 1));
  EXPECT_FALSE(track->AddTimeCodeToFrame(frame, 1, 2));
  EXPECT_FALSE(track->GetCacheFrameAt(&frame, 1));
  EXPECT_FALSE(track->GetCacheHeldFrame(&frame));
  EXPECT_EQ(track->GetCacheMode(), 0);
  EXPECT_FALSE(track->IsCacheBusy());
  EXPECT_FALSE(track->TakeCacheReloaded());
  track->GetCacheDimensions(&a, &b);
  track->GetCacheTextExtent(&a, &b);
  // Still the starting value, so neither size query wrote to its outputs.
  EXPECT_EQ(a, -1);
  track->ClearCacheFrameFlags();
  track->PrepareCacheFrames(1, 2, engine);
  track->NotifyCache(1, 2, 3);
  track->SetCacheFlag(1);
  track->ResetCache(1, 0, 0, 0);
  EXPECT_FALSE(track->GetCachedSamples(nullptr, SAMPLE64(), 0, nullptr, nullptr));

  Ptr<FakeVCache> cache(new FakeVCache());
  track->SetVideoCache(Ptr<VCache>(cache));
  EXPECT_EQ(track->SetupCache(engine, true, false), 5);
  // The caller never names a playlist; the track supplies its own current one.
  EXPECT_EQ(cache->lastPlaylist.get(), track->GetPlaylist().get());
  EXPECT_EQ(cache->lastEngine.get(), engine.get());
  EXPECT_EQ(track->UpdateCache(engine, SAMPLE64(int64_t(10))), 6);
  EXPECT_EQ(track->GetCacheFrame(&frame, 7).get(), cache->held.get());
  EXPECT_EQ(frame.get(), cache->held.get());
  EXPECT_TRUE(track->FindCacheFrame(&frame, 8));
  EXPECT_EQ(track->AddTimeCodeToFrame(frame, 1, 2).get(), frame.get());
  EXPECT_TRUE(track->GetCacheFrameAt(&frame, 9));
  EXPECT_TRUE(track->GetCacheHeldFrame(&frame));
  track->ClearCacheFrameFlags();
  track->PrepareCacheFrames(3, 4, engine);
  track->NotifyCache(1, 2, 3);
  track->SetCacheFlag(1);
  // A recalculation asks the cache to reload on its next update.
  track->CalculatePlaylist();
  // Recalculating gives the track a new playlist object, while the cache still holds the one from
  // its last update. The new one reaches it only when it is next set up or updated.
  EXPECT_EQ(cache->lastPlaylist.get() == track->GetPlaylist().get(), false);
  EXPECT_EQ(track->GetCacheMode(), 3);
  track->GetCacheDimensions(&a, &b);
  // Packs both numbers into one comparison: 720 * 1000 + 576 = 720576.
  EXPECT_EQ(a * 1000 + b, 720576);
  track->GetCacheTextExtent(&a, &b);
  EXPECT_EQ(a * 1000 + b, 96012);
  EXPECT_TRUE(track->IsCacheBusy());
  EXPECT_TRUE(track->TakeCacheReloaded());
  // The first read used up the flag, and the track keeps no copy of its own.
  EXPECT_FALSE(track->TakeCacheReloaded());
  const std::vector<std::string> expected = {"Setup 100",     "Update 10",   "GetFrame 7",       "FindFrame 8",
                                             "AddTimeCodeToFrame 1,2",     "GetFrameAt 9",     "GetHeldFrame",
                                             "ClearFrameFlags", "PrepareFrames 3,4", "Notify 6", "SetFlag 1",
                                             "RequestReset"};
  // The whole list is compared, so an extra, missing or reordered call fails the test.
  // RequestReset comes last because CalculatePlaylist was the last recorded call.
  EXPECT_EQ(cache->calls, expected);
}

class FakeVideoScroller : public VideoTrackScroller {
 public:
  void SetTrackName(const char16_t*) override { ++names; }
  void ForwardValue(int32_t) override {}
  // Counts each call as well as storing the pointer, so being told of a track and being told of
  // its end can be told apart.
  void SetTrack(VTrack* t) override {
    track = t;
    ++trackSets;
  }
  void InitialBufFil(const SAMPLE64& time) override { setups.push_back(int64_t(time.GetSamples())); }
  void FillFrames(const SAMPLE64& time) override { fills.push_back(int64_t(time.GetSamples())); }
  // A raw pointer that does not keep the track alive, so it must be cleared before the track is
  // destroyed.
  VTrack* track = nullptr;
  int32_t trackSets = 0;
  int32_t names = 0;
  std::vector<int64_t> setups;
  std::vector<int64_t> fills;
};

TEST(VideoTrack, ScrollerIsToldItsTrackAndLetGoWhenTheTrackGoes) {
  // Held outside the inner block so that the scroller outlives the track and can be inspected
  // afterwards.
  Ptr<FakeVideoScroller> scroller(new FakeVideoScroller());
  {
    Ptr<VideoTrack> track(new VideoTrack());
    // Having no scroller counts as success for both setting up and filling.
    EXPECT_TRUE(track->SetupScroller(SAMPLE64(int64_t(5)), 1));  // nothing attached
    EXPECT_TRUE(track->ScrollerBufFill(SAMPLE64(int64_t(5)), 4, 1, true));
    track->SetScroller(Ptr<VTrackScroller>(scroller));
    EXPECT_EQ(scroller->track, track.get());
    EXPECT_TRUE(track->IsShown());
    // Attaching passes on the track but not its name.
    EXPECT_EQ(scroller->names, 0);
    // Ends up in InitialBufFil with the same time, while the fill on the next line ends up in
    // FillFrames.
    EXPECT_TRUE(track->SetupScroller(SAMPLE64(int64_t(480)), 1));
    EXPECT_TRUE(track->ScrollerBufFill(SAMPLE64(int64_t(960)), 4, 1, true));
    // Refreshing and moving both report false, and the single entries checked below show that they
    // cause no setup or fill.
    EXPECT_FALSE(track->RefreshScroller());
    EXPECT_FALSE(track->MoveScroller(SAMPLE64(int64_t(0))));
    EXPECT_EQ(scroller->setups, std::vector<int64_t>{480});
    EXPECT_EQ(scroller->fills, std::vector<int64_t>{960});
  }
  // The last reference to the track went with the block, and on its way out the track passed null
  // to the scroller. That is the second of the two SetTrack calls counted next; the first was the
  // attach.
  EXPECT_EQ(scroller->track, nullptr);
  EXPECT_EQ(scroller->trackSets, 2);
}

TEST(Locators, FactoriesMakeDefaultLocators) {
  Ptr<Locator> plain = PtrCast<Locator>(CreateObjectByClassName("Locator"));
  ASSERT_TRUE(plain);
  EXPECT_STREQ(plain->GetClassName(), "Locator");
  EXPECT_EQ(plain->GetKind(), 0);
  EXPECT_EQ(plain->GetNumber(), -1);
  EXPECT_EQ(plain->GetTime().GetPtu(), 0);
  // An unset name is an empty string and not a null pointer, so its first character can be read.
  EXPECT_EQ(plain->GetName()[0], 0);

  Ptr<VideoLocator> video = PtrCast<VideoLocator>(CreateObjectByClassName("VideoLocator"));
  ASSERT_TRUE(video);
  EXPECT_STREQ(video->GetClassName(), "VideoLocator");
  EXPECT_EQ(video->GetKind(), 1);
  EXPECT_EQ(video->GetNumber(), -1);
  EXPECT_EQ(video->GetSlot(), -1);
  EXPECT_FALSE(video->GetPicture());
  EXPECT_EQ(video->GetTime().GetPtu(), 0);
  EXPECT_EQ(video->GetName()[0], 0);
}

TEST(Locators, OrderByTimeThenName) {
  Locator a, b;
  a.SetTime(SAMPLE64(int64_t(100)));
  b.SetTime(SAMPLE64(int64_t(200)));
  EXPECT_LT(a.Compare(b), 0);
  EXPECT_GT(b.Compare(a), 0);
  // With the times now equal, the name decides. "Bell" is the beginning of "Bellows" and the
  // shorter one sorts first.
  b.SetTime(SAMPLE64(int64_t(100)));
  a.SetName(u"Bell");
  b.SetName(u"Bellows");
  EXPECT_LT(a.Compare(b), 0);
  b.SetName(u"Bell");
  // Zero means equal time and name; the two are still separate objects.
  EXPECT_EQ(a.Compare(b), 0);
}

// The parameter is the archive version to write. GoogleTest builds a new fixture for each value,
// so each version gets its own folder object.
class LocatorArchive : public ::testing::TestWithParam<int32_t> {
 protected:
  ScopedTempFolder folder{"orvix-locator-archive"};
};

TEST_P(LocatorArchive, NumberKindAndSlotFollowTheVersion) {
  const int32_t v = GetParam();
  const std::u16string path = plat::Utf8ToUtf16((folder / "locators.prj").string());
  Ptr<Locator> plain(new Locator());
  plain->SetTime(SAMPLE64(int64_t(48000)));
  // Longer than the name field on purpose: 70 characters go in and 63 come back, which leaves room
  // for a terminator in a field of 64.
  plain->SetName(std::u16string(70, u'x').c_str());
  plain->SetNumber(4);
  plain->SetKind(2);  // the third mark type of MT projects
  Ptr<VideoLocator> video(new VideoLocator());
  video->SetTime(SAMPLE64(int64_t(96000)));
  video->SetName(u"Door slam");
  video->SetNumber(5);
  video->SetSlot(2);
  video->SetPicture(Ptr<VObject>(new SimplePlaylist()));
  int64_t plainLength = 0, videoLength = 0;
  {
    // The writing archive lives in its own block so that it is gone before the same path is opened
    // for reading.
    FileArchive out;
    // The version is chosen before Create and decides the layout of both bodies.
    out.SetVersionToWrite(v);
    out.Create(true, path.c_str());
    out.AddObject(Ptr<VObject>(plain));
    out.AddObject(Ptr<VObject>(video));
    out.StoreAll();
  }
  FileArchive in;
  in.Create(false, path.c_str());
  int64_t start = 0;
  // Bodies are numbered from 1 in the order the objects were added, and GetNextObject returns them
  // in that order too.
  ASSERT_TRUE(in.GetBodyExtent(1, &start, &plainLength));
  ASSERT_TRUE(in.GetBodyExtent(2, &start, &videoLength));
  Ptr<Locator> back = PtrCast<Locator>(in.GetNextObject());
  Ptr<VideoLocator> backVideo = PtrCast<VideoLocator>(in.GetNextObject());
  ASSERT_TRUE(back && backVideo);
  const int64_t nameBytes = v >= 76 ? 128 : 64;
  // The name field has 64 characters, of one byte each before version 76 and two from then on.
  // Number and kind add 8 bytes from version 70. That makes 72 bytes for version 69, 80 for 70 and
  // 144 for 86.
  EXPECT_EQ(plainLength, 8 + nameBytes + (v >= 70 ? 8 : 0));
  // The extra 4 bytes hold the slot, which is present in all tested versions.
  EXPECT_EQ(videoLength, plainLength + 4);
  EXPECT_EQ(back->GetTime(), SAMPLE64(int64_t(48000)));
  EXPECT_EQ(std::u16string(back->GetName()), std::u16string(63, u'x'));
  // Before version 70 the number and kind are not stored, so a loaded locator keeps its defaults
  // of -1 and 0.
  EXPECT_EQ(back->GetNumber(), v >= 70 ? 4 : -1);
  EXPECT_EQ(back->GetKind(), v >= 70 ? 2 : 0);
  EXPECT_EQ(std::u16string(backVideo->GetName()), u"Door slam");
  EXPECT_EQ(backVideo->GetNumber(), v >= 70 ? 5 : -1);
  // The kind is 1 even in version 69, where it is not in the file, because a VideoLocator starts
  // with that value.
  EXPECT_EQ(backVideo->GetKind(), 1);
  EXPECT_EQ(backVideo->GetSlot(), 2);
  // The picture set before saving is not archived, so it comes back null.
  EXPECT_FALSE(backVideo->GetPicture());
}

// 69 and 70 lie on either side of the change that added number and kind; 70 and 86 lie on either
// side of the wider name at 76.
INSTANTIATE_TEST_SUITE_P(Versions, LocatorArchive, ::testing::Values(69, 70, 86));

}  // namespace
