// Merging the tracks of an imported project onto the current project's tracks.
#include <gtest/gtest.h>

#include <string>

#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

class EditEngineMerge : public EditEngineFixture {};

TEST_F(EditEngineMerge, ImportedAudioTracksLandOnTracksOfTheirNumberAndTheRestAreDropped) {
  Build(0, 2);
  Place(0, 0, 500);
  Ptr<TrackList> imported(new TrackList());
  for (int i = 0; i < 3; ++i) {
    Ptr<VTrack> track = NewAudio(u"I");
    ASSERT_TRUE(track->AddClipOnTop(Ptr<VClip>(MakeClip("m", 1000 * (i + 1), 100)), true));
    imported->AddTail(track);
  }
  EXPECT_TRUE(engine->MergeImportedTracks(imported));
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 2);
  EXPECT_EQ(engine->GetTrack(1)->GetClipCount(), 1);
  ASSERT_TRUE(engine->GetTrack(1)->GetTopLayeredClip(SAMPLE64(int64_t(2050))));
  EXPECT_FALSE(engine->GetTrack(1)->GetTopLayeredClip(SAMPLE64(int64_t(3050))));
  EXPECT_TRUE(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(1050))));
  EXPECT_TRUE(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(250))));
  // A track without an edit list merges nothing.
  EXPECT_FALSE(engine->MergeTrackClips(Ptr<VTrack>(), engine->GetTrack(0)));
}

}  // namespace
