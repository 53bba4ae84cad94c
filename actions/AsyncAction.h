// Asynchronous actions: runners that perform one action away from its poster.
//
// Actions::StartAsyncAction numbers the action (1, 2, ...), keeps its runner in the
// dispatcher's map until it completes and returns the number at once. The runner is
// either an AsyncActionThread, which calls the handler on a thread of its own, or,
// when the handler says it runs asynchronous actions itself, a UserAsyncAction that
// the handler receives and completes when done. Anyone holding the number can wait
// for the result (Actions::WaitForAsyncAction); every waiter is released.
//
// Asynchronous actions are not shown to the mediators, so they are neither recorded
// into macros nor listed in the action history.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "actions/Action.h"
#include "base/SyncEvent.h"

class Actions;
class ActionHandler;
namespace actiondetail {
struct Registration;
}
namespace plat {
class OsThread;
}

class AsyncAction : public VObject {
 public:
  ~AsyncAction() override;
  /// "AsyncAction", for both kinds of runner.
  const char* GetClassName() const override;

  /// Sets the action going.
  virtual void Start() = 0;
  /// Records the result; for a UserAsyncAction this is the handler's signal that the
  /// action is done (exactly once).
  virtual void Complete(bool result) = 0;
  /// Waits up to `ms` milliseconds (0xFFFFFFFF: no limit); false on time-out, else
  /// the action's result.
  virtual bool Wait(uint32_t ms) = 0;

  int32_t GetNumber() const { return m_number; }
  const Ptr<Action>& GetAction() const { return m_action; }
  ActionHandler* GetHandler() const;
  bool GetResult() const { return m_result.load(std::memory_order_acquire); }

 protected:
  AsyncAction(Actions& owner, int32_t number, Ptr<Action> action, std::shared_ptr<actiondetail::Registration> handler);

  Actions& m_owner;
  const int32_t m_number;
  Ptr<Action> m_action;
  std::shared_ptr<actiondetail::Registration> m_handler;
  std::atomic<bool> m_result{false};
};

/// A runner with a worker thread of its own, created suspended with the runner.
class AsyncActionThread : public AsyncAction {
 public:
  AsyncActionThread(Actions& owner, int32_t number, Ptr<Action> action,
                    std::shared_ptr<actiondetail::Registration> handler);
  ~AsyncActionThread() override;

  /// Lets the worker run. A worker that could not be made runs nothing: waiting then
  /// answers false at once.
  void Start() override;
  /// Nothing further: the worker's end is its completion.
  void Complete(bool result) override;
  /// Waits for the worker to end.
  bool Wait(uint32_t ms) override;
  /// Calls the handler's HandleAction on the calling thread and stores its result.
  /// A handler that has been unregistered in the meantime is not called (false).
  virtual bool Run();

 private:
  static uint32_t Entry(void* self);

  std::unique_ptr<plat::OsThread> m_thread;
  SyncEvent m_ended;  // manual-reset: set as the worker's last step
};

/// A runner handed to a handler that runs asynchronous actions itself.
class UserAsyncAction : public AsyncAction {
 public:
  UserAsyncAction(Actions& owner, int32_t number, Ptr<Action> action,
                  std::shared_ptr<actiondetail::Registration> handler);

  /// Hands itself to the handler's StartUserAsyncAction.
  void Start() override;
  /// Stores the result, releases every waiter and leaves the dispatcher's map. A
  /// second call is logged and ignored.
  void Complete(bool result) override;
  bool Wait(uint32_t ms) override;

 private:
  SyncEvent m_done;  // manual-reset, so that every waiter is released
  std::atomic<bool> m_completed{false};
};
