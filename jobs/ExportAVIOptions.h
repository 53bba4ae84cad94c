// ExportAVIOptions: the AVI panel of the video export chooser without its window: the
// compressor list ("**No Compression**" first, then the AVI sink's encoders), the
// compressor's quality and key-frame rate, and the "AviTimeOptions" settings text
// (path, compressor, quality text, key-frame text, resize, new width, new height).
#pragma once

#include <string>
#include <vector>

#include "jobs/ExportOptionsBaseDialog.h"

class AVIEXPFILT;

class ExportAVIOptions : public ExportOptionsBaseDialog {
 public:
  ExportAVIOptions();

  VAVExportDataSink* GetExporter() override;
  VAVExportDataSink* GetSink() override;
  void OnOK() override;
  /// Opening: the stored text restores the path, and the rest only when its compressor
  /// is still in the list; the size is kept to 2..10000.
  void LoadSettings() override;

  const std::vector<std::u16string>& GetCompressors() const { return m_compressors; }
  int32_t GetSelectedCompressor() const { return m_selected; }
  /// Chooses list item `index` (0: none) on the sink and shows its limits.
  bool SelectCompressor(int32_t index);
  /// The first item beginning with `name` (case-blind), -1 when none.
  int32_t FindCompressor(const std::u16string& name) const;
  /// "%.4f" of the quality or "NA"; "%d" of the key-frame rate or "NA".
  const std::u16string& GetQualityText() const { return m_quality; }
  const std::u16string& GetKeyFrameText() const { return m_keyFrames; }
  void SetQualityText(const std::u16string& text) { m_quality = text; }
  void SetKeyFrameText(const std::u16string& text) { m_keyFrames = text; }
  /// "Set": the edits that hold numbers go to the compressor, and the limits are shown
  /// again.
  void ApplyLimits();
  /// The settings text as OK stores it.
  std::u16string MakeSettingsText() const;

 private:
  void ShowCompressorLimits();
  void ClampSize();

  std::vector<std::u16string> m_compressors;
  int32_t m_selected = 0;
  std::u16string m_quality = u"NA";
  std::u16string m_keyFrames = u"NA";
};
