// Ending a timing thread's wait on its deadline.
//
// On a busy virtual machine a thread at real-time priority that sleeps to an absolute
// deadline is up to a millisecond late at the 99th percentile (its idle processor is
// halted and waits for the host to run it again), while the same thread woken 0.2 ms
// early and spinning the rest is within 0.05 ms. So such a thread sleeps to
// kPreciseSpinNs before the deadline and spins to it: at most 0.2 ms a wait (1.5% of a
// core at 100 waits a second). A thread at normal priority only sleeps: its lateness
// is the wait for a scheduler slice among the other threads, which a spin after waking
// cannot win back.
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
