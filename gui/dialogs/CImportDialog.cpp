/*
 * Maps each import button to a command number and posts that number to the caller's router. The
 * constructor connects the buttons listed in kImportChoices to OnButton, which finds the command,
 * posts it and closes the dialog. The import itself is not run here, and Cancel takes a separate
 * route that posts nothing.
 */
#include "gui/dialogs/CImportDialog.h"

#include <QPushButton>

#include <memory>

#include "base/Log.h"
#include "gui/draw/CommandRouter.h"

namespace {

using ImportIds = CImportDialog;

constexpr ControlTemplate kImportControls[] = {
    {ControlKind::PushButton, ImportIds::kAes31Id, "AES-31", 7, 7, 90, 14},
    {ControlKind::PushButton, ImportIds::kQnId, "QN3/QN4", 7, 25, 90, 14},
    {ControlKind::PushButton, ImportIds::kOmfId, "OMF", 7, 43, 90, 14},
    {ControlKind::PushButton, ImportIds::kOpenTlId, "Open TL", 7, 61, 90, 14},
    {ControlKind::PushButton, ImportIds::kCdAudioId, "CD Audio", 7, 79, 90, 14},
    {ControlKind::DefPushButton, ImportIds::kVideoFileId, "Video File", 7, 97, 90, 14},
    {ControlKind::PushButton, 2, "Cancel", 7, 121, 90, 14},
};

struct ImportChoice {
  int button;
  int command;
};
// Links button ids to commands, so kCdAudioId posts 33983. A button missing from this table would
// appear in the dialog but not be connected by the constructor's loop.
constexpr ImportChoice kImportChoices[] = {
    {ImportIds::kAes31Id, 33908}, {ImportIds::kQnId, 33936},      {ImportIds::kOmfId, 33905},
    {ImportIds::kOpenTlId, 33904}, {ImportIds::kCdAudioId, 33983}, {ImportIds::kVideoFileId, 33984},
};

}  // namespace

const DialogTemplate kImportTemplate{"IDD_IMPORT_DIALOG", "Import", 104, 142, "Tahoma", 8, kImportControls};

namespace {
const DialogRegistration kImportRegistration(kImportTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CImportDialog>());
});
}  // namespace

CImportDialog::CImportDialog(CommandRouter* router, QWidget* parent)
    : CCoolDialog(kImportTemplate, parent), m_router(router) {
  m_keepPosition = true;
  m_sizeKey = QStringLiteral("CImportDialog");
  for (const ImportChoice& c : kImportChoices) {
    // The id is copied so that the lambda holds its own value after the loop has ended.
    const int id = c.button;
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) {
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
    }
  }
  if (auto* cancel = qobject_cast<QAbstractButton*>(Control(2))) {
    connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  }
}

CImportDialog::~CImportDialog() = default;

// Returns 0 for an id without an entry, which OnButton takes as nothing to post.
int CImportDialog::CommandOf(int buttonId) {
  for (const ImportChoice& c : kImportChoices) {
    if (c.button == buttonId) return c.command;
  }
  return 0;
}

void CImportDialog::OnButton(int buttonId) {
  const int command = CommandOf(buttonId);
  // A null router is allowed: the command is logged instead of posted.
  if (command != 0 && m_router != nullptr) {
    m_router->PostCommand(command);
  } else if (command != 0) {
    LogMessage("CImportDialog: no frame to take command %d", command);
  }
  // Reached whether or not a command was posted, so every call to OnButton closes the dialog with
  // OK.
  CCoolDialog::OnOK();
}

// Blocks until the dialog closes. The result of DoModal is not needed, because the choice has
// already gone to the router.
void RunImportDialog(CommandRouter* router, QWidget* parent) {
  CImportDialog dialog(router, parent);
  dialog.DoModal();
}
