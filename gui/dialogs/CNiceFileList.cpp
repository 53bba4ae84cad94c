/*
 * Lists the files of one folder that have one extension, showing their titles without it, and lets
 * the user pick, rename or delete one. Each action starts with SelectedTitle, which warns and
 * returns an empty string when nothing is selected, and turns the title back into a path with
 * PathOf. Delete and rename then read the folder again, so the list follows the disk.
 */
#include "gui/dialogs/CNiceFileList.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include "runtime/VUI.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::ListBox, CNiceFileList::kListId, "", 7, 7, 236, 214},
    {ControlKind::PushButton, CNiceFileList::kRenameId, "Rename", 7, 229, 50, 14},
    {ControlKind::PushButton, CNiceFileList::kDeleteId, "Delete", 62, 229, 50, 14},
    {ControlKind::DefPushButton, 1, "OK", 138, 229, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 193, 229, 50, 14},
};

// Copies the text into a string of its own, so the result does not depend on the QString staying
// alive.
std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

}  // namespace

const DialogTemplate kFileListTemplate{"IDD_FILE_LIST", "Select File", 250, 250, "Tahoma", 8, kControls};

namespace {
/// A sample folder of macros for the developer tool, made once for the process and
/// removed when it ends.
QString SampleFolder() {
  static QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/orvix-file-list-XXXXXX"));
  // The initialiser runs once, on the first call, and later calls return the same path. A file
  // that cannot be opened is simply left out.
  static const QString folder = [] {
    const QString path = temporary.path();
    for (const char* name : {"Reel 1 conform", "Reel 2 conform", "ADR cue sheet", "Mix stems"}) {
      QFile file(path + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".mcr"));
      if (file.open(QIODevice::WriteOnly)) file.write("\n");
    }
    return path;
  }();
  return folder;
}

const DialogRegistration kRegistration(kFileListTemplate, [] {
  return std::unique_ptr<QDialog>(
      std::make_unique<CNiceFileList>(SampleFolder(), QStringLiteral(".mcr"), QStringLiteral("Select Macro to play")));
});
}  // namespace

CNiceFileList::CNiceFileList(const QString& folder, const QString& extension, const QString& caption, QWidget* parent)
    : CCoolDialog(kFileListTemplate, parent), m_folder(folder), m_extension(extension), m_caption(caption) {
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(static_cast<QPushButton*>(Control(kDeleteId)), &QAbstractButton::clicked, this, [this] { OnDelete(); });
  connect(static_cast<QPushButton*>(Control(kRenameId)), &QAbstractButton::clicked, this, [this] { OnRename(); });
  connect(List(), &QListWidget::itemDoubleClicked, this, [this] { OnOK(); });
}

QListWidget* CNiceFileList::List() const { return static_cast<QListWidget*>(Control(kListId)); }

bool CNiceFileList::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  setWindowTitle(m_caption);
  FillList();
  return true;
}

void CNiceFileList::FillList() {
  QListWidget* list = List();
  list->clear();
  // The folder is read where it is; the process's working folder stays as it was.
  const QDir dir(m_folder);
  // Directories are left out, and the names are sorted without regard to case.
  const QStringList files =
      dir.entryList(QStringList{QStringLiteral("*") + m_extension}, QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& name : files) {
    // Guarantees that the cut below removes exactly the extension: "Mix stems.mcr" becomes "Mix
    // stems".
    if (!name.endsWith(m_extension, Qt::CaseInsensitive)) continue;
    list->addItem(name.left(name.size() - m_extension.size()));
  }
}

QString CNiceFileList::SelectedTitle() const {
  const QListWidgetItem* item = List()->currentItem();
  // The current item can be unselected in Qt, so both conditions are tested.
  if (item == nullptr || !item->isSelected()) {
    UserWarning(u"Please select a valid file");
    return QString();
  }
  return item->text();
}

QString CNiceFileList::PathOf(const QString& title) const {
  return m_folder + QLatin1Char('/') + title + m_extension;
}

void CNiceFileList::OnOK() {
  const QString title = SelectedTitle();
  if (title.isEmpty()) return;
  // Title and path are stored before the base class ends the dialog, ready for the caller to read.
  m_title = title;
  m_path = PathOf(title);
  CCoolDialog::OnOK();
}

void CNiceFileList::OnDelete() {
  const QString title = SelectedTitle();
  if (title.isEmpty()) return;
  // The temporary string from Wide lives until the whole call has finished, so its pointer stays
  // valid for the question.
  if (UserYesNo(u"Are you sure you want to delete the file %s", Wide(title).c_str())) {
    if (!QFile::remove(PathOf(title))) UserWarning(u"Could not delete file %s", Wide(title).c_str());
  }
  // Runs after a "no" or a failed removal as well, which also clears the selection.
  FillList();
}

void CNiceFileList::OnRename() {
  const QString title = SelectedTitle();
  if (title.isEmpty()) return;
  // Room for 256 characters and the terminating zero. The old title is cut to 256, so the
  // zero-filled last element always ends the text.
  char16_t name[257] = {};
  const std::u16string old = Wide(title.left(256));
  std::copy(old.begin(), old.end(), name);
  // A new name, never a path: the file stays in its folder.
  if (GetUserString(u"Enter the new name", name, 257, true, 0)) {
    const QString newName = QString::fromUtf16(name);
    // PathOf joins the name to the folder as it is, so separators and the dot names are refused:
    // "sub/take" would otherwise lead into another folder.
    const bool plainName = !newName.isEmpty() && newName != QLatin1String(".") && newName != QLatin1String("..") &&
                           !newName.contains(QLatin1Char('/')) && !newName.contains(QLatin1Char('\\'));
    // A refused name never reaches the rename. QFile::rename does not overwrite, so a name already
    // in use fails too and gives the same warning.
    if (!plainName || !QFile::rename(PathOf(title), PathOf(newName))) {
      UserWarning(u"Could not rename file to %s", Wide(newName).c_str());
    }
  }
  FillList();
}
