// SequentialBitmapExporter: the export sink that writes every frame as a numbered
// 24-bit BMP file: "<base>_<number>.bmp" beside the base path (its extension dropped),
// the number the export's first frame plus the frames written, with at least the set
// number of digits (zero-filled, never cut: 4 digits from 90000 give base_90000.bmp).
// Frames come as 32-bit BGRA (code 6), top row first.
#pragma once

#include <cstdint>
#include <string>

#include "formats/foreign/VAVExportDataSink.h"

class SequentialBitmapExporter : public VAVExportDataSink {
 public:
  static constexpr int32_t kMaxDigits = 10;

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override;
  void GetFrameSize(int32_t* width, int32_t* height) override;
  int32_t GetFormat() override { return kExportBgra; }
  bool CapabilityFlag() override { return true; }
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override { return true; }
  void Abort() override {}

  /// The bitmap export options: their list choice + 4.
  void SetNumberOfDigits(int32_t digits);
  int32_t GetNumberOfDigits() const { return m_digits; }
  void SetStartNumber(int32_t number) { m_startNumber = number; }
  int32_t GetFramesWritten() const { return m_framesWritten; }
  /// The program path of the file of frame `index` of the export.
  std::u16string FileNameOf(int32_t index) const;

  /// The program's one bitmap-sequence export sink.
  static SequentialBitmapExporter& Instance();

 private:
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_exportRange = 0;
  std::u16string m_basePath;
  int32_t m_framesWritten = 0;
  int32_t m_digits = 4;
  int32_t m_startNumber = 0;
};
