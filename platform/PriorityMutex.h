// PriorityMutex: a lock that lends the priority of a real-time thread waiting on it to
// the thread holding it (priority inheritance), so that a thread at normal priority
// holding it on a busy machine cannot keep a timing thread waiting for a scheduler
// slice. Where the system has no priority inheritance it is a plain mutex. It meets
// the standard Lockable requirements (std::lock_guard, std::unique_lock).
#pragma once

#include <pthread.h>

namespace plat {

class PriorityMutex {
 public:
  PriorityMutex();
  ~PriorityMutex();
  PriorityMutex(const PriorityMutex&) = delete;
  PriorityMutex& operator=(const PriorityMutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  pthread_mutex_t m_mutex;
};

/// Asks for SCHED_FIFO at `priority` for the calling thread. Refused (no right to it),
/// the thread carries on at normal priority with the finest timer slack, so that its
/// absolute sleeps still end on time, and at nice -15 where that is allowed; false
/// then. Never an error.
bool AskRealTimeScheduling(int priority);

}  // namespace plat
