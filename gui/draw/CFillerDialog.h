// The filler panel of the main window ("fillerDialog.gix"): the space beside the other
// panels, showing the open project's frame rate (501), sample rate (502) and name (503,
// marked when the project is read-only), and the machine-control rack's two indicators
// (504, 505), hidden until the rack runs. GUI thread.
#pragma once

#include <string>

#include "gui/draw/SkinnedPanel.h"
#include "runtime/FrameRate.h"

class CDDButton;
class EditEngine;

class CFillerDialog : public SkinnedPanel {
 public:
  static constexpr int kFrameRateId = 501;
  static constexpr int kSampleRateId = 502;
  static constexpr int kNameId = 503;
  static constexpr int kFirstIndicatorId = 504;
  static constexpr int kSecondIndicatorId = 505;

  CFillerDialog();
  ~CFillerDialog() override;

  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  /// The project's frame rate, sample rate and name into their texts (with an engine).
  void UpdateProjectInfo();
  /// Shows the indicators when `show`, and sets their states.
  void ShowIndicators(bool show, bool first, bool second);

  /// "(25 fps)", "(29.97 DFfps)".
  static std::u16string FrameRateText(const FrameRate& rate);
  /// "(48000)".
  static std::u16string SampleRateText(const FrameRate& rate);
  /// The name, with " ( READ ONLY )" after it for a read-only project.
  static std::u16string NameText(const std::u16string& name, bool readOnly);

  CDDButton* FirstIndicator() const { return m_first; }
  CDDButton* SecondIndicator() const { return m_second; }

 private:
  EditEngine* m_engine = nullptr;
  CDDButton* m_first = nullptr;
  CDDButton* m_second = nullptr;
};
