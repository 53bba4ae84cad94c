#include "mixer/AudioProcessor.h"

#include <atomic>

#include "mixer/ChannelPathParameterHandler.h"

namespace {
std::atomic<AudioProcessor*> g_current{nullptr};
}

AudioProcessor::AudioProcessor() { g_current.store(this, std::memory_order_release); }

AudioProcessor::~AudioProcessor() {
  AudioProcessor* self = this;
  g_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
  // The channel paths' handler must not outlive the processor it rebuilds.
  ChannelPathParameterHandler::ReleaseFor(this);
}

AudioProcessor* AudioProcessor::GetCurrent() { return g_current.load(std::memory_order_acquire); }

void AudioProcessor::SetCurrent(AudioProcessor* processor) { g_current.store(processor, std::memory_order_release); }

void AudioProcessor::ConnectInput(int32_t, ProcessorInput) {}
void AudioProcessor::DisconnectInput(ProcessorInput) {}
int32_t AudioProcessor::GetPhysicalChannel(int32_t, int32_t) { return -1; }
void AudioProcessor::ConnectPhysical(int32_t, int32_t, int32_t) {}
int32_t AudioProcessor::GetChainStart() { return -1; }
int32_t AudioProcessor::GetInsertSendChannel(int32_t, int32_t) { return -1; }
int32_t AudioProcessor::GetMatrixChannel(int32_t, int32_t) { return -1; }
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
