/*
 * Supplies the one text line of a resizable text panel from the edit engine's project info, asking
 * the engine anew at each GetText call, so the panel keeps no copy of the name that could go
 * stale.
 */
#include "gui/dialogs/CProjectNameDisplay.h"

#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"

const DialogTemplate kProjectNameDisplayTemplate{"CProjectNameDisplay", "Project Name", 200, 30, "MS Shell Dlg", 8, {}};

namespace {
const DialogRegistration kNameDisplayRegistration(kProjectNameDisplayTemplate, [] {
  return std::unique_ptr<QDialog>(std::make_unique<CProjectNameDisplay>());
});
}  // namespace

CProjectNameDisplay::CProjectNameDisplay(QWidget* parent)
    : CResizableTextDialog(kProjectNameDisplayTemplate, parent) {
  m_sizeKey = QStringLiteral("Project Name Display");
}

CProjectNameDisplay::~CProjectNameDisplay() = default;

QString CProjectNameDisplay::GetText(int) const {
  // A null engine puts this hint in the panel, while an engine without project info gives an empty
  // line.
  if (editEngine == nullptr) return QStringLiteral("You need to give CProjectNameDisplay a pointer to editEngine");
  const Ptr<VProjectInfo> info = editEngine->GetProjectInfo();
  return info ? QtText(info->GetName()) : QString();
}
