// Punch-in in the Punch In/Out record trigger: while the transport plays forward at
// normal speed (10000), the pass that comes within one second (at the project's sample
// rate) before the in point records once. A stop, another speed or a locate back before
// that second arms it again for the next pass.
//
// No Qt here.
#pragma once

#include <cstdint>

class PunchInTrigger {
 public:
  /// One look at the transport (times in samples); true when Record is due now.
  bool ShouldRecord(bool playing, int32_t speed, double now, double inPoint, double sampleRate);
  void Reset() { m_fired = false; }

 private:
  bool m_fired = false;
};
