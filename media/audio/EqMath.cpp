/*
 * Stateless helpers: one maps band types, two compute tangent warps in which the frequency and the
 * rate must share a unit.
 */
#include "media/audio/EqMath.h"

#include <cmath>

#include "base/Log.h"

int32_t EqTypeToMdrType(int32_t eqType) {
  switch (eqType) {
    case 0:
      return kMdrFlat;
    case 1:
      return kMdrBell;
    case 2:
      return kMdrLowShelf;
    case 3:
      return kMdrHighShelf;
    default:
      LogMessage("Unknown EqType %d", eqType);
      return kMdrFlat;
  }
}

double PrewarpTan(double f, double rate) { return std::tan(M_PI * f / rate); }

// At q = 0.5 the tangent is 0, so any nonzero k gives 0.5.
double BandwidthWarp(double q, double f, double k, double rate) {
  return 0.5 * k / (k - std::tan(M_PI * f * (1.0 - 0.5 / q) / rate));
}
