#include "engines/AsioAudioEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/CallbackRecordQueue.h"
#include "engines/EngineSampleSource.h"
#include "engines/SoftwareAudioBridge.h"
#include "media/store/MediaGuid.h"
#include "mixer/Mixer.h"
#include "mixer/MixBufferPool.h"
#include "platform/WinText.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/model/ClipMedia.h"

namespace {

constexpr const char16_t* kNotInitialised = u"ASIO Driver could not be initialised";
constexpr const char16_t* kNoChannels = u"Selected Driver has no inputs or outputs.";
constexpr const char16_t* kUnspecified =
    u"ASIO Engine had an unspecified error.  \nPlease check that selected ASIO drivers are working properly.";
constexpr const char16_t* kNoFrequency = u"Could not retrieve the Performance Frequency of computer for timing";

std::mutex g_setupLock;
AsioAudioEngine::SetupRequest g_setupRequest;

/// Seconds of recorded blocks the record thread may fall behind by.
constexpr double kRecordQueueSeconds = 2.0;

int32_t ClampSpeed(int32_t speed) {
  return std::clamp(speed, -AsioAudioEngine::kMaxPlaySpeed, AsioAudioEngine::kMaxPlaySpeed);
}

}  // namespace

// What the transport asks for; the period copies it when the serial changes.
struct AsioAudioEngine::Intent {
  bool running = false;     // the periods play (playing or jogging)
  uint64_t runSerial = 0;   // a new run starts from `position`
  double position = 0.0;    // the play position while not running, where a run starts
  int32_t speed = 0;        // the requested speed
  bool recording = false;
  double recordOffset = 0.0;  // heard time less this is the record time (the input latency)
  bool loop = false;
  double loopStart = 0.0;
  double loopEnd = 0.0;
};

// The period's state; only the device's thread touches it while the device runs.
struct AsioAudioEngine::Run {
  uint64_t serial = ~uint64_t(0);
  Intent intent;
  bool running = false;
  uint64_t runSerial = ~uint64_t(0);
  double playPos = 0.0;
  uint64_t base = 0;
  int32_t speed = 0;
  double rebasePos = 0.0;
  uint64_t rebaseCount = 0;
  int32_t rebaseSpeed = 0;
  uint64_t generation = 0;
  // The device's counter as the periods use it: moved on by `shift` wherever the device
  // stepped back (a 32-bit frame counter wrapping, a server's clock stepping back under
  // load), so that a period never plays a span of the timeline a period before it played.
  uint64_t shift = 0;
  uint64_t next = 0;  // where the period after the last one starts
  bool counted = false;
};

// The mapping the period publishes for the readers of the play head.
struct AsioAudioEngine::Published {
  std::atomic<uint64_t> sequence{0};
  std::atomic<bool> running{false};
  std::atomic<uint64_t> runSerial{~uint64_t(0)};
  std::atomic<uint64_t> counter{0};
  std::atomic<int64_t> stamp{0};
  std::atomic<uint32_t> frames{0};
  std::atomic<double> playPos{0.0};
  std::atomic<uint64_t> base{0};
  std::atomic<int32_t> speed{0};
  std::atomic<double> rebasePos{0.0};
  std::atomic<uint64_t> rebaseCount{0};
  std::atomic<int32_t> rebaseSpeed{0};
  std::atomic<uint64_t> generation{0};
};

AsioAudioEngine::AsioAudioEngine(DeviceFactory device, uint32_t inputs, uint32_t outputs)
    : m_deviceFactory(std::move(device)),
      m_wantedInputs(std::min(inputs, plat::CallbackAudio::kMaxChannels)),
      m_wantedOutputs(std::min(outputs, plat::CallbackAudio::kMaxChannels)),
      m_intent(std::make_unique<Intent>()),
      m_run(std::make_unique<Run>()),
      m_published(std::make_unique<Published>()) {
  for (auto& flag : m_armed) flag.store(false);
  for (auto& sample : m_firstSamples) sample.store(0.0f);
  Reinitialise();
}

AsioAudioEngine::~AsioAudioEngine() { Shutdown(); }

void AsioAudioEngine::SetSetupRequest(SetupRequest request) {
  std::lock_guard<std::mutex> lock(g_setupLock);
  g_setupRequest = std::move(request);
}

bool AsioAudioEngine::ServerReachable(std::string& why, int waitMs) {
  why.clear();
  std::unique_ptr<plat::CallbackAudio> probe =
      plat::CreateJackCallbackAudio(plat::Utf16ToUtf8(g_audioEngineSettings.driverName), waitMs);
  if (!probe) {
    why = "the JACK library is not available";
    return false;
  }
  if (!probe->Open("orvixzet-probe", 0, 0, why)) return false;
  probe->Close();
  return true;
}

AsioSampleFormat AsioAudioEngine::SampleFormatOf(int32_t type) {
  struct Entry {
    int32_t type;
    bool little;
    bool isFloat;
    int32_t bits;
    int32_t container;
  };
  static constexpr Entry kTypes[] = {
      {0, false, false, 16, 16},  {1, false, false, 24, 24},  {2, false, false, 32, 32}, {3, false, true, 32, 32},
      {4, false, true, 64, 64},   {8, false, false, 16, 32},  {9, false, false, 18, 32}, {10, false, false, 20, 32},
      {11, false, false, 24, 32}, {16, true, false, 16, 16},  {17, true, false, 24, 24}, {18, true, false, 32, 32},
      {19, true, true, 32, 32},   {20, true, true, 64, 64},   {24, true, false, 16, 32}, {25, true, false, 18, 32},
      {26, true, false, 20, 32},  {27, true, false, 24, 32},
  };
  for (const Entry& e : kTypes) {
    if (e.type == type) return AsioSampleFormat{true, e.little, e.isFloat, e.bits, e.container};
  }
  LogMessage("Non-supported ASIO sample Type");
  return AsioSampleFormat{};
}

int32_t AsioAudioEngine::AsioJogSpeed(double p, double target, int32_t speed, double rate) {
  const double v = double(speed) / 10000.0;
  const double predicted = p + std::trunc(rate * 0.08 * v);
  if (predicted > target - 100.0 && predicted < target + 100.0 && std::fabs(v) < 0.1) return 10000;
  if (rate <= 0.0) return 0;
  const double f = (target - predicted) / 0.08 / rate;
  const double s = std::trunc((v + (f - v) * 0.25) * 10000.0);
  return int32_t(std::clamp(s, -2.0e9, 2.0e9));
}

bool AsioAudioEngine::QuickSRC(const void* input, int64_t span, void* output, int32_t count, bool reverse,
                               int32_t bytesPerSample) {
  if (bytesPerSample != 2 && bytesPerSample != 4) {
    LogMessage("Only 16 bit audio is supported for QuickSRC");
    return false;
  }
  if (count <= 0 || span <= 0) return false;
  const double step = double(span) / double(count);
  double x = 0.0;
  for (int32_t i = 0; i < count; ++i, x += step) {
    const int64_t k = std::min(int64_t(x), span - 1);
    const int32_t at = reverse ? count - 1 - i : i;
    if (bytesPerSample == 2) {
      static_cast<int16_t*>(output)[at] = static_cast<const int16_t*>(input)[k];
    } else {
      static_cast<float*>(output)[at] = static_cast<const float*>(input)[k];
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------
// Set-up

bool AsioAudioEngine::Reinitialise() {
  for (int attempt = 0; attempt < 4; ++attempt) {
    try {
      return ReinitialiseOnce();
    } catch (const NonFatalException& e) {
      const std::u16string text = e.GetMessage();
      LogMessage("%s", plat::Utf16ToUtf8(text).c_str());
      UserMessage(text.c_str());
      SetupRequest request;
      {
        std::lock_guard<std::mutex> lock(g_setupLock);
        request = g_setupRequest;
      }
      if (!request || !request()) return false;
    } catch (...) {
      LogMessage("%s", plat::Utf16ToUtf8(kUnspecified).c_str());
      UserMessage(kUnspecified);
      return false;
    }
  }
  return false;
}

bool AsioAudioEngine::ReinitialiseOnce() {
  Stop();
  m_ready = false;
  m_playing = false;
  m_recording = false;
  m_jogging = false;
  ReleaseDevice();

  std::unique_ptr<plat::CallbackAudio> device =
      m_deviceFactory ? m_deviceFactory()
                      : plat::CreateJackCallbackAudio(plat::Utf16ToUtf8(g_audioEngineSettings.driverName));
  std::string error;
  if (!device || !device->Open("orvixzet", m_wantedInputs, m_wantedOutputs, error)) {
    LogMessage("AsioAudioEngine::Reinitialise - %s", error.c_str());
    if (!error.empty() && error.find("registered") != std::string::npos) {
      LogMessage("Error creating ASIO DEVICE, input or output is not available");
    }
    throw NonFatalException(__LINE__, __FILE__, u"ERROR", kNotInitialised);
  }
  if (device->InputCount() + device->OutputCount() == 0) {
    throw NonFatalException(__LINE__, __FILE__, u"ERROR", kNoChannels);
  }
  if (g_audioEngineSettings.bufferSize < 1) {
    LogMessage("AsioAudioEngine::Reinitialise - Buffer Size %d", g_audioEngineSettings.bufferSize);
    return false;
  }
  if (uint32_t(g_audioEngineSettings.bufferSize) != device->PeriodFrames()) {
    LogMessage("AsioAudioEngine: the server's period of %u frames is used (Buffer Size %d)",
               unsigned(device->PeriodFrames()), g_audioEngineSettings.bufferSize);
  }
  // Every channel of the server is a native float buffer.
  m_format = SampleFormatOf(kFloat32LittleEndian);
  // Scratch for the longest period at the highest speed, with room to spare.
  m_scratch.assign(size_t(kMaxPeriodFrames) * 8 + 64, 0.0f);
  m_other.assign(m_scratch.size(), 0.0f);
  for (auto& flag : m_armed) flag.store(false);
  m_device = std::move(device);
  if (m_device->SampleRate() > 0) m_deviceRate = m_device->SampleRate();
  m_ready = true;
  return true;
}

void AsioAudioEngine::ReleaseDevice() {
  if (!m_device) return;
  m_device->Stop();
  m_device->Close();
  m_device.reset();
  m_started = false;
}

bool AsioAudioEngine::Start() {
  m_counterFrequency = CurrentClock().CounterFrequency();
  if (m_counterFrequency.load() <= 0) throw NonFatalException(__LINE__, __FILE__, u"ERROR", kNoFrequency);
  if (!m_ready.load() || !m_device) return false;
  if (m_started.load()) return true;
  // The mixer's scratch pools grow to the longest call the periods make, here rather
  // than in the first period.
  const size_t longest = (size_t(kMaxPeriodFrames) * 8 + 64) * sizeof(double);
  for (Mixer::Pool pool : {Mixer::Pool::kTrackSamples, Mixer::Pool::kTemporary, Mixer::Pool::kAccumulator,
                           Mixer::Pool::kStaging}) {
    MixBufferPool& p = Mixer::GetPool(pool);
    int32_t slots[MixBufferPool::kBuffers];
    int32_t taken = 0;
    for (; taken < MixBufferPool::kBuffers; ++taken) {
      slots[taken] = -1;
      if (p.Borrow(longest, &slots[taken]) == nullptr) break;
    }
    for (int32_t i = 0; i < taken; ++i) p.GiveBack(slots[i]);
  }
  m_cycles = 0;
  m_mixFailures = 0;
  m_oversized = 0;
  std::string error;
  if (!m_device->Start(this, error)) {
    LogMessage("AsioAudioEngine::Start - %s", error.c_str());
    return false;
  }
  // Heard at once, as other programs of the server are: the outputs go to the playback
  // ports unless "Connect Outputs To Playback" is off.
  if (g_audioEngineSettings.connectOutputsToPlayback) {
    if (m_device->ConnectOutputsToPlayback()) {
      LogMessage("AsioAudioEngine::Start - the outputs are connected to the playback ports");
    } else {
      LogMessage("AsioAudioEngine::Start - the outputs could not all be connected to the playback ports");
    }
  }
  RefreshLatencies();
  m_started = true;
  return m_ready.load();
}

bool AsioAudioEngine::Shutdown() {
  Stop();
  const bool ok = !m_device || m_device->Stop();
  ReleaseDevice();
  m_ready = false;
  m_scratch.clear();
  m_scratch.shrink_to_fit();
  m_other.clear();
  m_other.shrink_to_fit();
  return ok;
}

bool AsioAudioEngine::SetSampleRate(const EngineSampleRate& rate) {
  Stop();
  if (!m_device) {
    LogMessage("Could not shange sample rate");
    return false;
  }
  if (rate.denominator <= 0 || !m_device->CanSampleRate(rate.Hertz())) {
    // The server's clock runs at one rate; the engine cannot change it.
    LogMessage("Sample Rate is not supported by driver");
    return false;
  }
  return true;
}

EngineSampleRate AsioAudioEngine::GetSampleRate() {
  if (!m_device || m_device->SampleRate() == 0) {
    LogMessage("An error getting sample rate");
    return EngineSampleRate{48000, 1};
  }
  return EngineSampleRate{int32_t(m_device->SampleRate()), 1};
}

bool AsioAudioEngine::SetBytesPerSample(int32_t bytes) {
  if (bytes == 2) return true;
  LogMessage("16-bit only is currently supported for ASIO engine");
  return false;
}

int32_t AsioAudioEngine::GetNumInputChannels() { return m_device ? int32_t(m_device->InputCount()) : 0; }
int32_t AsioAudioEngine::GetNumOutputChannels() { return m_device ? int32_t(m_device->OutputCount()) : 0; }

uint32_t AsioAudioEngine::GetPeriodFrames() const { return m_device ? m_device->PeriodFrames() : 0; }

plat::CallbackLatencies AsioAudioEngine::GetLatencies() const {
  return plat::CallbackLatencies{m_inputLatency.load(), m_outputLatency.load()};
}

void AsioAudioEngine::RefreshLatencies() {
  if (!m_device) return;
  if (m_device->SampleRate() > 0) m_deviceRate = m_device->SampleRate();
  const plat::CallbackLatencies l = m_device->Latencies();
  m_inputLatency = l.input;
  m_outputLatency = l.output;
}

AsioAudioEngine::Statistics AsioAudioEngine::GetStatistics() const {
  Statistics s;
  s.cycles = m_cycles.load();
  s.mixFailures = m_mixFailures.load();
  s.oversized = m_oversized.load();
  s.recordOverruns = m_recordOverruns.load();
  s.recordFailures = m_recordFailures.load();
  s.xruns = m_device ? m_device->Xruns() : 0;
  return s;
}

void AsioAudioEngine::CreateMixer(const Ptr<Mixer>& previous) {
  Ptr<Mixer> mixer(new Mixer());
  mixer->PhysicalOutputsChanged(GetNumInputChannels(), std::max(GetNumOutputChannels(), 1));
  mixer->SetSoftwareMuteAndSolo(true);  // no hardware mutes: the mixer leaves muted tracks out
  if (previous) Mixer::TransferTracks(*previous, mixer);
  RefreshLatencies();
  Ptr<Mixer> old;
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    old = m_mixer;
    m_mixer = mixer;
    m_rtMixer.store(mixer.get());
  }
  // The old mixer goes only when no period can still be mixing with it.
  WaitForPeriod();
  old.Release();
}

Ptr<Mixer> AsioAudioEngine::GetMixer() {
  std::lock_guard<std::mutex> lock(m_sourceLock);
  return m_mixer;
}

void AsioAudioEngine::SetSampleSource(const Ptr<EngineSampleSource>& source) {
  Ptr<EngineSampleSource> old;
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    old = m_source;
    m_source = source;
    m_rtSource.store(source.get());
  }
  WaitForPeriod();
  old.Release();
}

void AsioAudioEngine::WaitForPeriod() {
  if (!m_device || !m_device->IsRunning()) return;
  if (!m_inPeriod.load()) return;
  const uint64_t seen = m_cycles.load();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (m_inPeriod.load() && m_cycles.load() == seen && m_device->IsRunning() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

bool AsioAudioEngine::ArmInput(int32_t index) {
  if (index < 0 || index >= kArmFlags) return false;
  m_armed[index].store(true);
  return true;
}

bool AsioAudioEngine::DisarmInput(int32_t index) {
  if (index < 0 || index >= kArmFlags) return false;
  m_armed[index].store(false);
  return true;
}

bool AsioAudioEngine::IsInputArmed(int32_t index) const {
  return index >= 0 && index < kArmFlags && m_armed[index].load();
}

// ---------------------------------------------------------------------------------
// Transport

uint64_t AsioAudioEngine::Request(const std::function<void(Intent&)>& change) {
  std::lock_guard<std::mutex> lock(m_requestLock);
  change(*m_intent);
  return m_intentSerial.fetch_add(1) + 1;
}

void AsioAudioEngine::WaitForPickUp(uint64_t serial) {
  // The period that took the request in may still be running: wait for its end too.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (m_pickedSerial.load() < serial && m_device && m_device->IsRunning() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  WaitForPeriod();
}

bool AsioAudioEngine::StartRunning(int32_t speed) {
  if (!m_started.load()) {
    LogMessage("AsioAudioEngine - play before Start");
    return false;
  }
  RefreshLatencies();
  Request([&](Intent& i) {
    i.speed = speed;
    if (!i.running) {
      i.running = true;
      ++i.runSerial;
    }
  });
  return true;
}

bool AsioAudioEngine::SetPlaySpeed(int32_t speed) {
  // The speed is held to the range the scratch is made for as it is stored.
  speed = ClampSpeed(speed);
  // Only what the inputs bring at normal speed lies on the timeline: a drop-in ends
  // where they got to before the speed changes.
  if (speed != 10000 && m_dropIn.load()) DropOutAt(SAMPLE64::Undefined());
  const bool running = m_playing.load() || m_jogging.load();
  if (!running) {
    if (!StartRunning(speed)) return false;
  } else {
    Request([&](Intent& i) { i.speed = speed; });
  }
  m_playing = true;
  m_jogging = false;
  return true;
}

bool AsioAudioEngine::Stop() {
  SAMPLE64 now;
  GetCurrentTime(now);
  const double position = now.GetSamples();
  const bool wasRecording = m_recording.exchange(false);
  const bool wasDroppedIn = m_dropIn.load();
  const uint64_t serial = Request([&](Intent& i) {
    i.running = false;
    i.recording = false;
    i.position = position;
    i.speed = 0;
  });
  m_playing = false;
  m_jogging = false;
  if (wasRecording || wasDroppedIn) {
    // No period hands in blocks once it has seen the request; the record thread then
    // empties the queue before the takes are closed.
    m_recordEndSerial = serial;
    WaitForPickUp(serial);
  }
  if (wasRecording) {
    EndRecording(&now);
    SaveMediaGuidCounter();
  }
  if (wasDroppedIn) {
    JoinRecordThread();
    if (CloseDropIn(SAMPLE64::Undefined())) SaveMediaGuidCounter();
    m_recordMixer.Release();
  }
  // A drop-in that closed itself left its thread, which has nothing more to hand on.
  if (!m_recording.load() && !m_dropIn.load()) JoinRecordThread();
  Ptr<Mixer> mixer = GetMixer();
  if (mixer) mixer->ResetMeters();
  return true;
}

bool AsioAudioEngine::StopAt(const SAMPLE64& time) {
  const bool wasRecording = m_recording.load();
  Stop();
  Request([&](Intent& i) { i.position = ParkedSample(time); });
  (void)wasRecording;  // Stop ended the recording's inputs
  return true;
}

int32_t AsioAudioEngine::GetPlaySpeed() {
  if (!m_playing.load() && !m_recording.load()) return 0;
  std::lock_guard<std::mutex> lock(m_requestLock);
  return m_intent->speed;
}

bool AsioAudioEngine::SetCurrentTime(const SAMPLE64& time) {
  if (m_playing.load()) {
    LogMessage("change stime while playing not currently supported");
    return false;
  }
  Request([&](Intent& i) { i.position = ParkedSample(time); });
  return true;
}

bool AsioAudioEngine::PlayRange(const SAMPLE64& from, const SAMPLE64& to) {
  StopAt(from);
  Request([&](Intent& i) {
    i.loop = true;
    i.loopStart = ParkedSample(from);
    i.loopEnd = ParkedSample(to);
  });
  return SetPlaySpeed(10000);
}

bool AsioAudioEngine::ClearLoopRange() {
  Request([&](Intent& i) { i.loop = false; });
  return true;
}

AsioAudioEngine::HeadReading AsioAudioEngine::HeardTimeNow() {
  HeadReading h;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    h.running = m_intent->running;
    h.start = m_intent->position;
    h.runSerial = m_intent->runSerial;
    h.direction = m_intent->speed > 0 ? 1 : (m_intent->speed < 0 ? -1 : 0);
  }
  h.time = h.start;
  if (!h.running) return h;
  const Published& p = *m_published;
  uint64_t counter, rebaseCount, gen, serial;
  int64_t stamp;
  uint32_t frames;
  double rebasePos;
  int32_t rebaseSpeed;
  bool published;
  for (;;) {
    const uint64_t s1 = p.sequence.load();
    if ((s1 & 1) != 0) {
      std::this_thread::yield();  // a period is publishing
      continue;
    }
    published = p.running.load();
    serial = p.runSerial.load();
    counter = p.counter.load();
    stamp = p.stamp.load();
    frames = p.frames.load();
    rebasePos = p.rebasePos.load();
    rebaseCount = p.rebaseCount.load();
    rebaseSpeed = p.rebaseSpeed.load();
    gen = p.generation.load();
    if (p.sequence.load() == s1) break;
  }
  // Until the first period of this run has played, the head stands where it starts.
  if (!published || serial != h.runSerial) return h;
  // The counter now: the last period's, moved on by the time since its stamp at the
  // device's rate, and never past the next period's.
  const double rate = double(m_deviceRate.load());
  double since = 0.0;
  const int64_t frequency = m_counterFrequency.load();
  if (frequency > 0) since = double(CurrentClock().Counter() - stamp) / double(frequency) * rate;
  since = std::clamp(since, 0.0, double(frames));
  const double c = double(counter) + since;
  h.generation = gen;
  h.time = rebasePos + (c - double(rebaseCount) - double(m_outputLatency.load())) * double(rebaseSpeed) / 10000.0;
  return h;
}

void AsioAudioEngine::GetCurrentTime(SAMPLE64& time) {
  const HeadReading h = HeardTimeNow();
  double t = h.time;
  std::lock_guard<std::mutex> lock(m_headLock);
  if (!h.running) {
    m_lastRun = ~uint64_t(0);
  } else {
    bool hold = true;
    if (h.runSerial != m_lastRun) {
      // A new run: nothing of it is heard before its start, so the head waits there
      // rather than show the latency as a step back.
      m_lastRun = h.runSerial;
      m_lastHead = h.start;
    } else if (h.generation != m_lastGeneration && m_lastGeneration != ~uint64_t(0)) {
      hold = false;  // a loop range sent play back to its start
    }
    m_lastGeneration = h.generation;
    // Otherwise the head never moves against the direction of play.
    if (hold && h.direction > 0) t = std::max(t, m_lastHead);
    if (hold && h.direction < 0) t = std::min(t, m_lastHead);
  }
  m_lastHead = t;
  time = SAMPLE64(std::floor(t + 1e-9));
}

void AsioAudioEngine::JogBy(int64_t offset) {
  if (m_dropIn.load()) DropOutAt(SAMPLE64::Undefined());
  bool start = false;
  {
    std::lock_guard<std::mutex> lock(m_jogLock);
    if (!m_jogging.load()) {
      SAMPLE64 now;
      GetCurrentTime(now);
      m_jogTarget = now.GetSamples();
      m_speedBeforeJog = GetPlaySpeed();
      m_playingBeforeJog = m_playing.load();
      start = !m_playingBeforeJog;
      m_jogging = true;
      m_playing = false;
    }
    m_jogTarget += double(offset);
  }
  if (start) {
    StartRunning(0);
  } else {
    Request([](Intent& i) { i.speed = 0; });
  }
}

void AsioAudioEngine::GetJogTarget(SAMPLE64& target) {
  if (m_jogging.load()) {
    std::lock_guard<std::mutex> lock(m_jogLock);
    target = SAMPLE64(m_jogTarget);
    return;
  }
  GetCurrentTime(target);
}

void AsioAudioEngine::Jog() {
  if (!m_jogging.load()) return;
  {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    if (!m_mixer && !m_source) return;
  }
  // Where the next period will play from.
  const Published& p = *m_published;
  double time = 0.0;
  int32_t speed = 0;
  for (;;) {
    const uint64_t s1 = p.sequence.load();
    if ((s1 & 1) != 0) continue;
    const double playPos = p.playPos.load();
    const uint64_t base = p.base.load();
    const uint64_t counter = p.counter.load();
    const uint32_t frames = p.frames.load();
    speed = p.speed.load();
    if (p.sequence.load() != s1) continue;
    time = playPos + (double(counter + frames) - double(base)) * double(speed) / 10000.0;
    break;
  }
  double target = 0.0;
  int32_t before = 0;
  bool wasPlaying = false;
  {
    std::lock_guard<std::mutex> lock(m_jogLock);
    target = m_jogTarget;
    before = m_speedBeforeJog;
    wasPlaying = m_playingBeforeJog;
  }
  const int32_t s = AsioJogSpeed(time, target, speed, GetSampleRate().Hertz());
  if (s == 10000) {
    if (wasPlaying) {
      m_jogging = false;
      m_playing = true;
      Request([&](Intent& i) { i.speed = ClampSpeed(before); });
    } else {
      Stop();
    }
    return;
  }
  const int32_t limited = ClampSpeed(s);
  Request([&](Intent& i) { i.speed = limited; });
  LogMessage("PLay speed is %d", limited);
}

float AsioAudioEngine::UpdateVUData(int32_t channel) {
  if (channel < 0 || channel >= int32_t(plat::CallbackAudio::kMaxChannels)) return 0.0f;
  // The 16-bit magnitude of the first sample of the channel's last period.
  return std::fabs(m_firstSamples[channel].load(std::memory_order_relaxed)) * 32768.0f / 32666.0f;
}

// ---------------------------------------------------------------------------------
// Recording

bool AsioAudioEngine::RecordAt(const SAMPLE64& when) {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer || !m_started.load()) {
    LogMessage("AsioAudioEngine::RecordAt - no mixer or engine not started");
    return false;
  }
  if (m_recording.load() || m_dropIn.load()) {
    LogMessage("AsioAudioEngine::RecordAt - already recording");
    return false;
  }
  // The queue of the last recording goes only once no period can still hand it blocks
  // (a drop-in that closed itself left its thread, which asked for the periods' end).
  JoinRecordThread();
  WaitForPickUp(m_recordEndSerial.load());
  if (m_pickedSerial.load() < m_recordEndSerial.load() && m_device && m_device->IsRunning()) {
    LogMessage("AsioAudioEngine::RecordAt - the device runs no periods");
    return false;
  }
  // The take begins at the current time less the way through the server and back. A
  // start asked for is where a picture record would begin; this engine records no
  // picture, yet a start too old is still logged.
  RecordStartTime(when);
  SAMPLE64 now;
  GetCurrentTime(now);
  RefreshLatencies();
  const uint32_t inLatency = m_inputLatency.load();
  const uint32_t outLatency = m_outputLatency.load();
  mixer->StartRecording(now - int64_t(inLatency) - int64_t(outLatency), GetSampleRate().numerator, 1, 2);
  StartRecordQueue(mixer);
  m_recording = true;
  Request([&](Intent& i) {
    i.recording = true;
    i.recordOffset = double(inLatency);
  });
  return SetPlaySpeed(10000);
}

void AsioAudioEngine::StartRecordQueue(const Ptr<Mixer>& mixer) {
  const int32_t inputs = GetNumInputChannels();
  const uint32_t period = std::max<uint32_t>(GetPeriodFrames(), 1);
  const double rate = GetSampleRate().Hertz();
  const int32_t slots = int32_t(std::ceil(kRecordQueueSeconds * rate / double(period))) + 4;
  m_recordQueue = std::make_unique<CallbackRecordQueue>(std::max(inputs, 1), int32_t(period), slots);
  m_recordMixer = mixer;
  m_recordFailures = 0;
  m_recordOverruns = 0;
  m_recordThreadStop = false;
  m_recordThread = std::thread([this] { RecordThread(); });
}

void AsioAudioEngine::JoinRecordThread() {
  m_recordThreadStop = true;
  if (m_recordThread.joinable()) m_recordThread.join();
}

void AsioAudioEngine::StopQueueingBlocks() {
  const uint64_t serial = Request([&](Intent& i) { i.recording = false; });
  m_recordEndSerial = serial;
  WaitForPickUp(serial);
}

void AsioAudioEngine::RecordThread() {
  Mixer& mixer = *m_recordMixer;
  bool told = false;
  for (;;) {
    CallbackRecordQueue::Block block;
    bool any = false;
    while (m_recordQueue->Front(block)) {
      any = true;
      if (m_dropIn.load()) {
        if (FeedDropIn(mixer, block.time, block.frames, block.channels, block.samples, block.capacity)) {
          // The inputs reached the out time: the takes close here, and the periods stop
          // queueing blocks for them.
          if (CloseDropIn(SAMPLE64::Undefined())) SaveMediaGuidCounter();
          m_recordEndSerial = Request([&](Intent& i) { i.recording = false; });
        }
        m_recordQueue->Pop();
        continue;
      }
      for (int32_t c = 0; c < block.channels; ++c) {
        if (mixer.GetTrackRecordChannel(c) == -1) continue;  // no take on this input
        // Metered with its own time before it is handed over, so the input's meter moves
        // and, in threshold recording, the block can start or end the take.
        Mixer::AddSamplesToVUMeterData(c, mixer, block.channel(c), block.frames, 2, SAMPLE64(block.time));
        if (!Mixer::RecordData(mixer, c, const_cast<int16_t*>(block.channel(c)), block.frames, 2,
                               SAMPLE64(block.time))) {
          m_recordFailures.fetch_add(1);
          if (!told) LogMessage("AsioAudioEngine - the mixer refused recorded samples at %.0f", block.time);
          told = true;
        }
      }
      m_recordQueue->Pop();
    }
    if (!any) {
      if (m_recordThreadStop.load()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

void AsioAudioEngine::EndRecording(const SAMPLE64* stop) {
  JoinRecordThread();
  Ptr<Mixer> mixer = m_recordMixer;
  if (mixer) {
    try {
      for (int32_t input = 0; input < GetNumInputChannels(); ++input) mixer->StopRecordingOnInput(input, false, stop);
    } catch (const NonFatalException& e) {
      LogMessage("AsioAudioEngine - %s", plat::Utf16ToUtf8(e.GetMessage()).c_str());
    }
    mixer->EndRecording();
  }
  m_recordMixer.Release();
  if (m_recordQueue && m_recordQueue->GetOverruns() > 0) {
    LogMessage("AsioAudioEngine - %llu recorded blocks were lost: the record thread fell behind",
               static_cast<unsigned long long>(m_recordQueue->GetOverruns()));
  }
}

// ---------------------------------------------------------------------------------
// Drop-in by track

bool AsioAudioEngine::DropInAt(const SAMPLE64& in, const SAMPLE64& out) {
  Ptr<Mixer> mixer = GetMixer();
  if (!mixer || in.IsUndefined() || !m_started.load()) {
    LogMessage("AsioAudioEngine::DropInAt - no mixer, no record-in time or engine not started");
    return false;
  }
  if (out.IsDefined() && out <= in) {
    LogMessage("AsioAudioEngine::DropInAt - record-out is not after record-in");
    return false;
  }
  if (m_dropIn.load() || m_recording.load()) {
    LogMessage("AsioAudioEngine::DropInAt - already recording");
    return false;
  }
  const int32_t rate = int32_t(GetSampleRate().numerator);
  SAMPLE64 now;
  GetCurrentTime(now);
  RefreshLatencies();
  if (m_playing.load()) {
    // The inputs bring what is heard now less their latency; nothing older is kept.
    const int64_t arriving = int64_t(now.GetSamples()) - int64_t(m_inputLatency.load());
    if (in.GetSamples() < arriving - int64_t(std::max<uint32_t>(GetPeriodFrames(), 1))) {
      LogMessage("AsioAudioEngine::DropInAt - record-in %lld has passed (inputs at %lld)",
                 static_cast<long long>(in.GetSamples()), static_cast<long long>(arriving));
      return false;
    }
  }
  // The queue of the last recording goes only once no period can still hand it blocks.
  JoinRecordThread();
  WaitForPickUp(m_recordEndSerial.load());
  if (m_pickedSerial.load() < m_recordEndSerial.load() && m_device && m_device->IsRunning()) {
    LogMessage("AsioAudioEngine::DropInAt - the device runs no periods");
    return false;
  }
  std::vector<std::pair<int32_t, int32_t>> tracks;
  Mixer::TrackSet set;
  for (int32_t input = 0; input < GetNumInputChannels(); ++input) {
    const int32_t n = mixer->GetTrackRecordChannel(input);
    if (n < 0 || n >= Mixer::kTrackSetBits || set.Get(n)) continue;
    set.Set(n, true);
    tracks.emplace_back(input, n);
  }
  if (tracks.empty()) {
    LogMessage("AsioAudioEngine::DropInAt - no track armed");
    return false;
  }
  // New takes have the system's record depth, so that a later tape-mode drop-in may
  // record over them; a take over an earlier one keeps that file's width.
  const int32_t fileBytes = std::clamp(GetSystemRecordDepth() + 2, 2, 4);
  if (!mixer->DropInRecord(set, in, 0, 2, fileBytes, rate, 1)) {
    LogMessage("AsioAudioEngine::DropInAt - no track started");
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_dropInLock);
    m_dropInReached = false;
    m_dropInFed = in.GetSamples();
    m_dropInOut = out;
    m_dropInTracks = std::move(tracks);
    m_dropIn = true;
  }
  StartRecordQueue(mixer);
  Request([&](Intent& i) {
    i.recording = true;
    i.recordOffset = double(m_inputLatency.load());
  });
  LogMessage("Drop in at %lld", static_cast<long long>(in.GetSamples()));
  return true;
}

bool AsioAudioEngine::FeedDropIn(Mixer& mixer, double time, int32_t frames, int32_t channels,
                                 const int16_t* samples, int32_t stride) {
  std::lock_guard<std::mutex> lock(m_dropInLock);
  if (!m_dropIn.load() || m_dropInReached || frames <= 0) return m_dropInReached;
  const int64_t start = std::llround(time);
  int64_t to = start + frames;
  if (m_dropInOut.IsDefined()) to = std::min<int64_t>(to, m_dropInOut.GetSamples());
  const int32_t rate = std::max<int32_t>(int32_t(m_deviceRate.load()), 1);
  while (m_dropInFed < to && !m_dropInTracks.empty()) {
    // What the inputs did not bring (the play head jumped on) is recorded as silence,
    // so that what follows lands where it belongs.
    const bool gap = m_dropInFed < start;
    const int64_t end = gap ? std::min<int64_t>(start, to) : to;
    const int32_t count = int32_t(std::min<int64_t>(end - m_dropInFed, rate));
    m_dropInChannel.assign(size_t(count), 0);
    for (size_t t = 0; t < m_dropInTracks.size();) {
      const int32_t input = m_dropInTracks[t].first;
      if (!gap && input < channels) {
        const int16_t* from = samples + size_t(input) * size_t(stride) + size_t(m_dropInFed - start);
        std::copy_n(from, count, m_dropInChannel.data());
      }
      if (!mixer.AudioTrackRecordData(m_dropInTracks[t].second, m_dropInChannel.data(), count)) {
        // The take ended itself (a full disk, a failed write); its clip is made.
        LogMessage("AsioAudioEngine::FeedDropIn - track %d stopped recording", m_dropInTracks[t].second);
        m_dropInTracks.erase(m_dropInTracks.begin() + std::ptrdiff_t(t));
        continue;
      }
      ++t;
    }
    m_dropInFed += count;
  }
  if (m_dropInTracks.empty() || (m_dropInOut.IsDefined() && m_dropInFed >= m_dropInOut.GetSamples())) {
    m_dropInReached = true;
  }
  return m_dropInReached;
}

bool AsioAudioEngine::DropOutAt(const SAMPLE64& out) {
  {
    std::lock_guard<std::mutex> lock(m_dropInLock);
    if (!m_dropIn.load()) return false;
    if (out.IsDefined() && !m_dropInReached && m_dropInFed < out.GetSamples()) {
      // The inputs stop feeding there; the record thread closes the takes once they have.
      if (m_dropInOut.IsUndefined() || out < m_dropInOut) m_dropInOut = out;
      return true;
    }
  }
  StopQueueingBlocks();
  JoinRecordThread();
  const bool closed = CloseDropIn(out);
  if (closed) SaveMediaGuidCounter();
  m_recordMixer.Release();
  return closed;
}

bool AsioAudioEngine::CloseDropIn(const SAMPLE64& out) {
  Mixer::TrackSet set;
  SAMPLE64 stop;
  {
    std::lock_guard<std::mutex> lock(m_dropInLock);
    if (!m_dropIn.load()) return false;
    m_dropIn = false;
    m_dropInReached = false;
    for (const auto& entry : m_dropInTracks) set.Set(entry.second, true);
    m_dropInTracks.clear();
    // The takes end where the inputs reached, or earlier when asked.
    stop = SAMPLE64(m_dropInFed);
    if (out.IsDefined() && out < stop) stop = out;
  }
  LogMessage("Drop out at %lld", static_cast<long long>(stop.GetSamples()));
  Ptr<Mixer> mixer = m_recordMixer ? m_recordMixer : GetMixer();
  if (mixer) mixer->DropOutRecord(set, stop);
  return true;
}

void AsioAudioEngine::AbortDropIn() {
  if (!m_dropIn.load()) return;
  StopQueueingBlocks();
  JoinRecordThread();
  {
    std::lock_guard<std::mutex> lock(m_dropInLock);
    if (!m_dropIn.load()) return;  // it closed itself meanwhile
    m_dropIn = false;
    m_dropInReached = false;
    m_dropInTracks.clear();
  }
  LogMessage("Drop in abandoned");
  Ptr<Mixer> mixer = m_recordMixer ? m_recordMixer : GetMixer();
  if (mixer) mixer->AbortRecording();
  m_recordMixer.Release();
}

// ---------------------------------------------------------------------------------
// The period

void AsioAudioEngine::PickUpRequests(uint64_t counter) {
  Run& r = *m_run;
  const uint64_t serial = m_intentSerial.load(std::memory_order_acquire);
  if (serial != r.serial) {
    std::unique_lock<std::mutex> lock(m_requestLock, std::try_to_lock);
    if (lock.owns_lock()) {
      r.intent = *m_intent;
      r.serial = m_intentSerial.load(std::memory_order_relaxed);
      m_pickedSerial.store(r.serial, std::memory_order_release);
    }
  }
  const Intent& i = r.intent;
  if (i.running && (!r.running || i.runSerial != r.runSerial)) {
    // A run begins: the base is this period's counter.
    r.running = true;
    r.runSerial = i.runSerial;
    r.playPos = i.position;
    r.base = counter;
    r.speed = i.speed;
    r.rebasePos = r.playPos;
    r.rebaseCount = counter;
    r.rebaseSpeed = r.speed;
    ++r.generation;
  } else if (!i.running) {
    r.running = false;
  }
}

double AsioAudioEngine::OutputTime(uint64_t counter) const {
  const Run& r = *m_run;
  return r.playPos + (double(counter) - double(r.base)) * double(r.speed) / 10000.0;
}

void AsioAudioEngine::Rebase(uint64_t counter) {
  Run& r = *m_run;
  const Intent& i = r.intent;
  const double now = OutputTime(counter);
  if (i.loop && (now < i.loopStart || now >= i.loopEnd)) {
    r.playPos = i.loopStart;
    r.base = counter;
    ++r.generation;
    return;
  }
  r.rebasePos = r.playPos;
  r.rebaseCount = r.base;
  r.rebaseSpeed = r.speed;
  if (i.speed != r.speed) {
    r.playPos = now;
    r.base = counter;
    r.speed = i.speed;
  }
}

bool AsioAudioEngine::PullOutput(uint32_t output, int64_t time, int32_t count, float* destination) {
  EngineSampleSource* source = m_rtSource.load();
  if (source != nullptr) {
    float* left = output == 0 ? destination : m_other.data();
    float* right = output == 1 ? destination : m_other.data();
    if (output > 1) {
      std::fill_n(destination, count, 0.0f);
      return true;
    }
    return source->Pull(SAMPLE64(time), count, left, right);
  }
  Mixer* mixer = m_rtMixer.load();
  if (mixer == nullptr) {
    std::fill_n(destination, count, 0.0f);
    return true;
  }
  // A track whose samples are late is silent for the period; the mixer still gives
  // the tracks that delivered, so the output keeps them rather than going quiet.
  if (!mixer->MixOutput(int32_t(output), destination, SAMPLE64(time), count, 4, true, nullptr, nullptr)) {
    m_mixFailures.fetch_add(1, std::memory_order_relaxed);
  }
  return true;
}

void AsioAudioEngine::PullOutputs(uint32_t outputCount, int64_t time, int32_t count, float* const* outputs,
                                  int32_t offset) {
  Mixer* mixer = m_rtMixer.load();
  const uint32_t n = std::min<uint32_t>(outputCount, plat::CallbackAudio::kMaxChannels);
  if (m_rtSource.load() != nullptr || mixer == nullptr || n < 2) {
    for (uint32_t o = 0; o < outputCount; ++o) {
      if (!PullOutput(o, time, count, outputs[o] + offset)) {
        m_mixFailures.fetch_add(1, std::memory_order_relaxed);
        std::fill_n(outputs[o] + offset, count, 0.0f);
      }
    }
    return;
  }
  // The outputs in one walk: a track that plays on all of them through its gains alone
  // is read from its cache once, not once an output (to the bit as each output alone).
  void* buffers[plat::CallbackAudio::kMaxChannels];
  for (uint32_t o = 0; o < n; ++o) buffers[o] = outputs[o] + offset;
  if (!mixer->MixOutputs(0, int32_t(n), buffers, SAMPLE64(time), count, 4, true)) {
    m_mixFailures.fetch_add(1, std::memory_order_relaxed);
  }
  for (uint32_t o = n; o < outputCount; ++o) std::fill_n(outputs[o] + offset, count, 0.0f);
}

void AsioAudioEngine::Publish(uint64_t counter, int64_t stamp, uint32_t frames) {
  const Run& r = *m_run;
  Published& p = *m_published;
  const uint64_t s = p.sequence.load();
  p.sequence.store(s + 1);
  p.running.store(r.running);
  p.runSerial.store(r.runSerial);
  p.counter.store(counter);
  p.stamp.store(stamp);
  p.frames.store(frames);
  p.playPos.store(r.playPos);
  p.base.store(r.base);
  p.speed.store(r.speed);
  p.rebasePos.store(r.rebasePos);
  p.rebaseCount.store(r.rebaseCount);
  p.rebaseSpeed.store(r.rebaseSpeed);
  p.generation.store(r.generation);
  p.sequence.store(s + 2);
}

void AsioAudioEngine::ProcessCycle(const plat::CallbackCycle& cycle, const float* const* inputs, uint32_t inputCount,
                                   float* const* outputs, uint32_t outputCount, uint32_t frames) {
  m_inPeriod.store(true);
  const int64_t stamp = CurrentClock().Counter();
  Run& r = *m_run;
  uint64_t counter = cycle.frameTime + r.shift;
  if (r.counted && counter < r.next) {
    r.shift += r.next - counter;
    counter = r.next;
  }
  r.next = counter + frames;
  r.counted = true;
  PickUpRequests(counter);
  const auto silence = [&] {
    for (uint32_t o = 0; o < outputCount; ++o) std::fill_n(outputs[o], frames, 0.0f);
  };
  if (frames > kMaxPeriodFrames || m_scratch.empty()) {
    m_oversized.fetch_add(1, std::memory_order_relaxed);
    silence();
  } else if (!r.running) {
    silence();
  } else {
    Rebase(counter);
    const int32_t n = int32_t(frames);
    if (r.speed == 0) {
      silence();
    } else if (r.speed == 10000) {
      const int64_t at = int64_t(std::floor(OutputTime(counter) + 1e-9));
      SoftwareAudioBridge* bridge = SoftwareAudioBridge::GetCurrent();
      const bool pieces = bridge != nullptr && bridge->IsRunning() && bridge->HasRoutes();
      // With effects in the mix the period is pulled in pieces that end on the bridge's
      // block boundaries. A block that starts in this period may wait a quarter of the
      // period for the effects' returns (they had the time since the boundary).
      const int64_t returnWaitNs =
          int64_t(n) * 250000000LL / std::max<int64_t>(1, int64_t(m_deviceRate.load(std::memory_order_relaxed)));
      for (int32_t done = 0; done < n;) {
        const int32_t k = pieces ? std::min(n - done, bridge->FramesToBoundary()) : n;
        if (pieces) bridge->BeginPiece(at + done, k, returnWaitNs);
        PullOutputs(outputCount, at + done, k, outputs, done);
        if (pieces) bridge->EndPiece();
        done += k;
      }
    } else {
      // The timeline span the period covers, mapped onto it sample by nearest sample.
      const double t0 = OutputTime(counter);
      const double t1 = OutputTime(counter + frames);
      const int64_t first = int64_t(std::floor(std::min(t0, t1) + 1e-9));
      const int64_t span = std::clamp<int64_t>(int64_t(std::llround(std::fabs(t1 - t0))), 1,
                                               int64_t(m_scratch.size()));
      for (uint32_t o = 0; o < outputCount; ++o) {
        if (!PullOutput(o, first, int32_t(span), m_scratch.data())) {
          m_mixFailures.fetch_add(1, std::memory_order_relaxed);
          std::fill_n(outputs[o], frames, 0.0f);
          continue;
        }
        QuickSRC(m_scratch.data(), span, outputs[o], n, r.speed < 0, 4);
      }
    }
    if (r.intent.recording && m_recordQueue) {
      const double heard = r.rebasePos + (double(counter) - double(r.rebaseCount) -
                                          double(m_outputLatency.load(std::memory_order_relaxed))) *
                                             double(r.rebaseSpeed) / 10000.0;
      if (!m_recordQueue->Push(inputs, int32_t(inputCount), n, heard - r.intent.recordOffset)) {
        m_recordOverruns.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
  for (uint32_t o = 0; o < outputCount && o < plat::CallbackAudio::kMaxChannels; ++o) {
    m_firstSamples[o].store(frames > 0 ? outputs[o][0] : 0.0f, std::memory_order_relaxed);
  }
  Publish(counter, stamp, frames);
  m_cycles.fetch_add(1);
  m_inPeriod.store(false);
}
