// The ADR cue list editor (IDD_ADR_LIST2): the project's cues with their start, end and
// line of dialogue, in which the user builds the list and runs takes and reviews. The
// cue tree is the edit engine's; every change of a cue's times takes it out of the tree
// and puts it back with undo points. The editor rolls a cue through its host (the main
// frame's tool windows), which keeps the current cue and hands it to the cue display.
// It resizes in height only, from its first height to twice that.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"
#include "timeline/model/ADRNode.h"

class EditEngine;
class QTreeWidget;
struct AdrSetupSettings;

/// What the editor needs of the main frame.
class AdrEditorHost {
 public:
  virtual ~AdrEditorHost() = default;
  /// The cue made current (null: none), with a take under way or not.
  virtual void SetCurrentAdrNode(const Ptr<ADRNode>& cue, bool record) = 0;
  /// Rolls a take or a review from `preroll`.
  virtual void StartTake(const SAMPLE64& preroll) = 0;
  virtual void StartReview(const SAMPLE64& preroll) = 0;
  /// Reads a cue file into the project's cue tree.
  virtual bool ImportAdrFile(const std::u16string& path) = 0;
  /// "Hide" (and Esc): the editor goes.
  virtual void HideAdrEditor() = 0;
};

class CADREditDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1216, kTakeId = 1030, kStopId = 1390, kReviewId = 1391, kMarkInId = 1033,
                       kMarkOutId = 1034, kSetStartId = 1061, kSetEndId = 1062, kAddId = 1031, kEditTextId = 1059,
                       kJumpToId = 1060, kDeleteId = 1029, kDeleteAllId = 1035, kImportId = 1032, kPrerollId = 1299,
                       kPrerecId = 1304, kPostrollId = 1303, kEnableBeepsId = 1795, kShowStreamerId = 1796,
                       kCountdownId = 1301, kLoopId = 1302, kCueModeId = 1503;
  static constexpr int kTimerMs = 200;
  /// The pixels at the bottom edge that resize the window.
  static constexpr int kResizeEdge = 6;

  CADREditDlg(EditEngine* edit, AdrSetupSettings& settings, AdrEditorHost* host, QWidget* parent = nullptr);
  ~CADREditDlg() override;

  bool OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override;
  const char* GetName() const override { return "CADREditDlg"; }

  QTreeWidget* List() const;
  /// The list filled again in tree order; `selectNew` selects the first cue no row held.
  void Refresh(bool selectNew);
  Ptr<ADRNode> SelectedCue() const;
  /// The rows' cues, top to bottom.
  std::vector<Ptr<ADRNode>> RowCues() const;
  int SelectedRow() const;
  void SelectRow(int row);
  /// A header click: sorts by start (0), end (1) or text (2), toggling on a repeat.
  void SortByColumn(int column);

  void Take();
  void Review();
  void Stop();
  void MarkIn();
  void MarkOut();
  void ClearIn();
  void ClearOut();
  void SetStartTime();
  void SetEndTime();
  /// A new cue at the In and Out points or the play head (asking for its text when `ask`).
  void AddCue(bool ask);
  void EditText();
  void DeleteCue();
  void DeleteAll();
  void Import();
  void JumpTo();
  void SelectPrevious();
  void SelectNext();
  /// Cue files dropped: each replaces the list.
  void DropFiles(const std::vector<std::u16string>& paths);
  void OnTimer();

  QSize InitialSize() const { return m_initialSize; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  /// Reads the dialog values and stores them in the settings.
  void StoreValues();
  /// The rows shown again from m_rows (keeping the selected cue).
  void ShowRows(const Ptr<ADRNode>& select);
  /// Steps 1 to 4 of a take and a review; the preroll point, or nothing.
  bool PrepareRoll(SAMPLE64* preroll);
  /// Out of the tree, changed, back in with undo points.
  void ChangeTimes(bool start, const SAMPLE64& time);
  SAMPLE64 FrameOfNow() const;
  int ValueOf(int id) const;

  EditEngine* m_edit;
  AdrSetupSettings* m_settings;
  AdrEditorHost* m_host;
  QSize m_initialSize;
  int m_timer = 0;
  bool m_lastPassWasTake = true;
  bool m_resizing = false;
  int m_resizeStartY = 0;
  int m_resizeStartHeight = 0;
  std::vector<Ptr<ADRNode>> m_rows;
};
