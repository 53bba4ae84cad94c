#include "actions/AsyncAction.h"

#include "actions/Actions.h"
#include "actions/ActionsDetail.h"
#include "base/Log.h"
#include "platform/OsThread.h"

AsyncAction::AsyncAction(Actions& owner, int32_t number, Ptr<Action> action,
                         std::shared_ptr<actiondetail::Registration> handler)
    : m_owner(owner), m_number(number), m_action(std::move(action)), m_handler(std::move(handler)) {}

AsyncAction::~AsyncAction() = default;

const char* AsyncAction::GetClassName() const { return "AsyncAction"; }

ActionHandler* AsyncAction::GetHandler() const { return static_cast<ActionHandler*>(m_handler->target); }

// ---------------------------------------------------------------------------

AsyncActionThread::AsyncActionThread(Actions& owner, int32_t number, Ptr<Action> action,
                                     std::shared_ptr<actiondetail::Registration> handler)
    : AsyncAction(owner, number, std::move(action), std::move(handler)), m_ended(false) {
  m_thread = std::make_unique<plat::OsThread>(&AsyncActionThread::Entry, this, 0);
}

AsyncActionThread::~AsyncActionThread() = default;

void AsyncActionThread::Start() {
  if (m_thread->IsValid()) {
    m_owner.WorkerStarting();
    if (m_thread->Resume()) return;
    m_owner.WorkerEnded();
  }
  LogMessage("AsyncActionThread::Start - no thread for asynchronous action %d", m_number);
  m_ended.Set();
}

void AsyncActionThread::Complete(bool) {}

bool AsyncActionThread::Wait(uint32_t ms) { return m_ended.Wait(ms) && GetResult(); }

bool AsyncActionThread::Run() {
  bool result = false;
  if (m_owner.EnterCall(m_handler)) {
    struct Leave {
      Actions& owner;
      actiondetail::Registration& registration;
      ~Leave() { owner.LeaveCall(registration); }
    } leave{m_owner, *m_handler};
    result = GetHandler()->HandleAction(m_action);
  }
  m_result.store(result, std::memory_order_release);
  return result;
}

uint32_t AsyncActionThread::Entry(void* self) {
  // The dispatcher's map holds the runner until step 3; this reference keeps it
  // alive to the end of the thread.
  Ptr<AsyncActionThread> keep(static_cast<AsyncActionThread*>(self));
  try {
    const bool result = keep->Run();
    keep->Complete(result);
    keep->m_owner.RemoveAsyncAction(keep->m_number);
  } catch (...) {
    // The handler's failure ends only this action: its result stays false and the
    // entry stays in the map, so later waiters learn the failure too.
  }
  Actions& owner = keep->m_owner;
  keep->m_ended.Set();
  keep.Release();
  owner.WorkerEnded();  // the thread's last use of the dispatcher
  return 0;
}

// ---------------------------------------------------------------------------

UserAsyncAction::UserAsyncAction(Actions& owner, int32_t number, Ptr<Action> action,
                                 std::shared_ptr<actiondetail::Registration> handler)
    : AsyncAction(owner, number, std::move(action), std::move(handler)), m_done(false) {}

void UserAsyncAction::Start() {
  if (!m_owner.EnterCall(m_handler)) {  // unregistered meanwhile: nobody will run it
    Complete(false);
    return;
  }
  struct Leave {
    Actions& owner;
    actiondetail::Registration& registration;
    ~Leave() { owner.LeaveCall(registration); }
  } leave{m_owner, *m_handler};
  GetHandler()->StartUserAsyncAction(Ptr<UserAsyncAction>(this));
}

void UserAsyncAction::Complete(bool result) {
  if (m_completed.exchange(true)) {
    LogMessage("UserAsyncAction::Complete - asynchronous action %d completed twice", m_number);
    return;
  }
  m_result.store(result, std::memory_order_release);
  m_done.Set();
  m_owner.RemoveAsyncAction(m_number);
}

bool UserAsyncAction::Wait(uint32_t ms) { return m_done.Wait(ms) && GetResult(); }
