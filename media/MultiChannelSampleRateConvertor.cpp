/*
 * Converts interleaved audio between sample rates by running one mono core per channel. Init sets
 * the cores, rates and block size; Process then splits out each channel, converts it and weaves
 * the result back, and DrainAll collects what the cores still hold. All channels pass in turn
 * through the same work buffers, so nothing here suits concurrent calls on one object.
 */
#include "media/MultiChannelSampleRateConvertor.h"

#include <cmath>

#include "base/Log.h"
#include "media/SampleFormats.h"

MultiChannelSampleRateConvertor::MultiChannelSampleRateConvertor() = default;

MultiChannelSampleRateConvertor::~MultiChannelSampleRateConvertor() = default;

double MultiChannelSampleRateConvertor::GetRatio() const {
  return m_inputRate == 0 ? 0.0 : double(m_outputRate) / double(m_inputRate);
}

void MultiChannelSampleRateConvertor::FreeWorkBuffers() {
  // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
  std::vector<uint8_t>().swap(m_input);
  std::vector<uint8_t>().swap(m_output);
  std::vector<float>().swap(m_floatInput);
  std::vector<float>().swap(m_floatOutput);
  m_blockFrames = 0;
  m_maxOutputFrames = 0;
}

bool MultiChannelSampleRateConvertor::Init(int channels, uint32_t inputRate, uint32_t outputRate,
                                           int64_t blockFrames, int sampleType,
                                           const SampleRateConvertorSettings* settings) {
  // Both checks come before any change, so a refused call leaves the previous set-up intact.
  if (channels < 0 || channels > kMaxChannels) return false;
  if (sampleType < 1 || sampleType > 4) {
    LogMessage("MultiChannelSampleRateConvertor::Init - unknown sample type %d", sampleType);
    return false;
  }
  for (int i = 0; i < channels; ++i) SetUpSampleRateConvertorCore(m_cores[i], sampleType, inputRate, outputRate, settings);
  m_channels = channels;
  m_sampleType = sampleType;
  m_inputRate = inputRate;
  m_outputRate = outputRate;
  // A new block size replaces the work buffers; without one the old block stays,
  // sized again for the new ratio.
  if (blockFrames > 0) {
    FreeWorkBuffers();
    // Must follow FreeWorkBuffers, which sets the block size to 0.
    m_blockFrames = blockFrames;
  }
  if (m_blockFrames > 0) {
    // A block of n inputs yields at most n x ratio + 1 outputs; one more for rounding.
    m_maxOutputFrames = int64_t(std::ceil(double(m_blockFrames) * GetRatio())) + 2;
    // The sample type doubles as the bytes per sample. For 1024-frame blocks from 44100 to 48000,
    // the output needs ceil(1114.56) + 2 = 1117 frames, or 3351 bytes at type 3.
    m_input.resize(size_t(m_blockFrames * sampleType));
    m_output.resize(size_t(m_maxOutputFrames * sampleType));
    if (sampleType == 3) {
      m_floatInput.resize(size_t(m_blockFrames));
      m_floatOutput.resize(size_t(m_maxOutputFrames));
    }
  }
  return true;
}

// Takes the channel's samples from m_input and leaves the result in m_output; 0 frames means
// drain. Type 3 goes through the float buffers, since its core works on floats, and is packed back
// to 24 bits afterwards.
int64_t MultiChannelSampleRateConvertor::ConvertChannel(int channel, int64_t frames, int64_t room) {
  SampleRateConvertor& core = m_cores[channel];
  if (m_sampleType != 3) {
    return frames > 0 ? core.Process(frames, m_input.data(), m_output.data(), room) : core.Drain(room, m_output.data());
  }
  int64_t produced;
  if (frames > 0) {
    Convert24BitToFloatUnscaled(m_input.data(), m_floatInput.data(), frames);
    produced = core.Process(frames, m_floatInput.data(), m_floatOutput.data(), room);
  } else {
    produced = core.Drain(room, m_floatOutput.data());
  }
  ConvertFloatTo24BitClamped(produced, m_output.data(), m_floatOutput.data());
  return produced;
}

int64_t MultiChannelSampleRateConvertor::Process(int64_t frames, const void* input, void* output) {
  if (!IsActive() || frames <= 0) return 0;
  if (frames > m_blockFrames) {
    LogMessage("MultiChannelSampleRateConvertor::Process - %I64d frames is more than the block of %I64d", frames,
               m_blockFrames);
    return 0;
  }
  int64_t produced = 0;
  for (int i = 0; i < m_channels; ++i) {
    DeinterleaveChannelSameWidth(m_sampleType, input, m_input.data(), frames, i, m_channels);
    produced = ConvertChannel(i, frames, m_maxOutputFrames);
    // Zero output is not in itself a failure, so only a nonzero error code is logged.
    if (produced == 0) {
      const int error = m_cores[i].TakeLastError();
      if (error != 0) {
        LogMessage("MultiChannelSampleRateConvertor::Process - Failed in 'Process' with error number %d", error);
      }
    }
    // Must happen before the next channel is converted, as that overwrites m_output.
    InterleaveChannel(m_sampleType, i, produced, m_output.data(), output, m_channels);
  }
  return produced;
}

int64_t MultiChannelSampleRateConvertor::DrainAll(void* output, int64_t frames) {
  if (!IsActive() || frames <= 0) return 0;
  const int64_t room = frames;
  // The caller's room may exceed the block-based size, so the buffers grow here; they are not
  // shrunk again.
  if (int64_t(m_output.size()) < room * m_sampleType) m_output.resize(size_t(room * m_sampleType));
  if (m_sampleType == 3 && int64_t(m_floatOutput.size()) < room) m_floatOutput.resize(size_t(room));
  int64_t produced = 0;
  for (int i = 0; i < m_channels; ++i) {
    produced = ConvertChannel(i, 0, room);
    InterleaveChannel(m_sampleType, i, produced, m_output.data(), output, m_channels);
  }
  return produced;
}

int64_t MultiChannelSampleRateConvertor::Drain(int64_t frames, void* output) {
  if (!IsActive() || frames <= 0) return 0;
  if (m_channels < 1) {
    LogMessage("MultiChannelSampleRateConvertor::Drain - this channel does not exist");
    return 0;
  }
  // Only the first core is drained, so the output is one channel of consecutive samples. Types
  // other than 3 are written straight to the caller's memory.
  if (m_sampleType != 3) return m_cores[0].Drain(frames, output);
  if (int64_t(m_floatOutput.size()) < frames) m_floatOutput.resize(size_t(frames));
  const int64_t produced = m_cores[0].Drain(frames, m_floatOutput.data());
  ConvertFloatTo24BitClamped(produced, static_cast<uint8_t*>(output), m_floatOutput.data());
  return produced;
}

void MultiChannelSampleRateConvertor::Reset() {
  // Covers every core, including those beyond m_channels; rates, block size and work buffers stay.
  for (SampleRateConvertor& core : m_cores) core.FreeBuffers();
}
