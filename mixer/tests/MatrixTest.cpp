// The mixer matrix: pans, solos, bus formats and monitoring as the crosspoints they set.
#include <gtest/gtest.h>

#include <cmath>

#include "mixer/ChannelPath.h"
#include "mixer/MatrixHandlers.h"
#include "mixer/tests/ConsoleTestSupport.h"

using namespace studio;

namespace {

using GainList = std::vector<int32_t>;
constexpr int32_t kOff = AudioProcessorMatrix::kSilence;

/// 200 log10 of the pan law at distance d, bend 0.33 and gain 1, written out here.
int32_t LawTenths(double d) {
  const double t = (1 - std::cos(d * M_PI / 2)) * 0.67 + 0.33 * d;
  return int32_t(200 * std::log10((1 + std::cos(t * M_PI)) / 2));
}

class ConsoleMatrix : public ConsoleTest {
 protected:
  /// Every field a handler may store in a matrix input.
  std::vector<int32_t> InputFields(int32_t input) {
    const AudioProcessorMatrix::Input& in = Matrix().GetInput(input);
    std::vector<int32_t> f{
        in.mute,           in.fader,       in.solo,      in.soloSafe,    in.preFader,      in.faderDim,
        in.postFader,      in.x,           in.y,         in.panEnabled,  in.phaseReversed, in.boomPreFader,
        in.directPreFader, in.boomLevel,   in.boomIn,    in.directLevel, in.directOn,      in.lr[0],
        in.lr[1],          in.fb[0],       in.fb[1],     in.stemFormat,  in.rotation,      in.spread,
        in.divergence,     in.yDivergence, in.mainAssign};
    for (int32_t n = 0; n < AudioProcessorMatrix::kAuxes; ++n) {
      f.insert(f.end(), {in.auxLevel[n], in.auxMute[n], in.auxPan[n], in.auxMode[n]});
    }
    for (int32_t n = 0; n < AudioProcessorMatrix::kSubs; ++n) f.insert(f.end(), {in.subAssign[n], in.subOffset[n]});
    f.insert(f.end(), std::begin(in.multitrackAssign), std::end(in.multitrackAssign));
    return f;
  }
  /// What the console holds and what it has sent to the processor.
  struct Console {
    int calls;
    int32_t soloMode, soloContrast;
    bool soloActive;
    std::vector<std::vector<int32_t>> stems;
    std::vector<int32_t> track0, track1;
    int32_t value;  // the parameter's own value (property 0) at the address
    bool operator==(const Console&) const = default;
  };
  Console Snapshot(int32_t module, int32_t channel, int32_t parameter) {
    Console c{processor.calls, Matrix().GetSoloMode(), Matrix().GetSoloContrast(), Matrix().IsSoloActive(), {}, {},
              {}, model.GetIntParameter(module, channel, parameter)};
    for (int32_t m : {MT_MT_BUS, MT_B_BUS, MT_M_BUS, MT_AUX_BUS, MT_SOLO_BUS}) {
      for (int32_t bus : {0, 1}) c.stems.push_back(Matrix().GetBusStems(m, bus));
    }
    c.track0 = InputFields(0);
    c.track1 = InputFields(1);
    return c;
  }
};

}  // namespace

TEST_F(ConsoleMatrix, PanLaw) {
  EXPECT_DOUBLE_EQ(Matrix().PanLaw(0), 1.0);
  EXPECT_NEAR(Matrix().PanLaw(1), 0.0, 1e-12);
  EXPECT_NEAR(20 * std::log10(Matrix().PanLaw(0.5)), -2.96, 0.01);
  EXPECT_DOUBLE_EQ(Matrix().PanLaw(-0.5), Matrix().PanLaw(0.5));
  EXPECT_NEAR(Matrix().PanLaw(3), 0.0, 1e-12);  // clamped to 1
}

TEST_F(ConsoleMatrix, ANewInputStaysSilentUntilItsLevelsArrive) {
  Set(MT_M_BUS, 0, BUS_FORMAT, 2);
  Set(MT_TRACK, 0, M_ASSIGN, 0x4000 | 0x22);
  EXPECT_EQ(Gains(0, MT_M_BUS), (GainList{kOff, kOff}));
  Set(MT_TRACK, 0, MUTE, 0);
  EXPECT_EQ(Gains(0, MT_M_BUS), (GainList{kOff, kOff}));
  Set(MT_TRACK, 0, FADER_LEVEL, -60);
  EXPECT_EQ(Gains(0, MT_M_BUS), (GainList{-60 + LawTenths(0.5), -60 + LawTenths(0.5)}));
}

TEST_F(ConsoleMatrix, MainBusPanning) {
  struct Step {
    int32_t parameter, value, property;
  };
  struct Case {
    const char* what;
    int32_t format;
    std::vector<Step> steps;
    GainList expected;
  };
  const int32_t half = LawTenths(0.5);
  const Case cases[] = {
      {"hard left on stereo", 2, {{LR_PAN, -1000, 0}}, {0, kOff}},
      {"hard right on stereo", 2, {{LR_PAN, 1000, 0}}, {kOff, 0}},
      {"centre on stereo", 2, {{LR_PAN, 0, 0}}, {half, half}},
      {"half left on stereo: a quarter of the range from L",
       2,
       {{LR_PAN, -500, 0}},
       {LawTenths(0.25), LawTenths(0.75)}},
      {"centre front on LCR", 3, {{LR_PAN, 0, 0}}, {kOff, 0, kOff}},
      {"fader and centre on LCR", 3, {{FADER_LEVEL, -100, 0}}, {kOff, -100, kOff}},
      {"half way to the left on LCR", 3, {{LR_PAN, -500, 0}}, {half, half, kOff}},
      {"mono takes everything", 1, {{LR_PAN, 700, 0}}, {0}},
      {"pan defeat", 3, {{LR_PAN, -1000, 0}, {PAN_DEFEAT, 1, 0}}, {0, 0, 0}},
      {"an unassigned speaker is silent", 2, {{M_ASSIGN, 0x4000 | 0x2, 0}}, {half, kOff}},
      {"not assigned to the bus as a whole", 2, {{M_ASSIGN, 0x22, 0}}, {kOff, kOff}},
      {"rotated half a turn, left becomes right", 2, {{LR_PAN, -1000, 0}, {ROTATE, 180, 0}}, {kOff, 0}},
      {"stem format 2 with no spread takes the second position",
       2,
       {{LR_PAN, -1000, 0}, {LR_PAN, 1000, 3}, {STEM_FORMAT, 2, 0}, {SPREAD, 0, 0}},
       {kOff, 0}},
      {"another property of a pan is ignored", 2, {{LR_PAN, -1000, 1}}, {half, half}},
      {"divergence widens a centred input to both sides", 2, {{DIVERGENCE, 1000, 0}}, {0, 0}},
      {"surround rear: Ls and Rs from a rear pan",
       5,
       {{FB_PAN, -1000, 0}, {LR_PAN, -1000, 0}},
       {kOff, kOff, kOff, 0, kOff}},
      {"the LFE leg takes the boom", 6, {{BOOM_IN, 1, 0}, {BOOM_LEVEL, -60, 0}}, {kOff, 0, kOff, kOff, kOff, -60}},
      {"the LFE leg without the boom is silent", 6, {{BOOM_LEVEL, -60, 0}}, {kOff, 0, kOff, kOff, kOff, kOff}},
      {"phase reversal leaves the gains", 2, {{PHASE, 1, 0}, {LR_PAN, -1000, 0}}, {0, kOff}},
  };
  int32_t track = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, c.format));
    ++track;
    OpenTrack(track);
    for (const Step& s : c.steps) ASSERT_TRUE(Set(MT_TRACK, track, s.parameter, s.value, s.property));
    EXPECT_EQ(Gains(track, MT_M_BUS), c.expected);
  }
  // The Cs leg of format 7 never hears the main bus: its speaker mask is empty.
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 7));
  ASSERT_TRUE(Set(MT_TRACK, track, FB_PAN, -1000));
  ASSERT_TRUE(Set(MT_TRACK, track, LR_PAN, 0));
  EXPECT_EQ(Gains(track, MT_M_BUS)[4], kOff);
  ASSERT_TRUE(Set(MT_TRACK, track, PAN_DEFEAT, 1));
  EXPECT_EQ(Gains(track, MT_M_BUS), (GainList{0, 0, 0, 0, kOff, 0, 0}));
  // Phase travels with every crosspoint.
  for (int32_t stem : Matrix().GetBusStems(MT_M_BUS, 0)) EXPECT_TRUE((processor.crosspoints[{track, stem}].phase));
}

TEST_F(ConsoleMatrix, SubAuxAndMultitrackBuses) {
  ASSERT_TRUE(Set(MT_B_BUS, 1, BUS_FORMAT, 2));
  ASSERT_TRUE(Set(MT_AUX_BUS, 3, BUS_FORMAT, 2));
  ASSERT_TRUE(Set(MT_MT_BUS, 5, BUS_FORMAT, 1));
  OpenTrack(4);
  Set(MT_TRACK, 4, FADER_LEVEL, -100);
  Set(MT_TRACK, 4, MUTE, 0);
  Set(MT_TRACK, 4, LR_PAN, -1000);
  // Sub bus 1: assigned whole, offset +3.0 dB, on the post-fader level.
  EXPECT_EQ(Gains(4, MT_B_BUS, 1), (GainList{kOff, kOff}));
  Set(MT_TRACK, 4, B_ASSIGN_0 + 1, 0x4000 | 0x22);
  Set(MT_TRACK, 4, B_OFFSET_0 + 1, 30);
  EXPECT_EQ(Gains(4, MT_B_BUS, 1), (GainList{-70, kOff}));
  // Aux 3: level -5.0 dB, unmuted; post-fader by default, its own pan (centre).
  Set(MT_TRACK, 4, AUX_LEVEL_0 + 3, -50);
  Set(MT_TRACK, 4, AUX_MUTE_0 + 3, 0);
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{-150 + LawTenths(0.5), -150 + LawTenths(0.5)}));
  Set(MT_TRACK, 4, AUX_PRE_0 + 3, 1);  // pre-fader
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{-50 + LawTenths(0.5), -50 + LawTenths(0.5)}));
  Set(MT_TRACK, 4, AUX_PRE_0 + 3, 5);  // pre-fader on the input's pan
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{-50, kOff}));
  Set(MT_TRACK, 4, AUX_PRE_0 + 3, 4);  // the input's pan alone
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{-50 + 0, kOff}));
  Set(MT_TRACK, 4, AUX_PAN_LR_0 + 3, 1000);  // the aux's own pan is not used in mode 4
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{-50, kOff}));
  Set(MT_TRACK, 4, AUX_PRE_0 + 3, 0);
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{kOff, -150}));
  Set(MT_TRACK, 4, AUX_MUTE_0 + 3, 1);
  EXPECT_EQ(Gains(4, MT_AUX_BUS, 3), (GainList{kOff, kOff}));
  // Multitrack bus 5: unpanned, on when assigned.
  EXPECT_EQ(Gains(4, MT_MT_BUS, 5), (GainList{kOff}));
  Set(MT_TRACK, 4, MTR_ASSIGN_0 + 5, 1);
  EXPECT_EQ(Gains(4, MT_MT_BUS, 5), (GainList{-100}));
}

TEST_F(ConsoleMatrix, SoloModes) {
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 1));
  ASSERT_TRUE(Set(MT_SOLO_BUS, 0, BUS_FORMAT, 1));
  ASSERT_TRUE(Set(MT_B_BUS, 0, BUS_FORMAT, 1));
  for (int32_t t : {0, 1, 2}) {
    OpenTrack(t);
    Set(MT_TRACK, t, FADER_LEVEL, -20);
    Set(MT_TRACK, t, B_ASSIGN_0, 0x4000 | 0x8);
  }
  Set(MT_TRACK, 2, SOLO_SAFE, 1);
  struct Case {
    const char* what;
    int32_t mode;
    GainList main;  // tracks 0, 1, 2 on the main bus
    GainList sub;   // on sub bus 0
    GainList solo;  // on the solo bus
  };
  const Case cases[] = {
      {"SIP dims the others but the safe", 0, {-20, -720, -20}, {-20, -720, -20}, {0, kOff, kOff}},
      {"AFL leaves them and solos after the fader", 1, {-20, -20, -20}, {-20, -20, -20}, {-20, kOff, kOff}},
      {"PFL leaves them and solos before the fader", 2, {-20, -20, -20}, {-20, -20, -20}, {0, kOff, kOff}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (Matrix().GetSoloMode() != c.mode) {
      ASSERT_TRUE(Set(MT_SOLO_BUS, 0, SOLO_MODE, c.mode));
    }
    ASSERT_TRUE(Set(MT_TRACK, 0, SOLO, 1));
    EXPECT_EQ(model.GetIntParameter(MT_SOLO_BUS, 0, SOLO_IS_ON), 1);
    EXPECT_EQ((GainList{Gains(0, MT_M_BUS)[0], Gains(1, MT_M_BUS)[0], Gains(2, MT_M_BUS)[0]}), c.main);
    EXPECT_EQ((GainList{Gains(0, MT_B_BUS)[0], Gains(1, MT_B_BUS)[0], Gains(2, MT_B_BUS)[0]}), c.sub);
    EXPECT_EQ((GainList{Gains(0, MT_SOLO_BUS)[0], Gains(1, MT_SOLO_BUS)[0], Gains(2, MT_SOLO_BUS)[0]}), c.solo);
    ASSERT_TRUE(Set(MT_TRACK, 0, SOLO, 0));
    EXPECT_EQ(model.GetIntParameter(MT_SOLO_BUS, 0, SOLO_IS_ON), 0);
    EXPECT_EQ(Gains(1, MT_M_BUS)[0], -20);
  }
  // The mode in force and modes above 2 are refused.
  EXPECT_FALSE(Set(MT_SOLO_BUS, 0, SOLO_MODE, 2));
  EXPECT_FALSE(Set(MT_SOLO_BUS, 0, SOLO_MODE, 3));
  EXPECT_EQ(model.GetIntParameter(MT_SOLO_BUS, 0, SOLO_MODE), 2);
  // The contrast applies at once while a SIP solo is active.
  ASSERT_TRUE(Set(MT_SOLO_BUS, 0, SOLO_MODE, 0));
  ASSERT_TRUE(Set(MT_TRACK, 0, SOLO, 1));
  ASSERT_TRUE(Set(MT_SOLO_BUS, 0, SOLO_CONTRAST, -300));
  EXPECT_EQ(Gains(1, MT_M_BUS)[0], -320);
  // A channel with no matrix input cannot be soloed.
  EXPECT_FALSE(Set(MT_TRACK, 150, SOLO, 1));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 150, SOLO), 0);
}

TEST_F(ConsoleMatrix, BusFormats) {
  AudioRouter& router = AudioRouter::GetInstance();
  EXPECT_FALSE(Set(MT_B_BUS, 0, BUS_FORMAT, 9));
  EXPECT_EQ(model.GetIntParameter(MT_B_BUS, 0, BUS_FORMAT), 0);
  ASSERT_TRUE(Set(MT_B_BUS, 0, BUS_FORMAT, 2));
  ASSERT_EQ(Matrix().GetBusStems(MT_B_BUS, 0).size(), 2u);
  // Each leg has its send, output and direct-out sources and its channel path.
  const int32_t leg1 = model.GetBusLegChannel(MT_B_BUS, 0, 1);
  for (int32_t p : {SEND, BUS_OUTPUT}) EXPECT_TRUE(router.FindSource(model.GetIntParameter(MT_B_BUS, leg1, p))) << p;
  Ptr<AudioDestination> path = router.FindDestination(model.EncodeParameterCode(1, MT_B_BUS, 0, RETURN));
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->HasClassName("ChannelPath"));
  // Each leg of a sub bus takes a bridge channel to the main bus.
  EXPECT_NE(Matrix().GetStem(Matrix().GetBusStems(MT_B_BUS, 0)[1]).bridge, -1);
  // Narrowing releases the second leg's endpoints.
  ASSERT_TRUE(Set(MT_B_BUS, 0, BUS_FORMAT, 1));
  EXPECT_EQ(Matrix().GetBusStems(MT_B_BUS, 0).size(), 1u);
  EXPECT_FALSE(router.FindSource(model.GetIntParameter(MT_B_BUS, leg1, SEND)));
  EXPECT_FALSE(router.FindDestination(model.EncodeParameterCode(1, MT_B_BUS, 0, RETURN)));
  // Leg walks follow the stored format of a bus master.
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 3));
  std::vector<int32_t> legs;
  for (int32_t leg = -1; Matrix().NextBusLeg(leg, MT_M_BUS, 0);) legs.push_back(leg);
  EXPECT_EQ(legs, (std::vector<int32_t>{0, 1, 2}));
  int32_t leg = -1;
  EXPECT_FALSE(Matrix().NextBusLeg(leg, MT_M_BUS, 1));  // a leg channel is no master
  EXPECT_FALSE(Matrix().NextBusLeg(leg, MT_TRACK, 0));
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 0));
  EXPECT_FALSE(Matrix().NextBusLeg(leg, MT_M_BUS, 0));
  // Stems are taken from a pool of 100 and given back.
  ASSERT_TRUE(Set(MT_B_BUS, 0, BUS_FORMAT, 0));
  for (int32_t bus = 0; bus < 12; ++bus) ASSERT_TRUE(Set(MT_MT_BUS, bus, BUS_FORMAT, 8)) << bus;
  EXPECT_TRUE(Set(MT_MT_BUS, 12, BUS_FORMAT, 4));
  EXPECT_FALSE(Set(MT_MT_BUS, 13, BUS_FORMAT, 1));  // the pool is used up
  EXPECT_TRUE(log.Contains("no stems left"));
  ASSERT_TRUE(Set(MT_MT_BUS, 0, BUS_FORMAT, 0));
  EXPECT_TRUE(Set(MT_MT_BUS, 13, BUS_FORMAT, 8));
}

TEST_F(ConsoleMatrix, SubBusesFoldIntoTheMainBus) {
  struct Case {
    const char* what;
    int32_t subFormat, mainFormat;
    std::vector<GainList> bridges;  // per sub leg, per main leg
  };
  const Case cases[] = {
      {"mono into stereo", 1, 2, {{-30, -30}}},
      {"stereo into mono", 2, 1, {{-30}, {-30}}},
      {"stereo into stereo", 2, 2, {{0, -1000}, {-1000, 0}}},
      {"stereo into 5.1", 2, 6, {{0, -1000, -1000, -1000, -1000, -1000}, {-1000, -1000, 0, -1000, -1000, -1000}}},
      {"LCR into stereo", 3, 2, {{-45, -1000}, {-45, -45}, {-1000, -45}}},
      {"LCR into LCR has no entries", 3, 3, {{-1000, -1000, -1000}, {-1000, -1000, -1000}, {-1000, -1000, -1000}}},
      {"LCRS surround into 5.1",
       4,
       6,
       {{0, -1000, -1000, -1000, -1000, -1000},
        {-1000, 0, -1000, -1000, -1000, -1000},
        {-1000, -1000, 0, -1000, -1000, -1000},
        {-1000, -1000, -1000, -30, -30, -1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, c.mainFormat));
    ASSERT_TRUE(Set(MT_B_BUS, 2, BUS_FORMAT, c.subFormat));
    ASSERT_TRUE(Set(MT_B_BUS, 2, M_ASSIGN, 1));
    const std::vector<int32_t> stems = Matrix().GetBusStems(MT_B_BUS, 2);
    ASSERT_EQ(stems.size(), c.bridges.size());
    for (std::size_t h = 0; h < stems.size(); ++h) {
      const int32_t bridge = Matrix().GetStem(stems[h]).bridge;
      GainList got;
      for (std::size_t i = 0; i < c.bridges[h].size(); ++i) got.push_back(processor.bridges[{bridge, int32_t(i)}]);
      EXPECT_EQ(got, c.bridges[h]) << "sub leg " << h;
    }
    ASSERT_TRUE(Set(MT_B_BUS, 2, M_ASSIGN, 0));
    for (int32_t s : stems) EXPECT_EQ((processor.bridges[{Matrix().GetStem(s).bridge, 0}]), -1000);
  }
}

TEST_F(ConsoleMatrix, BusMastersAndTheMeterInputs) {
  // The meters' inputs, as the metering processor registers them.
  for (int32_t p : {PHASE_METER_IN_LEFT, PHASE_METER_IN_RIGHT, VU_METER_IN_LEFT, VU_METER_IN_RIGHT}) {
    AudioRouter::GetInstance().RegisterDestination(
        Ptr<AudioDestination>(new AudioProcessorDestination(model.EncodeParameterCode(-1, MT_SYSTEM, 0, p), 11, p)),
        false);
  }
  // Hardware versions 200..220 fold the master level into the crosspoints.
  processor.SetHardwareVersion(210);
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 2));
  OpenTrack(0);
  Set(MT_TRACK, 0, LR_PAN, -1000);
  ASSERT_TRUE(Set(MT_M_BUS, 0, FADER_LEVEL, -30));
  EXPECT_EQ(Gains(0, MT_M_BUS), (GainList{-30, kOff}));
  ASSERT_TRUE(Set(MT_M_BUS, 0, MUTE, 1));
  EXPECT_EQ(Gains(0, MT_M_BUS)[0], kOff);
  // The main bus feeds the phase and VU meters from its first and last front legs.
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 3));
  const int32_t left = model.GetIntParameter(MT_M_BUS, model.GetBusLegChannel(MT_M_BUS, 0, 0), BUS_OUTPUT);
  const int32_t right = model.GetIntParameter(MT_M_BUS, model.GetBusLegChannel(MT_M_BUS, 0, 2), BUS_OUTPUT);
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, PHASE_METER_IN_LEFT), left);
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, VU_METER_IN_RIGHT), right);
  // Other versions write the level to two words of each leg.
  processor.SetHardwareVersion(330);
  processor.dspWords.clear();
  ASSERT_TRUE(Set(MT_M_BUS, 0, MUTE, 0));
  ASSERT_EQ(processor.dspWords.size(), 6u);
  // A processor that gives the legs no dynamics index: the words of the index the bus
  // definition asked for, in the dynamics processor's 1000-word blocks.
  const int32_t r = Matrix().GetBusStems(MT_M_BUS, 0)[0] + 16 + 16 + 1;
  ASSERT_GE(r, 19);
  const int32_t t = 1000 * (r / 19) + 4 * (r % 19);
  EXPECT_EQ(processor.dspWords[0], std::make_tuple(t + 544, -30.0, 1));
  EXPECT_EQ(processor.dspWords[1], std::make_tuple(t + 312, 1.0, 0));
}

TEST_F(ConsoleMatrix, OnlyPropertyZeroReachesTheConsole) {
  // A console where every handler has something to send: each bus kind defined, a
  // track on all of them with its direct out and record level, another track soloed.
  for (int32_t m : {MT_M_BUS, MT_B_BUS, MT_AUX_BUS, MT_SOLO_BUS}) ASSERT_TRUE(Set(m, 0, BUS_FORMAT, 2));
  ASSERT_TRUE(Set(MT_MT_BUS, 0, BUS_FORMAT, 1));
  OpenTrack(0);
  OpenTrack(1);
  Set(MT_TRACK, 0, B_ASSIGN_0, 0x4000 | 0x22);
  Set(MT_TRACK, 0, AUX_LEVEL_0, 0);
  Set(MT_TRACK, 0, AUX_MUTE_0, 0);
  Set(MT_TRACK, 0, MTR_ASSIGN_0, 1);
  Set(MT_TRACK, 0, DIR_OUT_ON, 1);
  Matrix().SetRecordChannel(0, 5);
  ASSERT_TRUE(Set(MT_TRACK, 1, SOLO, 1));
  const int32_t monitorLeg = model.GetBusLegChannel(MT_MONITORING, 0, 0);

  struct Case {
    int32_t module, channel, parameter, value;
    bool sends;  // property 0 sends something to the processor
  };
  const Case cases[] = {
      {MT_TRACK, 0, FADER_LEVEL, -50, true},
      {MT_TRACK, 0, PHASE, 1, true},
      {MT_TRACK, 0, TRIM, 55, true},
      {MT_TRACK, 0, LR_PAN, -300, true},
      {MT_TRACK, 0, FB_PAN, 200, true},
      {MT_TRACK, 0, ROTATE, 90, true},
      {MT_TRACK, 0, SPREAD, 500, true},
      {MT_TRACK, 0, CH_LINK, 1, false},
      {MT_TRACK, 0, STEM_FORMAT, 2, true},
      {MT_TRACK, 0, DIVERGENCE, 300, true},
      {MT_TRACK, 0, DIVERGENCE_MODE, 1, true},
      {MT_TRACK, 0, PAN_DEFEAT, 1, true},
      {MT_TRACK, 0, SOLO_SAFE, 1, true},
      {MT_TRACK, 0, SOLO, 1, true},
      {MT_TRACK, 0, AUX_LEVEL_0, -60, true},
      {MT_TRACK, 0, AUX_PAN_LR_0, -500, true},
      {MT_TRACK, 0, AUX_PRE_0, 1, true},
      {MT_TRACK, 0, AUX_MUTE_0, 1, true},
      {MT_TRACK, 0, B_OFFSET_0, -15, true},
      {MT_TRACK, 0, B_ASSIGN_0, 0, true},
      {MT_TRACK, 0, MTR_ASSIGN_0, 0, true},
      {MT_TRACK, 0, M_ASSIGN, 0x4000 | 0x2, true},
      {MT_TRACK, 0, BOOM_LEVEL, -100, true},
      {MT_TRACK, 0, BOOM_IN, 1, true},
      {MT_TRACK, 0, BOOM_PRE, 1, true},
      {MT_TRACK, 0, DIR_LEVEL, -30, true},
      {MT_TRACK, 0, DIR_OUT_POINT, 1, true},
      {MT_TRACK, 0, DIR_OUT_ON, 0, true},
      {MT_TRACK, 0, RECORD_LEVEL, 35, true},
      {MT_TRACK, 0, MUTE, 1, true},
      {MT_M_BUS, 0, FADER_LEVEL, -30, true},  // bus paths
      {MT_B_BUS, 0, MUTE, 1, true},
      {MT_B_BUS, 0, M_ASSIGN, 1, true},
      {MT_SOLO_BUS, 0, SOLO_CONTRAST, -300, true},
      {MT_SOLO_BUS, 0, SOLO_MODE, 1, true},
      {MT_SOLO_BUS, 0, SOLO_IS_ON, 0, false},
      {MT_AUX_BUS, 1, BUS_FORMAT, 2, true},
      {MT_MONITORING, 0, MON_LEVEL, -100, true},
      {MT_MONITORING, 0, DIM_LEVEL, -200, true},
      {MT_MONITORING, 0, FIXED_LEVEL, -400, true},
      {MT_MONITORING, 0, DIM_ON, 1, true},
      {MT_MONITORING, 0, FIXED_ON, 1, true},
      {MT_MONITORING, 0, MON_MUTE, 1, true},
      {MT_MONITORING, 0, MON_PHASE, 1, true},
      {MT_MONITORING, monitorLeg, OP_TRIM, 20, true},
      {MT_MONITORING, monitorLeg, MON_PHASE, 1, true},
      {MT_MONITORING, monitorLeg, MON_MUTE, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "module " << c.module << " channel " << c.channel << " parameter "
                                    << c.parameter << " = " << c.value);
    const Console before = Snapshot(c.module, c.channel, c.parameter);
    ASSERT_NE(before.value, c.value);
    EXPECT_TRUE(Set(c.module, c.channel, c.parameter, c.value, 1));
    EXPECT_EQ(model.GetIntParameter(c.module, c.channel, c.parameter, 1), c.value);
    EXPECT_TRUE(Snapshot(c.module, c.channel, c.parameter) == before);
    EXPECT_TRUE(Set(c.module, c.channel, c.parameter, c.value, 0));
    const Console after = Snapshot(c.module, c.channel, c.parameter);
    EXPECT_EQ(after.value, c.value);
    EXPECT_EQ(after.calls != before.calls, c.sends);
  }

  // Every parameter a matrix handler takes, at every address that carries it: another
  // property is accepted and changes nothing, even values property 0 would refuse.
  const std::pair<int32_t, int32_t> addresses[] = {{MT_TRACK, 0},    {MT_LIVE, 0},       {MT_MT_BUS, 0},
                                                   {MT_B_BUS, 0},    {MT_M_BUS, 0},      {MT_AUX_BUS, 0},
                                                   {MT_SOLO_BUS, 0}, {MT_MONITORING, 0}, {MT_MONITORING, monitorLeg}};
  int handled = 0;
  for (int32_t p = 0; p < 550; ++p) {
    if (dynamic_cast<MatrixParHandler*>(model.GetIntParameterHandler(p)) == nullptr) continue;
    ++handled;
    int tried = 0;
    for (const auto& [module, channel] : addresses) {
      if (!model.IsParameterValid(kInt, p, module, channel)) continue;
      ++tried;
      for (int32_t value : {1, 9, -1000}) {
        const Console before = Snapshot(module, channel, p);
        EXPECT_TRUE(Set(module, channel, p, value, 1)) << p << " at " << module << ":" << channel;
        EXPECT_TRUE(Snapshot(module, channel, p) == before) << p << " at " << module << ":" << channel;
      }
    }
    EXPECT_GT(tried, 0) << p;
  }
  EXPECT_GT(handled, 180);
}

TEST_F(ConsoleMatrix, DirectOutTrimAndRecordLevels) {
  OpenTrack(3);
  Set(MT_TRACK, 3, FADER_LEVEL, -100);
  Set(MT_TRACK, 3, DIR_LEVEL, -30);
  EXPECT_EQ(processor.recordLevels[3], kOff);  // off
  Set(MT_TRACK, 3, DIR_OUT_ON, 1);
  EXPECT_EQ(processor.recordLevels[3], -30);  // pre-fader by default
  Set(MT_TRACK, 3, DIR_OUT_POINT, 1);
  EXPECT_EQ(processor.recordLevels[3], -130);  // post-fader
  Set(MT_LIVE, 4, TRIM, 25);
  EXPECT_EQ(processor.recordLevels[1004], 25);
  Set(MT_TRACK, 3, TRIM, -15);
  EXPECT_EQ(processor.recordLevels[4003], -15);
  Set(MT_TRACK, 3, RECORD_LEVEL, 12);
  EXPECT_EQ(processor.recordLevels.count(3007), 0u);
  processor.SetTrackRecordChannel(3, 7);
  EXPECT_EQ(processor.recordLevels[3007], 12);
  Set(MT_TRACK, 3, RECORD_LEVEL, 35);
  EXPECT_EQ(processor.recordLevels[3007], 35);
}

TEST_F(ConsoleMatrix, HandlerTexts) {
  struct Case {
    int32_t module, parameter, value;
    const char16_t* text;
  };
  const Case cases[] = {
      {MT_TRACK, LR_PAN, -255, u"25 %L"},
      {MT_TRACK, LR_PAN, 0, u"Centre"},
      {MT_TRACK, LR_PAN, 1000, u"100 %R"},
      {MT_TRACK, FB_PAN, -1000, u"100 %B"},
      {MT_TRACK, FB_PAN, 500, u"50 %F"},
      {MT_TRACK, FADER_LEVEL, -105, u"-10.5 dB"},
      {MT_TRACK, MUTE, 1, u"MUTE"},
      {MT_TRACK, MUTE, 0, u"UN-MUTE"},
      {MT_TRACK, PHASE, 1, u"Reversed"},
      {MT_TRACK, PAN_DEFEAT, 1, u"PAN OUT"},
      {MT_TRACK, DIVERGENCE_MODE, 0, u"1D"},
      {MT_TRACK, SOLO, 1, u"SOLO"},
      {MT_TRACK, SOLO_SAFE, 0, u"NOT SOLO-SAFE"},
      {MT_SOLO_BUS, SOLO_MODE, 1, u"AFL"},
      {MT_SOLO_BUS, SOLO_MODE, 7, u"ERROR"},
      {MT_SOLO_BUS, SOLO_IS_ON, 1, u"SOLO ON"},
      {MT_B_BUS, BUS_FORMAT, 6, u"Format:6"},
      {MT_TRACK, AUX_PRE_0 + 2, 0, u"POST"},
      {MT_TRACK, M_ASSIGN, 0x4001, u"ON"},
      {MT_TRACK, B_ASSIGN_0, 2, u"OFF"},
      {MT_TRACK, B_OFFSET_0, -15, u"-1.5"},
      {MT_TRACK, RECORD_LEVEL, 35, u"3.5"},
      {MT_TRACK, RECORD_LEVEL, -5, u"-0.5"},
      {MT_TRACK, BOOM_IN, 0, u"OUT"},
      {MT_MONITORING, DIM_ON, 1, u"DIM"},
      {MT_MONITORING, FIXED_ON, 0, u"Variable"},
      {MT_MONITORING, MON_LEVEL, -150, u"-15.0 dB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValueText(c.module, 0, c.parameter, c.value), std::u16string(c.text)) << c.parameter << " " << c.value;
  }
}

TEST_F(ConsoleMatrix, MonitorLegs) {
  struct Step {
    int32_t channel, parameter, value;
  };
  const int32_t leg2 = model.GetBusLegChannel(MT_MONITORING, 0, 2);
  const int32_t leg5 = model.GetBusLegChannel(MT_MONITORING, 0, 5);
  struct Case {
    const char* what;
    Step step;
    GainList legs;
  };
  const Case cases[] = {
      {"monitor level", {0, MON_LEVEL, -100}, {-100, -100, -100, -100, -100, -100, -100, -100}},
      {"dim", {0, DIM_ON, 1}, {-250, -250, -250, -250, -250, -250, -250, -250}},
      {"mute lowers all by 90 dB", {0, MON_MUTE, 1}, {-1000, -1000, -1000, -1000, -1000, -1000, -1000, -1000}},
      {"dim off", {0, DIM_ON, 0}, {-1000, -1000, -1000, -1000, -1000, -1000, -1000, -1000}},
      {"unmute", {0, MON_MUTE, 0}, {-100, -100, -100, -100, -100, -100, -100, -100}},
      {"a leg's trim", {leg5, OP_TRIM, 60}, {-100, -100, -100, -100, -100, -40, -100, -100}},
      {"a muted leg goes 100 dB further down", {leg2, MON_MUTE, 1}, {-100, -100, -1000, -100, -100, -40, -100, -100}},
      {"fixed level", {0, FIXED_ON, 1}, {-500, -500, -1000, -500, -500, -440, -500, -500}},
      {"no leg above +5 dB", {0, FIXED_LEVEL, 40}, {40, 40, -960, 40, 40, 50, 40, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Set(MT_MONITORING, c.step.channel, c.step.parameter, c.step.value));
    GainList got;
    for (int32_t k = 0; k < 8; ++k) got.push_back(processor.monitors[{0, k}].first);
    EXPECT_EQ(got, c.legs);
  }
  ASSERT_TRUE(Set(MT_MONITORING, leg5, MON_PHASE, 1));
  EXPECT_TRUE((processor.monitors[{0, 5}].second));
  EXPECT_FALSE(Set(MT_MONITORING, leg5, MON_LEVEL, 0));  // a leg has no level of its own
  // Monitor 1 is independent.
  ASSERT_TRUE(Set(MT_MONITORING, 1, MON_LEVEL, -200));
  EXPECT_EQ((processor.monitors[{1, 0}].first), -200);
  EXPECT_EQ((processor.monitors[{0, 0}].first), 40);
}

TEST_F(ConsoleMatrix, JoggingDimsTheMonitor) {
  Set(MT_TCS, 0, JOG_STYLE, 0);
  Set(MT_TCS, 0, JOG_DIM_LINK, 1);
  EXPECT_EQ(model.GetIntParameter(MT_MONITORING, 0, DIM_ON), 0);
  Set(MT_TCS, 0, TRANSPORT_MODE, 2);
  EXPECT_EQ(model.GetIntParameter(MT_MONITORING, 0, DIM_ON), 1);
  Set(MT_TCS, 0, TRANSPORT_MODE, 1);
  EXPECT_EQ(model.GetIntParameter(MT_MONITORING, 0, DIM_ON), 0);
  // Dimmed by hand first: jogging leaves it, and stopping does not undim it.
  Set(MT_MONITORING, 0, DIM_ON, 1);
  Set(MT_TCS, 0, TRANSPORT_MODE, 2);
  Set(MT_TCS, 0, TRANSPORT_MODE, 1);
  EXPECT_EQ(model.GetIntParameter(MT_MONITORING, 0, DIM_ON), 1);
  // A style the link does not name does not dim.
  Set(MT_MONITORING, 0, DIM_ON, 0);
  Set(MT_TCS, 0, JOG_STYLE, 1);
  Set(MT_TCS, 0, TRANSPORT_MODE, 2);
  EXPECT_EQ(model.GetIntParameter(MT_MONITORING, 0, DIM_ON), 0);
}

TEST_F(ConsoleMatrix, AConfigurationChangeDefinesTheBusesAgain) {
  ASSERT_TRUE(Set(MT_M_BUS, 0, BUS_FORMAT, 2));
  OpenTrack(2);
  OpenTrack(10);
  ASSERT_TRUE(Set(MT_TRACK, 2, SOLO, 1));
  ASSERT_TRUE(Set(MT_TRACK, 10, SOLO, 1));
  manager.SetPlayTrackCap(-1);
  manager.ChangeEngineConfig(4, EngineDescription{320});  // four play tracks
  EXPECT_EQ(Matrix().GetBusStems(MT_M_BUS, 0).size(), 2u);
  EXPECT_EQ(Matrix().GetBridgeChannelCount(), 56);
  // Solos beyond the new track count are cleared; the others are applied again.
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 10, SOLO), 0);
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 2, SOLO), 1);
  EXPECT_TRUE(Matrix().IsSoloActive());
  EXPECT_FALSE(Matrix().GetInput(10).solo);
  // The main bus's endpoints were made afresh, and crosspoints flow with the flag set again.
  EXPECT_TRUE(AudioRouter::GetInstance().FindSource(
      model.GetIntParameter(MT_M_BUS, model.GetBusLegChannel(MT_M_BUS, 0, 1), BUS_OUTPUT)));
  Set(MT_TRACK, 2, LR_PAN, -1000);
  EXPECT_TRUE((processor.crosspoints[{2, Matrix().GetBusStems(MT_M_BUS, 0)[0]}].flag));
}

TEST(MatrixBeforeConfiguration, KeepsTheFormatForTheFirstConfiguration) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  ConsoleProcessor processor;
  processor.CreateProcessors();
  EXPECT_TRUE(model.SetIntParameter(MT_M_BUS, 0, BUS_FORMAT, 2));
  EXPECT_TRUE(processor.GetMatrix()->GetBusStems(MT_M_BUS, 0).empty());
  EXPECT_FALSE(model.SetIntParameter(MT_M_BUS, 0, BUS_FORMAT, 9));
  manager.ChangeEngineConfig(0, EngineDescription{320});
  EXPECT_EQ(processor.GetMatrix()->GetBusStems(MT_M_BUS, 0).size(), 2u);
  processor.DestroyProcessors();
  AudioRouter::GetInstance().Clear();
}

TEST(ConsoleEndpoints, GoWithTheProcessor) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  ResourceManager manager(&model);
  AudioRouter& router = AudioRouter::GetInstance();
  {
    ConsoleProcessor processor;
    processor.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{320});
    ASSERT_TRUE(model.SetIntParameter(MT_M_BUS, 0, BUS_FORMAT, 2));
    ASSERT_TRUE(model.SetIntParameter(MT_B_BUS, 3, BUS_FORMAT, 6));
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 1, PATH_MODE, 1));
    ASSERT_TRUE(model.SetIntParameter(MT_LIVE, 2, PATH_MODE, 3));
    EXPECT_EQ(router.CountSources(), 2 * 3 + 6 * 3 + 2);  // send, output, direct out per leg; two channel sends
    EXPECT_EQ(router.CountDestinations(), 2 + 6 + 2);
  }
  EXPECT_EQ(router.CountSources(), 0);
  EXPECT_EQ(router.CountDestinations(), 0);
  router.Clear();
}
