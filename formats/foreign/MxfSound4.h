// MxfSound4: the probe for AES3 sound essence in an MXF file. It reads the first 768
// bytes (192 words of 32 bits, one AES3 subframe each) of edit unit 0 of an AES3 track
// and checks that they form a valid block carrying audio at a stated sample rate. It
// delivers no samples; the media factory runs it and drops it.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "formats/foreign/MxfFileReader.h"
#include "media/store/VSound.h"

class MxfSound4 : public VSound {
 public:
  MxfSound4(Ptr<MxfFileReader> reader, int32_t essence, int32_t track);
  ~MxfSound4() override;
  const char* GetClassName() const override { return "MxfSound4"; }

  /// Whether the track is flagged AES3 and its first block is valid AES3 audio.
  bool ProbeAes3();

  bool FillBufferWithSamples(void*, const SAMPLE64&, int32_t, int32_t, int32_t) override { return false; }
  SAMPLE64 GetLengthInSampleTime() override { return SAMPLE64(int64_t(0)); }
  int64_t GetNumSamples() override { return 0; }
  int32_t BytesPerSample() override;
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;

  // The AES3 routines over a block of 192 little-endian words.
  /// Even parity over bits 4 to 31 (words below 16 count as even).
  static bool IsAes3WordValid(uint32_t word);
  /// Both words of the pair have V clear and even parity.
  static bool IsAes3PairValid(const uint32_t* words);
  /// All 96 pairs valid; a null block is not.
  static bool IsAes3BlockValid(const uint32_t* words);
  /// Bit 30 of word n (false for n outside the block).
  static bool GetAes3ChannelStatusBit(const uint32_t* words, int32_t n);
  /// Channel-status bit 1 clear.
  static bool IsAes3Audio(const uint32_t* words);
  /// From channel-status bits 6 and 7; false when the block states none.
  static bool GetAes3SampleRate(const uint32_t* words, int32_t* rate);

 private:
  Ptr<MxfFileReader> m_reader;
  int32_t m_essence;
  int32_t m_track;
};
