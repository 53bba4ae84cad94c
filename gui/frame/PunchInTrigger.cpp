/*
 * Turns repeated looks at the transport into a single true per pass, remembered in m_fired.
 */
#include "gui/frame/PunchInTrigger.h"

#include <cmath>

bool PunchInTrigger::ShouldRecord(bool playing, int32_t speed, double now, double inPoint, double sampleRate) {
  if (!playing || speed != 10000 || !std::isfinite(now) || !std::isfinite(inPoint)) {
    m_fired = false;
    return false;
  }
  const double window = sampleRate > 0 && std::isfinite(sampleRate) ? sampleRate : 48000.0;
  if (now <= inPoint - window) {
    m_fired = false;  // before the second: the next pass through it records
    return false;
  }
  // With the in point at 100000 and 48000 Hz, only times above 52000 and below 100000 fire.
  if (now >= inPoint || m_fired) return false;
  m_fired = true;
  return true;
}
