/*
 * Keeps a task queue and two periodic callbacks on one thread, with a single mutex guarding the
 * queue and the state flags. Loop takes waiting tasks first, in posting order, and looks at the
 * timers only when the queue is empty, so a long queue delays the ticks. Tasks and callbacks run
 * with the mutex released. Close lets the queue drain before the thread ends.
 */
#include "effects/EffectsAsyncThread.h"

#include <atomic>
#include <chrono>
#include <memory>

#include "base/Log.h"
#include "runtime/VUI.h"

namespace {
using Clock = std::chrono::steady_clock;
}

EffectsAsyncThread::EffectsAsyncThread(std::function<void()> shortTimer, std::function<void(int64_t)> longTimer)
    : m_shortTimer(std::move(shortTimer)), m_longTimer(std::move(longTimer)) {
  // Loop takes this lock before its first task, so no task can run, and call IsCurrent, before
  // m_id is set.
  std::unique_lock<std::mutex> lock(m_lock);
  m_thread = std::thread([this] { Loop(); });
  m_id = m_thread.get_id();
}

EffectsAsyncThread::~EffectsAsyncThread() { Close(nullptr); }

bool EffectsAsyncThread::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_closing) return false;
  m_tasks.push_back(std::move(task));
  m_wake.notify_all();
  return true;
}

bool EffectsAsyncThread::Run(const std::function<void()>& task) {
  if (IsCurrent()) {
    task();
    return true;
  }
  auto finished = std::make_shared<std::atomic<bool>>(false);
  if (!Post([task, finished] {
        task();
        finished->store(true, std::memory_order_release);
      })) {
    // Refused after Close: the task has not run and never will.
    return false;
  }
  // The caller may be the GUI thread, and the task may put a message to the user (a
  // plug-in's "Loading"), which the GUI thread shows: it answers such calls while it
  // waits rather than deadlocking with this thread.
  WaitServingUser([&finished] { return finished->load(std::memory_order_acquire); }, -1);
  return true;
}

bool EffectsAsyncThread::Close(std::function<void()> last) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_thread.joinable()) return true;
    if (!m_closing) {
      // Queued before m_closing is set, behind the tasks already waiting. Post refuses from then
      // on, so nothing can follow it.
      if (last) m_tasks.push_back(std::move(last));
      m_closing = true;
      m_wake.notify_all();
    }
  }
  bool ended = IsCurrent();
  if (!ended) {
    // Served as in Run: the last task may still put a message to the user.
    ended = WaitServingUser(
        [this] {
          std::lock_guard<std::mutex> lock(m_lock);
          return m_ended;
        },
        5000);
  }
  if (ended && !IsCurrent()) {
    m_thread.join();
  } else {
    LogMessage("Effects: the UI thread did not end within 5 s and is left");
    m_thread.detach();
  }
  return ended;
}

void EffectsAsyncThread::StartTimers() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_timersOn = true;
  m_wake.notify_all();
}

void EffectsAsyncThread::Loop() {
  auto nextShort = Clock::now() + std::chrono::milliseconds(100);
  auto previousLong = Clock::now();
  auto nextLong = previousLong + std::chrono::seconds(2);
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    if (!m_tasks.empty()) {
      std::function<void()> task = std::move(m_tasks.front());
      m_tasks.pop_front();
      // The mutex is not recursive: a task that posts another would deadlock if it were still
      // held.
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    // Reached only with an empty queue, so tasks accepted before Close still run.
    if (m_closing) break;
    if (!m_timersOn) {
      m_wake.wait(lock);
      continue;
    }
    const auto now = Clock::now();
    if (now >= nextShort) {
      // Counted from now, not from the missed due time: a tick due at 100 ms but reached at 350 ms
      // is followed by one at 450 ms, not by a burst.
      nextShort = now + std::chrono::milliseconds(100);
      lock.unlock();
      if (m_shortTimer) m_shortTimer();
      lock.lock();
      continue;
    }
    if (now >= nextLong) {
      // In units of 100 ns, measured rather than assumed: exactly 2 s gives 20,000,000, and a late
      // tick reports more.
      const int64_t elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - previousLong).count() / 100;
      previousLong = now;
      nextLong = now + std::chrono::seconds(2);
      lock.unlock();
      if (m_longTimer) m_longTimer(elapsed);
      lock.lock();
      continue;
    }
    m_wake.wait_until(lock, std::min(nextShort, nextLong));
  }
  m_ended = true;
  m_endedSignal.notify_all();
}
