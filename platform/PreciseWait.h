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
//
// Where the processor the thread wakes on is busy in the kernel at that moment (a
// worker of the kernel's that cannot be preempted: writeback, memory compaction), the
// wake-up itself comes up to a few milliseconds late, whatever the thread's priority.
// A PreciseWaiter learns how late the wake-ups of its thread come and sleeps that much
// before each deadline (within a bound its owner sets), so that only the spin meets it.
#pragma once

#include <array>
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

/// The waits of one timing thread, each a sleep to the lead before its deadline and a
/// spin to it. The lead is the lateness of the thread's recent wake-ups at the 99.5th
/// percentile and a margin, from kPreciseSpinNs up to the bound set (kPreciseSpinNs
/// unless the owner allows more: a bound of 2 ms spends up to a fifth of a core at 100
/// waits a second, and only where wake-ups come that late). A thread at normal priority
/// only sleeps.
class PreciseWaiter {
 public:
  explicit PreciseWaiter(bool realTime) : m_realTime(realTime) {}
  void SetLeadBound(int64_t ns) { m_bound = ns < kPreciseSpinNs ? kPreciseSpinNs : ns; }
  /// Returns at the deadline, or at once when it has passed.
  void SleepUntil(int64_t deadlineNs);
  /// The lead the next wait sleeps to.
  int64_t GetLeadNs() const;
  /// How late a wake-up of the thread came (SleepUntil notes its own); the last 512 count.
  void NoteWakeLateness(int64_t lateNs);

  static constexpr int kWindow = 512;

 private:
  static constexpr int kBuckets = 128;  // lateness in steps of kBucketNs, the last for all beyond
  static constexpr int64_t kBucketNs = 50000;

  bool m_realTime;
  int64_t m_bound = kPreciseSpinNs;
  std::array<uint8_t, kWindow> m_recent{};  // bucket of each remembered wake-up
  std::array<uint16_t, kBuckets> m_counts{};
  int m_filled = 0;
  int m_next = 0;
};

}  // namespace plat
