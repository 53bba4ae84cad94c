/*
 * Runs work on the GUI thread for other threads, which block until it is done or refused.
 * CallOnGuiThread queues a call and posts an event; ServeQueuedGuiCalls, started by that event or
 * by WaitServingGuiCalls, runs it and wakes the caller. One mutex guards the queue, the refusing
 * flag and the result flags of the calls.
 */
#include "gui/dialogs/GuiThreadCall.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// The mutex guards both flags; done without ran means the call was refused.
struct QueuedCall {
  std::function<void()> work;
  bool done = false;
  bool ran = false;
};

struct CallQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<QueuedCall>> calls;
  bool refusing = false;
};

CallQueue& Queue() {
  static CallQueue* queue = new CallQueue;  // lives as long as the process
  return *queue;
}

QPointer<QWidget>& DialogParent() {
  static QPointer<QWidget> parent;
  return parent;
}

}  // namespace

bool IsGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Answers whether the work ran. On the GUI thread it runs directly, since waiting there for the
// queue would block the thread that serves it.
bool CallOnGuiThread(const std::function<void()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (IsGuiThread()) {
    work();
    return true;
  }
  CallQueue& q = Queue();
  auto call = std::make_shared<QueuedCall>();
  call->work = work;
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.refusing) return false;
    q.calls.push_back(call);
  }
  q.changed.notify_all();
  QMetaObject::invokeMethod(app, [] { ServeQueuedGuiCalls(); }, Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(q.mutex);
  q.changed.wait(lock, [&call] { return call->done; });
  return call->ran;
}

void ServeQueuedGuiCalls() {
  if (!IsGuiThread()) return;
  CallQueue& q = Queue();
  for (;;) {
    std::shared_ptr<QueuedCall> call;
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      if (q.calls.empty()) return;
      call = q.calls.front();
      q.calls.pop_front();
    }
    // Runs without the mutex, so other threads can queue calls meanwhile and a nested loop can
    // serve them.
    call->work();  // may run a modal dialog, whose loop serves later calls
    {
      std::lock_guard<std::mutex> lock(q.mutex);
      call->ran = true;
      call->done = true;
    }
    q.changed.notify_all();
  }
}

// A negative timeout waits without limit; 0 still serves and tests once.
bool WaitServingGuiCalls(const std::function<bool()>& finished, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const bool gui = IsGuiThread();
  CallQueue& q = Queue();
  for (;;) {
    if (gui) ServeQueuedGuiCalls();
    if (finished()) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (timeoutMs >= 0 && waited >= std::chrono::milliseconds(timeoutMs)) return false;
    // Woken by a new call; the condition the caller waits for is polled.
    std::unique_lock<std::mutex> lock(q.mutex);
    // Off the GUI thread the predicate stays false, so this is a plain 2 ms pause between polls.
    q.changed.wait_for(lock, std::chrono::milliseconds(2), [&q, gui] { return gui && !q.calls.empty(); });
  }
}

void RefuseGuiCalls() {
  CallQueue& q = Queue();
  {
    std::lock_guard<std::mutex> lock(q.mutex);
    q.refusing = true;
    // Releases the waiting callers with false. A call already taken from the queue still finishes
    // and answers true.
    for (const auto& call : q.calls) call->done = true;
    q.calls.clear();
  }
  q.changed.notify_all();
}

int QueuedGuiCalls() {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  return int(Queue().calls.size());
}

void AcceptGuiCalls() {
  std::lock_guard<std::mutex> lock(Queue().mutex);
  Queue().refusing = false;
}

QWidget* GuiDialogParent() { return DialogParent().data(); }

void SetGuiDialogParent(QWidget* parent) { DialogParent() = parent; }
