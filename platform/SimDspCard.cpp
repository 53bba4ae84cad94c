/*
 * Simulates a DSP audio card in software, with play streams, live inputs, a gain-matrix mixer, a
 * transport, meters, recording and a frame interrupt. ServeBlock does the central work: it asks
 * the playback sink for samples, waits for Submit to bring them, mixes them with the live inputs,
 * moves the position and hands armed inputs to the record sink. Blocks are served either by
 * RunBlocks on the caller's thread or by the threads of StartRunning. The other methods mostly
 * read or change the shared State under its lock. Locks are taken in the order serveLock,
 * sinkLock, lock, and sinks are called with sinkLock held but lock released.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DspCard.h"
#include "platform/ReplaceFile.h"

namespace plat {

// Inverse of BytesOfFormat for 1 to 4 bytes. A size outside 1 to 3 gives code 0, so 5 is answered
// like 4 and a caller can't detect a bad size from the result.
int32_t DspCard::FormatCode(int32_t bytesPerSample) {
  switch (bytesPerSample) {
    case 1:
      return 3;
    case 2:
      return 2;
    case 3:
      return 1;
    default:
      return 0;
  }
}

// The result 0 marks an unknown code. Submit and ArmRecord rely on it to refuse a format before a
// sample is read or written.
int32_t DspCard::BytesOfFormat(int32_t code) {
  switch (code) {
    case 3:
      return 1;
    case 2:
      return 2;
    case 1:
      return 3;
    case 0:
      return 4;
    default:
      return 0;
  }
}

namespace {

/// One sample of a format as a float in -1..1 (4 bytes: a float as it is).
float SampleOf(const uint8_t* p, int32_t code) {
  switch (code) {
    case 3:
      // 8-bit samples are unsigned with silence at 128: 0 gives -1.0, 128 gives 0 and 255 gives
      // 127/128.
      return float(int32_t(p[0]) - 128) / 128.0f;
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return float(v) / 32768.0f;
    }
    case 1: {
      // The three little-endian bytes go into the top of the word so that the shift back down
      // extends the sign. Bytes 00 00 80 make 0x80000000, which becomes -8388608 and so -1.0.
      const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
      return float(v) / 8388608.0f;
    }
    default: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Counterpart of SampleOf. It scales by the largest positive value, not by the power of two
// SampleOf divides by, so +1.0 can't overflow: in 16 bits it is stored as 32767 and reads back as
// 32767/32768.
void StoreSample(float v, uint8_t* p, int32_t code) {
  const float c = std::clamp(v, -1.0f, 1.0f);
  switch (code) {
    case 3:
      p[0] = uint8_t(std::lrint(c * 127.0f) + 128);
      return;
    case 2: {
      const int16_t s = int16_t(std::lrint(c * 32767.0f));
      std::memcpy(p, &s, 2);
      return;
    }
    case 1: {
      const int32_t s = int32_t(std::lrint(double(c) * 8388607.0));
      p[0] = uint8_t(s);
      p[1] = uint8_t(s >> 8);
      p[2] = uint8_t(s >> 16);
      return;
    }
    default:
      // The float format keeps v itself, not the clamped c, so values beyond full scale survive.
      std::memcpy(p, &v, 4);
  }
}

// Writes byte by byte, so the file is little-endian whatever the host's byte order. Write errors
// aren't returned here; CloseWavFile finds them through ferror.
void PutLe32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void PutLe16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  std::fwrite(b, 1, 2, f);
}

// Leaves room for the 60 header bytes that the RIFF size field counts besides the samples: 60 plus
// this limit is still below 2^32, so both 32-bit size fields hold.
constexpr uint64_t kMaxWavData = 0xFFFFFFFFull - 64;

}  // namespace

// Everything the card knows, kept behind m_state. The constructor brings the setup into range
// before the vectors are sized from it.
struct SimDspCard::State {
  explicit State(const SimDspCardSetup& s) : setup(s) {
    setup.playStreams = std::min(setup.playStreams, kMaxPlayStreams);
    setup.blockFrames = std::clamp<uint32_t>(setup.blockFrames, 16, 65536);
    // The frame rate is used as a divisor for the interrupt period, so zero or less is replaced.
    if (setup.framesPerSecond <= 0.0) setup.framesPerSecond = 25.0;
    // Without the daughter card there are no live inputs and at most two outputs, whatever the
    // setup asked for.
    if (!setup.daughterCard) {
      setup.liveInputs = 0;
      setup.liveOutputs = std::min<uint32_t>(setup.liveOutputs, 2);
    }
    outputs.resize(setup.liveOutputs);
  }

  // Changed only in the constructor, which is why methods read it without taking the lock.
  SimDspCardSetup setup;
  mutable std::mutex lock;  // guards everything below but the sinks' calls
  std::condition_variable submitted;
  bool open = false;
  bool attached = false;
  bool mixerMade = false;
  uint32_t mixerSources = 0;
  uint32_t mixerTargets = 0;
  int32_t syncSource = 0;
  int32_t rateCode = 6;  // 48000
  // Row per source, column per output: with 3 targets, source 2 into output 1 is at 2 * 3 + 1 = 7.
  std::vector<float> gains;  // [source * targets + output]
  std::vector<bool> outputEnabled;
  std::vector<bool> streamEnabled;
  // Peaks of the block served last. The shown copies below change only in RefreshMeters, so a
  // reader sees one consistent set between refreshes.
  std::vector<float> sourceLevels;
  std::vector<float> outputLevels;
  std::vector<float> shownSourceLevels;
  std::vector<float> shownOutputLevels;
  int32_t meterKind = 7;  // of the last refresh
  std::vector<int64_t> inputSources;  // per live input, the mixer input it feeds (-1 none)

  // Transport.
  int32_t command = kDspStop;
  double varispeed = 0.0;
  // Kept as a fraction because varispeed can move it by part of a sample per block. Rounding here
  // would make slow speeds drift or stand still.
  double position = 0.0;
  int64_t rangeStart = 0;
  int64_t rangeEnd = 0;
  bool rangeMode = false;
  // Each command that Command accepted, in order and with repeats.
  std::vector<int32_t> commands;

  // Sinks.
  DspPlaybackSink* playback = nullptr;
  DspRecordSink* record = nullptr;
  DspSynchroSink* synchro = nullptr;

  // The block in service: per stream the span asked for and what came.
  struct Pending {
    // True from the request until the block is mixed. Submit takes samples only while it is set.
    bool asked = false;
    bool arrived = false;
    int64_t time = 0;
    uint32_t count = 0;
    std::vector<float> samples;
  };
  std::vector<Pending> pending;
  // Atomic so that IsStalled can read it without the lock. It tells whether the last block went
  // without the samples of some stream it asked for.
  std::atomic<bool> stalled{false};
  uint64_t requests = 0;
  uint64_t lateRequests = 0;

  // Record.
  struct Armed {
    bool armed = false;
    bool started = false;
    int64_t at = 0;
    int32_t format = 2;
    bool punch = false;
    int64_t punchIn = 0;
    int64_t punchOut = 0;
  };
  std::vector<Armed> armed;
  std::function<float(uint32_t, int64_t)> inputSignal;

  // The card's own clock.
  int64_t cardFrames = 0;
  // In card frames, not seconds. Used only for blocks served outside real time; the running card
  // has a thread for the interrupt.
  double nextVsync = 0.0;
  std::atomic<uint64_t> vsyncs{0};

  // Outputs.
  std::vector<std::vector<float>> outputs;
  std::FILE* wav = nullptr;
  std::string wavPath;
  std::string wavPartPath;
  uint64_t wavBytes = 0;
  bool wavFull = false;

  // Real-time service.
  std::thread cardThread;
  std::thread vsyncThread;
  std::atomic<bool> running{false};
  std::mutex serveLock;  // one block at a time
  // Held around every call of a sink, and by Advise: once Advise returns, the sink it
  // replaced is called no more.
  std::mutex sinkLock;
};

// Sizes come from s.setup, which State has already limited, and not from the caller's setup, which
// may ask for more.
SimDspCard::SimDspCard(const SimDspCardSetup& setup) : m_state(std::make_unique<State>(setup)) {
  State& s = *m_state;
  s.pending.resize(s.setup.playStreams);
  s.streamEnabled.assign(s.setup.playStreams, false);
  s.armed.resize(s.setup.liveInputs);
  s.inputSources.assign(s.setup.liveInputs, -1);
}

// The threads must end first, since the card thread uses the State and writes to the WAV file. An
// open file is then finished and moved into place, but an error at this point reaches nobody.
SimDspCard::~SimDspCard() {
  StopRunning();
  std::string error;
  CloseWavFile(error);
}

bool SimDspCard::HasBoard() const { return m_state->setup.board; }
bool SimDspCard::HasHost() const { return m_state->setup.host; }

// Mode 2 needs the board and mode 0 the host; another mode needs neither.
bool SimDspCard::Open(int32_t mode) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (m_state->setup.openFails) return false;
  if (mode == 2 && !m_state->setup.board) return false;
  if (mode == 0 && !m_state->setup.host) return false;
  m_state->open = true;
  return true;
}

bool SimDspCard::SetManagerOption(int32_t) { return m_state->open; }
bool SimDspCard::StartControl() { return m_state->open; }
void SimDspCard::StopControl() {}

bool SimDspCard::SetSyncSource(int32_t source) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->syncSource = source;
  return true;
}

// Two answers: supported tells about the code and is set even on a closed card, while the return
// value tells whether the card is open.
bool SimDspCard::IsRateCodeSupported(int32_t code, bool& supported) {
  supported = code >= 0 && code <= 10;
  return m_state->open;
}

// The code is stored for GetRateCode. Block timing and the WAV header go by setup.rate.
bool SimDspCard::SetRateCode(int32_t code) {
  if (code < 0 || code > 10) return false;
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->rateCode = code;
  return true;
}

bool SimDspCard::HasDaughterCard() const { return m_state->setup.daughterCard; }
bool SimDspCard::ConfigureDaughterCard(const uint32_t (&)[12]) { return m_state->setup.daughterCard; }

// Needs an open card. All gains start at 0 and all outputs disabled, so nothing is heard until
// SetGain and EnableOutput are called. A second call discards the earlier gains, enabled outputs
// and levels.
bool SimDspCard::CreateMixer(uint32_t sources, uint32_t targets) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.setup.mixerFails || !s.open || sources > s.setup.playStreams + s.setup.liveInputs ||
      targets > s.setup.liveOutputs) {
    return false;
  }
  s.mixerMade = true;
  s.mixerSources = sources;
  s.mixerTargets = targets;
  s.gains.assign(size_t(sources) * targets, 0.0f);
  s.outputEnabled.assign(targets, false);
  s.sourceLevels.assign(sources, 0.0f);
  s.shownSourceLevels.assign(sources, 0.0f);
  s.outputLevels.assign(targets, 0.0f);
  s.shownOutputLevels.assign(targets, 0.0f);
  return true;
}

bool SimDspCard::Connect(const DspEndpoint& from, const DspEndpoint& to) {
  // The simulated card's routes are fixed but for the live inputs: play stream i is
  // mixer input i, mixer output i is live output i, and live input i is recorded on
  // record stream i; a live input feeds the mixer input it is connected to.
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  const bool valid =
      s.mixerMade &&
      (from.onMixer ? from.index < s.mixerTargets + s.setup.liveInputs
                    : from.index < std::max(s.setup.playStreams, s.setup.liveInputs)) &&
      (to.onMixer ? to.index < s.mixerSources : to.index < std::max(s.setup.liveOutputs, s.setup.liveInputs));
  // Only a live input led to a mixer input changes anything; other valid routes are just
  // confirmed. Each input has one destination, so connecting it again replaces the former one.
  if (valid && from.type == 1 && !from.onMixer && to.onMixer && from.index < s.inputSources.size()) {
    s.inputSources[from.index] = int64_t(to.index);
  }
  return valid;
}

bool SimDspCard::AttachMixer() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->attached = m_state->mixerMade;
  return m_state->attached;
}

bool SimDspCard::DetachMixer() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->attached = false;
  return true;
}

// Live inputs come first, then play streams, then a single 7: two inputs and three streams give 1,
// 1, 2, 2, 2, 7.
std::vector<int32_t> SimDspCard::SourceTypes() const {
  std::vector<int32_t> types(m_state->setup.liveInputs, 1);
  types.insert(types.end(), m_state->setup.playStreams, 2);
  types.push_back(7);
  return types;
}

std::vector<int32_t> SimDspCard::TargetTypes() const {
  std::vector<int32_t> types(m_state->setup.liveOutputs, 3);
  types.insert(types.end(), m_state->setup.liveInputs, 4);
  return types;
}

bool SimDspCard::IsInputLocked() const { return m_state->setup.inputLocked; }
uint32_t SimDspCard::LiveInputs() const { return m_state->setup.liveInputs; }
uint32_t SimDspCard::LiveOutputs() const { return m_state->setup.liveOutputs; }
uint32_t SimDspCard::PlayStreams() const { return m_state->setup.playStreams; }

bool SimDspCard::EnableOutput(uint32_t output) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (output >= m_state->mixerTargets) return false;
  m_state->outputEnabled[output] = true;
  return true;
}

bool SimDspCard::SetGain(uint32_t source, uint32_t output, float gain) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (source >= s.mixerSources || output >= s.mixerTargets) return false;
  s.gains[size_t(source) * s.mixerTargets + output] = gain;
  return true;
}

float SimDspCard::GetGain(uint32_t source, uint32_t output) const {
  const State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (source >= s.mixerSources || output >= s.mixerTargets) return 0.0f;
  return s.gains[size_t(source) * s.mixerTargets + output];
}

// The stream must also be a mixer source, because ServeBlock uses its number as the row in the
// gains. So CreateMixer has to come first.
bool SimDspCard::EnableStream(uint32_t stream) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  if (stream >= m_state->streamEnabled.size() || stream >= m_state->mixerSources) return false;
  m_state->streamEnabled[stream] = true;
  return true;
}

// Takes effect with the next request round; a block already in service still mixes the streams it
// asked for.
bool SimDspCard::StopStreams() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  std::fill(m_state->streamEnabled.begin(), m_state->streamEnabled.end(), false);
  return true;
}

bool SimDspCard::IsStreamEnabled(uint32_t stream) const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return stream < m_state->streamEnabled.size() && m_state->streamEnabled[stream];
}

bool SimDspCard::SetMixerOption(int32_t) { return m_state->mixerMade; }
bool SimDspCard::SetUpInput(uint32_t input) { return input < m_state->setup.liveInputs; }

// The share of play streams that are enabled, not a measured time: 4 of 16 give 0.25. A card
// without streams reports 0 and avoids the division.
double SimDspCard::Load() const {
  const State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.setup.playStreams == 0) return 0.0;
  const auto enabled = std::count(s.streamEnabled.begin(), s.streamEnabled.end(), true);
  return double(enabled) / double(s.setup.playStreams);
}

// Sets the transport directly, so Commands shows no entry for it.
bool SimDspCard::StopMixer() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->command = kDspStop;
  std::fill(m_state->streamEnabled.begin(), m_state->streamEnabled.end(), false);
  return true;
}

// Takes a snapshot of the last block's peaks, of the outputs for kind 7 and of the sources for
// another kind. GetLevel reads that snapshot, so refresh the wanted kind first.
bool SimDspCard::RefreshMeters(int32_t kind) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.mixerMade) return false;
  if (kind == 7) {
    s.shownOutputLevels = s.outputLevels;
  } else {
    s.shownSourceLevels = s.sourceLevels;
  }
  s.meterKind = kind;
  return true;
}

bool SimDspCard::GetLevel(uint32_t channel, float& level) const {
  const State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  // Outputs and sources share the channel numbers; the last refresh says which.
  const std::vector<float>& levels = s.meterKind == 7 ? s.shownOutputLevels : s.shownSourceLevels;
  if (channel >= levels.size()) return false;
  level = levels[channel];
  return true;
}

// Changes the transport, and ends recording when it leaves the record command. Because sinkLock is
// held throughout, a sink must not call this, or an Advise method, from its callback: the thread
// would wait for itself. An unknown command is refused before it is logged.
bool SimDspCard::Command(int32_t command) {
  State& s = *m_state;
  std::vector<uint32_t> ended;
  DspRecordSink* sink = nullptr;
  std::lock_guard<std::mutex> calls(s.sinkLock);
  {
    std::lock_guard<std::mutex> lock(s.lock);
    if (command != kDspStop && command != kDspPlay && command != kDspRecord && command != kDspPark &&
        command != kDspVarispeedForward && command != kDspVarispeedBackward) {
      return false;
    }
    s.commands.push_back(command);
    // Leaving record disarms every input, so each must be armed again for the next take. A record
    // command repeated during recording keeps them armed.
    if (s.command == kDspRecord && command != kDspRecord) {
      for (uint32_t i = 0; i < s.armed.size(); ++i) {
        if (s.armed[i].armed) ended.push_back(i);
        s.armed[i] = State::Armed();
      }
      sink = s.record;
    }
    s.command = command;
  }
  // OnEnd runs after the lock is released, so the sink can ask the card for its position or
  // levels.
  if (sink) {
    for (uint32_t i : ended) sink->OnEnd(i);
  }
  return true;
}

// The factor is a magnitude; direction comes from the forward or backward command. NaN and
// infinity are refused because they would spoil the position for good, and a negative factor
// becomes 0.
bool SimDspCard::SetVarispeed(double factor) {
  if (!std::isfinite(factor)) return false;
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->varispeed = std::clamp(factor, 0.0, m_state->setup.maxVarispeed);
  return true;
}

bool SimDspCard::GetPosition(int64_t& position) const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  // Floor, not truncation, so that -0.5 gives -1 and positions round the same way on both sides of
  // zero.
  position = int64_t(std::floor(m_state->position));
  return true;
}

bool SimDspCard::SetPosition(int64_t position) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->position = double(position);
  return true;
}

// An empty range, with start equal to end, is accepted. ServeBlock looks at the end only, and only
// while range mode is on.
bool SimDspCard::SetRange(int64_t start, int64_t end) {
  if (end < start) return false;
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->rangeStart = start;
  m_state->rangeEnd = end;
  return true;
}

bool SimDspCard::SetRangeMode(bool on) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->rangeMode = on;
  return true;
}

double SimDspCard::MaxVarispeed() const { return m_state->setup.maxVarispeed; }

bool SimDspCard::AdviseSynchro(DspSynchroSink* sink) {
  std::lock_guard<std::mutex> calls(m_state->sinkLock);
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->synchro = sink;
  return true;
}

bool SimDspCard::StartDiagnostics() { return true; }
bool SimDspCard::IsStalled() const { return m_state->stalled.load(); }
int32_t SimDspCard::LockStatus() const { return m_state->setup.inputLocked ? 1 : 0; }

bool SimDspCard::AdvisePlayback(DspPlaybackSink* sink) {
  std::lock_guard<std::mutex> calls(m_state->sinkLock);
  std::lock_guard<std::mutex> lock(m_state->lock);
  // Wakes a ServeBlock that waits for samples nobody will send now. The lock is still held, so
  // when the waiter checks again it already sees the null sink.
  if (!sink) m_state->submitted.notify_all();
  m_state->playback = sink;
  return true;
}

// Answers one OnDataRequest, from within the callback or from another thread; it takes only the
// lock, which is free during the call. Stream, time and count must match the request exactly, and
// a second answer is refused. Samples are turned into floats here, so the mixer knows one format
// only.
bool SimDspCard::Submit(uint32_t stream, int32_t format, int64_t time, uint32_t count, const void* data) {
  State& s = *m_state;
  const int32_t bytes = BytesOfFormat(format);
  if (bytes == 0 || (data == nullptr && count > 0)) return false;
  std::lock_guard<std::mutex> lock(s.lock);
  if (stream >= s.pending.size()) return false;
  State::Pending& p = s.pending[stream];
  // Only the answer to the request in service is taken; a late one is dropped.
  if (!p.asked || p.arrived || p.time != time || p.count != count) return false;
  p.samples.resize(count);
  const uint8_t* bytesIn = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < count; ++i) p.samples[i] = SampleOf(bytesIn + size_t(i) * size_t(bytes), format);
  p.arrived = true;
  s.submitted.notify_all();
  return true;
}

// Prepares an input; data flows only once the transport is in record. Arming again overwrites the
// earlier settings, and punchIn and punchOut matter only with punch set.
bool SimDspCard::ArmRecord(uint32_t input, int64_t at, int32_t format, bool punch, int64_t punchIn, int64_t punchOut,
                           int32_t) {
  State& s = *m_state;
  if (BytesOfFormat(format) == 0) return false;
  std::lock_guard<std::mutex> lock(s.lock);
  if (input >= s.armed.size()) return false;
  State::Armed& a = s.armed[input];
  a.armed = true;
  a.started = false;
  a.at = at;
  a.format = format;
  a.punch = punch;
  a.punchIn = punchIn;
  a.punchOut = punchOut;
  return true;
}

bool SimDspCard::AdviseRecord(DspRecordSink* sink) {
  std::lock_guard<std::mutex> calls(m_state->sinkLock);
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->record = sink;
  return true;
}

// Serves one block in steps: work out the timeline span, ask the sink, wait, mix, record, move the
// transport, write the outputs, then call the record and interrupt sinks. serveLock keeps
// RunBlocks and the card thread from serving at once. A stopped card still runs its clock and
// mixes the live inputs.
void SimDspCard::ServeBlock(bool realTime) {
  State& s = *m_state;
  std::lock_guard<std::mutex> serve(s.serveLock);
  const uint32_t frames = s.setup.blockFrames;
  double factor = 0.0;
  double start = 0.0;
  int64_t spanStart = 0;
  uint32_t span = 0;
  std::vector<uint32_t> asked;
  DspPlaybackSink* playback = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    switch (s.command) {
      case kDspPlay:
      case kDspRecord:
        factor = 1.0;
        break;
      case kDspVarispeedForward:
        factor = s.varispeed;
        break;
      case kDspVarispeedBackward:
        factor = -s.varispeed;
        break;
      default:
        factor = 0.0;
    }
    start = s.position;
    if (factor != 0.0) {
      // The block covers |factor| x frames timeline samples; backwards, those before
      // the position.
      const double from = factor > 0 ? start : start + factor * frames;
      // Backwards at 0.5 with 512 frames from position 1000, the span runs from 744 up to 1000,
      // which is 256 samples. The sink gets ascending timeline samples in both directions.
      spanStart = int64_t(std::floor(from));
      const int64_t to = int64_t(std::floor(factor > 0 ? start + factor * frames : start));
      // At very slow speeds the span can round to nothing: 16 frames at 0.01 cover 0.16 samples.
      // Asking for at least one keeps p.count - 1 below from wrapping.
      span = uint32_t(std::max<int64_t>(to - spanStart, 1));
      playback = s.playback;
      for (uint32_t k = 0; k < s.pending.size(); ++k) {
        State::Pending& p = s.pending[k];
        // Clears the previous block's samples and flags, so old data can't be taken for the new
        // answer.
        p = State::Pending{};
        if (!s.streamEnabled[k] || playback == nullptr) continue;
        p.asked = true;
        p.time = spanStart;
        p.count = span;
        asked.push_back(k);
      }
      s.requests += asked.size();
    }
  }
  // Ask outside the lock: a sink may submit at once.
  const uint32_t values[4] = {0, 0, 0, 0};
  {
    std::lock_guard<std::mutex> calls(s.sinkLock);
    {
      std::lock_guard<std::mutex> lock(s.lock);
      // Read again under sinkLock, because an Advise may have replaced the sink since the span was
      // worked out. From here to the end of the calls it can't change.
      playback = s.playback;
    }
    for (uint32_t k : asked) {
      if (playback) playback->OnDataRequest(k, values, spanStart, span);
    }
  }

  std::vector<std::vector<float>> mixed(s.setup.liveOutputs, std::vector<float>(frames, 0.0f));
  std::vector<float> inputBlock;
  std::vector<uint32_t> toRecord;
  DspRecordSink* recordSink = nullptr;
  int64_t recordTime = 0;
  bool fire = false;
  {
    std::unique_lock<std::mutex> lock(s.lock);
    // In real time the sink gets one block's duration, at least 1 ms: 512 frames at 48000 give 10
    // ms after truncation.
    const auto wait = std::chrono::milliseconds(
        realTime ? std::max<int64_t>(1, int64_t(1000.0 * frames / s.setup.rate)) : s.setup.requestWaitMs);
    // The wait releases the lock, which lets Submit in. With nothing asked the condition holds at
    // once, so a stopped card doesn't wait.
    s.submitted.wait_for(lock, wait, [&] {
      if (s.playback == nullptr) return true;
      for (uint32_t k : asked) {
        if (!s.pending[k].arrived) return false;
      }
      return true;
    });
    bool late = false;
    std::fill(s.sourceLevels.begin(), s.sourceLevels.end(), 0.0f);
    const uint32_t targets = s.mixerTargets;
    // Every source into every output at its gain, in source order.
    for (uint32_t k : asked) {
      State::Pending& p = s.pending[k];
      // A late stream is left out, so it is silent for this block and its level stays 0.
      if (!p.arrived) {
        late = true;
        ++s.lateRequests;
        continue;
      }
      for (uint32_t o = 0; o < targets && o < mixed.size(); ++o) {
        const float g = s.gains[size_t(k) * targets + o];
        if (!s.outputEnabled[o]) continue;
        for (uint32_t i = 0; i < frames; ++i) {
          // Nearest-sample step through the span (the identity at normal speed).
          uint64_t idx = factor > 0 ? uint64_t(double(i) * factor) : uint64_t(double(frames - 1 - i) * -factor);
          // Needed when the span was rounded down: 16 frames at 0.3 from position 0 ask for 4
          // samples, but frame 15 would read index 4.
          idx = std::min<uint64_t>(idx, p.count - 1);
          // The sum isn't clipped, so outputs and their levels may go beyond 1.
          mixed[o][i] += g * p.samples[idx];
        }
      }
      float peak = 0.0f;
      for (float v : p.samples) peak = std::max(peak, std::fabs(v));
      if (k < s.sourceLevels.size()) s.sourceLevels[k] = peak;
      p.asked = false;
    }
    // Closes the requests of late streams too. A Submit that comes after this is refused.
    for (State::Pending& p : s.pending) p.asked = false;
    s.stalled.store(late);
    // Live inputs.
    inputBlock.assign(size_t(s.setup.liveInputs) * frames, 0.0f);
    if (s.inputSignal) {
      for (uint32_t in = 0; in < s.setup.liveInputs; ++in) {
        // The signal gets the card's clock, not the timeline position, so it runs on while the
        // transport is stopped. It is called under the lock and must not call back into methods
        // that take it.
        for (uint32_t i = 0; i < frames; ++i) inputBlock[size_t(in) * frames + i] = s.inputSignal(in, s.cardFrames + i);
      }
    }
    for (uint32_t in = 0; in < s.setup.liveInputs; ++in) {
      // The connection may date from an earlier, larger mixer, so its source number is checked
      // against the present one.
      if (s.inputSources[in] < 0 || s.inputSources[in] >= int64_t(s.mixerSources)) continue;
      const uint32_t source = uint32_t(s.inputSources[in]);
      float peak = 0.0f;
      for (uint32_t o = 0; o < targets && o < mixed.size(); ++o) {
        const float g = s.gains[size_t(source) * targets + o];
        if (!s.outputEnabled[o]) continue;
        for (uint32_t i = 0; i < frames; ++i) mixed[o][i] += g * inputBlock[size_t(in) * frames + i];
      }
      // Measured before the gain, as for the play streams.
      for (uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(inputBlock[size_t(in) * frames + i]));
      s.sourceLevels[source] = peak;
    }
    for (uint32_t o = 0; o < s.outputLevels.size() && o < mixed.size(); ++o) {
      float peak = 0.0f;
      for (float v : mixed[o]) peak = std::max(peak, std::fabs(v));
      s.outputLevels[o] = peak;
    }
    // Recording: the armed inputs' blocks from their start on.
    if (s.command == kDspRecord && s.record) {
      recordSink = s.record;
      recordTime = int64_t(std::floor(start));
      for (uint32_t in = 0; in < s.armed.size(); ++in) {
        State::Armed& a = s.armed[in];
        if (!a.armed) continue;
        // A block that touches the punch range is delivered whole. With 512 frames and punchIn
        // 1000, the block at 0 is skipped and the one at 512 is passed on from its first sample.
        if (a.punch && (recordTime + frames <= a.punchIn || recordTime >= a.punchOut)) continue;
        a.started = true;
        toRecord.push_back(in);
      }
    }
    // The transport moves on.
    s.position = start + factor * frames;
    // Only forward motion stops at the end. From 900 with the end at 1000, a 512-frame block would
    // reach 1412; the position is set back to 1000, though the block was mixed in full.
    if (s.rangeMode && factor > 0 && s.position >= double(s.rangeEnd)) {
      s.position = double(s.rangeEnd);
      s.command = kDspStop;
    }
    s.cardFrames += frames;
    // At 48000 and 25 frames per second the step is 1920 card frames. With 512-frame blocks the
    // first interrupt comes after block 1 and the next after block 4, at 2048.
    if (!realTime && double(s.cardFrames) >= s.nextVsync) {
      s.nextVsync += double(s.setup.rate) / s.setup.framesPerSecond;
      fire = true;
    }
    // The outputs.
    for (uint32_t o = 0; o < mixed.size(); ++o) s.outputs[o].insert(s.outputs[o].end(), mixed[o].begin(), mixed[o].end());
    if (s.wav && !s.wavFull) {
      const uint64_t bytes = uint64_t(frames) * mixed.size() * 4;
      // A block that doesn't fit is dropped whole, and so are all later ones, so the file ends on
      // a complete frame.
      if (s.wavBytes + bytes > kMaxWavData) {
        s.wavFull = true;
      } else {
        std::vector<float> interleaved(size_t(frames) * mixed.size());
        for (uint32_t i = 0; i < frames; ++i) {
          for (size_t o = 0; o < mixed.size(); ++o) interleaved[size_t(i) * mixed.size() + o] = mixed[o][i];
        }
        // A short write also sets the stream's error flag, which makes CloseWavFile report the
        // failure.
        if (std::fwrite(interleaved.data(), 4, interleaved.size(), s.wav) != interleaved.size()) s.wavFull = true;
        s.wavBytes += bytes;
      }
    }
  }
  if (recordSink) {
    std::lock_guard<std::mutex> calls(s.sinkLock);
    {
      std::lock_guard<std::mutex> lock(s.lock);
      // recordSink so far only told that there is something to deliver. The pointer to call is
      // read again under sinkLock, as it may have been replaced or cleared.
      recordSink = s.record;
    }
    std::vector<uint8_t> block;
    for (uint32_t in : toRecord) {
      int32_t format = 2;
      {
        std::lock_guard<std::mutex> lock(s.lock);
        format = s.armed[in].format;
      }
      const int32_t bytes = BytesOfFormat(format);
      block.assign(size_t(frames) * size_t(bytes), 0);
      for (uint32_t i = 0; i < frames; ++i) {
        // What is recorded is the input signal itself, before the mixer's gains.
        StoreSample(inputBlock[size_t(in) * frames + i], block.data() + size_t(i) * size_t(bytes), format);
      }
      if (recordSink) recordSink->OnData(in, values, block.data(), recordTime, frames);
    }
  }
  // Comes last because FireVsync takes sinkLock and the lock itself, and neither may be held here.
  if (fire) FireVsync();
}

// Serves blocks as fast as the sinks answer, on the caller's thread, with up to requestWaitMs of
// waiting per block.
void SimDspCard::RunBlocks(uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) ServeBlock(false);
}

// The exchange lets only one caller start the threads; a call while the card runs returns false.
// StopRunning must follow before the next start.
bool SimDspCard::StartRunning() {
  State& s = *m_state;
  if (s.running.exchange(true)) return false;
  s.cardThread = std::thread([this] {
    State& st = *m_state;
    const auto period = std::chrono::duration<double>(double(st.setup.blockFrames) / st.setup.rate);
    auto next = std::chrono::steady_clock::now();
    while (st.running.load()) {
      ServeBlock(true);
      // The deadline advances by a fixed period instead of counting from now, so delays don't add
      // up: after a slow block the next ones follow without sleep until the card has caught up.
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
    }
  });
  s.vsyncThread = std::thread([this] {
    State& st = *m_state;
    const auto period = std::chrono::duration<double>(1.0 / st.setup.framesPerSecond);
    auto next = std::chrono::steady_clock::now();
    while (st.running.load()) {
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
      std::this_thread::sleep_until(next);
      // Checked again after the sleep, so a stop in the meantime isn't followed by another
      // interrupt.
      if (st.running.load()) FireVsync();
    }
  });
  return true;
}

// Waits for both threads to finish their current block or sleep. It must not be called from a sink
// on one of these threads, since a thread can't join itself. Without a start, or a second time, it
// does nothing.
void SimDspCard::StopRunning() {
  State& s = *m_state;
  s.running.store(false);
  if (s.cardThread.joinable()) s.cardThread.join();
  if (s.vsyncThread.joinable()) s.vsyncThread.join();
}

void SimDspCard::FireVsync() {
  State& s = *m_state;
  std::lock_guard<std::mutex> calls(s.sinkLock);
  DspSynchroSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(s.lock);
    sink = s.synchro;
  }
  // Counted while sinkLock is held, so the sink sees the numbers in order, starting at 1.
  // Interrupts without a sink are counted too.
  const uint64_t count = s.vsyncs.fetch_add(1) + 1;
  if (sink) sink->OnInterrupt(count);
}

// An empty function makes the live inputs silent.
void SimDspCard::SetInputSignal(std::function<float(uint32_t, int64_t)> value) {
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->inputSignal = std::move(value);
}

// Returns a copy of everything mixed since the last ClearOutputs, or an empty vector for an
// unknown output.
std::vector<float> SimDspCard::GetOutput(uint32_t output) const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return output < m_state->outputs.size() ? m_state->outputs[output] : std::vector<float>();
}

void SimDspCard::ClearOutputs() {
  std::lock_guard<std::mutex> lock(m_state->lock);
  for (auto& o : m_state->outputs) o.clear();
}

bool SimDspCard::OpenWavFile(const std::string& path, std::string& error) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (s.wav) {
    error = "a WAV file is already open";
    return false;
  }
  if (s.setup.liveOutputs == 0) {
    error = "the card has no outputs";
    return false;
  }
  // Written beside the target under a temporary name and moved into place whole.
  s.wavPartPath = PartialFileFor(path);
  // The x makes the open fail if the temporary file already exists, so another writer's file isn't
  // overwritten.
  s.wav = std::fopen(s.wavPartPath.c_str(), "wbx");
  if (!s.wav) {
    error = "cannot create " + s.wavPartPath + ": " + std::strerror(errno);
    return false;
  }
  s.wavPath = path;
  s.wavBytes = 0;
  s.wavFull = false;
  // Holds the place of the final header: 12 bytes for RIFF and WAVE, 8 + 40 for the format chunk
  // and 8 for the data chunk make 68. CloseWavFile must write exactly as many, or it would cut
  // into the samples.
  std::vector<uint8_t> header(44 + 24, 0);  // written again at the close
  std::fwrite(header.data(), 1, header.size(), s.wav);
  return true;
}

// Rewrites the header now that the data size is known, then moves the file into place. Without an
// open file it succeeds at once, so a repeated close and the destructor are harmless.
bool SimDspCard::CloseWavFile(std::string& error) {
  State& s = *m_state;
  std::lock_guard<std::mutex> lock(s.lock);
  if (!s.wav) return true;
  const uint16_t channels = uint16_t(s.setup.liveOutputs);
  const uint32_t rate = s.setup.rate;
  std::fseek(s.wav, 0, SEEK_SET);
  // RIFF, WAVE_FORMAT_EXTENSIBLE with IEEE float, then the data.
  std::fwrite("RIFF", 1, 4, s.wav);
  // The size of everything after this field: WAVE, the format chunk with its head, the data
  // chunk's head and the samples.
  PutLe32(s.wav, uint32_t(4 + 8 + 40 + 8 + s.wavBytes));
  std::fwrite("WAVEfmt ", 1, 8, s.wav);
  PutLe32(s.wav, 40);
  PutLe16(s.wav, 0xFFFE);
  PutLe16(s.wav, channels);
  PutLe32(s.wav, rate);
  // Bytes per second and then bytes per frame: two channels at 48000 give 384000 and 8.
  PutLe32(s.wav, rate * channels * 4);
  PutLe16(s.wav, uint16_t(channels * 4));
  PutLe16(s.wav, 32);
  // Size of the extension that follows: 2 bytes of valid bits, 4 of channel mask and 16 of
  // subtype.
  PutLe16(s.wav, 22);
  PutLe16(s.wav, 32);
  // One bit per channel: 2 channels give 3 and 8 give 255. From 18 channels on, the mask is 0 and
  // assigns no speakers.
  PutLe32(s.wav, channels < 18 ? (1u << channels) - 1 : 0);  // the first speakers in order
  // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
  const uint8_t subtype[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::fwrite(subtype, 1, 16, s.wav);
  std::fwrite("data", 1, 4, s.wav);
  PutLe32(s.wav, uint32_t(s.wavBytes));
  // Flushed before the check, so that errors of still buffered data, and earlier ones from
  // ServeBlock, count as well.
  const bool ok = std::fflush(s.wav) == 0 && !std::ferror(s.wav);
  std::fclose(s.wav);
  s.wav = nullptr;
  if (!ok || !plat::ReplaceWithFile(s.wavPartPath, s.wavPath)) {
    error = "cannot write " + s.wavPath;
    std::remove(s.wavPartPath.c_str());
    return false;
  }
  return true;
}

uint64_t SimDspCard::Requests() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->requests;
}

uint64_t SimDspCard::LateRequests() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->lateRequests;
}

std::vector<int32_t> SimDspCard::Commands() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->commands;
}

double SimDspCard::GetVarispeed() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->varispeed;
}

bool SimDspCard::IsAttached() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->attached;
}

bool SimDspCard::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->open;
}

int32_t SimDspCard::GetSyncSource() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->syncSource;
}

int32_t SimDspCard::GetRateCode() const {
  std::lock_guard<std::mutex> lock(m_state->lock);
  return m_state->rateCode;
}

uint64_t SimDspCard::VsyncCount() const { return m_state->vsyncs.load(); }

}  // namespace plat
