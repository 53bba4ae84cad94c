// Group edit mode and ungrouping: the temporary tracks a group clip opens, the way back
// into the group clips, the project's undo history across the mode, and ungrouping.
#include <algorithm>
#include <filesystem>
#include <tuple>
#include <vector>

#include "base/VException.h"
#include "platform/NativePath.h"
#include "timeline/edit/EditEngineMixer.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/MasterGroup.h"

#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

/// The tracks the engine has given the mixer, in order.
class RecordingMixer : public EditEngineMixer {
 public:
  // Stores a bare address and takes no share in the track, so the entries serve for comparing
  // identity and order and must not be used to reach a track that may be gone.
  int32_t AddTrack(const Ptr<VTrack>& track) override {
    tracks.push_back(track.get());
    return 0;
  }
  void MuteTrack(const Ptr<VTrack>&, bool) override {}
  void SoloTrack(const Ptr<VTrack>&, bool) override {}
  // Emptying the list here means `tracks` shows what the engine has added since its last removal,
  // so a test can tell replaced tracks from added ones.
  void RemoveAllTracks() override { tracks.clear(); }
  std::vector<const VTrack*> tracks;
};

/// Each clip of an edit list as "name start+length@layer".
std::vector<std::string> ClipsOf(const Ptr<EditList>& list) {
  std::vector<std::string> out;
  if (!list) return out;
  // The callback captures nothing and reaches the result through this pointer instead; a variable
  // with thread storage duration can be named in a lambda without a capture.
  thread_local std::vector<std::string>* t_out = nullptr;
  t_out = &out;
  list->ForEachClip(
      [](const Ptr<VClip>& clip, int32_t, int32_t) {
        t_out->push_back(Narrow(clip->GetName()) + " " + std::to_string(Samples(clip->GetStart())) + "+" +
                         std::to_string(Samples(clip->GetDuration())) + "@" + std::to_string(clip->GetLayer()));
        // Returning false lets the walk go on to the next clip, so the whole list is collected.
        return false;
      },
      0, 0);
  // `out` is a local of this call, so the pointer is cleared before it could dangle.
  t_out = nullptr;
  return out;
}

class GroupEditTest : public ProjectTest {
 protected:
  // The mixer is attached before a test builds its project, so it can record the project's own
  // tracks as well as the temporary ones.
  void SetUp() override {
    ProjectTest::SetUp();
    mixer = Ptr<RecordingMixer>(new RecordingMixer());
    engine->SetMixer(Ptr<EditEngineMixer>(mixer));
  }

  Ptr<VTrack> Audio(int n) { return engine->GetNthTrackOfType(EditEngine::kAudio, n); }

  // Looks at the topmost clip at `time` alone. The result is null when there is no clip or when
  // that clip is of another kind, so callers can use it as a yes or no test.
  Ptr<GroupClip> GroupAt(int n, int64_t time) {
    const Ptr<VClip> clip = Audio(n)->GetTopLayeredClip(SAMPLE64(time));
    return Ptr<GroupClip>(dynamic_cast<GroupClip*>(clip.get()));
  }

  /// `audio` tracks with clip "c<n>" at 1000+2000 on each, grouped at 1500 into one
  /// group clip per track (a multi-track group for more than one track).
  void MakeGroupedProject(int audio) {
    MakeProject(0, audio, 0);
    // Starts are staggered by 100 for each track: c0 at 1000, c1 at 1100, c2 at 1200. With a
    // length of 2000 they all cover 1500, the time used for grouping, and the differing starts let
    // a test tell the members apart.
    for (int n = 0; n < audio; ++n) ASSERT_TRUE(AddClip(n, 1000 + 100 * n, 2000, "c" + std::to_string(n), false));
    ASSERT_TRUE(engine->GroupClips(SAMPLE64(int64_t(1500))));
    ASSERT_TRUE(GroupAt(0, 1500));
  }

  // Shared with the engine, which holds the same object through its base type; tests read the
  // recorded tracks from here.
  Ptr<RecordingMixer> mixer;
};

TEST_F(GroupEditTest, AGroupClipWithoutMasterGroupOpensOneTrackWhereItShowsItsClips) {
  MakeProject(0, 2, 0);
  ASSERT_TRUE(AddClip(0, 1000, 2000, "inner", false));
  ASSERT_TRUE(AddClip(1, 8000, 500, "other", false));
  const Ptr<GroupClip> group = engine->MakeGroupClipOnTrack(Audio(0), SAMPLE64(int64_t(1500)));
  ASSERT_TRUE(group);
  ASSERT_FALSE(group->GetMasterGroup());
  // The group's head trimmed by 400: its inner clip still lies at 1000 on the timeline.
  group->SetStart(SAMPLE64(int64_t(1400)));
  group->SetSourceOffset(SAMPLE64(int64_t(400)));
  // 1600 is the old length of 2000 less the 400 trimmed off the head, so the group still ends at
  // 3000.
  group->SetDuration(SAMPLE64(int64_t(1600)));
  group->SetColour(0xFF102030u);
  // Kept to show at the end that the mode puts a different track list in place instead of altering
  // the project's own.
  const Ptr<TrackList> own = engine->GetTracks();
  // The playlist is made valid first; otherwise finding it invalid after entering the mode would
  // prove nothing.
  group->EnsurePlaylist();
  ASSERT_TRUE(group->IsPlaylistValid());

  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(2000))));
  EXPECT_TRUE(engine->IsInGroupEditMode());
  ASSERT_EQ(engine->GetTrackCount(), 1);
  EXPECT_EQ(engine->GetDisplayedTrackCount(), 1);
  const Ptr<VTrack> temporary = engine->GetTrack(0);
  EXPECT_EQ(temporary->GetTrackNumber(), 0);
  EXPECT_EQ(temporary->GetChannel(), 0);
  EXPECT_EQ(Narrow(temporary->GetName()), "Editing Group clip");
  // Timeline position is group start less source offset plus the time inside the group: 1400 - 400
  // + 0 = 1000. The clip appears at its full length, and the trimmed bounds show up in the edit
  // region instead.
  EXPECT_EQ(ClipsOf(temporary->GetEditList()), std::vector<std::string>{"inner 1000+2000@0"});
  ASSERT_TRUE(temporary->HasEditRegion());
  const EditRegion region = temporary->GetEditRegion();
  EXPECT_EQ(Samples(region.start), 1400);
  EXPECT_EQ(Samples(region.length), 1600);
  EXPECT_EQ(region.kind, 2);
  EXPECT_EQ(region.colour, 0xFF102030u);
  // A single entry means that the project's two tracks were taken out of the mixer before the
  // temporary one went in.
  EXPECT_EQ(mixer->tracks, std::vector<const VTrack*>{temporary.get()});
  EXPECT_FALSE(group->IsPlaylistValid());
  EXPECT_NE(engine->GetTracks().get(), own.get());
}

TEST_F(GroupEditTest, AnyMemberOfAMultiTrackGroupOpensEveryMemberInTheGroupsOrder) {
  MakeGroupedProject(3);
  ASSERT_TRUE(GroupAt(0, 1500)->GetMasterGroup());
  // Whichever member is picked, the temporary tracks must come out in the same order. Each pass
  // has to leave the mode again, because EditGroup returns false while it is on.
  for (int row : {0, 1, 2}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(engine->EditGroup(row, SAMPLE64(int64_t(1500))));
    ASSERT_EQ(engine->GetTrackCount(), 3);
    for (int u = 0; u < 3; ++u) {
      const Ptr<VTrack> track = engine->GetTrack(u);
      EXPECT_EQ(track->GetTrackNumber(), u);
      EXPECT_EQ(ClipsOf(track->GetEditList()),
                std::vector<std::string>{"c" + std::to_string(u) + " " + std::to_string(1000 + 100 * u) + "+2000@0"});
    }
    // Three and not more: the tracks from before this entry must be gone from the mixer.
    EXPECT_EQ(mixer->tracks.size(), 3u);
    ASSERT_TRUE(engine->ReturnFromEditGroup());
  }
}

TEST_F(GroupEditTest, WithoutARowTheFirstGroupClipOnASelectedEditableTrackIsTaken) {
  // Each track stands for one case at time 1500: an ordinary clip, a group clip on a safe track,
  // and a group clip that may be edited. Passing -1 as the row leaves the choice to the engine,
  // which must skip the first two.
  MakeProject(0, 3, 0);
  ASSERT_TRUE(AddClip(0, 1000, 2000, "plain", false));
  ASSERT_TRUE(AddClip(1, 1000, 2000, "on the safe track", false));
  ASSERT_TRUE(AddClip(2, 1000, 2000, "wanted", false));
  ASSERT_TRUE(engine->MakeGroupClipOnTrack(Audio(1), SAMPLE64(int64_t(1500))));
  ASSERT_TRUE(engine->MakeGroupClipOnTrack(Audio(2), SAMPLE64(int64_t(1500))));
  Audio(1)->SetSafe(true);
  ASSERT_TRUE(engine->EditGroup(-1, SAMPLE64(int64_t(1500))));
  ASSERT_EQ(engine->GetTrackCount(), 1);
  EXPECT_EQ(ClipsOf(engine->GetTrack(0)->GetEditList()), std::vector<std::string>{"wanted 1000+2000@0"});
}

TEST_F(GroupEditTest, RefusalsChangeNothing) {
  MakeGroupedProject(2);
  const Ptr<TrackList> own = engine->GetTracks();
  const int32_t position = engine->GetUndoCount();
  // No group clip at the time, a row past the displayed tracks, returning when off.
  EXPECT_FALSE(engine->EditGroup(0, SAMPLE64(int64_t(9000))));
  // With two tracks the valid rows are 0 and 1, so 2 is the first one past the end. -1 has a
  // meaning of its own, which makes -2 the nearest invalid negative row. Bad rows throw, whereas a
  // time without a group clip just returns false.
  EXPECT_THROW(engine->EditGroup(2, SAMPLE64(int64_t(1500))), VException);
  EXPECT_THROW(engine->EditGroup(-2, SAMPLE64(int64_t(1500))), VException);
  EXPECT_FALSE(engine->ReturnFromEditGroup());
  EXPECT_FALSE(engine->IsInGroupEditMode());
  EXPECT_EQ(engine->GetTracks().get(), own.get());
  EXPECT_EQ(engine->GetUndoCount(), position);

  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  const Ptr<TrackList> temporary = engine->GetTracks();
  // A second entry is refused and must leave the temporary list in place, not open a group on top
  // of it.
  EXPECT_FALSE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  EXPECT_EQ(engine->GetTracks().get(), temporary.get());
  const std::vector<std::u16string> shown = ui.Transcript();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(Narrow(shown.back().c_str()).find("Already in group edit mode"), std::string::npos);
}

TEST_F(GroupEditTest, AClipMovedOnATemporaryTrackLandsInItsGroupClip) {
  MakeGroupedProject(2);
  const Ptr<TrackList> own = engine->GetTracks();
  // A copy, since the recorder's list is cleared and refilled when the mode is entered.
  const std::vector<const VTrack*> mixed = mixer->tracks;
  ASSERT_EQ(mixed.size(), 2u);
  const Ptr<GroupClip> second = GroupAt(1, 1500);
  // Taken beforehand to show that the member left alone comes back unchanged.
  const std::vector<std::string> firstInner = ClipsOf(GroupAt(0, 1500)->GetEditList());

  ASSERT_TRUE(engine->EditGroup(1, SAMPLE64(int64_t(1500))));
  const Ptr<VTrack> temporary = engine->GetTrack(1);
  const Ptr<VClip> clip = temporary->GetTopLayeredClip(SAMPLE64(int64_t(1500)));
  ASSERT_TRUE(clip);
  // `clip` keeps the clip alive while it belongs to no track.
  temporary->RemoveClip(clip, false);
  clip->SetStart(clip->GetStart() + SAMPLE64(int64_t(48000)));
  ASSERT_TRUE(temporary->InsertClip(clip, 0, true, true));

  ASSERT_TRUE(engine->ReturnFromEditGroup());
  EXPECT_FALSE(engine->IsInGroupEditMode());
  EXPECT_EQ(engine->GetTracks().get(), own.get());
  EXPECT_EQ(mixer->tracks, mixed);
  // The same object is found at the same place, so the return writes into the existing group clip
  // and does not replace it.
  EXPECT_EQ(GroupAt(1, 1500).get(), second.get());
  // Group time: the group starts at 1000, so the clip that began at 1100 is now at 100
  // plus one second.
  EXPECT_EQ(ClipsOf(second->GetEditList()), std::vector<std::string>{"c1 48100+2000@0"});
  EXPECT_FALSE(second->IsPlaylistValid());
  EXPECT_EQ(ClipsOf(GroupAt(0, 1500)->GetEditList()), firstInner);
  EXPECT_EQ(Narrow(engine->GetTrack(0)->GetName()), "Dialogue 1");
  EXPECT_EQ(engine->GetTrackCountByType(EditEngine::kAudio), 2);
}

TEST_F(GroupEditTest, TheProjectsUndoHistoryOutlivesTheModeAndAnUndoGivesBackTheGroup) {
  MakeGroupedProject(2);
  const std::u16string path = PathOf("Reel.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  // The last argument makes the edit an undo point, so the history has entries that the mode could
  // damage.
  ASSERT_TRUE(AddClip(0, 20000, 500, "after", true));
  ASSERT_TRUE(AddClip(1, 30000, 500, "later", true));
  const int32_t position = engine->GetUndoCount();
  const int32_t top = engine->GetUndoTop();
  const std::vector<UndoEntry> history = engine->GetUndoHistory();
  const std::filesystem::path undoFolder =
      std::filesystem::path(plat::ToNativePath(std::u16string_view(engine->GetUndoFileName(0)))).parent_path();
  std::vector<std::vector<uint8_t>> files;
  // The count inside the mode starts from 0 again, so comparing the bytes later would reveal a
  // project undo file overwritten by a point made in the mode.
  for (int32_t n = 0; n < position; ++n) {
    files.push_back(FileBytes(undoFolder / ("UndoFile_00." + std::to_string(n))));
  }
  const std::string before = Dump(*engine);
  const std::vector<std::string> inner = ClipsOf(GroupAt(0, 1500)->GetEditList());

  // Inside the mode: an undo history of its own, edits and an undo of one of them.
  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  EXPECT_EQ(engine->GetUndoCount(), 0);
  EXPECT_EQ(engine->GetUndoTop(), 0);
  ASSERT_TRUE(AddClip(0, 5000, 700, "inside", true));
  ASSERT_TRUE(AddClip(0, 9000, 700, "undone", true));
  EXPECT_EQ(engine->GetUndoCount(), 2);
  ASSERT_TRUE(engine->UndoAction());
  EXPECT_EQ(engine->GetUndoCount(), 1);
  EXPECT_EQ(ClipsOf(engine->GetTrack(0)->GetEditList()),
            (std::vector<std::string>{"c0 1000+2000@0", "inside 5000+700@0"}));

  ASSERT_TRUE(engine->ReturnFromEditGroup());
  // The group starts at 1000, so timeline 1000 becomes 0 and 5000 becomes 4000. The clip undone
  // inside the mode does not come back.
  EXPECT_EQ(ClipsOf(GroupAt(0, 1500)->GetEditList()),
            (std::vector<std::string>{"c0 0+2000@0", "inside 4000+700@0"}));
  // The history from before the mode is whole, with one point for the return.
  EXPECT_EQ(engine->GetUndoCount(), position + 1);
  EXPECT_EQ(engine->GetUndoTop(), position + 1);
  ASSERT_GE(top, position);
  const std::vector<UndoEntry> after = engine->GetUndoHistory();
  ASSERT_GE(after.size(), history.size());
  for (std::size_t n = 0; n < static_cast<std::size_t>(position); ++n) {
    EXPECT_EQ(after[n].type, history[n].type) << n;
    EXPECT_EQ(Narrow(after[n].text), Narrow(history[n].text)) << n;
    EXPECT_EQ(FileBytes(undoFolder / ("UndoFile_00." + std::to_string(n))), files[n]) << n;
  }
  // Entries count from 0, so the older points fill 0 to position - 1 and the return's own point
  // sits at `position`.
  EXPECT_EQ(after[static_cast<std::size_t>(position)].type, 124);

  // One undo gives back the group as it was before the mode, the next the edit before.
  ASSERT_TRUE(engine->UndoAction());
  EXPECT_EQ(Dump(*engine), before);
  EXPECT_EQ(ClipsOf(GroupAt(0, 1500)->GetEditList()), inner);
  // This undo takes away "later", leaving just the group clip on the second track.
  ASSERT_TRUE(engine->UndoAction());
  EXPECT_EQ(ClipsOf(Audio(1)->GetEditList()).size(), 1u);
  // The first redo restores "later" and the second the edited group, so the return can be redone
  // like an ordinary edit.
  ASSERT_TRUE(engine->RedoAction());
  ASSERT_TRUE(engine->RedoAction());
  EXPECT_EQ(ClipsOf(GroupAt(0, 1500)->GetEditList()),
            (std::vector<std::string>{"c0 0+2000@0", "inside 4000+700@0"}));
}

TEST_F(GroupEditTest, AnUndoInsideTheModeKeepsTheProjectsMultiTrackGroups) {
  MakeGroupedProject(2);
  // Held so that identity can be checked later: an equal but newly made master group would not
  // pass.
  const Ptr<MasterGroup> master = GroupAt(0, 1500)->GetMasterGroup();
  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  ASSERT_TRUE(AddClip(0, 5000, 700, "inside", true));
  ASSERT_TRUE(AddClip(0, 9000, 700, "undone", true));
  ASSERT_TRUE(engine->UndoAction());
  ASSERT_TRUE(engine->ReturnFromEditGroup());
  const Ptr<VList<Ptr<MasterGroup>>> groups = engine->GetMasterGroups();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->GetCount(), 1);
  EXPECT_EQ((*groups)[0].get(), master.get());
  EXPECT_EQ(master->GetClipCount(), 2);
}

TEST_F(GroupEditTest, SavingInTheModeSavesTheProjectWithItsEditedGroup) {
  MakeGroupedProject(2);
  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  // The mode was entered through row 0 but the edit goes to row 1, so the save has to carry back a
  // member other than the one picked.
  ASSERT_TRUE(AddClip(1, 6000, 300, "inside", true));
  const std::u16string path = PathOf("Saved.quillon");
  ASSERT_TRUE(engine->Save(path.c_str(), false));
  // Save has left the mode by itself; the test makes no call to return.
  EXPECT_FALSE(engine->IsInGroupEditMode());
  const std::string saved = Dump(*engine);

  ASSERT_TRUE(engine->LoadProjectFile(path.c_str(), false, true, false, 0));
  // The comparison starts at the first "track ", leaving out whatever the dump prints before it.
  // If that text were absent, substr would throw.
  EXPECT_EQ(Dump(*engine).substr(Dump(*engine).find("track ")), saved.substr(saved.find("track ")));
  // Both members count from the common group start of 1000, not from their own first clip: c1 goes
  // from 1100 to 100 and "inside" from 6000 to 5000.
  EXPECT_EQ(ClipsOf(GroupAt(1, 1500)->GetEditList()),
            (std::vector<std::string>{"c1 100+2000@0", "inside 5000+300@0"}));
}

TEST_F(GroupEditTest, OpeningAProjectEndsTheModeAndItsUndoPointKeepsTheProjectsTracks) {
  MakeGroupedProject(2);
  const std::u16string other = PathOf("Other.quillon");
  // Saved before the mode is entered, so the file holds the project's own tracks.
  ASSERT_TRUE(engine->Save(other.c_str(), false));
  ASSERT_TRUE(engine->EditGroup(0, SAMPLE64(int64_t(1500))));
  ASSERT_TRUE(engine->LoadProjectFile(other.c_str(), false, true, false, 0));
  EXPECT_FALSE(engine->IsInGroupEditMode());
  EXPECT_EQ(Narrow(engine->GetTrack(0)->GetName()), "Dialogue 1");
  // The state before the opening, kept as an undo point, is the project and not the
  // temporary tracks.
  const int32_t previous = engine->GetUndoCount() + 1;
  // Loading the undo file directly shows what was stored in it.
  ASSERT_TRUE(engine->LoadProjectFile(engine->GetUndoFileName(previous).c_str(), true, false, false, 0));
  EXPECT_EQ(Narrow(engine->GetTrack(0)->GetName()), "Dialogue 1");
  EXPECT_EQ(engine->GetTrackCount(), 2);
  EXPECT_TRUE(GroupAt(1, 1500));
}

TEST_F(GroupEditTest, UngroupingPutsTheInnerClipsFromTheGroupsLayerUp) {
  MakeProject(0, 1, 0);
  // x and y cover the same span and take layers 0 and 1, which pushes the group clip up to layer
  // 2.
  ASSERT_TRUE(AddClip(0, 0, 10000, "x", false));
  ASSERT_TRUE(AddClip(0, 0, 10000, "y", false));
  // A group clip on layer 2 holding two overlapping clips, its head trimmed by 200.
  Ptr<GroupClip> group(new GroupClip());
  // The start is set before clips are added because their times are given on the timeline: z1 at
  // 1000 lies at 0 inside the group.
  group->SetStart(SAMPLE64(int64_t(1000)));
  group->SetEnd(SAMPLE64(int64_t(4000)));
  for (const auto& [name, start, length] : {std::tuple{"z1", 1000, 2000}, std::tuple{"z2", 2000, 2000}}) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(plat::Utf8ToUtf16(name).c_str());
    clip->SetStart(SAMPLE64(int64_t(start)));
    clip->SetDuration(SAMPLE64(int64_t(length)));
    ASSERT_TRUE(group->AddClip(Ptr<VClip>(clip), -1));
  }
  group->SetStart(SAMPLE64(int64_t(1200)));
  group->SetSourceOffset(SAMPLE64(int64_t(200)));
  // 4000 - 1200 = 2800, so trimming the head leaves the end where it was.
  group->SetDuration(SAMPLE64(int64_t(2800)));
  ASSERT_TRUE(Audio(0)->AddClipOnTop(Ptr<VClip>(group), true));
  ASSERT_EQ(group->GetLayer(), 2);
  // The test gives up its own hold on the group before ungrouping, so `group` must not be used
  // below.
  group.Release();
  const int32_t undoBefore = engine->GetUndoCount();

  // x and y end at 10000, so there is nothing at 20000; a refused call must not add an undo point.
  EXPECT_FALSE(engine->UnGroupClips(SAMPLE64(int64_t(20000))));
  EXPECT_EQ(engine->GetUndoCount(), undoBefore);
  ASSERT_TRUE(engine->UnGroupClips(SAMPLE64(int64_t(2500))));
  EXPECT_EQ(engine->GetUndoCount(), undoBefore + 1);
  EXPECT_EQ(engine->GetUndoHistory()[static_cast<std::size_t>(undoBefore)].type, 122);
  std::vector<std::string> clips = ClipsOf(Audio(0)->GetEditList());
  // Sorting by text, and so by name, frees the check from the order in which the list is walked.
  std::sort(clips.begin(), clips.end());
  // z1 takes the group's layer 2, and z2, which overlaps it from 2000 to 3000, goes to 3. The trim
  // is not carried over: z1 starts at 1200 - 200 + 0 = 1000 with its full length.
  EXPECT_EQ(clips, (std::vector<std::string>{"x 0+10000@0", "y 0+10000@1", "z1 1000+2000@2", "z2 2000+2000@3"}));
}

}  // namespace
