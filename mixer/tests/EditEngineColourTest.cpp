// Track palette colours, clip colours and overwriteable clips.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/tests/EditEngineTestSupport.h"
#include "timeline/model/ClipVisitors.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoClip.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kUser = 0xFF123456u;
constexpr uint32_t kOverwriteable = 0xFFD2A925u;

class EditEngineColour : public EditEngineFixture {
 protected:
  /// A video track and two audio tracks, all selected, palette red, green, blue.
  void SetUp() override {
    EditEngineFixture::SetUp();
    Build(1, 2);
    engine->SetTrackColours({kRed, kGreen, kBlue});
    engine->SelectTrackRange(0, 3, 1);
  }
  Ptr<VClip> PlaceVideo(int64_t start, int64_t length) {
    Ptr<VClip> clip(new VideoClip());
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetColour(kUser);
    EXPECT_TRUE(engine->GetTrack(0)->AddClipOnTop(clip, true));
    return clip;
  }
  static uint32_t DefaultOf(const Ptr<VClip>& clip) {
    Ptr<VClip> copy = clip->Clone();
    SetDefaultColour(*copy);
    return copy->GetColour();
  }
};

TEST_F(EditEngineColour, ATracksColourCarriesOverToTheClipsThatStillShowItsOldColour) {
  const Ptr<VTrack> track = engine->GetTrack(1);
  track->SetColourIndex(1);
  Ptr<ConstantClip> following = Place(1, 0, 100);
  following->SetColour(kGreen);
  Ptr<ConstantClip> userColoured = Place(1, 200, 100);
  userColoured->SetColour(kUser);
  Ptr<ConstantClip> overwriteable = Place(1, 400, 100);
  overwriteable->SetColour(kGreen);
  overwriteable->SetOverwriteable(true);
  const Ptr<VClip> video = PlaceVideo(0, 48000);

  engine->ColourSelectedTracks(2);
  EXPECT_EQ(track->GetColourIndex(), 2);
  EXPECT_EQ(engine->GetTrack(2)->GetColourIndex(), 2);
  EXPECT_EQ(following->GetColour(), kBlue);
  EXPECT_EQ(userColoured->GetColour(), kUser);
  EXPECT_EQ(overwriteable->GetColour(), kGreen);
  // The video track has no palette colour.
  EXPECT_EQ(engine->GetTrack(0)->GetColourIndex(), 0);
  EXPECT_EQ(video->GetColour(), kUser);

  // An index outside the palette changes nothing.
  for (int32_t index : {3, -1}) {
    engine->ColourSelectedTracks(index);
    EXPECT_EQ(track->GetColourIndex(), 2) << index;
    EXPECT_EQ(following->GetColour(), kBlue) << index;
  }
  EXPECT_EQ(engine->LookupTrackColour(3), EditEngine::kDefaultClipColour);
  EXPECT_EQ(engine->LookupTrackColour(-1), EditEngine::kDefaultClipColour);
  engine->SetTrackColours({});
  EXPECT_EQ(engine->LookupTrackColour(0), EditEngine::kDefaultClipColour);
}

TEST_F(EditEngineColour, SelectedClipsTakeAColourAndGoBackToTheirTracksOrTheirDefault) {
  engine->GetTrack(1)->SetColourIndex(2);
  Ptr<ConstantClip> audio = Place(1, 0, 100);
  Ptr<ConstantClip> overwriteable = Place(2, 0, 100);
  overwriteable->SetOverwriteable(true);
  overwriteable->SetColour(kOverwriteable);
  Ptr<ConstantClip> elsewhere = Place(1, 500, 100);
  const Ptr<VClip> video = PlaceVideo(0, 48000);
  engine->SetCurrentTime(SAMPLE64(int64_t(50)));

  engine->ColourSelectedClips(1);
  EXPECT_EQ(audio->GetColour(), kGreen);
  EXPECT_EQ(video->GetColour(), kGreen);
  EXPECT_EQ(overwriteable->GetColour(), kOverwriteable);
  EXPECT_EQ(elsewhere->GetColour(), 0u);  // not under the play head

  engine->ResetSelectedClipColours();
  EXPECT_EQ(audio->GetColour(), kBlue);
  EXPECT_EQ(video->GetColour(), DefaultOf(video));
  EXPECT_EQ(overwriteable->GetColour(), kOverwriteable);
  EXPECT_EQ(elsewhere->GetColour(), 0u);

  // Every clip of the selected tracks, wherever it lies.
  video->SetColour(kUser);
  engine->ResetSelectedTrackClipColours();
  EXPECT_EQ(elsewhere->GetColour(), kBlue);
  EXPECT_EQ(video->GetColour(), DefaultOf(video));
  EXPECT_EQ(overwriteable->GetColour(), kOverwriteable);
  EXPECT_EQ(Place(2, 900, 10)->GetColour(), 0u);
}

TEST_F(EditEngineColour, ARemapFollowsThePaletteIndexAndTakesOverwriteableClipsToo) {
  engine->SetTrackColours({kRed, kGreen, kRed, kBlue});
  Ptr<ConstantClip> red = Place(1, 0, 100);
  red->SetColour(kRed);
  red->SetOverwriteable(true);
  Ptr<ConstantClip> green = Place(1, 200, 100);
  green->SetColour(kGreen);
  Ptr<ConstantClip> blue = Place(2, 0, 100);
  blue->SetColour(kBlue);
  Ptr<ConstantClip> user = Place(2, 200, 100);
  user->SetColour(kUser);
  // The new palette is shorter: blue (index 3) has no counterpart; red keeps its first
  // pairing.
  engine->RemapPaletteColours({0xFF000001u, 0xFF000002u, 0xFF000003u});
  EXPECT_EQ(red->GetColour(), 0xFF000001u);
  EXPECT_EQ(green->GetColour(), 0xFF000002u);
  EXPECT_EQ(blue->GetColour(), kBlue);
  EXPECT_EQ(user->GetColour(), kUser);
  EXPECT_EQ(engine->GetTrackColours(), (std::vector<uint32_t>{kRed, kGreen, kRed, kBlue}));
}

TEST_F(EditEngineColour, OverwriteableClipsShowTheirColourAndKeepItThroughColouring) {
  Ptr<ConstantClip> clip = Place(1, 0, 100);
  engine->SetCurrentTime(SAMPLE64(int64_t(50)));
  EXPECT_TRUE(Actions::GetInstance().DoAction(254));
  EXPECT_TRUE(clip->IsOverwriteable());
  EXPECT_TRUE(clip->IsMarked());
  EXPECT_EQ(clip->GetColour(), kOverwriteable);
  engine->ColourSelectedClips(0);
  engine->ColourSelectedTracks(0);
  engine->ResetSelectedClipColours();
  EXPECT_EQ(clip->GetColour(), kOverwriteable);
}

}  // namespace
