// Dynamic module types, parameter types and instances, and the type walks.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/ValueCell.h"
#include "mixer/tests/StudioTestSupport.h"

using namespace studio;

namespace {

// Drives the store's run-time types from creation to deletion. Each test gets a freshly started
// model, which is why the tests can name ids outright: the first new module type is 25 and the
// first new parameter type 551. The usual path is to create a module type, give it parameter
// types, create an instance, and then reach its cells by module, instance and parameter. Refused
// calls answer with 0, false or null, and many of them also write a log line that the tests look
// for.
class StudioTypes : public ::testing::Test {
 protected:
  StudioTypes() { model.StartUp(); }
  // Declared before the model so that it is already capturing when StartUp runs and is destroyed
  // after the model.
  LogCapture log;
  StudioModel model;
};

}  // namespace

TEST_F(StudioTypes, ModuleTypesAreFoundByNameAndGetTheLowestFreeId) {
  EXPECT_EQ(model.CreateModuleType(u"Reverb"), 25);
  // Asking for a name that exists returns the id it already has; no second type is made.
  EXPECT_EQ(model.CreateModuleType(u"Reverb"), 25);
  EXPECT_EQ(model.CreateModuleType(u"reverb"), 26);  // names compare case-sensitively
  EXPECT_EQ(model.CreateModuleType(u"Delay"), 27);
  EXPECT_EQ(model.GetModuleProperty(25, 2), kFormatDynamic);
  EXPECT_EQ(model.GetModuleProperty(25, 0), 0);
  // Each module type owns the mask bit of its own id. The 64-bit one keeps the shift valid for ids
  // past 31.
  EXPECT_EQ(model.GetModuleType(25)->moduleMask, uint64_t(1) << 25);
  model.DeleteModuleType(26);
  EXPECT_EQ(model.GetModuleType(26), nullptr);
  // 26 was freed by the deletion, so it is used again before 28.
  EXPECT_EQ(model.CreateModuleType(u"Chorus"), 26);
  model.DeleteModuleType(99);
  EXPECT_TRUE(log.Contains("Trying to delete module type 99 which doesnt exist"));
  // A 40-character name is kept as its first 31.
  const int32_t longId = model.CreateModuleType(u"0123456789012345678901234567890123456789");
  EXPECT_EQ(std::u16string(model.GetModuleType(longId)->displayName), u"0123456789012345678901234567890");
}

TEST_F(StudioTypes, ModuleIdWalkByFormat) {
  const int32_t a = model.CreateModuleType(u"A");
  const int32_t b = model.CreateModuleType(u"B");
  std::vector<int32_t> statics, dynamics, buses;
  // A walk starts at -1 because 0 is a real id, MT_TRACK. Each call moves id to the next match,
  // and false ends the loop.
  for (int32_t id = -1; model.NextModuleId(7, id);) statics.push_back(id);
  for (int32_t id = -1; model.NextModuleId(8, id);) dynamics.push_back(id);
  // The first argument is a mask of formats. MT_AUX_BUS reports format 2 and is found under 1 << 2
  // = 4. The 7 above covers the three static bits and leaves out 8, the dynamic one.
  for (int32_t id = -1; model.NextModuleId(4, id);) buses.push_back(id);
  EXPECT_EQ(statics.size(), 24u);
  EXPECT_EQ(dynamics, (std::vector<int32_t>{a, b}));
  EXPECT_EQ(buses, (std::vector<int32_t>{MT_MT_BUS, MT_B_BUS, MT_M_BUS, MT_AUX_BUS, MT_SOLO_BUS, MT_MONITORING}));
}

TEST_F(StudioTypes, ParameterTypesOfOneModuleHaveDistinctNames) {
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t other = model.CreateModuleType(u"Other");
  EXPECT_EQ(model.CreateParameterType(fx, u"Mix", kPlainNumber, 0), 551);
  // Names must be unique within one module type only: the repeat on fx is refused with 0, while
  // the same name on the other type gets 552.
  EXPECT_EQ(model.CreateParameterType(fx, u"Mix", kPlainNumber, 0), 0);
  EXPECT_TRUE(log.Contains("Trying to create parameter type that already exists: Mix"));
  EXPECT_EQ(model.CreateParameterType(other, u"Mix", kPlainNumber, 0), 552);
  // A last argument of 0 lets the model choose the id; any other value asks for that id.
  EXPECT_EQ(model.CreateParameterType(fx, u"Input", kPatchInput, 700), 700);
  // Built-in modules take no further parameter types and are refused like an unknown module.
  EXPECT_EQ(model.CreateParameterType(MT_TRACK, u"Nope", kPlainNumber, 0), 0);
  EXPECT_TRUE(log.Contains("Trying to add parameters to a module type 0 which doesnt exist"));
  EXPECT_EQ(model.GetParameterTypeProperty(551, 0), kInt);
  EXPECT_EQ(model.GetParameterTypeProperty(551, 3), 0);
  EXPECT_EQ(model.GetParameterTypeProperty(551, 4), 10000);
  EXPECT_EQ(model.GetParameterTypeProperty(700, 1), kPatchInput);
  model.DeleteParameterType(800);
  EXPECT_TRUE(log.Contains("Trying to delete parameter that does not exist: 800"));
}

TEST_F(StudioTypes, ParameterWalkMeetsEveryTypeOfTheModulePastFreedIds) {
  const int32_t a = model.CreateModuleType(u"A");
  const int32_t b = model.CreateModuleType(u"B");
  const int32_t a1 = model.CreateParameterType(a, u"one", kPlainNumber, 0);
  const int32_t b1 = model.CreateParameterType(b, u"one", kPlainNumber, 0);
  const int32_t a2 = model.CreateParameterType(a, u"two", kPlainNumber, 0);
  // The ids are 551, 552 and 553. Removing the middle one leaves a hole that the walk must step
  // over rather than take for the end.
  model.DeleteParameterType(b1);
  std::vector<int32_t> walk;
  for (int32_t p = -1; model.NextModuleParameter(a, p);) walk.push_back(p);
  EXPECT_EQ(walk, (std::vector<int32_t>{a1, a2}));
  // A static module walks its static parameters only.
  int32_t count = 0;
  for (int32_t p = -1; model.NextModuleParameter(MT_SYSTEM, p);) ++count;
  EXPECT_EQ(count, 60 + 1);  // the 60 ids of MT_SYSTEM alone, and SYS_NAME, which every module carries
}

TEST_F(StudioTypes, InstancesTakeTheLowestFreeNumberAndOwnTheirCells) {
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t mix = model.CreateParameterType(fx, u"Mix", kPlainNumber, 0);
  const int32_t out = model.CreateParameterType(fx, u"Out", kPatchSource, 0);
  EXPECT_EQ(model.CreateModuleInstance(fx), 0);
  EXPECT_EQ(model.CreateModuleInstance(fx), 1);
  EXPECT_EQ(model.CreateModuleInstance(fx), 2);
  model.DeleteModuleInstance(fx, 1);
  EXPECT_EQ(model.CreateModuleInstance(fx), 1);
  std::vector<int32_t> instances;
  for (int32_t i = -1; model.NextModuleInstance(fx, i);) instances.push_back(i);
  EXPECT_EQ(instances, (std::vector<int32_t>{0, 1, 2}));

  EXPECT_TRUE(model.SetIntParameter(fx, 2, mix, 77));
  EXPECT_EQ(model.GetIntParameter(fx, 2, mix), 77);
  EXPECT_EQ(model.GetIntParameter(fx, 0, mix), 0);
  // A patch source names itself.
  const int32_t code = model.EncodeParameterCode(-1, fx, 2, out);
  // Nobody set this value: the cell of a patch source starts out holding its own encoded address,
  // which is what an input stores when it is patched.
  EXPECT_EQ(model.GetIntParameter(fx, 2, out), code);
  EXPECT_TRUE(log.Contains("Creating new Dynamic parameter (SOURCE) -> " + std::to_string(fx) + ", 2, " +
                           std::to_string(out) + " = " + std::to_string(code)));

  // 0 is also the number of a first instance, so only the log tells this refusal from a success.
  EXPECT_EQ(model.CreateModuleInstance(99), 0);
  EXPECT_TRUE(log.Contains("Trying to create instance of a module type 99 which doesnt exist"));
  model.DeleteModuleInstance(fx, 9);
  EXPECT_TRUE(log.Contains("Tried to delete non-existent module instance: " + std::to_string(fx) + " - 9"));
  model.DeleteModuleInstance(fx, 2);
  // The cells went with instance 2, although the type and its parameter types remain.
  EXPECT_FALSE(model.SetIntParameter(fx, 2, mix, 1));
  EXPECT_TRUE(log.Contains("parameter does not exist"));
}

TEST_F(StudioTypes, ManyInstancesKeepDistinctCells) {
  // Instance numbers above 255 still address cells of their own.
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t p1 = model.CreateParameterType(fx, u"P1", kPlainNumber, 0);
  const int32_t p2 = model.CreateParameterType(fx, u"P2", kPlainNumber, 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(model.CreateModuleInstance(fx), i);
  // If the cell key gave the instance only 8 bits, 256 would carry into the parameter: 551 * 256 +
  // 256 equals 552 * 256 + 0, the cell of p2 on instance 0. The next line would then read 5.
  EXPECT_TRUE(model.SetIntParameter(fx, 256, p1, 5));
  EXPECT_EQ(model.GetIntParameter(fx, 0, p2), 0);
  EXPECT_EQ(model.GetIntParameter(fx, 256, p1), 5);
}

TEST_F(StudioTypes, ARetiredCellOutlivesItsDeletionFor1024FurtherRetirements) {
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t p = model.CreateParameterType(fx, u"P", kPlainNumber, 0);
  model.CreateModuleInstance(fx);
  std::weak_ptr<int> probe;
  ValueCell* first = model.GetValueCell(fx, 0, p);
  ASSERT_NE(first, nullptr);
  // Marks the cell through the raw pointer, so that a later read can tell it from a reused one.
  first->ints[1].store(4242);
  model.DeleteModuleInstance(fx, 0);
  // 1023 further retirements: the first cell is still parked and readable.
  for (int i = 0; i < 1023; ++i) {
    // The type has a single parameter, so each round retires exactly one cell. With the first that
    // makes 1 + 1023 = 1024, all still parked.
    model.CreateModuleInstance(fx);
    model.DeleteModuleInstance(fx, 0);
  }
  EXPECT_EQ(first->ints[1].load(), 4242);
  // The 1025th retirement frees it (the address sanitizer would see a late read).
  model.CreateModuleInstance(fx);
  model.DeleteModuleInstance(fx, 0);
  // Lookup knows only live cells. From here on first must not be read.
  EXPECT_EQ(model.GetValueCell(fx, 0, p), nullptr);
}

TEST_F(StudioTypes, DeletingAPatchedInstanceUnpatchesIt) {
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t in = model.CreateParameterType(fx, u"In", kPatchInput, 0);
  model.CreateModuleInstance(fx);
  // SEND is a patch source, so reading it gives the code to store in an input.
  const int32_t source = model.GetIntParameter(MT_TRACK, 3, SEND);
  ASSERT_NE(source, 0);
  EXPECT_TRUE(model.SetIntParameter(fx, 0, in, source));
  const int32_t destination = model.EncodeParameterCode(-1, fx, 0, in);
  EXPECT_EQ(model.GetPatchedDestinations(source), std::vector<int32_t>{destination});
  model.DeleteModuleInstance(fx, 0);
  // Without this clean-up the source would still list a destination whose instance is gone.
  EXPECT_TRUE(model.GetPatchedDestinations(source).empty());
}

TEST_F(StudioTypes, DeletingAModuleTypeDeletesItsParameterTypes) {
  const int32_t fx = model.CreateModuleType(u"Fx");
  const int32_t p = model.CreateParameterType(fx, u"P", kPlainNumber, 0);
  model.DeleteModuleType(fx);
  // The parameter type was never deleted by itself; it goes with the module type that owns it.
  EXPECT_EQ(model.GetParameterType(p), nullptr);
  EXPECT_EQ(model.GetModuleType(fx), nullptr);
}

TEST_F(StudioTypes, ParameterCodes) {
  // The module takes the low 8 bits, the channel the next 10 and the parameter the rest: 5767168 +
  // 1792 + 3 = 5768963.
  EXPECT_EQ(model.EncodeParameterCode(-1, 3, 7, 22), 22 * 262144 + 7 * 256 + 3);
  // Sub Bus (8 buses): channel 10 is bus 2, leg 0.
  const int32_t code = model.EncodeParameterCode(-1, MT_B_BUS, 10, FADER_LEVEL);
  // Bus channels use another layout: parameter 1, leg 0, bus 2 and module 5 in steps of 64, which
  // gives 262277. Bit 30 marks the form and brings it to 1074004101.
  EXPECT_EQ(code, int32_t((((1u * 64 + 0) * 64 + 2) * 64 + 5) | (1u << 30)));
  int32_t bus = -1, leg = -1;
  // The eight masters come first, so channel 10 is 10 - 8 = 2 places into the legs.
  EXPECT_TRUE(model.SplitBusLegChannel(MT_B_BUS, 10, bus, leg));
  EXPECT_EQ(bus, 2);
  EXPECT_EQ(leg, 0);
  EXPECT_EQ(model.GetBusLegChannel(MT_B_BUS, 2, 0), 10);
  // A module without buses answers 0, which is also a valid channel number.
  EXPECT_EQ(model.GetBusLegChannel(MT_TRACK, 2, 0), 0);
  // Channel 7 is the last master and belongs to no leg, so it cannot be split; 8 is the first leg
  // channel.
  EXPECT_FALSE(model.SplitBusLegChannel(MT_B_BUS, 7, bus, leg));
  EXPECT_TRUE(model.IsBusMaster(MT_B_BUS, 7));
  EXPECT_FALSE(model.IsBusMaster(MT_B_BUS, 8));
  EXPECT_FALSE(model.IsBusMaster(MT_TRACK, 0));
}
