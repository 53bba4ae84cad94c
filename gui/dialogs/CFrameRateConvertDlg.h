// Frame Rate Convert: the selected video clips get a new playback frame rate (nothing
// is rendered), chosen from the standard rates, typed as frames per second, or as a
// factor of the clips' natural rate; "Resize Clip" keeps each clip's number of frames.
#pragma once

#include <vector>

#include "gui/draw/CCoolDialog.h"
#include "runtime/FrameRate.h"
#include "timeline/edit/ClipRateConversion.h"

class EditEngine;
class QComboBox;
class QLineEdit;

class CFrameRateConvertDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kRateListId = 1056;
  static constexpr int kFpsId = 1295;
  static constexpr int kDropFrameId = 1293;
  static constexpr int kFactorId = 1296;
  static constexpr int kNativeId = 1294;
  static constexpr int kFrameForFrameId = 1242;
  static constexpr int kResizeId = 1044;
  static constexpr int kResizeToPlayheadId = 1030;
  enum Entry { kPal = 0, kNtscNonDrop = 1, kNtscDrop = 2, kFilm = 3, kLowQuality = 4, kCustom = 5 };

  explicit CFrameRateConvertDlg(QWidget* parent = nullptr);
  ~CFrameRateConvertDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CFrameRateConvertDlg"; }

  /// The rate of a list entry other than Custom.
  static FrameRate EntryRate(int entry);
  /// The entry that shows `rate`.
  static int EntryOf(const FrameRate& rate);

  void ShowRate();
  void UpdateSpeed();
  void OnEntryChosen(int entry);
  void OnFpsTyped(const QString& text);
  void OnFactorTyped(const QString& text);
  void OnFrameForFrame();
  void OnNativeRate();

  EditEngine* editEngine = nullptr;
  /// The clips to change; gathered from the engine's selection when left empty.
  std::vector<ClipOnTrack> clips;
  FrameRate chosen;
  FrameRate natural;
  bool naturalRatesDiffer = false;
  double factor = 1.0;

  QComboBox* List() const;
  QLineEdit* Edit(int id) const;

 private:
  bool m_guard = false;
};
