// MultiChannelSampleRateConvertor: interleaved blocks of up to seven channels, one
// SampleRateConvertor per channel, for the write stream, mixdowns and exports.
//
// Init fixes the largest block (frames per Process call); the work buffers are sized
// for it and for the output that the ratio gives, so any ratio is safe.
//
// With settings of kind kLibSampleRate the block goes through one libsamplerate stream
// of floats for all channels instead (any number of channels up to kMaxLibChannels):
// integer samples are scaled to +-1.0 (x / 2^(bits-1)), converted, and rounded back
// with clamping. Offline transfers use it so that their output is that of the
// library's own tools.
//
// Not thread-safe: owned by one stream and used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/audio/SampleRateConvertor.h"
#include "media/audio/SampleRateConvertorSettings.h"

class MultiChannelSampleRateConvertor {
 public:
  static constexpr int kMaxChannels = 7;
  static constexpr int kMaxLibChannels = 256;

  MultiChannelSampleRateConvertor();
  ~MultiChannelSampleRateConvertor();
  MultiChannelSampleRateConvertor(const MultiChannelSampleRateConvertor&) = delete;
  MultiChannelSampleRateConvertor& operator=(const MultiChannelSampleRateConvertor&) = delete;

  /// Starts a new stream of `channels` channels (0..7) of the sample type (1..4 bytes);
  /// blockFrames is the largest block Process will be given. False for 8 channels or
  /// more (the converter stays as it was); with kLibSampleRate settings up to
  /// kMaxLibChannels, and false when the library refuses the stream.
  [[nodiscard]] bool Init(int channels, uint32_t inputRate, uint32_t outputRate, int64_t blockFrames, int sampleType,
                          const SampleRateConvertorSettings* settings);
  /// After Init, before the first Process: the stream's first frame is frame
  /// `firstFrame` of a longer stream (SampleRateConvertor::SetStreamStart).
  void SetStreamStart(int64_t firstFrame);
  bool IsActive() const { return m_channels != 0; }
  /// Whether the stream runs through libsamplerate.
  bool UsesLibSampleRate() const { return m_lib != nullptr; }
  int GetNumChannels() const { return m_channels; }
  /// The sample type (bytes per sample code) given to Init.
  int GetSampleType() const { return m_sampleType; }
  /// The largest block one Process call takes.
  int64_t GetBlockFrames() const { return m_blockFrames; }
  double GetRatio() const;
  /// The most frames one Process call can produce.
  int64_t GetMaxOutputFrames() const { return m_maxOutputFrames; }
  /// Converts `frames` interleaved frames (at most the block size); returns the output
  /// frames (the last channel's count).
  int64_t Process(int64_t frames, const void* input, void* output);
  /// Where Process takes its next `frames` frames from with no copy: one channel in
  /// the kernel's own type (SampleRateConvertor::InputPlace); null otherwise, or when
  /// they would not fit there. Frames written there are handed to Process at that
  /// address.
  void* InputPlace(int64_t frames);
  /// Drains every channel into an interleaved output of room for `frames` frames;
  /// returns the frames of the tail (call until 0).
  int64_t DrainAll(void* output, int64_t frames);
  /// Drains the first channel into a mono output of room for `frames` samples.
  int64_t Drain(int64_t frames, void* output);
  /// Releases every core's buffers.
  void Reset();
  /// The converter's error (SampleRateConvertor::Error) of the last Process call that
  /// failed, 0 when none has; Init clears it.
  int GetLastError() const { return m_lastError; }

 private:
  struct LibStream;

  void FreeWorkBuffers();
  int64_t ConvertChannel(int channel, int64_t frames, int64_t room);
  bool InitLib(int channels, uint32_t inputRate, uint32_t outputRate, int64_t blockFrames, int sampleType,
               int converter);
  int64_t RunLib(int64_t frames, const void* input, void* output, int64_t room);

  SampleRateConvertor m_cores[8];
  int m_channels = 0;
  int m_sampleType = 2;
  uint32_t m_outputRate = 1;
  uint32_t m_inputRate = 1;
  int64_t m_blockFrames = 0;
  int64_t m_maxOutputFrames = 0;
  int m_lastError = 0;
  std::vector<uint8_t> m_input;     // one channel of the block
  std::vector<uint8_t> m_output;    // its converted samples
  std::vector<float> m_floatInput;  // 24-bit samples widened
  std::vector<float> m_floatOutput;
  std::unique_ptr<LibStream> m_lib;  // the libsamplerate stream, when chosen
};
