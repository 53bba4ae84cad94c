/*
 * Mixes the audio of ReWire devices into the engine's 16-bit stereo buffer and keeps a musical
 * position in step with the engine's sample time. ReWireOpen opens the mixer and then the devices
 * it reports. Each ReWireRender compares its time with that of the call before to tell standing,
 * continuing and jumping apart, drives the open devices, adds up their sound and applies their
 * requests to the shared drive parameters. The position is tracked even when no mixer is open; the
 * buffer then holds silence. The lock is not recursive, so code that already holds it closes
 * through CloseLocked, not ReWireShutdown.
 */
#include "engines/ReWireHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "runtime/VUI.h"

// A null mixer is replaced at once, so the other methods call m_mixer without testing it.
ReWireHost::ReWireHost(std::unique_ptr<ReWireMixerInterface> mixer) : m_mixer(std::move(mixer)) {
  if (!m_mixer) m_mixer = std::make_unique<UnavailableReWireMixer>();
}

ReWireHost::~ReWireHost() { ReWireShutdown(); }

// At 120 bpm (tempo 120000) and 48000 Hz, 48000 samples give 48000 x 15360 x 120000 / (48000 x
// 60000) = 30720 pulses, two quarter notes. Rounding is downwards, also for times before zero.
int64_t ReWireHost::SamplesToPpq(double samples, int32_t tempo, int32_t rate) {
  if (rate <= 0) return 0;
  const long double ppq = (long double)samples * kPpq * tempo / ((long double)rate * 60000.0L);
  return int64_t(std::floor(ppq));
}

int64_t ReWireHost::Advance(int64_t position, int32_t frames, const ReWireDriveParams& params, int32_t rate) {
  if (rate <= 0 || frames <= 0) return position;
  // The product can pass 64 bits, hence the 128-bit arithmetic. 480 frames at 120 bpm and 48000 Hz
  // come to 307.2 pulses, of which 307 are taken.
  const __int128 step = (__int128)frames * kPpq * params.tempo / ((__int128)rate * 60000);
  int64_t next = position + int64_t(step);
  const int64_t length = int64_t(params.loopEnd) - int64_t(params.loopStart);
  // The loop end itself already belongs to the next pass. With a loop from 0 to 61440, a step from
  // 61300 to 61607 lands on 167. An empty or reversed loop is ignored, which also keeps the modulo
  // from dividing by zero.
  if (params.loopOn && length > 0 && next >= params.loopEnd) {
    next = params.loopStart + (next - params.loopStart) % length;
  }
  return next;
}

bool ReWireHost::ReWireOpen(int32_t rate) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_open) return true;
  m_rate = rate;
  const int32_t result = m_mixer->Open(rate, kMaxFrames);
  if (result == ReWireMixerInterface::kAnotherMixer) {
    UserWarning(u"Another ReWire Mixer application is already running");
    return false;
  }
  if (result == ReWireMixerInterface::kNotAvailable) {
    UserWarning(kNotAvailableText);
    return false;
  }
  if (result != ReWireMixerInterface::kOk) {
    UserWarning(u"Unable to open ReWire subsystem, error: %d", int(result));
    return false;
  }
  // Set before the devices are opened, because CloseLocked does nothing while this is false and a
  // failed device must still lead to the mixer being closed.
  m_open = true;
  int32_t count = 0;
  if (m_mixer->GetDeviceCount(count) != ReWireMixerInterface::kOk || count < 0) {
    LogMessage("Error - RWMGetDeviceCount returned error");
    count = 0;
  }
  int32_t maxEvents = 0;
  for (int32_t i = 0; i < count; ++i) {
    ReWireDeviceInfo info;
    if (m_mixer->GetDeviceInfo(i, info) != ReWireMixerInterface::kOk) {
      LogMessage("Error - RWMGetDeviceInfo returned error");
      break;
    }
    // The device's own figure sizes the event buffer below, so it is held to 0..4096 before it is
    // used.
    maxEvents = std::max(maxEvents, std::clamp(info.maxEvents, 0, 4096));
    m_devices.push_back(info);
  }
  m_handles.assign(m_devices.size(), 0);
  // A device is marked in use only once its OpenDevice succeeds; after a failure part way,
  // CloseLocked then closes just the ones that did open.
  m_inUse.assign(m_devices.size(), 0);
  for (size_t i = 0; i < m_devices.size(); ++i) {
    if (m_mixer->OpenDevice(int32_t(i), m_handles[i]) != ReWireMixerInterface::kOk) {
      const std::u16string name(m_devices[i].name.begin(), m_devices[i].name.end());
      UserWarning(u"Failed to open device: %s", name.c_str());
      LogMessage("Open Devices failed");
      CloseLocked();
      return false;
    }
    m_inUse[i] = 1;
  }
  m_events.reserve(size_t(maxEvents));
  m_left.assign(kMaxFrames, 0.0f);
  m_right.assign(kMaxFrames, 0.0f);
  return true;
}

// The caller holds m_lock. Devices are closed before the mixer, and a second call finds m_open
// false and returns.
void ReWireHost::CloseLocked() {
  if (!m_open) return;
  for (size_t i = 0; i < m_handles.size(); ++i) {
    if (m_inUse[i] != 0) m_mixer->CloseDevice(m_handles[i]);
  }
  m_devices.clear();
  m_handles.clear();
  m_inUse.clear();
  const int32_t result = m_mixer->Close();
  if (result != ReWireMixerInterface::kOk) LogMessage("Error - Rewire returned error %d on close", int(result));
  m_open = false;
  // Assigning new vectors gives the memory back, which clear() would not do.
  m_events = std::vector<ReWireEvent>();
  m_left = std::vector<float>();
  m_right = std::vector<float>();
}

void ReWireHost::ReWireShutdown() {
  std::lock_guard<std::mutex> lock(m_lock);
  CloseLocked();
}

bool ReWireHost::IsOpen() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_open;
}

int32_t ReWireHost::ReWireGetDeviceCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_open) {
    LogMessage("Must Open rewire first");
    return 0;
  }
  return int32_t(m_devices.size());
}

void ReWireHost::ReWireIdle() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_open) return;
  const int32_t result = m_mixer->Idle();
  if (result != ReWireMixerInterface::kOk) LogMessage("An error happened in ReWire::RWMIdle %d", int(result));
}

// A host that is not open never blocks closing, while a mixer that fails to answer counts as a
// refusal.
bool ReWireHost::ReWireCanClose() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_open) return true;
  bool ok = false;
  if (m_mixer->IsCloseOK(ok) != ReWireMixerInterface::kOk) return false;
  if (!ok) UserWarning(u"Mixer application can not close. Please quit any connected panels.");
  return ok;
}

ReWireDriveParams ReWireHost::GetDriveParams() {
  std::lock_guard<std::mutex> lock(m_lock);
  ReWireDriveParams params = m_params;
  // The position in m_params dates from the last render, so the running 64-bit position is put in
  // here, limited to the 32-bit field.
  params.position = int32_t(std::clamp<int64_t>(m_position, INT32_MIN, INT32_MAX));
  return params;
}

// Zero and negative tempos are ignored. The position reached so far is kept; the new tempo counts
// from the next step or jump.
void ReWireHost::SetTempo(int32_t tempo) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (tempo > 0) m_params.tempo = tempo;
}

void ReWireHost::SetLoop(int32_t start, int32_t end, bool on) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_params.loopStart = start;
  m_params.loopEnd = end;
  m_params.loopOn = on;
}

void ReWireHost::SetSampleRate(int32_t rate) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (rate > 0) m_rate = rate;
}

bool ReWireHost::GetRepositionFlag() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_reposition;
}

int32_t ReWireHost::ReWireRender(int16_t* buffer, int32_t frames, const SAMPLE64& time) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (frames < 0) frames = 0;
  // After a call at 1000 with 512 frames, a call at 1000 is standing and one at 1512 follows; any
  // other time is a jump. The first call has nothing to compare with and counts as a jump too.
  const bool standing = m_havePrevious && time == m_lastTime;
  const bool follows = m_havePrevious && time == m_lastTime + int64_t(m_lastFrames);
  if (!follows && !standing) {
    LogMessage("Repositioned to %lld", (long long)time.GetSamples());
    m_position = SamplesToPpq(time.GetSamples(), m_params.tempo, m_rate);
    m_reposition = true;
  }
  m_lastTime = time;
  m_lastFrames = frames;
  m_havePrevious = true;
  if (buffer == nullptr) return 0;
  // Four bytes a frame: two channels of 16 bits. Clearing first lets the devices simply add to the
  // buffer.
  std::memset(buffer, 0, size_t(frames) * 4);

  const int32_t playMode = standing ? 0 : (m_reposition ? 2 : 1);
  m_params.position = int32_t(std::clamp<int64_t>(m_position, INT32_MIN, INT32_MAX));
  m_params.frames = frames;
  m_params.playMode = playMode;
  const bool drive = m_open && frames <= kMaxFrames;
  if (m_open && !drive) {
    // More than the output buffers hold: the devices sit this call out (silence).
    LogMessage("ReWireRender - %d frames is more than the %d a call takes", frames, kMaxFrames);
  }
  m_locateRequested = false;
  for (size_t d = 0; drive && d < m_handles.size(); ++d) {
    if (m_inUse[d] == 0) continue;
    // The two buffers are shared by all devices, so they are cleared for each one; otherwise a
    // device that writes nothing would repeat the sound of the one before.
    std::fill(m_left.begin(), m_left.begin() + frames, 0.0f);
    std::fill(m_right.begin(), m_right.begin() + frames, 0.0f);
    m_events.clear();
    const int32_t result = m_mixer->DriveAudio(m_handles[d], m_params, m_left.data(), m_right.data(), m_events);
    if (result != ReWireMixerInterface::kOk) {
      LogMessage("ERROR: RWMDriveAudio returned an error %d", int(result));
      return result;
    }
    for (int32_t i = 0; i < frames; ++i) {
      // Two loud devices must not wrap round: the sum saturates.
      const int32_t l = buffer[2 * i] + int32_t(m_left[size_t(i)] * 32767.0f);
      const int32_t r = buffer[2 * i + 1] + int32_t(m_right[size_t(i)] * 32767.0f);
      // Two devices at 20000 each sum to 40000 and are stored as 32767.
      buffer[2 * i] = int16_t(std::clamp(l, -32768, 32767));
      buffer[2 * i + 1] = int16_t(std::clamp(r, -32768, 32767));
    }
    for (const ReWireEvent& event : m_events) {
      switch (event.type) {
        case ReWireEvent::kMidi:
          LogMessage("Rewire device midi");
          break;
        case ReWireEvent::kLocate:
          LogMessage("Rewire device requested locate %d", int(event.a));
          // Only noted here and carried out after the loop, so all devices of this call render
          // from the same position. If several ask, the last one wins.
          m_locateRequested = true;
          m_requestedLocate = event.a;
          break;
        case ReWireEvent::kSignature:
          LogMessage("Rewire device requested signature %d/%d", int(event.a), int(event.b));
          // The drive parameters hold the signature in 16-bit fields, so values that do not fit,
          // or are not positive, are dropped.
          if (event.a > 0 && event.b > 0 && event.a <= INT16_MAX && event.b <= INT16_MAX) {
            m_params.signatureNumerator = int16_t(event.a);
            m_params.signatureDenominator = int16_t(event.b);
          }
          break;
        case ReWireEvent::kTempo:
          LogMessage("Rewire device requested temp %d", int(event.a));
          if (event.a > 0) m_params.tempo = event.a;
          break;
        case ReWireEvent::kLoop:
          LogMessage("Rewire device requested loop ");
          m_params.loopStart = event.a;
          m_params.loopEnd = event.b;
          m_params.loopOn = event.c != 0;
          break;
        case ReWireEvent::kPlay:
          LogMessage("Rewire device requested play ");
          break;
        case ReWireEvent::kStop:
          LogMessage("Rewire device requested stop ");
          break;
        default:
          break;
      }
    }
  }
  m_reposition = false;
  // Uses the parameters as the devices left them, so a tempo or loop requested in this call
  // already shapes the step.
  if (playMode != 0) m_position = Advance(m_position, frames, m_params, m_rate);
  if (m_locateRequested) {
    // Replaces the step just made. The flag makes the next moving render report play mode 2, a
    // start from a new position.
    m_position = m_requestedLocate;
    m_reposition = true;
  }
  return 0;
}
