// The effects' block path against patching: an audio thread drives the bridge without
// ever waiting (asking each track's read-ahead as the mixer does) while the manager
// loads, patches and unloads effects on its UI thread, on three processing threads, and
// the console chains effects through the router on a thread of its own. Nothing may
// crash or race; afterwards, in the waiting mode, a gain insert still gives exact
// samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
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

namespace {

bool Dispatch(Actions& dispatcher, int32_t id, int a, int b, int c) {
  Ptr<Action> action = CreateAction(id);
  action->GetArguments()->SetParam1(a);
  if (action->GetArguments()->GetParamCount() > 1) action->GetArguments()->SetParam2(b);
  if (action->GetArguments()->GetParamCount() > 2) action->GetArguments()->SetParam3(c);
  return dispatcher.Dispatch(action);
}

bool Load(Actions& dispatcher, const char16_t* name, int32_t handle) {
  Ptr<Action> a = CreateAction(263);
  a->GetArguments()->SetParam1(name);
  a->GetArguments()->SetParam2(int(handle));
  return dispatcher.Dispatch(a);
}

TEST(EffectsStress, PatchingWhileBlocksRun) {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  AudioRouter::GetInstance().Attach(&StudioModel::Instance());
  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(8, 8);
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = 128;
  options.threads = 3;
  options.dispatcher = &dispatcher;
  auto effects = std::make_unique<Effects>(factory, u"stress", bridge, options);

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> samples(64, 0.25f);
    int64_t at = 0;
    while (!stop.load()) {
      for (int32_t track = 0; track < 4; ++track) {
        const int32_t k = std::min<int32_t>(64, bridge.FramesToBoundary());
        bridge.BeginPiece(at, k);
        if (bridge.GetInsertDelay(track) < 0) std::abort();
        bridge.ProcessTrackInsert(track, samples.data(), k, 4);
        bridge.EndPiece();
        at += k;
      }
      if (at % 4096 < 256) at += 100;  // now and then a jump, as a locate makes
    }
  });
  std::thread console([&] {
    StudioModel& model = StudioModel::Instance();
    const int32_t send = model.EncodeParameterCode(-1, studio::MT_TRACK, 6, studio::SEND);
    for (int round = 0; round < 20 && !stop.load(); ++round) {
      const int32_t first = (1 << 14) | (7 << 8) | 6, second = (2 << 14) | (7 << 8) | 6;
      if (!Load(dispatcher, u"latency:5", first) || !Load(dispatcher, u"gain:-1", second)) continue;
      Effect* a = effects->FindEffect(first);
      Effect* b = effects->FindEffect(second);
      if (a == nullptr || b == nullptr) continue;
      int32_t m = 0, c = 0, p = 0;
      model.DecodeParameterCode(a->GetInputRouteId(0), m, c, p);
      model.SetIntParameter(m, c, p, send);
      model.DecodeParameterCode(b->GetInputRouteId(0), m, c, p);
      model.SetIntParameter(m, c, p, a->GetOutputRouteId(0));
      model.SetIntParameter(studio::MT_TRACK, 6, studio::RETURN, b->GetOutputRouteId(0));
      Dispatch(dispatcher, 264, round % 2 ? first : second, 0, 0);
      Dispatch(dispatcher, 264, round % 2 ? second : first, 0, 0);
    }
  });
  for (int round = 0; round < 60; ++round) {
    const int32_t track = round % 4;
    const int32_t handle = ((round % 5) + 1) << 14 | track;
    Load(dispatcher, round % 2 ? u"gain:-3" : u"latency:3", handle);
    Dispatch(dispatcher, 270, handle, studio::MT_TRACK, track);
    if (round % 3 == 2) Dispatch(dispatcher, 264, handle, 0, 0);
    if (round % 10 == 9) Dispatch(dispatcher, 277, 64 + 64 * (round % 2), 0, 0);
  }
  console.join();
  dispatcher.DoAction(265);
  stop.store(true);
  audio.join();

  // Quiet again: a gain insert in the waiting mode is exact.
  effects->SuspendProcessing();
  effects->ResumeProcessing();
  bridge.SetWaitForReturns(true);
  ASSERT_TRUE(Load(dispatcher, u"gain:-6", 1 << 14));
  ASSERT_TRUE(Dispatch(dispatcher, 270, 1 << 14, studio::MT_TRACK, 0));
  const int32_t block = bridge.GetBlockSize();
  const int32_t latency = StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION);
  ASSERT_EQ(latency, block);
  std::vector<float> in(size_t(block) * 10), out;
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(std::sin(double(i) * 0.01));
  out = in;
  for (size_t done = 0; done < out.size(); done += size_t(block)) {
    bridge.BeginPiece(int64_t(done), block);
    bridge.ProcessTrackInsert(0, out.data() + done, block, 4);
    bridge.EndPiece();
  }
  const float g = float(std::pow(10.0, -6.0 / 20.0));
  for (size_t i = size_t(latency); i < out.size(); ++i) ASSERT_EQ(out[i], in[i - size_t(latency)] * g) << i;
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

// Suspends and resumes come from several control threads (a rate change, a new block
// size, a configuration change): while any suspend is held the bridge must stay
// stopped, and once the last is resumed it must run again.
TEST(EffectsStress, SuspendsAndResumesFromTwoThreadsKeepTheBridgeStoppedWhileHeld) {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(8, 8);
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = 128;
  options.threads = 2;
  options.dispatcher = &dispatcher;
  auto effects = std::make_unique<Effects>(factory, u"suspends", bridge, options);
  ASSERT_TRUE(bridge.IsRunning());
  std::atomic<int> runningWhileHeld{0};
  const auto control = [&] {
    for (int i = 0; i < 20000; ++i) {
      effects->SuspendProcessing();
      if (bridge.IsRunning()) runningWhileHeld.fetch_add(1);
      effects->ResumeProcessing();
    }
  };
  std::thread first(control);
  std::thread second(control);
  first.join();
  second.join();
  EXPECT_EQ(runningWhileHeld.load(), 0);
  EXPECT_FALSE(effects->IsSuspended());
  EXPECT_TRUE(bridge.IsRunning());
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

// Blocks at a steady pace, so that the processing threads learn it and wake ahead of
// it (sleeping to a time, and spinning), while effects come and go on them and the
// manager ends: every way of waiting ends when its thread is stopped.
TEST(EffectsStress, PacedBlocksOnEveryWayOfWaitingWhileEffectsComeAndGo) {
  for (const auto wake : {EffectsThread::BlockWake::kEarly, EffectsThread::BlockWake::kEarlySpin}) {
    if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
    AudioRouter::GetInstance().Attach(&StudioModel::Instance());
    Actions dispatcher;
    TestPluginFactory factory;
    SoftwareAudioBridge bridge{&dispatcher};
    bridge.Configure(8, 8);
    SoftwareAudioBridge::SetCurrent(&bridge);
    Effects::Options options;
    options.baseBlockSize = 64;
    options.threads = 3;
    options.dispatcher = &dispatcher;
    options.realTimePriority = false;
    options.blockWake = wake;
    auto effects = std::make_unique<Effects>(factory, u"stress", bridge, options);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
      std::vector<float> samples(64, 0.25f);
      int64_t at = 0;
      auto next = std::chrono::steady_clock::now();
      while (!stop.load()) {
        bridge.BeginPiece(at, 64, 200000);
        for (int32_t track = 0; track < 3; ++track) bridge.ProcessTrackInsert(track, samples.data(), 64, 4);
        bridge.EndPiece();
        at += 64;
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
      }
    });
    for (int round = 0; round < 30; ++round) {
      const int32_t track = round % 3;
      const int32_t handle = ((round % 4) + 1) << 14 | track;
      Load(dispatcher, u"gain:-3", handle);
      Dispatch(dispatcher, 270, handle, studio::MT_TRACK, track);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (round % 2 == 1) Dispatch(dispatcher, 264, handle, 0, 0);
    }
    // On (to a deadline) until the effects have completed a block: starved processing
    // threads may not have finished one in the rounds' time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (effects->GetBlocksCompleted() == 0u && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    effects->Shutdown();
    stop.store(true);
    audio.join();
    EXPECT_GT(effects->GetBlocksCompleted(), 0u);
    effects.reset();
    SoftwareAudioBridge::SetCurrent(nullptr);
  }
}

}  // namespace
