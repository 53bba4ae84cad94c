// What the frame loop needs of the machine: a one-shot timer whose calls never overlap,
// and the display's refresh (its vertical blank and scan line). The system services run
// the timer on the multimedia timer's thread and simulate the display's raster from the
// refresh rate on the program's clock; tests give their own. No Qt here.
#pragma once

#include <cstdint>

class FrameLoopServices {
 public:
  using Callback = void (*)(uintptr_t user);
  virtual ~FrameLoopServices() = default;
  /// Arms one call of `callback(user)` after `delayMs`; the id, or 0 when refused.
  virtual uint32_t ArmOneShot(uint32_t delayMs, Callback callback, uintptr_t user) = 0;
  /// Arms one call `delayMs` after `originCounter`, a reading of the program's clock
  /// (`CurrentClock().Counter()`) taken at most `delayMs` ago: the time the caller spent
  /// since that reading is not added to the delay. By default the delay counts from now.
  virtual uint32_t ArmOneShotFrom(int64_t originCounter, uint32_t delayMs, Callback callback, uintptr_t user) {
    (void)originCounter;
    return ArmOneShot(delayMs, callback, user);
  }
  /// Cancels an armed call; when it returns that call is not running and never will.
  virtual bool Kill(uint32_t id) = 0;
  /// The timer's delay range in milliseconds.
  virtual bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) = 0;
  /// Blocks until the beginning of the next vertical blank of a display at `refreshHz`
  /// (on a real-time thread the wait ends by a short spin, so the frame starts on it).
  virtual void WaitForVerticalBlank(int refreshHz) = 0;
  /// The line the raster is on (0 .. lineCount - 1), or -1 while the vertical blank is
  /// in progress.
  virtual int GetScanLine(int refreshHz, int lineCount) = 0;
};

/// The multimedia timer and a raster simulated from the refresh clock (the program's
/// clock: every refresh starts at a whole multiple of the period, and the last 5 % of a
/// period is the vertical blank).
FrameLoopServices& SystemFrameLoopServices();
