// Removing the clips a track never plays, and the actions on the media of clips.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "actions/ActionMacro.h"
#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

namespace {

/// An audio track that counts its cache resets.
class CountingTrack : public AudioTrack {
 public:
  void ResetCache(int32_t status, int32_t a, int32_t b, int32_t c) override {
    ++resets;
    AudioTrack::ResetCache(status, a, b, c);
  }
  int resets = 0;
};

class EditEngineHidden : public EditEngineFixture {
 protected:
  bool OnTrack(int32_t track, const Ptr<VClip>& clip) {
    const Ptr<EditList> list = engine->GetTrack(track)->GetEditList();
    return list->GetClipAtTime(clip->GetLayer(), clip->GetStart()).get() == clip.get();
  }
  bool Do(const char16_t* line) {
    Ptr<Action> action;
    if (ActionMacro::ParseMacroLine(line, action) < 0 || !action) return false;
    return Actions::GetInstance().Dispatch(action);
  }
};

TEST_F(EditEngineHidden, CoveredClipsGoAndClipsAFadeReadsStay) {
  Build(0, 3);
  engine->SelectTrackRange(0, 1, 0);
  // Track 0: a clip wholly under a longer one goes.
  const Ptr<VClip> covered = Place(0, 1000, 1000);
  const Ptr<VClip> cover = Place(0, 0, 4000);
  // A clip covered up to where the clip above it fades in is still heard through the
  // fade; one under the body of that clip goes.
  const Ptr<VClip> underFade = Place(0, 4000, 1400);
  const Ptr<VClip> underBody = Place(0, 6000, 500);
  const Ptr<VClip> before = Place(0, 3000, 2000);
  const Ptr<VClip> fading = Place(0, 5000, 3000);
  fading->SetFadeInLength(SAMPLE64(int64_t(500)));
  // A transparent clip is never played but lets the clip beneath through: both stay.
  const Ptr<VClip> beneath = Place(0, 9000, 500);
  const Ptr<VClip> transparent = Place(0, 9000, 500);
  transparent->SetTransparent(true);
  // Tracks 1 (not selected) and 2 (safe) each hold a covered clip.
  const Ptr<VClip> unselectedCovered = Place(1, 100, 100);
  Place(1, 0, 1000);
  const Ptr<VClip> safeCovered = Place(2, 100, 100);
  Place(2, 0, 1000);
  engine->GetTrack(2)->SetSafe(true);
  covered->SetSelected(true);
  engine->GetTrack(0)->GetSelectedClips()->AddTail(covered);

  EXPECT_TRUE(Do(u"RemoveHiddenClips"));
  EXPECT_FALSE(OnTrack(0, covered));
  EXPECT_FALSE(OnTrack(0, underBody));
  EXPECT_FALSE(OnTrack(1, unselectedCovered));
  for (const Ptr<VClip>& kept : {cover, underFade, before, fading, beneath, transparent}) {
    EXPECT_TRUE(OnTrack(0, kept)) << Samples(kept->GetStart());
  }
  EXPECT_TRUE(OnTrack(2, safeCovered));
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 6);
  EXPECT_EQ(engine->GetTrack(1)->GetClipCount(), 1);
  EXPECT_EQ(engine->GetTrack(2)->GetClipCount(), 2);
  // The layers settle, the selection forgets the removed clip, no tag is left.
  EXPECT_EQ(cover->GetLayer(), 0);
  EXPECT_EQ(engine->GetTrack(0)->GetSelectedClips()->GetCount(), 0);
  for (int32_t t = 0; t < 3; ++t) {
    engine->GetTrack(t)->ForEachClip(
        [](const Ptr<VClip>& clip, int32_t, int32_t) {
          EXPECT_FALSE(clip->IsTagged());
          return false;
        },
        0, 0);
  }
}

TEST_F(EditEngineHidden, NestedFadesKeepEveryClipTheyRead) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  // The top clip fades in over the middle clip's fade-in, which reads the bottom clip.
  const Ptr<VClip> bottom = Place(0, 1000, 1600);
  const Ptr<VClip> hidden = Place(0, 4000, 100);
  const Ptr<VClip> head = Place(0, 500, 1500);
  const Ptr<VClip> middle = Place(0, 2000, 1000);
  middle->SetFadeInLength(SAMPLE64(int64_t(800)));
  const Ptr<VClip> top = Place(0, 2500, 3500);
  top->SetFadeInLength(SAMPLE64(int64_t(400)));
  EXPECT_TRUE(engine->RemoveHiddenClips());
  for (const Ptr<VClip>& kept : {bottom, head, middle, top}) EXPECT_TRUE(OnTrack(0, kept)) << Samples(kept->GetStart());
  EXPECT_FALSE(OnTrack(0, hidden));
}

TEST_F(EditEngineHidden, AClipTheTracksPlaylistDoesNotShowYetStays) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  const Ptr<VClip> covered = Place(0, 100, 100);
  Place(0, 0, 1000);
  // Placed without the playlist being made again: the stale playlist does not show it.
  Ptr<ConstantClip> fresh = MakeClip("fresh", 5000, 100);
  ASSERT_TRUE(engine->GetTrack(0)->AddClipOnTop(Ptr<VClip>(fresh), false));
  EXPECT_TRUE(engine->RemoveHiddenClips());
  EXPECT_TRUE(OnTrack(0, fresh));
  EXPECT_FALSE(OnTrack(0, covered));
}

TEST_F(EditEngineHidden, TheFileMappingLeavesTheTracksCachesAlone) {
  Build(0, 0);
  Ptr<CountingTrack> track(new CountingTrack());
  ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(track)));
  ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(MakeClip("a", 0, 100)), true));
  const int before = track->resets;
  Ptr<ImportFileTree> mapping(new ImportFileTree());
  EXPECT_TRUE(engine->BuildImportFilesMapping(-1, mapping, Ptr<ImportFileTree>()));
  std::map<std::u16string, std::set<std::u16string>> names;
  EXPECT_EQ(engine->CountDuplicateFileNames(names), 0);
  EXPECT_EQ(track->resets, before);
  EXPECT_EQ(mapping->GetCount(), 0);
}

TEST_F(EditEngineHidden, NothingGoesWithoutAnEditableTrack) {
  Build(0, 1);
  engine->SelectTrackRange(0, 0, -1);
  const Ptr<VClip> covered = Place(0, 100, 100);
  Place(0, 0, 1000);
  EXPECT_TRUE(engine->RemoveHiddenClips());
  EXPECT_TRUE(OnTrack(0, covered));
  EXPECT_TRUE(Warned(u"No tracks are selected"));
}

TEST_F(EditEngineHidden, ChangingMediaAsksForAFileAndACancelChangesNothing) {
  Build(0, 1);
  engine->SelectTrackRange(0, 1, 0);
  Place(0, 0, 1000);
  // Without its scope the action is refused; with it, a cancelled dialog answers false.
  EXPECT_FALSE(Actions::GetInstance().Dispatch(Ptr<Action>(new Action(258))));
  ui.PushAnswer(u"cancel");
  EXPECT_FALSE(Do(u"ChangeMediaOfClips 1"));
  EXPECT_TRUE(Warned(u"Choose new media file"));
  // A file no media can be made of.
  ui.PushAnswer(u"/nonexistent/take.WAV");
  EXPECT_FALSE(Do(u"ChangeMediaOfClips 0"));
  EXPECT_TRUE(Warned(u"Could not create media for /nonexistent/take.WAV"));
}

}  // namespace
