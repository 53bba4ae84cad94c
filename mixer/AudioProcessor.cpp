/*
 * Creates, owns and tears down the processors of one console and passes metering, record channel
 * and sample rate requests on to them. The members stay null before CreateProcessors and after
 * DestroyProcessors, so each forwarding method tests its member first. An atomic pointer names the
 * current processor for the routing endpoints. The engine operations at the end are neutral
 * defaults for a derived class to override.
 */
#include "mixer/AudioProcessor.h"

#include <atomic>

#include "base/FunctionTimer.h"
#include "mixer/AudioProcessorDynamics.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorMatrix.h"
#include "mixer/AudioProcessorMetering.h"
#include "mixer/AudioProcessorTrackMonitor.h"
#include "mixer/AudioRouter.h"
#include "mixer/ChannelPathParameterHandler.h"
#include "mixer/AudioProcessorPluginHost.h"
#include "mixer/OscillatorControl.h"

namespace {
// Does not own the processor. The release stores pair with the acquire load in GetCurrent, so a
// thread that sees the pointer also sees what was written before it was stored.
std::atomic<AudioProcessor*> g_current{nullptr};
}

AudioProcessor::AudioProcessor() { g_current.store(this, std::memory_order_release); }

AudioProcessor::~AudioProcessor() {
  // The derived part is already gone here, so virtual calls made back during this teardown reach
  // this class's defaults. A derived class that needs its overrides then has to call
  // DestroyProcessors in its own destructor.
  DestroyProcessors();
  AudioProcessor* self = this;
  // Clears the pointer only if it still names this object. If A is built and then B, destroying A
  // leaves B current.
  g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // The channel paths' handler must not outlive the processor it rebuilds.
  ChannelPathParameterHandler::ReleaseFor(this);
}

// Each processor is made only when missing, so a repeated call keeps the existing ones, but
// OnProcessorsCreated runs every time.
void AudioProcessor::CreateProcessors() {
  if (!m_matrix) m_matrix = std::make_unique<AudioProcessorMatrix>(this);
  if (!m_metering) m_metering = std::make_unique<AudioProcessorMetering>(this);
  // Noted before the registry is made, because afterwards the pointer no longer tells whether it
  // is new. The scan itself waits until EQ and dynamics exist, and a repeated call does not scan
  // again.
  const bool scan = !m_pluginHosts;
  if (!m_pluginHosts) m_pluginHosts = std::make_unique<PluginHostRegistry>();
  if (!m_eq) m_eq = std::make_unique<AudioProcessorEq>(this);
  if (!m_dynamics) m_dynamics = std::make_unique<AudioProcessorDynamics>(this);
  if (scan) m_pluginHosts->ScanPlugins();
  if (!m_trackMonitor) m_trackMonitor = std::make_unique<AudioProcessorTrackMonitor>(this);
  if (!m_oscillator) m_oscillator = std::make_unique<OscillatorControl>(this);
  OnProcessorsCreated();
}

// The order is spelled out because automatic destruction would run in reverse declaration order,
// with metering next to last. Resetting an empty pointer does nothing, so the destructor may call
// this after an earlier call.
void AudioProcessor::DestroyProcessors() {
  m_metering.reset();  // its thread stops first
  m_eq.reset();
  m_matrix.reset();
  m_dynamics.reset();
  m_trackMonitor.reset();
  m_pluginHosts.reset();
  m_oscillator.reset();
}

StudioModel& AudioProcessor::Model() const { return AudioRouter::GetInstance().Model(); }

void AudioProcessor::OnProcessorsCreated() {}

// Answers true even when neither processor exists. The rate is not stored here, so processors
// created later do not get it from this call.
bool AudioProcessor::SetSampleRate(double rate) {
  if (m_eq) {
    FunctionTimer timer("AudioProcessor::SetSampleRate EQ");
    m_eq->SetSampleRate(rate);
  }
  if (m_dynamics) {
    FunctionTimer timer("AudioProcessor::SetSampleRate Dynamics");
    m_dynamics->SetSampleRate(rate);
  }
  return true;
}

bool AudioProcessor::GetAverageLevel(int32_t meter, float& level) {
  // Meter 3 is asked for as 203. Without metering, level keeps the caller's value.
  return m_metering ? m_metering->GetAverageLevel(meter + 200, level) : false;
}

void AudioProcessor::BeginScaleMarks(ScaleMarkIterator& it, int32_t height, int32_t maximum) {
  if (m_metering) m_metering->BeginScaleMarks(it, height, maximum);
}

bool AudioProcessor::NextScaleMark(ScaleMarkIterator& it, int32_t& pixel, const char16_t*& label, float* position,
                                   float* level) {
  return m_metering ? m_metering->NextScaleMark(it, pixel, label, position, level) : false;
}

bool AudioProcessor::SetScaleZones(int32_t height) { return m_metering ? m_metering->SetScaleZones(height) : false; }

void AudioProcessor::SetTrackRecordChannel(int32_t track, int32_t recordChannel) {
  // Without a matrix the assignment is dropped, not remembered for later.
  if (m_matrix) m_matrix->SetRecordChannel(track, recordChannel);
}

const char16_t* GetChannelLabel(int32_t leg, int32_t format) {
  // The row is the format and also its number of legs, from 2 to 8; rows 0 and 1 have none. The
  // same leg can differ by format: leg 4 is RS in format 6 but CS in format 7. Unfilled places are
  // null.
  static const char16_t* const kLabels[9][8] = {
      {},
      {},
      {u"L", u"R"},
      {u"L", u"C", u"R"},
      {u"L", u"C", u"R", u"S"},
      {u"L", u"C", u"R", u"LS", u"RS"},
      {u"L", u"C", u"R", u"LS", u"RS", u"LFE"},
      {u"L", u"C", u"R", u"LS", u"CS", u"RS", u"LFE"},
      {u"L", u"C", u"R", u"LS", u"RS", u"LC", u"RC", u"LFE"},
  };
  // The range tests come first so that the table is never indexed outside its bounds. Leg 2 of
  // format 2 is in range but null, and gives the empty string.
  if (format < 0 || format > 8 || leg < 0 || leg > 7 || kLabels[format][leg] == nullptr) return u"";
  return kLabels[format][leg];
}

AudioProcessor* AudioProcessor::GetCurrent() { return g_current.load(std::memory_order_acquire); }

void AudioProcessor::SetCurrent(AudioProcessor* processor) { g_current.store(processor, std::memory_order_release); }

void AudioProcessor::ConnectInput(int32_t, ProcessorInput) {}
void AudioProcessor::DisconnectInput(ProcessorInput) {}
int32_t AudioProcessor::GetPhysicalChannel(int32_t, int32_t) { return -1; }
void AudioProcessor::ConnectPhysical(int32_t, int32_t, int32_t) {}
int32_t AudioProcessor::GetChainStart() { return -1; }
// An insert send then reports -1, the same answer as with no current processor.
int32_t AudioProcessor::GetInsertSendChannel(int32_t, int32_t) { return -1; }
int32_t AudioProcessor::GetMatrixChannel(int32_t, int32_t) { return -1; }
// The defaults that answer false leave their reference arguments unwritten, so callers have to
// test the result before using them.
bool AudioProcessor::GetModuleChannel(int32_t, int32_t&, int32_t&) { return false; }
int32_t AudioProcessor::GetResourceIndex(int32_t, int32_t) { return -1; }
int32_t AudioProcessor::GetEqIndex(int32_t, int32_t, int32_t) { return -1; }
int32_t AudioProcessor::AllocateEqIndex(int32_t, int32_t, int32_t, int32_t) { return -1; }
void AudioProcessor::FreeEqIndex(int32_t) {}
int32_t AudioProcessor::GetChannelIndex(int32_t, int32_t, int32_t) { return -1; }
int32_t AudioProcessor::AllocateChannelIndex(int32_t, int32_t, int32_t, int32_t) { return -1; }
void AudioProcessor::FreeChannelIndex(int32_t) {}
void AudioProcessor::SetCrosspoint(int32_t, int32_t, int32_t, bool, bool) {}
void AudioProcessor::SetMonitorGain(int32_t, int32_t, int32_t, bool) {}
void AudioProcessor::SetBridgeGain(int32_t, int32_t, int32_t) {}
void AudioProcessor::SetRecordLevel(int32_t, int32_t, int32_t) {}
void AudioProcessor::WriteDspWord(int32_t, double, int32_t) {}
void AudioProcessor::SetOscillator(int32_t, int32_t) {}
void AudioProcessor::MonitorStyleChanged(int32_t) {}
void AudioProcessor::WriteEqCoefficient(int32_t, int32_t, int32_t, double, int32_t) {}
int32_t AudioProcessor::GetHardwareEqBands() { return 0; }
bool AudioProcessor::GetEqLocation(int32_t, int32_t&, int32_t&, int32_t&) { return false; }
bool AudioProcessor::ReadMeterLevels(int32_t, float*, int32_t&, const int32_t*) { return false; }
bool AudioProcessor::ReadPhaseMeter(float&) { return false; }
bool AudioProcessor::ReadVuMeters(float&, float&) { return false; }
bool AudioProcessor::ReadGainReduction(int32_t, float&, float&, float&) { return false; }
