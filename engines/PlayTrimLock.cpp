#include "engines/PlayTrimLock.h"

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
    if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->SetPlayTrim(1.0);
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
  ClearAccumulator();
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
  if (m_a < window) return;

  const double n = double(m_count);
  const double m = m_sum / n;
  double slope = 0;
  const double spread = n * m_sumXX - m_sumX * m_sumX;
  if (m_count > 1 && spread > 0) slope = (n * m_sumXY - m_sumX * m_sum) / spread;
  const double centre = m_sumX / n;
  const int32_t nextWindow = m_b + longWindow <= kLongLockFrames ? longWindow : shortWindow;
  // The error now, carried on to the middle of the next window's measurement.
  const double expected = m + slope * (x - centre) + slope * double(kSettleFrames + nextWindow) / 2.0;
  m_lastWindowAverage = m;
  ++m_windows;
  m_a = 0;
  if (std::fabs(expected) <= kDeadBand) return;

  const double sr = input.sampleRate;
  if (!(sr > 0)) return;
  const double r = (m_b > kLongLockFrames && std::fabs(m) > 100.0) ? 1.005 : 1.5;
  double trim;
  double d;
  // The trim closes the gap at the difference of the two rates: SR(1 - 1/r) when
  // slowed, SR(r - 1) when hurried.
  if (expected > 0) {
    trim = 1.0 / r;
    d = expected * 1000.0 / (sr - sr / r);
  } else {
    trim = r;
    d = -expected * 1000.0 / (sr * r - sr);
  }
  const long ms = std::lround(d);
  if (ms <= 0) return;
  if (m_b < kLongLockFrames) LogMessage("Setting speed to %f for %d ms", trim, int(ms));
  engine.SetPlayTrim(trim);
  PlayTrimTimer* timer = m_timer != nullptr ? m_timer : &DefaultTimer();
  timer->ArmReset(uint32_t(ms));
}
