// Installing parameter handlers and feeding values back through them.
#include <gtest/gtest.h>

#include <climits>

#include "mixer/IntParameterHandler.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

class ParameterHandlers : public ::testing::Test {
 protected:
  ParameterHandlers() { model.StartUp(); }
  ~ParameterHandlers() override { model.ShutDown(); }
  LogCapture log;
  StudioModel model;
  RecordingHandler first;
  RecordingHandler second;
  Ptr<RecordingSubscriber> watcher{new RecordingSubscriber};
};

}  // namespace

TEST_F(ParameterHandlers, RegisteringOverAnotherBoundHandlerWarnsAndWins) {
  EXPECT_EQ(model.GetIntParameterHandler(MUTE), &DefaultIntParameterHandler::Instance());
  EXPECT_TRUE(model.RegisterIntParameterHandler(MUTE, &first));
  EXPECT_FALSE(log.Contains("WARNING: Override previous Handler"));
  EXPECT_EQ(first.GetStudioModel(), &model);
  EXPECT_TRUE(model.RegisterIntParameterHandler(MUTE, &second));
  EXPECT_TRUE(log.Contains("WARNING: Override previous Handler for MUTE"));
  EXPECT_EQ(model.GetIntParameterHandler(MUTE), &second);
  // Only the installed handler can be taken away.
  EXPECT_FALSE(model.UnregisterIntParameterHandler(MUTE, &first));
  EXPECT_EQ(model.GetIntParameterHandler(MUTE), &second);
  EXPECT_TRUE(model.UnregisterIntParameterHandler(MUTE, &second));
  EXPECT_EQ(second.GetStudioModel(), nullptr);
  EXPECT_EQ(model.GetIntParameterHandler(MUTE), &DefaultIntParameterHandler::Instance());
}

TEST_F(ParameterHandlers, KindsAndIdsAreChecked) {
  EXPECT_FALSE(model.RegisterIntParameterHandler(USER_NAME, &first));  // text
  EXPECT_FALSE(model.RegisterIntParameterHandler(TC_POS, &first));     // 64-bit
  EXPECT_FALSE(model.RegisterIntParameterHandler(550, &first));
  EXPECT_FALSE(model.RegisterIntParameterHandler(-3, &first));
  EXPECT_EQ(model.GetIntParameterHandler(USER_NAME), nullptr);
  EXPECT_EQ(model.GetIntParameterHandler(5000), nullptr);
  PtuParameterHandler ptu;
  EXPECT_FALSE(model.RegisterPtuParameterHandler(MUTE, &ptu));
  EXPECT_FALSE(model.RegisterPtuParameterHandler(600, &ptu));
  EXPECT_FALSE(model.UnregisterPtuParameterHandler(TC_POS, &ptu));
  EXPECT_TRUE(model.RegisterPtuParameterHandler(TC_POS, &ptu));
  PtuParameterHandler other;
  EXPECT_TRUE(model.RegisterPtuParameterHandler(TC_POS, &other));
  EXPECT_TRUE(log.Contains("WARNING: Override previous Handler for TC_POS"));
  // A dynamic parameter type takes an int handler too.
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t p = model.CreateParameterType(fx, u"P", kPlainNumber, 0);
  EXPECT_EQ(model.GetIntParameterHandler(p), &DefaultIntParameterHandler::Instance());
  EXPECT_TRUE(model.RegisterIntParameterHandler(p, &first));
  model.CreateModuleInstance(fx);
  EXPECT_TRUE(model.SetIntParameter(fx, 0, p, 12));
  EXPECT_EQ(first.actuated, (std::vector<StudioCall>{{fx, 0, p, 12, 0, {}}}));
}

TEST_F(ParameterHandlers, UpdatesStoreAndTellWithoutApplying) {
  model.RegisterIntParameterHandler(TRACK_MUTE, &first);
  model.SubscribeIntParameter(MT_TRACK, 7, TRACK_MUTE, watcher);
  watcher->Clear();
  EXPECT_TRUE(first.UpdateParameterValue(MT_TRACK, 7, TRACK_MUTE, 1));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 7, TRACK_MUTE), 1);
  EXPECT_TRUE(first.validated.empty());
  EXPECT_TRUE(first.actuated.empty());
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_TRACK, 7, TRACK_MUTE, 1, 0, {}}}));
  // Already equal: true, nobody told.
  EXPECT_TRUE(first.UpdateParameterValue(MT_TRACK, 7, TRACK_MUTE, 1));
  EXPECT_EQ(watcher->Calls().size(), 1u);
  // Not the installed handler, or not bound to a model: refused.
  model.RegisterIntParameterHandler(TRACK_SOLO, &second);
  EXPECT_FALSE(first.UpdateParameterValue(MT_TRACK, 7, TRACK_SOLO, 1));
  RecordingHandler unbound;
  EXPECT_FALSE(unbound.UpdateParameterValue(MT_TRACK, 7, TRACK_MUTE, 0));
  EXPECT_FALSE(first.UpdateParameterValue(MT_SYSTEM, 0, TRACK_MUTE, 0));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 7, TRACK_MUTE), 1);
  // The selection is cleared through a handler the same way.
  model.RegisterIntParameterHandler(MODULE_IS_SELECTED, &first);
  first.UpdateParameterValue(MT_TRACK, 2, MODULE_IS_SELECTED, 1);
  model.ClearModuleSelection(MT_TRACK, &first);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 2, MODULE_IS_SELECTED), 0);
  EXPECT_TRUE(first.actuated.empty());
}

TEST_F(ParameterHandlers, TheDefaultHandlerNamesEverythingUndefined) {
  char16_t text[IntParameterHandler::kTextUnits];
  for (int32_t value : {0, 1, -1000, INT_MAX}) {
    EXPECT_EQ(std::u16string(DefaultIntParameterHandler::Instance().ParameterToText(FADER_LEVEL, value, text)),
              u"Undefined");
  }
}

TEST_F(ParameterHandlers, RangeChangesTakeEffectAtOnce) {
  model.RegisterIntParameterHandler(BAND_SHAPE_1, &first);
  model.SetIntParameter(MT_TRACK, 0, BAND_SHAPE_1, 6);
  first.UpdateParameterProperty(BAND_SHAPE_1, 4, 9);
  EXPECT_EQ(model.GetParameterTypeProperty(BAND_SHAPE_1, 4), 9);
  model.SetIntParameter(MT_TRACK, 0, BAND_SHAPE_1, StudioModel::kIncrement);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, BAND_SHAPE_1), 7);
  // With the minimum below the codes they are ordinary numbers.
  first.UpdateParameterProperty(BAND_SHAPE_1, 3, INT_MIN);
  model.SetIntParameter(MT_TRACK, 0, BAND_SHAPE_1, StudioModel::kToggle);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, BAND_SHAPE_1), StudioModel::kToggle);
  first.UpdateParameterProperty(BAND_SHAPE_1, 5, 1);
  EXPECT_TRUE(log.Contains("IntParameterHandler::UpdateParameterProperty(183, 5, 1) - bad property"));
  second.UpdateParameterProperty(BAND_SHAPE_1, 4, 1);
  EXPECT_TRUE(log.Contains("IntParameterHandler::UpdateParameterProperty(183, 4, 1) - not handler or invalid "
                           "parameter"));
  EXPECT_EQ(model.GetParameterTypeProperty(BAND_SHAPE_1, 4), 9);
}
