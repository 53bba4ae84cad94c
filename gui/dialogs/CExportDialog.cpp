/*
 * Turns a click on an export button into a command number and posts it to the router the caller
 * supplied. The constructor connects the buttons named in kExportChoices to OnButton, which looks
 * the command up through CommandOf, posts it and closes the dialog. Cancel is connected separately
 * and never reaches that table.
 */
#include "gui/dialogs/CExportDialog.h"

#include <QPushButton>

#include <memory>

#include "base/Log.h"
#include "gui/draw/CommandRouter.h"

namespace {

using ExportIds = CExportDialog;

constexpr ControlTemplate kExportControls[] = {
    {ControlKind::PushButton, ExportIds::kAes31Id, "AES-31", 7, 7, 90, 14},
    {ControlKind::PushButton, ExportIds::kMixdownId, "Audio Mixdown", 7, 25, 90, 14},
    {ControlKind::PushButton, ExportIds::kQn4Id, "QN4", 7, 43, 90, 14},
    {ControlKind::PushButton, ExportIds::kOmfId, "OMF", 7, 61, 90, 14},
    {ControlKind::PushButton, ExportIds::kOpenTlId, "Open TL", 7, 79, 90, 14},
    {ControlKind::DefPushButton, ExportIds::kVideoFileId, "Video File", 7, 97, 90, 14},
    {ControlKind::PushButton, 2, "Cancel", 7, 121, 90, 14},
};

struct ExportChoice {
  int button;
  int command;
};
// Pairs each button id with its command, so kAes31Id (1365) posts 33926. A new button needs an
// entry here as well as in kExportControls, because the constructor connects only what this table
// lists.
constexpr ExportChoice kExportChoices[] = {
    {ExportIds::kAes31Id, 33926}, {ExportIds::kMixdownId, 33981}, {ExportIds::kQn4Id, 33935},
    {ExportIds::kOmfId, 33978},   {ExportIds::kOpenTlId, 33906},  {ExportIds::kVideoFileId, 33986},
};

}  // namespace

const DialogTemplate kExportTemplate{"IDD_EXPORT_DIALOG", "Export", 104, 142, "Tahoma", 8, kExportControls};

namespace {
const DialogRegistration kExportRegistration(kExportTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CExportDialog>());
});
}  // namespace

CExportDialog::CExportDialog(CommandRouter* router, QWidget* parent)
    : CCoolDialog(kExportTemplate, parent), m_router(router) {
  m_keepPosition = true;
  m_sizeKey = QStringLiteral("CExportDialog");
  for (const ExportChoice& c : kExportChoices) {
    const int id = c.button;
    if (auto* button = qobject_cast<QAbstractButton*>(Control(id))) {
      connect(button, &QAbstractButton::clicked, this, [this, id] { OnButton(id); });
    }
  }
  if (auto* cancel = qobject_cast<QAbstractButton*>(Control(2))) {
    connect(cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });
  }
}

CExportDialog::~CExportDialog() = default;

// 0 means the id has no entry, so no real command may be numbered 0.
int CExportDialog::CommandOf(int buttonId) {
  for (const ExportChoice& c : kExportChoices) {
    if (c.button == buttonId) return c.command;
  }
  return 0;
}

void CExportDialog::OnButton(int buttonId) {
  const int command = CommandOf(buttonId);
  // The router may be null, as it is for the registered instance; the command is then only logged
  // and the dialog still closes.
  if (command != 0 && m_router != nullptr) {
    m_router->PostCommand(command);
  } else if (command != 0) {
    LogMessage("CExportDialog: no frame to take command %d", command);
  }
  // The base version is named explicitly because this class's OnOK calls OnButton, and a plain
  // OnOK() would recurse without end.
  CCoolDialog::OnOK();
}

void RunExportDialog(CommandRouter* router, QWidget* parent) {
  CExportDialog dialog(router, parent);
  dialog.DoModal();
}
