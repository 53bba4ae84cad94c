#include "runtime/Timer.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "base/Log.h"
#include "platform/DebugOutput.h"
#include "platform/MmTimer.h"

namespace {

constexpr char kSignature[16] = "TimerSignature0";
constexpr int32_t kTickMs = 50;
// How often the destructor reports a client that does not return (in 100 ms steps).
constexpr int kReportEveryAttempts = 50;

// Live Timer objects. Ticks with none alive are reported as diagnostics only.
std::atomic<int> g_alive{0};
std::atomic<bool> g_shutdown{false};

}  // namespace

Timer::Timer() {
  std::memcpy(m_signature, kSignature, sizeof m_signature);
  g_alive.fetch_add(1);
}

bool Timer::Start(ClientRoutine routine, void* clientData) {
  m_client = routine;
  m_clientData = clientData;
  m_delay = kTickMs;
  m_resolution = kTickMs;
  const uint32_t id = plat::mmtimer::SetEvent(static_cast<uint32_t>(m_delay), static_cast<uint32_t>(m_resolution),
                                              &Timer::Callback, reinterpret_cast<uintptr_t>(this),
                                              plat::mmtimer::kPeriodic);
  m_active.store(id != 0 ? 1 : 0, std::memory_order_release);
  m_id.store(id, std::memory_order_release);
  return id != 0;
}

void Timer::Callback(uint32_t id, uint32_t, uintptr_t user, uintptr_t, uintptr_t) {
  if (g_shutdown.load(std::memory_order_acquire)) {
    plat::DebugOutput("EeeeeeeeeeK2");
    return;
  }
  if (g_alive.load() <= 0) LogMessageW(u"ERRRRRR- shouldnt get a timer event now %d", static_cast<int>(id));
  Timer* timer = reinterpret_cast<Timer*>(user);
  if (timer->m_busy.exchange(1, std::memory_order_acq_rel) == 1) {
    // This timer's client is still running (or its destructor holds it): skip.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } else {
    bool destroyed = false;
    if (std::memcmp(timer->m_signature, kSignature, sizeof kSignature) != 0) {
      LogMessage("WARNING - TIMER has invalid signature !!");
      plat::mmtimer::KillEvent(id);
    } else if (timer->m_active.load(std::memory_order_acquire) != 0) {
      timer->m_destroyedDuringTick = &destroyed;
      timer->m_client(timer->m_clientData);
      if (!destroyed) timer->m_destroyedDuringTick = nullptr;
    }
    // A client that destroyed its own timer leaves nothing here to release.
    if (!destroyed) timer->m_busy.store(0, std::memory_order_release);
  }
  if (g_alive.load() <= 0) LogMessageW(u"ERRRRRR- shouldnt get a timer event now again %d", static_cast<int>(id));
}

Timer::~Timer() {
  if (g_shutdown.load(std::memory_order_acquire)) plat::DebugOutput("EeeeeeeeeeK");
  const uint32_t id = m_id.load(std::memory_order_acquire);
  LogMessageW(u"timeKillEvent %d ", static_cast<int>(id));
  g_alive.fetch_sub(1);
  m_active.store(0, std::memory_order_release);  // no tick calls the client from now on
  int attempts = 0;
  if (plat::mmtimer::IsServiceThread() && m_destroyedDuringTick != nullptr) {
    // Destroyed by its own client: the tick that runs us must not touch the object.
    *m_destroyedDuringTick = true;
    attempts = 1;
  } else {
    // Wait for a running client, and hold the busy word so no new tick starts it.
    for (;;) {
      ++attempts;
      if (m_busy.exchange(1, std::memory_order_acq_rel) == 0) break;
      if (attempts % kReportEveryAttempts == 0) {
        LogMessage("Timer::~Timer - timer %u still waiting for its client after %d attempts", id, attempts);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Synchronous: on return no tick of this timer runs or will run.
  if (id != 0) plat::mmtimer::KillEvent(id);
  std::memset(m_signature, 0, sizeof m_signature);
  LogMessageW(u"Timer::~Timer %d", attempts);
}

void SetTimerShutdown() { g_shutdown.store(true, std::memory_order_release); }

bool IsTimerShutdown() { return g_shutdown.load(std::memory_order_acquire); }

namespace timerdetail {
void ResetShutdownForTest() { g_shutdown.store(false, std::memory_order_release); }
}  // namespace timerdetail
