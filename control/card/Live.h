// Live: the owner of one thread, created suspended at construction, started by Start
// and waited for by Stop.
#pragma once

#include <memory>

#include "base/AutoThread.h"

class Live {
 public:
  /// Creates the thread suspended at time-critical priority; `entry` receives `owner`.
  Live(void* owner, AutoThread::Procedure entry);
  virtual ~Live();
  Live(const Live&) = delete;
  Live& operator=(const Live&) = delete;

  /// Starts the thread; after a Stop, a new one.
  virtual void Start();
  /// Waits without limit for a started thread to end.
  virtual void Stop();
  bool IsStarted() const { return m_started; }

 private:
  void* m_owner;
  AutoThread::Procedure m_entry;
  std::unique_ptr<AutoThread> m_thread;
  bool m_started = false;
};
