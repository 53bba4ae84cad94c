#include "platform/OsThread.h"
#include "platform/ThreadIdleClass.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/DebugOutput.h"
#include "platform/SignalStack.h"

namespace plat {

struct OsThreadState {
  std::mutex mutex;
  std::condition_variable cv;
  bool resumed = false;
  bool cancelled = false;
  bool ended = false;
  uint32_t exitCode = kStillActive;
  std::atomic<uint32_t> tid{0};
  OsThread::Procedure procedure = nullptr;
  void* argument = nullptr;
  int priority = 0;
};

namespace {

void Run(std::shared_ptr<OsThreadState> s) {
  {
    std::unique_lock<std::mutex> hold(s->mutex);
    s->tid.store(CurrentThreadId(), std::memory_order_release);
    s->cv.notify_all();
    s->cv.wait(hold, [&] { return s->resumed; });
  }
  uint32_t code = 0;
  bool cancelled;
  {
    std::lock_guard<std::mutex> hold(s->mutex);
    cancelled = s->cancelled;
  }
  if (!cancelled) {
    ScopedSignalStack signalStack;  // for crash reports, when the reporter asked for it
    if (s->priority != 0) SetCurrentThreadPriority(s->priority);
    code = s->procedure(s->argument);
  }
  std::lock_guard<std::mutex> hold(s->mutex);
  s->exitCode = code;
  s->ended = true;
  s->cv.notify_all();
}

std::once_flag g_refusedOnce;

}  // namespace

OsThread::OsThread(Procedure procedure, void* argument, int priority)
    : m_state(std::make_shared<OsThreadState>()) {
  m_state->procedure = procedure;
  m_state->argument = argument;
  m_state->priority = priority;
  try {
    m_thread = std::thread(Run, m_state);
  } catch (const std::system_error&) {
    return;  // not valid
  }
  // The thread id is known once the thread has entered its gate.
  std::unique_lock<std::mutex> hold(m_state->mutex);
  m_state->cv.wait(hold, [&] { return m_state->tid.load() != 0; });
}

OsThread::~OsThread() {
  if (!m_thread.joinable()) return;
  bool resumed;
  {
    std::lock_guard<std::mutex> hold(m_state->mutex);
    resumed = m_state->resumed;
    if (!resumed) {
      m_state->cancelled = true;
      m_state->resumed = true;
      m_state->cv.notify_all();
    }
  }
  if (!resumed) {
    m_thread.join();  // a cancelled thread ends at once
    return;
  }
  if (HasEnded() && !IsCurrent()) {
    m_thread.join();
  } else {
    m_thread.detach();  // the state it uses is shared, so it may finish safely
  }
}

bool OsThread::IsValid() const { return m_thread.joinable() || HasEnded(); }

bool OsThread::Resume() {
  if (!m_thread.joinable()) return false;
  std::lock_guard<std::mutex> hold(m_state->mutex);
  if (m_state->resumed) return false;
  m_state->resumed = true;
  m_state->cv.notify_all();
  return true;
}

void OsThread::CancelBeforeStart() {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  if (!m_state->resumed) m_state->cancelled = true;
}

bool OsThread::Join(uint32_t ms) {
  if (!m_thread.joinable()) return HasEnded();
  if (IsCurrent()) return false;  // a thread cannot wait for its own end
  {
    std::unique_lock<std::mutex> hold(m_state->mutex);
    if (!m_state->resumed) return false;
    auto ended = [&] { return m_state->ended; };
    if (ms == 0xFFFFFFFFu) {
      m_state->cv.wait(hold, ended);
    } else if (!m_state->cv.wait_for(hold, std::chrono::milliseconds(ms), ended)) {
      return false;
    }
  }
  m_thread.join();
  return true;
}

bool OsThread::IsAlive() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return m_state->resumed && !m_state->ended;
}

bool OsThread::HasEnded() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return m_state->ended;
}

uint32_t OsThread::ExitCode() const {
  std::lock_guard<std::mutex> hold(m_state->mutex);
  return m_state->ended ? m_state->exitCode : kStillActive;
}

uint32_t OsThread::ThreadId() const { return m_state->tid.load(std::memory_order_acquire); }

bool OsThread::IsCurrent() const { return ThreadId() == CurrentThreadId(); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

bool SetCurrentThreadPriority(int priority) {
  const pid_t tid = static_cast<pid_t>(CurrentThreadId());
  int nice = 0;
  switch (priority) {
    case -15: nice = 19; break;
    case -2: nice = 10; break;
    case -1: nice = 5; break;
    case 0: nice = 0; break;
    case 1: nice = -5; break;
    case 2: nice = -10; break;
    case 15: {
      sched_param p{};
      p.sched_priority = 80;
      if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return true;
      nice = -15;
      break;
    }
    default: nice = priority < 0 ? 10 : -10; break;
  }
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0) return true;
  std::call_once(g_refusedOnce, [&] {
    DebugOutput(("Thread priority " + std::to_string(priority) + " refused by the system; the thread keeps "
                 "its priority\n").c_str());
  });
  return false;
}

bool SetCurrentThreadIdleClass() {
  sched_param p{};
  p.sched_priority = 0;
  return pthread_setschedparam(pthread_self(), SCHED_IDLE, &p) == 0;
}

void SetThreadName(uint32_t threadId, const char* name) {
  if (name == nullptr) return;
  char cut[16];
  std::strncpy(cut, name, sizeof cut - 1);
  cut[sizeof cut - 1] = 0;
  if (threadId == 0xFFFFFFFFu || threadId == CurrentThreadId()) {
    pthread_setname_np(pthread_self(), cut);
    return;
  }
  const std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(cut, f);
    std::fclose(f);
  }
}

}  // namespace plat
