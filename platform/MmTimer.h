// The multimedia timer service: periodic and one-shot timers whose callbacks all run
// on one service thread, one at a time.
//
// Deadlines are absolute on the monotonic clock. A periodic timer's deadline advances
// by its period; when the service falls more than a period behind (a slow callback),
// the missed ticks are skipped and counted, never delivered in a burst.
//
// KillEvent is synchronous: when it returns, the callback of that timer is not running
// and never will run again, so the callback's data may be freed at once. Called from
// a callback on the service thread, it only cancels (the running callback is the
// caller itself).
#pragma once

#include <cstdint>

namespace plat::mmtimer {

constexpr uint32_t kOneShot = 0x0000;
constexpr uint32_t kPeriodic = 0x0001;

using Callback = void (*)(uint32_t id, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);

/// Starts a timer that calls `callback` after `delayMs` (and every `delayMs` when
/// periodic). Returns its id, or 0 when refused (no callback, delay outside the
/// device range). The resolution is accepted for compatibility; ticks are as precise
/// as the system allows.
uint32_t SetEvent(uint32_t delayMs, uint32_t resolutionMs, Callback callback, uintptr_t user, uint32_t flags);
/// A one-shot timer whose delay counts from `originNs` (plat::MonotonicNs, the steady
/// clock) rather than from this call: a caller that read the clock at a boundary and
/// worked since is called `delayMs` after that boundary. An origin in the future counts
/// from now; a deadline already passed is called at once. Refused as SetEvent refuses.
uint32_t SetOneShotFrom(int64_t originNs, uint32_t delayMs, Callback callback, uintptr_t user);
/// Stops a timer (see above). False for an unknown id (or a one-shot that has fired);
/// a one-shot whose callback is running is waited for all the same.
bool KillEvent(uint32_t id);
/// The delay range in milliseconds: 1 .. 1,000,000.
bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs);
/// Milliseconds since the service's clock started; wraps at 2^32.
uint32_t GetTime();
/// True on the service thread (inside a callback).
bool IsServiceThread();
/// Periodic ticks skipped because the service was late, since the process started.
uint64_t SkippedTicks();

}  // namespace plat::mmtimer
