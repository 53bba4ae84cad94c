// The effects manager over the engine's bridge: plug-ins loaded through the actions,
// patched into a track's insert, and the track's samples moved through the bridge as
// the engine's audio thread moves them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <map>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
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
#include "runtime/HeadlessUI.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

constexpr int32_t kBlock = 256;

class EffectsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
    AudioRouter::GetInstance().Attach(&StudioModel::Instance());
    bridge.Configure(4, 4);
    bridge.SetWaitForReturns(true);
    SoftwareAudioBridge::SetCurrent(&bridge);
    Effects::Options options;
    options.baseBlockSize = kBlock;
    options.threads = 2;
    options.dispatcher = &dispatcher;
    effects = std::make_unique<Effects>(factory, u"test", bridge, options);
  }
  void TearDown() override {
    effects->Shutdown();
    effects.reset();
    SoftwareAudioBridge::SetCurrent(nullptr);
  }

  bool Load(const char16_t* name, int32_t handle) {
    Ptr<Action> a = CreateAction(263);
    a->GetArguments()->SetParam1(name);
    a->GetArguments()->SetParam2(handle);
    return dispatcher.Dispatch(a);
  }
  bool Patch(int32_t handle, int32_t type, int32_t channel) {
    Ptr<Action> a = CreateAction(270);
    a->GetArguments()->SetParam1(handle);
    a->GetArguments()->SetParam2(type);
    a->GetArguments()->SetParam3(channel);
    return dispatcher.Dispatch(a);
  }
  bool Unload(int32_t handle) {
    Ptr<Action> a = CreateAction(264);
    a->GetArguments()->SetParam1(handle);
    return dispatcher.Dispatch(a);
  }

  /// Plays `input` through track `track`'s insert in pieces of `piece` frames, as an
  /// engine's audio thread does.
  std::vector<float> Play(int32_t track, const std::vector<float>& input, int32_t piece) {
    std::vector<float> out(input);
    for (size_t done = 0; done < out.size();) {
      const int32_t k = std::min<int32_t>({piece, int32_t(out.size() - done), bridge.FramesToBoundary()});
      bridge.BeginPiece(int64_t(done), k);
      bridge.ProcessTrackInsert(track, out.data() + done, k, 4);
      bridge.EndPiece();
      done += size_t(k);
    }
    return out;
  }

  static std::vector<float> Tone(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(0.5 * std::sin(double(i) * 0.05));
    return v;
  }

  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  std::unique_ptr<Effects> effects;
};

TEST_F(EffectsFixture, AGainInsertGivesTheScaledSamplesOneBlockLater) {
  ASSERT_TRUE(Load(u"gain:-6", 1 << 14));
  ASSERT_TRUE(Patch(1 << 14, studio::MT_TRACK, 0));
  const std::vector<float> input = Tone(kBlock * 12);
  const std::vector<float> out = Play(0, input, 100);
  const float g = float(std::pow(10.0, -6.0 / 20.0));
  for (size_t i = 0; i < out.size(); ++i) {
    const float want = i < size_t(kBlock) ? 0.0f : input[i - kBlock] * g;
    ASSERT_EQ(out[i], want) << i;
  }
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION), kBlock);
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 0, studio::ADC_ON), 1);
  EXPECT_EQ(effects->GetMissedReturns(), 0u);
}

TEST_F(EffectsFixture, AChainRunsInPositionOrderAndSumsItsLatency) {
  // Positions 2, 1 and 3 on one insert: an inverter, a delay and a gain.
  ASSERT_TRUE(Load(u"latency:10", 2 << 14));
  ASSERT_TRUE(Load(u"invert", 1 << 14));
  ASSERT_TRUE(Load(u"gain:-6", 3 << 14));
  ASSERT_TRUE(Patch(2 << 14, studio::MT_TRACK, 1));
  ASSERT_TRUE(Patch(1 << 14, studio::MT_TRACK, 1));
  ASSERT_TRUE(Patch(3 << 14, studio::MT_TRACK, 1));
  const std::vector<Effect*> chain = effects->GetInsertChain(studio::MT_TRACK, 1);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0]->GetHandle(), 1 << 14);
  EXPECT_EQ(chain[1]->GetHandle(), 2 << 14);
  EXPECT_EQ(chain[2]->GetHandle(), 3 << 14);
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 1, studio::DELAY_COMPENSATION), kBlock + 10);
  const std::vector<float> input = Tone(kBlock * 8);
  const std::vector<float> out = Play(1, input, kBlock);
  const float g = float(std::pow(10.0, -6.0 / 20.0));
  for (size_t i = kBlock + 10; i < out.size(); ++i) ASSERT_EQ(out[i], -input[i - kBlock - 10] * g) << i;

  // Unloading the middle one leaves the first feeding the last.
  ASSERT_TRUE(Unload(2 << 14));
  const std::vector<Effect*> rest = effects->GetInsertChain(studio::MT_TRACK, 1);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0]->GetHandle(), 1 << 14);
  EXPECT_EQ(rest[1]->GetHandle(), 3 << 14);
  EXPECT_EQ(StudioModel::Instance().GetIntParameter(studio::MT_TRACK, 1, studio::DELAY_COMPENSATION), kBlock);
  const std::vector<float> after = Play(1, input, kBlock);
  for (size_t i = 3 * kBlock; i < after.size(); ++i) ASSERT_EQ(after[i], -input[i - kBlock] * g) << i;
}

TEST_F(EffectsFixture, PatchingAnUnknownHandleFailsAndBridgeLimitsAreKept) {
  EXPECT_FALSE(Patch(77, studio::MT_TRACK, 0));
  // Four lower and four upper channels: the fifth insert finds none.
  for (int32_t t = 0; t < 4; ++t) {
    ASSERT_TRUE(Load(u"pass", (t + 1) << 14 | t));
    ASSERT_TRUE(Patch((t + 1) << 14 | t, studio::MT_TRACK, t));
  }
  ASSERT_TRUE(Load(u"pass", 9 << 14));
  EXPECT_FALSE(Patch(9 << 14, studio::MT_TRACK, 5));
  EXPECT_EQ(bridge.CountFreeLower(), 0);
}

TEST_F(EffectsFixture, PluginParametersBecomeStudioParameters) {
  ASSERT_TRUE(Load(u"params", 1 << 14));
  ASSERT_TRUE(Load(u"params", 2 << 14));
  Effect* a = effects->FindEffect(1 << 14);
  Effect* b = effects->FindEffect(2 << 14);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->GetModuleType(), b->GetModuleType());
  EXPECT_NE(a->GetModuleInstance(), b->GetModuleInstance());
  StudioModel& model = StudioModel::Instance();
  std::vector<std::pair<std::u16string, int32_t>> seen;
  for (int32_t p = -1; model.NextModuleParameter(a->GetModuleType(), p);) {
    seen.emplace_back(model.GetParameterType(p)->displayName, model.GetParameterTypeProperty(p, 1));
  }
  const std::vector<std::pair<std::u16string, int32_t>> want = {
      {u"In", 3}, {u"Out", 4}, {u"Gain", 0}, {u"Gain2", 0}, {u"Gain3", 0}, {u"Phase Invert", 2},
      {u"Link L/R", 2}, {u"Bypass", 2}, {u"Input Gain", 0}, {u"Internal MIDI Device", 0}, {u"Internal MIDI Channel", 0}};
  EXPECT_EQ(seen, want);
  const int32_t type = a->GetModuleType();
  ASSERT_TRUE(Unload(1 << 14));
  EXPECT_NE(model.GetModuleType(type), nullptr);
  ASSERT_TRUE(Unload(2 << 14));
  EXPECT_EQ(model.GetModuleType(type), nullptr);
}

TEST_F(EffectsFixture, NewEffectsGoToTheFewestEffectsThenTheLeastLoadedThread) {
  const auto threads = effects->GetThreads();
  ASSERT_EQ(threads.size(), 2u);
  // All idle: by number of effects, the lowest index on a tie.
  ASSERT_TRUE(Load(u"pass", 1 << 14));
  ASSERT_TRUE(Load(u"pass", 2 << 14));
  ASSERT_TRUE(Load(u"pass", 3 << 14));
  EXPECT_EQ(effects->FindEffect(1 << 14)->GetThreadIndex(), 1);
  EXPECT_EQ(effects->FindEffect(2 << 14)->GetThreadIndex(), 2);
  EXPECT_EQ(effects->FindEffect(3 << 14)->GetThreadIndex(), 1);
  // Loads measured: the least loaded, whatever it holds.
  threads[0]->SetLoadForTest(10.0f);
  threads[1]->SetLoadForTest(30.0f);
  ASSERT_TRUE(Load(u"pass", 4 << 14));
  EXPECT_EQ(effects->FindEffect(4 << 14)->GetThreadIndex(), 1);
  // Loading a handle already loaded replaces the effect.
  Effect* old = effects->FindEffect(4 << 14);
  const int32_t oldInstance = old->GetModuleInstance();
  ASSERT_TRUE(Load(u"invert", 4 << 14));
  Effect* now = effects->FindEffect(4 << 14);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->GetPlugin()->GetName(), u"invert");
  EXPECT_EQ(threads[0]->GetNumEffects() + threads[1]->GetNumEffects(), 4);
  (void)oldInstance;
  EXPECT_FALSE(Load(u"no-such-plugin", 5 << 14));
  EXPECT_EQ(effects->FindEffect(5 << 14), nullptr);
}

TEST(EffectsThreads, OneThreadWithoutMultipleThreads) {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  AudioRouter::GetInstance().Attach(&StudioModel::Instance());
  Actions dispatcher;
  TestPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(2, 2);
  Effects::Options options;
  options.multipleThreads = false;
  options.threads = 4;
  options.dispatcher = &dispatcher;
  Effects effects(factory, u"test", bridge, options);
  EXPECT_EQ(effects.GetThreads().size(), 1u);
  EXPECT_EQ(effects.GetAllThreadsMask(), 3);
  effects.Shutdown();
}

class CountingHandler : public ActionHandler {
 public:
  bool HandleAction(Ptr<Action>) override {
    ++count;
    return true;
  }
  std::atomic<int> count{0};
};

TEST_F(EffectsFixture, AListQueryBeforeARescanIsAnsweredOnceTheRescanEnds) {
  CountingHandler names;
  dispatcher.RegisterHandler(262, &names);
  EXPECT_FALSE(dispatcher.DoAction(261));  // remembered
  EXPECT_EQ(names.count.load(), 0);
  EXPECT_TRUE(dispatcher.DoAction(259));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (names.count.load() < 4 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(names.count.load(), 4);  // the factory's four names, once
  EXPECT_TRUE(dispatcher.DoAction(261));
  EXPECT_EQ(names.count.load(), 8);
  dispatcher.UnregisterHandler(262);
}

TEST_F(EffectsFixture, AnInputPatchWithEveryBridgeChannelTakenFailsAndStaysSilent) {
  for (int32_t t = 0; t < 4; ++t) {
    ASSERT_TRUE(Load(u"pass", (t + 1) << 14 | t));
    ASSERT_TRUE(Patch((t + 1) << 14 | t, studio::MT_TRACK, t));
  }
  ASSERT_TRUE(Load(u"pass", 9 << 14));
  Effect* e = effects->FindEffect(9 << 14);
  ASSERT_NE(e, nullptr);
  StudioModel& model = StudioModel::Instance();
  const int32_t send = model.EncodeParameterCode(-1, studio::MT_TRACK, 6, studio::SEND);
  int32_t m = 0, c = 0, p = 0;
  model.DecodeParameterCode(e->GetInputRouteId(0), m, c, p);
  bool patched = true;
  // The router runs the effects' patch on the calling thread; the manager's own work on
  // its UI thread.
  effects->FindEffect(9 << 14);
  patched = model.SetIntParameter(m, c, p, send);
  EXPECT_FALSE(patched);
  EXPECT_EQ(e->GetInputChannel(0), 0);
  // With a channel free the same patch binds one, and the track's send feeds it.
  ASSERT_TRUE(Unload(4 << 14 | 3));
  EXPECT_TRUE(model.SetIntParameter(m, c, p, send));
  EXPECT_NE(e->GetInputChannel(0), 0);
  EXPECT_EQ(bridge.GetSendChannel(6), e->GetInputChannel(0));
}

TEST_F(EffectsFixture, SettingsAreCollectedAndComeBackOnlyToTheSamePlugin) {
  const int32_t handle = (1 << 14) | ((studio::MT_TRACK + 1) << 8) | 2;  // track 2's first insert
  ASSERT_TRUE(Load(u"params", handle));
  Effect* e = effects->FindEffect(handle);
  ASSERT_NE(e, nullptr);
  StudioModel& model = StudioModel::Instance();
  int32_t gain = 0;
  for (int32_t p = -1; model.NextModuleParameter(e->GetModuleType(), p);) {
    if (model.GetParameterType(p)->displayName == std::u16string(u"Gain3")) gain = p;
  }
  ASSERT_NE(gain, 0);
  ASSERT_TRUE(model.SetIntParameter(e->GetModuleType(), e->GetModuleInstance(), gain, 2500));
  EXPECT_EQ(e->GetPlugin()->GetParameter(2), 0.25f);

  std::map<int32_t, EffectSettings> out;
  effects->CollectEffectSettings(out, studio::MT_TRACK, 3);  // another channel: nothing
  EXPECT_TRUE(out.empty());
  effects->CollectEffectSettings(out, studio::MT_TRACK, 2);
  ASSERT_EQ(out.count(handle), 1u);
  EXPECT_EQ(out[handle].pluginName, u"params");
  EXPECT_EQ(out[handle].state.size(), 7 * sizeof(float));
  EXPECT_EQ(out[handle].left, -1);

  // Every dynamic effect goes (an engine change does this) and the stored state stays:
  // the same plug-in at the handle takes it back.
  ASSERT_TRUE(dispatcher.DoAction(265));
  EXPECT_EQ(effects->FindEffect(handle), nullptr);
  ASSERT_TRUE(Load(u"params", handle));
  e = effects->FindEffect(handle);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->GetPlugin()->GetParameter(2), 0.25f);
  EffectSettings kept;
  EXPECT_TRUE(effects->GetStoredSettings(handle, kept));
  // Another plug-in at the handle: the entry goes.
  ASSERT_TRUE(dispatcher.DoAction(265));
  ASSERT_TRUE(Load(u"pass", handle));
  EXPECT_FALSE(effects->GetStoredSettings(handle, kept));
  // Stored by hand, added once; unloading forgets it.
  EffectSettings other;
  other.pluginName = u"pass";
  EXPECT_TRUE(effects->StoreEffectSettings(handle, other));
  EXPECT_FALSE(effects->StoreEffectSettings(handle, other));
  ASSERT_TRUE(Unload(handle));
  EXPECT_FALSE(effects->GetStoredSettings(handle, kept));
}

TEST(EffectSettingsChannels, AHandleCarriesItsChannelTypeAndIndex) {
  struct Case {
    int32_t handle, type, channel;
    bool of;
  };
  const Case cases[] = {
      {(1 << 14) | (1 << 8) | 3, 0, 3, true},   {(1 << 14) | (1 << 8) | 3, 0, 4, false},
      {(1 << 14) | (1 << 8) | 3, 1, 3, false},  {(2 << 14) | (2 << 8) | 0, 1, 0, true},
      {0x20000, 0, 0, false},                   {0x20000, -1, 0, true},
      {(1 << 14) | (6 << 8) | 255, 5, 255, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Effects::HandleIsOfChannel(c.handle, c.type, c.channel), c.of) << std::hex << c.handle;
  }
}

TEST_F(EffectsFixture, TheManagerFollowsTheProjectRates) {
  StudioModel& model = StudioModel::Instance();
  // A loaded plug-in is made again for the new rate, with its parameters, still patched.
  ASSERT_TRUE(Load(u"params", 1 << 14));
  ASSERT_TRUE(Patch(1 << 14, studio::MT_TRACK, 0));
  Effect* e = effects->FindEffect(1 << 14);
  ASSERT_NE(e, nullptr);
  AudioPlugin* old = e->GetPlugin();
  ASSERT_TRUE(old->SetParameter(2, 0.25f));
  const int32_t before = model.GetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE);
  ASSERT_TRUE(model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(96000)));
  EXPECT_EQ(effects->GetSampleRate(), 96000);
  EXPECT_EQ(factory.GetSampleRate(), 96000);
  EXPECT_FALSE(effects->IsSuspended());
  ASSERT_NE(e->GetPlugin(), old);
  EXPECT_EQ(e->GetPlugin()->GetParameter(2), 0.25f);
  EXPECT_EQ(e->GetPlugin()->GetBlockSize(), kBlock);
  const std::vector<float> input = Tone(kBlock * 6);
  const std::vector<float> out = Play(0, input, kBlock);
  for (size_t i = kBlock; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - kBlock]) << i;
  ASSERT_TRUE(model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(44100)));
  EXPECT_EQ(effects->GetSampleRate(), 44100);
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, before);
  // After shutdown the manager hears no more of it.
  effects->Shutdown();
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(96000));
  EXPECT_NE(effects->GetSampleRate(), 96000);
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, before);
}

// A user interface whose messages are shown by one thread (the test's, as the GUI
// thread): another thread's message waits until that thread serves it, and the GUI's
// wait service serves while it waits.
namespace gui_like {
std::mutex lock;
std::condition_variable changed;
std::deque<std::u16string> queued;
size_t served = 0;
std::thread::id guiThread;

void Serve() {
  std::lock_guard<std::mutex> hold(lock);
  served += queued.size();
  queued.clear();
  changed.notify_all();
}

bool WaitService(const std::function<bool()>& finished, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (std::this_thread::get_id() == guiThread) Serve();
    if (finished()) return true;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class ShownByOneThread : public HeadlessUI {
 public:
  void UserMessage(const char16_t* text) override { Show(text); }
  void UserMessage(int, const char16_t* text) override { Show(text); }

 private:
  void Show(const char16_t* text) {
    if (std::this_thread::get_id() == guiThread) return;
    std::unique_lock<std::mutex> hold(lock);
    queued.emplace_back(text);
    const size_t mine = served + queued.size();
    changed.wait(hold, [mine] { return served >= mine; });
  }
};
}  // namespace gui_like

TEST_F(EffectsFixture, TheGuiThreadWaitingOnTheManagerShowsItsLoadingMessages) {
  // A load and a change of rate handed over from the GUI thread, while the manager's
  // thread puts "Loading" to the user, finish rather than each waiting on the other.
  gui_like::guiThread = std::this_thread::get_id();
  gui_like::ShownByOneThread ui;
  SetGlobalUI(&ui);
  SetUserWaitService(&gui_like::WaitService);
  StudioModel& model = StudioModel::Instance();
  const int32_t before = model.GetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE);
  const size_t shownBefore = gui_like::served;
  EXPECT_TRUE(Load(u"gain:-6", 1 << 14));
  EXPECT_GT(gui_like::served, shownBefore);
  EXPECT_TRUE(model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, SRateToEnum(96000)));
  EXPECT_EQ(effects->GetSampleRate(), 96000);
  model.SetIntParameter(studio::MT_TCS, 0, studio::SAMPLE_RATE, before);
  EXPECT_TRUE(Unload(1 << 14));
  effects->Shutdown();
  SetUserWaitService(nullptr);
  SetGlobalUI(nullptr);
}

TEST_F(EffectsFixture, AnEngineChangeTakesEveryEffectAndBringsTheSystemPluginsBackAtTheNewBlock) {
  ASSERT_TRUE(dispatcher.DoAction(272));
  ASSERT_NE(effects->FindEffect(Effects::kPreviewerHandle), nullptr);
  const int32_t freeLower = bridge.CountFreeLower(), freeUpper = bridge.CountFreeUpper();
  ASSERT_TRUE(Load(u"gain:-6", 1 << 14));
  ASSERT_TRUE(Patch(1 << 14, studio::MT_TRACK, 0));
  StudioModel& model = StudioModel::Instance();
  ASSERT_NE(model.GetIntParameter(studio::MT_TRACK, 0, studio::RETURN), 0);
  EngineConfig current, next;
  current.sampleRate = 48000;
  next.sampleRate = 96000;
  effects->PrepareForConfigChange(current, next);
  EXPECT_TRUE(effects->IsSuspended());
  EXPECT_EQ(effects->FindEffect(1 << 14), nullptr);
  EXPECT_EQ(effects->FindEffect(Effects::kPreviewerHandle), nullptr);
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::RETURN), 0);
  EXPECT_EQ(model.GetIntParameter(studio::MT_TRACK, 0, studio::DELAY_COMPENSATION), 0);
  EXPECT_EQ(bridge.GetReturnChannel(0), 0);
  effects->ExecuteConfigChange(current, next);
  effects->ResyncPostConfigChange(current, next);
  EXPECT_FALSE(effects->IsSuspended());
  EXPECT_EQ(effects->GetRateMultiple(), 2);
  EXPECT_EQ(effects->GetBlockSize(), 2 * kBlock);
  EXPECT_EQ(bridge.GetBlockSize(), 2 * kBlock);
  // The insert's channels are free again; the system plug-ins hold theirs as before.
  EXPECT_EQ(bridge.CountFreeLower(), freeLower);
  EXPECT_EQ(bridge.CountFreeUpper(), freeUpper);
  Effect* previewer = effects->FindEffect(Effects::kPreviewerHandle);
  ASSERT_NE(previewer, nullptr);
  EXPECT_EQ(previewer->GetPlugin()->GetBlockSize(), 2 * kBlock);
  EXPECT_NE(effects->FindEffect(Effects::kNoiseGeneratorHandle), nullptr);
}

// A mono pass-through whose Process first waits, up to 20 s, while Hold() says so.
class WaitingPassPlugin : public AudioPlugin {
 public:
  WaitingPassPlugin(int32_t blockSize, std::u16string name) : m_blockSize(blockSize), m_name(std::move(name)) {}
  bool Process(float* const* in, float* const* out) override {
    if (HoldThisBlock()) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (StillHeld() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (in[0] != out[0]) std::memmove(out[0], in[0], size_t(m_blockSize) * sizeof(float));
    return true;
  }
  std::u16string GetName() override { return m_name; }
  std::u16string GetCategory() override { return u"TEST"; }
  int32_t GetNumInputs() override { return 1; }
  int32_t GetNumOutputs() override { return 1; }
  bool SetBlockSize(int32_t samples) override {
    m_blockSize = samples;
    return true;
  }
  int32_t GetBlockSize() override { return m_blockSize; }
  bool HasEditor() override { return false; }

 protected:
  virtual bool HoldThisBlock() = 0;
  virtual bool StillHeld() = 0;

 private:
  int32_t m_blockSize;
  std::u16string m_name;
};

// A plug-in that holds its first block until released, so that a block is with the
// effects with one processing thread done and another still at work.
class HeldPlugin : public WaitingPassPlugin {
 public:
  explicit HeldPlugin(int32_t blockSize) : WaitingPassPlugin(blockSize, u"held") {}
  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> released{false};

 protected:
  bool HoldThisBlock() override { return !entered.exchange(true); }
  bool StillHeld() override { return !released.load(); }
};

// A pass-through that holds one chosen block (by count) until let go: a block that
// comes back late.
class GatePlugin : public WaitingPassPlugin {
 public:
  explicit GatePlugin(int32_t blockSize) : WaitingPassPlugin(blockSize, u"gate") {}
  static inline std::atomic<int32_t> blocks{0};
  static inline std::atomic<int32_t> holdAt{-1};
  static inline std::atomic<bool> open{false};

 protected:
  bool HoldThisBlock() override { return blocks.fetch_add(1) == holdAt.load(); }
  bool StillHeld() override { return !open.load(); }
};

class HeldPluginFactory : public TestPluginFactory {
 public:
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override {
    if (name == u"held") return new HeldPlugin(GetBlockSize());
    if (name == u"gate") return new GatePlugin(GetBlockSize());
    return TestPluginFactory::CreatePluginAtRate(name, flags, rate);
  }
};

template <typename Condition>
bool WaitFor(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(EffectsSuspension, ABlockStillWithTheEffectsComesBackBeforeTheBlocksGoOn) {
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  AudioRouter::GetInstance().Attach(&StudioModel::Instance());
  Actions dispatcher;
  HeldPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(4, 4);
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = kBlock;
  options.threads = 2;
  options.dispatcher = &dispatcher;
  auto effects = std::make_unique<Effects>(factory, u"test", bridge, options);
  auto dispatch = [&dispatcher](int32_t id, std::initializer_list<int> values) {
    Ptr<Action> a = CreateAction(id);
    int n = 0;
    for (int v : values) {
      if (++n == 1) a->GetArguments()->SetParam1(v);
      if (n == 2) a->GetArguments()->SetParam2(v);
      if (n == 3) a->GetArguments()->SetParam3(v);
    }
    return dispatcher.Dispatch(a);
  };
  auto load = [&dispatcher](const char16_t* name, int32_t handle) {
    Ptr<Action> a = CreateAction(263);
    a->GetArguments()->SetParam1(name);
    a->GetArguments()->SetParam2(handle);
    return dispatcher.Dispatch(a);
  };
  HeldPlugin::entered = false;
  HeldPlugin::released = false;
  // One effect on each processing thread.
  ASSERT_TRUE(load(u"held", 1 << 14));
  ASSERT_TRUE(load(u"pass", (2 << 14) | 1));
  ASSERT_TRUE(dispatch(270, {1 << 14, studio::MT_TRACK, 0}));
  ASSERT_TRUE(dispatch(270, {(2 << 14) | 1, studio::MT_TRACK, 1}));
  const int32_t heldThread = effects->FindEffect(1 << 14)->GetThreadIndex();
  const int32_t passThread = effects->FindEffect((2 << 14) | 1)->GetThreadIndex();
  ASSERT_NE(heldThread, passThread);

  std::vector<float> samples(size_t(kBlock), 0.5f);
  auto playBlock = [&](int64_t at, int32_t track) {
    bridge.BeginPiece(at, kBlock);
    bridge.ProcessTrackInsert(track, samples.data(), kBlock, 4);
    bridge.EndPiece();
  };
  playBlock(0, 0);
  ASSERT_TRUE(WaitFor([&] { return HeldPlugin::entered.load() && effects->HasProcessed(passThread); }));
  ASSERT_TRUE(bridge.IsBlockPending());
  // Suspended and resumed (as a change of the effects does) while the block is out; the
  // block is released once the resume is under way.
  effects->SuspendProcessing();
  std::atomic<bool> resuming{false};
  std::thread resume([&] {
    resuming = true;
    effects->ResumeProcessing();
  });
  ASSERT_TRUE(WaitFor([&] { return resuming.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HeldPlugin::released = true;
  resume.join();
  EXPECT_FALSE(effects->IsSuspended());
  EXPECT_EQ(effects->GetBlocksCompleted(), 1u);
  // The blocks go on: each is returned, and both inserts give their samples back.
  bridge.SetWaitForReturns(true);
  std::vector<float> input(size_t(kBlock) * 4), out;
  for (size_t i = 0; i < input.size(); ++i) input[i] = float(0.5 * std::sin(double(i) * 0.05));
  for (int32_t track : {0, 1}) {
    out = input;
    for (size_t done = 0; done < out.size(); done += size_t(kBlock)) {
      bridge.BeginPiece(int64_t(kBlock) * 100 * (track + 1) + int64_t(done), kBlock);
      bridge.ProcessTrackInsert(track, out.data() + done, kBlock, 4);
      bridge.EndPiece();
    }
    for (size_t i = kBlock; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - kBlock]) << track << " " << i;
  }
  EXPECT_EQ(effects->GetBlocksCompleted(), 9u);
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

TEST(EffectsLateBlocks, AReturnTooLateIsSilenceAndNeverPlayedAgainstALaterBlock) {
  // In real time (the boundary does not wait): block 1 is held by its plug-in past the
  // first piece of block 2, and let go only after block 2's boundary.
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  AudioRouter::GetInstance().Attach(&StudioModel::Instance());
  Actions dispatcher;
  HeldPluginFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(4, 4);
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = kBlock;
  options.threads = 2;
  options.dispatcher = &dispatcher;
  options.realTimePriority = false;
  auto effects = std::make_unique<Effects>(factory, u"test", bridge, options);
  GatePlugin::blocks = 0;
  GatePlugin::holdAt = 1;
  GatePlugin::open = false;
  {
    Ptr<Action> a = CreateAction(263);
    a->GetArguments()->SetParam1(u"gate");
    a->GetArguments()->SetParam2(1 << 14);
    ASSERT_TRUE(dispatcher.Dispatch(a));
    Ptr<Action> p = CreateAction(270);
    p->GetArguments()->SetParam1(1 << 14);
    p->GetArguments()->SetParam2(int(studio::MT_TRACK));
    p->GetArguments()->SetParam3(0);
    ASSERT_TRUE(dispatcher.Dispatch(p));
  }
  ASSERT_EQ(bridge.GetAddedLatency(), kBlock);
  const int32_t thread = effects->FindEffect(1 << 14)->GetThreadIndex();

  // Block b carries the value b + 1 throughout; a block's output is what came back.
  std::vector<std::vector<float>> out;
  auto playBlock = [&](int32_t b, int64_t returnWaitNs = 0) {
    std::vector<float> samples(size_t(kBlock), float(b + 1) / 16.0f);
    bridge.BeginPiece(int64_t(b) * kBlock, kBlock, returnWaitNs);
    bridge.ProcessTrackInsert(0, samples.data(), kBlock, 4);
    bridge.EndPiece();
    out.push_back(samples);
  };
  auto returned = [&] { return WaitFor([&] { return !bridge.IsBlockPending(); }); };
  playBlock(0);
  // Only the thread with the effect is woken and waited for.
  EXPECT_EQ(bridge.GetBlockThreadMask(), 1u << (thread - 1));
  ASSERT_TRUE(returned());
  playBlock(1);  // block 0 comes back; block 1 is held
  ASSERT_TRUE(WaitFor([&] { return GatePlugin::blocks.load() == 2; }));
  playBlock(2);  // block 1 is late: silence, and block 2 cannot be handed over
  EXPECT_TRUE(bridge.IsBlockPending());
  GatePlugin::open = true;
  ASSERT_TRUE(returned());
  playBlock(3);  // block 1 came back late: it is not played here
  ASSERT_TRUE(returned());
  playBlock(4);
  ASSERT_TRUE(returned());
  playBlock(5);
  // An engine that mixes blocks back to back lets the first piece of a block wait: a
  // return that comes in meanwhile is played in place.
  ASSERT_TRUE(returned());
  GatePlugin::open = false;
  GatePlugin::holdAt = GatePlugin::blocks.load();
  playBlock(6);
  std::thread opener([] {
    WaitFor([] { return GatePlugin::blocks.load() > GatePlugin::holdAt.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    GatePlugin::open = true;
  });
  playBlock(7, int64_t(60) * 1000000000);
  opener.join();

  const std::vector<float> want = {0.0f, 1.0f, 0.0f, 0.0f, 4.0f, 5.0f, 6.0f, 7.0f};
  for (size_t b = 0; b < want.size(); ++b) {
    for (int32_t i = 0; i < kBlock; ++i) ASSERT_EQ(out[b][size_t(i)], want[b] / 16.0f) << "block " << b << " " << i;
  }
  EXPECT_EQ(bridge.GetMissedBlocks(), 2u);
  // The bridge names where the insert played silence: the first block while it filled,
  // the late one and the one whose sends could not be handed over behind it.
  EXPECT_EQ(bridge.GetSilentBlocks(), (std::vector<int64_t>{0, 2 * kBlock, 3 * kBlock}));
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

TEST(EffectsThreadWake, EveryWayOfWaitingRunsEachPacedBlockOnceAndLetsTheThreadsGo) {
  // The event: a wait with an end gives up there, a signal or a stop ends it (and a
  // spinning wait) sooner.
  BridgeThreadEvent event;
  const auto nowNs = [] {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  EXPECT_EQ(event.WaitUntil(0, nowNs() + 2000000), 0u);
  EXPECT_EQ(event.SpinUntil(0, nowNs() + 200000), 0u);
  std::thread signaller([&] { event.Signal(); });
  EXPECT_EQ(event.WaitUntil(0, nowNs() + int64_t(60) * 1000000000), 1u);
  signaller.join();
  std::thread stopper([&] { event.Stop(); });
  event.SpinUntil(2, nowNs() + int64_t(60) * 1000000000);
  stopper.join();
  EXPECT_TRUE(event.IsStopped());

  // Blocks handed over at a steady pace (the threads learn it and wake ahead of it),
  // then a pause and a few more: each block runs once on every way of waiting, and the
  // manager's threads end when it shuts down.
  for (const auto wake : {EffectsThread::BlockWake::kOnSignal, EffectsThread::BlockWake::kEarly,
                          EffectsThread::BlockWake::kEarlySpin}) {
    SCOPED_TRACE(int(wake));
    if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
    AudioRouter::GetInstance().Attach(&StudioModel::Instance());
    Actions dispatcher;
    TestPluginFactory factory;
    SoftwareAudioBridge bridge{&dispatcher};
    bridge.Configure(4, 4);
    bridge.SetWaitForReturns(true);
    SoftwareAudioBridge::SetCurrent(&bridge);
    Effects::Options options;
    options.baseBlockSize = kBlock;
    options.threads = 2;
    options.dispatcher = &dispatcher;
    options.realTimePriority = false;
    options.blockWake = wake;
    auto effects = std::make_unique<Effects>(factory, u"test", bridge, options);
    for (int32_t track : {0, 1}) {
      Ptr<Action> a = CreateAction(263);
      a->GetArguments()->SetParam1(u"invert");
      a->GetArguments()->SetParam2((1 << 14) | track);
      ASSERT_TRUE(dispatcher.Dispatch(a));
      Ptr<Action> p = CreateAction(270);
      p->GetArguments()->SetParam1((1 << 14) | track);
      p->GetArguments()->SetParam2(int(studio::MT_TRACK));
      p->GetArguments()->SetParam3(track);
      ASSERT_TRUE(dispatcher.Dispatch(p));
    }
    ASSERT_NE(effects->FindEffect(1 << 14)->GetThreadIndex(), effects->FindEffect((1 << 14) | 1)->GetThreadIndex());
    std::vector<float> samples(static_cast<size_t>(kBlock));
    int32_t blocks = 0;
    auto playBlock = [&](int64_t b) {
      bridge.BeginPiece(b * kBlock, kBlock);
      for (int32_t track : {0, 1}) {
        for (int32_t i = 0; i < kBlock; ++i) samples[size_t(i)] = float(b * kBlock + i + track) / 65536.0f;
        bridge.ProcessTrackInsert(track, samples.data(), kBlock, 4);
        // Block b - 1, inverted by the effect, in place (the first block while the
        // bridge fills is silent).
        const float want = b == 0 ? 0.0f : -float((b - 1) * kBlock + 7 + track) / 65536.0f;
        ASSERT_EQ(samples[7], want) << "block " << b << " track " << track;
      }
      bridge.EndPiece();
      ++blocks;
    };
    for (int64_t b = 0; b < 60; ++b) {
      playBlock(b);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A pause longer than the pace: a thread that woke for a block that did not come
    // goes back to sleep on the event.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (int64_t b = 60; b < 66; ++b) playBlock(b);
    EXPECT_EQ(effects->GetBlocksCompleted(), uint64_t(blocks));
    EXPECT_EQ(bridge.GetMissedBlocks(), 0u);
    effects->Shutdown();
    effects.reset();
    SoftwareAudioBridge::SetCurrent(nullptr);
  }
}

TEST(EffectTables, ChannelNamesRatesAndThresholds) {
  EXPECT_EQ(MakeChannelName(u"In", 0, 2), u"In L");
  EXPECT_EQ(MakeChannelName(u"In", 1, 2), u"In R");
  EXPECT_EQ(MakeChannelName(u"In", 0, 1), u"In");
  EXPECT_EQ(MakeChannelName(u"In", 3, 10), u"In 4");
  EXPECT_EQ(MakeChannelName(u"Out", 5, 6), u"Out LFE");
  EXPECT_EQ(Effects::RateMultiple(44100), 1);
  EXPECT_EQ(Effects::RateMultiple(48000), 1);
  EXPECT_EQ(Effects::RateMultiple(96000), 2);
  EXPECT_EQ(Effects::RateMultiple(192000), 4);
  EXPECT_EQ(EffectsThread::MissedThresholdMs(512), 14);
  EXPECT_EQ(EffectsThread::MissedThresholdMs(1024), 25);
  EXPECT_EQ(Effect::ParameterKindFromName(u"Input Gain"), 0);
  EXPECT_EQ(Effect::ParameterKindFromName(u"Bypass"), 2);
  EXPECT_EQ(EffectsThread::LoadFrom(10, 5, 100, 2), 0.0f);
}

}  // namespace
