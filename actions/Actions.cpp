#include "actions/Actions.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "actions/ActionMacros.h"
#include "actions/ActionPrototypes.h"
#include "actions/ActionsDetail.h"
#include "actions/AsyncAction.h"
#include "actions/GenericActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/Log.h"

using actiondetail::Registration;

namespace {

// The registrations whose calls are running on this thread, innermost last. A thread
// that unregisters a handler it is itself running does not wait for that call.
thread_local std::vector<Registration*> t_activeCalls;

/// Leaves a counted call when the call returns or throws.
class CallScope {
 public:
  CallScope(Actions& owner, std::shared_ptr<Registration> r, void (*leave)(Actions&, Registration&))
      : m_owner(owner), m_registration(std::move(r)), m_leave(leave) {}
  ~CallScope() { m_leave(m_owner, *m_registration); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Actions& m_owner;
  std::shared_ptr<Registration> m_registration;
  void (*m_leave)(Actions&, Registration&);
};

}  // namespace

void ActionHandler::StartUserAsyncAction(Ptr<UserAsyncAction> runner) { runner.Release(); }

Actions& Actions::GetInstance() {
  static Actions* const instance = new Actions();
  return *instance;
}

Actions::Actions() = default;

Actions::~Actions() {
  // Worker threads of asynchronous actions use this dispatcher until their last step.
  {
    std::unique_lock<std::mutex> hold(m_idleMutex);
    while (!m_idle.wait_for(hold, std::chrono::seconds(5), [&] { return m_liveWorkers == 0; })) {
      LogMessage("Actions::~Actions - waiting for %d asynchronous action threads", m_liveWorkers);
    }
  }
  AutoLockCS hold(m_asyncLock);
  m_async.clear();
}

void Actions::WorkerStarting() {
  std::lock_guard<std::mutex> hold(m_idleMutex);
  ++m_liveWorkers;
}

void Actions::WorkerEnded() {
  std::lock_guard<std::mutex> hold(m_idleMutex);
  --m_liveWorkers;
  m_idle.notify_all();
}

bool Actions::RegisterHandler(int32_t actionId, ActionHandler* handler) {
  if (handler == nullptr) return false;
  auto registration = std::make_shared<Registration>(handler);
  AutoLockCS hold(m_lock);
  return m_handlers.emplace(actionId, std::move(registration)).second;
}

bool Actions::UnregisterHandler(int32_t actionId) {
  RegistrationPtr registration;
  {
    AutoLockCS hold(m_lock);
    auto it = m_handlers.find(actionId);
    if (it == m_handlers.end()) return false;
    registration = std::move(it->second);
    registration->removed.store(true);
    m_handlers.erase(it);
  }
  WaitForCalls(*registration, actionId, "handler");
  return true;
}

ActionHandler* Actions::GetHandler(int32_t actionId) const {
  AutoLockCS hold(m_lock);
  auto it = m_handlers.find(actionId);
  return it == m_handlers.end() ? nullptr : static_cast<ActionHandler*>(it->second->target);
}

bool Actions::AddMediator(ActionsMediator* mediator) {
  if (mediator == nullptr) return false;
  auto registration = std::make_shared<Registration>(mediator);
  AutoLockCS hold(m_lock);
  if (!m_mediators.emplace(mediator, std::move(registration)).second) return false;
  m_mediatorCount.fetch_add(1);
  return true;
}

bool Actions::RemoveMediator(ActionsMediator* mediator) {
  RegistrationPtr registration;
  {
    AutoLockCS hold(m_lock);
    auto it = m_mediators.find(mediator);
    if (it == m_mediators.end()) return false;
    registration = std::move(it->second);
    registration->removed.store(true);
    m_mediators.erase(it);
    m_mediatorCount.fetch_sub(1);
  }
  WaitForCalls(*registration, -1, "mediator");
  return true;
}

bool Actions::EnterCall(const RegistrationPtr& registration) {
  AutoLockCS hold(m_lock);
  if (registration->removed.load()) return false;
  registration->inFlight.fetch_add(1);
  t_activeCalls.push_back(registration.get());
  return true;
}

void Actions::LeaveCall(Registration& registration) {
  auto it = std::find(t_activeCalls.rbegin(), t_activeCalls.rend(), &registration);
  if (it != t_activeCalls.rend()) t_activeCalls.erase(std::next(it).base());
  registration.inFlight.fetch_sub(1);
  if (registration.removed.load()) {
    std::lock_guard<std::mutex> hold(m_idleMutex);
    m_idle.notify_all();
  }
}

void Actions::WaitForCalls(Registration& registration, int32_t actionId, const char* what) {
  const auto own = static_cast<int32_t>(std::count(t_activeCalls.begin(), t_activeCalls.end(), &registration));
  std::unique_lock<std::mutex> hold(m_idleMutex);
  while (!m_idle.wait_for(hold, std::chrono::seconds(5),
                          [&] { return registration.inFlight.load() <= own; })) {
    LogMessage("Actions::Unregister - waiting for a %s of action %d to return on another thread", what, actionId);
  }
}

bool Actions::RefuseOutOfRange(const Action& action) const {
  const GenericActionArguments* arguments = action.GetArguments();
  if (arguments == nullptr) return false;
  const int bad = arguments->FindParamOutOfRange();
  if (bad == 0) return false;
  const char16_t* text = u"?";
  try {
    text = bad == 1 ? arguments->GetParam1Text() : bad == 2 ? arguments->GetParam2Text() : arguments->GetParam3Text();
  } catch (const ActionException&) {
  }
  const ActionTableEntry* row = GetMacroFromAction(action.GetActionId());
  LogMessageW(u"Actions::Dispatch - %s refused: parameter %d (%s) is out of range",
              row != nullptr ? row->name : u"action", bad, text);
  return true;
}

bool Actions::Dispatch(const Ptr<Action>& action) {
  if (!action) return false;
  if (RefuseOutOfRange(*action)) return false;

  if (m_mediatorCount.load(std::memory_order_relaxed) != 0) {
    std::vector<RegistrationPtr> mediators;
    {
      AutoLockCS hold(m_lock);
      mediators.reserve(m_mediators.size());
      for (auto& [key, registration] : m_mediators) mediators.push_back(registration);
    }
    for (RegistrationPtr& registration : mediators) {
      if (!EnterCall(registration)) continue;
      CallScope scope(*this, registration, [](Actions& a, Registration& r) { a.LeaveCall(r); });
      static_cast<ActionsMediator*>(registration->target)->OnAction(action);
    }
  }

  RegistrationPtr handler;
  {
    AutoLockCS hold(m_lock);
    auto it = m_handlers.find(action->GetActionId());
    if (it == m_handlers.end()) return false;
    handler = it->second;
    handler->inFlight.fetch_add(1);
    t_activeCalls.push_back(handler.get());
  }
  CallScope scope(*this, handler, [](Actions& a, Registration& r) { a.LeaveCall(r); });
  return static_cast<ActionHandler*>(handler->target)->HandleAction(action);
}

bool Actions::DoAction(int32_t actionId) { return Dispatch(Ptr<Action>(new Action(actionId))); }

bool Actions::DoActionWithInts(int32_t actionId, int first, int second) {
  return Dispatch(CreateActionWithInts(actionId, first, second));
}

int32_t Actions::DoAsyncAction(int32_t actionId) { return DoAsyncAction(Ptr<Action>(new Action(actionId))); }

int32_t Actions::DoAsyncAction(const Ptr<Action>& action) {
  if (!action) return 0;
  if (RefuseOutOfRange(*action)) return 0;
  RegistrationPtr handler;
  {
    AutoLockCS hold(m_lock);
    auto it = m_handlers.find(action->GetActionId());
    if (it != m_handlers.end()) handler = it->second;
  }
  if (!handler) {
    LogMessage("%s %d No Handler", "Actions::DoAsyncAction", action->GetActionId());
    return 0;
  }
  return StartAsync(action, std::move(handler));
}

int32_t Actions::StartAsyncAction(const Ptr<Action>& action, ActionHandler* handler) {
  if (!action || handler == nullptr) return 0;
  return StartAsync(action, std::make_shared<Registration>(handler));
}

int32_t Actions::StartAsync(const Ptr<Action>& action, RegistrationPtr handler) {
  // Asked before the lock: nothing of a handler runs under a dispatcher lock.
  bool itself = false;
  if (EnterCall(handler)) {
    CallScope scope(*this, handler, [](Actions& a, Registration& r) { a.LeaveCall(r); });
    itself = static_cast<ActionHandler*>(handler->target)->HandlesAsyncActionsItself();
  }
  Ptr<AsyncAction> runner;
  int32_t number = 0;
  {
    AutoLockCS hold(m_asyncLock);
    number = m_nextAsyncNumber;
    // 0 is never a number: after the largest the count starts again at 1.
    m_nextAsyncNumber = number == INT32_MAX ? 1 : number + 1;
    if (itself) {
      runner = new UserAsyncAction(*this, number, action, std::move(handler));
    } else {
      runner = new AsyncActionThread(*this, number, action, std::move(handler));
    }
    m_async[number] = runner;
  }
  runner->Start();
  return number;
}

bool Actions::WaitForAsyncAction(int32_t number) {
  Ptr<AsyncAction> runner;
  {
    AutoLockCS hold(m_asyncLock);
    auto it = m_async.find(number);
    if (it == m_async.end()) return true;
    runner = it->second;
  }
  return runner->Wait(0xFFFFFFFFu);
}

void Actions::RemoveAsyncAction(int32_t number) {
  Ptr<AsyncAction> dropped;  // released after the lock, so the runner never dies under it
  AutoLockCS hold(m_asyncLock);
  auto it = m_async.find(number);
  if (it == m_async.end()) return;
  dropped = std::move(it->second);
  m_async.erase(it);
  hold.Unlock();
}

std::size_t Actions::GetPendingAsyncCount() const {
  AutoLockCS hold(m_asyncLock);
  return m_async.size();
}

Ptr<AsyncAction> Actions::GetAsyncAction(int32_t number) const {
  AutoLockCS hold(m_asyncLock);
  auto it = m_async.find(number);
  return it == m_async.end() ? Ptr<AsyncAction>() : it->second;
}
