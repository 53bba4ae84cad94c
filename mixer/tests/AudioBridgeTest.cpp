// Bridge channel bookkeeping and the processor plug-in effect wrapper.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "mixer/AudioBridge.h"
#include "mixer/AudioProcessorEffect.h"

namespace {

// Checks the channel bookkeeping and the plug-in wrapper against small fakes that record what
// reaches them. The fixture registers a counting handler with a dispatcher and gives that
// dispatcher to the bridge, so an announced channel change shows up as a higher count. The wrapper
// test turns each dispatch into a line of text and compares the whole list after the wrapper is
// gone.
class CountingHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override {
    ++count;
    return true;
  }
  int count = 0;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() { dispatcher.RegisterHandler(AudioBridge::kResourcesChangedAction, &handler); }
  // Runs before the members are destroyed, so the dispatcher lets go of the handler's address
  // while the handler still exists.
  ~BridgeTest() override { dispatcher.UnregisterHandler(AudioBridge::kResourcesChangedAction); }
  Actions dispatcher;
  CountingHandler handler;
  AudioBridge bridge{&dispatcher};
};

}  // namespace

TEST_F(BridgeTest, LowerAndUpperRanges) {
  // Channels count from 1 with the upper range straight after the lower: 4 and 8 give 1..4 and
  // 5..12. That leaves 0 free to mean that no channel was found.
  bridge.Initialise(4, 8);
  EXPECT_EQ(bridge.FindFreeLower(), 1);
  EXPECT_EQ(bridge.FindFreeUpper(), 5);
  EXPECT_EQ(bridge.CountFreeLower(), 4);
  EXPECT_EQ(bridge.CountFreeUpper(), 8);
  EXPECT_FALSE(bridge.IsAvailable());

  for (int32_t c = 1; c <= 4; ++c) bridge.SetChannelUsed(c, true);
  // Four changes give four announcements, so Initialise itself made none.
  EXPECT_EQ(handler.count, 4);
  EXPECT_EQ(bridge.FindFreeLower(), 0);
  EXPECT_EQ(bridge.CountFreeLower(), 0);
  EXPECT_EQ(bridge.FindFreeUpper(), 5);
  EXPECT_EQ(bridge.CountFreeUpper(), 8);

  bridge.SetChannelUsed(5, true);
  bridge.SetChannelUsed(7, true);
  bridge.SetChannelUsed(2, false);
  // With 5 and 7 in use the lowest free upper channel is 6, and 8 - 2 leaves 6 free as well.
  EXPECT_EQ(bridge.FindFreeUpper(), 6);
  EXPECT_EQ(bridge.CountFreeUpper(), 6);
  EXPECT_EQ(bridge.FindFreeLower(), 2);
  // Freeing channel 2 is announced like a use: 4 + 3 = 7.
  EXPECT_EQ(handler.count, 7);

  // Channels outside 1..12 change nothing and announce nothing.
  for (int32_t c : {0, 13, -1}) bridge.SetChannelUsed(c, true);
  EXPECT_EQ(handler.count, 7);
  EXPECT_FALSE(bridge.IsChannelUsed(13));

  // A new size starts all free.
  bridge.Initialise(2, 0);
  EXPECT_EQ(bridge.FindFreeLower(), 1);
  EXPECT_EQ(bridge.FindFreeUpper(), 0);
  EXPECT_EQ(bridge.CountFreeUpper(), 0);
}

namespace {

class FakePluginEffect : public VProcessorPluginEffect {
 public:
  void SetHost(AudioProcessorEffect* h) override { host = h; }
  int32_t Dispatch(int32_t number, int32_t index, PluginDispatchValue* value) override {
    std::string call = std::to_string(number) + "/" + std::to_string(index) + "/tag" + std::to_string(value->tag);
    if (value->tag == PluginDispatchValue::kInt) call += "=" + std::to_string(value->value.i);
    if (value->tag == PluginDispatchValue::kFloat) call += "=" + std::to_string(value->value.f);
    if (value->tag == PluginDispatchValue::kIntOrPointer) call += "=" + std::to_string(value->value.v);
    // Stored before the throw below, so a call that fails is still in the list.
    calls.push_back(call);
    if (number == throwOn) throw std::runtime_error("plug-in fault");
    // The answer carries the dispatch number, so an expected 42 shows that number 2 was sent.
    return 40 + number;
  }
  AudioProcessorEffect* host = nullptr;
  std::vector<std::string> calls;
  int32_t throwOn = -1;
};

}  // namespace

TEST(ProcessorPluginEffect, EachCallIsOneDispatch) {
  // Declared outside the inner block because the wrapper still dispatches to it, as "1/0/tag0",
  // when the block's end releases it.
  FakePluginEffect plugin;
  {
    Ptr<AudioProcessorEffect> effect(new AudioProcessorEffect({{1, 2, 3, 4}}, &plugin, 48000.0f));
    EXPECT_EQ(plugin.host, effect.get());
    EXPECT_EQ(effect->GetDescription().values[3], 4);
    EXPECT_EQ(effect->SetParameter(6, -30), 42);
    EXPECT_EQ(effect->CallInt(9), 43);
    EXPECT_EQ(effect->CallFloat(0.5f), 44);
    EXPECT_EQ(effect->CallPlain(), 45);
    // The value needs more than 32 bits, so a narrowed copy would show in the text. With 0 as
    // second argument the number becomes 8 and the value 5 is not passed on.
    EXPECT_EQ(effect->CallValue(123456789012LL, 1), 47);
    EXPECT_EQ(effect->CallValue(5, 0), 48);
    plugin.throwOn = 3;
    EXPECT_EQ(effect->CallInt(1), 0);  // a throwing plug-in answers 0
  }
  EXPECT_EQ(plugin.calls,
            (std::vector<std::string>{"0/0/tag3=48000.000000", "2/6/tag1=-30", "3/0/tag1=9", "4/0/tag3=0.500000",
                                      "5/0/tag0", "7/0/tag4=123456789012", "8/0/tag0", "3/0/tag1=1", "1/0/tag0"}));
}
