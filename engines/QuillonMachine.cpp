#include "engines/QuillonMachine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "base/Clock.h"
#include "base/DynamicNames.h"
#include "actions/ActionArguments.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "engines/PlayTrimLock.h"
#include "engines/VAVEngine.h"
#include "mixer/Mixer.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

namespace {

const DynamicNames g_registration("QuillonMachine", [] { return Ptr<VObject>(new QuillonMachine()); });

std::atomic<MachineVideoHooks*> g_hooks{nullptr};

double Samples(const SAMPLE64& t) { return t.GetSamples(); }

SAMPLE64 TruncateToFrame(const SAMPLE64& t) {
  const double spf = VMachine::SamplesPerFrame();
  return SAMPLE64(std::floor(Samples(t) / spf + 1e-9) * spf);
}

std::string Text(const SAMPLE64& t) { return std::to_string(int64_t(Samples(t))); }

}  // namespace

QuillonMachine::QuillonMachine() {
  SetName(u"Orvix ZET");
  SetDeviceType(kDeviceType);
  SetChaseMode(kNonLinearDevice);
  SetMasterStop(kStopAndLocate);
  m_soundMaster = ConfigCommandLineHas(u"-SOUNDMASTER");
  if (m_soundMaster) LogMessage("HALVARD: Sound Master mode");
}

QuillonMachine::~QuillonMachine() { LogMessage("QuillonMachine destructing"); }

void QuillonMachine::SetVideoHooks(MachineVideoHooks* hooks) { g_hooks.store(hooks); }

int64_t QuillonMachine::NowMs() { return CurrentClock().Counter() / 1000000; }

void QuillonMachine::Notify(int32_t code) {
  if (MachineVideoHooks* hooks = g_hooks.load()) hooks->NotifyVideoOutput(code);
}

void QuillonMachine::Wake() {
  if (MachineVideoHooks* hooks = g_hooks.load()) hooks->WakeCacheThreads();
}

void QuillonMachine::SetRecordPresetTrack(int32_t track, bool on, bool apply) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  const int32_t tracks = mixer ? int32_t(mixer->GetTrackSet().CountSet()) : 0;
  VMachine::SetRecordPresetTrack(track, track >= tracks ? false : on, apply);
}

bool QuillonMachine::IsEditPresetTrack(int32_t track) { return (void)track, false; }

bool QuillonMachine::IsRecordPresetTrack(int32_t track) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  const int32_t tracks = mixer ? int32_t(mixer->GetTrackSet().CountSet()) : 0;
  if (track >= tracks) return false;
  return VMachine::IsRecordPresetTrack(track);
}

bool QuillonMachine::IsTrackArmed(int32_t track) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  return mixer && mixer->IsTrackArmed(track);
}

bool QuillonMachine::IsRecording() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->IsRecording();
}

bool QuillonMachine::ArmPresetTracks(bool on) {
  VMachine::ArmPresetTracks(on);
  Ptr<VAVEngine> engine = TheAudioEngine();
  Ptr<Mixer> mixer = engine ? engine->GetMixer() : Ptr<Mixer>();
  if (!mixer) return true;
  const int32_t tracks = mixer->GetTrackSet().CountSet();
  const int32_t first = mixer->GetVideoTrack() ? 1 : 0;
  for (int32_t track = 0; track < tracks; ++track) {
    const bool wanted = on && IsRecordPresetTrack(track);
    if (wanted == mixer->IsTrackArmed(track)) continue;
    ActionArguments<51> toggle(track + first, 2, false);
    toggle.Post(Actions::GetInstance());
  }
  // The mixer has no record path for video: a video preset arms nothing here.
  return true;
}

bool QuillonMachine::SelectRecordPreset(bool on) { return VMachine::SelectRecordPreset(on); }

int32_t QuillonMachine::GetSpeed() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine ? engine->GetPlaySpeed() : 0;
}

bool QuillonMachine::IsStopped() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return !engine || (!engine->IsPlaying() && !engine->IsRecording());
}

bool QuillonMachine::IsRewinding() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->GetPlaySpeed() == -engine->GetMaxPlaySpeed();
}

bool QuillonMachine::IsFastForwarding() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->GetPlaySpeed() == engine->GetMaxPlaySpeed();
}

bool QuillonMachine::IsPlaying() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->IsPlaying() && engine->GetPlaySpeed() == 10000;
}

bool QuillonMachine::IsForward() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->GetPlaySpeed() > 0;
}

bool QuillonMachine::IsVarispeed() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  return engine && engine->IsPlaying() && engine->GetPlaySpeed() != 10000;
}

SAMPLE64 QuillonMachine::GetReportedTime() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return SAMPLE64(int64_t(0));
  SAMPLE64 t = engine->GetCurrentTimeValue();
  if (g_audioEngineSettings.playTrim && engine->GetPlaySpeed() >= 7500) {
    t = t + int64_t(g_audioEngineSettings.playTrimSampleOffset);
  }
  return t;
}

bool QuillonMachine::Record(const SAMPLE64& time) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->SetHoldFlag(false);
  return engine->RecordAt(time);
}

bool QuillonMachine::DropIn(const SAMPLE64& inTime, const SAMPLE64& outTime) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  const SAMPLE64 out = outTime.IsDefined() && inTime.IsDefined() && outTime > inTime ? outTime : SAMPLE64::Undefined();
  engine->SetHoldFlag(false);
  if (engine->DropInAt(inTime, out)) return true;
  return Record(inTime);
}

bool QuillonMachine::StopRecord(const SAMPLE64& outTime) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (engine && engine->IsDroppedIn()) engine->DropOutAt(outTime);
  return VMachine::StopRecord(outTime);
}

bool QuillonMachine::RecordAtTime(const SAMPLE64& time) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  m_mode.store(engine->GetPlaySpeed() != 0 ? 4 : 0);
  if (engine->IsRecording()) return engine->RecordAt(time);
  return true;
}

bool QuillonMachine::Play() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  m_lastPlayStart.store(NowMs());
  engine->SetHoldFlag(false);
  const bool result = engine->Play();
  Notify(3);
  return result;
}

bool QuillonMachine::ReversePlay() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->SetHoldFlag(false);
  if (engine->IsRecording()) engine->RecordStopAll();
  return engine->SetPlaySpeed(-10000);
}

bool QuillonMachine::Standstill(const char* who, bool truncate) {
  Ptr<VMachine> master = GetMasterMachine();
  if (!master || IsTimecodeMaster()) return false;
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  if (who != nullptr) LogMessage("%s", who);
  const SAMPLE64 time = master->GetCurrentTime();
  engine->SetHoldFlag(true);
  if (GetChaseMode() != kNonLinearDevice) engine->StopAt(truncate ? TruncateToFrame(time) : time);
  Wake();
  Notify(1);
  return true;
}

bool QuillonMachine::Varispeed(int32_t speed) {
  (void)speed;  // the engine stands on the master's frame; the chase plays it on
  return Standstill(nullptr, true);
}

bool QuillonMachine::Shuttle(int32_t speed) {
  (void)speed;
  return Standstill("QuillonMachine::Shuttle", false);
}

bool QuillonMachine::SetSpeed(int32_t speed) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  const bool result = engine->SetPlaySpeed(speed);
  Notify(1);
  return result;
}

bool QuillonMachine::Stop() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->SetHoldFlag(false);
  Ptr<VMachine> master = GetMasterMachine();
  if (master && master.get() != this && master->IsStopped() && !master->IsPrerolling() && !IsTimecodeMaster()) {
    const SAMPLE64 time = master->GetCurrentTime();
    LogMessage("Quillon machine: stopping and moving to %s", Text(time).c_str());
    engine->StopAt(time);
  }
  const bool result = engine->Stop();
  // A rate the chase handed to the trim belongs to that chase.
  PlayTrimLock::Process().Release();
  engine->SetPlayTrim(1.0);
  Notify(1);
  return result;
}

bool QuillonMachine::Locate(const SAMPLE64& time) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  const bool result = engine->StopAt(time + GetOffset());
  Wake();
  Notify(1);
  return result;
}

bool QuillonMachine::FastForward() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->SetHoldFlag(false);
  if (engine->IsRecording()) engine->RecordStopAll();
  return engine->SetPlaySpeed(engine->GetMaxPlaySpeed());
}

bool QuillonMachine::Rewind() {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->SetHoldFlag(false);
  return engine->SetPlaySpeed(-engine->GetMaxPlaySpeed());
}

bool QuillonMachine::CueUp(const SAMPLE64& time, bool flag) {
  Ptr<VMachine> master = GetMasterMachine();
  if (m_soundMaster && flag && master.get() != this) {
    if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->SetHoldFlag(true);
    m_soundMasterCue.store(NowMs());
  } else {
    m_soundMasterCue.store(kUndefinedCue);
  }
  return Locate(time);
}

bool QuillonMachine::SetSpeedAndPlay(int32_t speed) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  const bool result = engine->SetPlaySpeed(speed);
  Notify(3);
  return result;
}

bool QuillonMachine::LocateAndPlay(const SAMPLE64& time) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return false;
  engine->StopAt(time + GetOffset());
  engine->Play();
  Wake();
  Notify(3);
  return true;
}

void QuillonMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  (void)masterTime;
  ProcessVsync(msTime, tick, 0, 0);
}

void QuillonMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)masterTime;
  FollowMasterTime(tick, msTime);
}

void QuillonMachine::FollowMasterTime(int32_t vsyncCount, int64_t vsyncMs) {
  if (MachineVideoHooks* hooks = g_hooks.load()) hooks->ForwardVsyncTime(vsyncCount, vsyncMs);
  if (Ptr<VAVEngine> engine = TheAudioEngine()) engine->OnVsync(uint32_t(vsyncCount), vsyncMs);
}

void QuillonMachine::ProcessVsync(int64_t msTime, int32_t tick, int32_t value1, int32_t value2) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (IsPrerolling()) {
    const std::u16string name = GetName();
    LogMessage("%s is prerolling to %s", plat::Utf16ToUtf8(name).c_str(),
               Text(GetPrerollTarget()).c_str());
  }
  const int64_t lateness = std::clamp<int64_t>(NowMs() - msTime, 0, 1000);
  SAMPLE64 reported = GetReportedTime();
  reported.SubtractLateness(int32_t(lateness), 1000);
  MachineVideoHooks* hooks = g_hooks.load();
  if (hooks != nullptr) {
    hooks->ForwardVsync(tick, msTime, GetLockCounter(), value1, value2, reported);
    hooks->ForwardVsyncTime(tick, msTime);
  }

  const bool normal = IsPlaying();
  const bool varispeed = IsVarispeed();
  if (!normal) SetLockCounter(0);
  if (normal && !varispeed && (!IsChaseEnabled() || IsTimecodeMaster())) SetLockCounter(GetLockCounter() + 1);

  if (engine) {
    if (!g_audioEngineSettings.playTrim) {
      if (engine->GetPlayTrim() != 1.0) engine->SetPlayTrim(1.0);
    } else {
      PlayTrimInput input;
      input.locked = normal && !varispeed && GetChaseMode() == kNonLinearDevice;
      // Chasing, the errors count only while the chase holds its lock: frames it rides
      // out of sync, or plays through after a relocate, would carry their whole offset
      // into the trim's average.
      Ptr<VMachine> chased = GetMasterMachine();
      const bool chasing = IsChaseEnabled() && !IsTimecodeMaster() && chased && chased.get() != this;
      if (chasing && (GetLockCounter() == 0 || GetOutOfSyncCounter() != 0)) input.locked = false;
      input.vsyncCount = tick;
      SAMPLE64 t = GetReportedTime();
      const int64_t scaled = lateness * std::abs(int64_t(engine->GetPlaySpeed())) / 10000;
      t.SubtractLateness(int32_t(std::min<int64_t>(scaled, 500)), 500);
      input.engineSamples = Samples(t);
      const double spf = SamplesPerFrame();
      input.frameSamples = std::round(Samples(reported) / spf) * spf;
      // Chasing a playing master, the trim holds the engine to the master's time, where
      // the chase's own error puts it. The nearest frame stands for it only while the
      // master runs in step with the v-syncs; one whose rate is off (a pulled-down
      // source) drifts across the frames, and the trim would pull the engine off it.
      if (chasing && chased->IsPlaying()) {
        SAMPLE64 m = chased->GetReportedTime();
        m.SubtractLateness(int32_t(std::min<int64_t>(lateness, 500)), 500);
        const double offsetFrames =
            std::floor(SignedSampleDifference(GetOffset(), SAMPLE64(int64_t(0))) / spf + 1e-9);
        const double target = Samples(m) + offsetFrames * spf - double(GetFrameOffset()) * spf;
        // The same day as the engine's time: the target is taken as the nearest of its
        // wraps, as the chase's signed difference does.
        input.frameSamples = input.engineSamples + SignedSampleDifference(SAMPLE64(target), t);
      }
      input.sampleRate = engine->GetSampleRate().Hertz();
      input.framesPerSecond = CurrentTimeDomain().GetFramesPerSecond();
      PlayTrimLock::Process().Step(*engine, input);
    }
  }

  VMachine::ProcessVsync(msTime, tick, SAMPLE64(int64_t(0)));
  if (engine) engine->OnVsync(uint32_t(tick), msTime);
}

void QuillonMachine::ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine || !master) return;
  const int64_t now = NowMs();
  // A standing master counts as varispeed on the machine law (speed 0), so it is
  // told apart by IsStopped.
  const bool masterStands = !master->IsPlaying() && (master->IsStopped() || !master->IsVarispeed());
  if (now - m_lastPlayStart.load() > 500 && masterStands && !IsRecording()) {
    if (GetChaseMode() == kNonLinearDevice &&
        GetReportedTime().ToFrame().GetValue() != masterTime.ToFrame().GetValue()) {
      engine->SetHoldFlag(true);
      Locate(TruncateToFrame(masterTime));
    }
    return;
  }
  const int64_t cue = m_soundMasterCue.load();
  if (!(m_soundMaster && cue != kUndefinedCue && now - cue <= 250)) engine->SetHoldFlag(false);
  if (!master->IsPlaying()) SetLockCounter(0);
  if (engine->HasNoSoundDevice()) {
    // Nothing to lock sample-accurately: an engine that stands where the master says
    // is locked while the master plays. It plays while locked, stops otherwise.
    if (master->IsPlaying()) SetLockCounter(GetLockCounter() + 1);
    if (GetLockCounter() != 0) {
      if (!IsPlaying()) Play();
    } else if (IsPlaying()) {
      Stop();
    }
    engine->FollowTime(masterTime, msTime, uint32_t(tick));
    return;
  }
  if (!master->IsPlaying() || GetLockCounter() > 5) {
    VMachine::ChaseTo(masterTime, master, msTime, tick);
  } else {
    SampleAccurateLock(masterTime, master, msTime, tick);
  }
}

double QuillonMachine::DeadBand(double x) {
  if (x > kDeadBandSamples) return x - kDeadBandSamples;
  if (x < -kDeadBandSamples) return x + kDeadBandSamples;
  return 0.0;
}

int32_t QuillonMachine::ChaseSpeed(double u, double gain, int32_t fps, double sampleRate) {
  const double frames = sampleRate > 0 ? u * double(fps) / sampleRate : 0.0;
  const double s = std::clamp(64.0 + gain * frames, -120.0, 120.0);
  int32_t speed = LogScaleSpeed(s);
  if (speed >= 9999 && speed <= 10001) speed = s < 64.0 ? 9998 : 10002;
  return speed;
}

void QuillonMachine::SampleAccurateLock(const SAMPLE64& chaseTime, const Ptr<VMachine>& master, int64_t msTime,
                                        int32_t tick) {
  Ptr<VAVEngine> engine = TheAudioEngine();
  if (!engine) return;
  if (tick % 2 != 0) LogMessage("Somethng is wrong - vsync not field0");
  // Trims end here; a lock taken over from a steady varispeed keeps the master's rate
  // as the resting trim (see PlayTrimLock) until the chase loses it.
  PlayTrimLock& trim = PlayTrimLock::Process();
  if (GetLockCounter() == 0) trim.Release();
  engine->SetPlayTrim(trim.GetRestingTrim());
  SAMPLE64 p = GetReportedTime();
  const int64_t lateness = NowMs() - msTime;
  if (lateness >= 16) LogMessage("SampleAccurateInitialLock Too late by %lld ms - vsync %d", (long long)lateness, tick);
  if (lateness > 0) p.SubtractLateness(int32_t(std::min<int64_t>(lateness, 500)), 500);

  const double spf = SamplesPerFrame();
  const double offsetFrames = std::floor(SignedSampleDifference(GetOffset(), SAMPLE64(int64_t(0))) / spf + 1e-9);
  const double x = SignedSampleDifference(chaseTime, p) + offsetFrames * spf - double(GetFrameOffset()) * spf;
  SetLastChaseError(int64_t(std::llround(x)));
  const double u = DeadBand(x);

  if (GetChaseMode() == kNonLinearDevice && std::fabs(u) > 4.0 * spf) {
    m_steadyFrames = 0;
    if (GetLockCounter() < 3 && master->IsPlaying() && std::fabs(u) < 12.0 * spf) {
      LocateAndPlay(chaseTime);
    } else {
      CueUp(chaseTime, false);
    }
    return;
  }
  if (u == 0.0) {
    m_steadyFrames = 0;
    SetLockCounter(GetLockCounter() + 1);
    SetOutOfSyncCounter(0);
    if (!IsPlaying() || IsVarispeed()) Play();
    return;
  }
  if (GetOutOfSyncCounter() < kToleratedGlitches && GetLockCounter() > kLockedForGlitches) {
    LogMessage("SA - Out of sync %u, but keep going", GetOutOfSyncCounter());
    LogMessage("SA chaseTime = %s %lld, myTime = %s, where = %lld", Text(chaseTime).c_str(), (long long)x,
               Text(p).c_str(), (long long)u);
    SetOutOfSyncCounter(GetOutOfSyncCounter() + 1);
    SetLastChaseError(0);
    return;
  }
  SetLockCounter(0);
  const int32_t fps = CurrentTimeDomain().GetFramesPerSecond();
  const double sampleRate = engine->GetSampleRate().Hertz();
  const int32_t speed = ChaseSpeed(u, GetChaseGain(), fps, sampleRate);
  // A master whose rate is off the engine's (0.1 % for a pulled-down source) holds the
  // varispeed at one speed with the error just outside the dead band: the speed has
  // matched the master's rate. The play trim takes that rate over and trims the
  // standing error out, so the machine plays locked at normal speed.
  // One unit either way is the same speed: a master read from timecode wanders by a few
  // samples, and the law turns that into a unit now and then.
  if (std::abs(engine->GetPlaySpeed() - speed) <= kSteadySpeedUnits && std::abs(speed - m_steadySpeed) <= kSteadySpeedUnits &&
      m_steadyFrames > 0) {
    ++m_steadyFrames;
  } else {
    m_steadySpeed = speed;
    m_steadyFrames = std::abs(engine->GetPlaySpeed() - speed) <= kSteadySpeedUnits ? 1 : 0;
    m_steadyFirstError = x;
  }
  if (g_audioEngineSettings.playTrim && m_steadyFrames >= kSteadyFrames &&
      std::fabs(x - m_steadyFirstError) <= kSteadyDriftSamples && std::fabs(x) <= kTrimmableSamples &&
      std::abs(speed - 10000) <= kTrimmableSpeed) {
    LogMessage("SA - steady at speed %d, %lld samples off: locked on the play trim", speed, (long long)std::llround(x));
    m_steadyFrames = 0;
    SetLockCounter(1);
    SetOutOfSyncCounter(0);
    Play();
    trim.Hold(*engine, double(speed) / 10000.0, -x, sampleRate);
    return;
  }
  SetSpeedAndPlay(speed);
  if (IsRecording()) Trace("Sync error whilst recording at %s", Text(master->GetCurrentTime()).c_str());
}
