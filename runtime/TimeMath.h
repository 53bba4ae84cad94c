// 64-bit integer division helpers of the time model.
//
// Positions are counted in PTU and live on a circular day, so the time code keeps
// dividing signed values that may be negative (a position before an origin, a
// backward amount). These helpers give the rounding each caller needs and treat a
// zero divisor as "no division" (quotient 0, remainder 0) instead of faulting.
//
// They sit in their own namespace because the file layer has a RoundDownToMultiple
// of its own for sector alignment, with a different contract for negative values.
#pragma once

#include <cstdint>

namespace timemath {

/// Floor of a / d. The remainder handed out is the truncated one (it keeps the sign
/// of a); callers that need it non-negative add d when it is negative.
inline int64_t FloorDivide(int64_t a, int64_t d, int64_t* remainder = nullptr) {
  if (d == 0) {
    if (remainder) *remainder = 0;
    return 0;
  }
  int64_t q = a / d;
  const int64_t r = a % d;
  if (remainder) *remainder = r;
  if (r < 0) --q;
  return q;
}

/// Ceiling of a / d for a positive divisor; 0 for a zero divisor.
inline int64_t CeilDivide(int64_t a, int64_t d) {
  if (d == 0) return 0;
  int64_t q = a / d;
  if (a % d > 0) ++q;
  return q;
}

/// The largest multiple of d not above a (for a positive d); a itself when d is 0.
inline int64_t RoundDownToMultiple(int64_t a, int64_t d) {
  if (d == 0) return a;
  int64_t r = a % d;
  if (r < 0) r += d;
  return a - r;
}

}  // namespace timemath
