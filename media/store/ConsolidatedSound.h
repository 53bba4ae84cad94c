// ConsolidatedSound: a window of another sound, at a rate of its own.
//
// The window starts `offset` into its source and lasts `length`; reads are passed to
// the source at the requested position plus the offset (scaled by the window's rate
// against the project rate when they differ). The window's identity is its source's.
// Windows order by source identity, rate and offset, so they can key a sorted tree;
// Matches tells whether one window lies inside another of the same source and rate.
#pragma once

#include <cstdint>

#include "media/store/VSound.h"

class ConsolidatedSound : public VSound {
 public:
  ConsolidatedSound(int32_t rateNumerator, int32_t rateDenominator);
  ~ConsolidatedSound() override;

  /// Takes `source` (kept alive by this window) and its identity; offset 0.
  void Setup(const Ptr<VSound>& source, const SAMPLE64& length);
  void SetOffset(const SAMPLE64& offset) { m_offset = offset; }

  const char* GetClassName() const override;
  /// Source guid, then rate as a ratio, then offset (circular order).
  int Compare(const VObject& other) const override;
  /// The window's length.
  SAMPLE64 GetDuration() override;
  /// The source's.
  void GetRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetNumChannels() override;
  int32_t BytesPerSample() override;
  bool FillBufferWithSamples(void* destination, const SAMPLE64& start, int32_t count, int32_t channel,
                             int32_t destinationBytesPerSample) override;
  SAMPLE64 GetLengthInSampleTime() override;
  int64_t GetNumSamples() override;
  SAMPLE64 GetSourceOffset() override;

  // Slot 31 ------------------------------------------------------------------------
  virtual SAMPLE64 GetLength();

  /// The source's duration after the window: duration - length - offset.
  SAMPLE64 GetSourceRemainder();
  /// This window has a source and holds `other`: same source identity, equal rates,
  /// and `other`'s start and end within this window (inclusive).
  bool Matches(const ConsolidatedSound& other) const;

  const Ptr<VSound>& GetSource() const { return m_source; }

 private:
  bool SameRateAs(const ConsolidatedSound& other) const;
  /// The window's rate differs from the project's, which is not 0.
  bool IsResampled(double& ratio) const;

  Ptr<VSound> m_source;
  SAMPLE64 m_offset;
  SAMPLE64 m_length;
  int32_t m_rateNumerator;
  int32_t m_rateDenominator;
};
