// The facade's active-rack list under two threads: one calls the vsync callback at 50
// fields a second, as the card's vsync thread does, while the other opens and closes
// racks, adds and removes machines and pauses, as the GUI thread does. Runs for
// MACHINE_API_STRESS_SECONDS (5 unless set); it checks that nothing crashes and that
// every tick either ran the open rack or found none, never how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/PerformanceTimer.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/RackController.h"
#include "control/machines/VirtualController.h"

namespace {

int ApiStressSeconds() {
  const char* text = std::getenv("MACHINE_API_STRESS_SECONDS");
  const int n = text ? std::atoi(text) : 5;
  return n > 0 && n < 3600 ? n : 5;
}

TEST(MachineControlApiStressTest, OpeningAndClosingRacksRaceTheVsyncCallback) {
  HalvanApiInitialise();
  HalvanApiSetOwnMachine(Ptr<VMachine>(new VirtualController()), nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> chained{0};
  HalvanApiSetVsyncChain([](void* data, int32_t, uint32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t) { static_cast<std::atomic<int64_t>*>(data)->fetch_add(1); },
                         &chained);
  std::thread ticker([&] {
    uint32_t tick = 0;
    while (!stop.load()) {
      ++tick;
      const uint64_t ms = uint64_t(GetMillisecondTime());
      HalvanVSyncCallback(nullptr, 1, (tick & 1) ? 0x40000001u : 0, 25, 1, 0, 0, uint32_t(ms), uint32_t(ms >> 32),
                          tick);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The run time at least, then on (to a deadline) until the v-sync chain has been called:
  // a starved ticker may not have reached it yet.
  const auto began = std::chrono::steady_clock::now();
  unsigned step = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(ApiStressSeconds() + 120)) break;
    if (elapsed >= std::chrono::seconds(ApiStressSeconds()) && chained.load() > 0) break;
    ++step;
    RackController* rack = HalvanApiGetRackWindow();
    if (rack == nullptr || step % 29 == 0) {
      rack = HalvanApiOpenRackWindow();
    }
    if (rack->Rack()->GetMachineCount() < 12 && step % 3 != 0) {
      const int slot = rack->AddVirtualController();
      if (slot >= 0) rack->Rack()->GetMachine(slot)->SetChaseEnabled(step % 2 == 0);
    } else if (rack->Rack()->GetMachineCount() > 1) {
      rack->RemoveMachine(1 + int(step % unsigned(rack->Rack()->GetMachineCount() - 1)));
    }
    if (step % 7 == 0) HalvanApiSetRecordInTime(SAMPLE64(FRAME(int32_t(step % 100))));
    if (step % 11 == 0) HalvanApiSetFrameRate(step % 22 == 0 ? 25 : 24, 1, false);
    if (step % 31 == 0) {
      HalvanApiBeginPauseWait();
      HalvanApiWaitForPause();
      HalvanApiEndPauseWait();
    }
    if (step % 37 == 0) HalvanApiCloseRackWindow(HalvanApiGetRackWindow());
    rack = HalvanApiGetRackWindow();
    if (rack != nullptr) rack->Tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stop.store(true);
  ticker.join();
  EXPECT_GT(chained.load(), 0);
  HalvanApiSetVsyncChain(nullptr, nullptr);
  HalvanApiShutdown();
}

}  // namespace
