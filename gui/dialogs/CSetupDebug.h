// The debug flags window: every switchable debug flag of the program that is not hidden,
// with its log output and its copy to the debugger as check boxes, filtered by name and
// by category (both compared in lower case), and "Reset" back to every flag's defaults.
// A click on a row stores the row's two check boxes into its flag at once; the flags
// keep themselves (their holder stores them in the settings).
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class QLineEdit;
class QTreeWidget;

class CSetupDebug : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kListId = 1520, kNameFilterId = 1687, kCategoryFilterId = 1002, kResetId = 1522;
  enum Column { kNameColumn = 0, kCommentColumn, kOutputColumn, kDebuggerColumn, kCategoryColumn };

  explicit CSetupDebug(QWidget* parent = nullptr);
  ~CSetupDebug() override;

  bool OnInitDialog() override;
  const char* GetName() const override { return "SetupDebug"; }

  /// Lists the flags the two filters let through.
  void FillList();
  /// The row was clicked: its check boxes go into its flag.
  void OnRowClicked(int row);
  /// Every flag back to its defaults; the list shows them.
  void OnReset();

  QTreeWidget* List() const;
  QLineEdit* NameFilter() const;
  QLineEdit* CategoryFilter() const;
  /// The flag number (1-based, in the holder) a row stands for.
  int RowFlagNumber(int row) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize m_initialSize;
  QRect m_listRect, m_resetRect, m_nameRect, m_categoryRect;
};
