/*
 * Moves a project's folder, name and comment between public members and three edits, and checks
 * them. CheckFolderAndName works on the members, so a derived dialog has to call ReadValues before
 * it. The name is filtered while the user types and checked again as a whole on OK. Key presses in
 * the folder edit pass through the event filter, which shields the drive prefix, while a browsed
 * folder is checked against the projects drive and the media devices.
 */
#include "gui/dialogs/ProjectFolderDialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "base/DFile.h"
#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceManager.h"
#include "runtime/AppFolders.h"
#include "runtime/VUI.h"

namespace {
constexpr const char16_t* kProjectNameForbidden = u"\\/:*?\"<>|";

// Without a data source manager the answer is false, so the folder is refused.
bool FolderOnMediaDevice(const QString& folder) {
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  return store && store->IsPathOnMediaDevice(WideText(folder).c_str());
}
}  // namespace

ProjectFolderDialog::ProjectFolderDialog(const DialogTemplate& dialogTemplate, QWidget* parent,
                                         const ControlFactory& factory)
    : CCoolDialog(dialogTemplate, parent, factory) {
  // textEdited reports only the user's edits, so the setText in CheckTypedName does not call the
  // handler again.
  connect(Edit(kNameId), &QLineEdit::textEdited, this, [this](const QString& t) { CheckTypedName(t); });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] { OnBrowseFolder(); });
  Edit(kFolderId)->installEventFilter(this);
}

QLineEdit* ProjectFolderDialog::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

QString ProjectFolderDialog::ProjectFile(const QString& folder, const QString& name) {
  return WithTrailingBackslash(folder) + name + QStringLiteral(".quillon");
}

QString ProjectFolderDialog::NameRefusal(const QString& name) {
  if (name.isEmpty()) return QStringLiteral("The project must have a name");
  const QString forbidden = QString::fromUtf16(kProjectNameForbidden);
  for (const QChar c : name) {
    if (forbidden.contains(c)) return QStringLiteral("Invalid character %1 entered").arg(c);
  }
  if (name == QStringLiteral(".") || name == QStringLiteral("..")) {
    return QStringLiteral("The project name %1 is not valid").arg(name);
  }
  return QString();
}

void ProjectFolderDialog::ShowValues() {
  Edit(kFolderId)->setText(folder);
  Edit(kNameId)->setText(name);
  Edit(kCommentId)->setText(comment);
}

void ProjectFolderDialog::ReadValues() {
  folder = Edit(kFolderId)->text();
  name = Edit(kNameId)->text();
  comment = Edit(kCommentId)->text();
}

void ProjectFolderDialog::Refuse(const QString& warning) {
  m_lastRefusal = warning;
  // The text goes in as an argument, so a percent sign in a project name is not read as a
  // conversion.
  UserWarning(u"%s", WideText(warning).c_str());
}

bool ProjectFolderDialog::CheckFolderAndName() {
  m_lastRefusal.clear();
  if (!FolderOnMediaDevice(folder)) {
    Refuse(QStringLiteral("Folder must be located on a Media device"));
    return false;
  }
  // Trimming comes before the check, so a name of blanks only is refused as empty. Both refusals
  // come before the folder is created, so a refused entry leaves no new folder behind.
  name = name.trimmed();
  if (const QString refusal = NameRefusal(name); !refusal.isEmpty()) {
    Refuse(refusal);
    return false;
  }
  folder = WithTrailingBackslash(folder);
  const std::u16string wideFolder = WideText(folder);
  if (!DFile::FolderExists(wideFolder.c_str()) && !DFile::CreateFolderTree(wideFolder.c_str())) {
    LogMessage("The project folder %s could not be made", folder.toUtf8().constData());
  }
  if (DFile::Exists(WideText(ProjectFile(folder, name)).c_str())) {
    Refuse(QStringLiteral("The project %1 already exists").arg(name));
    return false;
  }
  return true;
}

void ProjectFolderDialog::OnBrowseFolder() {
  // Takes over what is typed, so the picker starts at the folder the edit shows.
  ReadValues();
  const QString chosen = PickProgramFolder(this, QStringLiteral("Select a folder for this project"), folder);
  if (chosen.isEmpty()) return;
  const QString drive = QString::fromUtf16(GetProjectsDrive());
  if (!chosen.startsWith(drive, Qt::CaseInsensitive)) {
    UserWarning(u"Folder must be located on the designated project drive %s", WideText(drive).c_str());
    return;
  }
  if (!FolderOnMediaDevice(chosen)) {
    UserWarning(u"Folder must be located on a Media device");
    return;
  }
  folder = WithTrailingBackslash(WithoutTrailingBlanks(chosen));
  Edit(kFolderId)->setText(folder);
}

void ProjectFolderDialog::CheckTypedName(const QString& edited) {
  const QString forbidden = QString::fromUtf16(kProjectNameForbidden);
  QLineEdit* edit = Edit(kNameId);
  // The caret must move back by the characters removed before it. With "ab:c" and the caret at 3,
  // the colon at index 2 goes, "abc" stays and the caret lands at 2.
  const int caret = edit->cursorPosition();
  QString kept;
  QChar refused;
  int removedBeforeCaret = 0;
  for (int i = 0; i < edited.size(); ++i) {
    if (forbidden.contains(edited[i])) {
      // The warning names the first refused character, though a paste may lose several.
      if (refused.isNull()) refused = edited[i];
      if (i < caret) ++removedBeforeCaret;
      continue;
    }
    kept += edited[i];
  }
  if (refused.isNull()) return;
  edit->setText(kept);
  // setText puts the caret at the end, so it is set again afterwards.
  edit->setCursorPosition(caret - removedBeforeCaret);
  QApplication::beep();
  UserWarning(u"Invalid character %c entered", static_cast<int>(refused.unicode()));
}

bool ProjectFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  QLineEdit* edit = Edit(kFolderId);
  if (watched != edit || event->type() != QEvent::KeyPress) return CCoolDialog::eventFilter(watched, event);
  const int key = static_cast<QKeyEvent*>(event)->key();
  // These keys go on to the edit wherever the caret stands; returning false lets it handle them.
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_PageDown || key == Qt::Key_Home ||
      key == Qt::Key_Left || key == Qt::Key_Right) {
    return false;
  }
  // The drive and the separator after it stay as they are.
  const int n = int(std::char_traits<char16_t>::length(GetProjectsDrive()));
  if (edit->hasSelectedText()) {
    const int start = edit->selectionStart();
    const int end = start + int(edit->selectedText().size());
    // For a drive text "M:" n is 2, the separator is at index 2 and free text starts at 3. A
    // selection ending at 3 or before covers only the protected part, so the key is swallowed.
    if (end <= n + 1) return true;
    // A selection from 0 to 8 shrinks to 3 to 8 before the key acts on it, so the prefix survives.
    if (start <= n) edit->setSelection(n + 1, end - (n + 1));
    return false;
  }
  const int caret = edit->cursorPosition();
  // At position n + 1 typing is allowed, but Backspace would delete the separator.
  return caret <= n || (caret == n + 1 && key == Qt::Key_Backspace);
}
