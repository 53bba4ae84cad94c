// The dispatcher: handler registration, mediators, making actions by id.
#include "actions/Actions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "actions/ActionArguments.h"
#include "actions/ActionPrototypes.h"
#include "runtime/tests/TimeTestSupport.h"

namespace {

// Drives the Actions dispatcher on the test's own thread, with small handlers and mediators that
// record what reaches them. The tests pin down the path of an action: its parameters are checked
// for range, the mediators see it, and then the one handler registered for its id runs and
// supplies the answer. Without a handler the answer is false, though mediators still see the
// action. RecordingHandler keeps the last action it received, so a test can look at the arguments
// after the dispatch has returned.
class RecordingHandler : public ActionHandler {
 public:
  explicit RecordingHandler(bool result = true) : m_result(result) {}
  bool HandleAction(Ptr<Action> action) override {
    ids.push_back(action->GetActionId());
    last = action;
    return m_result;
  }
  std::vector<int32_t> ids;
  Ptr<Action> last;

 private:
  bool m_result;
};

class RecordingMediator : public ActionsMediator {
 public:
  void OnAction(Ptr<Action> action) override { ids.push_back(action->GetActionId()); }
  std::vector<int32_t> ids;
};

TEST(Actions, DuplicateRegistrationKeepsTheFirstHandler) {
  Actions actions;
  RecordingHandler first, second;
  EXPECT_TRUE(actions.RegisterHandler(75, &first));
  // The refused call leaves the table as it is: the id still leads to the first handler, and the
  // second receives nothing.
  EXPECT_FALSE(actions.RegisterHandler(75, &second));
  EXPECT_EQ(actions.GetHandler(75), &first);
  EXPECT_TRUE(actions.DoAction(75));
  EXPECT_EQ(first.ids, std::vector<int32_t>{75});
  EXPECT_TRUE(second.ids.empty());
}

TEST(Actions, IdWithoutHandlerAnswersFalseButReachesTheMediators) {
  Actions actions;
  RecordingMediator recorder;
  EXPECT_TRUE(actions.AddMediator(&recorder));
  // Adding the same mediator twice is refused, so it sees the action once and a single removal is
  // enough to silence it.
  EXPECT_FALSE(actions.AddMediator(&recorder));
  EXPECT_FALSE(actions.DoAction(86));  // ZoomPixel: no component receives it
  EXPECT_EQ(recorder.ids, std::vector<int32_t>{86});
  EXPECT_TRUE(actions.RemoveMediator(&recorder));
  EXPECT_FALSE(actions.RemoveMediator(&recorder));
  EXPECT_FALSE(actions.DoAction(86));
  EXPECT_EQ(recorder.ids.size(), 1u);
}

TEST(Actions, MediatorsSeeTheActionBeforeTheHandler) {
  Actions actions;
  std::vector<std::string> order;
  struct M : ActionsMediator {
    std::vector<std::string>* order;
    void OnAction(Ptr<Action>) override { order->push_back("mediator"); }
  } mediator;
  mediator.order = &order;
  struct H : ActionHandler {
    std::vector<std::string>* order;
    bool HandleAction(Ptr<Action>) override {
      order->push_back("handler");
      // False is also the answer when no handler exists. The "handler" entry in the recorded order
      // is what shows that this one really ran.
      return false;
    }
  } handler;
  handler.order = &order;
  actions.AddMediator(&mediator);
  actions.RegisterHandler(1, &handler);
  EXPECT_FALSE(actions.DoAction(1));  // the handler's own result
  EXPECT_EQ(order, (std::vector<std::string>{"mediator", "handler"}));
}

TEST(Actions, UnregisterRemovesWhicheverHandlerIsRegistered) {
  Actions actions;
  RecordingHandler handler;
  // With nothing registered under the id there is nothing to remove, and the answer is false.
  EXPECT_FALSE(actions.UnregisterHandler(5));
  actions.RegisterHandler(5, &handler);
  EXPECT_TRUE(actions.UnregisterHandler(5));  // called by somebody else than the handler
  EXPECT_EQ(actions.GetHandler(5), nullptr);
  EXPECT_FALSE(actions.DoAction(5));
  EXPECT_TRUE(handler.ids.empty());
}

TEST(Actions, HandlerMayUnregisterItselfWhileRunning) {
  Actions actions;
  struct SelfRemoving : ActionHandler {
    Actions* actions;
    // Passes on the answer of UnregisterHandler, so a true from DoAction means the removal worked
    // from inside the call. Waiting here for running calls to end would mean waiting for itself.
    bool HandleAction(Ptr<Action> action) override { return actions->UnregisterHandler(action->GetActionId()); }
  } handler;
  handler.actions = &actions;
  actions.RegisterHandler(113, &handler);
  EXPECT_TRUE(actions.DoAction(113));  // returns: the call on its own thread is not waited for
  EXPECT_EQ(actions.GetHandler(113), nullptr);
}

TEST(Actions, HandlerExceptionReachesThePosterAndTheActionIsReleased) {
  Actions actions;
  struct Throwing : ActionHandler {
    bool HandleAction(Ptr<Action>) override { throw std::runtime_error("handler failed"); }
  } handler;
  actions.RegisterHandler(57, &handler);
  // Counted after the registration and before the action is made, so the only objects that can
  // change the number are those of the failing dispatch.
  const int64_t before = VObject::LiveCount();
  EXPECT_THROW(actions.DoAction(57), std::runtime_error);
  EXPECT_EQ(VObject::LiveCount(), before);
  // Unregistering waits for calls in progress. A call still counted after its exception would keep
  // this line waiting for something that has already ended.
  EXPECT_TRUE(actions.UnregisterHandler(57));  // the failed call left no count behind
}

TEST(Actions, PostDeliversACopyOfTheBlock) {
  Actions actions;
  RecordingHandler handler;
  actions.RegisterHandler(165, &handler);
  // The block lives on the test's stack and is no action itself; Post wraps its values in one,
  // which the handler then keeps in `last`.
  ActionArguments<165> gain(-30);
  EXPECT_TRUE(gain.Post(actions));
  ASSERT_TRUE(handler.last);
  EXPECT_EQ(GetActionArguments<165>(*handler.last).GetParam1(), -30);
  ActionArguments<166> trim(5);
  EXPECT_FALSE(trim.Post(actions));  // no handler for 166 here
}

TEST(Actions, OutOfRangeParametersAreRefusedBeforeAnybodySeesThem) {
  Actions actions;
  RecordingHandler handler;
  RecordingMediator recorder;
  actions.RegisterHandler(135, &handler);
  actions.AddMediator(&recorder);
  LogCapture log;
  Ptr<Action> wait = CreateAction(135);
  // Setting the value succeeds, because the setter only reads the number; the range is checked at
  // dispatch. 3,000,000 s are 3,000,000,000 ms, more than the 2,147,483,647 that a signed 32-bit
  // integer holds.
  ASSERT_TRUE(wait->GetArguments()->SetParam1(u"3000000"));  // 3e6 s overflows the millisecond wait
  EXPECT_FALSE(actions.Dispatch(wait));
  EXPECT_TRUE(handler.ids.empty());
  EXPECT_TRUE(recorder.ids.empty());
  EXPECT_NE(log.Text().find("Wait refused: parameter 1 (3000000) is out of range"), std::string::npos) << log.Text();
  // The same action is used again with a value in range, which shows that a refusal leaves it fit
  // for dispatch.
  wait->GetArguments()->SetParam1(u"2");
  EXPECT_TRUE(actions.Dispatch(wait));
  EXPECT_EQ(handler.ids, std::vector<int32_t>{135});
}

TEST(Actions, DoActionWithIntsFillsIntParametersOnly) {
  Actions actions;
  RecordingHandler handler;
  actions.RegisterHandler(133, &handler);  // Locate (time, int, bool)
  actions.RegisterHandler(40, &handler);   // SetTrackSelection (int, int)
  // The two ints are matched by position. The first parameter of Locate is a time, so 99 is
  // dropped and not moved on to the next int, and 4 lands in the second parameter.
  EXPECT_TRUE(actions.DoActionWithInts(133, 99, 4));
  // Refers into the action that handler.last holds. The next dispatch replaces `last`, so `locate`
  // must not be read after it.
  const auto& locate = GetActionArguments<133>(*handler.last);
  EXPECT_EQ(locate.GetParam1(), SAMPLE64());  // the time keeps the prototype's value
  EXPECT_EQ(locate.GetParam2(), 4);
  EXPECT_FALSE(locate.GetParam3());
  EXPECT_TRUE(actions.DoActionWithInts(40, 3, 2));
  const auto& select = GetActionArguments<40>(*handler.last);
  EXPECT_EQ(select.GetParam1(), 3);
  EXPECT_EQ(select.GetParam2(), 2);
}

TEST(Actions, CreateActionWithIntsOnOneParameter) {
  // With one int parameter the first value, 480, is used and the 9 has no place to go.
  Ptr<Action> jog = CreateActionWithInts(5, 480, 9);
  EXPECT_EQ(GetActionArguments<5>(*jog).GetParam1(), 480);
  Ptr<Action> split = CreateActionWithInts(75, 1, 2);
  // Action 75 takes no parameters, so both ints are ignored and no argument block is made for
  // them.
  EXPECT_FALSE(split->HasArguments());
}

}  // namespace
