#include "base/PausableAutoThread.h"

#include <cxxabi.h>

#include <cstring>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/DebugOutput.h"

PausableAutoThread::PausableAutoThread(const char* name, int priority)
    : AutoThread(this, &PausableAutoThread::WorkLoop, priority) {
  if (name != nullptr) {
    std::strncpy(m_name, name, kNameLength - 1);
    m_name[kNameLength - 1] = 0;
  }
  (void)m_reserved;
}

PausableAutoThread::~PausableAutoThread() {
  if (IsLoopRunning()) {
    m_pauseRequest.Set();
    m_wake.Set();
    if (!m_paused.HasHandle() || !m_paused.Wait(1000)) plat::DebugOutput("PausableAutoThread - Paused failed");
  }
  PausableAutoThread::Stop();
  m_wake.Close();
  m_startedEvent.Close();
  m_paused.Close();
  m_pauseRequest.Close();
}

void PausableAutoThread::Start() {
  AutoLockCS hold(&m_lock);
  m_pauseRequest.Reset();
  m_paused.Reset();
  if (IsLoopRunning()) {
    m_wake.Set();
  } else {
    m_running.store(true, std::memory_order_release);
    StartThread();
  }
}

bool PausableAutoThread::Pause(uint32_t ms) {
  if (!IsLoopRunning()) return true;
  m_pauseRequest.Set();
  m_wake.Set();
  if (!m_paused.HasHandle()) return false;
  return m_paused.Wait(ms);
}

bool PausableAutoThread::IsPaused() { return IsLoopRunning() && m_paused.IsSet(); }

bool PausableAutoThread::IsPauseRequested() { return m_pauseRequest.IsSet(); }

void PausableAutoThread::Stop() {
  Pause(0);
  m_running.store(false, std::memory_order_release);
  m_wake.Set();
  WaitForThreadEnd();
}

uint32_t PausableAutoThread::WorkLoop(void* self) {
  static_cast<PausableAutoThread*>(self)->RunLoop();
  return 0;
}

void PausableAutoThread::RunLoop() {
  OnThreadStart();
  m_startedEvent.Set();
  if (m_name[0] != 0) SetThreadName(0xFFFFFFFFu, m_name);
  while (IsLoopRunning()) {
    bool paused;
    {
      AutoLockCS hold(&m_lock);
      paused = m_pauseRequest.IsSet();
      if (paused) m_paused.Set();
    }
    if (paused) {
      m_wake.Wait(GetPausedInterval());
      continue;
    }
    try {
      DoWork();
    } catch (const NonFatalException& e) {
      if (m_name[kNameLength - 1] != 0) m_name[kNameLength - 1] = 0;
      LogMessage("Thread: %s Caught a non fatal exception", m_name);
      ReportNonFatalException(e);
    } catch (abi::__forced_unwind&) {
      throw;  // thread cancellation must unwind
    } catch (...) {
      LogMessage("Thread: %s Caught an exception", m_name);
    }
    if (IsLoopRunning() && !m_pauseRequest.IsSet()) m_wake.Wait(GetWorkInterval());
  }
  OnThreadEnd();
}
