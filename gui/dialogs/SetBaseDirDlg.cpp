/*
 * Asks for the folder the program keeps its files under and puts the answer into effect.
 * AskAtStartUp drives it: it builds the dialog with a default folder, gets OK or Cancel from the
 * user or from a scripted answer, and only on OK sets and saves the base folder and has the
 * start-up folders made. The edit box is the only place the dialog holds the folder, so browsing,
 * SetFolder and Folder all work through it. Its text is in the program's path form and is
 * converted just around the system's folder chooser.
 */
#include "gui/dialogs/SetBaseDirDlg.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

#include "base/Log.h"
#include "gui/dialogs/ScriptedAnswers.h"
#include "gui/draw/DialogTemplate.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"

namespace {

constexpr ControlTemplate kBaseDirControls[] = {
    {ControlKind::Label, 1038,
     "As this is the first time that you have run Quillon on this system, you must specifiy a default directory "
     "for Quillon project files, recorded media, etc...",
     7, 7, 226, 34},
    {ControlKind::Edit, SetBaseDirDlg::kFolderId, "", 7, 46, 200, 14},
    {ControlKind::PushButton, SetBaseDirDlg::kBrowseId, "...", 212, 46, 21, 14},
    {ControlKind::DefPushButton, 1, "OK", 128, 68, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 183, 68, 50, 14},
};

}  // namespace

const DialogTemplate kBaseDirTemplate{"IDD_BASE_DIRECTORY", "Quillon ", 240, 89, "MS Shell Dlg", 8, kBaseDirControls};

namespace {
const DialogRegistration kBaseDirRegistration(kBaseDirTemplate, [] {
  auto dialog = std::make_unique<SetBaseDirDlg>();
  // Replaces the default worked out by the constructor, so this instance shows the same folder
  // whatever HOME or the drive table says.
  dialog->SetFolder(QStringLiteral("C:\\TarvexAU"));
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

SetBaseDirDlg::SetBaseDirDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("IDD_BASE_DIRECTORY"));
  BuildDialogControls(this, kBaseDirTemplate);
  Edit()->setMaxLength(kMaxFolder);
  Edit()->setText(DefaultFolder());
  connect(static_cast<QPushButton*>(FindControl(this, kBrowseId)), &QAbstractButton::clicked, this,
          [this] { OnBrowse(); });
  connect(static_cast<QPushButton*>(FindControl(this, 1)), &QAbstractButton::clicked, this, &QDialog::accept);
  connect(static_cast<QPushButton*>(FindControl(this, 2)), &QAbstractButton::clicked, this, &QDialog::reject);
}

QLineEdit* SetBaseDirDlg::Edit() const { return static_cast<QLineEdit*>(FindControl(this, kFolderId)); }

QString SetBaseDirDlg::Folder() const { return Edit()->text(); }

void SetBaseDirDlg::SetFolder(const QString& folder) { Edit()->setText(folder.left(kMaxFolder)); }

QString SetBaseDirDlg::DefaultFolder() {
  const QString company = QString::fromUtf16(GetCompanyName());
  // Drive C: exists here only when the settings map it; otherwise the folder goes below
  // the user's home folder, where it can be made.
  if (plat::DriveTable::Get().GetMapping('C').has_value()) return QStringLiteral("C:\\") + company;
  const char* home = std::getenv("HOME");
  // An unset, empty or relative HOME falls back to /tmp, so the folder starts from an absolute
  // path.
  const std::u16string base = NativeToProgramPath(home != nullptr && home[0] == '/' ? home : "/tmp");
  QString folder = QString::fromStdU16String(base);
  // A base that already ends in a backslash does not get a second one.
  if (!folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
  return folder + company;
}

void SetBaseDirDlg::OnBrowse() {
  const std::string start = plat::ToNativePath(Folder().toStdU16String());
  const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"),
                                                           QString::fromStdString(start));
  if (chosen.isEmpty()) return;
  SetFolder(QString::fromStdU16String(NativeToProgramPath(chosen.toStdString())));
}

int SetBaseDirDlg::DoModal() {
  // A scripted OK does not open the window, so the folder in the box at that moment, the default
  // unless SetFolder changed it, is the one taken.
  if (const std::optional<bool> answer = TakeScriptedDialogAnswer(kBaseDirTemplate.name)) {
    return *answer ? QDialog::Accepted : QDialog::Rejected;
  }
  return exec();
}

bool SetBaseDirDlg::AskAtStartUp(QWidget* parent) {
  SetBaseDirDlg dialog(parent);
  if (dialog.DoModal() != QDialog::Accepted) {
    LogMessage("No base folder was chosen");
    return false;
  }
  const std::u16string folder = dialog.Folder().left(kMaxFolder).toStdU16String();
  // Has to come first: the two calls after it take no folder and rely on the base folder being
  // set.
  SetBaseDirectory(folder.c_str());
  SaveBaseDirectory();
  CreateStartUpFolders();
  LogMessage("Base folder %s chosen", dialog.Folder().toUtf8().constData());
  return true;
}
