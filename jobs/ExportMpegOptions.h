// ExportMpegOptions, ExportD10Options and ExportLongGopMpegOptions: the panels of the
// video export chooser that re-wrap the MPEG frames of the clip under the play head
// rather than encode pictures: raw MPEG, D-10 (IMX) MXF and long-GOP MPEG MXF. They
// allow the current-clip range only and check the clip (Validate) before they hand out
// their sink. Each writes the "MpegOptions" settings text (the path and four zeros).
#pragma once

#include <cstdint>
#include <string>

#include "jobs/ExportOptionsBaseDialog.h"

class ExportOptions;
class MpegExportDataSource;

class ExportMpegOptions : public ExportOptionsBaseDialog {
 public:
  /// `chooser` gives the current-clip range (may be null: no clip information).
  explicit ExportMpegOptions(const ExportOptions* chooser);

  void SetProjectFrameSize(int32_t, int32_t) override {}
  bool IsRangeAllowed(int32_t kind) override { return kind == 1; }
  VAVExportDataSink* GetExporter() override;
  VAVExportDataSink* GetSink() override;
  void OnOK() override;
  void LoadSettings() override {}

  /// "Mpeg (*.mpg)" / "*.mpg", or "Mxf (*.mxf)" / "*.mxf".
  virtual const char16_t* GetFileFilter();
  /// Empty when the current clip can be exported, else the reason.
  virtual std::u16string Validate();
  /// Opening: "Mpeg Export: " and the reason, when the clip cannot be exported (also
  /// shown to the user); empty otherwise.
  std::u16string OnInitDialog();
  /// What the last opening showed ("Mpeg Export: " and the reason), empty when the
  /// clip could go.
  const std::u16string& GetOpeningText() const { return m_openingText; }
  std::u16string MakeSettingsText() const;

  /// The panel's own raw MPEG sink.
  static MpegExportDataSource& GetMpegSink();

 protected:
  /// The size and code of the project's frame rate: 720 x 576 and 11 at 25 frames a
  /// second, else 720 x 480 and 12.
  static void GetD10Format(int32_t* width, int32_t* height, int32_t* code);
  virtual bool Configure();

  const ExportOptions* m_chooser;
  std::u16string m_openingText;
};

class ExportD10Options : public ExportMpegOptions {
 public:
  using ExportMpegOptions::ExportMpegOptions;
  VAVExportDataSink* GetSink() override;
  const char16_t* GetFileFilter() override;
  /// A project not at 48000 Hz is refused first.
  std::u16string Validate() override;

 protected:
  bool Configure() override;
};

class ExportLongGopMpegOptions : public ExportMpegOptions {
 public:
  using ExportMpegOptions::ExportMpegOptions;
  VAVExportDataSink* GetSink() override;
  const char16_t* GetFileFilter() override;
  /// The clip must play its whole media, a long-GOP MPEG picture track of an MXF file;
  /// the sink is told that essence.
  std::u16string Validate() override;

 protected:
  bool Configure() override;
};
