// The transport functions stopping the engine while another thread replaces it: a
// replaced engine is never destroyed while a stop still runs on it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/TransportAction.h"
#include "platform/RingOutput.h"
#include "runtime/TimeDomain.h"

namespace {

std::atomic<int> g_destroyedDuringStop{0};
std::atomic<int> g_stops{0};

/// A ring engine whose stop takes a while and which notes being destroyed under it.
class SlowStopEngine : public DirectSoundAudioEngine {
 public:
  SlowStopEngine()
      : DirectSoundAudioEngine(false, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }) {}
  ~SlowStopEngine() override {
    if (m_inStop.load() > 0) ++g_destroyedDuringStop;
  }
  bool Stop() override {
    ++m_inStop;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    const bool stopped = DirectSoundAudioEngine::Stop();
    ++g_stops;
    --m_inStop;
    return stopped;
  }

 private:
  std::atomic<int> m_inStop{0};
};

TEST(TransportEngineSwapStress, AStopRacingAnEngineReplacementKeepsItsEngine) {
  SetSystemSampleRate(48000, 1);
  std::atomic<bool> done{false};
  SetTheAudioEngine(Ptr<VAVEngine>(new SlowStopEngine()));
  std::thread stopper([&] {
    while (!done.load()) {
      TransportAction::StopEngine();
      TransportAction::StopEngineUnlessRecording(u"export");
    }
  });
  // Three hundred replacements at least, then on (to a deadline) until the stopper has
  // finished a stop: a starved stopper may not have run one yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int i = 0; i < 300 || (g_stops.load() == 0 && std::chrono::steady_clock::now() < deadline); ++i) {
    SetTheAudioEngine(Ptr<VAVEngine>(new SlowStopEngine()));
    std::this_thread::sleep_for(std::chrono::microseconds(30));
  }
  done.store(true);
  stopper.join();
  SetTheAudioEngine(Ptr<VAVEngine>());
  EXPECT_GT(g_stops.load(), 0);
  EXPECT_EQ(g_destroyedDuringStop.load(), 0);
  // With no engine in force the functions have nothing to stop.
  const int stops = g_stops.load();
  EXPECT_TRUE(TransportAction::StopEngineUnlessRecording(u"export"));
  EXPECT_EQ(g_stops.load(), stops);
}

}  // namespace
