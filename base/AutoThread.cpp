#include "base/AutoThread.h"

#include <cerrno>

#include "base/Log.h"
#include "platform/OsThread.h"

namespace {
// How long WaitForThreadEnd waits between the lines it logs while a thread runs on.
constexpr uint32_t kJoinReportMs = 5000;
}  // namespace

AutoThread::AutoThread(void* userData, Procedure procedure, int priority)
    : m_thread(std::make_unique<plat::OsThread>(&AutoThread::Entry, this, priority)),
      m_userData(userData),
      m_procedure(procedure) {}

AutoThread::~AutoThread() {
  if (m_thread && !m_started) {
    m_cancelled = true;
    m_thread->CancelBeforeStart();
  }
  // The platform thread cancels and joins a thread never started, and lets a
  // running one go.
  m_thread.reset();
}

uint32_t AutoThread::Entry(void* self) {
  AutoThread* t = static_cast<AutoThread*>(self);
  if (t->m_cancelled) return 0;
  return t->m_procedure(t->m_userData);
}

void AutoThread::StartThread() {
  if (!m_thread) {
    LogMessage("AutoThread::StartThread: Illegal handle %x: ", 0xFFFFFFFFu);
    return;
  }
  if (m_started) return;  // resuming a running thread changes nothing
  if (!m_thread->IsValid() || !m_thread->Resume()) {
    LogMessage("AutoThread::StartThread: Resume failed: %x: %d", m_thread->ThreadId(), errno);
    return;
  }
  m_started = true;
}

void AutoThread::WaitForThreadEnd() {
  if (m_thread) {
    if (!m_started) {
      m_cancelled = true;
      m_thread->CancelBeforeStart();
      m_thread->Resume();
      m_thread->Join(100);
    } else if (m_thread->IsCurrent()) {
      LogMessage("AutoThread::WaitForThreadEnd: called on thread %u itself; it is not waited for",
                 m_thread->ThreadId());
    } else {
      uint32_t waited = 0;
      while (!m_thread->Join(kJoinReportMs)) {
        waited += kJoinReportMs;
        LogMessage("AutoThread::WaitForThreadEnd: thread %u has not ended after %u ms; still waiting",
                   m_thread->ThreadId(), waited);
      }
    }
    m_thread.reset();
  }
  m_started = false;
}

bool AutoThread::IsRunning() const { return m_started && m_thread && !m_thread->HasEnded(); }

void AutoThread::Terminate() {
  if (!m_thread) return;
  if (!m_started) {
    m_cancelled = true;
    m_thread->CancelBeforeStart();
    m_thread->Resume();
    return;
  }
  if (!m_thread->HasEnded()) {
    LogMessage("AutoThread::Terminate: thread %u cannot be killed safely; it runs until it ends",
               m_thread->ThreadId());
  }
}

uint32_t AutoThread::GetThreadId() const { return m_thread ? m_thread->ThreadId() : 0; }

void SetThreadName(uint32_t threadId, const char* name) { plat::SetThreadName(threadId, name); }
