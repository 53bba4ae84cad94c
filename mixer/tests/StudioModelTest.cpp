// Setting, reading and subscribing to studio-model values.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/DebugFlags.h"
#include "mixer/PtuParameterHandler.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

// Gives each test its own started model, one recording handler and two recording subscribers. By
// convention in these tests `watcher` stands for an outside listener and `originator` for the one
// who makes a change. A test calls Clear() once it has subscribed, because a new subscription is
// told the current value at once and that call would be counted with the ones under test.
class StudioStore : public ::testing::Test {
 protected:
  StudioStore() { model.StartUp(); }
  // The destructor body runs before the members are destroyed, so the model is shut down while the
  // handler, which it was given by address, still exists.
  ~StudioStore() override { model.ShutDown(); }

  /// Installs the recording handler for one parameter.
  void Handle(int32_t parameter) { ASSERT_TRUE(model.RegisterIntParameterHandler(parameter, &handler)); }

  // Declared ahead of the model, so it is built first and destroyed last, and the model's whole
  // life falls inside the capture.
  LogCapture log;
  StudioModel model;
  RecordingHandler handler;
  Ptr<RecordingSubscriber> watcher{new RecordingSubscriber};
  Ptr<RecordingSubscriber> originator{new RecordingSubscriber};
};

// One row of the special-value table: `stored` is set first, then `sent`, and `expected` is what
// must be read back.
struct CodeCase {
  const char* what;
  int32_t parameter;
  int32_t stored;  // set first, as an ordinary value
  int32_t sent;
  // Also the value the handlers and the subscriber must see: the resolved number, not the code
  // that was sent.
  int32_t expected;
  // Covers the subscriber as well: when false, neither the handler nor the watcher may be called.
  bool handlersCalled;
};

}  // namespace

TEST_F(StudioStore, SpecialValuesBelowTheMinimum) {
  // A toggle takes a nonzero value to 0, so 5 gives 0 and not 4. An increment past the maximum
  // wraps, so 6 gives 0 for BAND_SHAPE_0. The two level rows expect the code's own number back,
  // which also pins the numeric values of kToggle and kSetOff. The last row shows that a low
  // number which is no code is stored as it is.
  const CodeCase cases[] = {
      {"toggle of 0", MUTE, 0, StudioModel::kToggle, 1, true},
      {"toggle of 5", BAND_SHAPE_0, 5, StudioModel::kToggle, 0, true},
      {"increment", BAND_SHAPE_0, 2, StudioModel::kIncrement, 3, true},
      {"increment wraps at the maximum", BAND_SHAPE_0, 6, StudioModel::kIncrement, 0, true},
      {"set on", MUTE, 0, StudioModel::kSetOn, 1, true},
      {"set on when on", MUTE, 1, StudioModel::kSetOn, 1, false},
      {"set off", MUTE, 1, StudioModel::kSetOff, 0, true},
      {"set off when off", MUTE, 0, StudioModel::kSetOff, 0, false},
      {"level parameters take codes as numbers", FADER_LEVEL, 0, StudioModel::kToggle, -889323519, true},
      {"level parameters take codes as numbers", AUX_LEVEL_3, 0, StudioModel::kSetOff, -889323516, true},
      {"values below the minimum that are no code", BAND_SHAPE_0, 3, -7, -7, true},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Handle(c.parameter);
    // Runs with the handler already installed, so this preparing set is recorded too; the clears
    // below remove it before the set that is being tested.
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 4, c.parameter, c.stored));
    model.SubscribeIntParameter(MT_TRACK, 4, c.parameter, watcher);
    handler.validated.clear();
    handler.actuated.clear();
    watcher->Clear();
    EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 4, c.parameter, c.sent));
    EXPECT_EQ(model.GetIntParameter(MT_TRACK, 4, c.parameter), c.expected);
    if (c.handlersCalled) {
      // Exactly one call is expected, with its fields in the order module, channel, parameter,
      // value, property, text.
      EXPECT_EQ(handler.validated, (std::vector<StudioCall>{{MT_TRACK, 4, c.parameter, c.expected, 0, {}}}));
      EXPECT_EQ(handler.actuated, (std::vector<StudioCall>{{MT_TRACK, 4, c.parameter, c.expected, 0, {}}}));
      EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_TRACK, 4, c.parameter, c.expected, 0, {}}}));
    } else {
      // Setting on what is on still returns true but stops before the handlers. A plain number
      // equal to the stored one does not stop there, as AnUnchangedValueStillRunsTheWholeSetPath
      // shows.
      EXPECT_TRUE(handler.validated.empty());
      EXPECT_TRUE(handler.actuated.empty());
      EXPECT_TRUE(watcher->Calls().empty());
    }
    // Rows share parameters, MUTE and BAND_SHAPE_0 among them, so each turn takes away its own
    // subscription and handler before the next one begins.
    model.UnsubscribeIntParameter(MT_TRACK, 4, c.parameter, watcher);
    model.UnregisterIntParameterHandler(c.parameter, &handler);
  }
}

TEST_F(StudioStore, ObsoleteCodesAreLoggedAndStoredBelowTheMinimumOnly) {
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 0, MUTE, -1));
  // The old code is stored as a plain number and not carried out: a toggle would have turned the
  // initial 0 into 1.
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, MUTE), -1);
  EXPECT_TRUE(log.Contains("StudioModel OBSOLETE TOGGLE VALUE on parameter 2 module 0"));
  EXPECT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, RANGE_ON, -2));
  EXPECT_TRUE(log.Contains("StudioModel OBSOLETE INCREMENT VALUE on parameter 465 module 9"));
  // SESSION_OPEN and CURRENT_MENU go down to -3: -1 and -2 are ordinary values there.
  EXPECT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, SESSION_OPEN, -1));
  EXPECT_TRUE(model.SetIntParameter(MT_SYSTEM, 0, CURRENT_MENU, -2));
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, SESSION_OPEN), -1);
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, CURRENT_MENU), -2);
  // Count looks at the whole log, so 2 means that the two lines above are still the only ones and
  // that SESSION_OPEN and CURRENT_MENU added none.
  EXPECT_EQ(log.Count("OBSOLETE"), 2);
  // A level parameter takes -1 as a level.
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 0, FADER_LEVEL, -1));
  EXPECT_EQ(log.Count("OBSOLETE"), 2);
}

TEST_F(StudioStore, AnUnchangedValueStillRunsTheWholeSetPath) {
  Handle(LR_PAN);
  model.SubscribeIntParameter(MT_LIVE, 2, LR_PAN, watcher);
  watcher->Clear();
  // The value is already 0, yet validation, actuation and the subscriber each get their call.
  EXPECT_TRUE(model.SetIntParameter(MT_LIVE, 2, LR_PAN, 0));
  EXPECT_EQ(handler.validated.size(), 1u);
  EXPECT_EQ(handler.actuated.size(), 1u);
  EXPECT_EQ(watcher->Calls().size(), 1u);
  // A refresh applies and announces the stored value again without a new one being given: one more
  // actuation and one more call.
  model.RefreshIntParameter(MT_LIVE, 2, LR_PAN);
  EXPECT_EQ(handler.actuated.size(), 2u);
  EXPECT_EQ(watcher->Calls().size(), 2u);
}

TEST_F(StudioStore, TheOriginatorIsNotToldUnlessItsValueIsRefused) {
  Handle(LR_PAN);
  model.SubscribeIntParameter(MT_TRACK, 1, LR_PAN, watcher);
  model.SubscribeIntParameter(MT_TRACK, 1, LR_PAN, originator);
  watcher->Clear();
  originator->Clear();
  // The 0 is the property; the last argument names the subscriber to leave out when the change is
  // announced.
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 1, LR_PAN, 300, 0, originator));
  EXPECT_EQ(watcher->Calls().size(), 1u);
  EXPECT_TRUE(originator->Calls().empty());

  // Refused by validation: nothing stored, nobody told.
  handler.acceptValidate = false;
  EXPECT_FALSE(model.SetIntParameter(MT_TRACK, 1, LR_PAN, 400, 0, originator));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 1, LR_PAN), 300);
  EXPECT_EQ(watcher->Calls().size(), 1u);
  // The one actuation is from the set to 300, so the refused 400 did not get as far as being
  // applied.
  EXPECT_TRUE(handler.actuated.size() == 1u);

  // Refused when applied: the old value comes back and everybody, the originator
  // too, is told it.
  handler.acceptValidate = true;
  handler.acceptActuate = false;
  watcher->Clear();
  // The originator sent 500 itself and has to learn that 300 is in force again, so this is the
  // case in which it is told.
  EXPECT_FALSE(model.SetIntParameter(MT_TRACK, 1, LR_PAN, 500, 0, originator));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 1, LR_PAN), 300);
  // Comparing the whole list also shows that 500 was not announced before the old value came back.
  const std::vector<StudioCall> told{{MT_TRACK, 1, LR_PAN, 300, 0, {}}};
  EXPECT_EQ(watcher->Calls(), told);
  EXPECT_EQ(originator->Calls(), told);
}

TEST_F(StudioStore, BusMastersCarryFollowingParametersToTheirLegs) {
  // Aux Bus: 24 buses; bus 5's legs are channels 29, 53, 77, ...
  const int32_t bus = 5;
  // The format sets how many legs follow the master. With 2, bus 5 reaches channels 5 + 24 = 29
  // and 5 + 48 = 53, and 77 is left alone.
  ASSERT_TRUE(model.SetIntParameter(MT_AUX_BUS, bus, BUS_FORMAT, 2));
  model.SubscribeIntParameter(MT_AUX_BUS, bus + 24, FADER_LEVEL, watcher);
  watcher->Clear();
  EXPECT_TRUE(model.SetIntParameter(MT_AUX_BUS, bus, FADER_LEVEL, -60));
  EXPECT_EQ(model.GetIntParameter(MT_AUX_BUS, bus + 24, FADER_LEVEL), -60);
  EXPECT_EQ(model.GetIntParameter(MT_AUX_BUS, bus + 48, FADER_LEVEL), -60);
  // The third leg lies outside the format and keeps its initial level of -1000.
  EXPECT_EQ(model.GetIntParameter(MT_AUX_BUS, bus + 72, FADER_LEVEL), -1000);
  // A leg's subscriber is told the leg's own channel, 29, and not the master's 5.
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_AUX_BUS, bus + 24, FADER_LEVEL, -60, 0, {}}}));
  // A parameter that does not follow stays on the master.
  EXPECT_TRUE(model.SetIntParameter(MT_AUX_BUS, bus, EQ_IN, 1));
  EXPECT_EQ(model.GetIntParameter(MT_AUX_BUS, bus + 24, EQ_IN), 0);
  // Main Bus (one bus): the legs are channels 1..8. A format above eight legs reaches
  // the eight legs there are and no further.
  ASSERT_TRUE(model.SetIntParameter(MT_M_BUS, 0, BUS_FORMAT, 1000000));
  EXPECT_TRUE(model.SetIntParameter(MT_M_BUS, 0, MUTE, 1));
  for (int32_t leg = 1; leg <= 8; ++leg) EXPECT_EQ(model.GetIntParameter(MT_M_BUS, leg, MUTE), 1);
  // Channel 9 would be an invalid index here, so a walk that went past the eighth leg would have
  // left this line in the log.
  EXPECT_FALSE(log.Contains("invalid module index"));
}

TEST_F(StudioStore, AddressChecksLogTheirReason) {
  struct Case {
    int32_t module, channel, parameter, kind;
    const char* line;
  };
  // The expected lines below spell out the ids handed out here, 25 for the module type and 551 for
  // the parameter type, so creating another type before these would change them.
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t mix = model.CreateParameterType(fx, u"Mix", kPlainNumber, 0);
  // Makes channel 0 of Fx exist; channel 1 stays missing, and one of the rows relies on that.
  model.CreateModuleInstance(fx);
  // Some rows break more than one rule and so pin the order of the checks: module 24 asked for as
  // text reports the format conflict, not the module id. In the names at the end of a line,
  // "error" stands for an id that has no name.
  const Case cases[] = {
      {24, 0, FADER_LEVEL, kInt,
       "StudioModel::ParameterValid(24, 0, 1, 1) - module id is MT_LAST_STATIC_MODULE! (error::FADER_LEVEL)"},
      {30, 0, FADER_LEVEL, kInt, "StudioModel::ParameterValid(30, 0, 1, 1) - invalid module id (error::FADER_LEVEL)"},
      {-1, 0, FADER_LEVEL, kInt, "StudioModel::ParameterValid(-1, 0, 1, 1) - invalid module id (error::FADER_LEVEL)"},
      {MT_TRACK, 0, FADER_LEVEL, kPtu,
       "StudioModel::ParameterValid(0, 0, 1, 2) - static format conflict (MT_TRACK::FADER_LEVEL)"},
      {24, 0, FADER_LEVEL, kText,
       "StudioModel::ParameterValid(24, 0, 1, 0) - static format conflict (error::FADER_LEVEL)"},
      {MT_TRACK, 192, FADER_LEVEL, kInt,
       "StudioModel::ParameterValid(0, 192, 1, 1) - invalid module index (MT_TRACK::FADER_LEVEL)"},
      {MT_M_BUS, 9, FADER_LEVEL, kInt,
       "StudioModel::ParameterValid(6, 9, 1, 1) - invalid module index (MT_M_BUS::FADER_LEVEL)"},
      {MT_SYSTEM, 0, FADER_LEVEL, kInt,
       "StudioModel::ParameterValid(9, 0, 1, 1) - parameter not in module (MT_SYSTEM::FADER_LEVEL)"},
      {MT_TRACK, 0, -4, kInt, "StudioModel::ParameterValid(0, 0, -4, 1) - invalid parameter id (MT_TRACK::error)"},
      {MT_TRACK, 0, 550, kInt,
       "StudioModel::ParameterValid(0, 0, 550, 1) - parameter does not exist (MT_TRACK::error)"},
      {fx, 1, mix, kInt, "StudioModel::ParameterValid(25, 1, 551, 1) - parameter does not exist (Fx::Mix)"},
      {fx, 0, mix, kPtu, "StudioModel::ParameterValid(25, 0, 551, 2) - dynamic format conflict (Fx::Mix)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_FALSE(model.ParameterValid(c.module, c.channel, c.parameter, c.kind, false));
    EXPECT_TRUE(log.Contains(c.line));
    const int before = log.Count("StudioModel::ParameterValid(");
    // The quiet form gives the same answer without a log line. Its arguments come in another
    // order: kind, parameter, module, channel.
    EXPECT_FALSE(model.IsParameterValid(c.kind, c.parameter, c.module, c.channel));
    EXPECT_EQ(log.Count("StudioModel::ParameterValid("), before);
  }
  // Counterparts to the refusals: the instance that was made, and channel 8, the last leg of the
  // one main bus.
  EXPECT_TRUE(model.ParameterValid(fx, 0, mix, kInt, false));
  EXPECT_TRUE(model.ParameterValid(MT_M_BUS, 8, FADER_LEVEL, kInt, false));
}

TEST_F(StudioStore, PropertiesAreKeptApartAndCheckedForRange) {
  // The last argument is the property; this subscription hears property 2 of MUTE.
  model.SubscribeIntParameter(MT_TRACK, 0, MUTE, watcher, 2);
  watcher->Clear();
  EXPECT_TRUE(model.SetIntParameter(MT_TRACK, 0, MUTE, 1, 2));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, MUTE, 2), 1);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, MUTE, 0), 0);
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_TRACK, 0, MUTE, 1, 2, {}}}));
  for (int32_t property : {-1, 4, 1000000}) {
    EXPECT_FALSE(model.SetIntParameter(MT_TRACK, 0, MUTE, 1, property));
    EXPECT_FALSE(model.SetIntParameterValue(MT_TRACK, 0, MUTE, 1, property, false));
    // Reading a property that does not exist answers 0, although 1 is stored under property 2.
    EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, MUTE, property), 0);
    model.SubscribeIntParameter(MT_TRACK, 0, MUTE, originator, property);
  }
  EXPECT_TRUE(log.Contains("StudioModel::SetIntParameter(0, 0, 2) - invalid property 4"));
  // A subscription to an invalid property does not even get the usual first call with the current
  // value.
  EXPECT_TRUE(originator->Calls().empty());
}

TEST_F(StudioStore, SubscribingToEveryChannelReachesTheBusMastersOnly) {
  model.SubscribeIntParameter(MT_B_BUS, -1, MUTE, watcher);
  const std::vector<StudioCall> calls = watcher->Calls();
  // Fatal on a mismatch, because the loop below indexes all eight entries.
  ASSERT_EQ(calls.size(), 8u);  // told every current value at once
  for (int32_t c = 0; c < 8; ++c) EXPECT_EQ(calls[c], (StudioCall{MT_B_BUS, c, MUTE, 0, 0, {}}));
  watcher->Clear();
  // The masters are channels 0 to 7, so 8 is the first leg, and a subscription to channel -1 does
  // not cover it.
  model.SetIntParameter(MT_B_BUS, 8, MUTE, 1);  // a leg
  model.SetIntParameter(MT_B_BUS, 3, MUTE, 1);
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_B_BUS, 3, MUTE, 1, 0, {}}}));
  model.UnsubscribeIntParameter(MT_B_BUS, -1, MUTE, watcher);
  model.SetIntParameter(MT_B_BUS, 3, MUTE, 0);
  // Still the one call from before: unsubscribing with -1 removed the subscription from channel 3
  // as well.
  EXPECT_EQ(watcher->Calls().size(), 1u);
  // Subscribing twice keeps one subscription; unsubscribing a stranger does nothing.
  model.SubscribeIntParameter(MT_TRACK, 0, MUTE, watcher);
  model.SubscribeIntParameter(MT_TRACK, 0, MUTE, watcher);
  model.UnsubscribeIntParameter(MT_TRACK, 0, MUTE, originator);
  watcher->Clear();
  model.SetIntParameter(MT_TRACK, 0, MUTE, 1);
  EXPECT_EQ(watcher->Calls().size(), 1u);
}

TEST_F(StudioStore, TextsKeepFifteenCharacters) {
  EXPECT_EQ(model.GetUserName(MT_TRACK, 0), u"Track 1");
  EXPECT_EQ(model.GetUserName(MT_TRACK, 191), u"Track 192");
  EXPECT_EQ(model.GetTextParameter(MT_TRACK, 0, SYS_NAME), u"Track 1");
  EXPECT_EQ(model.GetUserName(MT_M_BUS, 0), u"Main Bus");
  EXPECT_EQ(model.GetUserName(MT_SYSTEM, 0), u"error");  // the system carries no user name
  model.SubscribeUserName(MT_GRP_MSTR, watcher);
  // One call for each of the ten group masters, giving its current name.
  EXPECT_EQ(watcher->Calls().size(), 10u);
  watcher->Clear();
  EXPECT_TRUE(model.SetTextParameter(MT_GRP_MSTR, 2, USER_NAME, u"Dialogue stems 2024", originator));
  // Cut after fifteen characters, which here leaves the space before "2024" at the end. The
  // subscriber gets the cut text too.
  EXPECT_EQ(model.GetUserName(MT_GRP_MSTR, 2), u"Dialogue stems ");
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_GRP_MSTR, 2, USER_NAME, 0, 0, u"Dialogue stems "}}));
  // FADER_LEVEL holds a number, so a text for it is refused.
  EXPECT_FALSE(model.SetTextParameter(MT_GRP_MSTR, 2, FADER_LEVEL, u"x"));
  model.UnsubscribeUserName(MT_GRP_MSTR, watcher);
  model.SetTextParameter(MT_GRP_MSTR, 2, USER_NAME, u"FX");
  EXPECT_EQ(watcher->Calls().size(), 1u);
}

namespace {

// Answers each stage of a 64-bit change from a switch, so a test can refuse at validation or at
// actuation separately.
class RecordingPtuHandler : public PtuParameterHandler {
 public:
  bool ValidatePtuChange(int32_t, int32_t, int32_t, int64_t) override { return acceptValidate; }
  bool ActuatePtuChange(int32_t, int32_t, int32_t, int64_t) override { return acceptActuate; }
  bool acceptValidate = true;
  bool acceptActuate = true;
};

}  // namespace

TEST_F(StudioStore, SixtyFourBitValues) {
  // A local, so it is gone before the fixture shuts the model down; it therefore has to be
  // unregistered at the end of the test.
  RecordingPtuHandler ptu;
  ASSERT_TRUE(model.RegisterPtuParameterHandler(TC_POS, &ptu));
  model.SubscribePtuParameter(MT_TCS, 0, TC_POS, watcher);
  model.SubscribePtuParameter(MT_TCS, 0, TC_POS, originator);
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_TCS, 0, TC_POS, 0, 0, {}}}));
  watcher->Clear();
  originator->Clear();
  // Needs more than 32 bits: cut to its low 32 bits it would read back as 0.
  const int64_t big = int64_t(1) << 40;
  EXPECT_TRUE(model.SetPtuParameter(MT_TCS, 0, TC_POS, big, nullptr, originator));
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, TC_POS), big);
  EXPECT_EQ(watcher->Calls().size(), 1u);
  EXPECT_TRUE(originator->Calls().empty());
  // The handler's own update of an unchanged value tells nobody.
  EXPECT_FALSE(ptu.UpdateParameterValue(MT_TCS, 0, TC_POS, big));
  EXPECT_TRUE(ptu.UpdateParameterValue(MT_TCS, 0, TC_POS, big + 1));
  // One call for the set to big and one for the update to big + 1; the update with the unchanged
  // value added none.
  EXPECT_EQ(watcher->Calls().size(), 2u);
  // Another object is not the updater.
  RecordingPtuHandler stranger;
  // The fifth argument names the handler that claims to make the update. One that is not
  // registered for the parameter is refused, even though it is of the same class.
  EXPECT_FALSE(model.SetPtuParameter(MT_TCS, 0, TC_POS, 5, &stranger));
  // A refusal when applied restores and tells all but the originator.
  ptu.acceptActuate = false;
  watcher->Clear();
  originator->Clear();
  EXPECT_FALSE(model.SetPtuParameter(MT_TCS, 0, TC_POS, 7, nullptr, originator));
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, TC_POS), big + 1);
  EXPECT_EQ(watcher->Calls(), (std::vector<StudioCall>{{MT_TCS, 0, TC_POS, big + 1, 0, {}}}));
  // Differs from the int path, where the originator is told the restored value as well.
  EXPECT_TRUE(originator->Calls().empty());
  ptu.acceptValidate = false;
  EXPECT_FALSE(model.SetPtuParameter(MT_TCS, 0, TC_POS, 9));
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, TC_POS), big + 1);
  // FADER_LEVEL is not a 64-bit value of this module, and such a read answers 0.
  EXPECT_EQ(model.GetPtuParameter(MT_TCS, 0, FADER_LEVEL), 0);
  EXPECT_TRUE(model.UnregisterPtuParameterHandler(TC_POS, &ptu));
}

TEST_F(StudioStore, DebugLinesNameTheSetting) {
  debugflags::StudioDebug.SetLevel(1);
  model.SetIntParameter(MT_TRACK, 3, FADER_LEVEL, -100);
  model.SetIntParameter(MT_METERING, 3, METER_LED, 7);
  model.SetPtuParameter(MT_TCS, 0, PREROLL, 48000);
  model.SetTextParameter(MT_TRACK, 0, USER_NAME, u"Boom");
  // The flag is global and outlives the fixture, so it is put back for the tests that follow.
  debugflags::StudioDebug.SetLevel(0);
  // The 0 in the brackets is the property. The text after the value is "Undefined" because no
  // handler that could word it was installed for FADER_LEVEL.
  EXPECT_TRUE(log.Contains("Setting (MT_TRACK, 3, FADER_LEVEL, 0) to -100 (Undefined)"));
  // The METER_LED set ran at the same debug level but leaves no line.
  EXPECT_FALSE(log.Contains("METER_LED"));
  EXPECT_TRUE(log.Contains("Setting (MT_TCS, 0, PREROLL) to 48000"));
  EXPECT_TRUE(log.Contains("Setting (MT_TRACK, 0, USER_NAME) to Boom"));
}

TEST_F(StudioStore, PatchInputsKeepThePatchTable) {
  Handle(RETURN);  // in place of the patch router, which would want registered endpoints
  const int32_t source = model.GetIntParameter(MT_TRACK, 0, SEND);
  // An output's value is the code of its own address. Writing that code into an input is what
  // patches the two together.
  EXPECT_EQ(source, model.EncodeParameterCode(-1, MT_TRACK, 0, SEND));
  const int32_t destination = model.EncodeParameterCode(-1, MT_RET, 5, RETURN);
  EXPECT_TRUE(model.SetIntParameter(MT_RET, 5, RETURN, source));
  EXPECT_EQ(model.GetPatchedDestinations(source), std::vector<int32_t>{destination});
  // Writing 0 unpatches the input, and the table must drop the destination along with it.
  EXPECT_TRUE(model.SetIntParameter(MT_RET, 5, RETURN, 0));
  EXPECT_TRUE(model.GetPatchedDestinations(source).empty());
}

TEST_F(StudioStore, ModuleSelectionIsCleared) {
  model.SetIntParameter(MT_TRACK, 3, MODULE_IS_SELECTED, 1);
  model.SetIntParameter(MT_TRACK, 9, MODULE_IS_SELECTED, 1);
  model.SubscribeIntParameter(MT_TRACK, -1, MODULE_IS_SELECTED, watcher);
  watcher->Clear();
  model.ClearModuleSelection(MT_TRACK, nullptr);
  // Only the two selected tracks are set back; the other channels of the module cause no calls.
  EXPECT_EQ(watcher->Calls().size(), 2u);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 9, MODULE_IS_SELECTED), 0);
  model.ClearModuleSelection(MT_SYSTEM, nullptr);  // carries no selection: nothing, quietly
  // The closing bracket matches the end of an address-check line, so this would catch a failed
  // check on the system module.
  EXPECT_FALSE(log.Contains("MODULE_IS_SELECTED)"));
}

TEST_F(StudioStore, ValueTexts) {
  char16_t buffer[32];
  EXPECT_EQ(std::u16string(model.GetParameterValueText(buffer, MT_TRACK, 0, MUTE, 1, 0)), u"Undefined");
  Handle(MUTE);
  model.SetIntParameter(MT_TRACK, 0, MUTE, 1);
  // Words the value passed in, 0, and not the stored 1.
  EXPECT_EQ(std::u16string(model.GetParameterValueText(buffer, MT_TRACK, 0, MUTE, 0, 0)), u"v0");
  // kCurrentValue asks for the stored value instead, and a null buffer is accepted.
  EXPECT_EQ(std::u16string(model.GetParameterValueText(nullptr, MT_TRACK, 0, MUTE, StudioModel::kCurrentValue, 0)),
            u"v1");
  // A text parameter has no value text, and neither has a property out of range; both give
  // "error".
  EXPECT_EQ(std::u16string(model.GetParameterValueText(buffer, MT_TRACK, 0, USER_NAME, 0, 0)), u"error");
  EXPECT_EQ(std::u16string(model.GetParameterValueText(buffer, MT_TRACK, 0, MUTE, 0, 7)), u"error");
}

TEST(StudioStoreLife, BeforeStartUpEverythingFailsQuietly) {
  LogCapture log;
  StudioModel model;
  EXPECT_FALSE(model.SetIntParameter(MT_TRACK, 0, MUTE, 1));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, FB_PAN), 0);
  EXPECT_EQ(model.GetUserName(MT_TRACK, 0), u"error");
  EXPECT_EQ(model.GetValueCell(MT_TRACK, 0, MUTE), nullptr);
  // Before StartUp the calls fail without the address check writing its reason to the log.
  EXPECT_FALSE(log.Contains("ParameterValid"));
}

TEST(StudioStoreLife, ShutDownReleasesEverySubscriber) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  Ptr<RecordingSubscriber> s(new RecordingSubscriber);
  model.SubscribeIntParameter(MT_TRACK, -1, MUTE, s);
  model.SubscribePtuParameter(MT_TCS, 0, TC_POS, s);
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t p = model.CreateParameterType(fx, u"P", kPlainNumber, 0);
  model.CreateModuleInstance(fx);
  model.SubscribeIntParameter(fx, 0, p, s);
  RecordingHandler handler;
  model.RegisterIntParameterHandler(MUTE, &handler);
  // Each subscription holds one reference: the test's own, 192 track channels, TC_POS and the
  // dynamic parameter, 195 in all.
  EXPECT_EQ(s->GetReferenceCount(), 1 + 192 + 1 + 1);
  model.ShutDown();
  // Counts subscriptions, 192 + 1 + 1, without the test's own reference.
  EXPECT_TRUE(log.Contains("Max Subscriber count: 194"));
  // Only the test's own pointer is left, so static, 64-bit and dynamic subscriptions have all been
  // released.
  EXPECT_EQ(s->GetReferenceCount(), 1);
  model.StartUp();
  // Handlers do not survive a shutdown: after the restart MUTE is back on the shared default
  // handler.
  EXPECT_EQ(model.GetIntParameterHandler(MUTE), &DefaultIntParameterHandler::Instance());
  model.ShutDown();
}
