// The built-in module and parameter tables as the store sees them.
#include <gtest/gtest.h>

#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioTables.h"
#include "mixer/StudioTypes.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

// Checks the built-in tables through StudioModel's own queries and the free group functions. A
// hand-picked set of rows is compared property by property on a model that is never started, since
// type lookups work from construction. The cell, bus and mask tests call StartUp first and
// ShutDown last. The group test needs no model at all, because it reads the static table directly.
// Where a lookup fails, the tests check the returned value and, in most cases, the text written to
// the log.
struct TypeRow {
  int32_t id;
  const char16_t* idName;
  int32_t kind, valueType, minimum, maximum, defaultValue, flags;
};

}  // namespace

TEST(StudioTables, ParameterRowsKeepTheirRangesDefaultsAndFlags) {
  StudioModel model;
  const TypeRow rows[] = {
      {FADER_LEVEL, u"FADER_LEVEL", kInt, kLevel, -1000, 100, -1000, 0},
      {LR_PAN, u"LR_PAN", kInt, kPlainNumber, -1000, 1000, 0, 0},
      {FB_PAN, u"FB_PAN", kInt, kPlainNumber, -1000, 1000, 1000, 0},
      {UD_PAN, u"UD_PAN", kInt, kPlainNumber, -1000, 1000, 0, 0},
      {BAND_IN_0, u"BAND_IN_0", kInt, kPlainNumber, 0, 1, 1, 0},
      {BAND_IN_3, u"BAND_IN_3", kInt, kPlainNumber, 0, 1, 1, 0},
      {BAND_IN_4, u"BAND_IN_4", kInt, kPlainNumber, 0, 1, 0, 0},
      {RSC_EQ_ELEMENTS, u"RSC_EQ_ELEMENTS", kInt, kPlainNumber, 0, 0, 234, 0},
      {RSC_DYN_ELEMENTS, u"RSC_DYN_ELEMENTS", kInt, kPlainNumber, 0, 0, 304, 0},
      {USER_NAME, u"USER_NAME", kText, kNameText, 0, 0, 0, 0},
      {PREROLL, u"PREROLL", kPtu, kTime, 0, 0, 0, 0x300},
      {SAMPLE_RATE, u"SAMPLE_RATE", kInt, kSwitch, 0, 2, 0, 0x300},
      {JUMP_FRAMES, u"JUMP_FRAMES ", kInt, kPlainNumber, 0, 99, 1, 0x100},
      {SOLO_FOLLOWS_SELECT, u"SOLO_FOLLOWS_SELECT ", kInt, kSwitch, 0, 1, 0, 0},
      {CH_INPUT, u"CH_INPUT", kInt, kPatchInput, 0, 0, 0, 0},
      {SEND, u"SEND", kInt, kPatchSource, 0, 0, 0, 0},
      {SESSION_OPEN, u"SESSION_OPEN", kInt, kSwitch, -3, 0, 0, 0},
      {RANGE_AUTO_CLEAR, u"RANGE_AUTO_CLEAR", kInt, kSwitch, 0, 0, 0, 0x100},
  };
  for (const TypeRow& row : rows) {
    SCOPED_TRACE(row.id);
    ParameterType* type = model.GetParameterType(row.id);
    // A missing type must end the test here, because the next line reads through the pointer.
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::u16string(type->idName), row.idName);
    // The property numbers are positions, not names: 0 is the kind, 1 the value type, 3 and 4 the
    // range, 5 the default and 6 the flags. FADER_LEVEL, for example, must answer -1000 for 3, 100
    // for 4 and -1000 for 5.
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 0), row.kind);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 1), row.valueType);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 3), row.minimum);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 4), row.maximum);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 5), row.defaultValue);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 6), row.flags);
    EXPECT_EQ(model.GetParameterTypeProperty(row.id, 2), 0);
  }
  // Id 550 has no type even though 551 is the first id handed to a parameter type made at run
  // time.
  EXPECT_EQ(model.GetParameterType(550), nullptr);
  // Display names count from one while ids count from zero, so AUX_LEVEL_23 reads Aux24 and
  // BAND_IN_4 reads Band5. B_PRE_7 shows its id name unchanged.
  EXPECT_EQ(std::u16string(model.GetParameterType(AUX_LEVEL_23)->displayName), u"Aux24 Send Level");
  EXPECT_EQ(std::u16string(model.GetParameterType(BAND_IN_4)->displayName), u"EQ Band5 IN");
  EXPECT_EQ(std::u16string(model.GetParameterType(B_PRE_7)->displayName), u"B_PRE_7");
}

TEST(StudioTables, StartUpMakesOneCellPerChannelOfEveryCarriedParameter) {
  // The sum over the module table of channels (nine per bus) times the parameters the
  // mask table gives each module.
  StudioModel model;
  model.StartUp();
  // The total moves with any change to a channel count or a mask: one more parameter on MT_TRACK,
  // with its 192 channels, would add 192 cells.
  EXPECT_EQ(model.GetStaticCellCount(), 236607);
  // Defaults are the table's, read without handlers.
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 0, FB_PAN), 1000);
  // Channel 191 is the last of the 192 track channels, so this also shows that the defaults reach
  // the end of the range.
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 191, FADER_LEVEL), -1000);
  EXPECT_EQ(model.GetIntParameter(MT_SYSTEM, 0, RSC_EQ_ELEMENTS), 234);
  EXPECT_EQ(model.GetIntParameter(MT_MT_BUS, 0, BAND_IN_3), 1);
  EXPECT_EQ(model.GetIntParameter(MT_MT_BUS, 0, BAND_IN_4), 0);
  EXPECT_EQ(model.GetIntParameter(MT_TCS, 0, JUMP_FRAMES), 1);
  model.ShutDown();
}

TEST(StudioTables, ModulePropertiesCountBusesNotTheirNineChannels) {
  StudioModel model;
  model.StartUp();
  EXPECT_EQ(model.GetModuleProperty(MT_M_BUS, 0), 1);
  // The type stores channels and the property reports buses: 9 channels at nine per bus make the 1
  // above.
  EXPECT_EQ(model.GetModuleType(MT_M_BUS)->channelCount, 9);
  EXPECT_EQ(model.GetModuleProperty(MT_AUX_BUS, 0), 24);
  EXPECT_EQ(model.GetModuleProperty(MT_AUX_BUS, 1), 4);
  EXPECT_EQ(model.GetModuleProperty(MT_AUX_BUS, 2), 2);
  EXPECT_EQ(model.GetModuleProperty(MT_TRACK, 0), 192);
  EXPECT_EQ(model.GetModuleProperty(MT_TRACK, 1), 96);
  EXPECT_EQ(model.GetModuleProperty(MT_TRACK, 2), 1);
  EXPECT_EQ(model.GetModuleProperty(MT_METERING, 0), 511);
  // An unknown property number answers 0 instead of failing.
  EXPECT_EQ(model.GetModuleProperty(MT_TRACK, 7), 0);
  EXPECT_EQ(model.GetModuleProperty(MT_LAST_STATIC_MODULE, 0), 0);
  model.ShutDown();
}

TEST(StudioTables, GroupsOfConsecutiveIds) {
  LogCapture log;
  EXPECT_EQ(GetGroupParBase(250), 248);  // AUX_MUTE_2 -> AUX_MUTE_0
  EXPECT_EQ(GetGroupParBase(224), 224);
  // The index is the distance from the group's base: 250 - 248 = 2.
  EXPECT_EQ(GetGroupParIndex(250), 2);
  // The group at 224 has 24 members, so index 23 gives 224 + 23 = 247. Index 24 would land on 248,
  // the first id of the next group, and is refused with 0.
  EXPECT_EQ(GetGroupParameter(23, 224), 247);
  EXPECT_EQ(GetGroupParameter(24, 224), 0);
  EXPECT_EQ(GetEqBandCount(), 8);
  EXPECT_EQ(GetGroupParBase(1), 0);
  EXPECT_TRUE(log.Contains("Incorrect parameterId in GetGroupParBase"));
  // The failure value is -1 here because 0 is the index of a group's first member.
  EXPECT_EQ(GetGroupParIndex(600), -1);
  EXPECT_TRUE(log.Contains("Incorrect parameterId in GetGroupParIndex"));
  // Every group: 17 of them, each a run of ids counted from its first member.
  int groups = 0;
  for (int32_t p = 0; p < kStaticParameterTypeCount; ++p) {
    // The count stands only on a group's first row. If a later member carried one too, the inner
    // loop would expect that member to be its own base and fail.
    const int32_t n = GetStaticParameterTypeEntry(p).groupCount;
    if (n == 0) continue;
    ++groups;
    for (int32_t k = 0; k < n; ++k) EXPECT_EQ(GetGroupParBase(p + k), p);
  }
  EXPECT_EQ(groups, 17);
}

TEST(StudioTables, UnmaskedParametersAreNotInAnyModule) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  EXPECT_FALSE(model.ParameterValid(MT_TRACK, 0, AUX_PAN_FB_0, kInt, false));
  // The numbers in the message are module, channel, parameter and kind, so MT_TRACK is 0,
  // AUX_PAN_FB_0 is 296 and kInt is 1.
  EXPECT_TRUE(log.Contains("StudioModel::ParameterValid(0, 0, 296, 1) - parameter not in module "
                           "(MT_TRACK::AUX_PAN_FB_0)"));
  for (int32_t m = 0; m < kStaticModuleTypeCount; ++m) {
    // IsParameterValid takes kind, parameter, module, channel, whereas ParameterValid above takes
    // module, channel, parameter, kind.
    EXPECT_FALSE(model.IsParameterValid(kInt, PAR_NONE, m, 0));
    EXPECT_FALSE(model.IsParameterValid(kInt, AUX_PAN_UD_23, m, 0));
  }
  model.ShutDown();
}
