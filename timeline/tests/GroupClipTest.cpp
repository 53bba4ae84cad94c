// Group clips over a stand-in of their edit list and playlist, and master groups.
#include "timeline/GroupClip.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/VException.h"
#include "media/tests/LogCapture.h"
#include "timeline/GroupClipContents.h"
#include "timeline/MasterGroup.h"
#include "timeline/SimpleClip.h"
#include "timeline/VideoClip.h"
#include "timeline/tests/ClipTestSupport.h"

namespace {

// Works at 48000 samples per second, the rate the fixture sets, so Seconds(2) is sample 96000. A
// test under another rate would need another factor.
SAMPLE64 Seconds(double s) { return SAMPLE64(s * 48000.0); }

// Clips in a list; the "playlist" delivers position + i as sample i (floats).
class FakeContents : public GroupClipContents {
 public:
  const char* GetClassName() const override { return "FakeContents"; }
  bool IsEmpty() override { return clips.empty(); }
  // The first clip decides the media type. An empty list answers 0, the same value as audio, so
  // IsEmpty() is what tells the two apart.
  int32_t GetMediaType() override { return clips.empty() ? 0 : clips.front()->GetMediaType(); }
  bool AddClipOnTop(const Ptr<VClip>& clip) override {
    clips.push_back(clip);
    return true;
  }
  // The layer is ignored: an insert at any index appends, so tests here can check counts and times
  // but not stacking order.
  bool InsertClipAtLayer(const Ptr<VClip>& clip, int32_t) override { return AddClipOnTop(clip); }
  bool SettleLayers(int32_t) override { return true; }
  void GenerateEventList() override {}
  void MoveAllBy(const SAMPLE64& delta) override {
    for (auto& c : clips) c->MoveBy(delta);
  }
  bool CalculatePlaylist() override {
    ++calculations;
    return true;
  }
  SAMPLE64 GetStartTime() override { return start; }
  SAMPLE64 GetEndTime() override { return end; }
  // The request is recorded and the buffer filled before the result is decided, so with fail set a
  // caller still gets written samples along with a false return.
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t) override {
    requests.emplace_back(int64_t(time.GetSamples()), count);
    auto* out = static_cast<float*>(buffer);
    for (int32_t i = 0; i < count; ++i) out[i] = float(time.GetSamples() + i);
    return !fail;
  }
  bool FillBufferWithProfiles(int16_t*, const SAMPLE64&, int32_t, double, int32_t*) override { return !fail; }
  void ArchiveReferences(VArchive&, int32_t) override {}

  std::vector<Ptr<VClip>> clips;
  // Start sample and count of the fills, oldest first; back() is the latest one.
  std::vector<std::pair<int64_t, int32_t>> requests;
  SAMPLE64 start;
  SAMPLE64 end;
  int32_t calculations = 0;
  bool fail = false;
};

// The group and the optional out pointer refer to the same FakeContents, so a test can set times
// or read requests after the group has taken it. Callers that pass nothing have to go through
// GetContents().
Ptr<GroupClip> MakeGroup(Ptr<FakeContents>* contents = nullptr) {
  Ptr<GroupClip> group(new GroupClip());
  Ptr<FakeContents> c(new FakeContents());
  group->SetContents(Ptr<GroupClipContents>(c));
  if (contents) *contents = c;
  return group;
}

// A fresh fixture object is built for each test, so both scoped settings are in force before the
// test body runs and end after it.
class GroupClipTest : public ::testing::Test {
 protected:
  ScopedAutoFade noAutoFade{SAMPLE64()};
  ScopedSampleRate rate48k{48000};
};

TEST_F(GroupClipTest, AddingMovesClipsIntoGroupTimeAndRefusesAnotherMediaType) {
  Ptr<FakeContents> contents;
  Ptr<GroupClip> group = MakeGroup(&contents);
  group->SetStart(Seconds(10));
  Ptr<SimpleClip> audio(new SimpleClip());
  audio->SetDuration(Seconds(2));
  audio->SetStart(Seconds(12));
  // The clip starts at 12 s and the group at 10 s, so the clip is kept at 12 - 10 = 2 s in group
  // time.
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(audio), -1));
  EXPECT_EQ(audio->GetStart(), Seconds(2));
  EXPECT_TRUE(group->IsPlaylistValid());
  EXPECT_EQ(group->GetMediaType(), 0);

  // Created before the refused add, so that the message is caught.
  LogCapture log;
  Ptr<VideoClip> video(new VideoClip());
  video->SetStart(Seconds(11));
  EXPECT_FALSE(group->AddClip(Ptr<VClip>(video), 0));
  EXPECT_EQ(contents->clips.size(), 1u);
  // A refusal must come before the shift into group time: the clip still starts at 11 s, not at 11
  // - 10 = 1 s.
  EXPECT_EQ(video->GetStart(), Seconds(11));
  EXPECT_NE(log.Text().find("Different media types were attempted to be placed inside a group clip"),
            std::string::npos);
}

TEST_F(GroupClipTest, WithoutContentsTheOperationsRaise) {
  Ptr<GroupClip> group(new GroupClip());
  // A new group has no contents until SetContents() is called.
  ASSERT_FALSE(group->GetContents());
  float buffer[4];
  EXPECT_THROW(group->AddClip(Ptr<VClip>(new SimpleClip()), -1), NonFatalException);
  EXPECT_THROW(group->FillBufferWithSamples(buffer, SAMPLE64(), 4, 4, true, false, 0), NonFatalException);
  // Asking for the duration or the clip type does not need contents, so these two answer instead
  // of raising.
  EXPECT_TRUE(group->OriginalDuration().IsUndefined());
  EXPECT_EQ(group->GetClipType(), kClipTypeGroup);
}

TEST_F(GroupClipTest, RendersAtTheGroupPositionAndStretchesOtherRates) {
  Ptr<FakeContents> contents;
  Ptr<GroupClip> group = MakeGroup(&contents);
  group->SetStart(SAMPLE64(int64_t(1000)));
  group->SetSourceOffset(SAMPLE64(int64_t(200)));
  std::vector<float> out(100);
  // Inner position = time - group start + source offset: 1100 - 1000 + 200 = 300. The fake
  // delivers the position as the sample value, so out[0] is 300 too.
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1100)), 100, 4, true, true, 1));
  EXPECT_EQ(contents->requests.back(), (std::pair<int64_t, int32_t>{300, 100}));
  EXPECT_EQ(out[0], 300.0f);
  EXPECT_EQ(contents->calculations, 1);  // the first fill calculated the playlist

  // 96 kHz clip over 48 kHz material: half as many samples, each played twice.
  group->SetRate(ClipRate{96000, 1});
  // The inner position and the count both scale by 48000 / 96000: 300 becomes 150 and 100 becomes
  // 50.
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1100)), 100, 4, true, false, 0));
  EXPECT_EQ(contents->requests.back(), (std::pair<int64_t, int32_t>{150, 50}));
  // Integer division repeats each inner sample: outputs 0 and 1 are 150, outputs 98 and 99 are
  // 199.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[size_t(i)], float(150 + i / 2)) << i;

  // Gain applies; a failed inner render is reported.
  group->SetRate(ClipRate{48000, 1});
  // Gain is in tenths of a decibel: -60 is -6 dB, a factor of 10^(-6/20) = 0.501187. Output 10 is
  // therefore 310 * 0.501187, about 155.37.
  group->SetGainTenthsDb(-60);
  ASSERT_TRUE(group->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1100)), 100, 4, true, false, 0));
  EXPECT_NEAR(out[10], 310.0f * 0.501187f, 0.01f);
  contents->fail = true;
  EXPECT_FALSE(group->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1100)), 100, 4, true, false, 0));
  // Quotients the temporary buffer cannot hold are refused.
  contents->fail = false;
  // Here 48000 / 12000 = 4, so 100 output samples would take 400 inner ones. The fail flag is
  // cleared first, so the false result comes from the rate.
  group->SetRate(ClipRate{12000, 1});
  EXPECT_FALSE(group->FillBufferWithSamples(out.data(), SAMPLE64(int64_t(1100)), 100, 4, true, false, 0));
}

TEST_F(GroupClipTest, CloneSharesContentsAndJoinsTheCloneGroup) {
  Ptr<FakeContents> contents;
  Ptr<GroupClip> a = MakeGroup(&contents);
  Ptr<GroupClip> b = MakeGroup();
  Ptr<MasterGroup> master(new MasterGroup());
  master->AddClipWithTrackNumber(a.get(), 3);
  master->AddClipWithTrackNumber(b.get(), 5);
  // Membership has two sides: the master lists the clip with its track number, and the clip holds
  // a reference to the master. Clone() relies on both, as the stranger below shows.
  a->SetMasterGroup(master);
  b->SetMasterGroup(master);

  Ptr<GroupClip> copy = PtrCast<GroupClip>(b->Clone());
  ASSERT_TRUE(copy);
  // Taking the clone group hands it over and leaves the master without one, so a second call
  // returns null.
  Ptr<MasterGroup> clones = master->TakeCloneGroup();
  ASSERT_TRUE(clones);
  EXPECT_FALSE(master->TakeCloneGroup());
  EXPECT_EQ(copy->GetMasterGroup(), clones);
  ASSERT_EQ(clones->GetClipCount(), 1);
  EXPECT_EQ(clones->GetClip(0), copy);
  // The copy takes over the track number of the clip it was cloned from: b was added with 5.
  EXPECT_EQ(clones->GetTrackNumber(0), 5);

  Ptr<GroupClip> copyOfA = PtrCast<GroupClip>(a->Clone());
  EXPECT_EQ(copyOfA->GetContents(), a->GetContents());
  // The copy shares its contents with a, so a clip added through the copy turns up in the list
  // that a uses.
  copyOfA->AddClip(Ptr<VClip>(new SimpleClip()), -1);
  EXPECT_EQ(contents->clips.size(), 1u);

  // A clip the group does not know cannot be cloned through it.
  Ptr<GroupClip> stranger = MakeGroup();
  stranger->SetMasterGroup(master);
  EXPECT_THROW(stranger->Clone(), NonFatalException);
  stranger->SetMasterGroup(Ptr<MasterGroup>());
}

TEST_F(GroupClipTest, VisitedWalkEndsOnceAndStartsAgain) {
  Ptr<MasterGroup> master(new MasterGroup());
  std::vector<Ptr<GroupClip>> clips;
  for (int i = 0; i < 3; ++i) {
    clips.push_back(MakeGroup());
    // Track indices 10 to 12 differ from the track numbers 0 to 2, which shows that
    // NextUnvisited() returns the clip's track index.
    clips.back()->SetTrackIndex(10 + i);
    master->AddClipWithTrackNumber(clips.back().get(), i);
  }
  Ptr<GroupClip> out;
  EXPECT_EQ(master->NextUnvisited(out), -1);
  // Marking a clip starts a walk over the others: clips 0 and 2 follow, and clip 1 is skipped.
  master->MarkVisited(clips[1].get());
  EXPECT_EQ(master->NextUnvisited(out), 10);
  EXPECT_EQ(out, clips[0]);
  EXPECT_EQ(master->NextUnvisited(out), 12);
  // The end of the walk returns -1, empties the out pointer and resets the marks. That is why the
  // next walk, begun from clip 0, reaches clip 1 again.
  EXPECT_EQ(master->NextUnvisited(out), -1);
  EXPECT_FALSE(out);
  EXPECT_EQ(master->NextUnvisited(out), -1);
  master->MarkVisited(clips[0].get());
  EXPECT_EQ(master->NextUnvisited(out), 11);
}

TEST_F(GroupClipTest, ExtentSpansAllMembersEditLists) {
  Ptr<FakeContents> c1;
  Ptr<FakeContents> c2;
  Ptr<GroupClip> a = MakeGroup(&c1);
  Ptr<GroupClip> b = MakeGroup(&c2);
  c1->start = Seconds(10);
  c1->end = Seconds(20);
  c2->start = Seconds(15);
  c2->end = Seconds(30);
  // Alone, the group spans its own list: 20 - 10 = 10 s.
  EXPECT_EQ(a->OriginalDuration(), Seconds(10));
  Ptr<MasterGroup> master(new MasterGroup());
  master->AddClipWithTrackNumber(a.get(), 0);
  master->AddClipWithTrackNumber(b.get(), 1);
  a->SetMasterGroup(master);
  // The extent runs from the earliest start to the latest end, 10 s to 30 s, so 20 s. It is
  // neither the sum of 10 and 15 nor the longest member.
  EXPECT_EQ(master->GetExtent(), Seconds(20));
  EXPECT_EQ(a->OriginalDuration(), Seconds(20));
}

// Logs calls in order, coding a removal from track n as -1 - n, so that a removal from track 0
// (-1) differs from an add to it (0).
class FakeTracks : public MasterGroupTracks {
 public:
  void RemoveClip(int32_t index, const Ptr<GroupClip>&) override { calls.push_back(-1 - index); }
  void AddClipOnTop(int32_t index, const Ptr<GroupClip>&) override { calls.push_back(index); }
  std::vector<int32_t> calls;
};

TEST_F(GroupClipTest, MembersFollowTheMovedOneAndAGoneMemberLeavesNoTrace) {
  Ptr<MasterGroup> master(new MasterGroup());
  WeakPtr<MasterGroup> watch(master);
  Ptr<GroupClip> a = MakeGroup();
  Ptr<GroupClip> b = MakeGroup();
  // The pairs hold extra references to the clips until the loop ends. After it, Release() on a and
  // b can drop the last reference.
  for (auto& [clip, track] : {std::pair{a, 2}, std::pair{b, 4}}) {
    master->AddClipWithTrackNumber(clip.get(), track);
    clip->SetMasterGroup(master);
  }
  FakeTracks tracks;
  EXPECT_FALSE(master->FollowMove(tracks));
  a->SetStart(Seconds(5));
  a->SetDuration(Seconds(3));
  a->SetSourceOffset(Seconds(1));
  a->SetTrackIndex(7);
  ASSERT_TRUE(master->FollowMove(tracks));
  // Read as: remove from 2, add to 2, remove from 4, add to 4. These are the track numbers given
  // to the master, not the index 7 set on the clip.
  EXPECT_EQ(tracks.calls, (std::vector<int32_t>{-3, 2, -5, 4}));
  EXPECT_EQ(b->GetStart(), Seconds(5));
  EXPECT_EQ(b->GetEnd(), Seconds(8));
  EXPECT_EQ(b->GetSourceOffset(), Seconds(1));
  // A follow uses up the pending change, so a second one has nothing to do.
  EXPECT_FALSE(master->FollowMove(tracks));

  // The pending member is destroyed before the follow: nothing moves, nothing dangles.
  b->SetTrackIndex(9);
  b.Release();
  EXPECT_EQ(master->GetClipCount(), 1);
  tracks.calls.clear();
  EXPECT_FALSE(master->FollowMove(tracks));
  EXPECT_TRUE(tracks.calls.empty());

  // Members keep their master group alive, not the other way round.
  master.Release();
  EXPECT_FALSE(watch.IsExpired());
  a.Release();
  EXPECT_TRUE(watch.IsExpired());
}

}  // namespace
