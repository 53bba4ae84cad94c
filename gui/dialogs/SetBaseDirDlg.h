// The base folder question of the first start: below the base folder the program keeps
// its projects, recorded media, logs and other folders. The folder starts as the
// company's folder on drive C: (on this system, when C: names no folder, in the user's
// home folder); "..." browses for a folder. OK and Cancel close without further checks.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

class SetBaseDirDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFolderId = 1037;
  static constexpr int kBrowseId = 1029;
  static constexpr int kMaxFolder = 259;

  explicit SetBaseDirDlg(QWidget* parent = nullptr);

  /// The folder in the program's path form.
  QString Folder() const;
  void SetFolder(const QString& folder);
  /// The folder the dialog starts with.
  static QString DefaultFolder();
  /// Runs the dialog (or takes its scripted answer); QDialog::Accepted or Rejected.
  int DoModal();

  /// The start-up step: asks for the base folder and, on OK, makes it the base folder,
  /// stores it and creates its folders. False on Cancel: nothing is stored.
  static bool AskAtStartUp(QWidget* parent);

 private:
  void OnBrowse();
  QLineEdit* Edit() const;
};
