#include "media/audio/SingleChannelSampleRateConvertor.h"

#include <cmath>
#include <numeric>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"
#include "media/audio/SampleRateConvertor.h"

SingleChannelSampleRateConvertor::SingleChannelSampleRateConvertor() : m_core(new SampleRateConvertor) {}

SingleChannelSampleRateConvertor::~SingleChannelSampleRateConvertor() = default;

bool SingleChannelSampleRateConvertor::Init(uint32_t outputRate, uint32_t inputRate, int sampleType,
                                            const SampleRateConvertorSettings* settings) {
  m_sampleType = sampleType;
  m_outputRate = outputRate;
  m_inputRate = inputRate;
  m_gcd = std::gcd(outputRate, inputRate);
  SetUpSampleRateConvertorCore(*m_core, sampleType, inputRate, outputRate, settings);
  return true;
}

void SingleChannelSampleRateConvertor::SetStreamStart(int64_t firstSample) { m_core->SetStreamStart(firstSample); }

bool SingleChannelSampleRateConvertor::IsActive() const { return m_core->IsActive(); }

double SingleChannelSampleRateConvertor::GetRatio() const {
  return m_inputRate == 0 ? 0.0 : double(m_outputRate) / double(m_inputRate);
}

int64_t SingleChannelSampleRateConvertor::Process(int64_t frames, const void* input, void* output) {
  if (!IsActive() || frames <= 0) return 0;
  int64_t produced = 0;
  if (m_sampleType == 3) {
    const int64_t room = int64_t(std::ceil(GetRatio() * double(frames))) + 2;
    if (int64_t(m_floatInput.size()) < frames) m_floatInput.resize(size_t(frames));
    if (int64_t(m_floatOutput.size()) < room) m_floatOutput.resize(size_t(room));
    Convert24BitToFloatUnscaled(static_cast<const uint8_t*>(input), m_floatInput.data(), frames);
    produced = m_core->Process(frames, m_floatInput.data(), m_floatOutput.data(), room);
    ConvertFloatTo24BitClamped(produced, static_cast<uint8_t*>(output), m_floatOutput.data());
  } else {
    produced = m_core->Process(frames, input, output, 0);
  }
  if (produced == 0) {
    const int error = m_core->TakeLastError();
    if (error != 0) LogMessage("SingleChannelSampleRateConvertor::Process - Failed with error number %d", error);
  }
  return produced;
}

int64_t SingleChannelSampleRateConvertor::Drain(void* output, int64_t maxFrames) {
  if (!IsActive() || m_sampleType < 1 || m_sampleType > 4 || maxFrames <= 0) return 0;
  if (m_sampleType != 3) return m_core->Drain(maxFrames, output);
  if (int64_t(m_floatOutput.size()) < maxFrames) m_floatOutput.resize(size_t(maxFrames));
  const int64_t produced = m_core->Drain(maxFrames, m_floatOutput.data());
  ConvertFloatTo24BitClamped(produced, static_cast<uint8_t*>(output), m_floatOutput.data());
  return produced;
}

void SingleChannelSampleRateConvertor::Reset() { m_core->FreeBuffers(); }
