// The transport strip beside the picture ("controlsDialog.gix"): two nudge buttons that
// move the play head by the nudge size (Shift: nudge the selected clips instead), and
// that repeat while held, and the edit-menu panel laid into its placeholder (control
// 509). And the picture-only panel of the Ravel layout ("RavelLogoDialog.gix").
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/draw/SkinnedPanel.h"

class EditEngine;
class QObject;

class CVideoControlsDialog : public SkinnedPanel {
 public:
  static constexpr int kLeftId = 505;
  static constexpr int kRightId = 506;
  static constexpr int kEditMenuPlaceId = 509;
  static constexpr int kRepeatDelayMs = 500;

  CVideoControlsDialog();
  ~CVideoControlsDialog() override;

  void SetEditEngine(EditEngine* engine) { m_engine = engine; }
  bool Create(QWidget* parent, bool popup, bool doubleClicks) override;
  void DestroyWindow() override;
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
  void UpdateAtTime(double time) override;
  void OnControlCommand(int id) override;

  /// Restarts the repeat timer with the "nudgeFrequency" period.
  void RestartRepeatTimer();
  /// A press on a nudge button (the tick of the program's clock).
  void OnNudgePress(int64_t tick);
  /// The repeat timer's tick at `now` (milliseconds of the program's clock).
  void OnRepeatTick(int64_t now);
  /// Whether Shift is down (the command's handler asks; tests replace it).
  void SetShiftSource(std::function<bool()> shift) { m_shift = std::move(shift); }
  SkinnedPanel* EditMenu() const { return m_editMenu.get(); }
  bool HasEditMenu() const { return m_hasEditMenu; }

 private:
  void PostMoveHead(int direction);
  void PostNudge(int direction);

  EditEngine* m_engine = nullptr;
  std::unique_ptr<SkinnedPanel> m_editMenu;
  bool m_hasEditMenu = false;
  int64_t m_pressTick = -1;
  std::function<bool()> m_shift;
  std::unique_ptr<QObject> m_input;
};

class CRavelLogoDialog : public SkinnedPanel {
 public:
  CRavelLogoDialog();
  bool CreateSurfaces(Ptr<CAccelDrawing> device, DSurface* backSurface) override;
};
