/*
 * Converts between double and the ten-byte form with frexp and ldexp, so no native 80-bit type is
 * needed. The mantissa travels as two 32-bit words, and bytes are placed by shifts, which makes
 * the result independent of the host's byte order.
 */
#include "media/audio/Extended80.h"

#include <cmath>

#include "base/Log.h"

namespace {

constexpr double kTwoTo31 = 2147483648.0;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kOverflowMagnitude = 999998000001.0;

// A whole number in [0, 2^32) as an unsigned word, through the signed range.
uint32_t WordFromDouble(double whole) {
  // Example: 4294967295 becomes 2147483647 after the subtraction, and adding 0x80000000 gives
  // 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<int32_t>(whole - kTwoTo31)) + 0x80000000u;
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

void DoubleToExtended80(double value, uint8_t* destination) {
  uint32_t sign = 0;
  if (value < 0) {
    sign = 0x8000;
    value = -value;
  }
  uint32_t exponentWord = 0;
  uint32_t high = 0;
  uint32_t low = 0;
  if (value != 0) {
    int e = 0;
    double f = std::frexp(value, &e);
    // frexp leaves an infinity or a NaN as it is, so neither is below 1.
    if (e > 16384 || !(f < 1)) {
      exponentWord = sign | 0x7FFF;
    } else {
      // frexp gives f in [0.5, 1) while the stored mantissa lies in [1, 2), so the bias is 16383 -
      // 1. For 44100, e is 16 and the exponent 16398 (0x400E).
      int exponent = e + 16382;
      if (exponent < 0) {
        f = std::ldexp(f, exponent);
        exponent = 0;
      }
      exponentWord = static_cast<uint32_t>(exponent) | sign;
      // The first 32 fraction bits become the high word, the rest the low word. A double has 53
      // significant bits, so the 64 hold them all. 44100 gives 0xAC440000 and 0.
      f = std::ldexp(f, 32);
      const double highWhole = std::floor(f);
      high = WordFromDouble(highWhole);
      f = std::ldexp(f - highWhole, 32);
      low = WordFromDouble(std::floor(f));
    }
  }
  destination[0] = static_cast<uint8_t>(exponentWord >> 8);
  destination[1] = static_cast<uint8_t>(exponentWord);
  PutBigEndian32(destination + 2, high);
  PutBigEndian32(destination + 6, low);
}

double Extended80ToDouble(const uint8_t* source) {
  const int exponent = ((source[0] & 0x7F) << 8) | source[1];
  const uint32_t high = GetBigEndian32(source + 2);
  const uint32_t low = GetBigEndian32(source + 6);
  double magnitude = 0;
  if (exponent == 0 && high == 0 && low == 0) {
    magnitude = 0;
  } else if (exponent == 0x7FFF) {
    LogMessage("Error: Overflow");
    magnitude = kOverflowMagnitude;
  } else {
    // The high word weighs 2^32 times the low one, hence 31 against 63. For 44100: 2890137600 x
    // 2^-16. An exponent beyond the range of double gives infinity, which EAFO turns into an
    // integer rate of 0.
    magnitude = std::ldexp(static_cast<double>(high), exponent - 16383 - 31) +
                std::ldexp(static_cast<double>(low), exponent - 16383 - 63);
  }
  return (source[0] & 0x80) != 0 ? -magnitude : magnitude;
}
