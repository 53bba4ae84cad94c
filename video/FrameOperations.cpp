#include "video/FrameOperations.h"

#include <algorithm>
#include <cstring>

#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/SystemInformation.h"

namespace {

constexpr uint16_t kBlackUYVY = 0x1080;
// One 10-bit black group: Cb Y Cr | Y Cb Y | Cr Y Cb | Y Cr Y with Y 64, Cb = Cr = 512.
constexpr uint32_t kBlack10[4] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u};

/// Exchanges two areas through a scratch of the call's own.
void SwapBytes(uint8_t* a, uint8_t* b, std::size_t count) {
  uint8_t scratch[4096];
  while (count > 0) {
    const std::size_t n = std::min(count, sizeof scratch);
    std::memcpy(scratch, a, n);
    std::memcpy(a, b, n);
    std::memcpy(b, scratch, n);
    a += n;
    b += n;
    count -= n;
  }
}

bool HasMmx() {
  const CPUDetailsRecord& cpu = GetCPUDetails();
  return !cpu.initialised || cpu.mmx != 0;  // every 64-bit processor has it
}

}  // namespace

void FillYUV422Word(int lines, uint8_t* destination, int pitch, int width, uint16_t value) {
  if (lines <= 0 || width <= 0) return;
  if (pitch == width * 2) {
    FastFillShorts(destination, value, std::size_t(lines) * std::size_t(width));
    return;
  }
  for (int line = 0; line < lines; ++line)
    FastFillShorts(destination + std::ptrdiff_t(line) * pitch, value, std::size_t(width));
}

void FillBlackUYVY(uint8_t* destination, int width, int lines, int pitch) {
  FillYUV422Word(lines, destination, pitch, width, kBlackUYVY);
}

void FillBlack10Bit(uint8_t* destination, int width, int lines, int pitch) {
  if (lines <= 0 || width <= 0) return;
  // Every group the width touches, never past a line of a pitch narrower than them.
  const int groups = std::min((width + 5) / 6, pitch / 16);
  for (int g = 0; g < groups; ++g) std::memcpy(destination + g * 16, kBlack10, 16);
  const std::size_t bytes = std::size_t(groups) * 16;
  for (int line = 1; line < lines; ++line) FastMemCopy(destination + std::ptrdiff_t(line) * pitch, destination, bytes);
}

void FillBlackYUV422(int depth, uint8_t* destination, int width, int lines, int pitch) {
  if (depth == 20 || depth == 10)
    FillBlack10Bit(destination, width, lines, pitch);
  else
    FillBlackUYVY(destination, width, lines, pitch);
}

void CopyRows(uint8_t* destination, int destinationPitch, const uint8_t* source, int sourcePitch, int lines) {
  if (lines <= 0) return;
  if (destinationPitch == sourcePitch) {
    FastMemCopy(destination, source, std::size_t(sourcePitch) * std::size_t(lines));
    return;
  }
  const std::size_t bytes = std::size_t(std::min(destinationPitch, sourcePitch));
  for (int line = 0; line < lines; ++line)
    FastMemCopy(destination + std::ptrdiff_t(line) * destinationPitch, source + std::ptrdiff_t(line) * sourcePitch,
                bytes);
}

void CopyFlipped(int lines, const uint8_t* source, int sourcePitch, uint8_t* destination, int destinationPitch,
                 int width) {
  for (int line = 0; line < lines; ++line)
    FastMemCopy(destination + std::ptrdiff_t(lines - 1 - line) * destinationPitch,
                source + std::ptrdiff_t(line) * sourcePitch, std::size_t(width) * 2);
}

bool FlipLinesInPlace(int lines, std::size_t lineBytes, uint8_t* buffer) {
  for (int i = 0; i < lines / 2; ++i)
    SwapBytes(buffer + std::size_t(i) * lineBytes, buffer + std::size_t(lines - 1 - i) * lineBytes, lineBytes);
  return true;
}

void SwapFields(uint8_t* buffer, std::size_t lineBytes, int lines) {
  for (int i = 0; i + 1 < lines; i += 2)
    SwapBytes(buffer + std::size_t(i) * lineBytes, buffer + std::size_t(i + 1) * lineBytes, lineBytes);
}

void ShiftUpOneLine(int pitch, uint8_t* frame, int lines) {
  if (lines < 2) return;
  std::memmove(frame, frame + pitch, std::size_t(pitch) * std::size_t(lines - 1));
}

void Letterbox72(int pitch, uint8_t* frame, int lines) {
  constexpr int kBand = 72;
  if (lines < kBand) return;
  FillYUV422Word(kBand, frame, pitch, pitch / 2, kBlackUYVY);
  FillYUV422Word(kBand, frame + std::ptrdiff_t(lines - kBand) * pitch, pitch, pitch / 2, kBlackUYVY);
}

void InterleaveFields(uint8_t* destination, const uint8_t* first, int firstPitch, int firstLines,
                      const uint8_t* second, int secondPitch, int secondLines, int destinationPitch,
                      int destinationLines) {
  for (int i = 0; i < destinationLines; ++i) {
    const bool odd = (i & 1) != 0;
    const uint8_t* field = odd ? second : first;
    const int fieldPitch = odd ? secondPitch : firstPitch;
    const int fieldLines = odd ? secondLines : firstLines;
    uint8_t* d = destination + std::ptrdiff_t(i) * destinationPitch;
    const std::size_t bytes = std::size_t(std::min(fieldPitch, destinationPitch));
    if (i / 2 >= fieldLines) {
      FastFillShorts(d, kBlackUYVY, bytes / 2);
      continue;
    }
    const uint8_t* s = field + std::ptrdiff_t(i / 2) * fieldPitch;
    if (s == d) continue;
    std::memmove(d, s, bytes);
  }
}

void DoubleWidthUYVY(uint8_t* line, int pixels) {
  // From the last pair back, so that no pair is overwritten before it is read.
  for (int p = pixels / 2 - 1; p >= 0; --p) {
    const uint8_t u = line[p * 4], y0 = line[p * 4 + 1], v = line[p * 4 + 2], y1 = line[p * 4 + 3];
    uint8_t* d = line + p * 8;
    d[0] = u;
    d[1] = y0;
    d[2] = v;
    d[3] = y0;
    d[4] = u;
    d[5] = y1;
    d[6] = v;
    d[7] = y1;
  }
}

void CopyCentredUYVY(int frameLines, const uint8_t* source, int sourceWidth, int sourceLines, int sourcePitch,
                     uint8_t* frame, int frameWidth, int framePitch) {
  if (sourceWidth < frameWidth || sourceLines < frameLines) FillBlackUYVY(frame, frameWidth, frameLines, framePitch);
  const int width = std::min(sourceWidth, frameWidth) & ~1;
  const int lines = std::min(sourceLines, frameLines) & ~1;
  const int skipPixels = sourceWidth > frameWidth ? (sourceWidth - frameWidth) / 4 * 2 : 0;
  const int skipLines = sourceLines > frameLines ? (sourceLines - frameLines) / 4 * 2 : 0;
  const uint8_t* s = source + std::ptrdiff_t(skipLines) * sourcePitch + skipPixels * 2;
  for (int line = 0; line < lines; ++line)
    FastMemCopy(frame + std::ptrdiff_t(line) * framePitch, s + std::ptrdiff_t(line) * sourcePitch,
                std::size_t(width) * 2);
}

void CrossFadeUYVY(const uint8_t* lineA, uint8_t* output, const uint8_t* lineB, int weight, std::size_t byteCount) {
  if (!HasMmx()) LogMessage("This ancient CPU has no MMX");
  const unsigned wb = unsigned(weight), wa = 256u - unsigned(weight);
  for (std::size_t i = 0; i < byteCount; ++i) output[i] = uint8_t((wb * lineB[i] + wa * lineA[i]) >> 8);
}
