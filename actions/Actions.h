// Actions: the process-wide dispatcher of actions to their handlers.
//
// Each action id has at most one ActionHandler (the edit engine, the generic action
// handler, the effects manager, the transport control server, a few dialogs while
// they are open). Dispatch first shows the action to every ActionsMediator (the macro
// recorder), then calls the handler of its id directly on the poster's thread: there
// is no queue. An id without a handler answers false and reports nothing.
//
// Threads: any thread may post while others register and unregister handlers. The
// handler map and the mediator set are guarded by the dispatcher's lock, which is
// never held while a handler or mediator runs. UnregisterHandler and RemoveMediator
// return only once no other thread is still inside the handler or mediator they
// removed, so an object may unregister in its destructor and then safely die (a call
// running on the unregistering thread itself is not waited for).
//
// Parameters from outside (macro lines, the network) may lie outside what their
// action allows; Dispatch refuses such an action with a log line before anybody sees it.
//
// Asynchronous actions (actions/AsyncAction.h) run the handler on another thread and
// are identified by a sequence number from 1 up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "actions/Action.h"
#include "base/KriticalSection.h"

class AsyncAction;
class UserAsyncAction;

/// The receiver of the actions of one or more ids.
class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  /// Performs the action (the handler's own reference); whether it was handled.
  virtual bool HandleAction(Ptr<Action> action) = 0;
  /// True: asynchronous actions are handed over through StartUserAsyncAction and the
  /// handler runs them on a thread of its choice.
  virtual bool HandlesAsyncActionsItself() { return false; }
  /// Must arrange for the action to run and later call Complete exactly once.
  /// Default: drops the runner.
  virtual void StartUserAsyncAction(Ptr<UserAsyncAction> runner);
};

/// An observer shown every dispatched action before its handler runs.
class ActionsMediator {
 public:
  virtual ~ActionsMediator() = default;
  virtual void OnAction(Ptr<Action> action) = 0;
};

namespace actiondetail {
/// One registered handler or mediator, with the count of calls running in it.
struct Registration;
}  // namespace actiondetail

class Actions {
 public:
  /// The program's dispatcher, made on first use. It is never destroyed, so handlers
  /// and asynchronous threads may still reach it while the process exits.
  static Actions& GetInstance();

  /// A separate dispatcher (tests, tools); the program uses GetInstance.
  Actions();
  /// Waits for the worker threads of asynchronous actions it started. Runners handed
  /// to handlers that run them themselves must be completed before.
  ~Actions();
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  /// Adds the handler for the id; false (the first handler stays) when it has one.
  bool RegisterHandler(int32_t actionId, ActionHandler* handler);
  /// Removes the id's handler, whichever it is; false when it has none. Returns once
  /// calls of that handler on other threads have returned.
  bool UnregisterHandler(int32_t actionId);
  /// The id's handler at this moment, or null.
  ActionHandler* GetHandler(int32_t actionId) const;

  /// False when already present.
  bool AddMediator(ActionsMediator* mediator);
  /// False when absent. Returns once calls of the mediator on other threads have returned.
  bool RemoveMediator(ActionsMediator* mediator);

  /// Shows the action to every mediator, then runs the handler of its id on the
  /// calling thread; the handler's result, false without a handler. An action whose
  /// parameters lie outside their allowed range is refused (false) and logged.
  /// Exceptions of mediators and handlers reach the caller.
  bool Dispatch(const Ptr<Action>& action);
  /// Dispatches a plain action of the id.
  bool DoAction(int32_t actionId);
  /// Dispatches CreateActionWithInts(id, first, second).
  bool DoActionWithInts(int32_t actionId, int first, int second);

  /// Runs a plain action of the id asynchronously; its sequence number, 0 when the id
  /// has no handler ("Actions::DoAsyncAction <id> No Handler" is logged).
  int32_t DoAsyncAction(int32_t actionId);
  /// The same for an action with parameters.
  int32_t DoAsyncAction(const Ptr<Action>& action);
  /// Numbers the action, keeps its runner until it completes and starts it.
  int32_t StartAsyncAction(const Ptr<Action>& action, ActionHandler* handler);
  /// Waits without time limit for the action of the number; its result, or true at
  /// once when the number is unknown or already completed.
  bool WaitForAsyncAction(int32_t number);
  /// Drops the runner of the number (called by the runner as it completes).
  void RemoveAsyncAction(int32_t number);
  /// Runners not yet completed.
  std::size_t GetPendingAsyncCount() const;
  /// The runner of the number while it is in the map, else null (a reference taken
  /// here sees the action's real result, as a waiter does).
  Ptr<AsyncAction> GetAsyncAction(int32_t number) const;

 private:
  friend class AsyncAction;
  friend class AsyncActionThread;
  friend class UserAsyncAction;
  using RegistrationPtr = std::shared_ptr<actiondetail::Registration>;

  /// Counts a call into the registration unless it has been removed.
  bool EnterCall(const RegistrationPtr& registration);
  void LeaveCall(actiondetail::Registration& registration);
  void WaitForCalls(actiondetail::Registration& registration, int32_t actionId, const char* what);
  int32_t StartAsync(const Ptr<Action>& action, RegistrationPtr handler);
  bool RefuseOutOfRange(const Action& action) const;
  /// A worker thread of an asynchronous action starts or has made its last use of
  /// the dispatcher.
  void WorkerStarting();
  void WorkerEnded();

  mutable KriticalSection m_lock;  // handler map and mediator set
  std::map<int32_t, RegistrationPtr> m_handlers;
  std::map<ActionsMediator*, RegistrationPtr> m_mediators;
  std::atomic<int32_t> m_mediatorCount{0};

  std::mutex m_idleMutex;  // wakes unregistering threads when a call returns
  std::condition_variable m_idle;
  int32_t m_liveWorkers = 0;  // guarded by m_idleMutex

  mutable KriticalSection m_asyncLock;  // asynchronous map and counter
  std::map<int32_t, Ptr<AsyncAction>> m_async;
  int32_t m_nextAsyncNumber = 1;
};
