#include "media/store/SignalGeneratorVideoSource.h"

#include <algorithm>
#include <cstdint>

#include "media/store/VVideoFrameBuffer.h"

namespace {
constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;
constexpr int32_t kLine = 1440;
constexpr int32_t kBarWidth = 45;
}  // namespace

SignalGeneratorVideoSource::SignalGeneratorVideoSource() = default;

SignalGeneratorVideoSource::~SignalGeneratorVideoSource() = default;

const char* SignalGeneratorVideoSource::GetClassName() const { return "SignalGeneratorVideoSource"; }

bool SignalGeneratorVideoSource::SetFilename(const char16_t*) { return true; }

bool SignalGeneratorVideoSource::FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME, bool headerOnly) {
  m_width = kWidth;
  m_height = kHeight;
  m_bitsPerPixel = 16;
  m_bytesPerLine = kLine;
  m_pixelFormat = 1;
  m_formatVariant = 0;
  if (!buffer) return false;
  VVideoFrameBuffer& b = *buffer;
  b.width = kWidth;
  b.height = kHeight;
  b.bitsPerPixel = 16;
  b.lineLength = kLine;
  b.pixelFormat = 1;
  b.formatVariant = 0;
  b.size = int64_t(kLine) * kHeight;
  if (headerOnly) return true;
  if (b.bufferLineLength <= 0) return true;
  const int64_t rows = std::min<int64_t>({b.bufferRows, kHeight, b.GetCapacity() / b.bufferLineLength});
  const int32_t pixels = std::min({b.bufferWidth, kWidth, b.bufferLineLength / 2});
  for (int64_t row = 0; row < rows; ++row) {
    uint8_t* line = b.GetData() + row * b.bufferLineLength;
    for (int32_t x = 0; x < pixels; ++x) {
      const int32_t bar = x / kBarWidth;
      line[x * 2] = 128;                              // chroma
      line[x * 2 + 1] = uint8_t(bar * 255 / 15);      // luma
    }
  }
  return true;
}
