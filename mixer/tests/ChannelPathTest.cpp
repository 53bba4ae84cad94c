// Channel processing chains: PATH_MODE orders, the insert return and the thru mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/ApplicationProfile.h"
#include "mixer/AudioRouter.h"
#include "mixer/ChannelPath.h"
#include "mixer/ChannelPathParameterHandler.h"
#include "mixer/ResourceManager.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/RoutingTestSupport.h"
#include "mixer/tests/StudioTestSupport.h"
#include "runtime/RegistryConfig.h"

using namespace studio;

namespace {

using Calls = std::vector<std::string>;

class Paths : public ::testing::Test {
 protected:
  Paths() {
    model.StartUp();
    ChannelPathParameterHandler::EnsureFor(&processor);
  }
  ~Paths() override { router.Clear(); }

  /// The processor input the channel's insert return feeds, "none" without a path.
  std::string ReturnTarget(int32_t module, int32_t channel) {
    Ptr<AudioDestination> d = router.FindDestination(model.EncodeParameterCode(-1, module, channel, RETURN));
    if (!d) return "none";
    EXPECT_TRUE(d->HasClassName("ChannelPath"));
    const ProcessorInput in = static_cast<AudioProcessorDestination&>(*d).GetInput();
    return N(in.kind) + "." + N(in.index);
  }
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return model.SetIntParameter(module, channel, parameter, value);
  }

  LogCapture log;
  StudioModel model;
  AudioRouter& router = AudioRouter::GetInstance();
  RecordingProcessor processor;
};

}  // namespace

TEST_F(Paths, TrackChainsFollowThePathMode) {
  // Track 2: EQ element 12 (input 13, output 4012), dynamics element 22 (output 3022),
  // chain start 1000, matrix input 2 (physical input 3), own input 2.
  struct Case {
    int32_t mode;
    Calls calls;
    const char* returnTarget;
  };
  const Case cases[] = {
      {0, {"physical 4.13 <- 1000", "physical 3.22 <- 4012"}, "6.3"},
      {1, {"physical 4.13 <- 1000", "physical 6.3 <- 3022", "physical 1.2 <- 3022"}, "3.22"},
      {2, {"physical 3.22 <- 1000", "physical 4.13 <- 3022"}, "6.3"},
      {3, {"physical 3.22 <- 1000", "physical 6.3 <- 4012", "physical 1.2 <- 4012"}, "4.13"},
      {4, {"physical 3.22 <- 4012", "physical 6.3 <- 3022", "physical 1.2 <- 3022"}, "4.13"},
      {5, {"physical 4.13 <- 3022", "physical 6.3 <- 4012", "physical 1.2 <- 4012"}, "3.22"},
  };
  const int32_t send = model.GetIntParameter(MT_TRACK, 2, SEND);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, c.mode));
    Calls expected = c.calls;
    expected.push_back("physical 7.202 <- 9002");  // the thru feed, thru mode off
    EXPECT_EQ(processor.calls.Take(), expected);
    EXPECT_EQ(ReturnTarget(MT_TRACK, 2), c.returnTarget);
    Ptr<AudioSource> insertSend = router.FindSource(send);
    ASSERT_TRUE(insertSend);
    EXPECT_TRUE(insertSend->HasClassName("AudioProcessorInsSend"));
  }
  // The mode already applied rebuilds nothing.
  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 5));
  EXPECT_EQ(processor.calls.Take(), (Calls{"physical 7.202 <- 9002"}));
}

TEST_F(Paths, LiveChainsStartAtTheLiveInput) {
  // Live 1: chain start 1107 (its input 1101 + 6), EQ 11, dynamics 21, matrix input 101.
  ASSERT_TRUE(Set(MT_LIVE, 1, PATH_MODE, 4));
  EXPECT_EQ(processor.calls.Take(),
            (Calls{"physical 3.21 <- 4011", "physical 6.102 <- 3021", "physical 1.201 <- 3021"}));
  EXPECT_EQ(ReturnTarget(MT_LIVE, 1), "4.12");
  Ptr<AudioSource> send = router.FindSource(model.GetIntParameter(MT_LIVE, 1, SEND));
  ASSERT_TRUE(send);
  EXPECT_EQ(static_cast<AudioProcessorSource&>(*send).GetProcessorChannel(), 1107);
}

TEST_F(Paths, AMissingElementAfterTheInsertSendPassesTheReturnOn) {
  processor.withEq = false;
  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 4));
  EXPECT_EQ(processor.calls.Take(), (Calls{"physical 6.3 <- 3022", "physical 1.2 <- 3022", "physical 7.202 <- 9002"}));
  EXPECT_EQ(ReturnTarget(MT_TRACK, 2), "3.22");
  processor.withDynamics = false;
  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 5));
  EXPECT_EQ(ReturnTarget(MT_TRACK, 2), "6.3");
}

TEST_F(Paths, TheInsertSwitchChoosesWhatFeedsTheChain) {
  RecordingEffects effects;
  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 0));  // return feeds matrix input 3
  processor.calls.Take();
  const int32_t returned = model.GetIntParameter(MT_AUDIO_IN, 5, AUDIO_INPUT);
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(returned, 77)));
  // With the insert out, the chain is fed from the send point (502); mode 0 also feeds
  // the track's own input beside it.
  ASSERT_TRUE(Set(MT_TRACK, 2, RETURN, returned));
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 1.2 <- 502", "input 6.3 <- 502"}));
  ASSERT_TRUE(Set(MT_TRACK, 2, INS_IN, 1));
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 1.2 <- 77", "input 6.3 <- 77", "physical 7.202 <- 9002"}));
  ASSERT_TRUE(Set(MT_TRACK, 2, INS_IN, 0));
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 1.2 <- 502", "input 6.3 <- 502", "physical 7.202 <- 9002"}));

  // An effect patched to the return is let go while the insert is out.
  Effect* fx = reinterpret_cast<Effect*>(intptr_t(5));
  const int32_t fxOut = model.GetIntParameter(MT_AUDIO_IN, 6, AUDIO_INPUT);
  effects.effects[fxOut] = fx;
  router.RegisterSource(Ptr<AudioSource>(new EffectOutput(fxOut, 1)));
  ASSERT_TRUE(Set(MT_TRACK, 2, RETURN, fxOut));
  const Calls fxCalls = effects.calls.Take();
  ASSERT_FALSE(fxCalls.empty());
  for (const std::string& call : fxCalls)
    EXPECT_EQ(call, "effect-to-processor fx5 1 6.3 " + N(model.EncodeParameterCode(-1, MT_TRACK, 2, RETURN)) + " off");
}

TEST_F(Paths, BusLegPathsFeedThemselvesOnTheInsertSwitch) {
  const int32_t leg = 10;  // sub bus 2, leg 0
  const int32_t code = model.EncodeParameterCode(-1, MT_B_BUS, leg, RETURN);
  router.RegisterDestination(Ptr<AudioDestination>(new ChannelPath(code, &processor, 3, 55)), true);
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(model.GetIntParameter(MT_B_BUS, leg, SEND), 66)));
  ASSERT_TRUE(Set(MT_B_BUS, leg, INS_IN, 0));
  EXPECT_EQ(processor.calls.Take(), (Calls{"input 3.55 <- 66"}));
  // Other modules have no chain.
  EXPECT_FALSE(Set(MT_RET, 0, INS_IN, 1));
}

TEST_F(Paths, ThruModeRepatchesTheInputAndIsRefusedOnArmedTracks) {
  const int32_t input = model.EncodeParameterCode(-1, MT_TRACK, 2, CH_INPUT);
  const int32_t live = model.GetIntParameter(MT_AUDIO_IN, 5, AUDIO_INPUT);
  router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(input, 9, 2)), false);
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(live, 77)));
  ASSERT_TRUE(Set(MT_TRACK, 2, CH_INPUT, live));
  processor.calls.Take();
  ASSERT_TRUE(Set(MT_TRACK, 2, THRU_MODE, 1));
  EXPECT_EQ(processor.calls.Take(), (Calls{"physical 4.13 <- 1000", "physical 3.22 <- 4012", "release 9.2",
                                           "input 9.2 <- 77", "physical 7.202 <- 3022"}));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 2, CH_INPUT), live);

  ASSERT_TRUE(Set(MT_TRACK, 2, THRU_MODE, 0));
  ASSERT_TRUE(Set(MT_TRACK, 5, ARM, 1));
  EXPECT_FALSE(Set(MT_TRACK, 5, THRU_MODE, 1));
  EXPECT_EQ(model.GetIntParameter(MT_TRACK, 5, THRU_MODE), 0);
  EXPECT_EQ(log.Count("User Warning - Track 6 is Armed - Thru mode cannot be selected"), 1);
}

TEST_F(Paths, TheHandlerGoesWithItsProcessor) {
  {
    RecordingProcessor other;
    EXPECT_EQ(ChannelPathParameterHandler::EnsureFor(&other), ChannelPathParameterHandler::Get());  // the first stays
  }
  EXPECT_TRUE(ChannelPathParameterHandler::Get());
  EXPECT_EQ(model.GetIntParameterHandler(PATH_MODE),
            static_cast<IntParameterHandler*>(ChannelPathParameterHandler::Get().get()));
  ChannelPathParameterHandler::ReleaseFor(&processor);
  EXPECT_FALSE(ChannelPathParameterHandler::Get());
  EXPECT_NE(model.GetIntParameterHandler(PATH_MODE), nullptr);
  EXPECT_TRUE(Set(MT_TRACK, 0, PATH_MODE, 3));  // the default handler: nothing rebuilt
  EXPECT_TRUE(processor.calls.Take().empty());
}

TEST_F(Paths, OnceConfiguredARebuildReconnectsWhatFeedsAndFollowsTheChain) {
  ResourceManager manager(&model);
  manager.ChangeEngineConfig(0, EngineDescription{320});
  // Track 2's input comes from a live source; return 0 listens to track 2's insert send.
  const int32_t input = model.EncodeParameterCode(-1, MT_TRACK, 2, CH_INPUT);
  const int32_t live = model.GetIntParameter(MT_AUDIO_IN, 5, AUDIO_INPUT);
  router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(input, 9, 2)), false);
  router.RegisterSource(Ptr<AudioSource>(new AudioProcessorSource(live, 77)));
  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 0));
  ASSERT_TRUE(Set(MT_TRACK, 2, CH_INPUT, live));
  const int32_t send = model.GetIntParameter(MT_TRACK, 2, SEND);
  const int32_t ret = model.EncodeParameterCode(-1, MT_RET, 0, RETURN);
  router.RegisterDestination(Ptr<AudioDestination>(new AudioProcessorDestination(ret, 8, 0)), false);
  ASSERT_TRUE(Set(MT_RET, 0, RETURN, send));
  processor.calls.Take();

  ASSERT_TRUE(Set(MT_TRACK, 2, PATH_MODE, 4));
  const Calls calls = processor.calls.Take();
  auto has = [&](const std::string& call) { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
  // The insert send was made again and what listens to it is connected to the new one.
  EXPECT_TRUE(has("release 8.0")) << ::testing::PrintToString(calls);
  EXPECT_TRUE(has("input 8.0 <- 502"));
  EXPECT_NE(router.FindSource(send), nullptr);
  // The chain's physical links, then the input patch and the path's feed again.
  EXPECT_TRUE(has("physical 3.22 <- 4012"));
  EXPECT_TRUE(has("input 9.2 <- 77"));
  EXPECT_TRUE(has("input 4.13 <- 502"));  // the send point feeds the EQ through the path
  EXPECT_EQ(model.CountPatches(send), 1);
}

namespace {

/// Settings with "DirectFromTrack" on.
class DirectProfile : public VApplicationProfile {
 public:
  int GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) override {
    return std::u16string(section) == u"Audio Engine" && std::u16string(entry) == u"DirectFromTrack" ? 1 : defaultValue;
  }
  bool WriteProfileInt(const char16_t*, const char16_t*, int) override { return false; }
};

}  // namespace

TEST(DirectFromTrack, FeedsTheTrackInputFromItsDirectFeed) {
  LogCapture log;
  StudioModel model;
  model.StartUp();
  DirectProfile profile;
  SetConfigApp(&profile);
  {
    RecordingProcessor processor;
    ChannelPathParameterHandler::EnsureFor(&processor);
    EXPECT_TRUE(ChannelPathParameterHandler::DirectFromTrack());
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, PATH_MODE, 4));
    // The track's own input takes its direct feed (9002), not the chain's end.
    EXPECT_EQ(processor.calls.Take(), (Calls{"physical 3.22 <- 4012", "physical 6.3 <- 3022", "physical 1.2 <- 9002",
                                             "physical 7.202 <- 9002"}));
    // Mode 0: the path does not feed the track's input beside the matrix input.
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, PATH_MODE, 0));
    processor.calls.Take();
    Ptr<AudioDestination> path =
        AudioRouter::GetInstance().FindDestination(model.EncodeParameterCode(-1, MT_TRACK, 2, RETURN));
    ASSERT_TRUE(path);
    EXPECT_TRUE(path->ActuateSource(Ptr<AudioSource>(), true));
    EXPECT_EQ(processor.calls.Take(), (Calls{"input 6.3 <- 502"}));
  }
  SetConfigApp(nullptr);
  AudioRouter::GetInstance().Clear();
}
