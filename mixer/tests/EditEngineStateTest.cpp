// The edit engine's state as the studio model holds it: the engine's parameters and
// what it refuses, channel links and names, the track selection, the edit range and
// depth, the clip selection that follows the range, groups of tracks, the destination
// and audition tracks, rows of the display, undo names and housekeeping. The engine
// runs against the real studio model through the adapter the program installs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "actions/ActionMacros.h"
#include "base/VException.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/GroupTrack.h"

using namespace studio;

namespace {

// Each test builds a project with Build, video tracks first and audio tracks after them, so with
// one video track audio channel c is track index c + 1. A test then acts on one side, the studio
// model through Set or the engine through its own methods, and checks that the other side agrees
// or that a refused change left both alone. Selected() gives the selected track indices as text,
// "-" for none, and Range() gives state, start and end, where state 0 is off, 1 open and 2 fixed.
// Table tests that need a new engine for each row call TearDown and SetUp themselves.
class EditEngineState : public EditEngineFixture {};

// The engine's parameters ------------------------------------------------------------------

TEST_F(EditEngineState, ParametersTheEngineAloneWrites) {
  Build(1, 3);
  // The table below needs a depth of 1: writing 2 is then a change from outside and refused, while
  // writing 1 repeats what the engine already holds and is accepted. The current track is moved
  // off its first place for a similar reason, so that writing CURRENT_TRACK 0 asks for a real
  // change.
  ASSERT_TRUE(engine->SetEditDepth(1, false));
  engine->SetCurrentTrack(2);
  struct Case {
    const char* what;
    int32_t module, channel, parameter, value;
    bool accepted;
  } cases[] = {
      {"range on", MT_SYSTEM, 0, RANGE_ON, 1, false},
      {"range type", MT_SYSTEM, 0, RANGE_ENTIRE, 1, false},
      {"current track", MT_SYSTEM, 0, CURRENT_TRACK, 0, false},
      {"audio track count", MT_SYSTEM, 0, NUMBER_AUDIO_TRACKS, 9, false},
      {"video track count", MT_SYSTEM, 0, NUMBER_VIDEO_TRACKS, 0, false},
      {"workspace", MT_SYSTEM, 0, EDIT_WORKSPACE, 1, false},
      {"audition", MT_SYSTEM, 0, IN_AUDITION_MODE, 1, false},
      {"track view", MT_SYSTEM, 0, TRACK_VIEW, 7, false},
      {"edit depth to a new value", MT_SYSTEM, 0, EDIT_DEPTH, 2, false},
      {"edit depth to its value", MT_SYSTEM, 0, EDIT_DEPTH, 1, true},
      {"ranges allowed", MT_SYSTEM, 0, RANGE_ALLOWED, 1, true},
      {"clipboard ghost off", MT_SYSTEM, 0, CLIPBOARD_GHOST, 0, true},
      {"clipboard ghost on, nothing to show", MT_SYSTEM, 0, CLIPBOARD_GHOST, 1, false},
      {"tape mode on without a context", MT_SYSTEM, 0, TAPE_MODE, 1, false},
      {"tape mode off", MT_SYSTEM, 0, TAPE_MODE, 0, true},
  };
  for (const Case& c : cases) {
    // The old value is read again for each row because all rows share one engine and accepted rows
    // may have changed it. A refused write must leave that value in the model, not just return
    // false.
    const int32_t before = Get(c.module, c.channel, c.parameter);
    EXPECT_EQ(Set(c.module, c.channel, c.parameter, c.value), c.accepted) << c.what;
    EXPECT_EQ(Get(c.module, c.channel, c.parameter), c.accepted ? c.value : before) << c.what;
  }
  EXPECT_EQ(Global(CURRENT_TRACK), 1);  // track 2 is audio track 1
  EXPECT_EQ(Global(NUMBER_AUDIO_TRACKS), 3);
  // Times of the range go through a setter of their own, so the refusal is checked on that path
  // too.
  EXPECT_FALSE(Model().SetPtuParameter(MT_SYSTEM, 0, RANGE_FROM, 5));
  EXPECT_EQ(Model().GetParameterTypeProperty(EDIT_DEPTH, 4), 2);
  // Something the engine does not own is refused and logged.
  EXPECT_FALSE(engine->ValidateChange(MT_SYSTEM, 0, 4711, 1));
  EXPECT_TRUE(log.Contains("EditEngine::ValidateChange - Unknown paramtere"));
}

TEST_F(EditEngineState, TapeModeFollowsTheProjectContext) {
  Build(0, 1);
  // The context decides: the same write of TAPE_MODE 1 is refused in the test above, where the
  // project has no tape context.
  engine->GetEditProject(-1)->context = Ptr<VContext>(new TapeContext());
  EXPECT_TRUE(engine->IsTapeModeAllowed());
  EXPECT_TRUE(Set(MT_SYSTEM, 0, TAPE_MODE, 1));
  EXPECT_TRUE(EditEngine::IsTapeModeOn());
  EXPECT_TRUE(Set(MT_SYSTEM, 0, TAPE_MODE, 0));
  EXPECT_FALSE(EditEngine::IsTapeModeOn());
  // Tape mode is off again before the project becomes read-only, so the last write asks for a real
  // change and its refusal comes from the read-only state, with the tape context still in place.
  engine->SetProjectReadOnly(true);
  EXPECT_FALSE(engine->IsTapeModeAllowed());
  EXPECT_FALSE(Set(MT_SYSTEM, 0, TAPE_MODE, 1));
}

TEST_F(EditEngineState, SafeTracksInAReadOnlyProject) {
  Build(1, 2);
  // The track is armed first, or the zero read back after TRACK_SAFE would prove nothing. Channel
  // 1 is track index 2 here because the video track takes index 0.
  ASSERT_TRUE(Set(MT_TRACK, 1, ARM, 1));
  EXPECT_TRUE(Set(MT_TRACK, 1, TRACK_SAFE, 1));
  EXPECT_TRUE(engine->GetTrack(2)->IsSafe());
  EXPECT_EQ(Get(MT_TRACK, 1, ARM), 0);  // a safe track is disarmed
  // Read-only works in one direction. Taking protection off a track is refused and both the track
  // and the model keep it, while protecting the video track still goes through.
  engine->SetProjectReadOnly(true);
  EXPECT_FALSE(Set(MT_TRACK, 1, TRACK_SAFE, 0));
  EXPECT_TRUE(engine->GetTrack(2)->IsSafe());
  EXPECT_EQ(Get(MT_TRACK, 1, TRACK_SAFE), 1);
  EXPECT_TRUE(Set(MT_VIDEO_TRACK, 0, TRACK_SAFE, 1));
  EXPECT_TRUE(engine->GetTrack(0)->IsSafe());
}

TEST_F(EditEngineState, SelectionAskedForThroughTheStudioModel) {
  Build(1, 3);
  // Channel 2 is track index 3 behind the one video track. Selecting through the model also makes
  // the track the current one, just as a selection inside the engine can.
  EXPECT_TRUE(Set(MT_TRACK, 2, MODULE_IS_SELECTED, 1));
  EXPECT_EQ(Selected(), "3");
  EXPECT_EQ(engine->GetCurrentTrackIndex(), 3);
  // A track that does not exist: unselecting succeeds, selecting fails.
  EXPECT_TRUE(Set(MT_TRACK, 5, MODULE_IS_SELECTED, 0));
  // Build made audio channels 0 to 2, so channel 5 has no track behind it. The refused write must
  // also leave the model at 0, or the console would show a selection that no track carries.
  EXPECT_FALSE(Set(MT_TRACK, 5, MODULE_IS_SELECTED, 1));
  EXPECT_EQ(Get(MT_TRACK, 5, MODULE_IS_SELECTED), 0);
  // A hidden video track is unselected instead.
  engine->SetIfVideoTrackIsDisplayed(0);
  EXPECT_FALSE(Set(MT_VIDEO_TRACK, 0, MODULE_IS_SELECTED, 1));
  EXPECT_EQ(Get(MT_VIDEO_TRACK, 0, MODULE_IS_SELECTED), 0);
  EXPECT_FALSE(engine->GetTrack(0)->IsSelected());
  // Switching ranges off from outside switches the range off.
  ASSERT_TRUE(engine->SetRange(false, S(100), S(200)));
  // RANGE_ALLOWED is the way to take a range down from outside, since RANGE_ON is refused. The
  // range is fixed beforehand so that state 0 is a change, and while ranges are not allowed
  // SetRangeFrom cannot open a new one.
  EXPECT_TRUE(Set(MT_SYSTEM, 0, RANGE_ALLOWED, 0));
  EXPECT_EQ(engine->GetRangeState(), 0);
  EXPECT_FALSE(engine->SetRangeFrom(S(10), false));
}

// Channel links and names --------------------------------------------------------------------

TEST_F(EditEngineState, ChannelLinksBuildAndDissolveAGroupTrack) {
  Build(0, 6);
  // Each member but the last holds the step to the next member, and the last holds the negative
  // step back to the first. For channels 2, 3 and 4 that gives 1, 1 and -2, since 4 - 2 = 2. The
  // negative value marks the stem as complete, so the group is built when it arrives.
  EXPECT_TRUE(Set(MT_TRACK, 2, CH_LINK, 1));
  EXPECT_TRUE(Set(MT_TRACK, 3, CH_LINK, 1));
  EXPECT_FALSE(engine->GetTrack(2)->IsInGroup());  // built when the last member's value arrives
  EXPECT_TRUE(Set(MT_TRACK, 4, CH_LINK, -2));
  const Ptr<GroupTrack> group = engine->GetTrack(3)->GetGroupTrack();
  ASSERT_TRUE(group);
  ASSERT_EQ(group->GetMembers().GetCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(group->GetMembers()[i].get(), engine->GetTrack(2 + i).get());
  EXPECT_FALSE(engine->GetTrack(1)->IsInGroup());
  EXPECT_FALSE(engine->GetTrack(5)->IsInGroup());
  // Folded, then dissolved: the members become rows again first.
  group->ToggleFolded();
  // The page is built again after folding, and the three members share one row: 6 tracks become 4
  // rows.
  engine->ShowTrackPage(0, 4, false);
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 4);  // 0, 1, the group, 5
  // A zero on one member dissolves the whole stem, not just that member's part in it. No
  // ShowTrackPage call follows, so the engine has to bring the display back to 6 rows by itself.
  EXPECT_TRUE(Set(MT_TRACK, 4, CH_LINK, 0));
  EXPECT_FALSE(group->IsFolded());
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 6);
  for (int i = 2; i <= 4; ++i) EXPECT_FALSE(engine->GetTrack(i)->IsInGroup()) << i;
  // The local pointer keeps the group object alive after its tracks have left it, so the emptied
  // member list can still be read.
  EXPECT_EQ(group->GetMembers().GetCount(), 0);
}

TEST_F(EditEngineState, ABrokenChainStopsAfterElevenSteps) {
  // A chain 1 -> 2 -> 1 -> ... already in the model when the engine starts.
  engine.reset();
  // These links are written while no engine exists, so nothing builds a group from them. Starting
  // an engine and adding tracks does not read them either, which is why track 1 is still ungrouped
  // after Build.
  ASSERT_TRUE(Set(MT_TRACK, 1, CH_LINK, 1));
  ASSERT_TRUE(Set(MT_TRACK, 2, CH_LINK, -1));
  engine = std::make_unique<EditEngine>();
  Build(0, 6);
  EXPECT_FALSE(engine->GetTrack(1)->IsInGroup());
  // The last member of a stem said to start at channel 1: the walk never reaches 5.
  EXPECT_TRUE(Set(MT_TRACK, 5, CH_LINK, -4));
  // The value -4 on channel 5 puts the start of the stem at 5 - 4 = 1. From there the links lead
  // 1, 2, 1, 2 and so on, so the walk ends by its step limit and not by arriving at 5. Repeated
  // tracks are taken once and channel 5 is added at the end, which gives 1, 2, 5.
  EXPECT_EQ(log.Count("Found to many in loop ending in case in infinete loop"), 1);
  const Ptr<GroupTrack> group = engine->GetTrack(5)->GetGroupTrack();
  ASSERT_TRUE(group);
  ASSERT_EQ(group->GetMembers().GetCount(), 3);  // each track once, the last one last
  EXPECT_EQ(group->GetMembers()[0].get(), engine->GetTrack(1).get());
  EXPECT_EQ(group->GetMembers()[1].get(), engine->GetTrack(2).get());
  EXPECT_EQ(group->GetMembers()[2].get(), engine->GetTrack(5).get());
  group->Ungroup(Ptr<VObject>());
}

TEST_F(EditEngineState, UserNamesRenameAudioTracksOnly) {
  Build(1, 6);
  EXPECT_TRUE(Model().SetTextParameter(MT_TRACK, 5, USER_NAME, u"Foley"));
  EXPECT_EQ(std::u16string(engine->GetNthTrackOfType(EditEngine::kAudio, 5)->GetName()), u"Foley");
  EXPECT_TRUE(Model().SetTextParameter(MT_VIDEO_TRACK, 0, USER_NAME, u"Picture"));
  // The model accepts the text for the video channel, but the track keeps its own name. The return
  // value of SetTextParameter therefore does not tell whether a track was renamed.
  EXPECT_EQ(std::u16string(engine->GetTrack(0)->GetName()), u"Video");
  // The other way: the studio model takes the tracks' names.
  engine->GetTrack(2)->SetName(u"Dialogue");
  EXPECT_TRUE(engine->SyncTrackNames());
  EXPECT_EQ(Model().GetUserName(MT_TRACK, 1), u"Dialogue");
  // The model still held "Picture" from the write above. The sync replaces it with the track's
  // name, so for a video track the name goes from the track to the model and not back.
  EXPECT_EQ(Model().GetUserName(MT_VIDEO_TRACK, 0), u"Video");
}

// Groups of tracks -----------------------------------------------------------------------------

TEST_F(EditEngineState, GroupingSelectedTracksWritesTheStemLayout) {
  // The three vectors are what the model must hold for each channel. Links are the steps between
  // members as described for channel links, formats is the size of the stem and comps the member's
  // place counted from 1. Tracks 2, 3 and 4 give links 1, 1, -2, format 3 and places 1, 2, 3. With
  // ten tracks selected the stem stops at eight, so channel 7 closes it with -7 and channels 8 and
  // 9 stay at zero.
  struct Case {
    const char* what;
    int tracks;
    std::vector<int> selected;
    // These tracks are put in a group of their own before the call. Such a track is stepped over
    // without ending the run: with 1, 2 and 3 selected and 2 taken, channel 1 links by 2 to
    // channel 3. An unselected track does end the run, so selecting 1 and 3 leaves a stem of one,
    // with link 0 and format 1.
    std::vector<int> alreadyGrouped;
    std::vector<int> links, formats, comps;  // per channel 0..tracks-1
    bool nestedWarning;
  } cases[] = {
      {"a run of three", 6, {2, 3, 4}, {}, {0, 0, 1, 1, -2, 0}, {0, 0, 3, 3, 3, 0}, {0, 0, 1, 2, 3, 0}, false},
      {"ten: only the first eight", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {},
       {1, 1, 1, 1, 1, 1, 1, -7, 0, 0}, {8, 8, 8, 8, 8, 8, 8, 8, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0}, false},
      {"a gap ends the run", 4, {1, 3}, {}, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, false},
      {"a grouped track is passed over", 5, {1, 2, 3}, {2}, {0, 2, 0, -2, 0}, {0, 2, 0, 2, 0}, {0, 1, 0, 2, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The test framework has already run SetUp when the body starts, so each row tears down before
    // it sets up again. The framework's own TearDown then cleans up after the last row.
    TearDown();
    SetUp();
    Build(0, c.tracks);
    for (int g : c.alreadyGrouped) {
      Ptr<GroupTrack> other(new GroupTrack());
      // The local pointer ends with this loop, but the track keeps its group, and the cleanup
      // after the checks reaches it through GetGroupTrack.
      other->AddMember(engine->GetTrack(g));
    }
    for (int s : c.selected) ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, s, 1, false));
    EXPECT_TRUE(engine->GroupSelectedTracks());
    for (int ch = 0; ch < c.tracks; ++ch) {
      EXPECT_EQ(Get(MT_TRACK, ch, CH_LINK), c.links[ch]) << ch;
      EXPECT_EQ(Get(MT_TRACK, ch, STEM_FORMAT), c.formats[ch]) << ch;
      EXPECT_EQ(Get(MT_TRACK, ch, STEM_COMP), c.comps[ch]) << ch;
    }
    EXPECT_EQ(Warned(u"Nested Grouping of tracks not allowed"), c.nestedWarning);
    for (int g : c.alreadyGrouped) engine->GetTrack(g)->GetGroupTrack()->Ungroup(Ptr<VObject>());
  }
}

TEST_F(EditEngineState, ChannelLinksSyncBothWays) {
  Build(0, 5);
  // With false the model follows the groups of the tracks; with true, used further down, the
  // tracks follow the links in the model.
  EXPECT_TRUE(engine->SyncChannelLink(false));  // nothing grouped, nothing linked: no writes
  EXPECT_EQ(Get(MT_TRACK, 0, CH_LINK), 0);
  // Tracks 0 and 1 grouped while the model knows nothing of it, and a stray link on an
  // ungrouped track: the group's members write its stem (once each), the stray link
  // is cleared.
  Ptr<GroupTrack> group(new GroupTrack());
  group->AddMember(engine->GetTrack(0));
  group->AddMember(engine->GetTrack(1));
  // The link is positive, so it does not complete a stem and no group is built when it arrives. It
  // just lies in the model until the sync clears it.
  ASSERT_TRUE(Set(MT_TRACK, 3, CH_LINK, 7));
  EXPECT_TRUE(engine->SyncChannelLink(false));
  EXPECT_EQ(Get(MT_TRACK, 0, CH_LINK), 1);
  EXPECT_EQ(Get(MT_TRACK, 1, CH_LINK), -1);
  EXPECT_EQ(Get(MT_TRACK, 1, STEM_COMP), 2);
  EXPECT_EQ(Get(MT_TRACK, 3, CH_LINK), 0);
  group->Ungroup(Ptr<VObject>());
  // Tracks following the model: a stem of 2..4 written before the engine started.
  engine.reset();
  Model().ShutDown();
  adapter = MakeStudioModelEditAdapter();
  // Install takes a raw pointer, so it has to be called again once adapter holds a new object, and
  // before the model is written or an engine is made.
  EditEngineStudio::Install(adapter.get());
  ASSERT_TRUE(Set(MT_TRACK, 2, CH_LINK, 1));
  ASSERT_TRUE(Set(MT_TRACK, 3, CH_LINK, 1));
  ASSERT_TRUE(Set(MT_TRACK, 4, CH_LINK, -2));
  engine = std::make_unique<EditEngine>();
  Build(0, 5);
  // The links are already in the model, but the new engine has not acted on them. The group
  // appears with SyncChannelLink(true) and not before.
  EXPECT_FALSE(engine->GetTrack(4)->IsInGroup());
  EXPECT_TRUE(engine->SyncChannelLink(true));
  ASSERT_TRUE(engine->GetTrack(4)->GetGroupTrack());
  EXPECT_EQ(engine->GetTrack(4)->GetGroupTrack()->GetMembers().GetCount(), 3);
  EXPECT_FALSE(engine->GetTrack(1)->IsInGroup());
  engine->GetTrack(4)->GetGroupTrack()->Ungroup(Ptr<VObject>());
  // With no tracks left, following the model is not an error: the call succeeds, changes nothing
  // and logs why.
  engine->RemoveAllTracks();
  EXPECT_TRUE(engine->SyncChannelLink(true));
  EXPECT_TRUE(log.Contains("Sync tracks to CH_LINK - no tracks, no change"));
}

// The track selection --------------------------------------------------------------------------

TEST_F(EditEngineState, TheStudioModelFollowsTheTrackSelection) {
  Build(1, 3);
  ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, 1, 1, false));
  // SetIntParameterValue changes the model without the track selection following, unlike the
  // writes through Set. That is how this test brings the two sides apart before each sync.
  Model().SetIntParameterValue(MT_TRACK, 0, MODULE_IS_SELECTED, 1, 0, true);  // stale
  Model().SetIntParameterValue(MT_VIDEO_TRACK, 0, MODULE_IS_SELECTED, 1, 0, true);
  engine->SyncTrackSelection(true);
  // The loop covers all channels the model has, not just the three with tracks, because the sync
  // must also leave the others unselected.
  const int32_t channels = Model().GetModuleProperty(MT_TRACK, 0);
  for (int32_t c = 0; c < channels; ++c) EXPECT_EQ(Get(MT_TRACK, c, MODULE_IS_SELECTED), c == 1 ? 1 : 0) << c;
  for (int32_t c = 0; c < Model().GetModuleProperty(MT_VIDEO_TRACK, 0); ++c) {
    EXPECT_EQ(Get(MT_VIDEO_TRACK, c, MODULE_IS_SELECTED), 0) << c;
  }
  // And the tracks follow the model.
  Model().SetIntParameterValue(MT_TRACK, 2, MODULE_IS_SELECTED, 1, 0, true);
  Model().SetIntParameterValue(MT_TRACK, 1, MODULE_IS_SELECTED, 0, 0, true);
  engine->SyncTrackSelection(false);
  EXPECT_EQ(Selected(), "3");
}

TEST_F(EditEngineState, CurrentTrackAndTheSelectionTable) {
  Build(1, 3);
  engine->SetCurrentTrack(0);
  // CURRENT_TRACK counts audio channels, not track indices. Index 3 with one video track is
  // published as 2, and the video track, having no audio channel, as -1.
  EXPECT_EQ(Global(CURRENT_TRACK), -1);  // the video track
  // The current index and the current track are different answers: the index can point at a track,
  // but GetCurrentTrack gives nothing unless that track is also selected.
  EXPECT_FALSE(engine->GetCurrentTrack());  // not selected
  engine->SetCurrentTrack(3);
  EXPECT_EQ(Global(CURRENT_TRACK), 2);
  engine->SetLastTrackSelected(9);
  EXPECT_TRUE(log.Contains("EditEngine::SetLastTrackSelected illegal track 9"));
  EXPECT_EQ(engine->GetCurrentTrackIndex(), 3);
  // One run selected at once: one time stamp, the lowest track counts as last selected.
  engine->SelectTrackRange(1, 4, 2);
  EXPECT_EQ(engine->GetLastSelectedTrack(), 1);
  EXPECT_TRUE(engine->GetCurrentTrack());
  // A track flag that disagrees with the table: logged, the track's own flag holds.
  engine->GetTrack(2)->SetSelected(false, nullptr);
  EXPECT_FALSE(engine->GetCurrentTrack());
  EXPECT_TRUE(log.Contains("ERROR track selection flags out of sync: 0 1 "));
  // A track beyond the table's size clears every time and flag.
  ASSERT_TRUE(engine->AddTrack(NewAudio(u"New")));
  EXPECT_EQ(engine->GetLastSelectedTrack(), -1);
  EXPECT_EQ(engine->GetTrackSelectStates().size(), 5u);
}

TEST_F(EditEngineState, TrackSetsByNumberAndByChannel) {
  Build(1, 3);
  engine->SelectTrackRange(0, 4, 0);
  TBitSet<EditEngine::kTrackBitLimit> byNumber;
  engine->GetSelectedTracksSet(byNumber, true);
  EXPECT_EQ(byNumber.CountSet(), 4);
  byNumber.Set(2, false);
  // The set by number uses track indices, while the converted set has a place for each channel,
  // with audio starting at bit 4. The remaining indices 0, 1 and 3 become bits 0, 4 and 6, that is
  // video channel 0 and audio channels 0 and 2.
  const TBitSet<196> set = engine->ToTrackSet(byNumber);
  EXPECT_TRUE(set.Get(0));   // video channel 0
  EXPECT_TRUE(set.Get(4));   // audio channel 0
  EXPECT_FALSE(set.Get(5));  // audio channel 1 (track 2)
  EXPECT_TRUE(set.Get(6));
  EXPECT_EQ(set.CountSet(), 3);
}

TEST_F(EditEngineState, ShiftingTheSelection) {
  // Rows with one video track have indices 0 to 4. A shift that would push a track off the end is
  // refused as a whole and the selection stays. During audition the shift is first cut to one step
  // in its direction, so 5 becomes 1 and moves track 3 to 4 instead of failing. Shifting an empty
  // selection counts as success.
  struct Case {
    const char* what;
    bool audition;
    int video;
    std::vector<int> selected;
    int shift;
    bool result;
    std::string after;
  } cases[] = {
      {"down one", false, 1, {1, 2}, 1, true, "2,3"},
      {"up two", false, 1, {3}, -2, true, "1"},
      {"off the end", false, 1, {4}, 1, false, "4"},
      {"video included when shown", false, 1, {1}, -1, true, "0"},
      {"audition clamps -3 to -1", true, 1, {2, 3}, -3, true, "1,2"},
      {"audition clamps at the end", true, 1, {3}, 5, true, "4"},
      {"nothing selected", false, 0, {}, 1, true, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(c.video, 4);
    // Type -1 takes the number as a track index over all types, where kAudio would count audio
    // tracks.
    for (int s : c.selected) ASSERT_TRUE(engine->SelectTrack(-1, s, 1, false));
    engine->SetAuditionMode(c.audition);
    EXPECT_EQ(engine->ShiftTrackSelection(c.shift, false), c.result);
    EXPECT_EQ(Selected(), c.after);
  }
}

TEST_F(EditEngineState, SelectingARunOfTracks) {
  // The end is again not included. A requested current track outside the run falls back to the
  // last track of the run, so 9 becomes 4 for tracks 2 to 4, and an empty run leaves no current
  // track.
  struct Case {
    const char* what;
    int first, end, current;
    bool videoHidden;
    std::string selected;
    int currentAfter;
  } cases[] = {
      {"run with the current inside", 2, 5, 3, false, "2,3,4", 3},
      {"run with the current outside", 2, 5, 9, false, "2,3,4", 4},
      {"empty run", 0, 0, 1, false, "-", -1},
      {"hidden video track in the run", 0, 2, 1, true, "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(1, 5);
    if (c.videoHidden) engine->SetIfVideoTrackIsDisplayed(0);
    // Track 5 lies outside all the runs in the table, so it shows that the old selection is
    // replaced and not added to. Clearing the current track next makes sure that the one found
    // afterwards comes from SelectTrackRange.
    engine->SelectTrack(-1, 5, 1, false);
    engine->SetCurrentTrack(-1);
    engine->SelectTrackRange(c.first, c.end, c.current);
    EXPECT_EQ(Selected(), c.selected);
    EXPECT_EQ(engine->GetCurrentTrackIndex(), c.currentAfter);
    // The loop starts at 1 to leave out the video track, whose selection is held under its own
    // module, and i - 1 is the audio channel.
    for (int i = 1; i < 6; ++i) {
      EXPECT_EQ(Get(MT_TRACK, i - 1, MODULE_IS_SELECTED), engine->GetTrack(i)->IsSelected() ? 1 : 0) << i;
    }
    EXPECT_EQ(log.Contains("EditEngine::SelectTrackRange: cant select video track"), c.videoHidden);
  }
}

TEST_F(EditEngineState, AFixedRangeGoesWithTheNewlySelectedTracks) {
  Build(0, 2);
  Ptr<ConstantClip> inside = Place(0, 1000, 500);
  Ptr<ConstantClip> outside = Place(0, 9000, 500);
  // The range from 500 to 2000 holds the clip from 1000 to 1500 and not the one starting at 9000.
  // Passing false leaves the clip selection alone, so the clip is selected by the track selection
  // that follows.
  ASSERT_TRUE(engine->SetRange(false, S(500), S(2000)));
  engine->SelectTrackRange(0, 1, 0);
  EXPECT_TRUE(inside->IsSelected());
  EXPECT_FALSE(outside->IsSelected());
  // An open range is not handed on.
  engine->SelectTrackRange(1, 1, 0);
  // A clip's own flag and its track's list of selected clips are kept apart, so both are cleared
  // by hand before the second half.
  inside->SetSelected(false);
  engine->GetTrack(0)->ClearSelectedClips();
  // The range must be off before SetRangeFrom. With the old end at 2000 still in force, a start of
  // 500 would lie before it and could give a fixed range instead of the open one this part needs.
  ASSERT_TRUE(engine->SetRangeOn(0, false));
  ASSERT_TRUE(engine->SetRangeFrom(S(500), false));
  ASSERT_EQ(engine->GetRangeState(), 1);
  // Track 0 counts as newly selected again, since the empty run above cleared the track selection.
  // What keeps the clip unselected is therefore the open range.
  engine->SelectTrackRange(0, 1, 0);
  EXPECT_FALSE(inside->IsSelected());
}

TEST_F(EditEngineState, TheArmedTracksBecomeTheSelection) {
  // A requested track of -1 means no wish, and a current of -2 means that it must stay as it was.
  // Without a usable request the first armed track becomes current: 1 of tracks 1 and 4. A request
  // for 40 is ignored in the same way, and with nothing armed the selection is left alone.
  struct Case {
    const char* what;
    std::vector<int> armed, selected;
    int requested;
    std::string after;
    int current;
  } cases[] = {
      {"nothing armed", {}, {2}, -1, "2", -2},
      {"armed replace unarmed", {1, 4}, {2, 4}, -1, "1,4", 1},
      {"a requested current track", {1, 4}, {2, 4}, 4, "1,4", 4},
      {"a requested track out of range", {1}, {}, 40, "1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(0, 5);
    for (int s : c.selected) ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, s, 1, false));
    for (int a : c.armed) engine->GetTrack(a)->SetArmed(true);
    const int32_t before = engine->GetCurrentTrackIndex();
    engine->SelectArmedTracks(c.requested);
    EXPECT_EQ(Selected(), c.after);
    EXPECT_EQ(engine->GetCurrentTrackIndex(), c.current == -2 ? before : c.current);
    // The tracks that changed are written to the model.
    for (int i = 0; i < 5; ++i) {
      const bool armed = engine->GetTrack(i)->IsArmed();
      const bool wasSelected = std::find(c.selected.begin(), c.selected.end(), i) != c.selected.end();
      // Tracks whose selection did not change are passed over, since no write is promised for
      // them. In the second row track 1 must read 1 and track 2 must read 0, while track 4 was
      // selected before and stays so.
      if (c.armed.empty() || armed == wasSelected) continue;
      EXPECT_EQ(Get(MT_TRACK, i, MODULE_IS_SELECTED), armed ? 1 : 0) << i;
    }
  }
}

// The edit range and the edit depth ---------------------------------------------------------------

TEST_F(EditEngineState, RangeEndsTable) {
  Build(0, 1);
  struct Step {
    const char* what;
    char op;  // F from, T to, O on, R set both
    int64_t time, time2;
    bool restart;
    std::string after;
  } steps[] = {
      {"from with the range off opens it", 'F', 10000, 0, false, "1 10000-10000"},
      {"to fixes an open range", 'T', 20000, 0, false, "2 10000-20000"},
      {"from past the end reopens", 'F', 25000, 0, false, "1 25000-25000"},
      {"to with restart keeps it open", 'T', 27000, 0, true, "1 27000-27000"},
      {"from before the end fixes", 'F', 12000, 0, false, "2 12000-27000"},
      {"to before the start reopens", 'T', 11000, 0, false, "1 11000-11000"},
      {"from with restart before the end", 'F', 5000, 0, true, "1 5000-5000"},
      {"set in reverse order", 'R', 9000, 3000, false, "2 3000-9000"},
      {"set to one point", 'R', 4000, 4000, false, "1 4000-4000"},
  };
  // The rows share one engine, so each starts from the range the row before it left, and their
  // order matters. The start at 25000 reopens the range because the second row put the end at
  // 20000, and the start at 12000 fixes it because the fourth row left the end at 27000.
  for (const Step& s : steps) {
    bool ok = false;
    switch (s.op) {
      case 'F': ok = engine->SetRangeFrom(S(s.time), s.restart); break;
      case 'T': ok = engine->SetRangeTo(S(s.time), s.restart); break;
      case 'R': ok = engine->SetRange(false, S(s.time), S(s.time2)); break;
    }
    EXPECT_TRUE(ok) << s.what;
    EXPECT_EQ(Range(), s.after) << s.what;
  }
}

TEST_F(EditEngineState, AnOpenRangeEndsAtThePlayHead) {
  Build(0, 1);
  ASSERT_TRUE(engine->SetRangeFrom(S(10000), false));
  SAMPLE64 start, end;
  EXPECT_TRUE(engine->GetRangeTimes(S(14000), start, end));
  EXPECT_EQ(Samples(start), 10000);
  EXPECT_EQ(Samples(end), 14000);
  // An undefined time stands for the engine's current time. The open range is anchored at 10000,
  // so a play head at 6000 makes the anchor the end. The times come back in order without being
  // logged as a disordered range.
  engine->SetCurrentTime(S(6000));
  EXPECT_TRUE(engine->GetRangeTimes(SAMPLE64::Undefined(), start, end));
  EXPECT_EQ(Samples(start), 6000);
  EXPECT_EQ(Samples(end), 10000);
  EXPECT_FALSE(log.Contains("Fixed range mal-ordered"));
  EditRange range;
  ASSERT_TRUE(engine->GetRangeAtPlayhead(range));
  EXPECT_EQ(range.on, 1);
  // The length of the range at the play head is published.
  engine->UpdateEffectiveRange();
  SAMPLE64 length;
  length.FromPtu(Model().GetPtuParameter(MT_SYSTEM, 0, EFFECTIVE_RANGE), *g_pTimeDomain);
  EXPECT_EQ(Samples(length), 4000);
  // Off: both times are still written, the answer is false.
  ASSERT_TRUE(engine->SetRangeOn(0, false));
  // With the range off the time passed in does not count. The start stays at the stored 10000,
  // where an open range would have changed places with 0.
  EXPECT_FALSE(engine->GetRange(range, S(0)));
  EXPECT_EQ(range.on, 0);
  EXPECT_EQ(Samples(range.start), 10000);
}

TEST_F(EditEngineState, SwitchingTheRangeOffAndOn) {
  Build(0, 1);
  engine->SetCurrentTime(S(7000));
  ASSERT_TRUE(engine->SetRangeOn(1, false));  // never on before: opens at the play head
  EXPECT_EQ(Range(), "1 7000-7000");
  ASSERT_TRUE(engine->SetRange(false, S(1000), S(3000)));
  ASSERT_TRUE(engine->SetRangeOn(0, false));
  EXPECT_EQ(engine->GetRangeState(), 0);
  ASSERT_TRUE(engine->SetRangeOn(1, false));
  EXPECT_EQ(Range(), "2 1000-3000");  // the fixed range comes back
  // Here -1 takes a range that is on to off, and switching off a range that is already off still
  // succeeds.
  ASSERT_TRUE(engine->SetRangeOn(-1, false));
  EXPECT_EQ(engine->GetRangeState(), 0);
  EXPECT_TRUE(engine->SetRangeOn(0, false));
}

TEST_F(EditEngineState, RangeTypeAndEditDepth) {
  Build(0, 1);
  int32_t old = -1;
  // The old type is written even when the new one is refused. That is why the variable starts at
  // -1, which is not the type the engine holds.
  EXPECT_FALSE(engine->SetRangeType(2, false, &old));
  EXPECT_EQ(old, 0);
  // Type 1 is set first so that the return to 0 under razor can be seen.
  ASSERT_TRUE(engine->SetRangeType(1, false));
  // Razor: the range becomes intersecting and is switched on.
  ASSERT_TRUE(engine->SetEditDepth(2, false, &old));
  EXPECT_EQ(old, 0);
  EXPECT_EQ(engine->GetRangeType(), 0);
  EXPECT_NE(engine->GetRangeState(), 0);
  EXPECT_EQ(Global(EDIT_DEPTH), 2);
  EXPECT_EQ(engine->GetEditRazor(), 1);
  // The range off: razor drops to all layers.
  ASSERT_TRUE(engine->SetRangeOn(0, false));
  EXPECT_EQ(engine->GetEditDepth(), 1);
  EXPECT_EQ(engine->GetEditRazor(), 0);
  EXPECT_FALSE(engine->SetEditDepth(3, false));
  EXPECT_FALSE(engine->SetEditDepth(-1, false));
  // Lowering the maximum below the depth lowers the depth.
  ASSERT_TRUE(engine->SetEditDepth(2, false));
  // Refused limits leave the depth at 2. A limit of 1 takes the depth down with it, and from then
  // on razor is refused even though ranges are allowed.
  EXPECT_FALSE(engine->SetMaxEditDepth(3));
  EXPECT_FALSE(engine->SetMaxEditDepth(-1));  // no depth, the current one included, would be reachable
  EXPECT_TRUE(engine->SetMaxEditDepth(1));
  EXPECT_EQ(engine->GetMaxEditDepth(), 1);
  EXPECT_EQ(engine->GetEditDepth(), 1);
  EXPECT_FALSE(engine->SetEditDepth(2, false));
  // The flags of the edit-mode actions; a depth that is refused puts them back.
  engine->SetEditDepthFlags(1, 1);
  // SetRangeMode turns the flags into a depth. Both flags on ask for 2, which the limit of 1
  // refuses, so the flags are rewritten to match the depth still in force: all layers on, razor
  // off.
  engine->SetRangeMode();
  EXPECT_EQ(engine->GetEditDepth(), 1);
  EXPECT_EQ(engine->GetEditAllLayers(), 1);
  EXPECT_EQ(engine->GetEditRazor(), 0);
  engine->SetEditDepthFlags(0, 0);
  engine->SetRangeMode();
  EXPECT_EQ(engine->GetEditDepth(), 0);
}

TEST_F(EditEngineState, RazorNeedsRangesAllowed) {
  Build(0, 1);
  ASSERT_TRUE(Set(MT_SYSTEM, 0, RANGE_ALLOWED, 0));
  // Razor needs a range to cut by and switches one on, so it is refused while ranges are not
  // allowed, and the depth stays at 0.
  EXPECT_FALSE(engine->SetEditDepth(2, false));
  EXPECT_EQ(engine->GetEditDepth(), 0);
  EXPECT_FALSE(engine->SetRangeOn(1, false));
  EXPECT_FALSE(engine->SetRange(false, S(1), S(2)));
}

TEST_F(EditEngineState, EdgesOfARunOfClips) {
  Build(0, 1);
  Place(0, 0, 5000);
  Place(0, 5000, 4000);
  Place(0, 12000, 1000);
  // FindClipRunEdge works on the current track, so one has to be selected first.
  engine->SelectTrackRange(0, 1, 0);
  // Side 0 looks for the start of a run and side 1 for its end. The first two clips touch at 5000
  // and count as one run from 0 to 9000, so the joint is no edge. A time already on the edge asked
  // for moves on to the next run, 9000 to 13000, or finds nothing, as 0 does on side 0.
  struct Case {
    int side;
    int64_t time;
    bool found;
    int64_t edge;
  } cases[] = {
      {0, 7000, true, 0},    {0, 5000, true, 0},     {0, 2000, true, 0},  {0, 0, false, 0},
      {1, 2000, true, 9000}, {1, 5000, true, 9000},  {1, 12500, true, 13000}, {0, 12500, true, 12000},
      {1, 13000, false, 0},
      // From a gap: the edge of the neighbouring run on that side.
      {1, 10000, true, 13000}, {0, 10000, true, 0}, {1, 9000, true, 13000},
  };
  for (const Case& c : cases) {
    SAMPLE64 time = S(c.time);
    EXPECT_EQ(engine->FindClipRunEdge(c.side, time, nullptr), c.found) << c.side << " " << c.time;
    // When nothing is found the caller's time must come back unchanged.
    EXPECT_EQ(Samples(time), c.found ? c.edge : c.time) << c.side << " " << c.time;
  }
  // A range on replaces the time by its end of that side.
  EditRange range;
  range.on = 2;
  range.start = S(6000);
  range.end = S(12500);
  SAMPLE64 time = S(0);
  // The time passed in is 0, where side 0 finds nothing, as the table shows. The answer is true
  // because the search starts from the range's start at 6000 instead, inside the run that begins
  // at 0.
  EXPECT_TRUE(engine->FindClipRunEdge(0, time, &range));
  EXPECT_EQ(Samples(time), 0);
  // No current track: nothing to find.
  engine->SelectTrackRange(0, 0, 0);
  time = S(7000);
  EXPECT_FALSE(engine->FindClipRunEdge(0, time, nullptr));
}

// The clip selection and the range ------------------------------------------------------------------

TEST_F(EditEngineState, ClickingClips) {
  Build(0, 2);
  Ptr<ConstantClip> a = Place(0, 1000, 1000);
  Ptr<ConstantClip> wide = Place(1, 500, 3000);
  ASSERT_TRUE(Set(MT_SYSTEM, 0, RANGE_ALLOWED, 0));
  // The result tells what the click did: 0 nothing, 1 selected a clip, 2 deselected one. The third
  // argument forces the click through while ranges are not allowed.
  EXPECT_EQ(engine->ToggleClipSelection(0, -1, false, S(1500)), 0);
  EXPECT_TRUE(Warned(u"Non-range mode active. Range based clip selection disabled"));
  EXPECT_FALSE(a->IsSelected());
  EXPECT_EQ(engine->ToggleClipSelection(0, -1, true, S(1500)), 1);  // forced
  EXPECT_TRUE(a->IsSelected());
  ASSERT_TRUE(Set(MT_SYSTEM, 0, RANGE_ALLOWED, 1));
  EXPECT_EQ(engine->ToggleClipSelection(0, -1, true, S(1500)), 2);
  EXPECT_FALSE(a->IsSelected());
  EXPECT_EQ(engine->GetTrack(0)->GetSelectedClips()->GetCount(), 0);
  // The range covers what was picked and widens to the clip on both sides.
  EXPECT_EQ(engine->ToggleClipSelection(0, -1, false, S(1500)), 1);
  EXPECT_EQ(Range(), "2 1000-2000");
  // The second clip runs from 500 to 3500, so the range of 1000 to 2000 grows at both ends to take
  // it in.
  EXPECT_EQ(engine->ToggleClipSelection(1, -1, false, S(2500)), 1);
  EXPECT_EQ(Range(), "2 500-3500");
  // Deselecting by a second click leaves the range.
  EXPECT_EQ(engine->ToggleClipSelection(1, -1, false, S(2500)), 2);
  EXPECT_EQ(Range(), "2 500-3500");
  EXPECT_EQ(engine->ToggleClipSelection(0, -1, false, S(9000)), 0);
  // Two tracks make rows 0 and 1. A click on a row outside them throws, while
  // GetClipAtDisplayedTrack answers the same row with no clip and a log entry, so callers of the
  // two have to handle it differently.
  EXPECT_THROW(engine->ToggleClipSelection(2, -1, false, S(1500)), NonFatalException);
  EXPECT_THROW(engine->ToggleClipSelection(-1, -1, false, S(1500)), NonFatalException);
  EXPECT_FALSE(engine->GetClipAtDisplayedTrack(2, S(1500), -1));
  EXPECT_TRUE(log.Contains("The track number (2) is out of range"));
  EXPECT_EQ(engine->GetClipAtDisplayedTrack(1, S(600), -1).get(), static_cast<VClip*>(wide.get()));
}

TEST_F(EditEngineState, ClickingALowerLayerWithLayersShown) {
  Build(0, 1);
  Ptr<ConstantClip> lower = Place(0, 0, 4000);
  Ptr<ConstantClip> upper = Place(0, 1000, 1000);
  ASSERT_EQ(upper->GetLayer(), 1);
  engine->SetShowLayerInformation(false);
  // Both clips cover 1500. With layers hidden the layer asked for is not used and the top clip is
  // returned; with layers shown, layer 0 picks the lower clip.
  EXPECT_EQ(engine->GetClipAtDisplayedTrack(0, S(1500), 0).get(), static_cast<VClip*>(upper.get()));
  engine->SetShowLayerInformation(true);
  EXPECT_EQ(engine->ToggleClipSelection(0, 0, false, S(1500)), 1);
  EXPECT_TRUE(lower->IsSelected());
  EXPECT_FALSE(upper->IsSelected());
}

TEST_F(EditEngineState, TheClipSelectionFollowsTheRange) {
  Build(0, 2);
  Ptr<ConstantClip> a = Place(0, 1000, 1000);
  Ptr<ConstantClip> b = Place(0, 5000, 1000);
  Ptr<ConstantClip> partner = Place(1, 1000, 1000);
  engine->SelectTrackRange(0, 1, 0);
  // True makes the clip selection follow the range at once, where the tests of the range alone
  // pass false. The clip from 1000 to 2000 lies inside 500 to 2500, and the one at 5000 does not.
  ASSERT_TRUE(engine->SetRange(true, S(500), S(2500)));
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  EXPECT_FALSE(partner->IsSelected());  // its track is not selected
  EXPECT_TRUE(engine->AnyTrackHasSelectedClips());
  // The count goes by the clips' own flags, partners on unselected tracks included.
  partner->SetSelected(true);
  EXPECT_EQ(engine->GetSelectedClipCount(), 2);
  // A fixed range narrows the selection to what lies inside it.
  b->SetSelected(true);
  // Flag and list are both set, so the clip is selected in full before the range takes it out
  // again.
  engine->GetTrack(0)->GetSelectedClips()->AddTail(Ptr<VClip>(b));
  EXPECT_TRUE(engine->RestrictSelectionToRange(true, nullptr));
  EXPECT_FALSE(b->IsSelected());
  EXPECT_TRUE(a->IsSelected());
  // An open range deselects; applying it selects its clips and fixes it.
  engine->SetCurrentTime(S(2200));
  ASSERT_TRUE(engine->SetRangeOn(0, true));
  EXPECT_FALSE(a->IsSelected());
  EXPECT_FALSE(engine->AnyTrackHasSelectedClips());
  ASSERT_TRUE(engine->SetRangeFrom(S(800), false));
  // Restricting needs a fixed range and answers false for an open one. ApplyOpenRange is its
  // counterpart: it takes 800 to the play head at 2200, selects the clip inside and fixes the
  // range. A second call finds no open range left and answers false.
  EXPECT_FALSE(engine->RestrictSelectionToRange(true, nullptr));
  EXPECT_TRUE(engine->ApplyOpenRange(nullptr, true));
  EXPECT_TRUE(a->IsSelected());
  EXPECT_EQ(Range(), "2 800-2200");
  EXPECT_FALSE(engine->ApplyOpenRange(nullptr, true));
  // With ranges off nothing is selected.
  ASSERT_TRUE(engine->SetRangeOn(0, false));
  EXPECT_TRUE(engine->SelectClipsToMatchCurrentRange());
  EXPECT_FALSE(a->IsSelected());
}

// Destination and audition tracks ---------------------------------------------------------------------

TEST_F(EditEngineState, TheDestinationTrack) {
  Build(0, 5);
  engine->SetDestinationTrackIndex(3);
  EXPECT_EQ(engine->GetDestinationTrackIndex(), 3);
  // The index is kept on the project as well as in the engine, and a change has to reach both.
  EXPECT_EQ(engine->GetEditProject(-1)->storedDestinationTrack, 3);
}

TEST_F(EditEngineState, AuditionMaterialMovesWithTheChosenTrack) {
  // The block moves so that it starts at the selected track. Moving from 2 to 3, the clip on track
  // 3 has to go first, or the clip from track 2 would join it there before it had left. Starting
  // two tracks at 5 would need a track 6, and there are six tracks, 0 to 5, so nothing moves.
  struct Case {
    const char* what;
    int blockFirst, blockCount, selected;
    std::vector<int> clipTracksAfter;  // the tracks holding the two audition clips
    int blockAfter;
  } cases[] = {
      {"upwards, first clip first", 4, 2, 2, {2, 3}, 2},
      {"downwards, last clip first", 2, 2, 3, {3, 4}, 3},
      {"past the last track: no move", 4, 2, 5, {4, 5}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Build(0, 6);
    Ptr<ConstantClip> first = Place(c.blockFirst, 1000, 500);
    Ptr<ConstantClip> second = Place(c.blockFirst + 1, 2000, 500);
    engine->SetAuditionBlock(c.blockFirst, c.blockCount);
    engine->SetAuditionMode(true);
    ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, c.selected, 1, false));
    const int32_t destination = engine->GetDestinationTrackIndex();
    // During audition this call moves the audition material, and the destination track keeps its
    // old index.
    engine->SetDestinationTrackIndex(c.selected);
    EXPECT_EQ(engine->GetDestinationTrackIndex(), destination);
    // The times 1200 and 2200 lie inside the clips' first positions, so the checks also show that
    // a move changes the track and not the time.
    EXPECT_EQ(engine->GetTrack(c.clipTracksAfter[0])->GetTopLayeredClip(S(1200)).get(),
              static_cast<VClip*>(first.get()));
    EXPECT_EQ(engine->GetTrack(c.clipTracksAfter[1])->GetTopLayeredClip(S(2200)).get(),
              static_cast<VClip*>(second.get()));
    int32_t blockFirst = -1, blockCount = -1;
    engine->GetAuditionBlock(blockFirst, blockCount);
    EXPECT_EQ(blockFirst, c.blockAfter);
  }
  engine->SelectTrackRange(0, 0, 0);
  engine->MoveAuditionClipsTrack();
  EXPECT_TRUE(log.Contains("EditEngine::MoveAuditionClipsTrack - No tracks Selected"));
}

TEST_F(EditEngineState, ActionsDuringAudition) {
  Build(0, 1);
  EXPECT_FALSE(engine->IsActionAllowedDuringAudition(-5));
  int32_t allowed = -1, refused = -1;
  // The search takes one allowed and one refused action from the table itself, so the test does
  // not depend on particular action numbers. Numbers without an entry are skipped.
  for (int32_t id = 0; id < 314 && (allowed < 0 || refused < 0); ++id) {
    const ActionTableEntry* row = GetMacroFromAction(id);
    if (row == nullptr) continue;
    (row->allowedDuringAudition ? allowed : refused) = id;
  }
  ASSERT_GE(allowed, 0);
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(engine->IsActionAllowedDuringAudition(allowed));
  // This is checked before the refused action is tried, because that one does raise the warning.
  EXPECT_FALSE(Warned(u"This action can not be performed during Audition"));
  EXPECT_FALSE(engine->IsActionAllowedDuringAudition(refused));
  EXPECT_TRUE(Warned(u"This action can not be performed during Audition"));
  EXPECT_TRUE(log.Contains("Action is " + plat::Utf16ToUtf8(GetMacroFromAction(refused)->name)));
}

// Rows of the display ---------------------------------------------------------------------------------

TEST_F(EditEngineState, RowsAndTrackIndices) {
  Build(0, 7);
  Ptr<GroupTrack> group(new GroupTrack());
  for (int i = 3; i <= 5; ++i) group->AddMember(engine->GetTrack(i));
  group->ToggleFolded();
  engine->ShowTrackPage(0, 5, false);  // rows: 0, 1, 2, the group, 6
  struct Case {
    int32_t index, row;
  } toRow[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {5, 3}, {6, 4}, {7, -1}, {-1, -1}};
  // The folded group puts tracks 3, 4 and 5 on row 3, and track 6 moves up to row 4. An index
  // without a track gives -1.
  for (const Case& c : toRow) EXPECT_EQ(engine->TrackIndexToDisplayedRow(c.index), c.row) << c.index;
  struct Back {
    int32_t row, index;
  } toIndex[] = {{0, 0}, {3, 3}, {4, 6}, {-1, 0}, {5, 0}};
  // Going back, a group's row gives its first member. A row outside the page gives 0, which cannot
  // be told from the answer for row 0, so a caller has to check the row beforehand.
  for (const Back& c : toIndex) EXPECT_EQ(engine->DisplayedTrackToTrackIndex(c.row), c.index) << c.row;
  // A group row and an illegal row both give -1, but the group row is an ordinary case and is not
  // logged.
  EXPECT_EQ(engine->GetClipTopPoint(3, 0), -1);  // a group row
  EXPECT_FALSE(log.Contains("EditEngine::GetClipTopPoint: Illegal track"));
  EXPECT_EQ(engine->GetClipTopPoint(9, 0), -1);
  EXPECT_TRUE(log.Contains("EditEngine::GetClipTopPoint: Illegal track 9"));
  Ptr<ConstantClip> clip = Place(6, 100, 100);
  EXPECT_EQ(engine->GetTopClipOnDisplayedTrack(4, S(150)).get(), static_cast<VClip*>(clip.get()));
  EXPECT_FALSE(engine->GetTopClipOnDisplayedTrack(5, S(150)));
  // Expanded, track 4 has a row of its own.
  group->ToggleFolded();
  engine->ShowTrackPage(0, 7, false);
  EXPECT_EQ(engine->TrackIndexToDisplayedRow(4), 4);
  group->Ungroup(Ptr<VObject>());
}

TEST_F(EditEngineState, DrawnLayerTops) {
  Build(0, 1);
  struct Geometry : LayerGeometrySource {
    bool GetLayerGeometry(EditList&, int32_t& top, int32_t& span, double& height) override {
      top = 40;
      span = 3;
      height = 7.5;
      return true;
    }
  } geometry;
  EXPECT_EQ(engine->GetClipTopPoint(0, 1), -1);  // nothing drawn yet
  engine->SetLayerGeometrySource(&geometry);
  EXPECT_EQ(engine->GetClipTopPoint(0, 1), 40);
  engine->SetShowLayerInformation(true);
  // The top is 40 plus the span less the layer, times the height. Layer 1 gives 40 + 2 * 7.5 = 55,
  // and layer 0 gives 40 + 3 * 7.5 = 62.5. With layers hidden the drawn top of 40 is returned as
  // it is.
  EXPECT_EQ(engine->GetClipTopPoint(0, 1), 55);
  EXPECT_EQ(engine->GetClipTopPoint(0, 0), 63);  // 62.5 rounded
  // The source is a local of this test and the engine outlives it, so the engine must let go of it
  // here.
  engine->SetLayerGeometrySource(nullptr);
}

// Undo names and housekeeping --------------------------------------------------------------------------

TEST_F(EditEngineState, UndoTypeNames) {
  struct Case {
    int32_t type;
    const char16_t* name;
  } cases[] = {{10000, u"RecordClips"}, {10010, u"InitialUndo"},     {10012, u"PickupClip(s)ByMouse"},
               {10022, u"Unknown"},     {10025, u"Delete Orvix track"}, {10034, u"Colour tracks"},
               {9999, u"Unknown"},      {10035, u"Unknown"},         {63, u"Unknown"},
               {-1, u"Unknown"}};
  // Known names start at 10000 and end at 10034, with gaps such as 10022 inside. Numbers outside,
  // negative ones included, must give "Unknown" and not read past the table.
  for (const Case& c : cases) EXPECT_EQ(std::u16string(EditEngine::GetUndoTypeName(c.type)), c.name) << c.type;
}

TEST_F(EditEngineState, ANewProjectCanUndoItsFirstEdit) {
  Build(0, 1);
  // The count is 1 before the test has edited anything. That entry is the state the first edit can
  // be undone to.
  EXPECT_EQ(engine->GetUndoCount(), 1);
  ASSERT_EQ(engine->GetUndoHistory().size(), 1u);
  EXPECT_EQ(engine->GetUndoHistory()[0].type, 10);
  EXPECT_EQ(std::u16string(engine->GetUndoHistory()[0].text), u"State");
}

TEST_F(EditEngineState, Housekeeping) {
  Build(1, 2);
  // Unlocking what this thread does not hold does nothing; a held lock is left once.
  engine->UnlockDisplayedTracks();
  // Two locks are followed by three unlocks, so the last one comes when nothing is held and must
  // do nothing, like the call before the first lock.
  engine->LockDisplayedTracks();
  engine->LockDisplayedTracks();
  engine->UnlockDisplayedTracks();
  engine->UnlockDisplayedTracks();
  engine->UnlockDisplayedTracks();
  engine->ShowTrackPage(0, 3, false);  // takes the lock again: it is free
  // Every track's safe flag through the studio model, the video track on its own module.
  engine->SetAllTracksSafe(true);
  EXPECT_EQ(Get(MT_VIDEO_TRACK, 0, TRACK_SAFE), 1);
  EXPECT_EQ(Get(MT_TRACK, 0, TRACK_SAFE), 1);
  EXPECT_EQ(Get(MT_TRACK, 1, TRACK_SAFE), 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine->GetTrack(i)->IsSafe()) << i;
  // The project has two audio tracks, so channel 2 has no track and must stay untouched.
  EXPECT_EQ(Get(MT_TRACK, 2, TRACK_SAFE), 0);
  // The video window shows the project's first track only when it is a video track.
  EXPECT_EQ(engine->GetVideoWindowTrack().get(), engine->GetTrack(0).get());
  TearDown();
  SetUp();
  Build(0, 2);
  EXPECT_FALSE(engine->GetVideoWindowTrack());
  // Clip track indices follow the track numbers.
  Ptr<ConstantClip> clip = Place(1, 0, 100);
  // A wrong index is planted on the clip so that the renumbering has something to put right.
  clip->SetTrackIndex(9);
  engine->RenumberTracksAndClips();
  EXPECT_EQ(clip->GetTrackIndex(), 1);
  // Quantising moves clip starts onto the quantum.
  Place(0, 1030, 100);
  // With a quantum of 100 the start at 1030 goes to 1000. The clip then covers 1000 to 1100, so it
  // can be looked up at 1050.
  engine->QuantiseAllTracks(S(100));
  const Ptr<VClip> moved = engine->GetTrack(0)->GetTopLayeredClip(S(1050));
  ASSERT_TRUE(moved);
  EXPECT_EQ(Samples(moved->GetStart()), 1000);
  engine->LoadClipboardMedia();  // an empty clipboard asks for nothing
  EXPECT_FALSE(engine->ClipboardHasClips());
}

}  // namespace
