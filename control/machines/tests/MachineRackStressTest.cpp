// The rack under two threads: one ticks it at 50 fields a second, as the
// machine-control thread does, while the other adds and removes machines, moves the
// timecode master, changes rates and posts requests, as the GUI thread does. Runs for
// MACHINE_RACK_STRESS_SECONDS (60 unless set); it checks that nothing crashes and that
// the rack stays whole, never how long anything took.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "control/machines/MachineControlGroup.h"
#include "control/machines/VirtualController.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

namespace {

int Seconds() {
  const char* text = std::getenv("MACHINE_RACK_STRESS_SECONDS");
  const int n = text ? std::atoi(text) : 60;
  return n > 0 && n < 3600 ? n : 60;
}

TEST(MachineRackStressTest, SlotChangesRaceTheFieldTick) {
  MachineControlGroup group;
  for (int i = 0; i < 4; ++i) group.AddMachine(Ptr<VMachine>(new VirtualController()));
  group.SetTimecodeMaster(0);
  group.GetMachine(0)->Play();
  std::atomic<bool> stop{false};
  std::atomic<int64_t> ticks{0};
  std::thread ticker([&] {
    int32_t tick = 0;
    while (!stop.load()) {
      ++tick;
      group.ProcessTick(true, (tick & 1) != 0, 25, 1, false, 0, GetMillisecondTime(), tick);
      ticks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  // The run time at least, then on (to a deadline) until the field tick has run.
  const auto began = std::chrono::steady_clock::now();
  unsigned step = 0;
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - began;
    if (elapsed >= std::chrono::seconds(Seconds() + 120)) break;
    if (elapsed >= std::chrono::seconds(Seconds()) && ticks.load() > 0) break;
    ++step;
    const int count = group.GetMachineCount();
    if (count < 20 && step % 3 != 0) {
      Ptr<VMachine> m(new VirtualController());
      m->SetChaseEnabled(step % 2 == 0);
      if (step % 5 == 0) m->SetOffset(SAMPLE64(FRAME(int32_t(step % 50))));
      group.AddMachine(m);
    } else if (count > 0) {
      group.RemoveMachine(int(step % unsigned(count)));
    }
    if (step % 7 == 0 && group.GetMachineCount() > 0) group.SetTimecodeMaster(int(step % unsigned(group.GetMachineCount())));
    if (step % 11 == 0) group.SetFrameRate(step % 22 == 0 ? 25 : 24, 1, false);
    if (step % 13 == 0) {
      if (const Ptr<VMachine> master = group.GetMaster()) PostMachineRequest(master, step % 26 == 0 ? 6 : 7, 0);
    }
    if (step % 17 == 0) group.SetSampleRate(48000, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop.store(true);
  ticker.join();
  EXPECT_GT(ticks.load(), 0);
  EXPECT_LE(group.CountMasters(), 1);
  EXPECT_LE(group.GetMachineCount(), 20);
  SetSystemFrameRate(FrameRate(25, 1, false));
}

}  // namespace
