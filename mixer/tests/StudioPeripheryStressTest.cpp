// The remote-mixer server and the automation recorder under threads: many clients set
// and read gains at once while the audio thread mixes, and a server stopped with
// clients still calling; a plug-in thread records while the timer plays back and a
// target records from inside its own setter.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/tests/StressPace.h"
#include "mixer/RemoteMixerServer.h"
#include "mixer/TestAutomation.h"
#include "mixer/tests/MixerTestSupport.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace remote_mixer;

namespace {

class Host : public RemoteMixerHost {
 public:
  Ptr<Mixer> mixer{new Mixer()};
  std::atomic<int64_t> now{0};
  Ptr<Mixer> GetMixer() override { return mixer; }
  SAMPLE64 GetCurrentTime() override { return SAMPLE64(now.load()); }
};

TEST(StudioPeripheryStress, ClientsCallWhileTheMixerPlaysAndTheServerStops) {
  ScopedTempFolder folder("orvix-rmx");
  Host host;
  host.mixer->PhysicalOutputsChanged(0, 2);
  Ptr<AudioTrack> track = PatternTrack(0, 1, 0.1f);
  track->SetRouting(0);
  host.mixer->AddTrack(AsTrack(track));
  RemoteMixerServer server(host);
  ASSERT_TRUE(server.Start((folder / "remote-mixer").string()));

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> block(256);
    int64_t at = 0;
    while (!stop.load()) {
      host.mixer->MixOutput(0, block.data(), SAMPLE64(at), 256, 4, false, nullptr, nullptr);
      at += 256;
      host.now.store(at);
    }
  });
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      RemoteMixerClient client;
      if (!client.Connect(server.GetPath())) return;
      for (int i = 0; i < 300; ++i) {
        Request r;
        r.procedure = (i % 3 == 0) ? 5 : (i % 3 == 1 ? 19 : 6);
        r.args[0].l = c;
        r.args[1].l = 0;
        if (r.procedure == 5) r.args[1].f = float(i) / 300.0f;
        if (r.procedure == 19) r.args[1].l = 2;
        Reply reply;
        if (!client.Call(r, &reply)) return;
        if (reply.status == kStatusOk) answered.fetch_add(1);
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(answered.load(), 8 * 300);

  // Stopping while clients are still calling ends their connections cleanly.
  std::vector<std::thread> late;
  for (int c = 0; c < 4; ++c) {
    late.emplace_back([&] {
      RemoteMixerClient client;
      if (!client.Connect(server.GetPath())) return;
      Request r;
      r.procedure = 2;
      Reply reply;
      while (client.Call(r, &reply)) {
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.Stop();
  for (auto& t : late) t.join();
  stop.store(true);
  audio.join();
}

/// A machine whose setter records a change of its own, as a plug-in's automation
/// callback does.
class EchoingMachine : public VAutomatableMachine {
 public:
  explicit EchoingMachine(TestAutomation* automation) : m_automation(automation) {}
  const char* GetClassName() const override { return "EchoingMachine"; }
  void SetAutomatedValue(int64_t key, float value) override {
    applied.fetch_add(1);
    m_automation->RecordEvent(key + 1000, value, 0.0f);
  }
  std::atomic<int> applied{0};

 private:
  TestAutomation* m_automation;
};

TEST(StudioPeripheryStress, RecordingOnAPluginThreadWhileTheTimerPlays) {
  std::atomic<int64_t> now{0};
  Ptr<TestAutomation> automation(new TestAutomation([&] { return SAMPLE64(now.load()); }));
  Ptr<EchoingMachine> machine(new EchoingMachine(automation.get()));
  automation->SetTarget(Ptr<VAutomatableMachine>(machine.get()));
  automation->SetMode(2);
  // The timer and the clock take a few turns for each event the plug-in records: the
  // timer, looping freely on the automation's lock, could keep the plug-in thread from it.
  StressPace pace(4);
  std::thread plugin([&] {
    for (int i = 0; i < 4000; ++i) {
      automation->RecordEvent(i % 16, float(i), 0.0f);
      pace.Step();
    }
    pace.End();
  });
  std::thread clock([&] {
    StressPace::Turns turns(pace);
    while (turns.Take()) now.fetch_add(7);
  });
  StressPace::Turns turns(pace);
  while (turns.Take()) {
    automation->Play();
    automation->GetEventCount();
  }
  plugin.join();
  clock.join();
  EXPECT_GT(automation->GetEventCount(), 0);
  // Every event stays in order. The events are read in one walk: GetEvent walks from the
  // first event to its index, and the thousands of events made here would take that
  // walk's square.
  const std::vector<AutomationEvent> events = automation->CopyEvents();
  EXPECT_EQ(int32_t(events.size()), automation->GetEventCount());
  int64_t previous = INT64_MIN;
  for (const AutomationEvent& e : events) {
    const int64_t at = e.time.GetPtu();
    EXPECT_GE(at, previous);
    previous = at;
  }
}

}  // namespace
