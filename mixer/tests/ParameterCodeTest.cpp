// Parameter codes and the patch table.
#include <gtest/gtest.h>

#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

class Codes : public ::testing::Test {
 protected:
  Codes() {
    model.StartUp();
    // The patch table is kept by the store; no router is wanted here.
    model.RegisterIntParameterHandler(RETURN, &handler);
    model.RegisterIntParameterHandler(CH_INPUT, &handler);
  }
  ~Codes() override { model.ShutDown(); }

  LogCapture log;
  StudioModel model;
  RecordingHandler handler;
};

constexpr uint32_t kLeg = 1u << 30;

}  // namespace

TEST_F(Codes, EncodeAndDecode) {
  struct Case {
    const char* what;
    int32_t leg, module, channel, parameter;
    int32_t code;
    int32_t module2, channel2, parameter2;  // decoded
  };
  const Case cases[] = {
      {"plain", -1, 3, 7, 22, 22 * 262144 + 7 * 256 + 3, 3, 7, 22},
      {"plain, last channel of a track", -1, MT_TRACK, 191, SEND, SEND * 262144 + 191 * 256, MT_TRACK, 191, SEND},
      {"dynamic parameter ids keep their sign bit out", -1, 40, 2, 1999, 1999 * 262144 + 2 * 256 + 40, 40, 2, 1999},
      {"sub bus, 8 buses: channel 10 is bus 2 leg 0", -1, MT_B_BUS, 10, RETURN,
       int32_t((((uint32_t(RETURN) * 64 + 0) * 64 + 2) * 64 + 5) | kLeg), MT_B_BUS, 10, RETURN},
      {"sub bus leg 7 of bus 7", -1, MT_B_BUS, 7 + 8 * 8, SEND,
       int32_t((((uint32_t(SEND) * 64 + 7) * 64 + 7) * 64 + 5) | kLeg), MT_B_BUS, 71, SEND},
      {"main bus leg 2", -1, MT_M_BUS, 3, BUS_OUTPUT, int32_t((((uint32_t(BUS_OUTPUT) * 64 + 2) * 64) * 64 + 6) | kLeg),
       MT_M_BUS, 3, BUS_OUTPUT},
      {"a bus master has a code of its own", -1, MT_B_BUS, 2, SEND,
       int32_t((((uint32_t(SEND) * 64 + 63) * 64 + 2) * 64 + 5) | kLeg), MT_B_BUS, 2, SEND},
      {"bus master 0", -1, MT_AUX_BUS, 0, RETURN, int32_t((((uint32_t(RETURN) * 64 + 63) * 64) * 64 + 7) | kLeg),
       MT_AUX_BUS, 0, RETURN},
      {"an explicit leg", 1, MT_MT_BUS, 4, SEND, int32_t((((uint32_t(SEND) * 64 + 1) * 64 + 4) * 64 + 4) | kLeg),
       MT_MT_BUS, 4 + 48 * 2, SEND},
      {"a leg code of a module that is no bus decodes to channel 0", 2, MT_TRACK, 5, SEND,
       int32_t((((uint32_t(SEND) * 64 + 2) * 64 + 5) * 64) | kLeg), MT_TRACK, 0, SEND},
      {"a leg code of a dynamic module decodes to channel 0", 0, 30, 1, 600,
       int32_t((((600u * 64) * 64 + 1) * 64 + 30) | kLeg), 30, 0, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t code = model.EncodeParameterCode(c.leg, c.module, c.channel, c.parameter);
    EXPECT_EQ(code, c.code);
    int32_t m = -9, ch = -9, p = -9;
    model.DecodeParameterCode(code, m, ch, p);
    EXPECT_EQ(m, c.module2);
    EXPECT_EQ(ch, c.channel2);
    EXPECT_EQ(p, c.parameter2);
  }
}

TEST_F(Codes, EveryBusChannelHasADistinctCodeThatDecodesBack) {
  for (int32_t module :
       {int32_t(MT_MT_BUS), int32_t(MT_B_BUS), int32_t(MT_M_BUS), int32_t(MT_AUX_BUS), int32_t(MT_SOLO_BUS)}) {
    std::set<int32_t> codes;
    const int32_t channels = model.GetModuleProperty(module, 0) * kChannelsPerBus;
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t code = model.EncodeParameterCode(-1, module, c, SEND);
      EXPECT_TRUE(codes.insert(code).second) << module << " " << c;
      int32_t m = 0, ch = 0, p = 0;
      model.DecodeParameterCode(code, m, ch, p);
      EXPECT_EQ(m, module);
      EXPECT_EQ(ch, c);
      EXPECT_EQ(p, SEND);
    }
  }
}

TEST_F(Codes, PatchTableWalk) {
  const int32_t source = model.GetIntParameter(MT_TRACK, 0, SEND);
  ASSERT_TRUE(model.SetIntParameter(MT_RET, 9, RETURN, source));
  ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 4, CH_INPUT, source));
  ASSERT_TRUE(model.SetIntParameter(MT_LIVE, 2, RETURN, source));
  EXPECT_EQ(model.CountPatches(source), 3);
  EXPECT_EQ(model.CountPatches(model.GetIntParameter(MT_TRACK, 1, SEND)), 0);

  // Destinations come in code order: parameter first, then channel, then module.
  struct Step {
    int32_t module, channel, parameter;
  };
  const Step expected[] = {{MT_TRACK, 4, CH_INPUT}, {MT_LIVE, 2, RETURN}, {MT_RET, 9, RETURN}};
  int32_t m = -1, c = 0, p = 0;
  for (const Step& s : expected) {
    ASSERT_TRUE(model.NextPatchedDestination(source, m, c, p));
    EXPECT_EQ(m, s.module);
    EXPECT_EQ(c, s.channel);
    EXPECT_EQ(p, s.parameter);
  }
  EXPECT_FALSE(model.NextPatchedDestination(source, m, c, p));  // the last
  m = MT_RET, c = 8, p = RETURN;
  EXPECT_FALSE(model.NextPatchedDestination(source, m, c, p));  // not in the set
  m = -1;
  EXPECT_FALSE(model.NextPatchedDestination(12345, m, c, p));  // no entry

  // An emptied entry stays, with nothing to walk.
  for (const Step& s : expected) ASSERT_TRUE(model.SetIntParameter(s.module, s.channel, s.parameter, 0));
  EXPECT_EQ(model.CountPatches(source), 0);
  EXPECT_EQ(model.GetPatchTable().count(source), 1u);
  m = -1;
  EXPECT_FALSE(model.NextPatchedDestination(source, m, c, p));
}
