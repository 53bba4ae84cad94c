// The dialog bar's ramp down: from the engine's play speed the speed moves 10 towards 0
// every step (23 ms apart on the frame's timer) until it lies within 5 of standing
// still, each speed posted as Play, and then Stop. It runs in steps on a timer, so the
// window keeps serving its other timers and input while the transport slows.
//
// No Qt here.
#pragma once

#include <cstdint>

class RampDownStepper {
 public:
  static constexpr int kStepMs = 23;

  /// Starts from `speed` (a ramp already running starts again from it).
  void Start(int32_t speed);
  bool IsRunning() const { return m_running; }
  void Cancel() { m_running = false; }

  struct Step {
    enum class Kind { None, Play, Stop } kind = Kind::None;
    int32_t speed = 0;
  };
  /// The next step: Play at the next speed, or Stop (after which it is no longer
  /// running); None when not running.
  Step Next();

 private:
  bool m_running = false;
  int32_t m_speed = 0;
};
