// "Action History": the undo points of the open project, one row each with the action
// that made it, its description and when it was made; the applied ones are drawn
// ghosted and the last applied one is selected. A click on a row brings the project to
// the state after that undo point (undoing or redoing as needed).
#pragma once

#include "gui/draw/CCoolDialog.h"

class EditEngine;
class MainFrameCommands;
class QTreeWidget;

class CActionHistory : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1352;
  /// The item data role that marks an applied row (the list's "cut" state).
  static constexpr int kAppliedRole = Qt::UserRole + 1;

  explicit CActionHistory(QWidget* parent = nullptr);
  ~CActionHistory() override;

  EditEngine* editEngine = nullptr;
  MainFrameCommands* mainFrame = nullptr;

  bool OnInitDialog() override;
  const char* GetName() const override { return "CActionHistory"; }

  /// Rebuilds the rows from the edit engine's undo list.
  void Refill();
  /// Brings the project to the state after the undo point of `row`.
  void JumpToRow(int row);
  QTreeWidget* List() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};
