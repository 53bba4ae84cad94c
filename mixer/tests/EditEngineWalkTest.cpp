// The walks of the edit engine: the clip walk over the selection or the clips at a
// time with linked partners and master groups, the walks over every clip, the selected
// clips and the tracks, and the multichannel groups of linked clips.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mixer/tests/EditEngineTestSupport.h"
#include "runtime/TimeDomain.h"
#include "timeline/edit/ClipWalk.h"
#include "timeline/edit/MultiChannelClipGroup.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/MasterGroup.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/TrackScrollers.h"

namespace {

/// A test clip whose media identity is given.
class GuidClip : public ConstantClip {
 public:
  MediaGuid GetMediaGuid() override { return guid; }
  MediaGuid guid;
};

// Adds helpers that place and select clips and turn a whole clip walk into one string, so that a
// test can compare the clips, their tracks and their order at once.
class EditEngineWalk : public EditEngineFixture {
 protected:
  /// A clip named `name` on track `track`, layer `layer`.
  Ptr<ConstantClip> Put(int32_t track, const char* name, int64_t start, int64_t length, int32_t layer = -1) {
    // A negative layer stacks the clip on top of what it overlaps; any other value inserts it at
    // exactly that layer.
    Ptr<ConstantClip> clip = MakeClip(name, start, length);
    if (layer < 0) {
      EXPECT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
    } else {
      EXPECT_TRUE(engine->GetTrack(track)->InsertClip(Ptr<VClip>(clip), layer, false, true));
    }
    // Select looks the track up through this index, so it has to be set before the clip is
    // selected.
    clip->SetTrackIndex(track);
    return clip;
  }
  // Selection is kept in two places, the clip's flag and its track's list of selected clips, and
  // both are updated here. The track itself is not selected by this.
  void Select(const Ptr<VClip>& clip) {
    clip->SetSelected(true);
    engine->GetTrack(clip->GetTrackIndex())->GetSelectedClips()->AddTail(clip);
  }
  /// "name@track" for every clip the walk yields.
  std::string Walk(const ClipWalkOptions& options) {
    std::string out;
    // The walk object lives until the end of this function, so a test may change the selection
    // again as soon as the string is returned.
    ClipWalk walk(*engine, options);
    for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) {
      if (!out.empty()) out += ' ';
      // The track is asked for after each step because it belongs to the walk's current position;
      // "-" stands in when there is none.
      out += Narrow(clip->GetName()) + "@" + (walk.GetTrack() ? std::to_string(walk.GetTrack()->GetTrackNumber()) : "-");
    }
    return out.empty() ? "-" : out;
  }
  // Leaves the other options at their defaults, under which safe and unselected tracks are passed
  // over.
  static ClipWalkOptions AtTime(int64_t time) {
    ClipWalkOptions options;
    options.time = S(time);
    return options;
  }
};

TEST_F(EditEngineWalk, ClipsAtATimeOnePerTrack) {
  Build(0, 3);
  Put(0, "bottom", 0, 1000);
  Put(0, "top", 0, 1000);  // on the layer above
  Put(2, "c", 400, 1000);
  // The second argument is a number of tracks, not a last index: 0 and 3 select tracks 0, 1 and 2.
  engine->SelectTrackRange(0, 3, 0);
  // Track 1 is selected but empty and adds nothing. On track 0 both clips cover 500, and only the
  // upper one is yielded.
  EXPECT_EQ(Walk(AtTime(500)), "top@0 c@2");
  EXPECT_EQ(Walk(AtTime(5000)), "-");
  // Safe tracks and unselected tracks are passed over unless asked for.
  engine->GetTrack(2)->SetSafe(true);
  EXPECT_EQ(Walk(AtTime(500)), "top@0");
  ClipWalkOptions all = AtTime(500);
  all.includeSafe = true;
  all.selectedTracksOnly = false;
  // Track 2 is now both safe and unselected, so "c" appears only because both filters were lifted.
  engine->SelectTrackRange(0, 1, 0);
  EXPECT_EQ(Walk(all), "top@0 c@2");
}

TEST_F(EditEngineWalk, AllLayersFromTheTopDown) {
  Build(0, 2);
  // The overlaps decide the layers. l1 (100-900) lies over l0, l2 (850-2000) overlaps l1 and goes
  // to layer 2, and l3 (200-900) overlaps l2 between 850 and 900 and so ends up on layer 3.
  Put(0, "l0", 0, 1000);
  Put(0, "l1", 100, 800);
  Put(0, "l2", 850, 1150);  // layer 2 has nothing at the time
  Put(0, "l3", 200, 700);
  Put(1, "next", 0, 1000);
  ASSERT_EQ(engine->GetTrack(0)->GetTopLayeredClip(S(500))->GetLayer(), 3);
  engine->SelectTrackRange(0, 2, 0);
  // With the first flag at 1 the walk goes down through each layer that has a clip at the time,
  // then moves to the next track; with 0 it takes the top clip alone.
  engine->SetEditDepthFlags(1, 0);
  EXPECT_EQ(Walk(AtTime(500)), "l3@0 l1@0 l0@0 next@1");
  engine->SetEditDepthFlags(0, 0);
  EXPECT_EQ(Walk(AtTime(500)), "l3@0 next@1");
}

TEST_F(EditEngineWalk, IteratorCases) {
  // The same three clips are selected in each case; only the link option and the number of
  // selected tracks differ. In the last case "right" can be reached both through its own track and
  // through the link from "left", and must still appear once.
  struct Case {
    const char* what;
    bool followLinks;
    bool secondTrackSelected;
    std::string expected;
  } cases[] = {
      {"a stereo pair follows its link to the unselected track", true, false, "mono@0 left@1 right@2"},
      {"without links only the selected track's clips", false, false, "mono@0 left@1"},
      {"both tracks selected: each clip once", true, true, "mono@0 left@1 right@2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with a new engine and project, so that clips and selections do not pile up.
    TearDown();
    SetUp();
    Build(0, 3);
    Ptr<ConstantClip> mono = Put(0, "mono", 0, 500);
    Ptr<ConstantClip> left = Put(1, "left", 0, 500);
    Ptr<ConstantClip> right = Put(2, "right", 0, 500);
    Ptr<ConstantClip> unlinked = Put(2, "other", 2000, 500);  // link 0: never collected
    left->SetLinkGroup(7);
    right->SetLinkGroup(7);
    // A count of 2 leaves track 2 unselected, so there "right" can come only through link group 7.
    engine->SelectTrackRange(0, c.secondTrackSelected ? 3 : 2, 0);
    Select(mono);
    Select(left);
    Select(right);
    ClipWalkOptions options = AtTime(100);
    options.followLinks = c.followLinks;
    EXPECT_EQ(Walk(options), c.expected);
  }
}

TEST_F(EditEngineWalk, MasterGroupMembersComeLast) {
  Build(0, 4);
  Ptr<GroupClip> a(new GroupClip());
  a->SetName(u"groupA");
  a->SetStart(S(0));
  // The inner clip gives the group its extent, 0 to 1000, so that the group covers the walk's time
  // of 100.
  ASSERT_TRUE(a->AddClip(Ptr<VClip>(MakeClip("inner", 0, 1000)), -1));
  // Cloned after the inner clip was added, so both groups have the same content and start.
  Ptr<GroupClip> b = PtrCast<GroupClip>(a->Clone());
  b->SetName(u"groupB");
  ASSERT_TRUE(engine->GetTrack(1)->AddClipOnTop(Ptr<VClip>(a), true));
  ASSERT_TRUE(engine->GetTrack(3)->AddClipOnTop(Ptr<VClip>(b), true));
  a->SetTrackIndex(1);
  b->SetTrackIndex(3);
  Ptr<MasterGroup> master(new MasterGroup());
  // The membership is set up in both directions: the master group records each clip with its track
  // number, and each clip points back to the master group.
  master->AddClipWithTrackNumber(a.get(), 1);
  master->AddClipWithTrackNumber(b.get(), 3);
  a->SetMasterGroup(master);
  b->SetMasterGroup(master);
  engine->GetMasterGroups()->AddTail(master);
  // Selects tracks 1 and 2. Track 3 stays unselected, so groupB can be reached only through the
  // master group it shares with groupA.
  engine->SelectTrackRange(1, 2, 1);
  Select(Ptr<VClip>(a));
  EXPECT_EQ(Walk(AtTime(100)), "groupA@1 groupB@3");
  // The first call alone never yields it; a second walk finds it again.
  {
    // This walk is dropped after its first clip. The full walk below shows that an abandoned walk
    // leaves nothing behind that would hide groupB from the next one.
    ClipWalk walk(*engine, AtTime(100));
    ASSERT_TRUE(walk.First());
    EXPECT_EQ(walk.GetTrack().get(), engine->GetTrack(1).get());
  }
  EXPECT_EQ(Walk(AtTime(100)), "groupA@1 groupB@3");
  // Walking must not add to or remove from the engine's list of master groups.
  EXPECT_EQ(engine->GetMasterGroups()->GetCount(), 1);
}

TEST_F(EditEngineWalk, DeselectingTheTracksLeft) {
  Build(0, 3);
  Ptr<ConstantClip> a = Put(0, "a", 0, 500);
  Ptr<ConstantClip> b = Put(1, "b", 0, 500);
  Ptr<ConstantClip> c = Put(2, "c", 0, 500);
  engine->SelectTrackRange(0, 3, 0);
  // The walk passes over track 1, so "b" is never yielded, yet its selection is expected to go as
  // well.
  engine->GetTrack(1)->SetSafe(true);
  for (const Ptr<ConstantClip>& clip : {a, b, c}) Select(Ptr<VClip>(clip));
  ClipWalkOptions options = AtTime(100);
  options.deselectAfterTrack = true;
  options.followLinks = false;
  EXPECT_EQ(Walk(options), "a@0 c@2");
  // Tracks passed over by the filters are deselected too.
  EXPECT_FALSE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_FALSE(c->IsSelected());
  // By time, the track finished before a call that moves on keeps its selection.
  engine->SelectTrackRange(0, 3, 0);
  engine->GetTrack(1)->SetSafe(false);
  // Only the flag is set, not the track's list. This is enough to see whether the walk clears it.
  a->SetSelected(true);
  // Time now decides in place of the selection, so "b" and "c" are yielded although neither is
  // selected any more.
  options.forceTime = true;
  EXPECT_EQ(Walk(options), "a@0 b@1 c@2");
  EXPECT_TRUE(a->IsSelected());
}

// First finds nothing and leaves the walk without a track, and a following Next has to answer null
// as well.
TEST_F(EditEngineWalk, NoTracks) {
  Build(0, 0);
  ClipWalk walk(*engine, AtTime(0));
  EXPECT_FALSE(walk.First());
  EXPECT_FALSE(walk.GetTrack());
  EXPECT_FALSE(walk.Next());
}

TEST_F(EditEngineWalk, AFixedRangeNarrowsAndAnOpenRangeSelects) {
  Build(0, 1);
  Ptr<ConstantClip> inside = Put(0, "in", 1000, 500);
  Ptr<ConstantClip> outside = Put(0, "out", 5000, 500);
  engine->SelectTrackRange(0, 1, 0);
  Select(Ptr<VClip>(inside));
  Select(Ptr<VClip>(outside));
  // The range 900-2000 holds "in" (1000-1500) but not "out" (5000-5500). Neither clip covers time
  // 0, so the walks in this test show the effect of the range and the selection, not of the time.
  ASSERT_TRUE(engine->SetRange(false, S(900), S(2000)));
  EXPECT_EQ(Walk(AtTime(0)), "in@0");
  // Narrowing changes the selection itself, not just what this one walk yields.
  EXPECT_FALSE(outside->IsSelected());
  ASSERT_TRUE(engine->SetRangeOn(0, true));
  // The open range runs from 4000 to the current time. At 5600 it takes in all of "out", which the
  // first walk had deselected and this one has to select again.
  engine->SetCurrentTime(S(5600));
  ASSERT_TRUE(engine->SetRangeFrom(S(4000), false));
  EXPECT_EQ(Walk(AtTime(0)), "out@0");
  EXPECT_EQ(Range(), "2 4000-5600");  // applied, the open range became fixed
}

// A walk on another thread waits until this one is over instead of moving its cursor.
TEST_F(EditEngineWalk, AWalkIsNotRedirectedByAnotherThread) {
  Build(0, 4);
  for (int t = 0; t < 4; ++t) Put(t, ("t" + std::to_string(t)).c_str(), 0, 500);
  engine->SelectTrackRange(0, 4, 0);
  std::string seen;
  std::thread other;
  {
    // The inner block sets the walk's lifetime: the other thread can go on only once this object
    // is destroyed.
    ClipWalk walk(*engine, AtTime(100));
    Ptr<VClip> clip = walk.First();
    // Started after First, when the walk is already under way, so the other thread's call comes in
    // the middle of it.
    other = std::thread([this] {
      engine->SelectTrackRange(0, 1, 0);  // waits until the walk is over
    });
    for (; clip; clip = walk.Next()) {
      seen += Narrow(clip->GetName()) + " ";
      // Gives the other thread time to reach its call while clips are still to come. Without the
      // pause the walk could be over before the two ever met.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Must stay outside the block: joining while the walk still exists would wait for a thread that
  // is itself waiting for the walk.
  other.join();
  EXPECT_EQ(seen, "t0 t1 t2 t3 ");
  EXPECT_EQ(Selected(), "0");  // the other thread's selection, made after the walk
}

// Walks over every clip, the selected clips and the tracks ---------------------------------------

TEST_F(EditEngineWalk, EveryClipWalk) {
  Build(0, 2);
  int calls = 0;
  // With no clips the callback is never run and the answer is false.
  EXPECT_FALSE(engine->ForEachClip([&calls](const Ptr<VClip>&) { return ++calls, false; }, true, true, false, 1));
  EXPECT_EQ(calls, 0);
  Ptr<ConstantClip> a = Put(0, "a", 0, 500);
  Ptr<ConstantClip> b = Put(1, "b", 0, 500);
  // A callback that answers false does not stop the walk: both clips are visited, and the result
  // is still false.
  EXPECT_FALSE(engine->ForEachClip([&calls](const Ptr<VClip>&) { return ++calls, false; }, true, true, false, 1));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(engine->ForEachClip([](const Ptr<VClip>& clip) { return clip->GetStart().GetPtu() == 0; }, true,
                                  false, false, 0));
  std::vector<int32_t> numbers;
  engine->ForEachTrack([&numbers](const Ptr<VTrack>& track) { numbers.push_back(track->GetTrackNumber()); });
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1}));
}

TEST_F(EditEngineWalk, SelectedClipWalksSkipSafeTracksAndOtherMedia) {
  Build(1, 2);
  Ptr<ConstantClip> a = Put(1, "a", 0, 500);
  Ptr<ConstantClip> b = Put(2, "b", 0, 500);
  // Selects the video track 0 and the audio tracks 1 and 2, so the media type and the safe flag,
  // not the track selection, decide what is visited.
  engine->SelectTrackRange(0, 3, 1);
  Select(Ptr<VClip>(a));
  Select(Ptr<VClip>(b));
  engine->GetTrack(2)->SetSafe(true);
  std::vector<std::string> audio;
  engine->ForEachSelectedAudioClip([&audio](const Ptr<VClip>& clip) {
    audio.push_back(Narrow(clip->GetName()));
    return true;
  }, true, true, 1, true);
  EXPECT_EQ(audio, (std::vector<std::string>{"a"}));
  int video = 0;
  engine->ForEachSelectedVideoClip([&video](const Ptr<VClip>&) { return ++video, true; }, 0);
  EXPECT_EQ(video, 0);  // the audio clips are not video
}

// Multichannel groups ---------------------------------------------------------------------------

TEST_F(EditEngineWalk, GroupQueries) {
  // An empty group answers zero for its times and -1 for its track, while the "all" questions are
  // true because no clip contradicts them.
  MultiChannelClipGroup empty;
  EXPECT_EQ(Samples(empty.GetStart()), 0);
  EXPECT_EQ(Samples(empty.GetEnd()), 0);
  EXPECT_EQ(Samples(empty.GetDuration()), 0);
  EXPECT_EQ(empty.GetLowestTrackIndex(), -1);
  EXPECT_TRUE(empty.AllChannelsPresent());
  EXPECT_TRUE(empty.AllClipsAudio());
  Build(0, 3);
  Ptr<ConstantClip> c0 = Put(1, "c0", 1000, 500);
  Ptr<ConstantClip> c1 = Put(2, "c1", 800, 500);
  for (auto [clip, channel] : {std::pair{c0, 0}, std::pair{c1, 1}}) {
    clip->SetLinkGroup(4);
    clip->SetChannel(int16_t(channel), 2);
  }
  // Gathers the clips by link number alone; nothing has been selected in this test.
  Ptr<MultiChannelClipGroup> group = engine->BuildMultiChannelClipGroup(4);
  ASSERT_EQ(group->size(), 2u);
  EXPECT_EQ(group->GetClipForChannel(1).get(), static_cast<VClip*>(c1.get()));
  EXPECT_TRUE(group->AllChannelsPresent());
  EXPECT_EQ(group->GetLowestTrackIndex(), 1);
  // The group spans its clips: c0 is 1000-1500 and c1 is 800-1300, so it starts at the earlier
  // start, 800, ends at the later end, 1500, and lasts 700.
  EXPECT_EQ(Samples(group->GetStart()), 800);
  EXPECT_EQ(Samples(group->GetEnd()), 1500);
  EXPECT_EQ(Samples(group->GetDuration()), 700);
  EXPECT_TRUE(group->AllClipsAudio());
  EXPECT_FALSE(group->AllClipsMonoSimpleAudio());  // no sound behind the test clips
  MultiChannelClipGroups groups;
  groups.push_back(group);
  // Counts 500, the length of a single clip, and not the 700 that the group spans because its
  // clips are offset.
  EXPECT_EQ(Samples(MultiChannelClipGroups::CountDuration(groups)), 500);
  EXPECT_EQ(MultiChannelClipGroups::CountGroupsOfSize(groups, 2), 1);
  EXPECT_EQ(MultiChannelClipGroups::CountStereoClipsOnTrack(groups, 2), 1);
  // Track 2 holds c1, which is channel 1. Track 0 holds no clip of the pair, hence -1 on the next
  // line.
  EXPECT_EQ(MultiChannelClipGroups::GetStereoChannelOnTrack(groups, 2), 1);
  EXPECT_EQ(MultiChannelClipGroups::GetStereoChannelOnTrack(groups, 0), -1);
  // Without its channel-1 clip the set is not complete.
  group->pop_back();
  // Adding c0 a second time keeps the size at 2, so the check has to look at the channel numbers
  // and not merely at the number of clips.
  group->push_back(Ptr<VClip>(c0));
  EXPECT_FALSE(group->AllChannelsPresent());
}

TEST_F(EditEngineWalk, SelectedClipGroups) {
  // The field "groups" counts linked groups only. The mono clip always adds one more, which is why
  // the size is compared with groups + 1.
  struct Case {
    const char* what;
    bool selectChannel0, selectChannel1, deleteChannel1, clash;
    size_t groups;
    const char* log;
  } cases[] = {
      {"both channels selected: one group", true, true, false, false, 1, nullptr},
      {"only channel 1 selected: the link brings channel 0", false, true, false, false, 1, nullptr},
      {"channel 1 gone: not returned", true, false, true, false, 0, "multi channel clip: not all channels present"},
      // The clash is logged and the clip kept: three clips for two channels are not a
      // whole unit.
      {"a channel clash is kept and logged", true, true, false, true, 0,
       "AddAllLinkedClipsIntoMap: Error channel clash link id 9 channel 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(0, 4);
    Ptr<ConstantClip> c0 = Put(0, "c0", 0, 500);
    Ptr<ConstantClip> c1 = Put(1, "c1", 0, 500);
    Ptr<ConstantClip> mono = Put(3, "mono", 0, 500);
    c0->SetLinkGroup(9);
    c0->SetChannel(0, 2);
    c1->SetLinkGroup(9);
    c1->SetChannel(1, 2);
    if (c.clash) {
      Ptr<ConstantClip> twin = Put(2, "twin", 0, 500);
      twin->SetLinkGroup(9);
      // Claims channel 1 of link 9, which c1 already holds, and so causes the clash.
      twin->SetChannel(1, 2);
    }
    if (c.deleteChannel1) engine->GetTrack(1)->RemoveClip(Ptr<VClip>(c1), true);
    engine->SelectTrackRange(0, 4, 0);
    if (c.selectChannel0) Select(Ptr<VClip>(c0));
    // A removed clip must not be selected, since Select would put it back into its old track's
    // list of selected clips.
    if (c.selectChannel1 && !c.deleteChannel1) Select(Ptr<VClip>(c1));
    Select(Ptr<VClip>(mono));
    MultiChannelClipGroups groups;
    EXPECT_TRUE(engine->GetSelectedClipGroups(groups, true));
    // The unlinked mono clip is a group of its own; the linked set comes after it (its
    // clips come with their links, after the tracks).
    ASSERT_EQ(groups.size(), c.groups + 1);
    EXPECT_EQ(groups.front()->size(), 1u);
    EXPECT_EQ(groups.front()->front().get(), static_cast<VClip*>(mono.get()));
    EXPECT_TRUE(groups.front()->AllChannelsPresent());
    if (c.groups == 1) {
      EXPECT_EQ(groups.back()->size(), c.clash ? 3u : 2u);
      EXPECT_EQ(groups.back()->GetClipForChannel(1).get(), static_cast<VClip*>(c1.get()));
    }
    if (c.log != nullptr) {
      // The capture lasts for the whole test and not for one case. Each message is expected by
      // just one case, so an earlier case cannot satisfy a later one.
      EXPECT_TRUE(log.Contains(c.log));
    }
  }
}

// The selected-track guard and the clip switches ---------------------------------------------

TEST_F(EditEngineWalk, TheGuardSaysWhy) {
  // One editable track among the selected ones is enough for a true answer, with a warning if
  // others are safe. Safe tracks outside the selection count for nothing: in the last case tracks
  // 0 and 2 are safe, but only track 1 is selected, so no warning appears.
  struct Case {
    const char* what;
    std::vector<int> selected, safe;
    bool answer;
    const char16_t* warning;  // null: silent
  } cases[] = {
      {"nothing selected", {}, {}, false, u"No tracks are selected"},
      {"one selected, safe", {1}, {1}, false, u"Track is safe"},
      {"two selected, both safe", {1, 2}, {1, 2}, false, u"All selected tracks are safe"},
      {"two selected, one safe", {1, 2}, {2}, true, u"Some selected tracks are safe"},
      {"safe but not selected", {1}, {0, 2}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(0, 3);
    // A count of 0 clears the selection, so the calls below build up exactly the tracks of the
    // case.
    engine->SelectTrackRange(0, 0, -1);
    for (int t : c.selected) ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, t, 1, false));
    for (int t : c.safe) engine->GetTrack(t)->SetSafe(true);
    // The UI outlives the case, so its transcript still holds the warnings of earlier cases. Only
    // lines from this position on are examined.
    const std::size_t before = ui.Transcript().size();
    EXPECT_EQ(engine->CheckSelectedTracksEditable(), c.answer);
    const std::vector<std::u16string> transcript = ui.Transcript();
    std::vector<std::u16string> warnings;
    for (std::size_t i = before; i < transcript.size(); ++i) {
      if (transcript[i].find(u"warning") != std::u16string::npos) warnings.push_back(transcript[i]);
    }
    if (c.warning == nullptr) {
      EXPECT_TRUE(warnings.empty());
    } else {
      ASSERT_EQ(warnings.size(), 1u) << plat::Utf16ToUtf8(warnings.back());
      EXPECT_NE(warnings[0].find(c.warning), std::u16string::npos);
    }
  }
}

// Sets no track index. A caller that wants to pass the clip to Select has to set one first.
Ptr<SimpleClip> Simple(int64_t start, int64_t length) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  return clip;
}

TEST_F(EditEngineWalk, PhaseInversionFollowsTheFirstClip) {
  for (bool firstInverted : {true, false}) {
    SCOPED_TRACE(firstInverted);
    TearDown();
    SetUp();
    Build(0, 2);
    Ptr<SimpleClip> first = Simple(0, 500);
    Ptr<SimpleClip> second = Simple(0, 500);
    ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(first), true));
    ASSERT_TRUE(engine->GetTrack(1)->AddClipOnTop(Ptr<VClip>(second), true));
    first->SetTrackIndex(0);
    second->SetTrackIndex(1);
    Ptr<ConstantClip> other = Put(1, "other", 1000, 500);  // not a simple clip: left alone
    first->SetPhaseInverted(firstInverted);
    // The second clip starts in the opposite state, which is already the one expected at the end.
    // If the first is inverted, both end up not inverted; flipping each clip by itself would leave
    // them different.
    second->SetPhaseInverted(!firstInverted);
    engine->SelectTrackRange(0, 2, 0);
    Select(Ptr<VClip>(first));
    Select(Ptr<VClip>(second));
    Select(Ptr<VClip>(other));
    EXPECT_TRUE(engine->PhaseInvertSelectedAudioClips());
    EXPECT_EQ(first->IsPhaseInverted(), !firstInverted);
    EXPECT_EQ(second->IsPhaseInverted(), !firstInverted);
    EXPECT_EQ(engine->GetUndoHistory()[1].type, 252);
  }
}

TEST_F(EditEngineWalk, LeftRightSwap) {
  Build(0, 3);
  // With nothing selected the call fails and says so in the UI's last line.
  EXPECT_FALSE(engine->LRSwitchSelectedAudioClips());
  EXPECT_NE(ui.Transcript().back().find(u"No clips selected"), std::u16string::npos);
  Ptr<ConstantClip> left = Put(0, "l", 0, 500);
  Ptr<ConstantClip> right = Put(1, "r", 0, 500);
  Ptr<ConstantClip> mono = Put(2, "m", 0, 500);
  for (auto [clip, channel] : {std::pair{left, 0}, std::pair{right, 1}}) {
    clip->SetLinkGroup(3);
    clip->SetChannel(int16_t(channel), 2);
    clip->SetMediaChannel(int16_t(channel));
  }
  // Only the media channel is given. The switch is expected to make it the channel of this
  // unlinked clip, which has no partner to swap with.
  mono->SetMediaChannel(5);
  engine->SelectTrackRange(0, 3, 0);
  for (const Ptr<ConstantClip>& clip : {left, right, mono}) Select(Ptr<VClip>(clip));
  // The linked pair trades channels: left goes from 0 to 1 and right from 1 to 0.
  EXPECT_TRUE(engine->LRSwitchSelectedAudioClips());
  EXPECT_EQ(left->GetChannel(), 1);
  EXPECT_EQ(right->GetChannel(), 0);
  EXPECT_EQ(mono->GetChannel(), 5);
  EXPECT_TRUE(engine->LRSwitchSelectedAudioClips());  // twice: as before
  EXPECT_EQ(left->GetChannel(), 0);
  EXPECT_EQ(right->GetChannel(), 1);
}

TEST_F(EditEngineWalk, TheClipOnTheCurrentTrack) {
  Build(0, 1);
  // No track has been selected yet, so there is no current track; the answer is null and the UI
  // shows why.
  EXPECT_FALSE(engine->GetClipOnCurrentTrack(S(0)));
  EXPECT_NE(ui.Transcript().back().find(u"No Track Selected"), std::u16string::npos);
  Put(0, "before", 0, 500);
  Ptr<ConstantClip> after = Put(0, "after", 3000, 500);
  engine->SelectTrackRange(0, 1, 0);
  // Time 1000 lies between the end of "before" at 500 and the start of "after" at 3000.
  EXPECT_EQ(engine->GetClipOnCurrentTrack(S(1000)).get(), static_cast<VClip*>(after.get()));  // in a gap: the right
  EXPECT_EQ(engine->GetClipOnCurrentTrack(S(3200)).get(), static_cast<VClip*>(after.get()));
  // The last clip ends at 3500, so at 9000 there is nothing under the time or to its right, and
  // the answer is null with a message.
  EXPECT_FALSE(engine->GetClipOnCurrentTrack(S(9000)));
  EXPECT_NE(ui.Transcript().back().find(u"No Clip on Current Track"), std::u16string::npos);
}

// Statistics --------------------------------------------------------------------------------------

TEST_F(EditEngineWalk, ClipStatistics) {
  Build(0, 4);
  // The first argument restricts the media type, with -1 for no restriction. The second sets how a
  // stereo pair counts: 2 makes it one clip, 1 counts each channel.
  EXPECT_EQ(engine->CountClips(-1, 2), 0);
  EXPECT_EQ(engine->CountUniqueFileGuids(), 0);
  EXPECT_TRUE(engine->CheckMediaNamesValid(Ptr<VContext>(new TapeContext()), -1));
  const MediaGuid file(0x0000000100000040ull, 0x1234);  // kind 0
  auto put = [this](int32_t track, const MediaGuid& guid) {
    Ptr<GuidClip> clip(new GuidClip());
    clip->SetStart(S(0));
    clip->SetDuration(S(500));
    clip->guid = guid;
    EXPECT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
    return clip;
  };
  // The two identities differ only in their channel, so the pair counts as one file but as two
  // media.
  Ptr<GuidClip> left = put(0, file.WithChannel(0));
  Ptr<GuidClip> right = put(1, file.WithChannel(1));
  for (auto [clip, channel] : {std::pair{left, 0}, std::pair{right, 1}}) {
    clip->SetLinkGroup(6);
    clip->SetChannel(int16_t(channel), 2);
  }
  MediaGuid omf(0, 9);
  omf.SetBits(MediaGuid::kFirstHalf, 32, 4, 3);
  put(2, omf);
  Ptr<GuidClip> resampled = put(3, MediaGuid(0, 0xEEEEEEEE00000001ull));
  ClipRate rate;
  // Off the project's sample rate by 100, so this clip counts as having a rate of its own.
  rate.numerator = g_pTimeDomain->GetSampleRateNumerator() + 100;
  rate.denominator = g_pTimeDomain->GetSampleRateDenominator();
  resampled->SetRate(rate);
  ClipRate same;
  same.numerator = g_pTimeDomain->GetSampleRateNumerator();
  same.denominator = g_pTimeDomain->GetSampleRateDenominator();
  // A rate that is set but equals the project's must not be counted, so the expected number stays
  // at 1.
  left->SetRate(same);
  // The engine is queried while this table is being filled, before the first comparison. The log
  // line checked after the loop comes from these calls.
  struct Case {
    const char* what;
    int32_t value, expected;
  } cases[] = {
      {"a stereo pair counts once", engine->CountClips(-1, 2), 3},
      {"or twice", engine->CountClips(-1, 1), 4},
      {"video clips", engine->CountClips(1, 2), 0},
      {"foreign media", engine->CountOmfBasedClips(-1), 1},
      {"plug-in media", engine->CountPluginGeneratedClips(-1), 0},
      {"temporary media", engine->CountTemporaryClips(0), 1},
      {"one file for the pair", engine->CountUniqueFileGuids(), 3},
      {"two media for the pair", engine->CountUniqueMediaGuids(), 4},
      {"a rate of its own", engine->CountLiveSrcClips(), 1},
      {"no master mobs", engine->CountOmfMasterMobsClips(-1), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.what;
  EXPECT_TRUE(log.Contains("Unique Media Guids for mediaType audio = 4 "));
  ClipSet matching;
  // Matches the full identity with its channel, so the left clip of the same file is not included.
  EXPECT_EQ(engine->BuildVClipSetWithMatchingGuid(matching, file.WithChannel(1)), 1);
  EXPECT_EQ(matching.begin()->get(), static_cast<VClip*>(right.get()));
  std::map<int32_t, std::vector<Ptr<VClip>>> links;
  engine->BuildLinkGroupMap(links);
  // Clips without a link are left out, so group 6 is the only entry. Its presence is asserted
  // first because operator[] on the map would otherwise create an empty one.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[6].size(), 2u);
}

// The clipboard ----------------------------------------------------------------------------------

TEST_F(EditEngineWalk, ClipboardServices) {
  Build(0, 2);
  EXPECT_TRUE(engine->IsClipboardEmpty());
  // True here does not mean that the ghost is on: with an empty clipboard the request is accepted
  // and the ghost stays off.
  EXPECT_TRUE(engine->SetClipboardGhost(true));
  EXPECT_FALSE(engine->IsClipboardGhostOn());  // never for an empty clipboard
  ASSERT_TRUE(engine->GetClipboardList(1)->AddClipOnTop(Ptr<VClip>(MakeClip("x", 0, 100))));
  EXPECT_FALSE(engine->IsClipboardEmpty());
  EXPECT_TRUE(engine->SetClipboardGhost(true));
  int32_t changes = -1;
  // Also fetches the change count, which the last check uses to show that clearing counts as
  // exactly one change.
  EXPECT_TRUE(engine->IsClipboardGhostOn(&changes));
  EXPECT_EQ(Global(CLIPBOARD_GHOST), 1);
  EXPECT_TRUE(engine->ClearClipboard());
  EXPECT_TRUE(engine->IsClipboardEmpty());
  // Clearing the clipboard switches the ghost off too, without a separate call.
  EXPECT_FALSE(engine->IsClipboardGhostOn());
  EXPECT_EQ(engine->GetClipboardChangeCount(), changes + 1);
}

// New media identities ----------------------------------------------------------------------------

TEST_F(EditEngineWalk, MediaIdentitiesRemapped) {
  Build(0, 2);
  const MediaGuid oldGuid(0x40, 1), newGuid(0x40, 2), otherGuid(0x40, 3);
  // An empty map is refused and leaves the project unmodified.
  EXPECT_FALSE(engine->UpdateMediaGuidsInProject(std::map<MediaGuid, MediaGuid>{}));
  EXPECT_FALSE(engine->IsProjectModified());
  Ptr<SimpleClip> mapped = Simple(0, 500);
  mapped->SetStoredMediaGuid(oldGuid);
  Ptr<SimpleClip> kept = Simple(0, 500);
  kept->SetStoredMediaGuid(otherGuid);
  ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(mapped), true));
  ASSERT_TRUE(engine->GetTrack(1)->AddClipOnTop(Ptr<VClip>(kept), true));
  // Taken from track 1, whose clip is not in the map, to show that the count rises even where no
  // clip was changed.
  const int32_t before = engine->GetTrack(1)->GetEditList()->GetChangeCount();
  const std::map<MediaGuid, MediaGuid> map{{oldGuid, newGuid}};
  EXPECT_TRUE(engine->UpdateMediaGuidsInProject(map));
  EXPECT_EQ(mapped->GetMediaGuid(), newGuid);
  EXPECT_EQ(kept->GetMediaGuid(), otherGuid);
  EXPECT_GT(engine->GetTrack(1)->GetEditList()->GetChangeCount(), before);  // every list counts a change
  EXPECT_TRUE(engine->IsProjectModified());
  // The same map again changes nothing more.
  EXPECT_TRUE(engine->UpdateMediaGuidsInProject(map));
  EXPECT_EQ(mapped->GetMediaGuid(), newGuid);
  // The clipboard's clips.
  Ptr<SimpleClip> held = Simple(0, 500);
  held->SetStoredMediaGuid(oldGuid);
  ASSERT_TRUE(engine->GetClipboardList(0)->AddClipOnTop(Ptr<VClip>(held)));
  EXPECT_FALSE(engine->UpdateMediaGuidsInClipboard(std::map<MediaGuid, MediaGuid>{}));
  // The result does not tell whether a clip was changed: this map does not mention the held clip's
  // identity, and the answer is true all the same.
  EXPECT_TRUE(engine->UpdateMediaGuidsInClipboard(std::map<MediaGuid, MediaGuid>{{otherGuid, newGuid}}));
  EXPECT_EQ(held->GetMediaGuid(), oldGuid);
  EXPECT_TRUE(engine->UpdateMediaGuidsInClipboard(map));
  EXPECT_EQ(held->GetMediaGuid(), newGuid);
}

// The clipboard ghost ---------------------------------------------------------------------------------

class GhostScroller : public AudioTrackScroller {
 public:
  void SetTrackName(const char16_t*) override {}
  void ForwardValue(int32_t) override {}
  int32_t GetWidth() override { return 40; }
  // At this scale one value stands for 100 samples, so a clip of 500 samples fills 5 values.
  double GetSamplesPerValue() override { return 100.0; }
  void SetSamplesPerValue(int32_t) override {}
  bool IsReady() override { return true; }
  void DrawTitle() override {}
  bool InitialBufFil(const int16_t*, int32_t, const SAMPLE64&, const Ptr<SimplePlaylist>&) override { return true; }
  void bufFill(const int16_t*, int32_t, const SAMPLE64&, const Ptr<SimplePlaylist>&, bool) override {}
  bool RedrawFromPlaylist(const Ptr<SimplePlaylist>&) override { return true; }
  void GetFillRequest(SAMPLE64* start, int32_t* count, int32_t) override {
    *start = S(0);
    *count = 0;
  }
  void UpdateScrollDirection(int32_t) override {}
  SAMPLE64 GetCurrentTime() override { return S(0); }
  void SetCurrentTime(const SAMPLE64&) override {}
  void ScrollBy(int64_t) override {}
  SAMPLE64 GetForwardEdge() override { return S(0); }
  SAMPLE64 GetBackwardEdge() override { return S(0); }
  bool CreateCopySurface(const int16_t* values, int32_t count) override {
    // Copies the values, so the picture can be checked after the engine has changed or released
    // its own buffer.
    ghost.assign(values, values + count);
    ++created;
    return true;
  }
  // Empties the picture but leaves the count of pictures created, so that count covers the
  // scroller's whole life.
  void DestroyCopySurface() override { ghost.clear(); }
  std::vector<int16_t> ghost;
  int created = 0;
};

TEST_F(EditEngineWalk, ClipboardGhostFromTheDestinationOn) {
  Build(1, 5);  // track 0 is the video track
  std::vector<Ptr<GhostScroller>> scrollers;
  for (int t = 0; t < 6; ++t) {
    scrollers.push_back(Ptr<GhostScroller>(new GhostScroller()));
    engine->GetTrack(t)->SetScroller(Ptr<VTrackScroller>(scrollers.back()));
  }
  // Clipboard lists for the first three tracks: an empty one, then two with a clip
  // of level 0.5 (16-bit 5000) from 1,000 to 1,500.
  engine->GrowClipboard();
  Ptr<ConstantClip> second = MakeClip("x", 1000, 500, 0.5f);
  Ptr<ConstantClip> third = MakeClip("y", 1000, 500, 0.5f);
  ASSERT_TRUE(engine->GetClipboardList(1)->AddClipOnTop(Ptr<VClip>(second)));
  ASSERT_TRUE(engine->GetClipboardList(2)->AddClipOnTop(Ptr<VClip>(third)));
  // Equal to the start of both clips, so they begin exactly at the reference point in the picture.
  engine->SetClipboardReferenceTime(S(1000));
  // Off: nothing is shown.
  engine->BuildClipboardGhost();
  for (const Ptr<GhostScroller>& scroller : scrollers) EXPECT_EQ(scroller->created, 0);
  scrollers[1]->ghost.assign(3, 1);  // a stale picture on a track before the destination
  engine->SetDestinationTrackIndex(2);
  // Switching on builds the pictures at once and also clears tracks that should have none, such as
  // the stale one on track 1.
  ASSERT_TRUE(engine->SetClipboardGhost(true));
  EXPECT_TRUE(scrollers[1]->ghost.empty());
  // 20 values of 100 samples from 1,000 - 10 x 100 = 0: the clip covers values 10 to 14.
  ASSERT_EQ(engine->GetGhostPointCount(), 20);
  ASSERT_EQ(scrollers[2]->ghost.size(), 20u);
  for (int v = 0; v < 20; ++v) EXPECT_EQ(scrollers[2]->ghost[v], v >= 10 && v < 15 ? 5000 : 0) << v;
  // The audio tracks pass over the empty first list, which belongs to the video track: list 1
  // shows on track 2 and list 2 on track 3. Tracks 4 and 5 have no list left.
  EXPECT_EQ(scrollers[3]->ghost, scrollers[2]->ghost);
  EXPECT_TRUE(scrollers[4]->ghost.empty());
  EXPECT_TRUE(scrollers[5]->ghost.empty());
  // A second build reuses the rendered rows.
  const int fills = second->fills;
  engine->BuildClipboardGhost();
  EXPECT_EQ(second->fills, fills);
  // The picture is handed to the scroller again although the clip was not rendered again.
  EXPECT_EQ(scrollers[2]->created, 2);
  // A destination on the video track: it uses up the first list and shows nothing.
  engine->SetDestinationTrackIndex(0);
  EXPECT_TRUE(scrollers[0]->ghost.empty());
  EXPECT_EQ(scrollers[1]->ghost.size(), 20u);
  EXPECT_TRUE(scrollers[3]->ghost.empty());
  // Switched off: every picture goes.
  ASSERT_TRUE(engine->SetClipboardGhost(false));
  for (const Ptr<GhostScroller>& scroller : scrollers) EXPECT_TRUE(scroller->ghost.empty());
  // The rendered rows are released along with the pictures.
  EXPECT_FALSE(engine->HasGhostBuffer(1));
  // The tracks live on until TearDown, beyond the end of this body, so they let go of the test's
  // scrollers here.
  for (int t = 0; t < 6; ++t) engine->GetTrack(t)->SetScroller(Ptr<VTrackScroller>());
}

}  // namespace
