// Mouse pick-up: which clip a pick-up takes with and without the view's layer display,
// the carried clip's kind, and a release without a drop.
#include "timeline/model/EditList.h"
#include "timeline/model/VideoClip.h"

#include "timeline/edit/tests/ProjectTestSupport.h"

namespace {

using namespace projecttest;

class PickUpTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    MakeProject(1, 1, 0);
    // Two overlapping clips on the audio track: "below" on layer 0, "above" on layer 1.
    ASSERT_TRUE(AddClip(0, 1000, 4000, "below", false));
    ASSERT_TRUE(AddClip(0, 2000, 4000, "above", false));
    ASSERT_EQ(Audio()->GetTopLayeredClip(SAMPLE64(int64_t(3000)))->GetLayer(), 1);
  }
  Ptr<VTrack> Audio() { return engine->GetNthTrackOfType(EditEngine::kAudio, 0); }
  int32_t ClipCount() { return Audio()->GetEditList()->GetClipCount(); }
};

TEST_F(PickUpTest, TheLayerDisplayPicksTheClipOfTheLayerUnderThePointer) {
  struct Case {
    bool layers;
    int32_t layer;
    int32_t foundLayer;
    int64_t grab;  // the pointer at 3000 less the start of the clip taken
  };
  for (const Case& c : {Case{false, -1, 1, 1000}, Case{false, 0, 1, 1000}, Case{true, 0, 0, 2000},
                        Case{true, -1, 1, 1000}}) {
    SCOPED_TRACE(testing::Message() << c.layers << " " << c.layer);
    engine->SetShowLayerInformation(c.layers);
    int32_t layer = c.layer;
    bool asClipboard = true;
    SAMPLE64 start, end;
    ASSERT_TRUE(engine->PickUpClip(1, layer, false, asClipboard, nullptr, &end, &start, SAMPLE64(int64_t(3000))));
    EXPECT_FALSE(asClipboard);
    EXPECT_EQ(layer, c.foundLayer);
    EXPECT_EQ(Samples(engine->GetPickUpGrabOffset()), c.grab);
    EXPECT_EQ(Samples(end) - Samples(start), 4000);
    EXPECT_TRUE(engine->IsClipPickedUp());
    EXPECT_FALSE(engine->IsPickedUpClipVideo());
    EXPECT_EQ(ClipCount(), 1);
    ASSERT_TRUE(engine->DropPickedUpClip(1, c.foundLayer, SAMPLE64(int64_t(3000))));
    EXPECT_FALSE(engine->IsClipPickedUp());
    EXPECT_EQ(ClipCount(), 2);
  }
}

TEST_F(PickUpTest, AReleasedClipStaysOutUntilTheUndoOfThePickUp) {
  const int32_t undo = engine->GetUndoCount();
  int32_t layer = -1;
  bool asClipboard = false;
  ASSERT_TRUE(engine->PickUpClip(1, layer, false, asClipboard, nullptr, nullptr, nullptr, SAMPLE64(int64_t(3000))));
  EXPECT_EQ(engine->GetUndoCount(), undo + 1);
  EXPECT_EQ(engine->GetUndoHistory()[static_cast<std::size_t>(undo)].type, 10012);
  engine->ReleasePickedUpClip();
  EXPECT_FALSE(engine->IsClipPickedUp());
  EXPECT_EQ(ClipCount(), 1);
  EXPECT_FALSE(engine->DropPickedUpClip(1, 0, SAMPLE64(int64_t(3000))));
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(ClipCount(), 2);
}

TEST_F(PickUpTest, ACopyOfAVideoClipIsCarriedAsVideo) {
  Ptr<VideoClip> video(new VideoClip());
  video->SetName(u"picture");
  video->SetStart(SAMPLE64(int64_t(0)));
  video->SetDuration(SAMPLE64(int64_t(19200)));
  ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(video), engine->GetTrack(0), false, true, false, false));
  const int32_t undo = engine->GetUndoCount();
  int32_t layer = -1;
  ASSERT_TRUE(engine->PickUpClipCopy(0, layer, false, nullptr, SAMPLE64(int64_t(100))));
  EXPECT_EQ(engine->GetUndoHistory()[static_cast<std::size_t>(undo)].type, 10013);
  EXPECT_TRUE(engine->IsPickedUpClipVideo());
  // The clip itself stays where it is; the copy is put down a second later.
  EXPECT_EQ(engine->GetTrack(0)->GetEditList()->GetClipCount(), 1);
  ASSERT_TRUE(engine->MovePickedUpClip(SAMPLE64(int64_t(48100))));
  ASSERT_TRUE(engine->DropPickedUpClip(0, 0, SAMPLE64(int64_t(48100))));
  EXPECT_EQ(engine->GetTrack(0)->GetEditList()->GetClipCount(), 2);
  EXPECT_TRUE(engine->GetTrack(0)->GetTopLayeredClip(SAMPLE64(int64_t(48500))));
}

}  // namespace
