/*
 * Plays the mixer's output, or a sample source set in its place, through a ring output device, and
 * runs play, jog and recording against the position that device reports. A play begins by filling
 * the ring in PrimeLocked; after that ServiceBuffer tops it up, called by the engine's own timer
 * or by PeriodicRoutine. A linear mapping (device frame f0 is timeline sample p0, each further
 * frame is step samples on) ties both the filling and the play head to the device. Where the
 * service lock and the mapping lock are held together, the service lock is taken first. No play
 * can begin until Start has opened the device.
 */
#include "engines/DirectSoundAudioEngine.h"

#include <algorithm>
#include <cmath>

#include "actions/ActionArguments.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "engines/EngineSampleSource.h"
#include "engines/EngineServiceTimer.h"
#include "engines/SoftwareAudioBridge.h"
#include "mixer/Mixer.h"
#include "runtime/RegistryConfig.h"
#include "platform/WinText.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// The ring holds about one second at 48 kHz: two "DSBufferSize" of 16-bit stereo bytes.
uint32_t RingFrames() {
  const int bytes = g_audioEngineSettings.dsBufferSize > 0 ? g_audioEngineSettings.dsBufferSize : 92610;
  // The default of 92610 bytes gives 2 * 92610 / 4 = 46305 frames, 0.96 s at 48 kHz; the clamp
  // keeps odd settings between 4096 and 1048576 frames.
  return uint32_t(std::clamp(2 * bytes / 4, 4096, 1 << 20));
}

}  // namespace

DirectSoundAudioEngine::DirectSoundAudioEngine(bool servicedFromOutside, AudioStreamServices::Factory device)
    : m_servicedFromOutside(servicedFromOutside), m_deviceFactory(std::move(device)), m_jogTarget(int64_t(0)) {
  m_noSoundDevice.store(ConfigCommandLineHas(u"-NSD"));
}

// The order matters: capture first, then the timer, then the device under the service lock, so
// that a pass still running ends before the device goes. The base class's ShutdownCapture is named
// outright, which passes over this class's own closing of takes.
DirectSoundAudioEngine::~DirectSoundAudioEngine() {
  LogMessage("DirectSoundAudioEngine being destruncted");
  // The capture callbacks reach this engine's mixer: they end before anything goes.
  DSVideoEngine::ShutdownCapture();
  // The timer goes first: no pass may run on a half-destroyed engine.
  if (m_timer) {
    m_timer->Stop();
    m_timer.reset();
    LogMessage("Timer in DirectSoundAudioEngine has been deleted");
  }
  std::lock_guard<std::mutex> lock(m_serviceLock);
  m_services.reset();
}

bool DirectSoundAudioEngine::SetSampleRate(const EngineSampleRate& rate) {
  if (rate.numerator <= 0 || rate.denominator <= 0) return false;
  if (!SetSystemSampleRate(rate.numerator, rate.denominator)) return false;
  EngineSampleRate previous;
  {
    std::lock_guard<std::mutex> lock(m_mappingLock);
    previous = m_rate;
    m_rate = rate;
  }
  // The ring was opened at the old rate, so a new rate needs a restart. Start puts the position
  // back to 0 and the speed to 0, so a caller who wants the old place must set it again.
  if (m_services && !(previous == rate)) {
    Shutdown();
    return Start();
  }
  return true;
}

EngineSampleRate DirectSoundAudioEngine::GetSampleRate() {
  std::lock_guard<std::mutex> lock(m_mappingLock);
  return m_rate;
}

bool DirectSoundAudioEngine::Start() {
  std::lock_guard<std::mutex> lock(m_serviceLock);
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    m_locate = 0.0;
    m_speed = 0;
    m_reverse = false;
  }
  auto services = std::make_unique<AudioStreamServices>(m_deviceFactory);
  if (!services->Initialize(uint32_t(std::lround(GetSampleRate().Hertz())), RingFrames())) {
    LogMessage("No Sound Output device");
    return false;
  }
  m_services = std::move(services);
  m_underrunsSeen = 0;
  m_underrunsLogged = 0;
  // Room for about three timeline samples per output frame, plus a few for the edges of the span.
  // FillBuffer refuses a span that does not fit here, so a higher top speed needs a larger factor.
  const size_t scratch = size_t(kMaxFillFrames) * 3 + 8;
  m_left.assign(scratch, 0.0f);
  m_right.assign(scratch, 0.0f);
  m_interleaved.assign(size_t(kMaxFillFrames) * 2, 0.0f);
  // The capture source is made ready when a capture device is named; recording tries
  // again when this fails.
  if (HasCaptureDevice() && !SetupCapture()) LogMessage("DirectSoundAudioEngine::Start - no capture");
  return true;
}

bool DirectSoundAudioEngine::Shutdown() {
  // Stop takes the service lock itself and the mutex is not recursive, so it has to run before the
  // lock below.
  Stop();
  ShutdownCapture();
  std::lock_guard<std::mutex> lock(m_serviceLock);
  m_services.reset();
  return true;
}

bool DirectSoundAudioEngine::Reinitialise() {
  Stop();
  return StopAt(SAMPLE64(int64_t(0)));
}

// Works as a toggle: a call during a recording ends it at the given time. Otherwise the start time
// is settled, the takes are opened, the capture state is reset, and only then does the transport
// roll.
bool DirectSoundAudioEngine::RecordAt(const SAMPLE64& when) {
  if (m_recording.load()) {
    RecordStop(when);
    return true;
  }
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer) {
    LogMessage("DirectSoundAudioEngine::RecordAt - no mixer");
    return false;
  }
  SAMPLE64 start = RecordStartTime(when);
  if (!SetupCapture()) {
    LogMessage("DirectSoundAudioEngine::RecordAt - Failed to setup capture");
    return false;
  }
  const bool video = IsVideoArmed();
  const bool audio = mixer->AnyInputArmed();
  // Rounded before any take is opened, so that the pictures, the sound and the play head share one
  // start on a frame edge.
  if (video) start = SAMPLE64(start.ToNearestFrame());
  // The video take first: when it is refused no sound take has been opened either.
  if (video && !RecordVideoStart(start)) {
    LogMessage("DirectSoundAudioEngine::RecordAt - RecordVideoStart failed");
    return false;
  }
  // The last argument is captureBitRate in whole bytes and at least 1: 16 gives 2, and a setting
  // of 0 still gives 1.
  mixer->StartRecording(start, g_audioEngineSettings.captureSampleRate, 1,
                        std::max(g_audioEngineSettings.captureBitRate / 8, 1));
  BeginRecordCapture(start, video, audio);
  if (!PreviewCapture())
    LogMessage("DirectSoundAudioEngine::RecordAt - capturing failed then we need to cancel all mixer record operations");
  const int64_t clock = GetCaptureClock();
  // With pictures the first one sets the reference; without them nothing else would, so the clock
  // at this moment serves.
  if (!video) SetReferenceTime(clock);
  LogMessage("Record pressed at %lld", static_cast<long long>(clock));
  {
    std::lock_guard<std::mutex> lock(m_mappingLock);
    // This is where a stopped transport starts from. One that is already playing takes its place
    // from the device cursor again in Restep.
    m_locate = start.GetSamples();
  }
  m_recording = true;
  return SetPlaySpeed(10000);
}

bool DirectSoundAudioEngine::RecordStop(const SAMPLE64& when) {
  LogMessage("RecordStop");
  SetStopFrame(when);
  // The exchange lets one caller alone close the takes; a second call only moves the stop frame
  // set above. Play itself is not stopped here.
  if (!m_recording.exchange(false)) return true;
  RecordVideoStop();
  if (GetSyncLook().state != AUDIO_CAPTURE_OFF) {
    AttemptToLineEndOfAudioWithVideo();
    RecordAudioStop(when);
  }
  Ptr<Mixer> mixer = GetMixer();
  if (mixer) {
    mixer->EndRecording();
    // The capture source goes on running while anything is still armed.
    if (!mixer->AnyInputArmed() && !IsVideoArmed()) StopCapture();
  }
  return true;
}

// Turns the failure flag set by the capture callbacks into an ended recording, here on the
// periodic call and not in the callback. A sound-only recording stops without a warning, since the
// message speaks of pictures.
void DirectSoundAudioEngine::OnDroppedVideoFrames() {
  int32_t frames = 0;
  if (!m_recording.load() || !RecordFailed(frames)) return;
  if (!IsVideoRecording()) {
    RecordStopAll();
    return;
  }
  if (frames > 1)
    UserWarning(u"Record aborted due to dropped video frames");
  else
    UserWarning(u"Record aborted due to dropped video frame");
  // The takes end where the pictures stored before the gap end: the video take is
  // closed whole, and the sound beyond it stays in its file, outside the clip.
  RecordStop(RecordedVideoEnd());
}

// Open takes are closed while the capture source still exists. The undefined time means that the
// drop-in ends where the capture has got to.
void DirectSoundAudioEngine::ShutdownCapture() {
  if (IsDroppedIn()) DropOutAt(SAMPLE64::Undefined());
  if (m_recording.load()) RecordStopAll();
  DSVideoEngine::ShutdownCapture();
}

// Timeline samples per device frame, negative in reverse: speed 10000 gives 1.0, and 5000 in
// reverse gives -0.5. The trim counts at exactly 10000 only, in either direction, and the result
// is capped so that step times the sample rate stays within kMaxFrequency.
double DirectSoundAudioEngine::Step() const {
  // m_mappingLock held.
  double magnitude = double(std::min(m_speed, kMaxPlaySpeed)) / 10000.0;
  if (m_speed == 10000 && m_trim != 1.0) magnitude *= m_trim;
  const double hertz = m_rate.Hertz();
  if (hertz > 0.0) magnitude = std::min(magnitude, kMaxFrequency / hertz);
  return m_reverse ? -magnitude : magnitude;
}

// The sign of the speed is the direction and 10000 is normal; 0 is a full Stop. A transport
// already playing must be primed again through Restep, because the step is fixed in the mapping
// when the ring is primed. Any call also ends a jog, which is why Jog sets its speed without
// coming through here.
bool DirectSoundAudioEngine::SetPlaySpeed(int32_t speed) {
  if (speed < 0 && m_recording.load()) RecordStopAll();
  // A drop-in records at normal speed forward only: its takes end where the capture is.
  if (speed != 10000 && IsDroppedIn()) DropOutAt(SAMPLE64::Undefined());
  m_jogging = false;
  if (speed == 0) return Stop();
  {
    std::lock_guard<std::mutex> lock(m_mappingLock);
    m_speed = std::abs(speed);
    m_reverse = speed < 0;
  }
  if (m_playing.load()) {
    Restep();
    return true;
  }
  return StartPlay(Locate());
}

bool DirectSoundAudioEngine::Play() { return SetPlaySpeed(10000); }

bool DirectSoundAudioEngine::PlayReverse() {
  if (m_recording.load()) RecordStopAll();
  return SetPlaySpeed(-10000);
}

// The ring is filled before the timer starts, so the first pass finds a play under way. The timer
// is made at the first play and kept for later ones; an engine serviced from outside never has
// one.
bool DirectSoundAudioEngine::StartPlay(double position) {
  if (m_playing.load()) return true;
  if (!Prime(position)) return false;
  if (!m_servicedFromOutside) {
    if (!m_timer) m_timer = std::make_unique<EngineServiceTimer>(kServicePeriodMs, [this] { ServiceBuffer(); });
    if (!m_timer->Start()) LogMessage("No Timer !!");
  }
  return true;
}

bool DirectSoundAudioEngine::Prime(double position) {
  std::lock_guard<std::mutex> lock(m_serviceLock);
  return PrimeLocked(position);
}

// Starts a play at a position; the service lock must be held. The next frame to be written is tied
// to that position: with f0 = 48000, p0 = 1000 and step 0.5, device frame 48100 plays sample 1050.
// If the device will not start, m_playing is taken back.
bool DirectSoundAudioEngine::PrimeLocked(double position) {
  plat::RingOutput* device = m_services ? m_services->GetDevice() : nullptr;
  if (device == nullptr) return false;
  device->Stop();
  plat::RingStatus status;
  if (!device->GetStatus(status)) return false;
  // Under-runs from before this play are taken as seen, so FillBuffer reports new ones only.
  m_underrunsSeen = status.underruns;
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    m_map.f0 = status.written;
    m_map.p0 = position;
    m_map.step = Step();
    m_locate = position;
    m_followed = position;
  }
  m_playing = true;
  // Fills piece by piece until the ring is full. A fill that fails ends the loop too, and the
  // device then starts with what it has.
  while (true) {
    plat::RingStatus now;
    if (!device->GetStatus(now) || now.written - now.played >= device->BufferFrames()) break;
    if (!FillBuffer(kMaxFillFrames)) break;
  }
  if (!device->Start()) {
    LogMessage("Error, play failed\n\r");
    m_playing = false;
    return false;
  }
  return true;
}

void DirectSoundAudioEngine::Restep() {
  // Play goes on from where the device stopped, to the fraction of a sample. The device
  // is stopped and primed again under one hold of the service lock, so a Stop from
  // another thread either comes first (and nothing restarts) or stops the new play.
  std::lock_guard<std::mutex> lock(m_serviceLock);
  if (!m_playing.load()) return;
  StopLocked();
  double position = 0.0;
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    position = m_locate;
  }
  PrimeLocked(position);
}

void DirectSoundAudioEngine::StopLocked() {
  plat::RingOutput* device = m_services ? m_services->GetDevice() : nullptr;
  if (device == nullptr) return;
  // The cursor is read once the device has stopped, under the mapping lock, so that no
  // reader of the play head can have seen a later position.
  device->Stop();
  std::lock_guard<std::mutex> map(m_mappingLock);
  plat::RingStatus status;
  // The unsigned difference is made signed, so a cursor still before f0 gives a place before p0
  // and not a huge number. With f0 = 48000, p0 = 1000 and step -1, a cursor at 48240 gives 760.
  if (device->GetStatus(status)) m_locate = m_map.p0 + double(int64_t(status.played - m_map.f0)) * m_map.step;
}

// Takes are closed first, while the position is still live. Then m_playing is cleared before the
// service lock is waited for, so that passes not yet begun give up, and only the caller that
// cleared it reads the final cursor and stops the timer.
bool DirectSoundAudioEngine::Stop() {
  if (m_recording.load()) RecordStopAll();
  if (IsDroppedIn()) DropOutAt(SAMPLE64::Undefined());
  const bool wasPlaying = m_playing.exchange(false);
  {
    std::unique_lock<std::mutex> lock(m_serviceLock, std::try_to_lock);
    if (!lock.owns_lock()) {
      LogMessage("DirectSoundAudioEngine::Stop - Waiting");
      lock.lock();
    }
    // A restep that primed the device while this thread waited leaves it stopped too.
    m_playing = false;
    if (wasPlaying) StopLocked();
  }
  if (wasPlaying && m_timer) m_timer->Stop();
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    m_speed = 0;
  }
  Ptr<Mixer> mixer = GetMixer();
  if (mixer) mixer->ResetMeters();
  return true;
}

// The last stored position, without asking the device; during play GetCurrentTime brings it up to
// date.
double DirectSoundAudioEngine::Locate() {
  std::lock_guard<std::mutex> map(m_mappingLock);
  return m_locate;
}

bool DirectSoundAudioEngine::StopAt(const SAMPLE64& time) {
  Stop();
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    // Has to follow Stop, which writes the device's last position into m_locate and would
    // overwrite the parked one.
    m_locate = ParkedSample(time);
  }
  m_jogging = false;
  return true;
}

int32_t DirectSoundAudioEngine::GetPlaySpeed() {
  std::lock_guard<std::mutex> map(m_mappingLock);
  return m_reverse ? -m_speed : m_speed;
}

// A jog runs the device as well, but does not count as playing.
bool DirectSoundAudioEngine::IsPlaying() { return m_playing.load() && !m_jogging.load(); }

void DirectSoundAudioEngine::PeriodicRoutine() {
  // A failed recording is aborted whoever serves the ring.
  OnDroppedVideoFrames();
  // A drop-in whose capture reached its out time is closed whoever serves the ring.
  FinishDropIn();
  if (!m_servicedFromOutside || !m_playing.load()) return;
  if (!ServiceBuffer()) LogMessage("DirectSoundAudioEngine::PeriodicRoutine - failed in ServiceBuffer");
}

bool DirectSoundAudioEngine::ServiceBuffer() {
  if (!m_playing.load()) return false;
  std::unique_lock<std::mutex> lock(m_serviceLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;  // a pass or a priming is running
  // Looked at again under the lock: Stop may have cleared the flag since the first look, and a
  // pass that went on would write to a stopped device.
  if (!m_playing.load()) return false;
  if (!FillBuffer(kMaxFillFrames)) {
    return false;
  }
  return true;
}

// One pass: finds the free room, works out which stretch of the timeline those frames play, pulls
// it and resamples it by linear interpolation into the ring. False also means that there was no
// room or nothing was taken, not just a failure.
bool DirectSoundAudioEngine::FillBuffer(uint32_t maxFrames) {
  // m_serviceLock held.
  plat::RingOutput* device = m_services ? m_services->GetDevice() : nullptr;
  if (device == nullptr) return false;
  plat::RingStatus status;
  if (!device->GetStatus(status)) return false;
  // A copy, so that the mapping lock is not held during the mixing and readers of the play head
  // need not wait for it.
  Mapping map;
  {
    std::lock_guard<std::mutex> lock(m_mappingLock);
    map = m_map;
  }
  if (status.underruns != m_underrunsSeen) {
    const double at = map.p0 + double(int64_t(status.played - map.f0)) * map.step;
    LogMessage("DirectSoundAudioEngine - under-run: the output ran dry, play goes on at sample %.0f", at);
    m_underrunsLogged += status.underruns - m_underrunsSeen;
    m_underrunsSeen = status.underruns;
  }
  const uint64_t queued = status.written - status.played;
  // The comparison comes first because the subtraction is unsigned and would wrap.
  const uint32_t room = queued >= device->BufferFrames() ? 0 : uint32_t(device->BufferFrames() - queued);
  const uint32_t n = std::min({room, maxFrames, kMaxFillFrames});
  if (n == 0) return false;
  {
    // A fill mixes several of the bridge's blocks in one go, so the first piece of each
    // block may wait for the effects' returns: for at most half of what the ring still
    // holds to play, and never more than 20 ms.
    std::lock_guard<std::mutex> lock(m_mappingLock);
    const double hertz = m_rate.Hertz() > 0.0 ? m_rate.Hertz() : 48000.0;
    // At 48 kHz, 960 queued frames (20 ms) allow a wait of 10 ms; from 1920 frames on the 20 ms
    // limit holds.
    m_returnWaitNs = std::min<int64_t>(20000000, int64_t(double(queued) * 0.5e9 / hertz));
  }

  // Sample i of this fill plays the timeline over [x0 + i s, x0 + (i + 1) s): its
  // lower edge is where it is read.
  const double s = map.step;
  // In reverse the lower edge is one step further down: from position 1000 at step -1 the first
  // frame reads sample 999, the next 998. Forward play from 998 would read the same two samples.
  const double x0 = map.p0 + double(int64_t(status.written - map.f0)) * s + std::min(0.0, s);
  const double xLast = x0 + double(n - 1) * s;
  const int64_t lo = int64_t(std::floor(std::min(x0, xLast)));
  // One sample more than the last one read, as the right-hand neighbour for interpolation. Four
  // frames from 10 at step 0.5 read 10, 10.5, 11 and 11.5, so lo is 10, hi is 12 and three samples
  // are pulled.
  const int64_t hi = int64_t(std::floor(std::max(x0, xLast))) + 1;
  const int32_t count = int32_t(hi - lo + 1);
  if (size_t(count) > m_left.size()) return false;
  // Only at a step of exactly 1 does one frame equal one sample, so the bridge's pieces are used
  // then alone; other steps pass 0 and pull the range plainly.
  const bool pulled = PullSamples(lo, count, m_left.data(), m_right.data(), s == 1.0 ? int32_t(n) : 0);
  for (uint32_t i = 0; i < n; ++i) {
    const double x = x0 + double(i) * s - double(lo);
    const int64_t k = int64_t(std::floor(x));
    const float frac = float(x - double(k));
    const float l0 = m_left[size_t(k)];
    const float r0 = m_right[size_t(k)];
    // On whole samples the value is copied unchanged, so normal play from a whole position is not
    // altered by the interpolation. At 1.25 the result is sample 1 plus a quarter of the way to
    // sample 2.
    if (frac == 0.0f) {
      m_interleaved[2 * size_t(i)] = l0;
      m_interleaved[2 * size_t(i) + 1] = r0;
    } else {
      m_interleaved[2 * size_t(i)] = l0 + frac * (m_left[size_t(k) + 1] - l0);
      m_interleaved[2 * size_t(i) + 1] = r0 + frac * (m_right[size_t(k) + 1] - r0);
    }
  }
  if (!pulled) LogMessage("DirectSoundAudioEngine - samples at %lld could not all be had", static_cast<long long>(lo));
  const int64_t took = device->Write(m_interleaved.data(), n);
  if (took < 0) {
    LogMessage("WriteWaveData failed\n\r");
    return false;
  }
  return took > 0;
}

// Here fresh is the number of samples that will be played, while count may hold a look-ahead
// sample as well. With fresh 1000, count 1001 and 256 frames to each boundary, the pieces are 256,
// 256, 256 and 232, and the last one pulls 233.
bool DirectSoundAudioEngine::PullSamples(int64_t time, int32_t count, float* left, float* right, int32_t fresh) {
  SoftwareAudioBridge* bridge = SoftwareAudioBridge::GetCurrent();
  if (bridge == nullptr || fresh <= 0 || fresh > count || !bridge->IsRunning() || !bridge->HasRoutes()) {
    return PullRange(time, count, left, right);
  }
  // Pieces that end on the bridge's block boundaries; the look-ahead frames beyond
  // the fresh ones ride with the last piece.
  bool ok = true;
  for (int32_t done = 0; done < fresh;) {
    const int32_t k = std::min(fresh - done, bridge->FramesToBoundary());
    const int32_t pulled = done + k == fresh ? count - done : k;
    bridge->BeginPiece(time + done, k, m_returnWaitNs);
    // The pull stands before the "&& ok" so that later pieces are still fetched after one has
    // failed.
    ok = PullRange(time + done, pulled, left + done, right + done) && ok;
    bridge->EndPiece();
    done += k;
  }
  return ok;
}

// A set sample source takes the place of the mixer entirely; there is no falling back when it
// fails. Both pointers are copied under the lock, so either may be replaced while this pull goes
// on with the one it took.
bool DirectSoundAudioEngine::PullRange(int64_t time, int32_t count, float* left, float* right) {
  Ptr<EngineSampleSource> source;
  Ptr<Mixer> mixer;
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    source = m_source;
    mixer = m_mixer;
  }
  // Silence first: whatever cannot be pulled is then played as silence and not as the remains of
  // the last fill.
  std::fill_n(left, count, 0.0f);
  std::fill_n(right, count, 0.0f);
  if (source) return source->Pull(SAMPLE64(time), count, left, right);
  if (!mixer) return false;
  bool ok = true;
  constexpr int32_t kChunk = 4096;
  for (int32_t done = 0; done < count; done += kChunk) {
    const int32_t n = std::min(kChunk, count - done);
    const SAMPLE64 at(time + done);
    if (mixer->GetNumPhysicalOutputs() > 1) {
      // Both sides in one walk over the tracks.
      void* const sides[2] = {left + done, right + done};
      ok = mixer->MixOutputs(0, 2, sides, at, n, 4, true) && ok;
    } else {
      ok = mixer->MixOutput(0, left + done, at, n, 4, true, nullptr, nullptr) && ok;
      std::copy_n(left + done, n, right + done);
    }
  }
  return ok;
}

// During play the position is worked out from the device cursor and kept in m_locate; otherwise
// the stored one is given. Mapping and cursor are read under one lock, so they belong together.
void DirectSoundAudioEngine::GetCurrentTime(SAMPLE64& time) {
  plat::RingOutput* device = nullptr;
  if (m_playing.load()) {
    // The device pointer lives from Start to Shutdown; the transport does not overlap them.
    device = m_services ? m_services->GetDevice() : nullptr;
  }
  plat::RingStatus status;
  std::lock_guard<std::mutex> map(m_mappingLock);
  if (device != nullptr && m_playing.load() && device->GetStatus(status)) {
    m_locate = m_map.p0 + double(int64_t(status.played - m_map.f0)) * m_map.step;
  }
  // The small addition keeps rounding in the mapping from losing a sample: 1999.9999999999 gives
  // 2000, not 1999.
  time = SAMPLE64(std::floor(m_locate + 1e-9));
}

// Places the head of a stopped transport. The mapping is left alone, so during play the next
// GetCurrentTime takes the position from the device again.
bool DirectSoundAudioEngine::SetCurrentTime(const SAMPLE64& time) {
  std::lock_guard<std::mutex> map(m_mappingLock);
  m_locate = ParkedSample(time);
  return true;
}

// One step of a jog, to be called repeatedly: the distance from the play head to the target picks
// the speed, until the target is reached and the transport parks on it. A target too far off is
// left to a posted locate action.
void DirectSoundAudioEngine::Jog() {
  if (!m_jogging.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    if (!m_mixer && !m_source) return;
  }
  SAMPLE64 now;
  GetCurrentTime(now);
  SAMPLE64 target;
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    target = m_jogTarget;
  }
  const int32_t s = JogSpeed(now, target, GetPlaySpeed(), GetSampleRate().Hertz());
  LogMessage("HPJog : %f vs %f %d ", now.GetSamples(), target.GetSamples(), s);
  if (s == kJogSilent) {
    g_audioEngineSettings.audioJogging = 0;
    Stop();
    return;
  }
  if (s == kJogTooFar) {
    ActionArguments<8> locate(target, 0, false);
    locate.Post(Actions::GetInstance());
    return;
  }
  if (s == 0 || s == kJogArrived) {
    Stop();
    StopAt(target);
    return;
  }
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    // Set directly, since SetPlaySpeed would clear m_jogging and so end the jog.
    m_speed = std::abs(s);
    m_reverse = s < 0;
  }
  if (m_playing.load()) {
    Restep();
  } else {
    StartPlay(Locate());
  }
  m_jogging = true;
}

// The first call starts from the play head, later ones add to the target, not to where the sound
// has got to: two calls of +100 at 1000 aim for 1200 however far the jog has come.
void DirectSoundAudioEngine::JogBy(int64_t offset) {
  std::lock_guard<std::mutex> map(m_mappingLock);
  if (!m_jogging.load()) {
    m_jogTarget = SAMPLE64(std::floor(m_locate + 1e-9));
    m_jogging = true;
  }
  m_jogTarget = m_jogTarget + offset;
}

void DirectSoundAudioEngine::GetJogTarget(SAMPLE64& target) {
  if (m_jogging.load()) {
    std::lock_guard<std::mutex> map(m_mappingLock);
    target = m_jogTarget;
    return;
  }
  GetCurrentTime(target);
}

void DirectSoundAudioEngine::JogTo(const SAMPLE64& time) {
  std::lock_guard<std::mutex> map(m_mappingLock);
  m_jogTarget = time;
  m_jogging = true;
}

// The level is the size of the single sample at the play head, pulled afresh; channel 1 is the
// right side and any other number the left.
float DirectSoundAudioEngine::UpdateVUData(int32_t channel) {
  SAMPLE64 now;
  GetCurrentTime(now);
  float left = 0.0f;
  float right = 0.0f;
  if (!PullSamples(int64_t(std::llround(now.GetSamples())), 1, &left, &right)) return 0.0f;
  return std::fabs(channel == 1 ? right : left);
}

// The new mixer is set up and has taken over the tracks before it is published under the source
// lock, so a fill never meets a half-prepared one.
void DirectSoundAudioEngine::CreateMixer(const Ptr<Mixer>& previous) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(GetNumInputChannels(), GetNumOutputChannels());
  mixer->SetCanRecordVideo(true);  // the capture records pictures through the mixer
  mixer->SetSoftwareMuteAndSolo(true);  // no hardware mutes: the mixer leaves muted tracks out
  if (previous) Mixer::TransferTracks(*previous, mixer);
  std::lock_guard<std::mutex> lock(m_sourceLock);
  m_mixer = mixer;
}

Ptr<Mixer> DirectSoundAudioEngine::GetMixer() {
  std::lock_guard<std::mutex> lock(m_sourceLock);
  return m_mixer;
}

void DirectSoundAudioEngine::SetPlayTrim(double ratio) {
  bool apply = false;
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    m_trim = std::clamp(ratio, 2.0 / 3.0, 1.5);
    // Play is primed again only if the step really changes. At speeds other than 10000 Step
    // ignores the trim, so the new value just waits for the next normal play.
    apply = m_playing.load() && !m_jogging.load() && m_map.step != Step();
  }
  if (apply) Restep();
}

double DirectSoundAudioEngine::GetPlayTrim() {
  std::lock_guard<std::mutex> map(m_mappingLock);
  return m_trim;
}

void DirectSoundAudioEngine::SetSampleSource(const Ptr<EngineSampleSource>& source) {
  std::lock_guard<std::mutex> lock(m_sourceLock);
  m_source = source;
}

plat::RingOutput* DirectSoundAudioEngine::GetDevice() { return m_services ? m_services->GetDevice() : nullptr; }

// Moves the play head to a position given from outside, valid at stampMs. During play the mapping
// is tied anew to the frame now sounding, so later fills read from the shifted place.
void DirectSoundAudioEngine::Follow(double position, int64_t stampMs) {
  plat::RingOutput* device = nullptr;
  if (m_playing.load()) device = m_services ? m_services->GetDevice() : nullptr;
  ClockSource& clock = CurrentClock();
  const int64_t f = clock.CounterFrequency();
  // The product is taken in 128 bits, because a large counter times 1000 could overflow 64.
  const int64_t nowMs = f > 0 ? int64_t((__int128)clock.Counter() * 1000 / f) : clock.TickCount();
  // A stamp from the future or from long ago is taken as now.
  const int64_t late = std::clamp<int64_t>(nowMs - stampMs, 0, 1000);
  plat::RingStatus status;
  std::lock_guard<std::mutex> map(m_mappingLock);
  // Kept without the allowance for lateness, so that OnVsync steps from the position as given and
  // the allowances do not add up.
  m_followed = position;
  if (device != nullptr && m_playing.load() && device->GetStatus(status)) {
    m_map.f0 = status.played;
    // Adds what has been played since the stamp: 20 ms late at 48 kHz and step 1 is 960 samples.
    // The lateness is held between 0 and 1000 ms.
    m_map.p0 = position + m_map.step * m_rate.Hertz() * double(late) / 1000.0;
    m_locate = m_map.p0;
  } else {
    m_locate = position;
  }
}

// Followed only under "-NSD"; otherwise the output device alone moves the play head.
void DirectSoundAudioEngine::FollowTime(const SAMPLE64& time, int64_t stampMs, uint32_t flags) {
  (void)flags;
  if (!m_noSoundDevice.load() || !time.IsDefined()) return;
  Follow(time.GetSamples(), stampMs);
}

// Under "-NSD", moves the play head on by one frame for each sync during play, leaving out calls
// with the lowest flag bit set and jogs.
void DirectSoundAudioEngine::OnVsync(uint32_t flags, int64_t stampMs) {
  if (!m_noSoundDevice.load() || (flags & 1) != 0 || !m_playing.load() || m_jogging.load()) return;
  const double perFrame = SAMPLE64::OneFrame().GetSamples();
  if (!(perFrame > 0.0)) return;
  double from, step;
  bool normal;
  {
    std::lock_guard<std::mutex> map(m_mappingLock);
    from = m_followed;
    step = m_map.step;
    normal = m_speed == 10000 && !m_reverse;
  }
  // At normal speed the head goes to the frame after the nearest one, which removes small offsets:
  // with 1920 samples a frame, 3850 goes to 5760. Other speeds add their share of a frame, 960
  // samples at step 0.5.
  const double next = normal ? (std::round(from / perFrame) + 1.0) * perFrame : from + step * perFrame;
  Follow(next, stampMs);
}
