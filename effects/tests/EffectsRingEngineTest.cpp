// The ring engine in real time with an effect in a track's insert: a fill pass mixes
// many of the bridge's blocks back to back, so the first piece of each block waits a
// bounded time for the effects' returns. The wet track goes to the left output and a
// dry track, whose samples name their timeline position, to the right, so every frame
// the simulated device plays can be judged: the left is the wet sample of that very
// position inverted (the effect) or silence, never a block played late against a later
// one, nor the track passed by unprocessed. The test waits on
// what the device played (with generous deadlines) and asserts no time and no count of
// real-time events beyond "some", so it holds on a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "effects/AudioPlugin.h"
#include "effects/Effects.h"
#include "effects/TestPluginFactory.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/SoftwareAudioBridge.h"
#include "mixer/AudioRouter.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/tests/MixerTestSupport.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kRingBlock = 256;
constexpr int64_t kRingSamples = 8 * 48000;  // what the tracks' caches hold from 0

float RingWet(int64_t t) { return 0.25f + 0.5f * float((t * 7919) % 10007) / 10007.0f; }
// Exact in a float over the whole span: the played right sample names its position.
float RingDry(int64_t t) { return float(t + 1) / 1048576.0f; }

// A mono inverter (what comes back is told from the track passed by) that returns each
// block only once the engine's audio side waits for it (or after a second): however the
// engine's passes fall, a return is played only through that wait. Once armed, it holds
// one block until let go.
class RingGatePlugin : public AudioPlugin {
 public:
  explicit RingGatePlugin(int32_t blockSize) : m_blockSize(blockSize) {}
  static inline std::atomic<SoftwareAudioBridge*> bridge{nullptr};
  static inline std::atomic<bool> arm{false};
  static inline std::atomic<bool> holding{false};
  static inline std::atomic<bool> open{true};

  bool Process(float* const* in, float* const* out) override {
    const auto late = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    SoftwareAudioBridge* b = bridge.load();
    while (b != nullptr && !b->IsAwaitingReturns() && std::chrono::steady_clock::now() < late) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (arm.exchange(false)) {
      holding = true;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!open.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      holding = false;
    }
    for (int32_t i = 0; i < m_blockSize; ++i) out[0][i] = -in[0][i];
    return true;
  }
  std::u16string GetName() override { return u"ringgate"; }
  std::u16string GetCategory() override { return u"TEST"; }
  int32_t GetNumInputs() override { return 1; }
  int32_t GetNumOutputs() override { return 1; }
  bool SetBlockSize(int32_t samples) override {
    m_blockSize = samples;
    return true;
  }
  int32_t GetBlockSize() override { return m_blockSize; }
  bool HasEditor() override { return false; }

 private:
  int32_t m_blockSize;
};

class RingGateFactory : public TestPluginFactory {
 public:
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override {
    if (name == u"ringgate") return new RingGatePlugin(GetBlockSize());
    return TestPluginFactory::CreatePluginAtRate(name, flags, rate);
  }
};

Ptr<AudioTrack> RingTrack(int32_t number, float (*value)(int64_t), int32_t output) {
  Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(int32_t(kRingSamples) * CacheBytesPerSample()))));
  Ptr<FunctionClip> clip(new FunctionClip(value));
  clip->SetStart(SAMPLE64(int64_t(0)));
  clip->SetDuration(SAMPLE64(kRingSamples));
  track->InsertClip(Ptr<VClip>(clip), 0, true, true);
  track->SetTrackNumber(number, number);
  Ptr<StoppedEngine> engine(new StoppedEngine(kRingSamples / 2));
  track->SetupCache(Ptr<VObject>(engine), true, false);
  track->SetRouting(output);
  return track;
}

// What the device played, judged frame by frame as it comes.
struct PlayedFrames {
  std::mutex lock;
  int64_t dryFrames = 0;  // frames of the dry track (not an under-run's silence)
  int64_t wetFrames = 0;  // of them, with the wet sample of their own position, inverted
  int64_t wrong = 0;      // a left sample that is neither its position's wet sample inverted nor silence
  int64_t firstWrongAt = -1;
  int64_t run = 0;        // wet frames in a row
  int64_t longestRun = 0;

  void Take(const float* f, uint32_t n) {
    std::lock_guard<std::mutex> guard(lock);
    for (uint32_t i = 0; i < n; ++i) {
      const float left = f[2 * size_t(i)];
      const float right = f[2 * size_t(i) + 1];
      if (right == 0.0f) {
        if (left != 0.0f) ++wrong;
        continue;
      }
      const int64_t t = std::llround(double(right) * 1048576.0) - 1;
      ++dryFrames;
      if (left == 0.0f) {
        run = 0;
        continue;
      }
      if (t >= 0 && std::fabs(left + RingWet(t)) <= 2e-6f) {
        ++wetFrames;
        longestRun = std::max(longestRun, ++run);
      } else {
        if (firstWrongAt < 0) firstWrongAt = t;
        ++wrong;
      }
    }
  }
  std::pair<int64_t, int64_t> Counts() {
    std::lock_guard<std::mutex> guard(lock);
    return {dryFrames, wetFrames};
  }
  int64_t LongestRun() {
    std::lock_guard<std::mutex> guard(lock);
    return longestRun;
  }
  void ForgetRuns() {
    std::lock_guard<std::mutex> guard(lock);
    run = longestRun = 0;
  }
};

template <typename Condition>
bool RingWaitFor(Condition done, int seconds = 60) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST(EffectsRingEngine, BlocksMixedBackToBackWaitForTheirReturnsAndAHeldBlockNeverStallsTheRing) {
  SetSystemSampleRate(48000, 1);
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  AudioRouter::GetInstance().Attach(&StudioModel::Instance());
  Actions dispatcher;
  RingGateFactory factory;
  SoftwareAudioBridge bridge{&dispatcher};
  bridge.Configure(4, 4);
  bridge.SetWaitForReturns(false);  // real time: the engine's own bounded wait only
  SoftwareAudioBridge::SetCurrent(&bridge);
  Effects::Options options;
  options.baseBlockSize = kRingBlock;
  options.threads = 2;
  options.dispatcher = &dispatcher;
  auto effects = std::make_unique<Effects>(factory, u"test", bridge, options);
  RingGatePlugin::arm = false;
  RingGatePlugin::open = true;
  RingGatePlugin::bridge = &bridge;
  {
    Ptr<Action> a = CreateAction(263);
    a->GetArguments()->SetParam1(u"ringgate");
    a->GetArguments()->SetParam2(1 << 14);
    ASSERT_TRUE(dispatcher.Dispatch(a));
    Ptr<Action> p = CreateAction(270);
    p->GetArguments()->SetParam1(1 << 14);
    p->GetArguments()->SetParam2(int(studio::MT_TRACK));
    p->GetArguments()->SetParam3(0);
    ASSERT_TRUE(dispatcher.Dispatch(p));
  }
  ASSERT_EQ(bridge.GetReturnDelay(0), kRingBlock);

  PlayedFrames played;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(false, [&played] {
    return plat::CreateSimRingOutput(
        [] {
          return std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
        },
        [&played](const float* f, uint32_t n) { played.Take(f, n); });
  }));
  ASSERT_TRUE(engine->SetSampleRate(EngineSampleRate{48000, 1}));
  ASSERT_TRUE(engine->Start());
  engine->CreateMixer(Ptr<Mixer>());  // as the program does once the engine runs
  Ptr<Mixer> mixer = engine->GetMixer();
  ASSERT_TRUE(mixer);
  ASSERT_GE(mixer->GetNumPhysicalOutputs(), 2);
  Ptr<AudioTrack> wet = RingTrack(0, RingWet, 0);
  Ptr<AudioTrack> dry = RingTrack(1, RingDry, 1);
  mixer->AddTrack(AsTrack(wet));
  mixer->AddTrack(AsTrack(dry));
  ASSERT_TRUE(engine->Play());

  // A pass mixes blocks back to back, each handed over at its end, and the next block's
  // first piece waits for its returns: the wet track plays on, in place, block after
  // block (without the wait no return of this plug-in would ever be in time).
  constexpr int64_t kRun = 16 * kRingBlock;
  ASSERT_TRUE(RingWaitFor([&] { return played.LongestRun() >= kRun; }))
      << "dry " << played.Counts().first << " wet " << played.Counts().second << " longest run "
      << played.LongestRun() << " missed " << bridge.GetMissedBlocks();

  // A block held by its plug-in: the waits stay bounded, so the ring is still filled and
  // the dry track plays on (a full second of it) while the insert is silent; the held
  // block is missed, and neither it nor the blocks behind it are played out of place.
  const uint64_t missedBefore = bridge.GetMissedBlocks();
  RingGatePlugin::open = false;
  RingGatePlugin::arm = true;
  ASSERT_TRUE(RingWaitFor([] { return RingGatePlugin::holding.load(); }));
  const int64_t dryAtHold = played.Counts().first;
  const int64_t wetAtHold = played.Counts().second;
  ASSERT_TRUE(RingWaitFor([&] { return played.Counts().first >= dryAtHold + 48000; }))
      << "the ring stalled behind the held block: dry " << played.Counts().first << " of " << dryAtHold + 48000;
  EXPECT_TRUE(RingGatePlugin::holding.load());
  EXPECT_GT(bridge.GetMissedBlocks(), missedBefore);
  // What was in the ring when the hold began plays out; after that the insert is silent.
  const int64_t ringFrames = int64_t(engine->GetDevice()->BufferFrames());
  EXPECT_LE(played.Counts().second, wetAtHold + ringFrames + 2 * kRingBlock);

  // Let go, the insert comes back in place.
  played.ForgetRuns();
  RingGatePlugin::open = true;
  ASSERT_TRUE(RingWaitFor([] { return !RingGatePlugin::holding.load(); }));
  ASSERT_TRUE(RingWaitFor([&] { return played.LongestRun() >= kRun; }))
      << "longest run " << played.LongestRun() << " missed " << bridge.GetMissedBlocks();

  engine->Stop();
  engine->Shutdown();
  engine = Ptr<DirectSoundAudioEngine>();
  {
    std::lock_guard<std::mutex> guard(played.lock);
    EXPECT_EQ(played.wrong, 0) << "first at timeline sample " << played.firstWrongAt;
  }
  RingGatePlugin::bridge = nullptr;
  effects->Shutdown();
  effects.reset();
  SoftwareAudioBridge::SetCurrent(nullptr);
}

}  // namespace
