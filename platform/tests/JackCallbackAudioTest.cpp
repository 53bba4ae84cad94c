// The JACK client against a dummy server the test starts: what it opens with, and a
// client's outputs routed to its own inputs arrive one period later, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/CallbackAudio.h"
#include "platform/tests/JackServerFixture.h"

namespace {

/// Writes each frame's counter value (scaled) to both outputs and keeps what the inputs
/// brought, per frame, for a few seconds' worth of frames.
class RampClient : public plat::CallbackAudioClient {
 public:
  static constexpr uint64_t kFrames = 48000;
  RampClient() : seen(kFrames, -1.0f), seenRight(kFrames, -1.0f), cycleFrames(kFrames, 0) {}
  void ProcessCycle(const plat::CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                    float* const* outputs, uint32_t outputCount, uint32_t frames) override {
    if (first.load() == ~uint64_t(0)) first.store(cycle.frameTime);
    const uint64_t origin = first.load();
    for (uint32_t i = 0; i < frames; ++i) {
      const uint64_t f = cycle.frameTime + i;
      const float v = float((f - origin) % 30000 + 1) / 32768.0f;
      for (uint32_t o = 0; o < outputCount; ++o) outputs[o][i] = o == 0 ? v : -v;
      if (f - origin < kFrames && inputCount > 1) {
        seen[f - origin] = inputs[0][i];
        seenRight[f - origin] = inputs[1][i];
      }
    }
    if (cycle.frameTime - origin < kFrames) cycleFrames[cycle.frameTime - origin] = frames;
    last.store(cycle.frameTime - origin + frames);
    cycles.fetch_add(1);
  }
  std::atomic<uint64_t> first{~uint64_t(0)};
  std::atomic<uint64_t> cycles{0};
  std::atomic<uint64_t> last{0};  ///< the frame after the latest period, from the first
  std::vector<float> seen;
  std::vector<float> seenRight;
  std::vector<uint32_t> cycleFrames;
};

TEST(JackCallbackAudio, OpensOnItsServerAndLoopsOutputsBackOnePeriodLater) {
  JackServerFixture server;
  std::string error;
  if (JackServerFixture::FindJackd().empty()) GTEST_SKIP() << "jackd is not installed";
  ASSERT_TRUE(server.Start(error)) << error;

  std::unique_ptr<plat::CallbackAudio> device = plat::CreateJackCallbackAudio(server.Name());
  ASSERT_TRUE(device->Open("orvix-platform-test", 2, 2, error)) << error;
  EXPECT_EQ(device->SampleRate(), 48000u);
  EXPECT_EQ(device->PeriodFrames(), 256u);
  EXPECT_EQ(device->InputCount(), 2u);
  EXPECT_EQ(device->OutputCount(), 2u);
  const plat::CallbackBufferSizes sizes = device->BufferSizes();
  EXPECT_EQ(sizes.minimum, 256);
  EXPECT_EQ(sizes.maximum, 256);
  EXPECT_EQ(sizes.granularity, 0);
  EXPECT_TRUE(device->CanSampleRate(48000.0));
  EXPECT_FALSE(device->CanSampleRate(44100.0));
  EXPECT_EQ(device->Name(), "jack:" + server.Name());

  RampClient client;
  ASSERT_TRUE(device->Start(&client, error)) << error;
  ASSERT_TRUE(device->ConnectOutputToInput(0, 0));
  ASSERT_TRUE(device->ConnectOutputToInput(1, 1));
  EXPECT_FALSE(device->ConnectOutputToInput(2, 0)) << "no third output";
  // The server changes its graph over the periods after a connection; the chain is
  // checked from two periods after both connections were made.
  const uint64_t connected = client.last.load() + 512;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client.cycles.load() < RampClient::kFrames / 256 + 40 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(device->Stop());
  EXPECT_FALSE(device->IsRunning());

  // Every period was 256 frames long, and from the connection on each input frame
  // holds the output of the frame one period before. On a machine too busy to keep
  // time the server skips a period (the chain breaks around it: those frames are left
  // out) or runs the client too late for its output to be passed on (the next period
  // brings silence: a whole period of it, and only when the server reported xruns).
  // Whatever does come back is exact.
  size_t checked = 0;
  size_t lost = 0;
  size_t firstLooped = 0;
  while (firstLooped < client.seen.size() && (client.seen[firstLooped] == 0.0f || client.seenRight[firstLooped] == 0.0f)) {
    ++firstLooped;
  }
  ASSERT_LT(firstLooped, client.seen.size() / 2) << "nothing came back";
  for (size_t f = std::max<size_t>(firstLooped, connected); f < client.seen.size(); ++f) {
    const bool chained = f >= 512 && client.seen[f] != -1.0f && client.seen[f - 256] != -1.0f &&
                         client.seen[f - 512] != -1.0f;
    if (!chained) continue;
    if (client.seen[f] == 0.0f && client.seenRight[f] == 0.0f) {
      ++lost;
      continue;
    }
    const float expected = float((f - 256) % 30000 + 1) / 32768.0f;
    ASSERT_EQ(client.seen[f], expected) << "frame " << f;
    ASSERT_EQ(client.seenRight[f], -expected) << "frame " << f;
    ++checked;
  }
  EXPECT_EQ(lost % 256, 0u) << "silence comes in whole periods";
  if (lost > 0) {
    EXPECT_GT(device->Xruns(), 0u) << lost << " frames came back silent without an xrun";
  }
  EXPECT_GE(checked, size_t(20 * 256)) << "twenty periods came back at least (" << lost << " frames lost)";
  for (size_t f = 0; f < client.cycleFrames.size(); f += 256) {
    if (client.cycleFrames[f] != 0) {
      EXPECT_EQ(client.cycleFrames[f], 256u) << f;
    }
  }
  device->Close();
  EXPECT_FALSE(device->IsOpen());
}

TEST(JackCallbackAudio, AServerThatIsNotRunningIsAClearError) {
  std::unique_ptr<plat::CallbackAudio> device = plat::CreateJackCallbackAudio("orvix-nobody-runs-this");
  std::string error;
  EXPECT_FALSE(device->Open("orvix-platform-test", 2, 2, error));
  EXPECT_NE(error.find("orvix-nobody-runs-this"), std::string::npos) << error;
  EXPECT_FALSE(device->IsOpen());
  plat::CallbackAudioClient* none = nullptr;
  EXPECT_FALSE(device->Start(none, error));
  EXPECT_FALSE(device->Open("x", plat::CallbackAudio::kMaxChannels + 1, 2, error));
}

TEST(JackCallbackAudio, AServerSlowToAnswerIsWaitedForUntilTheDeadline) {
  if (JackServerFixture::FindJackd().empty()) GTEST_SKIP() << "jackd is not installed";
  JackServerFixture server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  // Frozen past the deadline: the open gives up and says why.
  server.Pause();
  std::unique_ptr<plat::CallbackAudio> impatient = plat::CreateJackCallbackAudio(server.Name(), 300);
  EXPECT_FALSE(impatient->Open("orvix-impatient", 2, 2, error));
  EXPECT_NE(error.find("did not answer within 300 ms"), std::string::npos) << error;
  EXPECT_NE(error.find(server.Name()), std::string::npos) << error;
  EXPECT_FALSE(impatient->IsOpen());

  // Frozen for a while, then going on: a client with the usual deadline gets in and
  // runs.
  std::thread thaw([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    server.Resume();
  });
  std::unique_ptr<plat::CallbackAudio> device = plat::CreateJackCallbackAudio(server.Name());
  const bool opened = device->Open("orvix-patient", 2, 2, error);
  thaw.join();
  ASSERT_TRUE(opened) << error;
  RampClient client;
  ASSERT_TRUE(device->Start(&client, error)) << error;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client.cycles.load() < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GE(client.cycles.load(), 10u);
  EXPECT_TRUE(device->Stop());
  device->Close();
}

}  // namespace
