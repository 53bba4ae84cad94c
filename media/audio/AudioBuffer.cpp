/*
 * Sets the buffer's shape, raising negative sample counts to 0 and channel counts below 1 to 1.
 */
#include "media/audio/AudioBuffer.h"

#include <algorithm>

AudioBuffer::AudioBuffer(int32_t sampleCount, int32_t channels, int32_t bytesPerSample)
    : m_sampleCount(std::max(sampleCount, 0)), m_channels(std::max(channels, 1)), m_bytesPerSample(bytesPerSample) {}

const char* AudioBuffer::GetClassName() const { return "AudioBuffer"; }
