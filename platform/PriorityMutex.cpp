#include "platform/PriorityMutex.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

PriorityMutex::PriorityMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Refused where the system lacks it: the mutex is then a plain one.
  (void)pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  if (pthread_mutex_init(&m_mutex, &attributes) != 0) pthread_mutex_init(&m_mutex, nullptr);
  pthread_mutexattr_destroy(&attributes);
}

PriorityMutex::~PriorityMutex() { pthread_mutex_destroy(&m_mutex); }

void PriorityMutex::lock() { pthread_mutex_lock(&m_mutex); }

void PriorityMutex::unlock() { pthread_mutex_unlock(&m_mutex); }

bool PriorityMutex::try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }

bool AskRealTimeScheduling(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return true;
  // A normal thread's sleeps may end up to 50 us late by default (timer slack).
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // Where the system allows it, a higher share of the processor: on a busy machine a
  // woken thread at nice -15 waits less for its turn than one at nice 0.
  (void)setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), -15);
  return false;
}

}  // namespace plat
