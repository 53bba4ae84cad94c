/*
 * Mixes overlay pixels into 4:2:2 frame lines in place, either by a weight per pixel or by plain
 * replacement. The line functions blend a whole line from its first pixel, while CompositeOverlay
 * clips a rectangle against the frame and picks a routine for each line by the two depths. Writes
 * to 10-bit frames go through Write10, which reads its overlay samples through OverlayLine and so
 * need not know their layout. Timing is gathered for the 10-bit line functions, not for
 * CompositeOverlay.
 */
#include "video/OverlayBlend.h"

#include <algorithm>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "base/SystemInformation.h"
#include "video/ConversionTiming.h"
#include "video/PixelConversion.h"

using videopixels::ClipLuma10;
using videopixels::ClipLuma8;
using videopixels::Sample10;
using videopixels::SetSample10;

namespace {

ConversionTiming g_blendTiming;

bool HasMmx() {
  const CPUDetailsRecord& cpu = GetCPUDetails();
  return !cpu.initialised || cpu.mmx != 0;  // every 64-bit processor has it
}

bool Is10Bit(int depth) { return depth == 20 || depth == 10; }

/// Where the overlay samples of one line come from.
struct OverlayLine {
  const uint8_t* line;
  bool tenBit;
  int first;  // first sample
  // Sample `c` as a 10-bit value: 8-bit samples are multiplied by four, so chroma 128 becomes 512.
  // Odd `c` is taken as luma, which holds only while `first` is even.
  uint32_t Get10(int c) const {
    if (tenBit) return Sample10(line, first + c);
    const uint8_t v = line[first + c];
    return uint32_t(c & 1 ? ClipLuma8(v) : v) << 2;
  }
  // Drops the two lowest bits of a 10-bit sample: 940 becomes 235.
  uint8_t Get8(int c) const { return tenBit ? uint8_t(Sample10(line, first + c) >> 2) : line[first + c]; }
};

/// Samples [first, first + count) of a 10-bit frame line, group by group: each group is
/// unpacked once, its samples in range replaced or blended, and packed again.
void Write10(uint8_t* frameLine, int first, int count, const OverlayLine& overlay, const uint8_t* key) {
  int c = 0;
  while (c < count) {
    const int s = first + c;
    uint8_t* group = frameLine + (s / 12) * 16;
    uint32_t w[4];
    std::memcpy(w, group, 16);
    uint32_t v[12];
    for (int i = 0; i < 12; ++i) v[i] = (w[i / 3] >> ((i % 3) * 10)) & 0x3FF;
    // `i` starts inside the group only for the first one; samples before and after the range keep
    // their unpacked values and are packed again unchanged.
    for (int i = s % 12; i < 12 && c < count; ++i, ++c) {
      const uint32_t o = overlay.Get10(c);
      if (key == nullptr) {
        v[i] = o;
      } else {
        const uint32_t k = key[c / 2];
        // The weights add up to 256, so the result stays within 10 bits: overlay 940 over frame 64
        // with key 128 gives 502.
        const uint32_t r = ((o * k + v[i] * (256 - k)) >> 8) & 0x3FF;
        v[i] = (i & 1) ? ClipLuma10(r) : r;
      }
    }
    for (int j = 0; j < 4; ++j) {
      // The top two bits of each word belong to no sample and are carried over from the frame.
      const uint32_t keep = w[j] & 0xC0000000u;
      w[j] = keep | v[j * 3] | v[j * 3 + 1] << 10 | v[j * 3 + 2] << 20;
    }
    std::memcpy(group, w, 16);
  }
}

void Blend10(const OverlayLine& overlay, uint8_t* frame, const uint8_t* key, int pixels) {
  PerformanceTimer timer;
  if (key != nullptr)
    Write10(frame, 0, pixels * 2, overlay, key);
  else
    Write10(frame, 0, pixels * 2, overlay, nullptr);
  timer.Stop();
  if (g_blendTiming.Add(timer.ElapsedMicroseconds(), 400))
    debugflags::VideoAlphaBlendTiming.Debug("Convert took %I64d avg %d max %d", g_blendTiming.Last(),
                                            int(g_blendTiming.Average()), int(g_blendTiming.Maximum()));
}

}  // namespace

void BlendUYVY(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, std::size_t byteCount) {
  if (key != nullptr) {
    // Only the message depends on this; the loop below is plain C++ and runs either way.
    if (!HasMmx()) LogMessage("This ancient CPU has no MMX");
    // Written as `i + 1 < byteCount` so that a count of 0 does not wrap around; an odd last byte
    // is left alone.
    for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
      const unsigned k = key[i / 2];
      frame[i] = uint8_t((overlay[i] * k + frame[i] * (256 - k)) >> 8);
      frame[i + 1] = uint8_t((overlay[i + 1] * k + frame[i + 1] * (256 - k)) >> 8);
    }
    return;
  }
  for (std::size_t i = 0; i + 1 < byteCount; i += 2) {
    // The floor of 48 lets dark overlay pixels still show: overlay luma 16 over frame luma 100
    // gives (16 * 48 + 100 * 207) >> 8 = 83.
    const unsigned w = std::max<unsigned>(overlay[i + 1], 48);
    frame[i] = uint8_t((overlay[i] * w + frame[i] * (255 - w)) >> 8);
    frame[i + 1] = uint8_t((overlay[i + 1] * w + frame[i + 1] * (255 - w)) >> 8);
  }
}

void BlendYUV10OntoYUV10(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, int pixels) {
  // Unlike BlendUYVY, a missing key leaves the frame as it is here.
  if (key == nullptr || pixels <= 0) return;
  Blend10(OverlayLine{overlay, true, 0}, frame, key, pixels);
}

void BlendUYVYOntoYUV10(const uint8_t* overlay, uint8_t* frame, const uint8_t* key, int pixels) {
  if (key == nullptr || pixels <= 0) return;
  Blend10(OverlayLine{overlay, false, 0}, frame, key, pixels);
}

void CompositeOverlay(uint8_t* frame, int frameWidth, int frameLines, int framePitch, int frameDepth,
                      const uint8_t* overlay, int overlayWidth, int overlayLines, int overlayPitch, int overlayDepth,
                      const uint8_t* key, int keyPitch, int x, int y) {
  // Two pixels share their chroma samples, so an odd start would swap U and V. 5 becomes 4 and -3
  // becomes -2.
  x = x / 2 * 2;
  if (x >= frameWidth || x <= -overlayWidth || y <= -overlayLines || y >= frameLines) return;
  int n = std::min(overlayWidth, frameWidth);
  int frameX = 0, overlayX = 0;
  if (x < 0) {
    n += x;
    if (n <= 0) return;
    overlayX = -x;
  } else if (x > 0) {
    frameX = x;
    // An overlay 100 pixels wide at x = 700 in a 720-pixel frame keeps 20 pixels.
    if (x + n > frameWidth) n = frameWidth - x;
  }
  const bool frame10 = Is10Bit(frameDepth), overlay10 = Is10Bit(overlayDepth);
  for (int i = 0; i < overlayLines; ++i) {
    const int line = y + i;
    if (line < 0) continue;
    if (line >= frameLines) break;
    uint8_t* f = frame + std::ptrdiff_t(line) * framePitch;
    const uint8_t* o = overlay + std::ptrdiff_t(i) * overlayPitch;
    // The key has one byte per pixel, so it moves on by `overlayX`, while the sample positions
    // move by twice that.
    const uint8_t* k = key != nullptr ? key + std::ptrdiff_t(i) * keyPitch + overlayX : nullptr;
    const OverlayLine source{o, overlay10, overlayX * 2};
    if (frame10) {
      Write10(f, frameX * 2, n * 2, source, k);
    } else if (!overlay10) {
      // Without a key the line is copied here, since BlendUYVY would take a null key as a request
      // to weight by the overlay's luma.
      if (k == nullptr)
        FastMemCopy(f + frameX * 2, o + overlayX * 2, std::size_t(n) * 2);
      else
        BlendUYVY(o + overlayX * 2, f + frameX * 2, k, std::size_t(n) * 2);
    } else {
      // A 10-bit overlay on a UYVY frame: its top eight bits, replaced or blended.
      uint8_t* d = f + frameX * 2;
      for (int c = 0; c < n * 2; ++c) {
        const uint32_t v = source.Get8(c);
        d[c] = k == nullptr ? uint8_t(v) : uint8_t((v * k[c / 2] + d[c] * (256u - k[c / 2])) >> 8);
      }
    }
  }
}
