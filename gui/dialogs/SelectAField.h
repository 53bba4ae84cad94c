// The field chooser of the sound-effects database: the question as the caption, the
// table's column names, and OK only while one is selected. With its filter enabled only
// the names holding the filter text (in upper case) are listed; the database dialog
// leaves it disabled.
#pragma once

#include <string>
#include <vector>

#include "gui/draw/CCoolDialog.h"

class QListWidget;

class SelectAField : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kPromptId = 1011, kListId = 1010, kFilterId = 1013;

  explicit SelectAField(QWidget* parent = nullptr);
  ~SelectAField() override;

  /// The question and the names; `filterEnabled` lets the user filter them.
  void SetChoices(const std::string& question, const std::vector<std::string>& columns, bool filterEnabled = false);
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  const char* GetName() const override { return "SelectAField"; }

  /// The position among the names given of the chosen one; -1 when cancelled.
  int Chosen() const { return m_chosen; }
  QListWidget* List() const;
  /// Lists the names that hold the filter text.
  void ApplyFilter();
  /// Runs the chooser modally: the chosen position, or -1.
  static int Ask(QWidget* parent, const std::string& question, const std::vector<std::string>& columns);

 private:
  void UpdateOk();
  std::vector<std::string> m_columns;
  int m_chosen = -1;
};
