// The edit engine's actions through the dispatcher, against the studio model: track
// selection through the model, range and loop points, and actions that arrive without
// their arguments.
#include <gtest/gtest.h>

#include <string>

#include "actions/ActionMacro.h"
#include "actions/Actions.h"
#include "mixer/tests/EditEngineTestSupport.h"

namespace {

class EditEngineActions : public EditEngineFixture {
 protected:
  bool Do(const char16_t* line) {
    Ptr<Action> action;
    if (ActionMacro::ParseMacroLine(line, action) < 0 || !action) {
      ADD_FAILURE() << "not an action";
      return false;
    }
    return Actions::GetInstance().Dispatch(action);
  }
  int64_t Tcs(int32_t parameter) { return Model().GetPtuParameter(MT_TCS, 0, parameter); }
  static int64_t Ptu(int64_t samples) { return SAMPLE64(samples).GetPtu(); }
};

TEST_F(EditEngineActions, TrackSelectionThroughTheModelAndToggles) {
  Build(0, 4);
  EXPECT_TRUE(Do(u"SetTrackSelection 1 1"));
  EXPECT_EQ(Selected(), "1");
  EXPECT_TRUE(Do(u"SetTrackSelection 1 2"));  // the model's toggle
  EXPECT_EQ(Selected(), "-");
  EXPECT_TRUE(Do(u"SetTrackSelection 9 1"));  // no such track: nothing
  EXPECT_EQ(Selected(), "-");
  EXPECT_TRUE(Do(u"SelectAllTracks"));
  EXPECT_EQ(Selected(), "0,1,2,3");
  EXPECT_EQ(Get(MT_TRACK, 3, MODULE_IS_SELECTED), 1);
  // Two of four selected: as many as not, so all are unselected; then one of four: all
  // are selected.
  EXPECT_TRUE(Do(u"SetTrackSelection 0 0"));
  EXPECT_TRUE(Do(u"SetTrackSelection 1 0"));
  EXPECT_TRUE(Do(u"ToggleSelectionSelectedTracks"));
  EXPECT_EQ(Selected(), "-");
  EXPECT_TRUE(Do(u"SetTrackSelection 2 1"));
  EXPECT_TRUE(Do(u"ToggleSelectionSelectedTracks"));
  EXPECT_EQ(Selected(), "0,1,2,3");
  EXPECT_EQ(Get(MT_TRACK, 0, MODULE_IS_SELECTED), 1);
}

TEST_F(EditEngineActions, RangePointsAndTheirRefusals) {
  Build(0, 1);
  EXPECT_FALSE(Do(u"SetRangePoint 0 3"));  // a locator number is no range point
  EXPECT_TRUE(log.Contains("Action::SetRangePoint unsupported or invalid point 3"));
  EXPECT_FALSE(Do(u"SetRangePoint 0 -3"));  // no extent known yet
  engine->SetStoredProjectExtent(SAMPLE64(int64_t(1000)), SAMPLE64(int64_t(9000)));
  engine->SetCurrentTime(SAMPLE64(int64_t(5000)));
  EXPECT_TRUE(Do(u"SetRangePoint 0 -3"));
  EXPECT_TRUE(Do(u"SetRangePoint 1 -3"));
  EXPECT_EQ(Range(), "2 1000-9000");
  EXPECT_FALSE(Do(u"SetRangeType 2"));
  EXPECT_EQ(engine->GetRangeType(), 0);
  EXPECT_TRUE(Do(u"SetRangeType 1"));
  EXPECT_EQ(engine->GetRangeType(), 1);
  EXPECT_TRUE(Do(u"SetRangeOn 0"));
  EXPECT_EQ(engine->GetRangeState(), 0);
}

/// Records the loop range the transport sees when it is told to loop.
class LoopCatcher : public ActionHandler {
 public:
  explicit LoopCatcher(StudioModel& model) : m_model(model) { Actions::GetInstance().RegisterHandler(302, this); }
  ~LoopCatcher() override { Actions::GetInstance().UnregisterHandler(302); }
  bool HandleAction(Ptr<Action>) override {
    ++calls;
    from = m_model.GetPtuParameter(MT_TCS, 0, FROM_TIME);
    to = m_model.GetPtuParameter(MT_TCS, 0, TO_TIME);
    return true;
  }
  int calls = 0;
  int64_t from = 0, to = 0;

 private:
  StudioModel& m_model;
};

TEST_F(EditEngineActions, LoopFromTheRangeTheRecordTimesAndTheCurrentClip) {
  Build(0, 2);
  LoopCatcher transport(Model());
  Model().SetPtuParameter(MT_TCS, 0, FROM_TIME, Ptu(5));
  Model().SetPtuParameter(MT_TCS, 0, TO_TIME, Ptu(6));
  EXPECT_FALSE(Do(u"SetLoop 0 1"));  // no range
  EXPECT_TRUE(Warned(u"No Range"));
  EXPECT_EQ(Tcs(FROM_TIME), Ptu(5));
  EXPECT_EQ(transport.calls, 0);
  ASSERT_TRUE(engine->SetRange(true, SAMPLE64(int64_t(2000)), SAMPLE64(int64_t(7000))));
  EXPECT_TRUE(Do(u"SetLoop 0 1"));
  EXPECT_EQ(transport.calls, 1);  // told after both ends were set
  EXPECT_EQ(transport.from, Ptu(2000));
  EXPECT_EQ(transport.to, Ptu(7000));
  Model().SetPtuParameter(MT_TCS, 0, REC_IN_TIME, Ptu(100));
  Model().SetPtuParameter(MT_TCS, 0, REC_OUT_TIME, Ptu(900));
  EXPECT_TRUE(Do(u"SetLoop 1 0"));
  EXPECT_EQ(Tcs(FROM_TIME), Ptu(100));
  EXPECT_EQ(Tcs(TO_TIME), Ptu(900));
  EXPECT_EQ(transport.calls, 1);
  EXPECT_FALSE(Do(u"SetLoop 7 0"));
  EXPECT_TRUE(Do(u"SetLoopRangeTime 1 00:00:01:00"));
  EXPECT_EQ(Tcs(TO_TIME), Ptu(48000));
}

TEST_F(EditEngineActions, AnActionWithoutItsArgumentsAnswersFalse) {
  Build(0, 1);
  Place(0, 1000, 2000);
  engine->SetCurrentTime(SAMPLE64(int64_t(1500)));
  ASSERT_TRUE(engine->SelectTrack(EditEngine::kAudio, 0, 1, false));
  for (int32_t id : {79, 63, 211, 73, 99, 40}) {
    EXPECT_FALSE(Actions::GetInstance().Dispatch(Ptr<Action>(new Action(id)))) << id;
  }
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 1);
  // Split reads none, so it runs.
  EXPECT_TRUE(Actions::GetInstance().Dispatch(Ptr<Action>(new Action(75))));
  EXPECT_EQ(engine->GetTrack(0)->GetClipCount(), 2);
  // An id the engine is not registered for never reaches it; handed over directly it is
  // refused.
  EXPECT_FALSE(engine->HandleAction(Ptr<Action>(new Action(5))));
  EXPECT_TRUE(log.Contains("EditEngine - unknown action 5"));
}

}  // namespace
