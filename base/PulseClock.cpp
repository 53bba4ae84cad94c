#include "base/PulseClock.h"

#include "base/Log.h"
#include "platform/DebugOutput.h"

void PulseClock::Start(int32_t warmUpPulses, double intervalMs, int64_t restartLimit, const int64_t* startTime) {
  m_warmUp = warmUpPulses;
  m_interval = intervalMs;
  m_restartLimit = restartLimit;
  m_startTime = startTime != nullptr ? *startTime : GetMillisecondTime();
  m_count = 0;
}

int64_t PulseClock::OnPulse(const int64_t* time) {
  if (m_restartLimit != kNeverRestart && m_count >= m_restartLimit) {
    m_startTime = GetMillisecondTime();
    m_count = 0;
    return 0;
  }
  const int64_t t = time != nullptr ? *time : GetMillisecondTime();
  ++m_count;
  if (m_count < m_warmUp) return 0;
  const int64_t expected = static_cast<int64_t>(m_count * m_interval);
  const int64_t elapsed = t - m_startTime;
  if (elapsed < expected) {
    if (m_count > m_warmUp + 10 && expected - elapsed > 2) {
      LogMessage("TOO EARLY @pulse %d Adjusting %I64d", m_count, elapsed - expected);
    }
    m_startTime = t - expected;
    return 0;
  }
  if (elapsed == expected) return 0;
  const int64_t late = elapsed - expected;
  if (late < 0) {
    plat::DebugOutput("Something very bad happened");
    return 0;
  }
  return late;
}
