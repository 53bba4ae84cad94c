#include "platform/MmTimer.h"

#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/OsThread.h"
#include "platform/PreciseWait.h"

namespace plat::mmtimer {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMinDelayMs = 1;
constexpr uint32_t kMaxDelayMs = 1000000;

struct Entry {
  Clock::duration period;
  bool periodic;
  Callback callback;
  uintptr_t user;
  Clock::time_point deadline;
};

class Service {
 public:
  uint32_t Add(uint32_t delayMs, Callback cb, uintptr_t user, bool periodic, Clock::time_point origin) {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    do {
      ++m_nextId;
    } while (m_nextId == 0 || m_timers.count(m_nextId) != 0);
    Entry e;
    e.period = std::chrono::milliseconds(delayMs);
    e.periodic = periodic;
    e.callback = cb;
    e.user = user;
    e.deadline = std::min(origin, Clock::now()) + e.period;
    m_timers.emplace(m_nextId, e);
    m_wake.notify_all();
    return m_nextId;
  }

  bool Kill(uint32_t id) {
    std::unique_lock<std::mutex> hold(m_mutex);
    const bool known = m_timers.erase(id) != 0;
    if (!known && m_running != id) return false;
    m_wake.notify_all();
    if (std::this_thread::get_id() == m_thread.get_id()) return true;
    m_done.wait(hold, [&] { return m_running != id; });
    return true;
  }

  bool IsServiceThread() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_thread.joinable() && std::this_thread::get_id() == m_thread.get_id();
  }

  uint64_t Skipped() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_skipped;
  }

 private:
  void Run() {
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // wake as close to the deadline as possible
    SetCurrentThreadPriority(15);
    SetThreadName(0xFFFFFFFFu, "MmTimerService");
    // At real-time priority the wait ends by a short spin (PreciseWait.h).
    const Clock::duration spin = CurrentThreadIsRealTime() ? std::chrono::nanoseconds(kPreciseSpinNs)
                                                           : Clock::duration::zero();
    std::unique_lock<std::mutex> hold(m_mutex);
    for (;;) {
      if (m_timers.empty()) {
        m_wake.wait(hold);
        continue;
      }
      auto next = m_timers.begin();
      for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.deadline < next->second.deadline) next = it;
      }
      const Clock::time_point now = Clock::now();
      if (next->second.deadline > now) {
        // A copy: the entry may be killed (and freed) while we wait.
        const Clock::time_point deadline = next->second.deadline;
        if (deadline - now > spin) {
          m_wake.wait_until(hold, deadline - spin);
        } else {
          // The last stretch, spun without the lock, so timers can be set and killed.
          hold.unlock();
          SpinUntilPrecise(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
          hold.lock();
        }
        continue;  // the set of timers may have changed meanwhile
      }
      const uint32_t id = next->first;
      const Entry e = next->second;
      if (e.periodic) {
        Clock::time_point d = e.deadline + e.period;
        while (d <= now) {
          d += e.period;
          ++m_skipped;
        }
        next->second.deadline = d;
      } else {
        m_timers.erase(next);
      }
      m_running = id;
      hold.unlock();
      e.callback(id, 0, e.user, 0, 0);
      hold.lock();
      m_running = 0;
      m_done.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;  // new or killed timers
  std::condition_variable m_done;  // a callback has returned
  std::map<uint32_t, Entry> m_timers;
  uint32_t m_nextId = 0;
  uint32_t m_running = 0;  // the timer whose callback runs now
  uint64_t m_skipped = 0;
  std::thread m_thread;
};

Service& TheService() {
  // Never destroyed: its thread serves timers until the process ends.
  static Service* service = new Service;
  return *service;
}

const Clock::time_point g_epoch = Clock::now();

}  // namespace

uint32_t SetEvent(uint32_t delayMs, uint32_t /*resolutionMs*/, Callback callback, uintptr_t user, uint32_t flags) {
  if (callback == nullptr || delayMs < kMinDelayMs || delayMs > kMaxDelayMs) return 0;
  return TheService().Add(delayMs, callback, user, (flags & kPeriodic) != 0, Clock::time_point::max());
}

uint32_t SetOneShotFrom(int64_t originNs, uint32_t delayMs, Callback callback, uintptr_t user) {
  if (callback == nullptr || delayMs < kMinDelayMs || delayMs > kMaxDelayMs) return 0;
  const Clock::time_point origin{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(originNs))};
  return TheService().Add(delayMs, callback, user, false, origin);
}

bool KillEvent(uint32_t id) { return id != 0 && TheService().Kill(id); }

bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) {
  minMs = kMinDelayMs;
  maxMs = kMaxDelayMs;
  return true;
}

uint32_t GetTime() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_epoch).count());
}

bool IsServiceThread() { return TheService().IsServiceThread(); }

uint64_t SkippedTicks() { return TheService().Skipped(); }

}  // namespace plat::mmtimer
