// The consolidation options: whether only the selected clips are consolidated (shown
// only when the caller asks), and the head and tail handles added to each clip's media
// ("Enable Handles"), in seconds from 0.1 to 999999. The caller loads the
// "Consolidation" settings first and saves them after OK.
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

struct ConsolidationConfig;
class CustomEditField;

class ConsolidationDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kSelectedOnlyId = 1362;
  static constexpr int kHandlesId = 1044;
  static constexpr int kHeadId = 1251;
  static constexpr int kTailId = 1038;
  static constexpr double kMinimumHandle = 0.1;
  static constexpr double kMaximumHandle = 999999.0;

  /// `title` empty keeps the template's caption.
  ConsolidationDlg(ConsolidationConfig& record, const QString& title, bool showSelectedOnly, QWidget* parent = nullptr);
  ~ConsolidationDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "ConsolidationDlg"; }

  CustomEditField* Field(int id) const;
  void UpdateHandleFields();

 private:
  ConsolidationConfig& m_record;
  QString m_title;
  bool m_showSelectedOnly;
};
