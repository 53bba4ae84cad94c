/*
 * Converts interleaved blocks between sample rates with one of two engines that Init selects: a
 * SampleRateConvertor core for each channel, or a single libsamplerate stream, in use while m_lib
 * is set. The core path takes one channel at a time out of the input, converts it and weaves it
 * into the output; the library path converts all channels together as floats. After Init, Process
 * takes blocks up to the set size, and Drain or DrainAll fetches what the engine still holds. The
 * work buffers are shared by all channels and calls, so calls on one object must not overlap.
 */
#include "media/audio/MultiChannelSampleRateConvertor.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Log.h"
#include "media/audio/SampleFormats.h"

namespace {

/// The room a libsamplerate block needs beyond ratio x frames: the library may hand
/// out what an earlier call held back.
constexpr int64_t kLibOutputSlack = 8192;

/// The full-scale value of an integer sample of `bytes` bytes.
double FullScale(int bytes) { return double(int64_t(1) << (bytes * 8 - 1)); }

/// Little-endian integer samples (1..3 bytes) or floats (4) to floats of +-1.0.
void SamplesToFloat(int bytes, const void* input, float* out, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(input);
  switch (bytes) {
    case 1:
      // Dividing by the negative full scale maps -128 to -1.0 and 127 to 0.9921875, so +1.0 is
      // never reached.
      for (int64_t i = 0; i < count; ++i) out[i] = float(int8_t(p[i]) / 128.0);
      break;
    case 2:
      for (int64_t i = 0; i < count; ++i, p += 2) out[i] = float(int16_t(uint16_t(p[0] | (p[1] << 8))) / 32768.0);
      break;
    case 3:
      for (int64_t i = 0; i < count; ++i, p += 3) {
        // The three bytes go into the top of the word, and the shift back by 8 extends the sign:
        // FF FF FF becomes 0xFFFFFF00 and then -1.
        const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
        out[i] = float(v / 8388608.0);
      }
      break;
    default:
      std::memcpy(out, input, size_t(count) * sizeof(float));
      break;
  }
}

/// Floats of +-1.0 back to samples, rounded to the nearest integer and clamped.
void FloatToSamples(int bytes, const float* in, void* output, int64_t count) {
  uint8_t* p = static_cast<uint8_t*>(output);
  if (bytes == 4) {
    std::memcpy(output, in, size_t(count) * sizeof(float));
    return;
  }
  const double scale = FullScale(bytes);
  for (int64_t i = 0; i < count; ++i) {
    // The positive limit is one step lower than the negative one. In 16 bits, 1.0 scales to 32768
    // and is clamped to 32767, while -1.0 gives -32768 unchanged.
    const double v = std::clamp(std::nearbyint(double(in[i]) * scale), -scale, scale - 1.0);
    const int32_t n = int32_t(v);
    p[0] = uint8_t(n);
    if (bytes > 1) p[1] = uint8_t(n >> 8);
    if (bytes > 2) p[2] = uint8_t(n >> 16);
    p += bytes;
  }
}

}  // namespace

// Owns the library state, so resetting m_lib, or leaving InitLib early, also deletes it. Both
// buffers hold interleaved floats.
struct MultiChannelSampleRateConvertor::LibStream {
  ~LibStream() {
    if (state != nullptr) src_delete(state);
  }
  SRC_STATE* state = nullptr;
  double ratio = 1.0;
  std::vector<float> input;
  std::vector<float> output;
};

MultiChannelSampleRateConvertor::MultiChannelSampleRateConvertor() = default;

MultiChannelSampleRateConvertor::~MultiChannelSampleRateConvertor() = default;

double MultiChannelSampleRateConvertor::GetRatio() const {
  // Output rate over input rate: 44100 to 48000 gives about 1.088. An input rate of 0 gives 0
  // instead of a division by zero.
  return m_inputRate == 0 ? 0.0 : double(m_outputRate) / double(m_inputRate);
}

// Swapping with an empty temporary gives the memory back, which clear() would not do. The sizes
// are zeroed too, so callers set the new ones afterwards.
void MultiChannelSampleRateConvertor::FreeWorkBuffers() {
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
  // The type doubles as the sample width in bytes, with 4 meaning float. It is checked before
  // anything changes, so a refused type leaves the earlier setup in place.
  if (sampleType < 1 || sampleType > 4) {
    LogMessage("MultiChannelSampleRateConvertor::Init - unknown sample type %d", sampleType);
    return false;
  }
  if (settings != nullptr && settings->kind == SampleRateConvertorSettings::kLibSampleRate) {
    return InitLib(channels, inputRate, outputRate, blockFrames, sampleType, settings->libSampleRateConverter);
  }
  if (channels < 0 || channels > kMaxChannels) return false;
  // Process and the drains choose their path by m_lib, so an earlier library stream has to go
  // before the cores can be used.
  m_lib.reset();
  m_lastError = 0;
  for (int i = 0; i < channels; ++i) SetUpSampleRateConvertorCore(m_cores[i], sampleType, inputRate, outputRate, settings);
  m_channels = channels;
  m_sampleType = sampleType;
  m_inputRate = inputRate;
  m_outputRate = outputRate;
  // A new block size replaces the work buffers; without one the old block stays,
  // sized again for the new ratio.
  if (blockFrames > 0) {
    // Must precede the assignment below, because it sets m_blockFrames to 0.
    FreeWorkBuffers();
    m_blockFrames = blockFrames;
  }
  if (m_blockFrames > 0) {
    // A block of n inputs yields at most n x ratio + 1 outputs; one more for rounding.
    m_maxOutputFrames = int64_t(std::ceil(double(m_blockFrames) * GetRatio())) + 2;
    // The byte buffers hold a single channel, as channels pass through one after another. Example:
    // 1024 frames from 44100 to 48000 give 1114.6, rounded up to 1115, plus 2, so room for 1117
    // output frames.
    m_input.resize(size_t(m_blockFrames * sampleType));
    m_output.resize(size_t(m_maxOutputFrames * sampleType));
    // 24-bit samples pass through the cores as floats and need a second pair of buffers.
    if (sampleType == 3) {
      m_floatInput.resize(size_t(m_blockFrames));
      m_floatOutput.resize(size_t(m_maxOutputFrames));
    }
  }
  return true;
}

bool MultiChannelSampleRateConvertor::InitLib(int channels, uint32_t inputRate, uint32_t outputRate,
                                              int64_t blockFrames, int sampleType, int converter) {
  // Stricter than the core path: both rates must be nonzero for a usable ratio, and at least one
  // channel is needed.
  if (channels < 1 || channels > kMaxLibChannels || inputRate == 0 || outputRate == 0) return false;
  const double ratio = double(outputRate) / double(inputRate);
  if (src_is_valid_ratio(ratio) == 0) {
    LogMessage("MultiChannelSampleRateConvertor::Init - libsamplerate refuses the ratio %f", ratio);
    return false;
  }
  int error = 0;
  // Built in a local and moved into m_lib only after src_new succeeds, so a failure leaves the
  // previous converter as it was.
  auto lib = std::make_unique<LibStream>();
  lib->state = src_new(converter, channels, &error);
  if (lib->state == nullptr) {
    LogMessage("MultiChannelSampleRateConvertor::Init - libsamplerate failed (%s)", src_strerror(error));
    return false;
  }
  lib->ratio = ratio;
  m_lastError = 0;
  for (SampleRateConvertor& core : m_cores) core.FreeBuffers();
  FreeWorkBuffers();
  m_lib = std::move(lib);
  m_channels = channels;
  m_sampleType = sampleType;
  m_inputRate = inputRate;
  m_outputRate = outputRate;
  // At least one frame, so the buffers below are never empty. An earlier block size is not kept
  // here, unlike in the core path.
  m_blockFrames = std::max<int64_t>(blockFrames, 1);
  // For 1024 frames from 44100 to 48000 this is 1115 + 8192 = 9307 frames.
  m_maxOutputFrames = int64_t(std::ceil(double(m_blockFrames) * ratio)) + kLibOutputSlack;
  m_lib->input.resize(size_t(m_blockFrames * channels));
  m_lib->output.resize(size_t(m_maxOutputFrames * channels));
  return true;
}

// Runs one block, or a drain when `frames` is 0, in which case `input` is not touched and may be
// null. Returns the frames written to `output`, each holding all channels.
int64_t MultiChannelSampleRateConvertor::RunLib(int64_t frames, const void* input, void* output, int64_t room) {
  LibStream& lib = *m_lib;
  const int channels = m_channels;
  // lib.output holds m_maxOutputFrames frames, so a drain that asks for more gets at most that
  // many from one call.
  room = std::min<int64_t>(room, m_maxOutputFrames);
  if (frames > 0) SamplesToFloat(m_sampleType, input, lib.input.data(), frames * channels);
  int64_t used = 0;
  int64_t produced = 0;
  // Feed the whole block; a drain (no frames) asks once for what the stream holds.
  do {
    SRC_DATA data{};
    // Never a null input, even when draining: the library then hands out nothing.
    data.data_in = lib.input.data() + used * channels;
    // The library counts frames while the pointers step in floats, hence the factor `channels` on
    // the pointers but not on the counts.
    data.input_frames = long(frames - used);
    data.data_out = lib.output.data() + produced * channels;
    data.output_frames = long(room - produced);
    // Marks the end of the stream during a drain, so that the library releases the tail it holds
    // back.
    data.end_of_input = frames > 0 ? 0 : 1;
    data.src_ratio = lib.ratio;
    // An error ends the loop, but what earlier passes produced is still converted and returned.
    const int error = src_process(lib.state, &data);
    if (error != 0) {
      LogMessage("MultiChannelSampleRateConvertor::Process - libsamplerate error %s", src_strerror(error));
      break;
    }
    used += data.input_frames_used;
    produced += data.output_frames_gen;
    // Without this exit the loop would spin forever if the library neither took nor gave a frame.
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) break;
  } while (frames > 0 && used < frames && produced < room);
  // Frames that were not taken are not carried over: the next block overwrites lib.input.
  if (frames > 0 && used < frames) {
    LogMessage("MultiChannelSampleRateConvertor::Process - %I64d of %I64d frames left unconverted", frames - used,
               frames);
  }
  FloatToSamples(m_sampleType, lib.output.data(), output, produced * channels);
  return produced;
}

// Expects the channel's samples in m_input and leaves the result in m_output; `frames` of 0 drains
// the core instead. `room` counts output frames, and both output buffers must already be large
// enough for it.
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
  // The work buffers fit m_blockFrames, so a larger block is refused whole rather than cut. The
  // output must have room for m_maxOutputFrames interleaved frames.
  if (frames > m_blockFrames) {
    LogMessage("MultiChannelSampleRateConvertor::Process - %I64d frames is more than the block of %I64d", frames,
               m_blockFrames);
    return 0;
  }
  if (m_lib) return RunLib(frames, input, output, m_maxOutputFrames);
  int64_t produced = 0;
  if (m_channels == 1 && m_sampleType != 3) {
    // One channel in the kernel's own type: no copies on either side.
    produced = m_cores[0].Process(frames, input, output, m_maxOutputFrames);
    // No output is not in itself treated as a failure; only a nonzero error from the core is
    // logged and kept.
    if (produced == 0) {
      const int error = m_cores[0].TakeLastError();
      if (error != 0) {
        m_lastError = error;
        LogMessage("MultiChannelSampleRateConvertor::Process - Failed in 'Process' with error number %d", error);
      }
    }
    return produced;
  }
  // Each channel must finish its round before the next, which reuses the same buffers. The result
  // is the last channel's count, so it relies on cores that are set up and fed alike producing
  // equal counts.
  for (int i = 0; i < m_channels; ++i) {
    DeinterleaveChannelSameWidth(m_sampleType, input, m_input.data(), frames, i, m_channels);
    produced = ConvertChannel(i, frames, m_maxOutputFrames);
    // An error in one channel does not stop the others; m_lastError keeps the latest.
    if (produced == 0) {
      const int error = m_cores[i].TakeLastError();
      if (error != 0) {
        m_lastError = error;
        LogMessage("MultiChannelSampleRateConvertor::Process - Failed in 'Process' with error number %d", error);
      }
    }
    InterleaveChannel(m_sampleType, i, produced, m_output.data(), output, m_channels);
  }
  return produced;
}

// Answers only where Process would pass the input straight to the core. In the other cases samples
// are first copied or converted, so the caller gets null and must use a buffer of its own.
void* MultiChannelSampleRateConvertor::InputPlace(int64_t frames) {
  if (!IsActive() || m_lib || m_channels != 1 || m_sampleType == 3 || frames <= 0 || frames > m_blockFrames) {
    return nullptr;
  }
  return m_cores[0].InputPlace(frames);
}

int64_t MultiChannelSampleRateConvertor::DrainAll(void* output, int64_t frames) {
  if (!IsActive() || frames <= 0) return 0;
  if (m_lib) return RunLib(0, nullptr, output, frames);
  const int64_t room = frames;
  // `frames` is the room in the caller's buffer and may exceed what Init sized for a block, so the
  // work buffers grow when needed.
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
  if (m_lib) {
    // RunLib writes interleaved frames of all channels, while the core path below writes channel 0
    // alone, so only a mono stream fits this call.
    if (m_channels == 1) return RunLib(0, nullptr, output, frames);
    LogMessage("MultiChannelSampleRateConvertor::Drain - a multichannel stream drains with DrainAll");
    return 0;
  }
  if (m_sampleType != 3) return m_cores[0].Drain(frames, output);
  // Also covers an Init without a block size, which leaves this buffer empty.
  if (int64_t(m_floatOutput.size()) < frames) m_floatOutput.resize(size_t(frames));
  const int64_t produced = m_cores[0].Drain(frames, m_floatOutput.data());
  ConvertFloatTo24BitClamped(produced, static_cast<uint8_t*>(output), m_floatOutput.data());
  return produced;
}

// Reaches the cores only; a library stream is not affected.
void MultiChannelSampleRateConvertor::SetStreamStart(int64_t firstFrame) {
  for (SampleRateConvertor& core : m_cores) core.SetStreamStart(firstFrame);
}

void MultiChannelSampleRateConvertor::Reset() {
  if (m_lib) {
    // The polyphase work buffers were never made for this stream: it ends here.
    m_lib.reset();
    m_channels = 0;
  }
  // On the core path the channel count, rates and block size stay as Init set them; only the
  // cores' buffers go.
  for (SampleRateConvertor& core : m_cores) core.FreeBuffers();
}
