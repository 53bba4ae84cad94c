// Ending a timing thread's wait on its deadline.
//
// A thread at real-time priority wakes from an absolute sleep about 0.1 ms late at the
// 99th percentile on a loaded machine; it is the last stretch of the wait that the
// system's timer ends late, so such a thread sleeps to kPreciseSpinNs before the
// deadline and spins the rest (at most 0.2 ms a wait: 2% of a core at 100 waits a
// second). A thread at normal priority only sleeps: its lateness is the wait for a
// scheduler slice, which a spin after waking cannot win back.
#pragma once

#include <cstdint>

namespace plat {

constexpr int64_t kPreciseSpinNs = 200000;

/// Nanoseconds on the monotonic clock (the clock of std::chrono::steady_clock).
int64_t MonotonicNs();
/// True when the calling thread runs under SCHED_FIFO or SCHED_RR.
bool CurrentThreadIsRealTime();
/// Sleeps until `deadlineNs` (MonotonicNs); a real-time thread (`realTime`, from
/// CurrentThreadIsRealTime once at its start) sleeps to kPreciseSpinNs before it and
/// spins to it. Returns at once when the deadline has passed.
void SleepUntilPrecise(int64_t deadlineNs, bool realTime);
/// The spin alone, for a wait that sleeps another way (a condition variable) to
/// kPreciseSpinNs before `deadlineNs`. Returns at once when that is more than
/// kPreciseSpinNs away, so a wait that ended early for another reason is not spun.
void SpinUntilPrecise(int64_t deadlineNs);

}  // namespace plat
