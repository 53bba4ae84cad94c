// The 10-byte extended-precision float of AIFF and AIFF-C headers.
//
// The COMM chunk stores the sample rate as an IEEE 754 80-bit extended number, most
// significant byte first: a sign bit and a 15-bit exponent biased by 16383 in bytes
// 0-1, then a 64-bit mantissa whose top bit is the explicit integer bit (bytes 2-5
// its high word, 6-9 its low word). The value is mantissa x 2^(exponent - 16383 - 63).
#pragma once

#include <cstdint>

/// Writes the extended form of `value` into `destination` (10 bytes). Zero gives ten
/// zero bytes (a negative zero loses its sign); a value too large for the form, an
/// infinity or a NaN gives the infinity pattern with the value's sign.
void DoubleToExtended80(double value, uint8_t* destination);

/// The value of the extended form in `source` (10 bytes). The infinity pattern
/// (exponent 0x7FFF) logs "Error: Overflow" and reads as 999998000001, negated when
/// its sign is set.
double Extended80ToDouble(const uint8_t* source);
