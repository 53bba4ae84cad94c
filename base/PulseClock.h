// PulseClock: follows a stream of pulses (video frames, say) expected at a fixed
// interval and reports how late each one is. An early pulse re-bases the schedule,
// so earliness never accumulates; a late one is reported and left alone.
// Belongs to one thread.
#pragma once

#include <cstdint>

#include "base/PerformanceTimer.h"

class PulseClock : public PerformanceTimer {
 public:
  static constexpr int64_t kNeverRestart = -1;

  /// `startTime` in milliseconds of GetMillisecondTime, or null for now.
  void Start(int32_t warmUpPulses, double intervalMs, int64_t restartLimit = kNeverRestart,
             const int64_t* startTime = nullptr);
  void SetWarmUpPulses(int32_t pulses) { m_warmUp = pulses; }
  int64_t SetRestartLimit(int64_t limit) { return m_restartLimit = limit; }
  void SetInterval(double intervalMs) { m_interval = intervalMs; }

  /// Lateness of this pulse in milliseconds (0 when early, on time or warming up).
  /// `time` in milliseconds, or null for now.
  int64_t OnPulse(const int64_t* time = nullptr);

  int32_t GetPulseCount() const { return m_count; }
  int64_t GetStartTime() const { return m_startTime; }

 private:
  int32_t m_count = 0;
  int32_t m_warmUp = 0;
  int64_t m_restartLimit = kNeverRestart;
  int64_t m_startTime = 0;
  double m_interval = 0.0;
};
