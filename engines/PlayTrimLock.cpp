#include "engines/PlayTrimLock.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "platform/MmTimer.h"

namespace {

// The multimedia-timer form: one pending reset at a time.
class MmPlayTrimTimer : public PlayTrimTimer {
 public:
  void ArmReset(uint32_t ms) override {
    std::lock_guard<std::mutex> lock(m_lock);
    // A reset still pending from an earlier trim would cut this one short.
    if (m_id != 0) plat::mmtimer::KillEvent(m_id);
    m_id = plat::mmtimer::SetEvent(ms, 1, &MmPlayTrimTimer::Fire, 0, plat::mmtimer::kOneShot);
    if (m_id == 0) {
      LogMessage("PlayTrimLock - could not arm the trim timer for %u ms", ms);
      Fire(0, 0, 0, 0, 0);
    }
  }

 private:
  static void Fire(uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->SetPlayTrim(PlayTrimLock::Process().GetRestingTrim());
  }

  std::mutex m_lock;
  uint32_t m_id = 0;
};

MmPlayTrimTimer& DefaultTimer() {
  static MmPlayTrimTimer timer;
  return timer;
}

}  // namespace

PlayTrimLock& PlayTrimLock::Process() {
  static PlayTrimLock lock;
  return lock;
}

void PlayTrimLock::SetTimer(PlayTrimTimer* timer) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_timer = timer;
}

void PlayTrimLock::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_lastVsync = -1;
  m_a = 0;
  m_b = 0;
  m_reference = 0;
  m_lastWindowAverage = 0;
  m_windows = 0;
  m_resting = 1.0;
  m_lastUntrimmed = false;
  ClearAccumulator();
}

void PlayTrimLock::Hold(VAudioEngine& engine, double rate, double error, double sampleRate) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_resting = std::isfinite(rate) && rate > 0 ? rate : 1.0;
  m_lastUntrimmed = false;
  engine.SetPlayTrim(m_resting.load());
  if (std::fabs(error) > kDeadBand) TrimOut(engine, error, 1.5, sampleRate, true);
}

void PlayTrimLock::Release() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_resting = 1.0;
}

double PlayTrimLock::GetRestingTrim() const {
  return m_resting.load();
}

void PlayTrimLock::ClearAccumulator() {
  m_count = 0;
  m_sum = m_sumX = m_sumXX = m_sumXY = 0;
}

int32_t PlayTrimLock::GetCounterA() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_a;
}

int32_t PlayTrimLock::GetCounterB() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_b;
}

double PlayTrimLock::GetAverageError() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_count == 0 ? 0.0 : m_sum / double(m_count);
}

double PlayTrimLock::GetLastWindowAverage() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_lastWindowAverage;
}

int32_t PlayTrimLock::GetWindows() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_windows;
}

double PlayTrimLock::GetReferenceSamples() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_reference;
}

void PlayTrimLock::Step(VAudioEngine& engine, const PlayTrimInput& input) {
  std::lock_guard<std::mutex> lock(m_lock);
  bool locked = input.locked;
  if (m_lastVsync == -1 || input.vsyncCount > m_lastVsync + kMissedVsyncs) {
    if (m_lastVsync != -1) LogMessage("Resetting isPlaySpeedAndLocked because we missed vsync");
    locked = false;
  }
  m_lastVsync = input.vsyncCount;
  if (locked) {
    ++m_a;
    ++m_b;
  } else {
    m_a = 0;
    m_b = 0;
    m_lastUntrimmed = false;
    ClearAccumulator();
  }

  const double t = input.engineSamples;
  if (m_a == kSettleFrames) m_reference = t;
  if (m_a < kSettleFrames) {
    ClearAccumulator();
    return;
  }

  const double e = t - input.frameSamples;
  const double x = double(m_a);
  ++m_count;
  m_sum += e;
  m_sumX += x;
  m_sumXX += x * x;
  m_sumXY += x * e;

  const int32_t fps = input.framesPerSecond > 0 ? input.framesPerSecond : 25;
  const int32_t longWindow = fps * 5 + 5;
  const int32_t shortWindow = fps + 5;
  const int32_t window = m_b <= kLongLockFrames ? longWindow : shortWindow;
  if (m_a < window && m_a < shortWindow) return;

  const double n = double(m_count);
  const double m = m_sum / n;
  double slope = 0;
  const double spread = n * m_sumXX - m_sumX * m_sumX;
  if (m_count > 1 && spread > 0) slope = (n * m_sumXY - m_sumX * m_sum) / spread;
  const double centre = m_sumX / n;
  // A long window ends early when its errors drift so steadily that they would leave
  // kDriftLimit before its end.
  if (m_a < window &&
      !(std::fabs(slope) > kSteadySlope && std::fabs(m + slope * (double(window) - centre)) > kDriftLimit)) {
    return;
  }
  // The error now, at the last frame of the window.
  const double expected = m + slope * (x - centre);
  m_lastWindowAverage = m;
  ++m_windows;
  m_a = 0;
  const double perFrame = input.sampleRate > 0 ? input.sampleRate / double(fps) : 0.0;
  // A steady drift is a rate the engine keeps apart from its reference: it joins the
  // resting trim, so that the drift stops instead of being trimmed out window after
  // window. A slope within one window shows a large one; a small one shows as the move
  // of the average from the last untrimmed window to this one.
  double drift = 0;
  if (std::fabs(slope) > kSteadySlope) {
    drift = slope;
  } else if (m_lastUntrimmed && m_lastFrames > 0) {
    // Only a creep that small: a larger move between windows is an offset the trims take.
    drift = (m - m_lastMean) / double(m_lastFrames);
    if (std::fabs(drift) > kSteadySlope) drift = 0;
  }
  m_lastMean = m;
  m_lastFrames = int32_t(x);
  m_lastUntrimmed = true;
  if (perFrame > 0 && drift != 0) {
    m_resting = std::clamp(m_resting * (1.0 - drift / perFrame), 1.0 - kLargestRestingOffset,
                           1.0 + kLargestRestingOffset);
    engine.SetPlayTrim(m_resting.load());
    m_lastUntrimmed = false;  // the next window runs at the new rate: a fresh start
  }
  if (std::fabs(expected) <= kDeadBand) return;

  const double r = (m_b > kLongLockFrames && std::fabs(m) > 100.0) ? 1.005 : 1.5;
  m_lastUntrimmed = !TrimOut(engine, expected, r, input.sampleRate, m_b < kLongLockFrames);
}

bool PlayTrimLock::TrimOut(VAudioEngine& engine, double expected, double r, double sr, bool log) {
  if (!(sr > 0)) return false;
  double trim;
  double d;
  // The trim closes the gap at the difference of the two rates: SR(1 - 1/r) when
  // slowed, SR(r - 1) when hurried (around the resting trim, whose own rate the
  // difference scales by a part in a thousand at most).
  if (expected > 0) {
    trim = m_resting / r;
    d = expected * 1000.0 / (sr - sr / r);
  } else {
    trim = m_resting * r;
    d = -expected * 1000.0 / (sr * r - sr);
  }
  const long ms = std::lround(d);
  if (ms <= 0) return false;
  if (log) LogMessage("Setting speed to %f for %d ms", trim, int(ms));
  engine.SetPlayTrim(trim);
  PlayTrimTimer* timer = m_timer != nullptr ? m_timer : &DefaultTimer();
  timer->ArmReset(uint32_t(ms));
  return true;
}
