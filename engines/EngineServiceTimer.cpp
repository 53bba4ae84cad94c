#include "engines/EngineServiceTimer.h"

#include <chrono>

#include "base/Clock.h"

namespace {

int64_t NowNs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return clock.TickCount() * 1000000;
  return int64_t((__int128)clock.Counter() * 1000000000 / frequency);
}

}  // namespace

EngineServiceTimer::EngineServiceTimer(int64_t periodMs, std::function<void()> tick)
    : m_periodNs(periodMs * 1000000), m_tick(std::move(tick)) {}

EngineServiceTimer::~EngineServiceTimer() { Stop(); }

bool EngineServiceTimer::Start() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_running.load()) return true;
  if (m_thread.joinable()) m_thread.join();
  m_running.store(true);
  // The first deadline is taken here, not when the thread gets going.
  const int64_t first = NowNs() + m_periodNs;
  const uint64_t generation = ++m_generation;
  m_thread = std::thread([this, first, generation] { Run(first, generation); });
  return true;
}

void EngineServiceTimer::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_running.store(false);
    // A Start from another thread while this one waits for the join must not keep the
    // old thread alive: it runs only for the generation it was started with.
    ++m_generation;
    thread = std::move(m_thread);
  }
  m_wake.notify_all();
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  else if (thread.joinable()) thread.detach();
}

void EngineServiceTimer::Run(int64_t next, uint64_t generation) {
  std::unique_lock<std::mutex> lock(m_lock);
  while (m_running.load() && m_generation == generation) {
    const int64_t now = NowNs();
    if (now < next) {
      // The clock may be a test's: wait in short real steps and look again.
      const int64_t wait = std::min<int64_t>(next - now, 1000000);
      m_wake.wait_for(lock, std::chrono::nanoseconds(wait));
      continue;
    }
    lock.unlock();
    m_tick();
    ++m_ticks;
    lock.lock();
    next += m_periodNs;
    const int64_t after = NowNs();
    if (after - next >= m_periodNs) {
      const int64_t missed = (after - next) / m_periodNs;
      m_skipped += uint64_t(missed);
      next += missed * m_periodNs;
    }
  }
}
