// ClipLiveSrcModule: the live sample-rate converter of an audio clip whose media runs
// at 44.1, 48 or 96 kHz in a project of another rate.
//
// The clip makes the module on its first converted-rate fill and keeps it for its
// life (it is neither archived nor copied). The module holds two converters: our own
// polyphase converter (the default) and a libsamplerate converter (the fastest sinc
// converter, chosen with the "src" switch "use new src"). Both are set up for the
// rounded media rate in and the rounded system rate out, and set up again when either
// rate or the "src" switch "hq1or2" changes.
//
// Each fill is converted on its own: the clip reads whole blocks of the reduced rate
// ratio with two blocks of lead-in and two of run-out, the converter starts a fresh
// stream on them, and the clip keeps the output span it asked for. A fill therefore
// never depends on which fill came before it, so several threads may render one clip
// at once.
//
// Thread use: Convert holds the module's lock (docs/locking.md) for the whole
// conversion; nothing else is taken under it.
#pragma once

#include <cstdint>
#include <memory>

#include "base/KriticalSection.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class SingleChannelSampleRateConvertor;

class ClipLiveSrcModule : public VObject {
 public:
  ClipLiveSrcModule();
  ~ClipLiveSrcModule() override;

  /// "ClipLiveSrcModule".
  const char* GetClassName() const override;

  /// Converts `inputCount` samples of `bytesPerSample` bytes from `inputRate` to
  /// `outputRate` (whole Hz) into `output`, which holds `outputCapacity` samples;
  /// `useLibSampleRate` chooses the libsamplerate converter, `fewTaps` the short
  /// polyphase filter. `firstSample` is the media position of the first input sample:
  /// the fills of one clip then give each output the same value whatever fill it
  /// comes in. Returns the samples written (0 on failure).
  int64_t Convert(uint32_t inputRate, uint32_t outputRate, int bytesPerSample, bool useLibSampleRate, bool fewTaps,
                  const void* input, int64_t inputCount, void* output, int64_t outputCapacity,
                  int64_t firstSample = 0);

  /// The gcd of the current set-up's rates (0 before the first conversion).
  uint32_t GetGcd();
  /// Where the next contiguous read would start; undefined after each set-up.
  SAMPLE64 GetNextTime();
  void SetNextTime(const SAMPLE64& time);

 private:
  struct LsrState;
  bool SetUp(uint32_t inputRate, uint32_t outputRate, int bytesPerSample, bool fewTaps);
  int64_t ConvertWithLibSampleRate(const void* input, int64_t inputCount, int bytesPerSample, void* output,
                                   int64_t outputCapacity);

  KriticalSection m_lock;
  std::unique_ptr<SingleChannelSampleRateConvertor> m_converter;
  std::unique_ptr<LsrState> m_lsr;
  uint32_t m_inputRate = 0;
  uint32_t m_outputRate = 0;
  uint32_t m_gcd = 0;
  int m_sampleType = 0;
  bool m_fewTaps = false;
  bool m_ready = false;
  SAMPLE64 m_nextTime = SAMPLE64::Undefined();
};
