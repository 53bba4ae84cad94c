/*
 * Turns each exported frame into one BMP file on disk. Initialise sets the base path and restarts
 * the count, SetFrameSize sets the size frames must have, and Start sets the first number;
 * NextFrame then builds a name from these and saves the pixels. The state lives in one shared
 * instance, so it carries over to the next export unless these calls set it again.
 */
#include "formats/foreign/SequentialBitmapExporter.h"

#include <algorithm>
#include <cstdio>

#include "base/Log.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/BitMap.h"

SequentialBitmapExporter& SequentialBitmapExporter::Instance() {
  static SequentialBitmapExporter sink;
  return sink;
}

bool SequentialBitmapExporter::Initialise(const char16_t* path, int32_t pixelFormat) {
  if (pixelFormat != kExportBgr24 && pixelFormat != kExportBgra) return false;
  m_framesWritten = 0;
  m_basePath = path != nullptr ? std::u16string(path).substr(0, 259) : std::u16string();
  return true;
}

void SequentialBitmapExporter::SetFrameSize(int32_t width, int32_t height) {
  m_width = width;
  m_height = height;
}

void SequentialBitmapExporter::GetFrameSize(int32_t* width, int32_t* height) {
  if (width != nullptr) *width = m_width;
  if (height != nullptr) *height = m_height;
}

void SequentialBitmapExporter::SetNumberOfDigits(int32_t digits) { m_digits = std::clamp(digits, 1, kMaxDigits); }

bool SequentialBitmapExporter::Start(double, int32_t, FRAME firstFrame, bool) {
  // Replaces a number stored earlier by SetStartNumber.
  m_startNumber = firstFrame.GetValue();
  return true;
}

std::u16string SequentialBitmapExporter::FileNameOf(int32_t index) const {
  // Drive and folder stay; the file name loses its extension.
  std::u16string stem = m_basePath;
  const size_t slash = stem.find_last_of(u"\\/:");
  const size_t dot = stem.find_last_of(u'.');
  // A dot starts an extension only after the last separator: "C:\v1.2\shot" stays whole.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) stem.erase(dot);
  char number[32];
  // Summed in 64 bits, so a high start number cannot overflow; start 98, index 3 and 4 digits give
  // "_0101.bmp".
  std::snprintf(number, sizeof number, "_%.*lld.bmp", int(m_digits), (long long)m_startNumber + index);
  return stem + plat::Utf8ToUtf16(number);
}

int32_t SequentialBitmapExporter::NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width,
                                            int32_t height, int32_t) {
  if (pixelFormat != kExportBgra || width != m_width || height != m_height || width <= 0 || height <= 0)
    return kSinkMismatch;
  if (data == nullptr || (size > 0 && int64_t(size) < int64_t(width) * height * 4)) return kSinkMismatch;
  const std::u16string name = FileNameOf(m_framesWritten);
  if (!SaveBitmap24(plat::ToNativePath(std::u16string_view(name)), data, width, height, width * 4)) {
    LogMessageW(u"BMPfile %s not opened", name.c_str());
    SetLastError("cannot write " + plat::Utf16ToUtf8(name));
    return kSinkWriteFailed;
  }
  // Counted only after a successful save, so the next call reuses the number of a failed frame.
  ++m_framesWritten;
  return kSinkDone;
}
