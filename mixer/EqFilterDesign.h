// EqFilterDesign: the equaliser band designs the console's equalisers and their
// displays share.
//
// A band is an analog second-order prototype H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s
// + D2 s^2) in the pre-warped frequency variable s = j tan(pi f / fs), so the bilinear
// transform of the prototype is the digital band. Its squared magnitude is kept as a
// power polynomial in h = tan^2(pi f / fs), which a display evaluates at the points of
// one logarithmic frequency table.
//
// The pre-warp, the warped bandwidth and the band-type mapping are the ones the clip
// equaliser designs with (media/audio/EqMath.h): PrewarpTan, BandwidthWarp and
// EqTypeToMdrType.
//
// All arithmetic is in double precision. The frequency table is one process-wide
// object without a lock: it is built, snapped to and read on the thread that draws.
#pragma once

#include <cstdint>

/// Filter types of a band description.
enum EqFilterType : int32_t {
  kEqFlat = 0,
  kEqShelfPair = 1,  ///< two first-order shelves multiplied
  kEqPeaking = 2,
  kEqLowPass = 3,
  kEqBandPass = 4,
  kEqHighPass = 5,
  kEqLowShelf = 6,   ///< second order, gain at low frequencies
  kEqHighShelf = 7,  ///< second order, gain at high frequencies
};

/// One band. Types 8 and above are flat.
struct EqBandDescription {
  int32_t type = kEqFlat;
  double f0 = 0.0;    ///< centre or corner, Hz
  double Q = 0.0;     ///< quality factor
  double gain = 0.0;  ///< linear factor (1.0: no change); shelves use its magnitude
  double f1 = 0.0;    ///< first shelf corner (type 1)
  double g1 = 0.0;    ///< first shelf gain (type 1)
  double f2 = 0.0;    ///< second shelf corner (type 1)
  double g2 = 0.0;    ///< second shelf gain (type 1; a negative gain inverts the section)
};

/// H(s) = (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2).
struct EqPrototype {
  double N0 = 0.0, N1 = 0.0, N2 = 0.0;
  double D0 = 1.0, D1 = 0.0, D2 = 0.0;
};

/// |H|^2 = P(h) / Q(h)^2 with P of degree 4 and Q of degree 2 in h = tan^2(pi f / fs).
struct EqPowerPolynomial {
  double P0 = 0.0, P1 = 0.0, P2 = 0.0, P3 = 0.0, P4 = 0.0;
  double Q0 = 0.0, Q1 = 0.0, Q2 = 0.0;

  /// P(h) / Q(h)^2.
  double Evaluate(double h) const;
};

/// Fills `prototype` for the band at sample rate `fs`.
void DesignEqBand(EqPrototype& prototype, const EqBandDescription& band, double fs);
/// The power polynomial of a prototype.
void EqBandPowerPolynomial(const EqPrototype& prototype, EqPowerPolynomial& polynomial);
/// The squared magnitude of every band whose bit (i mod 32) of `mask` is set, at every
/// point of the frequency table: out[k * n + i] for band i at point k. Flat bands give
/// 1.0; bands whose bit is clear are left as they are. Nothing without a table or when
/// n < 1. `out` holds n values per table point.
void EqBandResponse(float* out, int32_t n, const EqBandDescription* bands, uint32_t mask, double fs);

/// Builds the table: k points from fLow to fHigh at equal ratios (a running product).
/// Refused, the table left as it was, unless there are at least two points and
/// 0 < fLow; false then.
bool BuildEqFrequencyTable(int32_t k, double fLow, double fHigh, double fs);
/// The table's point count (0 before the first build).
int32_t GetEqFrequencyCount();
/// Frequency and h of table point k (0.0 outside the table).
double GetEqFrequency(int32_t k);
double GetEqFrequencyH(int32_t k);
/// The table frequency at or below `frequency` (the first point below the second, the
/// last from the last on); -1 without a table.
double SnapToEqFrequency(int32_t frequency);

/// A band description from a console band: shape 0 flat with its Q, 2 low shelf, 3
/// high shelf (Q 0.75 for both), anything else peaking; frequency in Hz, gain in
/// tenths of a dB (0: flat), Q in thousandths. A frequency below 1 Hz is flat.
void MakeEqBandDescription(EqBandDescription& out, int32_t shape, int32_t frequency, int32_t gain, int32_t q);
