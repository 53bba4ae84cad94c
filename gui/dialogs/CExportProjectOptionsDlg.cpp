/*
 * Collects a destination folder and two audio choices, then asks for the project file name before
 * accepting. Edits and the folder picker both feed m_folder, from which the preview line is
 * rebuilt. The caller's option bytes are read when the dialog opens and written back only once a
 * file has been chosen. RunExportProjectOptions wraps the run and hands folder and path back to
 * the caller.
 */
#include "gui/dialogs/CExportProjectOptionsDlg.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "base/DFile.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/VUI.h"

namespace {

using ProjectExportIds = CExportProjectOptionsDlg;

constexpr ControlTemplate kProjectExportControls[] = {
    {ControlKind::GroupBox, -1, "Save Location", 7, 5, 262, 48},
    {ControlKind::Edit, ProjectExportIds::kFolderId, "", 14, 17, 228, 13},
    {ControlKind::PushButton, ProjectExportIds::kBrowseId, "...", 246, 17, 18, 13},
    {ControlKind::Edit, ProjectExportIds::kPreviewId, "", 14, 34, 250, 13, kControlReadOnly},
    {ControlKind::GroupBox, -1, "Audio Media", 7, 57, 262, 36},
    {ControlKind::CheckBox, ProjectExportIds::kLinkId, "Link to audio media when ever possible", 14, 67, 240, 10},
    {ControlKind::CheckBox, ProjectExportIds::kCopyId, "Copy audio media to destination folder", 14, 79, 240, 10},
    {ControlKind::GroupBox, -1, "Sample Rate", 7, 97, 262, 36},
    {ControlKind::CheckBox, ProjectExportIds::kNativeRateId, "Keep audio at native sample rate", 14, 107, 240, 10},
    {ControlKind::CheckBox, ProjectExportIds::kConvertRateId, "SRC all audio to project sample rate", 14, 119, 240,
     10},
    {ControlKind::DefPushButton, 1, "OK", 165, 140, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 219, 140, 50, 14},
};

// Adds the separator only when it is missing: "C:\Projects" becomes "C:\Projects\", and an already
// terminated folder is unchanged. An empty folder becomes a lone backslash.
std::u16string WithBackslash(std::u16string folder) {
  if (folder.empty() || folder.back() != u'\\') folder += u'\\';
  return folder;
}

}  // namespace

const DialogTemplate kProjectExportTemplate{"IDD_EXPORTPROJECTOPTIONS", "Project Export", 276, 161, "Tahoma", 8,
                                            kProjectExportControls};

namespace {
const DialogRegistration kProjectExportRegistration(kProjectExportTemplate, [] {
  // Static because the dialog keeps the pointer rather than a copy, so the bytes must outlive the
  // lambda. The values open the dialog on "link" and "convert".
  static uint8_t sampleOptions[2] = {0, 1};
  return std::unique_ptr<QDialog>(std::make_unique<CExportProjectOptionsDlg>(sampleOptions, u"C:\\Projects"));
});
}  // namespace

CExportProjectOptionsDlg::CExportProjectOptionsDlg(uint8_t* options, const std::u16string& folder, QWidget* parent)
    : CCoolDialog(kProjectExportTemplate, parent, ProjectDialogControls({}, {kLinkId, kCopyId, kNativeRateId,
                                                                             kConvertRateId})),
      m_options(options),
      m_folder(WithBackslash(folder)) {
  // Each pair forms one group, so link/copy and native/convert are two independent choices that
  // are later read back through CheckedRadio.
  m_media = GroupRadioButtons(this, {kLinkId, kCopyId});
  m_rate = GroupRadioButtons(this, {kNativeRateId, kConvertRateId});
  // textEdited fires for the user's typing but not for setText, so filling the box from code does
  // not come back through here. The text is stored as typed, perhaps without its final backslash.
  connect(Edit(kFolderId), &QLineEdit::textEdited, this, [this](const QString& text) {
    m_folder = WideText(text);
    UpdatePreview();
  });
  connect(static_cast<QPushButton*>(Control(kBrowseId)), &QAbstractButton::clicked, this, [this] { OnBrowse(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CExportProjectOptionsDlg::~CExportProjectOptionsDlg() = default;

QLineEdit* CExportProjectOptionsDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

bool CExportProjectOptionsDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // Without option bytes the dialog starts on link and convert. Any nonzero byte selects the
  // second choice of its pair.
  const uint8_t media = m_options != nullptr ? m_options[0] : 0;
  const uint8_t rate = m_options != nullptr ? m_options[1] : 1;
  m_media->button(media != 0 ? kCopyId : kLinkId)->setChecked(true);
  m_rate->button(rate != 0 ? kConvertRateId : kNativeRateId)->setChecked(true);
  Edit(kFolderId)->setText(QtText(m_folder));
  UpdatePreview();
  return true;
}

// Works on a terminated copy, so m_folder keeps what was typed. With ".adl" and an existing
// "C:\Projects" the result is "C:\Projects\<Project name>.adl"; the angle-bracket part is literal
// text.
QString CExportProjectOptionsDlg::PreviewText() const {
  const std::u16string folder = WithBackslash(m_folder);
  if (!DFile::FolderExists(folder.c_str())) return QStringLiteral("Folder does not exist");
  return QtText(folder + u"<Project name>" + Extension());
}

void CExportProjectOptionsDlg::UpdatePreview() { SetTextIfChanged(Edit(kPreviewId), PreviewText()); }

void CExportProjectOptionsDlg::OnBrowse() {
  // Starts the picker from the text now in the box. An empty result means nothing was picked, and
  // the box and preview stay as they are.
  m_folder = WideText(Edit(kFolderId)->text());
  const QString chosen = PickProgramFolder(this, QStringLiteral("Select a folder"), QtText(m_folder));
  if (chosen.isEmpty()) return;
  m_folder = WithBackslash(WideText(chosen));
  if (DFile::FolderExists(m_folder.c_str())) {
    UpdatePreview();
  } else {
    UserWarning(u"%s does not exist", m_folder.c_str());
  }
  Edit(kFolderId)->setText(QtText(m_folder));
}

// Validates the folder first, then asks for the file, and only then stores anything for the
// caller. Each early return leaves the dialog open with the option bytes untouched.
void CExportProjectOptionsDlg::OnOK() {
  m_folder = WideText(Edit(kFolderId)->text());
  const std::u16string folder = WithBackslash(m_folder);
  if (!DFile::FolderExists(folder.c_str())) {
    UserWarning(u"%s does not exist", folder.c_str());
    return;
  }
  char16_t path[260] = {};
  const std::u16string proposed = folder + u"project" + Extension();
  // copy() adds no terminator. Stopping at 259 characters leaves the last element of the
  // zero-filled buffer as the terminator, even for an overlong folder.
  proposed.copy(path, std::min<std::size_t>(proposed.size(), 259));
  const bool chosen = m_aes31 ? UserFileDialog(u"Save AES-31 project as", path, u".adl", u"AES-31|*.adl||", false)
                              : UserFileDialog(u"Save OMF project as", path, u".omf", u"OMF|*.omf||", false);
  if (!chosen || path[0] == 0) return;
  if (m_options != nullptr) {
    m_options[0] = CheckedRadio(m_media) == kCopyId ? 1 : 0;
    m_options[1] = CheckedRadio(m_rate) == kConvertRateId ? 1 : 0;
  }
  m_path = path;
  Edit(kPreviewId)->setText(QtText(m_path));
  // The drive and folder of the chosen file.
  const std::size_t slash = m_path.find_last_of(u'\\');
  // The user may have moved elsewhere in the save dialog, so the folder follows the file:
  // "D:\Out\mix.adl" gives "D:\Out\". A path without a backslash falls back to the folder checked
  // above.
  m_folder = slash == std::u16string::npos ? folder : m_path.substr(0, slash + 1);
  CCoolDialog::OnOK();
}

bool RunExportProjectOptions(QWidget* parent, uint8_t options[2], std::u16string& folder, std::u16string& path) {
  CExportProjectOptionsDlg dialog(options, folder, parent);
  const bool ok = dialog.DoModal() == QDialog::Accepted;
  // The folder is returned even after Cancel, so the typed location is remembered, while path
  // changes only on OK.
  folder = dialog.GetFolder();
  if (ok) path = dialog.GetProjectPath();
  return ok;
}
