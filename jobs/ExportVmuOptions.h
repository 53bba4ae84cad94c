// ExportVmuOptions: the native-video panel of the video export chooser without its
// window: an uncompressed 4:2:2 ".vmu" file or, at 25 and 29.97 frames per second, a
// DV25 ".dif" file, and the "OrvixOptions" settings text (path, format index, resize,
// new width, new height).
#pragma once

#include <cstdint>
#include <string>

#include "jobs/ExportOptionsBaseDialog.h"

class ExportVmuOptions : public ExportOptionsBaseDialog {
 public:
  /// Reads the project's frame rate: DV is offered at 25 and 29.97 frames per second.
  ExportVmuOptions();

  VAVExportDataSink* GetExporter() override;
  VAVExportDataSink* GetSink() override;
  void OnOK() override;
  void LoadSettings() override;

  bool IsDvAllowed() const { return m_dvAllowed; }
  /// "Dv 25 PAL .dif", "Dv 25 NTSC .dif", or empty when DV is not offered.
  const std::u16string& GetDvLabel() const { return m_dvLabel; }
  /// 0 ".vmu", 1 ".dif".
  int32_t GetFormat() const { return m_format; }
  /// A format radio: a path ending in another four-character extension takes the
  /// format's own; then the resize is cleared for DV.
  void SetFormat(int32_t format);
  /// A file chosen in the browser: its extension chooses the format (when DV is
  /// offered), else the path is made a ".vmu" path.
  void SetChosenPath(const std::u16string& path);
  /// Resize is offered for ".vmu" only.
  bool IsResizeOffered() const { return m_format == 0; }
  std::u16string MakeSettingsText() const;

 private:
  void UpdateFormatControls();

  int32_t m_format = 0;
  bool m_dvAllowed = false;
  std::u16string m_dvLabel;
};
