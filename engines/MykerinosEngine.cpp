/*
 * Drives an audio card as the play and record engine. Start opens the card, wires its mixer and
 * registers sinks that queue the card's callbacks to three worker threads, which fill play
 * buffers, pass recorded blocks to the mixer and serve v-sync. The position is interpolated from a
 * base sample, a counter reading and a speed factor, so a speed change while running needs a new
 * base. m_positionLock guards the position, m_fieldLock the rate and settings, m_cardLock the card
 * and its threads, m_mixerLock the mixer. PeriodicRoutine and Jog advance one step per call and
 * rely on being called repeatedly.
 */
#include "engines/MykerinosEngine.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "base/Clock.h"
#include "base/Log.h"
#include "base/VException.h"
#include "engines/MykerinosMixer.h"
#include "media/store/MediaGuid.h"
#include "mixer/Mixer.h"
#include "platform/DspCard.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"

namespace {

/// The rates the card runs at, in the order of its rate codes.
constexpr double kCardRates[] = {192000, 176400, 128000, 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050};

// The code is the index in kCardRates, so the order of that table matters. The comparison is
// exact: 48000 gives 6, while a pulled-down rate such as 47952 gives -1.
int32_t RateCodeOf(double rate) {
  for (int32_t i = 0; i < int32_t(std::size(kCardRates)); ++i) {
    if (kCardRates[i] == rate) return i;
  }
  return -1;
}

const char* SourceTypeName(int32_t type) {
  static const char* const names[] = {"None", "Live in", "PlayStream", "Premix Pre-FX", "Premix Post-FX",
                                      "Postmix Pre-FX", "Postmix Post-FX", "Master"};
  return type >= 0 && type < 8 ? names[type] : "Unknown";
}

const char* TargetTypeName(int32_t type) {
  switch (type) {
    case 0:
      return "None";
    case 1:
      return "Mixer";
    case 3:
      return "LiveOut";
    case 4:
      return "Record Stream";
    default:
      return "Unknown";
  }
}

/// The masks the AES/EBU daughter card is set up with, as six pairs.
constexpr uint32_t kDaughterMasks[12] = {0x10000,   0x20000,   0x40000,   0x80000,   0x100000,  0x200000,
                                         0x400000,  0x800000,  0x1000000, 0x2000000, 0x4000000, 0x8000000};

// How far ahead Jog predicts the position; at 48000 Hz and normal speed this is 3840 samples.
constexpr double kJogLookAhead = 0.08;  // seconds
// Jog counts as arrived only when it is both this near to the target and slower than kJogSlowest;
// near but fast would run past it.
constexpr double kJogArrival = 100.0;   // samples
constexpr double kJogSlowest = 0.1;     // of normal speed

}  // namespace

// A thread with a queue of messages; Quit ends it after the messages before it.
class MykerinosEngine::Worker {
 public:
  explicit Worker(const char* name) : m_name(name), m_thread([this] { Loop(); }) {}
  ~Worker() { Quit(); }
  void Post(std::function<void()> message) {
    {
      // Messages posted after Quit are dropped, since the loop may already have ended.
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_quit) return;
      m_queue.push_back(std::move(message));
    }
    m_wake.notify_one();
  }
  void Quit() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_quit = true;
    }
    m_wake.notify_one();
    // May be called again: after the first join the thread is no longer joinable. A message that
    // quits its own worker must not join, as a thread cannot wait for itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> message;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
        // The wait ends with an empty queue only after Quit, so messages queued before it still
        // run.
        if (m_queue.empty()) return;
        message = std::move(m_queue.front());
        m_queue.pop_front();
      }
      // An exception leaving a thread function would end the whole process, so a failed message is
      // logged and the next one runs.
      try {
        message();
      } catch (const std::exception& e) {
        LogMessage("%s: %s", m_name, e.what());
      } catch (...) {
        LogMessage("%s: a message failed", m_name);
      }
    }
  }

  const char* m_name;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_quit = false;
  // Declared last because members are initialised in declaration order: Loop starts at once and
  // needs the lock, the condition and the queue to exist.
  std::thread m_thread;
};

// The card's three advise sinks: each notification becomes a message for its thread.
class MykerinosEngine::Sinks : public plat::DspPlaybackSink, public plat::DspRecordSink, public plat::DspSynchroSink {
 public:
  explicit Sinks(MykerinosEngine& engine) : m_engine(engine) {}
  int32_t OnDataRequest(uint32_t stream, const uint32_t*, int64_t time, uint32_t count) override {
    MykerinosEngine& e = m_engine;
    // Only the values are captured, since the message runs after this callback has returned.
    e.m_playbackThread->Post([&e, stream, time, count] { e.ServeDataRequest(stream, time, count); });
    return 0;
  }
  void OnData(uint32_t stream, const uint32_t*, const void* samples, int64_t time, uint32_t count) override {
    // The size follows the engine's current format; with 3 bytes a sample, 512 samples copy 1536
    // bytes.
    const size_t bytes = size_t(count) * size_t(std::max(1, plat::DspCard::BytesOfFormat(m_engine.GetFormatCode())));
    // The samples are copied before returning because the message reads them later, on another
    // thread. The shared pointer keeps copies of the message from copying the bytes again.
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(samples),
                                                       static_cast<const uint8_t*>(samples) + bytes);
    MykerinosEngine& e = m_engine;
    e.m_recordThread->Post([&e, stream, copy, time, count] { e.ServeRecordData(stream, *copy, time, count); });
  }
  void OnEnd(uint32_t stream) override {
    MykerinosEngine& e = m_engine;
    // Goes to the same thread as OnData, so the end of a stream is served after the blocks that
    // were queued before it.
    e.m_recordThread->Post([&e, stream] { e.ServeRecordEnd(stream); });
  }
  void OnInterrupt(uint64_t count) override {
    MykerinosEngine& e = m_engine;
    e.m_vsyncThread->Post([&e, count] { e.ServeVsync(count); });
  }
  void OnAutoSetMode() override { LogMessage("VSyncThread::Auto-set mode"); }
  void OnChasing() override { LogMessage("VSyncThread::On chasing"); }

 private:
  MykerinosEngine& m_engine;
};

// The card used when the constructor gets no factory. Without settings it has a board and a
// daughter card but no host processing.
std::shared_ptr<plat::DspCard> MykerinosEngine::MakeSettingsCard() {
  ConfigSection section(u"Simulated Card");
  plat::SimDspCardSetup setup;
  setup.board = section.Int(u"Board", 1) != 0;
  setup.host = section.Int(u"Host", 0) != 0;
  setup.daughterCard = section.Int(u"Daughter Card", 1) != 0;
  auto card = std::make_shared<plat::SimDspCard>(setup);
  card->StartRunning();
  return card;
}

// The configuration is loaded before its values are copied. The stream count is held between 0 and
// the mixer's number of slots, and a counter without a positive frequency throws, because every
// interpolated time depends on the seconds per tick.
MykerinosEngine::MykerinosEngine(CardFactory card) : m_factory(std::move(card)) {
  if (!m_factory) m_factory = [] { return MakeSettingsCard(); };
  LoadMykerinosConfig();
  m_inputs = g_mykerinosSettings.inputs;
  m_outputs = g_mykerinosSettings.outputs;
  m_playStreams = std::clamp(g_mykerinosSettings.playstreams, 0, MykerinosMixer::kSlots);
  m_syncSource = g_mykerinosSettings.syncSource;
  const int64_t frequency = CurrentClock().CounterFrequency();
  if (frequency <= 0) {
    throw NonFatalException(__LINE__, "MykerinosEngine", GetVersionString(),
                            u"Could not retrieve the Performance Frequency of computer for timing");
  }
  m_secondsPerTick = 1.0 / double(frequency);
}

MykerinosEngine::~MykerinosEngine() {
  // Comes before the mixer is released: it joins the worker threads, whose messages use both this
  // object and the mixer.
  Shutdown();
  std::lock_guard<std::mutex> lock(m_mixerLock);
  m_mixer.Release();
}

// Returns a shared reference, so the card outlives the caller's use of it even when ShutdownCard
// takes it out of m_card meanwhile. Empty before a successful Start and after a shutdown.
std::shared_ptr<plat::DspCard> MykerinosEngine::GetCard() {
  std::lock_guard<std::mutex> lock(m_cardLock);
  return m_card;
}

int32_t MykerinosEngine::GetFormatCode() const { return plat::DspCard::FormatCode(m_bytesPerSample.load()); }

// True means that a running card took the rate. Without a card the rate is stored for Start but
// the result is still false; an unsupported rate leaves the stored one unchanged.
bool MykerinosEngine::SetSampleRate(const EngineSampleRate& rate) {
  const int32_t code = rate.denominator == 0 ? -1 : RateCodeOf(rate.Hertz());
  if (code < 0) {
    LogMessage("Sample Rate not supported %lf", rate.Hertz());
    return false;
  }
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (!card) {
    // Kept for the card's start.
    std::lock_guard<std::mutex> lock(m_fieldLock);
    m_rate = rate;
    return false;
  }
  bool supported = false;
  if (!card->IsRateCodeSupported(code, supported)) {
    throw NonFatalException(__LINE__, "MykerinosEngine", GetVersionString(), u"The card could not check the sample rate");
  }
  if (!supported) return false;
  if (!card->Command(plat::kDspStop)) {
    throw NonFatalException(__LINE__, "MykerinosEngine", GetVersionString(), u"The card's transport could not stop");
  }
  // The transport was stopped for the change; PeriodicRoutine parks it once the position stands
  // still.
  m_settlePending = true;
  if (!card->SetRateCode(code)) {
    LogMessage("Problem setting sample rate");
    return false;
  }
  // Stored only after the card accepted it, because the interpolation of the position uses this
  // rate.
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_rate = rate;
  return true;
}

EngineSampleRate MykerinosEngine::GetSampleRate() {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  return m_rate;
}

// The frame rate, 25 or about 29.97, is used by RecordAt to judge how old a requested start may
// be.
bool MykerinosEngine::SetVideoStandard(bool is25Frames, int32_t) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_framesPerSecond = is25Frames ? 25.0 : 30000.0 / 1001.0;
  return true;
}

bool MykerinosEngine::SetBytesPerSample(int32_t bytes) {
  if (bytes <= 0) {
    LogMessage("Invalid bytes per sample %d", bytes);
    return false;
  }
  if (bytes > 4) {
    LogMessage("Mykerinos engine only supports 8, 16,24 and 32 bit samples");
    return false;
  }
  m_bytesPerSample = bytes;
  return true;
}

int32_t MykerinosEngine::GetBytesPerSample() { return m_bytesPerSample.load(); }

int32_t MykerinosEngine::GetNumInputChannels() { return m_inputs.load(); }
int32_t MykerinosEngine::GetNumOutputChannels() { return m_outputs.load(); }

// Can be called again, as it first closes a running card. m_card is set only after the mixer was
// made, so the earlier failures leave the engine without a card.
bool MykerinosEngine::Start() {
  ShutdownCard();
  std::shared_ptr<plat::DspCard> card = m_factory ? m_factory() : nullptr;
  if (!card) {
    UserMessage(u"Manager: Create failed");
    return false;
  }
  int32_t mode = 2;
  const bool board = card->HasBoard();
  const bool host = card->HasHost();
  if (!board && !host) {
    UserMessage(u"WARNING: No Mykerinos card is present.");
    return false;
  }
  // The user is asked only when both the board and the host processor can do the work; otherwise
  // the one present is taken.
  if (board && host) {
    mode = UserYesNo(u"Do you want to use the Mykerinos board as processing engine ?\n\n Click 'Yes' to use the "
                     u"Mykerinos board or 'No' to use the host processor.")
               ? 2
               : 0;
  } else {
    mode = board ? 2 : 0;
  }
  if (!card->Open(mode)) {
    UserMessage(u"Manager: No supported sound card present");
    return false;
  }
  card->SetManagerOption(7);
  if (!card->StartControl()) UserMessage(u"%x", 0x80004005u);
  int32_t syncSource;
  EngineSampleRate rate;
  {
    std::lock_guard<std::mutex> lock(m_fieldLock);
    syncSource = m_syncSource;
    rate = m_rate;
  }
  card->SetSyncSource(syncSource);
  if (card->HasDaughterCard()) {
    card->ConfigureDaughterCard(kDaughterMasks);
  } else {
    UserMessage(u"Cannot find AES/EBU Daughter card, only 2 outputs will be available");
    // Must come before the counts are read below, since the card mixer and its connections are
    // sized from them.
    m_inputs = 0;
    m_outputs = 2;
  }
  const int32_t rateCode = RateCodeOf(rate.Hertz());
  if (rateCode >= 0 && !card->SetRateCode(rateCode)) LogMessage("Problem setting sample rate");
  const int32_t streams = m_playStreams.load();
  const int32_t inputs = m_inputs.load();
  const int32_t outputs = m_outputs.load();
  if (!card->CreateMixer(uint32_t(streams + inputs), uint32_t(outputs))) {
    LogMessage("MykerinosEngine::Start: the card mixer could not be made");
    UserMessage(u"The card mixer could not be made: the audio engine cannot start");
    return false;
  }
  for (int32_t i = 0; i < outputs; ++i) card->Connect({3, uint32_t(i), false}, {7, uint32_t(i), true});
  for (int32_t i = 0; i < streams; ++i) card->Connect({2, uint32_t(i), false}, {1, uint32_t(i), true});
  // Play streams take the first mixer inputs and live inputs follow. With 16 streams, live input 0
  // arrives at mixer input 16; Jog and UpdateVUData add the same offset to read its meter.
  for (int32_t i = 0; i < inputs; ++i) card->Connect({1, uint32_t(i), false}, {1, uint32_t(streams + i), true});
  for (int32_t i = 0; i < inputs; ++i) card->Connect({3, uint32_t(streams + i), true}, {4, uint32_t(i), false});
  for (int32_t i = 0; i < outputs; ++i) card->EnableOutput(uint32_t(i));
  card->SetMixerOption(100);
  // Remembered so that ShutdownCard detaches the mixer only when it was attached.
  m_attached = card->AttachMixer();
  for (int32_t i = 0; i < inputs; ++i) card->SetUpInput(uint32_t(i));
  card->StartDiagnostics();
  {
    // The workers must exist before the sinks are registered below, because the callbacks post to
    // them without a check.
    std::lock_guard<std::mutex> lock(m_cardLock);
    m_card = card;
    m_sinks = std::make_unique<Sinks>(*this);
    m_playbackThread = std::make_unique<Worker>("CPlaybackThread");
    m_vsyncThread = std::make_unique<Worker>("VSyncThread");
    m_recordThread = std::make_unique<Worker>("CRecordThread");
  }
  card->AdvisePlayback(m_sinks.get());
  card->AdviseSynchro(m_sinks.get());
  card->AdviseRecord(m_sinks.get());
  m_maxVarispeed = float(card->MaxVarispeed());
  LogEndpoints();
  // A mixer made before the card meets it now.
  Ptr<MykerinosMixer> mixer = CurrentMixer();
  if (mixer) {
    mixer->PhysicalOutputsChanged(inputs, std::max(outputs, 1));
    mixer->Connect(card, streams);
  }
  return true;
}

// Needs m_card to be set already. The counts start from zero each time, since Start may run more
// than once.
void MykerinosEngine::LogEndpoints() {
  std::shared_ptr<plat::DspCard> card = GetCard();
  const std::vector<int32_t> sources = card->SourceTypes();
  LogMessage("** MANAGER SOURCES **");
  LogMessage("Number of mykerinos sources = %d", int(sources.size()));
  m_liveInputs = 0;
  m_sourcePlayStreams = 0;
  for (size_t i = 0; i < sources.size(); ++i) {
    LogMessage("%d Source of type %s", int(i), SourceTypeName(sources[i]));
    if (sources[i] == 1) ++m_liveInputs;
    if (sources[i] == 2) ++m_sourcePlayStreams;
  }
  const std::vector<int32_t> targets = card->TargetTypes();
  LogMessage("** MANAGER TARGETS **");
  LogMessage("Number of mykerinos targets = %d", int(targets.size()));
  m_liveOutputs = 0;
  for (size_t i = 0; i < targets.size(); ++i) {
    LogMessage("%d Target of type %s", int(i), TargetTypeName(targets[i]));
    if (targets[i] == 3) ++m_liveOutputs;
  }
}

void MykerinosEngine::ShutdownCard() {
  std::shared_ptr<plat::DspCard> card = GetCard();
  // The card stops calling the sinks before the threads they post to end.
  if (card) {
    card->AdvisePlayback(nullptr);
    card->AdviseRecord(nullptr);
    card->AdviseSynchro(nullptr);
  }
  // Moved into locals so that the threads are joined outside m_cardLock. Their messages call
  // GetCard, and waiting for them while holding that lock would deadlock.
  std::unique_ptr<Worker> playback, record, vsync;
  std::unique_ptr<Sinks> sinks;
  {
    std::lock_guard<std::mutex> lock(m_cardLock);
    card = std::move(m_card);
    playback = std::move(m_playbackThread);
    record = std::move(m_recordThread);
    vsync = std::move(m_vsyncThread);
    sinks = std::move(m_sinks);
  }
  // Nothing more to stop, which makes a second call or one before Start harmless.
  if (!card) return;
  // Quit lets queued messages finish: data requests now find no card and return, while recorded
  // blocks still reach the mixer.
  if (playback) playback->Quit();
  if (record) record->Quit();
  card->StopMixer();
  card->StopMixer();
  if (m_attached.exchange(false)) card->DetachMixer();
  card->StopControl();
  if (vsync) vsync->Quit();
  // Counterpart of StartRunning in MakeSettingsCard; other kinds of card are skipped.
  if (auto* sim = dynamic_cast<plat::SimDspCard*>(card.get())) sim->StopRunning();
  m_state = kStopped;
  m_speedFactor = 0.0f;
}

bool MykerinosEngine::Shutdown() {
  ShutdownCard();
  return true;
}

Ptr<MykerinosMixer> MykerinosEngine::CurrentMixer() {
  std::lock_guard<std::mutex> lock(m_mixerLock);
  return m_mixer;
}

// The new mixer is sized, connected and given the tracks of the previous one before it is
// published under the lock, so the worker threads never pick up a half-prepared mixer.
void MykerinosEngine::CreateMixer(const Ptr<Mixer>& previous) {
  Ptr<MykerinosMixer> mixer(new MykerinosMixer());
  mixer->PhysicalOutputsChanged(GetNumInputChannels(), std::max(GetNumOutputChannels(), 1));
  mixer->Connect(GetCard(), m_playStreams.load());
  if (previous) Mixer::TransferTracks(*previous, Ptr<Mixer>(mixer.get()));
  std::lock_guard<std::mutex> lock(m_mixerLock);
  m_mixer = mixer;
}

Ptr<Mixer> MykerinosEngine::GetMixer() {
  std::lock_guard<std::mutex> lock(m_mixerLock);
  return Ptr<Mixer>(m_mixer.get());
}

bool MykerinosEngine::Transport(int32_t command) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  return card && card->Command(command);
}

void MykerinosEngine::SetVarispeed(double factor) {
  if (std::shared_ptr<plat::DspCard> card = GetCard()) card->SetVarispeed(factor);
}

// The caller holds m_positionLock. GetSampleRate takes m_fieldLock inside it, so nobody may take
// the two in the opposite order. From base 96000 at 48000 Hz and half speed, two seconds later
// gives 96000 + 2 * 48000 * 0.5 = 144000; a negative factor counts backwards.
double MykerinosEngine::CurrentTimeLocked() {
  if (m_state.load() == kStopped) return m_stoppedPosition;
  const int64_t now = CurrentClock().Counter();
  const double rate = GetSampleRate().Hertz();
  return m_basePosition + double(now - m_baseCounter) * m_secondsPerTick * rate * double(m_speedFactor.load());
}

void MykerinosEngine::GetCurrentTime(SAMPLE64& time) {
  std::lock_guard<std::mutex> lock(m_positionLock);
  time = SAMPLE64(std::floor(CurrentTimeLocked()));
}

// Replaces the interpolated base with the position the card reports, which removes drift between
// the computer's counter and the card's clock. The caller holds m_positionLock. When stopped, or
// when the card gives no position, the stopped position is the base.
void MykerinosEngine::Rebase() {
  int64_t position = 0;
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (m_state.load() != kStopped && card && card->GetPosition(position)) {
    m_basePosition = double(position);
  } else {
    m_basePosition = m_stoppedPosition;
  }
  m_baseCounter = CurrentClock().Counter();
}

bool MykerinosEngine::SetCurrentTime(const SAMPLE64& time) {
  const double t = ParkedSample(time);
  if (std::shared_ptr<plat::DspCard> card = GetCard()) card->SetPosition(int64_t(t));
  std::lock_guard<std::mutex> lock(m_positionLock);
  // While the transport runs only the base moves, and the interpolation goes on from there at the
  // same speed.
  if (m_state.load() == kStopped) m_stoppedPosition = t;
  m_basePosition = t;
  m_baseCounter = CurrentClock().Counter();
  return true;
}

// Speed is in ten-thousandths of normal: 10000 is normal play, 5000 half speed, -20000 double
// speed backwards. The card gets the amount without its sign, and the direction through the
// command. Zero takes the forward varispeed branch and still counts as playing.
bool MykerinosEngine::SetPlaySpeed(int32_t speed) {
  m_settlePending = false;
  const float factor = float(speed) / 10000.0f;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    // The interpolation goes on from where the transport stands now.
    m_basePosition = CurrentTimeLocked();
    m_baseCounter = CurrentClock().Counter();
    // Changed after the base was taken; otherwise the time already elapsed would be counted at the
    // new speed.
    m_speedFactor = factor;
  }
  if (speed == 10000) {
    m_direction = 1;
    Transport(plat::kDspPlay);
  } else if (speed < 0) {
    SetVarispeed(-factor);
    m_direction = -1;
    Transport(plat::kDspVarispeedBackward);
  } else {
    SetVarispeed(factor);
    m_direction = 1;
    Transport(plat::kDspVarispeedForward);
  }
  // A speed change during a recording does not end the recording state.
  if (m_state.load() != kRecording) m_state = kPlaying;
  return true;
}

bool MykerinosEngine::Stop() {
  if (m_state.load() == kStopped) return true;
  const bool recording = m_state.load() == kRecording;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    // Read before the state changes, because CurrentTimeLocked returns the old stopped position as
    // soon as the state is kStopped.
    m_stoppedPosition = std::floor(CurrentTimeLocked());
    m_state = kStopped;
    m_speedFactor = 0.0f;
  }
  // Without a card there is no transport to stop.
  Transport(recording ? plat::kDspStop : plat::kDspPark);
  return true;
}

bool MykerinosEngine::StopAt(const SAMPLE64& time) {
  const double t = ParkedSample(time);
  if (std::shared_ptr<plat::DspCard> card = GetCard()) {
    std::lock_guard<std::mutex> lock(m_positionLock);
    // State, card and stopped position change under one lock, so a reader of the time sees either
    // the old place or the new one.
    m_state = kStopped;
    card->Command(plat::kDspStop);
    card->SetPosition(int64_t(t));
    m_stoppedPosition = t;
    m_settlePending = true;
  }
  m_speedFactor = 0.0f;
  return true;
}

// Rounded rather than cut off: a factor such as 0.3333 held as a float may give slightly less than
// 3333.
int32_t MykerinosEngine::GetPlaySpeed() { return int32_t(std::lround(m_speedFactor.load() * 10000.0f)); }

// Recording counts as playing, jogging does not.
bool MykerinosEngine::IsPlaying() {
  const int32_t s = m_state.load();
  return s == kPlaying || s == kRecording;
}

bool MykerinosEngine::IsRecording() { return m_state.load() == kRecording; }

// Leaves the card's range mode alone; EndPlayRange turns that off.
bool MykerinosEngine::StopPlayRange() {
  m_settlePending = false;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_stoppedPosition = std::floor(CurrentTimeLocked());
    m_state = kStopped;
  }
  Transport(plat::kDspStop);
  return true;
}

// The range is set and the transport stopped and placed before play begins, so the card starts at
// the range's first sample. Both ends are cut down to whole samples.
bool MykerinosEngine::PlayRange(const SAMPLE64& from, const SAMPLE64& to) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (!card) return false;
  const int64_t start = int64_t(std::floor(from.GetSamples()));
  const int64_t end = int64_t(std::floor(to.GetSamples()));
  card->SetRange(start, end);
  card->SetRangeMode(true);
  card->Command(plat::kDspStop);
  card->SetPosition(start);
  card->Command(plat::kDspPlay);
  std::lock_guard<std::mutex> lock(m_positionLock);
  m_basePosition = double(start);
  m_baseCounter = CurrentClock().Counter();
  m_speedFactor = 1.0f;
  m_direction = 1;
  m_state = kPlaying;
  return true;
}

void MykerinosEngine::EndPlayRange() {
  if (std::shared_ptr<plat::DspCard> card = GetCard()) {
    card->SetRangeMode(false);
    card->Command(plat::kDspStop);
  }
  m_settlePending = true;
}

// Only notes the punch range. RecordAt hands it to the card when it arms the inputs, so a change
// takes effect at the next recording.
bool MykerinosEngine::SetLoopRange(const SAMPLE64& from, const SAMPLE64& to) {
  std::lock_guard<std::mutex> lock(m_positionLock);
  m_punchStart = std::floor(from.GetSamples());
  m_punchEnd = std::floor(to.GetSamples());
  m_punch = true;
  return true;
}

bool MykerinosEngine::ClearLoopRange() {
  std::lock_guard<std::mutex> lock(m_positionLock);
  m_punch = false;
  return true;
}

// Starts at the current position unless a usable time is given. The inputs are armed first, then
// the position base and the mixer are prepared, and the record command comes last, so the mixer is
// ready when blocks arrive.
bool MykerinosEngine::RecordAt(const SAMPLE64& when) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (!card) {
    LogMessage("MykerinosEngine::RecordAt: no card");
    return false;
  }
  double t;
  double framesPerSecond;
  {
    std::lock_guard<std::mutex> fields(m_fieldLock);
    framesPerSecond = m_framesPerSecond;
  }
  const double rate = GetSampleRate().Hertz();
  bool punch;
  double punchIn, punchOut;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    t = std::floor(CurrentTimeLocked());
    punch = m_punch;
    punchIn = m_punchStart;
    punchOut = m_punchEnd;
  }
  if (when.IsDefined()) {
    const double w = std::floor(when.GetSamples());
    // A start more than 12 frames in the past is refused and the current position is used: at
    // 48000 Hz and 25 frames the limit is 12 * 48000 / 25 = 23040 samples. Later times are
    // accepted.
    if (t - w > 12.0 * rate / framesPerSecond) {
      LogMessage("when is too old %lld vs %lld", (long long)w, (long long)t);
    } else {
      t = w;
    }
  }
  const int32_t format = GetFormatCode();
  for (int32_t i = 0; i < GetNumInputChannels(); ++i) {
    // The stream is told the engine's own rate.
    if (!card->ArmRecord(uint32_t(i), int64_t(t), format, punch, int64_t(punchIn), int64_t(punchOut),
                         int32_t(std::lround(rate)))) {
      // One input that fails does not stop the recording on the others.
      LogMessage("Could not record to channel %d", i);
    }
  }
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_basePosition = t;
    m_baseCounter = CurrentClock().Counter();
    m_speedFactor = 1.0f;
  }
  m_direction = 1;
  if (Ptr<MykerinosMixer> mixer = CurrentMixer()) {
    const EngineSampleRate r = GetSampleRate();
    mixer->StartRecording(SAMPLE64(t), r.numerator, r.denominator, m_bytesPerSample.load());
  }
  card->Command(plat::kDspRecord);
  m_state = kRecording;
  return true;
}

void MykerinosEngine::PeriodicRoutine() {
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (!card) return;
  if (card->IsStalled()) UserWarning(u"The audio engine has stalled!!");
  int32_t syncSource;
  {
    std::lock_guard<std::mutex> lock(m_fieldLock);
    syncSource = m_syncSource;
  }
  if (syncSource != 0 && !card->IsInputLocked()) UserWarning(u"Cannot lock audio to input signal");
  if (m_settlePending.load()) {
    double now;
    {
      std::lock_guard<std::mutex> lock(m_positionLock);
      now = std::floor(CurrentTimeLocked());
    }
    // Two successive calls must see the same whole sample before the transport is parked. The
    // first notes, say, 48000; the second parks if it is still 48000, else it notes the new
    // position.
    if (m_settleSeen && now == m_settleTime) {
      card->Command(plat::kDspPark);
      m_settlePending = false;
      m_settleSeen = false;
    } else {
      m_settleTime = now;
      m_settleSeen = true;
    }
  }
}

// One step of the jog control, which also watches the input levels during a recording. Without a
// mixer it does neither.
void MykerinosEngine::Jog() {
  Ptr<MykerinosMixer> mixer = CurrentMixer();
  if (!mixer) return;
  std::shared_ptr<plat::DspCard> card = GetCard();
  double now;
  double target;
  {
    std::lock_guard<std::mutex> lock(m_positionLock);
    // The steering below works from the card's real position, not from a long interpolation.
    Rebase();
    now = m_basePosition;
    target = m_jogTarget;
  }
  if (card && m_state.load() == kRecording) {
    card->RefreshMeters(3);
    for (int32_t i = 0; i < GetNumInputChannels(); ++i) {
      float level = 0.0f;
      if (card->GetLevel(uint32_t(m_playStreams.load() + i), level)) {
        Mixer::DetectRecordTrigger(level, SAMPLE64(now), *mixer, i);
      }
    }
  }
  if (m_state.load() != kJogging) return;
  const double rate = GetSampleRate().Hertz();
  const double factor = m_speedFactor.load();
  // The place the transport will reach in 0.08 seconds at its present speed; the error is measured
  // from there to damp overshoot.
  const double p = now + kJogLookAhead * rate * factor;
  const double maximum = m_maxVarispeed.load();
  if (std::fabs(p - target) < kJogArrival && std::fabs(factor) < kJogSlowest) {
    // Arrived: the transport stands on the target itself, so that play goes on from
    // the position the engine reports.
    std::lock_guard<std::mutex> lock(m_positionLock);
    m_stoppedPosition = target;
    SetVarispeed(0.0);
    if (card) card->SetPosition(int64_t(target));
    m_speedFactor = 0.0f;
    m_state = kStopped;
    return;
  }
  const double e = target - p;
  // Moves a quarter of the way to the speed that would close the gap within the look-ahead. At
  // 48000 Hz, standing still and 7680 samples short, that speed is 7680 / 3840 = 2, so this step
  // gives 5000, half speed.
  const double speed = 10000.0 * (factor + (e / (kJogLookAhead * rate) - factor) * 0.25);
  if (speed < 0) {
    // Held to the card's fastest varispeed in either direction.
    const double f = std::max(speed / 10000.0, -maximum);
    m_speedFactor = float(f);
    SetVarispeed(-f);
    Transport(plat::kDspVarispeedBackward);
    m_direction = -1;
  } else {
    const double f = std::min(speed / 10000.0, maximum);
    m_speedFactor = float(f);
    SetVarispeed(f);
    Transport(plat::kDspVarispeedForward);
    m_direction = 1;
  }
}

// Only moves the target; Jog moves the transport. Offsets add up: starting at 48000, +100 and then
// -30 give 48070.
void MykerinosEngine::JogBy(int64_t offset) {
  std::lock_guard<std::mutex> lock(m_positionLock);
  if (m_state.load() != kJogging) {
    // Read before the state becomes kJogging: a stopped engine answers with its stopped position,
    // a jogging one interpolates from the base, which is set next.
    m_jogTarget = std::floor(CurrentTimeLocked());
    // The interpolation goes on from the same place at the same speed.
    m_basePosition = m_jogTarget;
    m_baseCounter = CurrentClock().Counter();
    m_state = kJogging;
  }
  m_jogTarget += double(offset);
  m_settlePending = false;
}

void MykerinosEngine::GetJogTarget(SAMPLE64& target) {
  std::lock_guard<std::mutex> lock(m_positionLock);
  target = SAMPLE64(m_state.load() == kJogging ? m_jogTarget : std::floor(CurrentTimeLocked()));
}

// Returns -1 on failure. Input meters come after those of the play streams: with 16 streams, input
// 2 is read at index 18.
float MykerinosEngine::UpdateVUData(int32_t channel, bool isOutput) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (!card || channel < 0) return -1.0f;
  // Channel 0 refreshes the meters for all the others, so a caller must ask for it first in each
  // round to get current levels.
  if (channel == 0 && !card->RefreshMeters(isOutput ? 7 : 3)) {
    LogMessage("Could not sync VU Data");
    return -1.0f;
  }
  float level = 0.0f;
  const uint32_t index = uint32_t(isOutput ? channel : channel + m_playStreams.load());
  if (!card->GetLevel(index, level)) {
    LogMessage("Could not get VU Data");
    return -1.0f;
  }
  return level;
}

bool MykerinosEngine::IsAudioLocked() {
  std::shared_ptr<plat::DspCard> card = GetCard();
  return card && card->LockStatus() == 1;
}

// In the same ten-thousandths as SetPlaySpeed: a factor of 2 gives 20000.
int32_t MykerinosEngine::GetMaxPlaySpeed() { return int32_t(std::lround(m_maxVarispeed.load() * 10000.0f)); }

bool MykerinosEngine::ArmInput(int32_t) {
  LogMessage("ARM NOT YET IMPLENETED");
  return false;
}

bool MykerinosEngine::DisarmInput(int32_t) {
  LogMessage("ARM NOT YET IMPLENETED");
  return false;
}

// The callback runs on the v-sync worker thread, not on the thread that sets it.
void MykerinosEngine::SetVsyncCallback(VsyncCallback callback) {
  std::lock_guard<std::mutex> lock(m_fieldLock);
  m_vsyncCallback = std::move(callback);
}

// Each count is checked against the card still open, so this comes before the shutdown; a negative
// or too large one keeps its old value.
bool MykerinosEngine::Restart(int32_t inputs, int32_t outputs, int32_t playStreams) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  if (card) {
    if (inputs >= 0 && uint32_t(inputs) <= card->LiveInputs()) m_inputs = inputs;
    if (outputs >= 0 && uint32_t(outputs) <= card->LiveOutputs()) m_outputs = outputs;
    if (playStreams >= 0 && uint32_t(playStreams) <= card->PlayStreams()) {
      m_playStreams = std::min(playStreams, MykerinosMixer::kSlots);
    }
  }
  ShutdownCard();
  const bool started = Start();
  if (Ptr<MykerinosMixer> mixer = CurrentMixer()) {
    // The counts are read again because Start lowers them when there is no daughter card.
    mixer->PhysicalOutputsChanged(GetNumInputChannels(), std::max(GetNumOutputChannels(), 1));
    mixer->Connect(GetCard(), m_playStreams.load());
  }
  return started;
}

double MykerinosEngine::GetPeakLoad() {
  std::shared_ptr<plat::DspCard> card = GetCard();
  return card ? card->Load() * 100.0 : 0.0;
}

void MykerinosEngine::ServeDataRequest(uint32_t stream, int64_t time, uint32_t count) {
  std::shared_ptr<plat::DspCard> card = GetCard();
  Ptr<MykerinosMixer> mixer = CurrentMixer();
  if (!card || count == 0) return;
  // Read once, so that the buffer's size and the format code agree even if the sample size is
  // changed meanwhile.
  const int32_t bytes = m_bytesPerSample.load();
  std::vector<uint8_t> buffer(size_t(count) * size_t(bytes), 0);
  // Without a mixer the zeroed buffer is submitted as it is, so the card's request is still
  // answered.
  if (mixer) mixer->FillStream(int32_t(stream), buffer.data(), SAMPLE64(time), int32_t(count), bytes);
  card->Submit(stream, plat::DspCard::FormatCode(bytes), time, count, buffer.data());
}

void MykerinosEngine::ServeRecordData(uint32_t stream, std::vector<uint8_t>& samples, int64_t time, uint32_t count) {
  m_dataArrived = true;
  Ptr<MykerinosMixer> mixer = CurrentMixer();
  if (!mixer) return;
  Mixer::RecordData(*mixer, int32_t(stream), samples.data(), int32_t(count), m_bytesPerSample.load(), SAMPLE64(time));
}

void MykerinosEngine::ServeRecordEnd(uint32_t stream) {
  if (Ptr<MykerinosMixer> mixer = CurrentMixer()) mixer->StopRecordingOnInput(int32_t(stream), false, nullptr);
  // The exchange makes the counter be saved once when several streams end together, and not at all
  // when no data arrived.
  if (m_dataArrived.exchange(false)) SaveMediaGuidCounter();
}

void MykerinosEngine::ServeVsync(uint64_t count) {
  VsyncCallback callback;
  uint64_t last;
  {
    std::lock_guard<std::mutex> lock(m_fieldLock);
    callback = m_vsyncCallback;
    last = m_lastInterrupt;
    m_lastInterrupt = count;
  }
  // Called on a copy outside the lock, so the callback may itself use methods that take
  // m_fieldLock.
  if (callback) {
    callback();
  } else {
    LogMessage("Unhandled V-Sync Interrupt");
  }
  // Zero means there was no interrupt before this one. After 10, a count of 13 reports 2 missed.
  if (last != 0 && count > last + 1) LogMessage("missed %d v-sync interrupts", int(count - last - 1));
}
