// CExportSequentialBitmapsOptions: the numbered-bitmaps panel of the video export
// chooser without its window: the digits of the file numbers ("name_0001.bmp" to
// "name_0000001.bmp"), which frames go out (every frame, one every N frames, the video
// locator frames) and the "BmpOptions" settings text (path, digits index, resize, new
// width, new height, frame selection, interval).
#pragma once

#include <cstdint>
#include <string>

#include "jobs/ExportOptionsBaseDialog.h"

class CExportSequentialBitmapsOptions : public ExportOptionsBaseDialog {
 public:
  static constexpr int32_t kDigitChoices = 4;

  VAVExportDataSink* GetExporter() override;
  VAVExportDataSink* GetSink() override;
  void OnOK() override;
  void LoadSettings() override;

  /// 0 .. 3: 4 .. 7 digits.
  int32_t GetDigitsIndex() const { return m_digits; }
  void SetDigitsIndex(int32_t index) { m_digits = index; }
  /// 0 every frame, 1 one every `interval` frames, 2 the video locator frames.
  int32_t GetFrameSelection() const { return m_selection; }
  void SetFrameSelection(int32_t selection) { m_selection = selection; }
  /// 0 .. 1000 (an interval of 0 exports as 1).
  int32_t GetInterval() const { return m_interval; }
  void SetInterval(int32_t interval) { m_interval = interval; }
  std::u16string MakeSettingsText() const;

 private:
  int32_t m_digits = 0;
  int32_t m_selection = 0;
  int32_t m_interval = 50;
};
