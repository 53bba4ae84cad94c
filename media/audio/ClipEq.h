// The clip equaliser: up to eight second-order sections (bell, low shelf, high shelf
// or flat) designed per call for the system sample rate and run in single precision
// over a block of float samples.
//
// The filter state (16 floats, two per section) belongs to the caller and carries the
// cascade from one block of a clip to the next; all zeros is the rest state. Nothing
// here locks: the caller holds its clip module's lock for one call.
#pragma once

#include <cstdint>

/// One band of a clip's EQ.
struct EqBand {
  int32_t type = 0;       ///< 0 flat, 1 bell, 2 low shelf, 3 high shelf
  int32_t frequency = 0;  ///< Hz
  int32_t gain = 0;       ///< tenths of a dB
  int32_t q = 1000;       ///< Q x 1000
};

/// A clip's EQ settings record (copied whole).
struct EqSettings {
  static constexpr int kMaxBands = 8;
  uint8_t enabled = 1;
  int32_t trim = 0;  ///< tenths of a dB added to the clip gain while enabled
  int32_t bandCount = 4;
  EqBand band[kMaxBands] = {{0, 10000, 0, 1000}, {0, 3500, 0, 1000}, {0, 500, 0, 1000}, {0, 50, 0, 1000},
                            {0, 1000, 0, 1000},  {0, 1000, 0, 1000}, {0, 1000, 0, 1000}, {0, 1000, 0, 1000}};
};

/// The designed cascade of one call.
struct EqCoefficients {
  struct Section {
    float feedback2 = 0.0f;
    float feedback1 = 0.0f;
    float feedforward2 = 0.0f;
    float feedforward1 = 0.0f;
  };
  int32_t sectionCount = 0;
  float inputGain = 1.0f;  ///< the product of the sections' gains
  Section section[EqSettings::kMaxBands];
};

/// Floats of filter state: two per section.
constexpr int kEqStateFloats = 16;

/// Applies the clip gain (tenths of a dB) and the clip's EQ to count samples; source
/// and destination may be the same buffer. A disabled EQ applies the gain alone and
/// clears the state.
void ApplyClipEq(EqSettings settings, int32_t gain, const float* src, float* dst, int64_t count,
                 float state[kEqStateFloats], double sampleRate);
/// Designs every enabled band.
void DesignClipEq(const EqSettings& settings, EqCoefficients& coefficients, double sampleRate);
/// One band: feedback2, feedback1, feedforward2, feedforward1, section gain. A band
/// at or beyond Nyquist, or at or below 0 Hz, is flat; a frequency too close to
/// either end for single-precision sections to stay stable is moved inside, and a
/// bell's Q is kept above 0.5, below which its lower edge does not exist.
void DesignEqBand(const EqBand& band, double sampleRate, double out[5]);
/// Runs the cascade with the total gain (tenths of a dB) on the input.
void ApplyEqualiser(float state[kEqStateFloats], const EqCoefficients& coefficients, int32_t totalGain,
                    const float* src, float* dst, int64_t count);
/// The settings' ranges: band gains and the trim in tenths of a dB, Q x 1000.
constexpr int32_t kEqGainLimit = 240;
constexpr int32_t kEqMinQ = 1;
constexpr int32_t kEqMaxQ = 1000000;

/// Limits bandCount to 8, each used band's q to kEqMinQ .. kEqMaxQ and its gain, and
/// the trim, to +-kEqGainLimit. Frequencies are the design's to limit: they depend on
/// the rate.
void ClampEqSettings(EqSettings& settings);
