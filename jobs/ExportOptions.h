// ExportOptions: the video export chooser without its window. It holds the candidate
// ranges (project, the clip under the play head, in to out), the format panel shown,
// whether the first selected audio tracks go along and how Y'CbCr becomes RGB, and
// hands out the sink the panel configured (OnOK). The four choices are kept in the
// "Export" settings ("format", "what", "audio", "YCrCbToRgbAlgorithm").
//
// RunExportOptionsDialog shows the chooser through the window the program installs;
// without one (headless) the chooser's OK runs at once on the kept choices and panel
// settings, and a panel that cannot configure its sink ends it with its reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class ExportOptionsBaseDialog;
class VAVExportDataSink;
class VClip;

/// One candidate range of the export: frames first .. end - 1.
struct ExportRange {
  FRAME first = FRAME(0);
  FRAME end = FRAME(0);
  Ptr<VClip> clip;  // the current-clip range only
  bool valid = false;
  /// end - first (wrapped at the day) when valid, else 0.
  int32_t GetFrameCount() const;
};

class ExportOptions {
 public:
  enum FormatCode : int32_t {
    kQuickTime = 0,
    kAvi = 1,
    kBitmap = 2,
    kNative = 3,
    kMpeg = 4,
    kD10 = 5,
    kLongGop = 6,
    kFormatCount = 7
  };
  enum RangeKind : int32_t { kProjectRange = 0, kClipRange = 1, kInOutRange = 2 };

  ExportOptions();
  ~ExportOptions();
  ExportOptions(const ExportOptions&) = delete;
  ExportOptions& operator=(const ExportOptions&) = delete;

  void SetSourceInfo(int32_t width, int32_t height, const ExportRange& project, const ExportRange& clip,
                     const ExportRange& inOut);
  /// Opening: the range labels, the colour choice kept to 0..3, and the panel of the
  /// kept format (3, or any code outside 0..6, opens the native panel).
  void OnInitDialog();
  /// A format button: its panel is built unless it is the one shown.
  void ShowFormat(int32_t code);
  /// A range radio: that range is selected and its text made.
  void SelectRange(int32_t kind);
  /// Range i is valid and the shown panel allows it.
  bool GetRangeAvailability(int32_t kind) const;
  /// The range radios' states: the selection moves on to the first available range.
  void UpdateRangeButtons();
  /// OK: the shown panel's sink, configured with the range, audio and colour choices;
  /// null keeps the chooser open (the panel's GetMessage says why).
  VAVExportDataSink* OnOK();

  // What the window shows.
  const char16_t* GetRangeLabel(int32_t kind) const;
  bool IsOkEnabled() const;
  /// "Export first %d selected audio tracks", or "Audio cannot be exported" (disabled).
  std::u16string GetAudioText() const;
  bool IsAudioEnabled() const;
  bool AreColourChoicesEnabled() const;
  /// "%s - %s\n\rDur:  %s \r\n= %d frames" of the selected range.
  const std::u16string& GetRangeText() const { return m_rangeText; }
  ExportOptionsBaseDialog* GetPanel() const { return m_panel.get(); }
  int32_t GetFormat() const { return m_format; }
  const ExportRange& GetRange(int32_t kind) const;
  const ExportRange& GetClipRange() const { return m_clip; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }

  // The four kept choices.
  bool audio = true;
  int32_t rangeKind = 0;
  int32_t colourConversion = 0;
  int32_t format = 0;

 private:
  std::unique_ptr<ExportOptionsBaseDialog> m_panel;
  int32_t m_format = -1;  // the shown panel's code
  int32_t m_width = 0;
  int32_t m_height = 0;
  ExportRange m_project;
  ExportRange m_clip;
  ExportRange m_inOut;
  std::u16string m_rangeText;
};

/// The chooser's window: true when the user pressed OK (the chooser's OnOK then gave
/// a sink), false for Cancel.
using ExportOptionsWindow = bool (*)(ExportOptions& chooser, VAVExportDataSink** sink);
void SetExportOptionsWindow(ExportOptionsWindow window);

/// Shows the chooser and answers the configured sink, or null (cancelled or refused).
/// The four choices are written back to the "Export" settings and saved either way.
VAVExportDataSink* RunExportOptionsDialog(int32_t width, int32_t height, const ExportRange& project,
                                          const ExportRange& clip, const ExportRange& inOut);
