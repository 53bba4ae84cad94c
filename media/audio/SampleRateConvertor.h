// SampleRateConvertor: a polyphase FIR converter of one channel between two rates.
//
// The filter is a Kaiser-windowed sinc designed for the exact rational ratio L/M of
// the two rates (gcd-reduced), stored once as a table of L x taps + 1 coefficients and
// evaluated per output sample. Three kernels share the design:
//
//   sample code  1: signed 8-bit samples, 16-bit coefficients x 2^15, 32-bit sums
//   sample code  2: signed 16-bit samples, 16-bit coefficients x 2^15, 64-bit sums
//   sample code -1: float samples, float coefficients, double sums
//
// The converter keeps its own input history, so a stream may be fed in blocks of any
// size and drained at its end; the stream starts with `taps` samples of silence, which
// puts the first output on the first input sample (no delay). Blocks larger than the
// history are taken in pieces.
//
// The float kernel also keeps the table phase by phase: row p holds the 2 x taps + 1
// coefficients of phase p in the order of the samples they multiply (padded with zeros
// to a multiple of eight), so each output is one inner product over consecutive
// samples and coefficients. The product runs in vector registers (SSE2, AVX2 with FMA,
// or AVX-512, where the processor has them) with float sums; the plain form sums in
// double. The outputs are taken in tiles of a few thousand input samples, and within a
// tile phase by phase, so that a row serves every output of its phase from the nearest
// cache; the AVX2 form takes four outputs of a phase at once over one load of the row,
// the AVX-512 form eight, with the AVX2 form's partial sums in the same order, so the
// two give the same samples to the bit.
// An output's value depends only on its samples and its row, never on the order or the
// grouping, so a stream gives the same samples whatever the sizes of its blocks.
// The two differ only by float rounding, far below 1e-6 of full scale.
//
// Not thread-safe: one stream, one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

class SampleRateConvertor {
 public:
  /// Errors of the last Process or Drain (TakeLastError).
  enum Error : int {
    kNoError = 0,
    kNotSetUp = 1,        ///< SetFormat not called, or the buffers freed
    kTableTooLarge = 2,   ///< the coefficient table would exceed kMaxTableBytes
    kAllocationFailed = 3,
    kCutoffTooHigh = 4,   ///< cutoff rate above the lower of the two rates
  };
  static constexpr uint32_t kDefaultTaps = 50;
  static constexpr uint32_t kMaxTaps = 2048;
  static constexpr double kDefaultBeta = 12.0;
  static constexpr int64_t kHistorySamples = 65536;
  static constexpr int64_t kMaxTableBytes = 5000000;

  SampleRateConvertor();
  ~SampleRateConvertor();
  SampleRateConvertor(const SampleRateConvertor&) = delete;
  SampleRateConvertor& operator=(const SampleRateConvertor&) = delete;

  /// Starts a new stream of sample code 1, 2 or -1 between the two rates (Hz); the
  /// table is kept when nothing changed. Always true.
  bool SetFormat(int sampleCode, uint32_t inputRate, uint32_t outputRate);
  /// Passband edge in Hz and Kaiser beta (1..50). The edge 0 is automatic: the cutoff
  /// follows the lower rate, one transition band below it (AutomaticCutoffRate), so the
  /// stop band starts at the lower rate's Nyquist frequency; equal rates pass through.
  [[nodiscard]] bool SetFilter(uint32_t passbandEdgeHz, double beta);
  /// Taps per side of the filter, at most kMaxTaps.
  [[nodiscard]] bool SetTapsPerSide(uint32_t taps);

  /// Converts inputCount samples of the stream's type into output, producing at most
  /// maxOutput samples (0 = no limit: the caller sized output for ratio x input + 2).
  /// Returns the samples produced; 0 with an error recorded on failure.
  int64_t Process(int64_t inputCount, const void* input, void* output, int64_t maxOutput);
  /// Delivers the tail of the stream after its last input, at most maxOutput samples
  /// per call; call until it returns 0.
  int64_t Drain(int64_t maxOutput, void* output);
  /// The last error, cleared by the call.
  int TakeLastError();
  /// Frees history and table; the converter is inactive until the next SetFormat.
  bool FreeBuffers();

  bool IsActive() const { return m_active; }
  uint32_t GetTapsPerSide() const { return m_taps; }
  /// M and L of the current design (input and output rate over their gcd); valid once
  /// Process has built the table.
  uint32_t GetM() const { return m_m; }
  uint32_t GetL() const { return m_l; }
  /// The cutoff rate (twice the -6 dB frequency) of the automatic passband: the lower
  /// rate less the transition band of `taps` taps per side at Kaiser `beta` (at least
  /// half the lower rate); the rate itself when the rates are equal.
  static uint32_t AutomaticCutoffRate(uint32_t inputRate, uint32_t outputRate, uint32_t taps, double beta);
  /// Coefficients in the table; valid once Process has built it.
  int64_t GetTableSize() const { return m_tableSize; }
  /// Coefficient i as a real number (for checks of the design).
  double GetCoefficient(int64_t i) const;

  /// How the float kernel computes its inner products.
  enum class VectorLevel : int { plain = 0, sse2 = 1, avx2 = 2, avx512 = 3 };
  /// The best form this processor runs (AVX2 needs FMA as well, AVX-512 needs both).
  static VectorLevel BestVectorLevel();
  /// Limits every converter to `level` at most (tests and benchmarks compare forms);
  /// BestVectorLevel() lifts the limit.
  static void LimitVectorLevel(VectorLevel level);
  /// The form the float kernel uses now.
  static VectorLevel ActiveVectorLevel();

 private:
  enum class Kernel { int8, int16, float32 };

  bool BuildFilter();
  void BuildPhaseRows();
  int64_t ProduceFloatOutputs(float* history, float* output, int64_t maxOutput);
  template <typename Sample, typename Coefficient, typename Sum>
  int64_t RunKernel(int64_t inputCount, const Sample* input, Sample* output, int64_t maxOutput);
  template <typename Sample, typename Coefficient, typename Sum>
  int64_t ProduceOutputs(Sample* history, Sample* output, int64_t maxOutput);
  int SampleBytes() const;

  bool m_active = false;
  bool m_dirty = true;
  bool m_started = false;
  bool m_draining = false;
  bool m_drainPadded = false;
  uint32_t m_inputRate = 0;
  uint32_t m_outputRate = 0;
  uint32_t m_cutoffRate = 0;
  uint32_t m_taps = kDefaultTaps;
  int m_sampleCode = 2;
  Kernel m_kernel = Kernel::int16;
  double m_beta = kDefaultBeta;
  int m_lastError = kNoError;

  std::vector<uint8_t> m_history;   // kHistorySamples samples of the kernel's type
  std::vector<int16_t> m_table16;   // integer kernels
  std::vector<float> m_tableFloat;  // float kernel
  // The float kernel's table phase by phase (see above), and for each phase the phase
  // and the centre step of the next output.
  std::vector<float> m_rows;
  int64_t m_rowLength = 0;
  std::vector<int32_t> m_nextPhase;
  std::vector<int32_t> m_centreStep;
  // The walk's table of one cycle of L outputs (offsets and phases), filled per call.
  std::vector<int32_t> m_cycleOffset;
  std::vector<int32_t> m_cyclePhase;
  int64_t m_tableSize = 0;
  // The centre coefficient h[0] of the integer kernels: 1.0 (32768) does not fit the
  // 16-bit table whenever the cutoff equals the input rate (equal rates, upsampling).
  int32_t m_centre16 = 0;
  Kernel m_tableKernel = Kernel::int16;

  int64_t m_centre = 0;  // index of the sample at or after the current output time
  int64_t m_end = 0;     // valid samples in the history, the priming zeros included
  int64_t m_phase = 0;   // 0 <= phase < L
  uint32_t m_m = 1;
  uint32_t m_l = 1;
};
