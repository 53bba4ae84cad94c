// The system's own offline processes, simple enough to check against sox:
//   OfflineGain        every channel scaled by a gain in decibels
//   OfflineReverse     the whole range backwards
//   OfflineOneChannel  a gain on the first channel only; it asks for one channel, so the
//                      render copies the others through unchanged
//   OfflineLatency     the input delayed by L samples, which it reports as its latency
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/OfflineProcess.h"

class OfflineGain : public OfflineProcess {
 public:
  explicit OfflineGain(double db, bool firstChannelOnly = false);
  std::u16string GetName() override;
  int32_t GetOutputChannels(int32_t requested) override;
  int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length) override;
  bool SupportsPreview() override { return true; }
  int32_t ProcessPreviewBlock(float* const* channels, int32_t count, int32_t length) override {
    return ProcessBlock(channels, count, length);
  }

 private:
  float m_factor;
  double m_db;
  bool m_firstOnly;
};

class OfflineReverse : public OfflineProcess {
 public:
  /// Ranges longer than this (per channel) are refused.
  static constexpr int64_t kMaxSamples = int64_t(1) << 26;
  std::u16string GetName() override { return u"Reverse"; }
  void SetProcessingLength(int32_t block, int64_t length) override;
  int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length) override;

 private:
  std::vector<std::vector<float>> m_held;
  int64_t m_left = -1;  // -1: not read yet
};

class OfflineLatency : public OfflineProcess {
 public:
  explicit OfflineLatency(int32_t latency);
  std::u16string GetName() override;
  int32_t GetLatency() override { return m_latency; }
  void SetProcessingLength(int32_t block, int64_t length) override;
  int32_t ProcessBlock(float* const* channels, int32_t count, int32_t length) override;

 private:
  int32_t m_latency;
  std::vector<std::vector<float>> m_lines;
  size_t m_at = 0;
};
