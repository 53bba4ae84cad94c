#include "base/FunctionTimer.h"

#include <atomic>
#include <cstring>

#include "base/Clock.h"
#include "base/DebugFlags.h"
#include "base/Log.h"

namespace {
// Shared by every probe. The original counter was a plain integer; an atomic one
// keeps two threads from sharing a number without changing what a probe reports.
std::atomic<int32_t> g_sequence{0};
}  // namespace

FunctionTimer::FunctionTimer(const char* name, int32_t samplingDivisor) : m_divisor(samplingDivisor) {
  if (samplingDivisor == -1) {
    m_disabled = true;
    return;
  }
  m_sequence = g_sequence.fetch_add(1, std::memory_order_relaxed);
  if (name != nullptr) std::strncpy(m_name, name, sizeof m_name - 1);
  m_start = CurrentClock().Counter();
}

void FunctionTimer::Stop() {
  if (m_disabled || m_reported) return;
  if (m_divisor != 0 && m_sequence % m_divisor != 0) {
    m_reported = true;
    return;
  }
  ClockSource& clock = CurrentClock();
  const int64_t now = clock.Counter();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) {
    LogMessage("Could not retrieve the Performance Frequency of computer for timing");
    m_reported = true;
    return;
  }
  m_elapsedSeconds = static_cast<float>(static_cast<double>(now - m_start) / static_cast<double>(frequency));
  if (m_elapsedSeconds > 0.1f) {
    LogMessage("<%s> took %f seconds", m_name, static_cast<double>(m_elapsedSeconds));
  } else {
    LogMessage("<%s> took %f milliseconds", m_name, static_cast<double>(m_elapsedSeconds) * 1000.0);
  }
  m_reported = true;
}

SwitchedFunctionTimer::SwitchedFunctionTimer(const char* name, int32_t kind) : FunctionTimer(name, 0), m_kind(kind) {}

SwitchedFunctionTimer::~SwitchedFunctionTimer() {
  const SDebug* flag;
  switch (m_kind) {
    case 1: flag = &debugflags::FunctionTimersConversion; break;
    case 2: flag = &debugflags::FunctionTimersDataSourceManager; break;
    case 3: flag = &debugflags::FunctionTimersVideoBuffer; break;
    default: flag = &debugflags::FunctionTimers1; break;
  }
  m_disabled = !flag->IsOn();
  Stop();
}

namespace functiontimerdetail {
void SetNextSequenceForTest(int32_t next) { g_sequence.store(next); }
}  // namespace functiontimerdetail
