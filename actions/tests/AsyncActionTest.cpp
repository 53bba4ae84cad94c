// Asynchronous actions: numbering, waiting, handlers that run them themselves.
#include "actions/AsyncAction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/SyncEvent.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

/// Runs on the runner's thread; waits for the test's go-ahead, then answers `result`.
class GatedHandler : public ActionHandler {
 public:
  explicit GatedHandler(bool result) : m_result(result) {}
  bool HandleAction(Ptr<Action>) override {
    // Set before the wait, so a test that has seen `entered` knows the call is in progress and
    // stays so until it sets `go`.
    entered.Set();
    go.Wait(0xFFFFFFFFu);
    // Looked at after the go-ahead and as late as possible before returning. `watch` is a plain
    // pointer, so a test has to assign it before it sets `go`; the event then makes the assignment
    // visible here.
    if (watch != nullptr && watch->load()) watchSeenSet = true;
    calls.fetch_add(1);
    return m_result;
  }
  SyncEvent entered{false};
  SyncEvent go{false};
  std::atomic<int> calls{0};
  std::atomic<bool>* watch = nullptr;  // checked as the handler returns
  std::atomic<bool> watchSeenSet{false};

 private:
  bool m_result;
};

class Recorder : public ActionsMediator {
 public:
  void OnAction(Ptr<Action>) override { seen.fetch_add(1); }
  std::atomic<int> seen{0};
};

TEST(AsyncAction, NumbersStartAtOneAndFollowEachOther) {
  Actions actions;
  GatedHandler handler(true);
  // Opened in advance, so the handler never blocks. One Set is enough for both calls, because the
  // event stays set after the first wait.
  handler.go.Set();
  actions.RegisterHandler(274, &handler);
  const int32_t first = actions.DoAsyncAction(274);
  const int32_t second = actions.DoAsyncAction(274);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_TRUE(actions.WaitForAsyncAction(first));
  EXPECT_TRUE(actions.WaitForAsyncAction(second));
  EXPECT_EQ(handler.calls.load(), 2);
}

TEST(AsyncAction, UnknownNumberAndMissingHandler) {
  Actions actions;
  // An unknown number counts as finished, so the wait returns true at once instead of blocking.
  EXPECT_TRUE(actions.WaitForAsyncAction(12345));  // never issued
  LogCapture log;
  // Numbers start at 1, which leaves 0 free to mean that nothing was started. Waiting for 0 is
  // then the same as waiting for an unknown number.
  EXPECT_EQ(actions.DoAsyncAction(265), 0);
  EXPECT_NE(log.Text().find("Actions::DoAsyncAction 265 No Handler"), std::string::npos) << log.Text();
  EXPECT_TRUE(actions.WaitForAsyncAction(0));
}

TEST(AsyncAction, WaitGivesTheHandlersResultUntilTheEntryIsGone) {
  Actions actions;
  GatedHandler handler(false);
  actions.RegisterHandler(274, &handler);
  const int32_t number = actions.DoAsyncAction(274);
  // From here on the handler is held at its gate, so the entry is certain to be pending while it
  // is counted and fetched.
  handler.entered.Wait(0xFFFFFFFFu);
  EXPECT_EQ(actions.GetPendingAsyncCount(), 1u);
  Ptr<AsyncAction> runner = actions.GetAsyncAction(number);  // a waiter's reference, taken while pending
  ASSERT_TRUE(runner);
  handler.go.Set();
  // Asks the runner directly. Its own reference keeps it alive after the entry is removed, so the
  // handler's false can still be read.
  EXPECT_FALSE(runner->Wait(0xFFFFFFFFu));  // the real result
  // The worker removes its entry as it completes; afterwards the number is unknown.
  while (actions.GetPendingAsyncCount() != 0) std::this_thread::yield();
  // The same action now answers true, since its number is no longer known. A caller who needs the
  // real result has to hold the runner from the time it was pending.
  EXPECT_TRUE(actions.WaitForAsyncAction(number));
}

TEST(AsyncAction, HandlerExceptionLeavesResultFalse) {
  Actions actions;
  struct Throwing : ActionHandler {
    bool HandleAction(Ptr<Action>) override { throw std::runtime_error("plug-in failed"); }
  } handler;
  actions.RegisterHandler(283, &handler);
  const int32_t number = actions.DoAsyncAction(283);
  EXPECT_FALSE(actions.WaitForAsyncAction(number));
  // Asked twice because a normally completed entry would be gone by now and answer true; after an
  // exception the false remains readable.
  EXPECT_FALSE(actions.WaitForAsyncAction(number));  // the entry stays: the failure is kept
}

TEST(AsyncAction, HandlerRunningActionsItselfReleasesWaitersOnComplete) {
  Actions actions;
  struct Own : ActionHandler {
    // This answer makes the dispatcher hand over a runner through StartUserAsyncAction in place of
    // calling HandleAction on a worker.
    bool HandlesAsyncActionsItself() override { return true; }
    // Only stores the runner, so the action stays pending until the test calls Complete.
    void StartUserAsyncAction(Ptr<UserAsyncAction> runner) override { held = runner; }
    bool HandleAction(Ptr<Action>) override { return false; }
    Ptr<UserAsyncAction> held;
  } handler;
  actions.RegisterHandler(266, &handler);
  ActionArguments<266> show(4, true, HWND{0});
  const int32_t number = show.PostAsync(actions);
  // The runner has been handed over by the time PostAsync returns, so it can be read here without
  // waiting.
  ASSERT_TRUE(handler.held);
  EXPECT_EQ(handler.held->GetNumber(), number);
  EXPECT_EQ(GetActionArguments<266>(*handler.held->GetAction()).GetParam1(), 4);
  // A timeout of 0 only asks for the state: false here means not finished, not a failed action.
  EXPECT_FALSE(handler.held->Wait(0));  // not completed yet

  std::atomic<int> released{0};
  std::atomic<bool> result{false};
  std::thread waiter([&] {
    result = actions.WaitForAsyncAction(number);
    released = 1;
  });
  EXPECT_EQ(released.load(), 0);
  // The true seen by the waiter can only stem from this call or from the removed entry, as
  // HandleAction of this handler would answer false.
  handler.held->Complete(true);
  waiter.join();
  EXPECT_TRUE(result.load());
  EXPECT_EQ(actions.GetPendingAsyncCount(), 0u);
  LogCapture log;
  handler.held->Complete(false);  // a second completion changes nothing
  // The first result stands; the second call leaves only a message in the log.
  EXPECT_TRUE(handler.held->GetResult());
  EXPECT_NE(log.Text().find("completed twice"), std::string::npos);
}

TEST(AsyncAction, NeverShownToTheMediators) {
  Actions actions;
  Recorder recorder;
  actions.AddMediator(&recorder);
  GatedHandler handler(true);
  handler.go.Set();
  actions.RegisterHandler(274, &handler);
  // The wait makes sure the action is over before the recorder is read; otherwise a count of 0
  // could just mean too early.
  EXPECT_TRUE(actions.WaitForAsyncAction(actions.DoAsyncAction(274)));
  EXPECT_EQ(recorder.seen.load(), 0);
}

TEST(AsyncAction, UnregisterWaitsForTheRunningHandler) {
  Actions actions;
  GatedHandler handler(true);
  actions.RegisterHandler(274, &handler);
  const int32_t number = actions.DoAsyncAction(274);
  handler.entered.Wait(0xFFFFFFFFu);
  std::atomic<bool> unregistered{false};
  // Assigned while the handler is held at its gate, and before `go` is set, as the handler reads
  // this pointer right after.
  handler.watch = &unregistered;
  std::thread remover([&] {
    actions.UnregisterHandler(274);
    // Set only once UnregisterHandler has returned. If that happened during the call, the handler
    // could find it true on its way out and record it in watchSeenSet.
    unregistered = true;
  });
  // The remover cannot return while the handler runs; let the handler finish.
  handler.go.Set();
  remover.join();
  EXPECT_TRUE(unregistered.load());
  EXPECT_FALSE(handler.watchSeenSet.load());  // UnregisterHandler had not returned while it ran
  EXPECT_EQ(handler.calls.load(), 1);
  // True in either case: as the handler's result while the entry exists, or as the answer for a
  // number no longer known.
  EXPECT_TRUE(actions.WaitForAsyncAction(number));
}

}  // namespace
