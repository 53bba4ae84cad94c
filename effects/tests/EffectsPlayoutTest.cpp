// A track with an effect in its insert, played through the product's mixer as an
// engine plays it: the mixer reads the track ahead by the latency the insert reports,
// so the effect's return lines up with the timeline and with the tracks beside it; a
// jump of the play position never lets old material through; and an insert patched
// through the router reports and compensates its latency as one the manager chained.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "effects/Effects.h"
#include "effects/TestPluginFactory.h"
#include "engines/SoftwareAudioBridge.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/MixerTestSupport.h"

namespace {

constexpr int32_t kPlayoutBlock = 256;
constexpr int32_t kPeriod = 300;  // the engine's period: pieces end on the bridge's blocks

float Wet(int64_t t) { return float(0.4 * std::sin(double(t) * 0.013)); }
float Dry(int64_t t) { return float(0.2 * std::cos(double(t) * 0.021)); }

class EffectsPlayout : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
    AudioRouter::GetInstance().Attach(&StudioModel::Instance());
    bridge.Configure(4, 4);
    bridge.SetWaitForReturns(true);
    SoftwareAudioBridge::SetCurrent(&bridge);
    Effects::Options options;
    options.baseBlockSize = kPlayoutBlock;
    options.threads = 2;
    options.dispatcher = &dispatcher;
    effects = std::make_unique<Effects>(factory, u"test", bridge, options);
    mixer->PhysicalOutputsChanged(0, 1);
    for (auto [number, f] : {std::pair<int32_t, float (*)(int64_t)>{0, Wet}, {1, Dry}}) {
      Ptr<AudioTrack> t = FunctionTrack(number, f);
      t->SetRouting(0);
      mixer->AddTrack(AsTrack(t));
      tracks.push_back(t);
    }
  }
  void TearDown() override {
    effects->Shutdown();
    effects.reset();
    SoftwareAudioBridge::SetCurrent(nullptr);
  }

  bool Dispatch(int32_t id, std::initializer_list<int> values, const char16_t* text = nullptr) {
    Ptr<Action> a = CreateAction(id);
    GenericActionArguments* args = a->GetArguments();
    int n = 0;
    if (text != nullptr) {
      args->SetParam1(text);
      ++n;
    }
    for (int v : values) {
      ++n;
      if (n == 1) args->SetParam1(v);
      if (n == 2) args->SetParam2(v);
      if (n == 3) args->SetParam3(v);
    }
    return dispatcher.Dispatch(a);
  }

  /// `frames` of output 0 from timeline sample `from`, period by period, each period in
  /// pieces that end on the bridge's block boundaries.
  std::vector<float> Play(int64_t from, int32_t frames) {
    std::vector<float> out(size_t(frames), 0.0f);
    for (int32_t period = 0; period < frames; period += kPeriod) {
      const int32_t n = std::min(kPeriod, frames - period);
      for (int32_t done = 0; done < n;) {
        const int32_t k = std::min(n - done, bridge.FramesToBoundary());
        const int64_t at = from + period + done;
        bridge.BeginPiece(at, k);
        EXPECT_TRUE(mixer->MixOutput(0, out.data() + period + done, SAMPLE64(at), k, 4, false, nullptr, nullptr));
        bridge.EndPiece();
        done += k;
      }
    }
    return out;
  }

  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  std::unique_ptr<Effects> effects;
  Ptr<Mixer> mixer{new Mixer()};
  std::vector<Ptr<AudioTrack>> tracks;
};

TEST_F(EffectsPlayout, TheInsertedTrackLinesUpWithTheTimelineAndItsNeighbours) {
  ASSERT_TRUE(Dispatch(263, {1 << 14}, u"gain:-6"));
  ASSERT_TRUE(Dispatch(263, {2 << 14}, u"latency:37"));
  ASSERT_TRUE(Dispatch(270, {1 << 14, studio::MT_TRACK, 0}));
  ASSERT_TRUE(Dispatch(270, {2 << 14, studio::MT_TRACK, 0}));
  const int32_t latency = StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION);
  ASSERT_EQ(latency, bridge.GetAddedLatency() + 37);
  EXPECT_EQ(bridge.GetReturnDelay(0), latency);
  const float g = float(std::pow(10.0, -6.0 / 20.0));

  // From a start and again after a locate: while the bridge fills only the dry track
  // plays, never what the bridge held before; then both tracks in place. (Between the
  // bridge's two blocks and the full latency the delay plug-in plays out its own line,
  // as a plug-in's tail goes on over a locate.)
  const int32_t filling = bridge.GetAddedLatency();
  for (const int64_t from : {int64_t(1000), int64_t(40000), int64_t(7000)}) {
    SCOPED_TRACE(from);
    const std::vector<float> out = Play(from, 14 * kPlayoutBlock);
    for (int32_t i = 0; i < int32_t(out.size()); ++i) {
      if (i >= filling && i < latency) continue;
      const float want = Dry(from + i) + (i < latency ? 0.0f : g * Wet(from + i));
      ASSERT_NEAR(out[size_t(i)], want, 2e-6f) << "sample " << i;
    }
  }
  EXPECT_EQ(bridge.GetMissedBlocks(), 0u);
  EXPECT_GE(bridge.GetRestarts(), 2u);

  // Unpatched, the track plays dry and in place at once.
  ASSERT_TRUE(Dispatch(264, {1 << 14}));
  ASSERT_TRUE(Dispatch(264, {2 << 14}));
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION), 0);
  EXPECT_EQ(bridge.GetReturnDelay(0), 0);
  const std::vector<float> dry = Play(2000, 4 * kPlayoutBlock);
  for (int32_t i = 0; i < int32_t(dry.size()); ++i) ASSERT_NEAR(dry[size_t(i)], Dry(2000 + i) + Wet(2000 + i), 2e-6f);
}

TEST_F(EffectsPlayout, ARouterPatchedChainReportsAndCompensatesItsLatencyAndClosesOverItsEffects) {
  // The console's way, each link a patch parameter the router actuates: track 0's
  // insert send into a delay, the delay into a gain, the gain into track 0's return.
  ASSERT_TRUE(Dispatch(263, {1 << 14}, u"latency:50"));
  ASSERT_TRUE(Dispatch(263, {2 << 14}, u"gain:-6"));
  Effect* delay = effects->FindEffect(1 << 14);
  Effect* gain = effects->FindEffect(2 << 14);
  ASSERT_NE(delay, nullptr);
  ASSERT_NE(gain, nullptr);
  StudioModel& model = StudioModel::Instance();
  const auto patchInput = [&](Effect* e, int32_t source) {
    int32_t m = 0, c = 0, p = 0;
    model.DecodeParameterCode(e->GetInputRouteId(0), m, c, p);
    return model.SetIntParameter(m, c, p, source);
  };
  ASSERT_TRUE(patchInput(delay, model.EncodeParameterCode(-1, studio::MT_TRACK, 0, studio::SEND)));
  ASSERT_TRUE(patchInput(gain, delay->GetOutputRouteId(0)));
  ASSERT_TRUE(model.SetIntParameter(studio::MT_TRACK, 0, studio::RETURN, gain->GetOutputRouteId(0)));
  const auto latency = [&] { return model.GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION); };
  EXPECT_EQ(latency(), bridge.GetAddedLatency() + 50);
  EXPECT_EQ(bridge.GetReturnDelay(0), latency());
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::ADC_ON), 1);
  const float g = float(std::pow(10.0, -6.0 / 20.0));
  const auto expectPlayed = [&](int64_t from, float wet, int32_t skip) {
    const std::vector<float> out = Play(from, 12 * kPlayoutBlock);
    for (int32_t i = skip; i < int32_t(out.size()); ++i) {
      ASSERT_NEAR(out[size_t(i)], Dry(from + i) + wet * Wet(from + i), 2e-6f)
          << "sample " << i << " from " << from << " dry " << Dry(from + i) << " wet " << Wet(from + i);
    }
  };
  expectPlayed(3000, g, latency());

  // The gain leaves: the delay feeds the return, and the latency is the delay's.
  ASSERT_TRUE(Dispatch(264, {2 << 14}));
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::RETURN), delay->GetOutputRouteId(0));
  EXPECT_EQ(latency(), bridge.GetAddedLatency() + 50);
  EXPECT_EQ(bridge.CountFreeLower(), 3);
  EXPECT_EQ(bridge.CountFreeUpper(), 3);
  expectPlayed(9000, 1.0f, latency());

  // The delay leaves: the return has no source, no latency is reported, the bridge's
  // channels are all free, and the track plays dry in place at once.
  ASSERT_TRUE(Dispatch(264, {1 << 14}));
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::RETURN), 0);
  EXPECT_EQ(latency(), 0);
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::ADC_ON), 0);
  EXPECT_EQ(bridge.GetSendChannel(0), 0);
  EXPECT_EQ(bridge.GetReturnChannel(0), 0);
  EXPECT_EQ(bridge.CountFreeLower(), 4);
  EXPECT_EQ(bridge.CountFreeUpper(), 4);
  expectPlayed(5000, 1.0f, 0);
}

TEST_F(EffectsPlayout, AnInsertPatchJoinsTheChainTheConsolePatchedThroughTheRouter) {
  // A delay the console patched into track 0's insert through the router, then a gain
  // patched into the same insert by the action: one chain in position order.
  ASSERT_TRUE(Dispatch(263, {1 << 14}, u"latency:50"));
  ASSERT_TRUE(Dispatch(263, {2 << 14}, u"gain:-6"));
  Effect* delay = effects->FindEffect(1 << 14);
  ASSERT_NE(delay, nullptr);
  StudioModel& model = StudioModel::Instance();
  int32_t m = 0, c = 0, p = 0;
  model.DecodeParameterCode(delay->GetInputRouteId(0), m, c, p);
  ASSERT_TRUE(model.SetIntParameter(m, c, p, model.EncodeParameterCode(-1, studio::MT_TRACK, 0, studio::SEND)));
  ASSERT_TRUE(model.SetIntParameter(studio::MT_TRACK, 0, studio::RETURN, delay->GetOutputRouteId(0)));
  ASSERT_TRUE(Dispatch(270, {2 << 14, studio::MT_TRACK, 0}));
  const std::vector<Effect*> chain = effects->GetInsertChain(studio::MT_TRACK, 0);
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0], delay);
  EXPECT_EQ(chain[1]->GetHandle(), 2 << 14);
  EXPECT_EQ(chain[0]->GetThreadIndex(), chain[1]->GetThreadIndex());
  const int32_t latency = model.GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION);
  EXPECT_EQ(latency, bridge.GetAddedLatency() + 50);
  EXPECT_EQ(bridge.CountFreeLower(), 3);
  EXPECT_EQ(bridge.CountFreeUpper(), 3);
  const float g = float(std::pow(10.0, -6.0 / 20.0));
  const std::vector<float> out = Play(4000, 12 * kPlayoutBlock);
  for (int32_t i = latency; i < int32_t(out.size()); ++i) {
    ASSERT_NEAR(out[size_t(i)], Dry(4000 + i) + g * Wet(4000 + i), 2e-6f) << "sample " << i;
  }
  ASSERT_TRUE(Dispatch(264, {1 << 14}));
  ASSERT_TRUE(Dispatch(264, {2 << 14}));
  EXPECT_EQ(bridge.CountFreeLower(), 4);
  EXPECT_EQ(bridge.CountFreeUpper(), 4);
}

}  // namespace
