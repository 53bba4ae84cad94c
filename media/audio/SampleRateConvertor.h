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
// cache.
// Where the design suits it (neighbouring outputs' spans close enough, and the rows
// within kMaxShiftRowBytes), the AVX2 and AVX-512 forms run the blocked kernel
// (SampleRateBlockKernel.inc): a row for each place of the span's first sample in its
// group of eight (each phase's row read from one of eight starts), so that every load
// of samples is aligned, and
// blocks of four neighbouring phases by two (AVX2) or four (AVX-512) outputs of each,
// each group of samples loaded once for the four phases and each row group once for
// the outputs of its phase. An output's sum then depends on its samples, its row and
// where its first sample lies in its group of eight, counted from the stream's first
// sample (SetStreamStart); the history moves by whole eights to keep that place. The
// other designs run the older AVX2 form (four outputs of a phase over one load of the
// row) and AVX-512 form (eight), which give each other's samples to the bit.
// Either way an output's value never depends on the outputs computed beside it, so a
// stream gives the same samples whatever the sizes of its blocks, and the AVX2 and
// AVX-512 forms of a design give the same samples to the bit. The vector forms differ
// from the plain form only by float rounding, far below 1e-6 of full scale.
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
  /// The most the blocked float kernel's rows may take; a larger design runs the
  /// vector forms over its plain rows.
  static constexpr int64_t kMaxShiftRowBytes = 2000000;

  SampleRateConvertor();
  ~SampleRateConvertor();
  SampleRateConvertor(const SampleRateConvertor&) = delete;
  SampleRateConvertor& operator=(const SampleRateConvertor&) = delete;

  /// Starts a new stream of sample code 1, 2 or -1 between the two rates (Hz); the
  /// table is kept when nothing changed. Always true.
  bool SetFormat(int sampleCode, uint32_t inputRate, uint32_t outputRate);
  /// Tells the converter, after SetFormat and before the first Process, that the
  /// stream's first input is sample `firstSample` of a longer stream (a chunk of it
  /// converted on its own): the float kernel then sums each output as the converter of
  /// the longer stream does, to the bit. Without it the stream is taken as starting at
  /// sample 0.
  void SetStreamStart(int64_t firstSample);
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
  /// Where Process takes its next `inputCount` samples (of the stream's type) from:
  /// samples written there and handed to Process at that address are not copied. Null
  /// when they would not fit there at once, while draining, or when not set up. Valid
  /// until the next call of any other function; call it after SetStreamStart.
  void* InputPlace(int64_t inputCount);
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
  void BuildShiftRows();
  void BuildInt16Rows();
  float* HistoryBase();
  void PrimeHistory();
  int64_t ProduceFloatOutputs(float* history, float* output, int64_t maxOutput);
  int64_t ProduceInt16Outputs(int16_t* history, int16_t* output, int64_t maxOutput);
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
  // The 16-bit kernel's table phase by phase for its vector form: each row holds the
  // coefficients of the 2 x taps + 1 samples of an output's span in their order (the
  // centre one of phase 0 left out: it may not fit 16 bits), zeros to m_rowLength16, a
  // multiple of sixteen; empty where the vector form does not run (see BuildInt16Rows).
  std::vector<int16_t> m_rows16;
  int64_t m_rowLength16 = 0;
  std::vector<float> m_tableFloat;  // float kernel
  // The float kernel's table phase by phase (see above), and for each phase the phase
  // and the centre step of the next output.
  std::vector<float> m_rows;
  int64_t m_rowLength = 0;
  std::vector<int32_t> m_nextPhase;
  std::vector<int32_t> m_centreStep;
  // The blocked kernel's rows: for each phase, eight zeros and its row, to
  // (`m_shiftRowVectors` + 1) x 8; row s of the phase is read from 8 - s on (see
  // SampleRateBlockKernel.inc). Empty when the design does not suit it (the vector
  // forms then take m_rows).
  std::vector<float> m_shiftRows;
  int64_t m_shiftRowVectors = 0;
  // Where M is a multiple of eight, each phase's spans keep one place in their groups
  // of eight: the blocked kernel then copies the row it reads for that place to
  // `m_shiftRowVectors` x 8 aligned floats of the phase here (m_alignedShift: the place
  // copied, -1 for none). Empty otherwise.
  std::vector<float> m_alignedRows;
  std::vector<int8_t> m_alignedShift;
  // Zero samples kept after the history's valid end for the float kernels' reads.
  int64_t m_historyPad = 8;
  // The walk's table of one cycle of L outputs (offsets and phases), filled per call.
  std::vector<int32_t> m_cycleOffset;
  std::vector<int32_t> m_cyclePhase;
  int64_t m_tableSize = 0;
  // The centre coefficient h[0] of the integer kernels: 1.0 (32768) does not fit the
  // 16-bit table whenever the cutoff equals the input rate (equal rates, upsampling).
  int32_t m_centre16 = 0;
  Kernel m_tableKernel = Kernel::int16;

  // Where in its group of eight the stream's first sample lies (SetStreamStart).
  int64_t m_streamAlignment = 0;
  int64_t m_centre = 0;  // index of the sample at or after the current output time
  int64_t m_end = 0;     // valid samples in the history, the priming zeros included
  int64_t m_phase = 0;   // 0 <= phase < L
  uint32_t m_m = 1;
  uint32_t m_l = 1;
};
