// The part the new-project and save-as dialogs share: the project's folder (an edit
// whose drive part cannot be typed over, and a browse button), its name and comment.
//
// The folder must lie on the projects drive and on a media device. The name is checked
// as it is typed: a character a file name cannot hold (\ / : * ? " < > |) is taken out
// again where it was typed, with a beep and the warning "Invalid character %c entered";
// on OK an empty name, and "." or "..", are refused too. The project file is the
// folder, the name and ".quillon" ("%s%s.quillon", the folder ending in a backslash).
#pragma once

#include <QString>

#include "gui/draw/CCoolDialog.h"

class QLineEdit;

class ProjectFolderDialog : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kNameId = 1347;
  static constexpr int kFolderId = 1348;
  static constexpr int kCommentId = 1473;
  static constexpr int kBrowseId = 1699;

  /// Set before the run, read after OK.
  QString folder;
  QString name;
  QString comment;

  QLineEdit* Edit(int id) const;
  /// The project file of a folder and a name.
  static QString ProjectFile(const QString& folder, const QString& name);
  /// Why the name cannot name a project file ("" when it can).
  static QString NameRefusal(const QString& name);

  void OnBrowseFolder();
  /// The warning of the last refusal on OK ("" when none).
  QString LastRefusal() const { return m_lastRefusal; }

 protected:
  ProjectFolderDialog(const DialogTemplate& dialogTemplate, QWidget* parent, const ControlFactory& factory);

  /// The values into the controls, and back.
  void ShowValues();
  void ReadValues();
  /// OK's checks of folder and name; false (warned, the dialog stays open) when refused.
  /// The folder gets its backslash and is created when missing; the name loses its
  /// surrounding blanks.
  bool CheckFolderAndName();
  /// Warns and remembers the refusal.
  void Refuse(const QString& warning);

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CheckTypedName(const QString& edited);
  QString m_lastRefusal;
};
