// Element access for sample buffers at any byte address, and the packed 24-bit form.
#pragma once

#include <cstdint>
#include <cstring>

namespace sampleaccess {

template <typename T>
inline T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

/// A little-endian packed 24-bit sample, sign-extended from bit 23.
inline int32_t Load24(const uint8_t* p) {
  const int32_t v = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
  return (v ^ 0x800000) - 0x800000;
}

inline void Store24(uint8_t* p, int32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

}  // namespace sampleaccess
