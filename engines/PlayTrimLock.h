// PlayTrimLock: the fine speed correction that holds the engine's play in step with
// its reference once it plays locked at normal speed.
//
// Once per v-sync the own machine hands in the engine's position at that v-sync and
// the position it should be at: the nearest frame start, or, while it chases a playing
// master, the master's time. After five locked frames the lock collects the errors
// (positive: the engine is ahead); at the end of each window (five seconds of frames at
// first, one second once locked for 200 frames) it trims the engine's rate for just
// long enough to take the error out, then a one-shot timer sets the trim back to the
// resting trim (1.0 unless a rate is held, below). An expected error within +/-10
// samples is left alone.
//
// Where this departs from the plain window rule (trim by the window's average alone,
// timed from SR(r - 1) when slowing and SR(1 - 1/r) when hurrying, back to 1.0), and
// why: a master whose rate is off the engine's (a pulled-down 29.97 source against a
// 30 engine, 0.1 %) drifts two samples a frame, a whole dead band in one long window,
// so the plain rule leaves the error a window's drift off zero at every window's end.
// - The trim's length comes from the rate difference the trim really makes in each
//   direction: SR(1 - 1/r) when slowing, SR(r - 1) when hurrying.
// - The errors' slope is fitted with their average. A steady slope is a rate the
//   engine keeps apart from its reference: it joins the resting trim (within 1 %), so
//   the drift stops instead of being trimmed out window after window, and the error now
//   is trimmed out. A smaller slope still carries the correction on to the middle of
//   the next window. A long window whose errors drift that steadily ends as soon as it
//   holds a short window's errors, before the drift leaves the dead band.
// - The sample-accurate chase settles where its varispeed matches the master's rate,
//   which for a rate 0.1 % off is just outside the dead band, so it would never count
//   as locked and the trim would never start. The chase hands its matched rate over
//   instead (Hold): the engine plays at normal speed with that rate as its resting
//   trim and the standing error is trimmed out at once. The chase gives the rate back
//   (Release) whenever it varispeeds or relocates again.
//
// One set of state serves the process (Process()); the machine-control thread runs
// Step, Hold and Release, the timer thread only sets the resting trim back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class VAudioEngine;

/// Arms the one-shot that sets the trim back to the resting trim.
class PlayTrimTimer {
 public:
  virtual ~PlayTrimTimer() = default;
  /// Sets the engine's trim back to the resting trim after `ms`; a reset still pending is
  /// replaced.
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
  /// A window whose errors drift by more than this (samples a frame) moves the resting
  /// trim, which stays within kLargestRestingOffset of 1.0.
  static constexpr double kSteadySlope = 0.1;
  static constexpr double kLargestRestingOffset = 0.01;
  /// A long window whose errors would drift beyond this many samples before its end
  /// ends once it has a short window's errors.
  static constexpr double kDriftLimit = 60.0;

  /// The process-wide lock.
  static PlayTrimLock& Process();

  /// The timer that ends a trim (null: the multimedia timer). Not owned.
  void SetTimer(PlayTrimTimer* timer);
  /// Forgets every count and the collected errors (a new lock).
  void Reset();
  /// One v-sync: counts, collects, and trims `engine` at the end of a window.
  void Step(VAudioEngine& engine, const PlayTrimInput& input);
  /// The chase has locked with the engine's varispeed at `rate` x normal matching the
  /// master, `error` samples off (positive: the engine is ahead): `rate` becomes the
  /// resting trim and the error is trimmed out now.
  void Hold(VAudioEngine& engine, double rate, double error, double sampleRate);
  /// The resting trim goes back to 1.0 (the engine's trim is left to the caller).
  void Release();
  /// The trim the engine returns to after each correction (1.0 unless held).
  double GetRestingTrim() const;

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
  /// Trims the engine to take `expected` samples of error out (positive: ahead), with
  /// the trim ratio `r`; the reset is armed. Called with m_lock held.
  bool TrimOut(VAudioEngine& engine, double expected, double r, double sampleRate, bool log);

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
  // Read without the lock by the reset timer, which may fire while a step that holds the
  // lock waits for the timer's earlier callback to end.
  std::atomic<double> m_resting{1.0};
  // The last window's average and length, and whether no trim followed it.
  double m_lastMean = 0;
  int32_t m_lastFrames = 0;
  bool m_lastUntrimmed = false;
};
