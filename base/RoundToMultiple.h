// Rounding for sector-aligned I/O. A multiple of 0 means that there is no alignment.
#pragma once

#include <cstdint>

inline uint32_t RoundUpToMultiple(uint32_t value, uint32_t multiple) {
  if (multiple == 0 || value % multiple == 0) return value;
  return value + (multiple - value % multiple);
}
inline int64_t RoundUpToMultiple(int64_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  const int64_t rest = value % int64_t(multiple);
  if (rest == 0) return value;
  return rest > 0 ? value + (int64_t(multiple) - rest) : value - rest;
}
inline uint32_t RoundDownToMultiple(uint32_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  return value - value % multiple;
}
inline int64_t RoundDownToMultiple(int64_t value, uint32_t multiple) {
  if (multiple == 0) return value;
  const int64_t rest = value % int64_t(multiple);
  if (rest == 0) return value;
  return rest > 0 ? value - rest : value - rest - int64_t(multiple);
}
inline int32_t RoundUpToMultiple(int32_t value, uint32_t multiple) {
  return static_cast<int32_t>(RoundUpToMultiple(int64_t(value), multiple));
}
inline int32_t RoundDownToMultiple(int32_t value, uint32_t multiple) {
  return static_cast<int32_t>(RoundDownToMultiple(int64_t(value), multiple));
}
inline bool IsMultipleOf(int32_t value, uint32_t multiple) { return multiple != 0 && value % int64_t(multiple) == 0; }
inline bool IsMultipleOf(uint32_t value, uint32_t multiple) { return multiple != 0 && value % multiple == 0; }
inline bool IsMultipleOf(int64_t value, uint32_t multiple) {
  return multiple != 0 && value % int64_t(multiple) == 0;
}
