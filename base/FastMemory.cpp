#include "base/FastMemory.h"

#include <unistd.h>

#include <cstring>

#include "base/SystemInformation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define ORVIX_HAVE_SSE2 1
#endif

namespace {

constexpr std::size_t kCopyThreshold = 128;
constexpr std::size_t kSmallThreshold = 64;

bool Ready() { return GetCPUDetails().initialised; }
bool HasSSE2() { return GetCPUDetails().sse2 != 0; }
bool HasSSE() { return GetCPUDetails().sse != 0; }
bool HasMMX() { return GetCPUDetails().mmx != 0; }

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline uint64_t SwapLanes(uint64_t x) {
  return ((x >> 8) & 0x00FF00FF00FF00FFULL) | ((x << 8) & 0xFF00FF00FF00FF00ULL);
}

/// swab, safe also when the areas are the same.
void SwapPairs(uint8_t* d, const uint8_t* s, std::size_t count) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const uint8_t a = s[i];
    const uint8_t b = s[i + 1];
    d[i] = b;
    d[i + 1] = a;
  }
}

template <typename T>
void PlainFill(uint8_t* d, T value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) std::memcpy(d + i * sizeof(T), &value, sizeof(T));
}

}  // namespace

// Block routines ----------------------------------------------------------------------

void SSE2CopyBlocks(std::size_t count, int passes, const void* source, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  const std::size_t blocks = count / 128;
  for (int pass = 0; pass < passes; ++pass) {
    const char* s = static_cast<const char*>(source);
    char* d = static_cast<char*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, s += 128, d += 128) {
      _mm_prefetch(s + 1024, _MM_HINT_NTA);
      _mm_prefetch(s + 1088, _MM_HINT_NTA);
      const __m128i* in = reinterpret_cast<const __m128i*>(s);
      __m128i r0 = _mm_load_si128(in + 0), r1 = _mm_load_si128(in + 1), r2 = _mm_load_si128(in + 2),
              r3 = _mm_load_si128(in + 3), r4 = _mm_load_si128(in + 4), r5 = _mm_load_si128(in + 5),
              r6 = _mm_load_si128(in + 6), r7 = _mm_load_si128(in + 7);
      __m128i* out = reinterpret_cast<__m128i*>(d);
      _mm_stream_si128(out + 0, r0);
      _mm_stream_si128(out + 1, r1);
      _mm_stream_si128(out + 2, r2);
      _mm_stream_si128(out + 3, r3);
      _mm_stream_si128(out + 4, r4);
      _mm_stream_si128(out + 5, r5);
      _mm_stream_si128(out + 6, r6);
      _mm_stream_si128(out + 7, r7);
    }
  }
  _mm_sfence();
#else
  for (int pass = 0; pass < passes; ++pass) std::memcpy(destination, source, count / 128 * 128);
#endif
}

void SSE2CopyBlocksNoPrefetch(std::size_t count, int passes, const void* source, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  const std::size_t blocks = count / 128;
  for (int pass = 0; pass < passes; ++pass) {
    const __m128i* in = static_cast<const __m128i*>(source);
    __m128i* out = static_cast<__m128i*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, in += 8, out += 8) {
      for (int k = 0; k < 8; ++k) _mm_stream_si128(out + k, _mm_load_si128(in + k));
    }
  }
  _mm_sfence();
#else
  for (int pass = 0; pass < passes; ++pass) std::memcpy(destination, source, count / 128 * 128);
#endif
}

void SSECopyBlocks(std::size_t count, int passes, const void* source, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  const std::size_t blocks = count / 128;
  for (int pass = 0; pass < passes; ++pass) {
    const float* in = static_cast<const float*>(source);
    float* out = static_cast<float*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, in += 32, out += 32) {
      __m128 r[8];
      for (int k = 0; k < 8; ++k) r[k] = _mm_load_ps(in + 4 * k);
      for (int k = 0; k < 8; ++k) _mm_stream_ps(out + 4 * k, r[k]);
    }
  }
  _mm_sfence();
#else
  for (int pass = 0; pass < passes; ++pass) std::memcpy(destination, source, count / 128 * 128);
#endif
}

void MMXCopyBlocks(std::size_t count, int passes, const void* source, void* destination) {
  const std::size_t blocks = count / 32;
  const std::size_t rest = count % 32;
  for (int pass = 0; pass < passes; ++pass) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, s += 32, d += 32) {
      const uint64_t a = Load64(s), c = Load64(s + 8), e = Load64(s + 16), f = Load64(s + 24);
      Store64(d, a);
      Store64(d + 8, c);
      Store64(d + 16, e);
      Store64(d + 24, f);
    }
    if (rest != 0) std::memcpy(d, s, rest);
  }
}

namespace {
#ifdef ORVIX_HAVE_SSE2
void StreamPattern(std::size_t count, int passes, __m128i pattern, void* destination) {
  const std::size_t blocks = count / 128;
  for (int pass = 0; pass < passes; ++pass) {
    __m128i* out = static_cast<__m128i*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, out += 8) {
      for (int k = 0; k < 8; ++k) _mm_stream_si128(out + k, pattern);
    }
  }
  _mm_sfence();
}
#endif
}  // namespace

void SSESetBlocks(std::size_t count, int passes, uint8_t value, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  StreamPattern(count, passes, _mm_set1_epi8(static_cast<char>(value)), destination);
#else
  for (int pass = 0; pass < passes; ++pass) std::memset(destination, value, count / 128 * 128);
#endif
}

void SSESetBlocks16(std::size_t count, int passes, uint16_t value, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  StreamPattern(count, passes, _mm_set1_epi16(static_cast<short>(value)), destination);
#else
  for (int pass = 0; pass < passes; ++pass) PlainFill(static_cast<uint8_t*>(destination), value, count / 128 * 64);
#endif
}

void SSESetBlocks32(std::size_t count, int passes, uint32_t value, void* destination) {
#ifdef ORVIX_HAVE_SSE2
  StreamPattern(count, passes, _mm_set1_epi32(static_cast<int>(value)), destination);
#else
  for (int pass = 0; pass < passes; ++pass) PlainFill(static_cast<uint8_t*>(destination), value, count / 128 * 32);
#endif
}

void MMXSetBlocks(std::size_t count, int passes, uint8_t value, void* destination) {
  const uint64_t pattern = 0x0101010101010101ULL * value;
  const std::size_t blocks = count / 32;
  for (int pass = 0; pass < passes; ++pass) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, d += 32) {
      Store64(d, pattern);
      Store64(d + 8, pattern);
      Store64(d + 16, pattern);
      Store64(d + 24, pattern);
    }
    std::memset(d, value, count % 32);
  }
}

void MMXSetBlocks16(std::size_t count, int passes, uint16_t value, void* destination) {
  const uint64_t pattern = 0x0001000100010001ULL * value;
  const uint32_t word = 0x00010001u * value;
  const std::size_t blocks = count / 32;
  for (int pass = 0; pass < passes; ++pass) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, d += 32) {
      Store64(d, pattern);
      Store64(d + 8, pattern);
      Store64(d + 16, pattern);
      Store64(d + 24, pattern);
    }
    std::size_t rest = count % 32;
    for (; rest >= 4; rest -= 4, d += 4) std::memcpy(d, &word, 4);
    if (rest >= 2) std::memcpy(d, &value, 2);
  }
}

void MMXByteSwapBlocksNoRemainder(std::size_t count, int passes, const void* source, void* destination) {
  const std::size_t blocks = count / 32;
  for (int pass = 0; pass < passes; ++pass) {
    const uint8_t* s = static_cast<const uint8_t*>(source);
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (std::size_t b = 0; b < blocks; ++b, s += 32, d += 32) {
      const uint64_t a = Load64(s), c = Load64(s + 8), e = Load64(s + 16), f = Load64(s + 24);
      Store64(d, SwapLanes(a));
      Store64(d + 8, SwapLanes(c));
      Store64(d + 16, SwapLanes(e));
      Store64(d + 24, SwapLanes(f));
    }
  }
}

void MMXByteSwapBlocks(std::size_t count, int passes, const void* source, void* destination) {
  const std::size_t whole = count / 32 * 32;
  for (int pass = 0; pass < passes; ++pass) {
    MMXByteSwapBlocksNoRemainder(whole, 1, source, destination);
    SwapPairs(static_cast<uint8_t*>(destination) + whole, static_cast<const uint8_t*>(source) + whole,
              count - whole);
  }
}

// Entry points ------------------------------------------------------------------------

void FastMemCopy(void* destination, const void* source, std::size_t count) {
  if (count >= kCopyThreshold && Ready()) {
    if (Aligned16(destination) && Aligned16(source) && (HasSSE2() || HasSSE())) {
      const std::size_t blocks = count / 128 * 128;
      if (HasSSE2()) SSE2CopyBlocks(blocks, 1, source, destination);
      else SSECopyBlocks(blocks, 1, source, destination);
      std::memcpy(static_cast<uint8_t*>(destination) + blocks, static_cast<const uint8_t*>(source) + blocks,
                  count - blocks);
      return;
    }
    if (HasMMX()) {
      MMXCopyBlocks(count, 1, source, destination);
      return;
    }
  }
  if (count != 0) std::memcpy(destination, source, count);
}

void FastMemCopy2(void* destination, const void* source, std::size_t count) {
  FastMemCopy(destination, source, count);
}

void FastMemSet(void* destination, int value, std::size_t count) {
  if (count >= kCopyThreshold && Ready()) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    if (HasSSE()) {
      const std::size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
      std::memset(d, value, head);
      d += head;
      std::size_t rest = count - head;
      if (rest >= 128) {
        const std::size_t blocks = rest / 128 * 128;
        SSESetBlocks(blocks, 1, static_cast<uint8_t>(value), d);
        d += blocks;
        rest -= blocks;
      }
      std::memset(d, value, rest);
      return;
    }
    if (HasMMX()) {
      MMXSetBlocks(count, 1, static_cast<uint8_t>(value), destination);
      return;
    }
  }
  if (count != 0) std::memset(destination, value, count);
}

void FastFillShorts(void* destination, uint16_t value, std::size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const std::size_t bytes = count * 2;
  if (bytes >= kSmallThreshold && Ready()) {
    if (HasSSE() && (reinterpret_cast<uintptr_t>(d) & 1) == 0) {
      std::size_t left = count;
      while ((reinterpret_cast<uintptr_t>(d) & 15) != 0 && left > 0) {
        std::memcpy(d, &value, 2);
        d += 2;
        --left;
      }
      if (left * 2 >= 128) {
        const std::size_t blockBytes = left * 2 / 128 * 128;
        SSESetBlocks16(blockBytes, 1, value, d);
        d += blockBytes;
        left -= blockBytes / 2;
      }
      PlainFill(d, value, left);
      return;
    }
    if (HasMMX()) {
      MMXSetBlocks16(bytes, 1, value, d);
      return;
    }
  }
  const uint32_t word = 0x00010001u * value;
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) std::memcpy(d + i * 2, &word, 4);
  if (i < count) std::memcpy(d + i * 2, &value, 2);
}

void FastFill32(void* destination, uint32_t value, std::size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  if (count * 4 >= kSmallThreshold && Ready() && HasSSE() && (reinterpret_cast<uintptr_t>(d) & 3) == 0) {
    std::size_t left = count;
    while ((reinterpret_cast<uintptr_t>(d) & 15) != 0 && left > 0) {
      std::memcpy(d, &value, 4);
      d += 4;
      --left;
    }
    if (left * 4 >= 128) {
      const std::size_t blockBytes = left * 4 / 128 * 128;
      SSESetBlocks32(blockBytes, 1, value, d);
      d += blockBytes;
      left -= blockBytes / 4;
    }
    PlainFill(d, value, left);
    return;
  }
  PlainFill(d, value, count);
}

void FastByteSwap16(void* destination, const void* source, std::size_t count) {
  if (count >= kSmallThreshold && Ready() && HasMMX()) {
    MMXByteSwapBlocks(count, 1, source, destination);
    return;
  }
  if (destination != source) {
    ::swab(source, destination, static_cast<ssize_t>(count));
  } else {
    SwapPairs(static_cast<uint8_t*>(destination), static_cast<const uint8_t*>(source), count);
  }
}
