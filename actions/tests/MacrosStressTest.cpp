// The macro recorder under threads: actions dispatched from four threads reach the
// history ring and the recording while the GUI thread starts and stops recording,
// reads the ring, copies the recording and reads the action trail. The GUI thread takes
// a few rounds for each action dispatched (base/tests/StressPace.h): looping freely on
// the recorder's locks, it could keep the dispatching threads from them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "actions/Macros.h"
#include "base/tests/StressPace.h"

namespace {

TEST(MacrosStress, DispatchingThreadsWhileTheGuiThreadRecordsAndReads) {
  Actions dispatcher;
  Macros macros(dispatcher);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 3000;
  std::atomic<int> running{kThreads};
  StressPace dispatched(2);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        Ptr<Action> zoom = CreateAction(83);  // ZoomIn, with a parameter block to clone
        zoom->GetArguments()->SetParam1(t * kPerThread + i);
        dispatcher.Dispatch(zoom);
        dispatcher.DoAction(1);
        dispatched.Step();
      }
      if (running.fetch_sub(1) == 1) dispatched.End();
    });
  }

  ActionMacro copy;
  ActionTrailEntry entries[Macros::kHistoryLength];
  int rounds = 0;
  StressPace::Turns turns(dispatched);
  // Ten rounds at least, however soon the dispatching threads end.
  while (turns.Take() || rounds < 10) {
    macros.StartRecording();
    EXPECT_EQ(macros.GetRecentActions(entries) <= Macros::kHistoryLength, true);
    copy.CopyFrom(macros.GetRecording());
    for (int i = 0; i < copy.GetCount(); ++i) {
      const int32_t id = copy.GetAction(i)->GetActionId();
      EXPECT_TRUE(id == 83 || id == 1) << id;
    }
    macros.TogglePause();
    macros.TogglePause();
    // Stopping without a user interface only ends the recording.
    macros.StopRecording();
    ++rounds;
  }
  for (std::thread& t : threads) t.join();

  ASSERT_EQ(macros.GetRecentActions(entries), Macros::kHistoryLength);
  for (const ActionTrailEntry& e : entries) EXPECT_TRUE(e.actionId == 83 || e.actionId == 1);
}

}  // namespace
