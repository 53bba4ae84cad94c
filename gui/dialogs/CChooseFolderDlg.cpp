/*
 * Lets the user pick a folder, optionally with a fixed subfolder below it, and makes sure the
 * resulting destination exists before the dialog closes with OK. The controls are the source of
 * truth: ReadControls copies them into the members, ComputeDestination derives the destination,
 * and LoadControls writes the members back. The subfolder choice also lives in
 * g_globalSetupSettings, which is updated in memory on every change and saved only by a successful
 * OnOK.
 */
#include "gui/dialogs/CChooseFolderDlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "base/DFile.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "media/store/DataSourceManager.h"
#include "runtime/AppFolders.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

using ChooseIds = CChooseFolderDlg;

// The Destination edit is output only: it is disabled, and its text is never read back.
constexpr ControlTemplate kChooseFolderControls[] = {
    {ControlKind::Label, -1, "Folder", 7, 9, 40, 10},
    {ControlKind::Edit, ChooseIds::kFolderId, "", 50, 7, 252, 13},
    {ControlKind::PushButton, ChooseIds::kBrowseId, "...", 306, 7, 18, 13},
    {ControlKind::CheckBox, ChooseIds::kSubFolderId, "Create Project in New Subfolder", 50, 24, 252, 16,
     kControlMultiLine},
    {ControlKind::Label, -1, "Destination", 7, 45, 40, 10},
    {ControlKind::Edit, ChooseIds::kDestinationId, "", 50, 43, 274, 13, kControlDisabled},
    {ControlKind::DefPushButton, 1, "OK", 220, 60, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 274, 60, 50, 14},
};

// Spaces go first; otherwise "D:\Jobs " would end up as "D:\Jobs \", a different folder name.
std::u16string TrimmedFolder(std::u16string folder) {
  TrimTrailingSpaces(folder);
  AddTrailingBackslash(folder);
  return folder;
}

}  // namespace

const DialogTemplate kChooseFolderTemplate{"IDD_FOLDERCHOOSER", "Choose Folder", 331, 78, "Tahoma", 8,
                                           kChooseFolderControls};

namespace {
// The factory takes no arguments, so it supplies sample values for the ones the constructor
// requires.
const DialogRegistration kChooseFolderRegistration(kChooseFolderTemplate, [] {
  return std::unique_ptr<QDialog>(
      std::make_unique<CChooseFolderDlg>(u"Backup", false, u"M:\\Backups\\", u"Reel 2"));
});
}  // namespace

CChooseFolderDlg::CChooseFolderDlg(std::u16string checkPrefix, bool mustBeOnMediaDevice, std::u16string initialFolder,
                                   std::u16string subFolderName, QWidget* parent)
    : CCoolDialog(kChooseFolderTemplate, parent),
      m_subFolderName(std::move(subFolderName)),
      m_initialFolder(std::move(initialFolder)),
      m_checkPrefix(std::move(checkPrefix)),
      m_mustBeOnMediaDevice(mustBeOnMediaDevice) {
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  connect(static_cast<QCheckBox*>(Control(kSubFolderId)), &QAbstractButton::clicked, this,
          [this] { OnFolderOrCheckChanged(); });
  // textChanged also fires when the program sets the text, so m_loading holds it back during
  // LoadControls. The check box needs no such guard: setChecked does not emit clicked.
  connect(static_cast<QLineEdit*>(Control(kFolderId)), &QLineEdit::textChanged, this, [this] {
    if (!m_loading) OnFolderOrCheckChanged();
  });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CChooseFolderDlg::~CChooseFolderDlg() = default;

// "D:\Jobs" with the subfolder " Reel 2 " gives "D:\Jobs\Reel 2\". Without the tick the subfolder
// name is ignored and the result is "D:\Jobs\".
std::u16string CChooseFolderDlg::ComputeDestination(std::u16string folder, bool inSubFolder,
                                                    std::u16string subFolderName) {
  std::u16string destination = TrimmedFolder(std::move(folder));
  if (inSubFolder) {
    TrimLeadingSpaces(subFolderName);
    TrimTrailingSpaces(subFolderName);
    destination = TrimmedFolder(destination + subFolderName);
  }
  return destination;
}

// m_folder receives the text exactly as typed; code that needs a proper path runs it through
// TrimmedFolder.
void CChooseFolderDlg::ReadControls() {
  m_folder = WideText(static_cast<QLineEdit*>(Control(kFolderId))->text());
  m_inSubFolder = static_cast<QCheckBox*>(Control(kSubFolderId))->isChecked();
}

void CChooseFolderDlg::LoadControls() {
  // Setting the folder text would otherwise run OnFolderOrCheckChanged at once, which reads the
  // check box before it is updated below and would overwrite m_inSubFolder with the old state.
  m_loading = true;
  auto* folder = static_cast<QLineEdit*>(Control(kFolderId));
  // setText moves the cursor and clears the undo history, so an unchanged text is left alone.
  if (folder->text() != QtText(m_folder)) folder->setText(QtText(m_folder));
  static_cast<QCheckBox*>(Control(kSubFolderId))->setChecked(m_inSubFolder);
  static_cast<QLineEdit*>(Control(kDestinationId))->setText(QtText(m_destination));
  m_loading = false;
}

// More than a getter: it refreshes the members from the controls and stores the tick in the global
// settings, so the controls must hold current values when it is called.
std::u16string CChooseFolderDlg::GetDestination() {
  ReadControls();
  g_globalSetupSettings.projectGoesInSubFolder = m_inSubFolder;
  m_destination = ComputeDestination(m_folder, m_inSubFolder, m_subFolderName);
  return m_destination;
}

// Reads the edit directly and leaves the members as they are, unlike GetDestination.
std::u16string CChooseFolderDlg::GetFolder() const {
  return TrimmedFolder(WideText(static_cast<QLineEdit*>(Control(kFolderId))->text()));
}

bool CChooseFolderDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  m_folder = TrimmedFolder(m_initialFolder);
  m_inSubFolder = g_globalSetupSettings.projectGoesInSubFolder;
  m_destination = ComputeDestination(m_folder, m_inSubFolder, m_subFolderName);
  LoadControls();
  // Replaces the template's label; the prefix "Backup" gives "Backup into sub folder".
  static_cast<QCheckBox*>(Control(kSubFolderId))->setText(QtText(m_checkPrefix + u" into sub folder"));
  return true;
}

void CChooseFolderDlg::OnFolderOrCheckChanged() {
  GetDestination();
  static_cast<QLineEdit*>(Control(kDestinationId))->setText(QtText(m_destination));
}

void CChooseFolderDlg::OnBrowse() {
  // Picks up the typed folder as the picker's starting point, and the tick, which LoadControls
  // writes back at the end.
  ReadControls();
  m_folder = TrimmedFolder(m_folder);
  char16_t chosen[260] = {};
  if (!::GetGlobalUI() || !::GetGlobalUI()->FolderDialog(u"Select a folder", chosen, 260, m_folder.c_str())) return;
  m_folder = TrimmedFolder(chosen);
  g_globalSetupSettings.projectGoesInSubFolder = m_inSubFolder;
  m_destination = ComputeDestination(m_folder, m_inSubFolder, m_subFolderName);
  const Ptr<DataSourceManager> store = GetDataSourceManager();
  if (m_mustBeOnMediaDevice && !(store && store->IsPathOnMediaDevice(m_folder.c_str()))) {
    UserWarning(u"Folder must be located on a Media device");
    // Leaves before LoadControls, so the edits still show the earlier folder, and the next
    // ReadControls takes that one back into m_folder.
    return;
  }
  LoadControls();
}

void CChooseFolderDlg::OnOK() {
  ReadControls();
  if (m_mustBeOnMediaDevice) {
    // The check is made on the chosen folder, not on the destination, which may not exist yet.
    const std::u16string folder = TrimmedFolder(m_folder);
    const Ptr<DataSourceManager> store = GetDataSourceManager();
    if (!(store && store->IsPathOnMediaDevice(folder.c_str()))) {
      UserWarning(u"Folder must be located on a Media device");
      return;
    }
  }
  GetDestination();
  if (!DFile::FolderExists(m_destination.c_str())) {
    // One level only: the destination's parent must exist already.
    std::u16string parent = m_destination;
    while (!parent.empty() && parent.back() == u'\\') parent.pop_back();
    // "D:\Jobs\Reel 2\" loses its last backslash, is cut after the one at index 7 and leaves
    // "D:\Jobs\". For "D:\" no backslash remains, so the parent is empty and nothing is created.
    const std::size_t cut = parent.find_last_of(u'\\');
    parent.resize(cut == std::u16string::npos ? 0 : cut + 1);
    if (!parent.empty() && DFile::FolderExists(parent.c_str())) DFile::CreateFolder(m_destination.c_str());
  }
  // Asks the disk again instead of relying on CreateFolder's result, so this one test covers a
  // folder that was there before, a new one and a failed creation.
  if (DFile::FolderExists(m_destination.c_str())) {
    LoadControls();
    SaveGlobalSetupConfig();
    CCoolDialog::OnOK();
    return;
  }
  UserWarning(u"Error: \"%s\" doesn't exist and cannot be created", m_destination.c_str());
  // The dialog stays open after a failure and goes straight to the picker; the user must press OK
  // again to accept the new choice.
  OnBrowse();
}
