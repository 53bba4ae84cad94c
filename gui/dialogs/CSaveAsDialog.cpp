/*
 * Lets the user edit a folder, a name and a comment, and closes with OK only once the folder and
 * name pass a check. The values move from the members to the boxes when the dialog starts, and
 * back to the members when OK is pressed.
 */
#include "gui/dialogs/CSaveAsDialog.h"

#include <QPushButton>

#include <memory>

namespace {

using SaveAsIds = CSaveAsDialog;

constexpr ControlTemplate kSaveAsControls[] = {
    {ControlKind::Label, -1, "Folder:", 7, 9, 40, 10},
    {ControlKind::Edit, SaveAsIds::kFolderId, "", 50, 7, 190, 13},
    {ControlKind::PushButton, SaveAsIds::kBrowseId, "...", 244, 7, 18, 13},
    {ControlKind::Label, -1, "Project Name:", 7, 27, 46, 10},
    {ControlKind::Edit, SaveAsIds::kNameId, "", 50, 25, 212, 13},
    {ControlKind::Label, -1, "Comment:", 7, 45, 40, 10},
    {ControlKind::Edit, SaveAsIds::kCommentId, "", 50, 43, 212, 13},
    {ControlKind::DefPushButton, 1, "OK", 157, 64, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 212, 64, 50, 14},
};

}  // namespace

const DialogTemplate kSaveAsTemplate{"IDD_SAVE_AS", "Save As", 269, 85, "Tahoma", 8, kSaveAsControls};

namespace {
// Stands below the template because objects in one file are initialized in order, so the template
// is ready when it is registered. The factory fills in example values, so a dialog built this way
// does not open with empty boxes.
const DialogRegistration kSaveAsRegistration(kSaveAsTemplate, [] {
  auto dialog = std::make_unique<CSaveAsDialog>();
  dialog->folder = QStringLiteral("M:\\Projects\\");
  dialog->name = QStringLiteral("Reel 2 mix");
  dialog->comment = QStringLiteral("Second pass");
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CSaveAsDialog::CSaveAsDialog(QWidget* parent) : ProjectFolderDialog(kSaveAsTemplate, parent, ControlFactory()) {
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CSaveAsDialog::~CSaveAsDialog() = default;

bool CSaveAsDialog::OnInitDialog() {
  ProjectFolderDialog::OnInitDialog();
  ShowValues();
  return true;
}

// The boxes are read first because the check works on the members. When it fails, the base OnOK is
// not reached and the dialog stays open with the typed values.
void CSaveAsDialog::OnOK() {
  ReadValues();
  if (!CheckFolderAndName()) return;
  CCoolDialog::OnOK();
}
