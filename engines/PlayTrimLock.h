// PlayTrimLock: the fine speed correction that holds the engine's play in step with
// video sync once it plays locked at normal speed.
//
// Once per v-sync the own machine hands in the engine's position at that v-sync and
// the position of the nearest frame start. After five locked frames the lock collects
// the errors (positive: the engine is ahead); at the end of each window (five seconds
// of frames at first, one second once locked for 200 frames) it trims the engine's
// rate for just long enough to take the error out, then a one-shot timer sets the trim
// back to 1.0. The correction aims at the middle of the next window: besides the
// window's average it takes out the drift the errors show (their slope), so that a
// steadily fast or slow engine settles around zero error rather than a window's drift
// away from it. An expected error within +/-10 samples is left alone.
//
// One set of state serves the process (Process()); the machine-control thread runs
// Step, the timer thread only resets the trim.
#pragma once

#include <cstdint>
#include <mutex>

class VAudioEngine;

/// Arms the one-shot that sets the trim back to 1.0.
class PlayTrimTimer {
 public:
  virtual ~PlayTrimTimer() = default;
  /// Sets the engine's trim back to 1.0 after `ms`; a reset still pending is replaced.
  virtual void ArmReset(uint32_t ms) = 0;
};

struct PlayTrimInput {
  bool locked = false;        ///< playing at normal speed, not varispeeding, sample-accurate chase
  int32_t vsyncCount = 0;     ///< the v-sync field count
  double engineSamples = 0;   ///< the engine's position at the v-sync
  double frameSamples = 0;    ///< the nearest frame start, in samples
  double sampleRate = 48000;
  int32_t framesPerSecond = 25;
};

class PlayTrimLock {
 public:
  static constexpr int32_t kMissedVsyncs = 5;
  static constexpr int32_t kSettleFrames = 5;
  static constexpr int32_t kLongLockFrames = 200;
  static constexpr double kDeadBand = 10.0;

  /// The process-wide lock.
  static PlayTrimLock& Process();

  /// The timer that ends a trim (null: the multimedia timer). Not owned.
  void SetTimer(PlayTrimTimer* timer);
  /// Forgets every count and the collected errors (a new lock).
  void Reset();
  /// One v-sync: counts, collects, and trims `engine` at the end of a window.
  void Step(VAudioEngine& engine, const PlayTrimInput& input);

  int32_t GetCounterA() const;
  int32_t GetCounterB() const;
  /// The average error collected in the current window (0 when none).
  double GetAverageError() const;
  /// The average error of the last completed window, and the count of windows.
  double GetLastWindowAverage() const;
  int32_t GetWindows() const;
  double GetReferenceSamples() const;

 private:
  PlayTrimLock() = default;
  void ClearAccumulator();

  mutable std::mutex m_lock;
  PlayTrimTimer* m_timer = nullptr;
  int32_t m_lastVsync = -1;
  int32_t m_a = 0;
  int32_t m_b = 0;
  double m_reference = 0;
  // The window's errors: count, sum, and the sums for their slope per frame.
  int64_t m_count = 0;
  double m_sum = 0;
  double m_sumX = 0;
  double m_sumXX = 0;
  double m_sumXY = 0;
  double m_lastWindowAverage = 0;
  int32_t m_windows = 0;
};
