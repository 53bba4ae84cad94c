#include "video/PictureResize.h"

#include <immintrin.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/AvLibraries.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <type_traits>

#include "base/DebugFlags.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/SystemInformation.h"
#include "base/ThreadSafeDynamicBufferPool.h"
#include "video/ConversionTiming.h"

namespace {

// The path-changing debug switches are on when their level is at least 1.
bool SwitchOn(const SDebug& flag) { return flag.GetLevel() >= 1; }

bool HasShuffles() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

/// Output bytes of one group, each the index of a source byte of the group.
template <int In, int Out>
struct Pattern {
  static constexpr int kIn = In;
  static constexpr int kOut = Out;
  uint8_t map[Out];
};

// Source bytes of a group: U0 Y0 V0 Y1 U1 Y2 V1 Y3 U2 Y4 V2 Y5 (0 … 11).
constexpr Pattern<12, 16> k3To4{{0, 1, 2, 3, 4, 5, 6, 5, 4, 7, 6, 9, 8, 11, 10, 11}};
constexpr Pattern<12, 32> k3To8{{0, 1, 2, 1, 0, 1, 2, 3, 4, 3, 2, 5, 4, 5, 6, 5,
                                 4, 7, 6, 7, 8, 9, 6, 9, 8, 9, 10, 11, 8, 11, 10, 11}};
constexpr Pattern<12, 32> k3To8Alternative{{0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 6, 7,
                                            4, 5, 6, 7, 8, 9, 6, 7, 8, 9, 10, 11, 8, 9, 10, 11}};
// Source bytes U0 Y0 V0 Y1 U1 Y2 V1 Y3 (0 … 7).
constexpr Pattern<8, 12> k2To3{{0, 1, 2, 3, 4, 3, 2, 5, 4, 7, 6, 7}};
// Source bytes U Y0 V Y1 (0 … 3).
constexpr Pattern<4, 12> k1To3{{0, 1, 2, 1, 0, 1, 2, 3, 0, 3, 2, 3}};

/// The pattern is a template argument, so each group is a fixed run of byte moves.
template <const auto& P>
void StretchLine(const uint8_t* source, uint8_t* destination, int groups) {
  constexpr int In = std::remove_cvref_t<decltype(P)>::kIn;
  constexpr int Out = std::remove_cvref_t<decltype(P)>::kOut;
  for (int g = 0; g < groups; ++g, source += In, destination += Out) {
    uint8_t group[Out];
    for (int j = 0; j < Out; ++j) group[j] = source[P.map[j]];
    std::memcpy(destination, group, Out);
  }
}

__attribute__((target("ssse3"))) void StretchLine3To4Shuffle(const uint8_t* source, uint8_t* destination,
                                                              int groups, bool aligned) {
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k3To4.map));
  // Each load reads 16 bytes for a 12-byte group: the last group goes the plain way,
  // so that nothing past the line is read.
  int g = 0;
  for (; g + 1 < groups; ++g) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + g * 12));
    const __m128i out = _mm_shuffle_epi8(in, mask);
    if (aligned)
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + g * 16), out);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + g * 16), out);
  }
  if (aligned) _mm_sfence();
  StretchLine<k3To4>(source + g * 12, destination + g * 16, groups - g);
}

__attribute__((target("ssse3"))) void StretchLine3To8Shuffle(const uint8_t* source, uint8_t* destination,
                                                              int groups) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k3To8.map));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k3To8.map + 16));
  int g = 0;
  for (; g + 1 < groups; ++g) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + g * 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + g * 32), _mm_shuffle_epi8(in, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + g * 32 + 16), _mm_shuffle_epi8(in, high));
  }
  StretchLine<k3To8>(source + g * 12, destination + g * 32, groups - g);
}

ConversionTiming g_2To3Timing;

}  // namespace

int CheapResizeUYVY422_3To4_SSE(const uint8_t* source, uint8_t* destination, int sourcePixels) {
  if (sourcePixels < 6) {
    LogMessage("CheapResizeUYVY422_3To4_SSE: Illegal number pixels");
    return 0;
  }
  if (!HasShuffles()) {
    LogMessage("CheapResizeUYVY422_3To4_SSE: No SSE");
    return 0;
  }
  StretchLine3To4Shuffle(source, destination, sourcePixels / 6, false);
  return 1;
}

int CheapResizeUYVY422_3To4_SSEAligned(const uint8_t* source, uint8_t* destination, int sourcePixels) {
  static const char* const kName = "CheapResizeUYVY422_3To4_SSEAligned";
  if ((reinterpret_cast<uintptr_t>(source) & 15) != 0) {
    LogMessage("%s: Illegal alignment", kName);
    return 0;
  }
  if ((reinterpret_cast<uintptr_t>(destination) & 15) != 0) {
    LogMessage("%s: Illegal dest alignment", kName);
    return 0;
  }
  if (sourcePixels < 6) {
    LogMessage("CheapResizeUYVY422_3To4_SSEAligned: Illegal number pixels");
    return 0;
  }
  if (!HasShuffles()) {
    LogMessage("CheapResizeUYVY422_3To4_SSEAligned: No SSE");
    return 0;
  }
  StretchLine3To4Shuffle(source, destination, sourcePixels / 6, true);
  return 1;
}

void CheapResizeUYVY422_3To4(int sourceWidth, int sourceLines, const uint8_t* source, int destinationLines,
                             int sourcePitch, uint8_t* destination, int destinationWidth, int destinationPitch) {
  const int width = std::min(sourceWidth, destinationWidth * 3 / 4);
  const int groups = width / 6;
  // Every line, source line i into destination line i: a picture that started lower
  // would stand two lines high and leave the last two lines unwritten.
  const int lines = std::min(sourceLines, destinationLines);
  const bool simd = SwitchOn(debugflags::UseSSEStretch) && HasShuffles() && groups > 0;
  for (int i = 0; i < lines; ++i) {
    const uint8_t* s = source + std::ptrdiff_t(i) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(i) * destinationPitch;
    if (!simd) {
      StretchLine<k3To4>(s, d, groups);
    } else if (((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(d)) & 15) == 0) {
      CheapResizeUYVY422_3To4_SSEAligned(s, d, groups * 6);
    } else {
      CheapResizeUYVY422_3To4_SSE(s, d, groups * 6);
    }
  }
}

int CheapResizeUYVY422_3To8_SSE(const uint8_t* source, uint8_t* destination, int sourcePixels) {
  if (sourcePixels < 6) {
    LogMessage("CheapResizeUYVY422_3To8_SSE: Illegal number pixels");
    return 0;
  }
  if (!HasShuffles()) {
    LogMessage("CheapResizeUYVY422_3To8_SSE: No SSE");
    return 0;
  }
  StretchLine3To8Shuffle(source, destination, sourcePixels / 6);
  return 1;
}

void CheapResizeUYVY422_3To8(int destinationWidth, int sourceWidth, const uint8_t* source, int sourceLines,
                             int sourcePitch, uint8_t* destination, int destinationLines, int destinationPitch) {
  const int width = std::min(sourceWidth, destinationWidth * 3 / 8);
  const int groups = width / 6;
  const bool simd = SwitchOn(debugflags::UseSSEStretch) && HasShuffles() && groups > 0;
  const bool alternative = SwitchOn(debugflags::ResizeAlg1);
  const double step = destinationLines > 0 ? double(sourceLines) / double(destinationLines) : 0.0;
  for (int i = 0; i < destinationLines; ++i) {
    const int from = sourceLines == destinationLines ? i : int(step * i);
    if (from >= sourceLines) break;
    const uint8_t* s = source + std::ptrdiff_t(from) * sourcePitch;
    uint8_t* d = destination + std::ptrdiff_t(i) * destinationPitch;
    if (simd)
      CheapResizeUYVY422_3To8_SSE(s, d, groups * 6);
    else
      alternative ? StretchLine<k3To8Alternative>(s, d, groups) : StretchLine<k3To8>(s, d, groups);
  }
}

void CheapResizeUYVY422_2To3(int sourceLines, int sourceWidth, const uint8_t* source, int destinationLines,
                             int sourcePitch, uint8_t* destination, int destinationWidth, int destinationPitch) {
  const bool timing = SwitchOn(debugflags::TwoToThree);
  PerformanceTimer timer;
  const int width = std::min(sourceWidth, destinationWidth * 2 / 3);
  const int groups = width / 4;
  const int lines = std::min(sourceLines, destinationLines);
  for (int i = 0; i < lines; ++i)
    StretchLine<k2To3>(source + std::ptrdiff_t(i) * sourcePitch, destination + std::ptrdiff_t(i) * destinationPitch,
                groups);
  if (timing) {
    timer.Stop();
    if (g_2To3Timing.Add(timer.ElapsedMilliseconds(), 100))
      LogMessage("CheapResizeUYVY422_2To3 took %d ms: Avg%d avg%d: Max %d Min %d", int(g_2To3Timing.Last()),
                 int(g_2To3Timing.Total() / g_2To3Timing.Count()), int(g_2To3Timing.Average()),
                 int(g_2To3Timing.Maximum()), int(g_2To3Timing.Minimum()));
  }
}

void ResizeUYVY422_1To3(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch,
                        uint8_t* destination, int destinationPitch) {
  const int width = std::min(sourceWidth, 640);
  const int lines = std::min(sourceLines, 360);
  const std::size_t bytes = std::size_t(width / 2) * 12;
  for (int i = 0; i < lines; ++i) {
    uint8_t* d = destination + std::ptrdiff_t(i) * 3 * destinationPitch;
    StretchLine<k1To3>(source + std::ptrdiff_t(i) * sourcePitch, d, width / 2);
    FastMemCopy(d + destinationPitch, d, bytes);
    FastMemCopy(d + 2 * std::ptrdiff_t(destinationPitch), d, bytes);
  }
}

// Filtered resizes ----------------------------------------------------------------------

namespace {

/// The scaler of the calling thread, kept for the next picture of the same sizes.
struct ThreadScaler {
  SwsContext* context = nullptr;
  ~ThreadScaler() { plat::Av().sws_freeContext(context); }
};

/// Plane pitch: whole 64-byte blocks, as the scaler's vector loops like them.
int PlanePitch(int width) { return (width + 63) / 64 * 64; }

/// Three planes of `lines` lines in one block.
struct Planes {
  uint8_t* plane[3];
  int pitch;
};

bool SizeFits(int width, int lines) {
  return width > 0 && lines > 0 && int64_t(PlanePitch(width)) * lines * 3 <= INT32_MAX;
}

/// The bicubic scaler of the calling thread for three 8-bit planes of these sizes.
SwsContext* PlaneScaler(int sourceWidth, int sourceLines, int destinationWidth, int destinationLines) {
  thread_local ThreadScaler scaler;
  scaler.context =
      plat::Av().sws_getCachedContext(scaler.context, sourceWidth, sourceLines, AV_PIX_FMT_YUV444P, destinationWidth,
                           destinationLines, AV_PIX_FMT_YUV444P, SWS_BICUBIC, nullptr, nullptr, nullptr);
  return scaler.context;
}

/// Resizes source lines [first, first + count) of a picture, given top to bottom, into
/// `out`; `in` holds the slice's lines from its first row (the scaler keeps what it needs
/// of earlier slices). The number of destination lines now done.
int ScaleSlice(SwsContext* context, const Planes& in, int first, int count, const Planes& out) {
  const int inPitch[4] = {in.pitch, in.pitch, in.pitch, 0};
  const int outPitch[4] = {out.pitch, out.pitch, out.pitch, 0};
  const uint8_t* const inPlanes[4] = {in.plane[0], in.plane[1], in.plane[2], nullptr};
  uint8_t* const outPlanes[4] = {out.plane[0], out.plane[1], out.plane[2], nullptr};
  return plat::Av().sws_scale(context, inPlanes, inPitch, first, count, outPlanes, outPitch);
}

/// Resizes three 8-bit planes alike with bicubic interpolation.
bool ScalePlanes(const Planes& in, int sourceWidth, int sourceLines, const Planes& out, int destinationWidth,
                 int destinationLines) {
  SwsContext* context = PlaneScaler(sourceWidth, sourceLines, destinationWidth, destinationLines);
  return context != nullptr && ScaleSlice(context, in, 0, sourceLines, out) == destinationLines;
}

/// One UYVY line into full-resolution Y, U and V lines: each pixel takes its pair's chroma.
void SplitUYVYLine(const uint8_t* s, uint8_t* y, uint8_t* u, uint8_t* v, int width) {
  const __m128i low = _mm_set1_epi32(0xff);
  int p = 0;
  for (; p + 16 <= width; p += 16, s += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + p),
                     _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    // Eight chroma samples in 16-bit lanes, each repeated into both bytes of its lane.
    const __m128i us = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i vs = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(a, 16), low),
                                       _mm_and_si128(_mm_srli_epi32(b, 16), low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + p), _mm_or_si128(us, _mm_slli_epi16(us, 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + p), _mm_or_si128(vs, _mm_slli_epi16(vs, 8)));
  }
  for (; p + 2 <= width; p += 2, s += 4) {
    y[p] = s[1];
    y[p + 1] = s[3];
    u[p] = u[p + 1] = s[0];
    v[p] = v[p + 1] = s[2];
  }
  if (p < width) {
    y[p] = s[1];
    u[p] = s[0];
    v[p] = s[2];
  }
}

/// Full-resolution Y, U and V lines into one UYVY line of `width` / 2 pairs; each pair
/// takes the truncated average chroma of its two pixels.
/// Aligned lines are written past the cache: a frame is far larger than it.
void JoinUYVYLine(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int width) {
  const __m128i low = _mm_set1_epi16(0xff);
  const bool streaming = (reinterpret_cast<uintptr_t>(d) & 15) == 0;
  int p = 0;
  for (; p + 16 <= width; p += 16, d += 32) {
    const __m128i ys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + p));
    const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + p));
    const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + p));
    const __m128i ua = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(us, low), _mm_srli_epi16(us, 8)), 1);
    const __m128i va = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(vs, low), _mm_srli_epi16(vs, 8)), 1);
    const __m128i uv = _mm_or_si128(ua, _mm_slli_epi16(va, 8));
    if (streaming) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(uv, ys));
      _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(uv, ys));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(uv, ys));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi8(uv, ys));
    }
  }
  for (; p + 2 <= width; p += 2, d += 4) {
    d[0] = uint8_t((u[p] + u[p + 1]) >> 1);
    d[1] = y[p];
    d[2] = uint8_t((v[p] + v[p + 1]) >> 1);
    d[3] = y[p + 1];
  }
}


ThreadSafeDynamicBufferPool& SourcePool() {
  static ThreadSafeDynamicBufferPool pool(2);
  return pool;
}

ThreadSafeDynamicBufferPool& DestinationPool() {
  static ThreadSafeDynamicBufferPool pool(2);
  return pool;
}

/// Borrows the two scratch blocks of a resize and lays out their planes.
class ResizeScratch {
 public:
  ResizeScratch(int sourceWidth, int sourceLines, int destinationWidth, int destinationLines)
      : m_in(SourcePool()), m_out(DestinationPool()) {
    in.pitch = PlanePitch(sourceWidth);
    out.pitch = PlanePitch(destinationWidth);
    uint8_t* a = m_in.GetBuffer(in.pitch * sourceLines * 3);
    uint8_t* b = m_out.GetBuffer(out.pitch * destinationLines * 3);
    if (a == nullptr || b == nullptr) {
      LogMessage("AutoThreadSafeDynamicBufferPoolAllocator ERROR");
      return;
    }
    for (int c = 0; c < 3; ++c) {
      in.plane[c] = a + std::ptrdiff_t(c) * in.pitch * sourceLines;
      out.plane[c] = b + std::ptrdiff_t(c) * out.pitch * destinationLines;
    }
    ok = true;
  }
  Planes in{}, out{};
  bool ok = false;

 private:
  AutoThreadSafeDynamicBufferPoolAllocator m_in;
  AutoThreadSafeDynamicBufferPoolAllocator m_out;
};

}  // namespace

bool ResizeUYVY422(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch, uint8_t* destination,
                   int destinationWidth, int destinationLines, int destinationPitch) {
  if (!SizeFits(sourceWidth, sourceLines) || !SizeFits(destinationWidth, destinationLines)) return false;
  ResizeScratch scratch(sourceWidth, sourceLines, destinationWidth, destinationLines);
  if (!scratch.ok) return false;
  SwsContext* context = PlaneScaler(sourceWidth, sourceLines, destinationWidth, destinationLines);
  if (context == nullptr) return false;
  // The picture goes through the scaler in bands of source lines, so that each band's
  // lines, and the destination lines the scaler finishes with it, are joined while they
  // are still in the cache. Every pixel takes its pair's chroma; each destination pair
  // takes the truncated average chroma of its two pixels. A picture made more than twice
  // smaller either way goes through in one band: given bands, the scaler crashes on such
  // filters (720 x 576 to 2 x 2, or to 4 x 576).
  const bool banded = destinationLines * 2 >= sourceLines && destinationWidth * 2 >= sourceWidth;
  const int kBand = banded ? 16 : sourceLines;
  const Planes& in = scratch.in;
  const Planes& out = scratch.out;
  int done = 0;
  for (int first = 0; first < sourceLines; first += kBand) {
    const int count = std::min(kBand, sourceLines - first);
    for (int line = 0; line < count; ++line) {
      const std::ptrdiff_t at = std::ptrdiff_t(line) * in.pitch;
      SplitUYVYLine(source + std::ptrdiff_t(first + line) * sourcePitch, in.plane[0] + at, in.plane[1] + at,
                    in.plane[2] + at, sourceWidth);
    }
    const int ready = ScaleSlice(context, in, first, count, out);
    if (ready < 0 || done + ready > destinationLines) return false;
    for (const int end = done + ready; done < end; ++done) {
      const std::ptrdiff_t at = std::ptrdiff_t(done) * out.pitch;
      JoinUYVYLine(out.plane[0] + at, out.plane[1] + at, out.plane[2] + at,
                   destination + std::ptrdiff_t(done) * destinationPitch, destinationWidth);
    }
    _mm_sfence();
  }
  return done == destinationLines;
}

bool ResizeRGB24(const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch, uint8_t* destination,
                 int destinationWidth, int destinationLines, int destinationPitch) {
  if (!SizeFits(sourceWidth, sourceLines) || !SizeFits(destinationWidth, destinationLines)) return false;
  ResizeScratch scratch(sourceWidth, sourceLines, destinationWidth, destinationLines);
  if (!scratch.ok) return false;
  const Planes& in = scratch.in;
  for (int line = 0; line < sourceLines; ++line) {
    const uint8_t* s = source + std::ptrdiff_t(line) * sourcePitch;
    for (int c = 0; c < 3; ++c) {
      uint8_t* p = in.plane[c] + std::ptrdiff_t(line) * in.pitch;
      for (int x = 0; x < sourceWidth; ++x) p[x] = s[x * 3 + c];
    }
  }
  if (!ScalePlanes(in, sourceWidth, sourceLines, scratch.out, destinationWidth, destinationLines)) return false;
  const Planes& out = scratch.out;
  for (int line = 0; line < destinationLines; ++line) {
    uint8_t* d = destination + std::ptrdiff_t(line) * destinationPitch;
    for (int c = 0; c < 3; ++c) {
      const uint8_t* p = out.plane[c] + std::ptrdiff_t(line) * out.pitch;
      for (int x = 0; x < destinationWidth; ++x) d[x * 3 + c] = p[x];
    }
  }
  return true;
}
