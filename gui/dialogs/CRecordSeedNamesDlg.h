// The record seed name of the selected tracks: the name and starting number from which
// the names of the files recorded on them are formed. The first change of the name in a
// run sets the starting number to 1; later changes leave it. A name of more than 64
// characters is refused when OK reads the values (the dialog stays open).
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class QLineEdit;

class CRecordSeedNamesDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kNameId = 1509;
  static constexpr int kNumberId = 1002;
  static constexpr int kMaxName = 64;

  explicit CRecordSeedNamesDlg(QWidget* parent = nullptr);

  void SetSeed(const QString& name, int64_t number);
  QString SeedName() const { return m_name; }
  int64_t SeedNumber() const { return m_number; }
  bool NameEdited() const { return m_nameEdited; }

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CRecordSeedNamesDlg"; }
  /// Runs the dialog (or takes its scripted answer).
  int RunModal();

  /// Reads the controls into the values; the refusal's text, or empty when they are taken.
  QString ReadValues();
  QLineEdit* NameEdit() const;
  QLineEdit* NumberEdit() const;

 private:
  void OnNameEdited();

  QString m_name;
  int64_t m_number = 1;
  bool m_nameEdited = false;
};
