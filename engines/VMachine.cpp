#include "engines/VMachine.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"

VMachine::VMachine() = default;
VMachine::~VMachine() = default;

std::u16string VMachine::GetName() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_name;
}

void VMachine::SetName(const std::u16string& name) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_name = name.substr(0, 64);
}

void VMachine::SetMasterMachine(const Ptr<VMachine>& master) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_master = master;
}

Ptr<VMachine> VMachine::GetMasterMachine() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_master;
}

SAMPLE64 VMachine::GetOffset() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_offset;
}

void VMachine::SetOffset(const SAMPLE64& offset) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_offset = offset;
}

SAMPLE64 VMachine::GetPrerollTarget() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_prerollTarget;
}

void VMachine::SetPrerollTarget(const SAMPLE64& target) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_prerollTarget = target;
}

int32_t VMachine::GetLockTolerance() { return 0; }

bool VMachine::IsMachineLocked() {
  const double frames = std::fabs(double(GetLastChaseError()) / SamplesPerFrame());
  return frames <= double(GetLockTolerance()) + 1e-9;
}

void VMachine::SetEditPresetTrack(int32_t track, bool on) {
  if (track < 0 || track >= 64) return;
  const uint64_t bit = uint64_t(1) << track;
  if (on) m_editPreset.fetch_or(bit); else m_editPreset.fetch_and(~bit);
}

void VMachine::SetRecordPresetTrack(int32_t track, bool on) {
  if (track < 0 || track >= 64) return;
  const uint64_t bit = uint64_t(1) << track;
  if (on) m_recordPresetMask.fetch_or(bit); else m_recordPresetMask.fetch_and(~bit);
}

bool VMachine::IsEditPresetTrack(int32_t track) {
  return track >= 0 && track < 64 && (m_editPreset.load() >> track & 1) != 0;
}

bool VMachine::IsRecordPresetTrack(int32_t track) {
  return track >= 0 && track < 64 && (m_recordPresetMask.load() >> track & 1) != 0;
}

bool VMachine::ArmPresetTracks(bool on) {
  m_recordArm.store(on);
  return true;
}

bool VMachine::SelectRecordPreset(bool on) {
  const bool result = ArmPresetTracks(on);
  m_recordPreset.store(on);
  return result;
}

void VMachine::Trace(const std::string& text) {
  const std::u16string name = GetName();
  LogMessage("%s: %s", plat::Utf16ToUtf8(name).c_str(), text.c_str());
}

void VMachine::ProcessVsync(int64_t msTime, int32_t tick, int32_t value1, int32_t value2) {
  (void)msTime;
  (void)tick;
  (void)value1;
  (void)value2;
}

double VMachine::SamplesPerFrame() {
  const TimeDomain& domain = CurrentTimeDomain();
  return double(domain.GetPtuPerFrame()) / double(domain.GetPtuPerSample());
}

double VMachine::SignedSampleDifference(const SAMPLE64& a, const SAMPLE64& b) {
  const TimeDomain& domain = CurrentTimeDomain();
  const int64_t day = domain.GetPtuPerDay();
  int64_t d = (a.GetPtu() - b.GetPtu()) % day;
  if (d < 0) d += day;
  if (d > domain.GetHalfDay()) d -= day;
  return domain.PtuToSamples(d);
}

int32_t VMachine::LogScaleSpeed(double x) {
  if (std::isnan(x)) return 10000;
  x = std::clamp(x, -120.0, 120.0);
  const double magnitude = 10000.0 * std::pow(10.0, std::fabs(x) / 32.0 - 2.0);
  const double speed = x >= 0 ? magnitude : -magnitude;
  return int32_t(std::lround(speed));
}

void VMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) {
  (void)msTime;
  (void)tick;
  if (!master) return;
  const double spf = SamplesPerFrame();
  const double framesPerDay = double(CurrentTimeDomain().GetFramesPerDay());
  const SAMPLE64 pos = GetReportedTime();
  const double offsetFrames = std::floor(SignedSampleDifference(GetOffset(), SAMPLE64(int64_t(0))) / spf);
  const double machineSamples = pos.GetSamples() - offsetFrames * spf;
  double sampleError = SignedSampleDifference(masterTime, SAMPLE64(machineSamples));
  double frameError = std::round(masterTime.GetSamples() / spf) - (std::round(pos.GetSamples() / spf) - offsetFrames);
  frameError = std::fmod(frameError, framesPerDay);
  if (frameError > framesPerDay / 2) frameError -= framesPerDay;
  if (frameError < -framesPerDay / 2) frameError += framesPerDay;
  if (frameError == 0 && std::fabs(sampleError) > spf - 100.0) {
    LogMessage("Stop infinite oscillation");
    frameError = sampleError > 0 ? 1 : -1;
  }
  SetLastChaseError(int64_t(std::llround(frameError * spf)));

  if (master->IsStopped() || master->IsPaused()) {
    m_lockCounter.store(0);
    const int32_t stopMode = GetMasterStop();
    if (stopMode == kStop || stopMode == kPause) {
      if (!IsStopped() && !IsPaused()) Stop();
      return;
    }
    bool offPosition;
    if (std::string(GetTypeName()) == "Internal") {
      offPosition = !(sampleError > -spf && sampleError < spf);
    } else {
      const double tolerance = GetLockTolerance();
      offPosition = frameError < -tolerance || frameError > tolerance;
    }
    if (!offPosition) {
      m_offPosition = 0;
    } else if (m_offPosition > kChaseRelocateTicks) {
      CueUp(masterTime, false);
      m_offPosition = 0;
    } else {
      ++m_offPosition;
    }
    return;
  }
  m_offPosition = 0;
  if (!master->IsPlaying() && !master->IsRewinding() && !master->IsFastForwarding() && !master->IsJogging() &&
      !master->IsShuttling() && !master->IsVarispeed()) {
    return;
  }

  const int32_t mode = GetChaseMode();
  if (mode == kMachineChases) return;
  const double tolerance = GetLockTolerance();
  const bool playingStraight = IsPlaying() && !IsVarispeed();
  if (mode == kVarispeedPlusMinusOne) {
    const double chase = double(GetLastChaseError()) / spf;
    const bool ahead = chase > 0 && chase >= tolerance;
    const bool behind = chase < 0 && chase <= -tolerance;
    if (ahead || behind) {
      if (m_outOfSync.load() >= kToleratedGlitches || m_lockCounter.load() <= kLockedForGlitches) {
        m_lockCounter.store(0);
        const double x = ahead ? std::clamp(64.0 + GetChaseGain(), -120.0, 120.0)
                               : std::clamp(64.0 - GetChaseGain(), -96.0, 96.0);
        Varispeed(LogScaleSpeed(x));
      } else {
        m_outOfSync.fetch_add(1);
        SetLastChaseError(0);
      }
      return;
    }
    m_lockCounter.fetch_add(1);
    m_outOfSync.store(0);
    if (!playingStraight) Play();
    return;
  }

  double err = 0;
  if (frameError > tolerance || frameError < -tolerance) err = frameError;
  if (mode == kNonLinearDevice && (std::fabs(err) > 150 || master->IsRewinding() || master->IsFastForwarding() ||
                                   master->IsJogging() || master->IsShuttling() || master->IsVarispeed())) {
    CueUp(masterTime, false);
    return;
  }
  if (err != 0) {
    if (m_outOfSync.load() < kToleratedGlitches && m_lockCounter.load() > kLockedForGlitches) {
      LogMessage("Out of sync %u, but keep going. Err = %d, samples = %f", m_outOfSync.load(), int(err), sampleError);
      m_outOfSync.fetch_add(1);
      SetLastChaseError(0);
      return;
    }
    m_lockCounter.store(0);
    const double x = std::clamp(GetChaseGain() * err + 64.0, -120.0, 120.0);
    const int32_t speed = LogScaleSpeed(x);
    const bool recording = IsRecording();
    const int32_t fps = CurrentTimeDomain().GetFramesPerSecond();
    if (std::fabs(err) < 10.0 * fps) {
      Varispeed(speed);
    } else {
      Shuttle(speed);
    }
    if (recording) Trace("Sync error occured whilst recording");
    return;
  }
  m_lockCounter.fetch_add(1);
  m_outOfSync.store(0);
  if (!playingStraight) Play();
}

void VMachine::SetRequestCallback(MachineRequestCallback callback, void* userData) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_requestCallback = callback;
  m_requestUserData = userData;
}

bool VMachine::SendTransportRequest(const MachineTransportRequest& request) {
  MachineRequestCallback callback = nullptr;
  void* userData = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    callback = m_requestCallback;
    userData = m_requestUserData;
  }
  if (callback == nullptr) return false;
  // The callback runs on this thread, outside the machine's lock.
  callback(userData, Ptr<VMachine>(this), request);
  return true;
}
