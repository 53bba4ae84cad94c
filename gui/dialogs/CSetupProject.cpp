/*
 * Builds one page of the set-up sheet from two tables, a layout and a list of control kinds, and
 * moves values between its controls and g_globalSetupSettings. The constructor copies the settings
 * into m_fields, OnInitDialog shows that copy, and OnOK writes the settings back. The two typed
 * numbers take a detour: OnKillActive checks them and puts them in m_fields, where OnOK picks them
 * up. OnKillActive must therefore have accepted the page before OnOK runs.
 */
#include "gui/dialogs/CSetupProject.h"

#include <QGroupBox>

#include "runtime/RegistryConfig.h"

namespace {

using CSetupProjectIds = CSetupProject;
constexpr ControlTemplate kProjectControls[] = {
    {ControlKind::GroupBox, CSetupProjectIds::kOptionsGroup, "Options", 4, 4, 242, 150},
    {ControlKind::Label, -1, "Autosave:", 10, 18, 60, 10},
    {ControlKind::Frame, CSetupProjectIds::kAutoSave, "", 80, 16, 70, 13},
    {ControlKind::CheckBox, CSetupProjectIds::kLoadLast, "Load Last Project on Startup:", 10, 34, 150, 10},
    {ControlKind::Label, -1, "Delete Profiles after", 10, 50, 70, 10},
    {ControlKind::Edit, CSetupProjectIds::kProfileAge, "", 80, 48, 30, 12},
    {ControlKind::Label, -1, "days", 114, 50, 20, 10},
    {ControlKind::CheckBox, CSetupProjectIds::kPlayHeadUndo, "Playhead follows Undo", 10, 66, 150, 10},
    {ControlKind::CheckBox, CSetupProjectIds::kZoomUndo, "Zoom Level follows Undo", 10, 79, 150, 10},
    {ControlKind::CheckBox, CSetupProjectIds::kSelectionUndo, "Track selection follows Undo", 10, 92, 150, 10},
    {ControlKind::CheckBox, CSetupProjectIds::kDisplayUndo, "Track display follows Undo", 10, 105, 150, 10},
    {ControlKind::Label, -1, "Number of Backups:", 10, 121, 70, 10},
    {ControlKind::Edit, CSetupProjectIds::kBackups, "", 80, 119, 30, 12},
    {ControlKind::CheckBox, CSetupProjectIds::kRestoreView, "Restore Previous View on Project Load", 10, 137, 170, 10},
    {ControlKind::GroupBox, CSetupProjectIds::kMtGroup, "MT Options", 4, 158, 242, 30},
    {ControlKind::Label, CSetupProjectIds::kMtLabel, "Default Zab extension:", 10, 170, 80, 10},
    {ControlKind::Frame, CSetupProjectIds::kExtension, "", 94, 168, 100, 13},
};
// The position of an entry is the value that is stored, so "10 mins" is saved as autoSave 3.
// Inserting or reordering entries changes the meaning of saved settings.
constexpr PageControlSpec kProjectSpecs[] = {
    {CSetupProjectIds::kAutoSave, PageControlKind::DropList,
     "Off|2 mins|5 mins|10 mins|30 mins|1 hour|2 hours|5 hours|12 hours"},
    {CSetupProjectIds::kExtension, PageControlKind::DropList, ".zab| .s24 (KWL3+ compatible)"},
};

}  // namespace

extern const DialogTemplate kSetupProjectTemplate{"IDD_SETUP_PROJECT", "Projects", 250, 192, "Tahoma", 8, kProjectControls};

CSetupProject::CSetupProject() : CSetupPage(kSetupProjectTemplate, kProjectSpecs) {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  // The values go in by position, in the order Fields declares its members: four ints, then six
  // bools. A member moved there without moving its value here would swap settings, often without a
  // compile error.
  m_fields = {g.autoSave,
              g.profileAgeDays,
              g.numberOfBackups,
              g.defaultZabExtension ? 1 : 0,
              g.loadLastProject != 0,
              g.playHeadFollowsUndo,
              g.zoomFollowsUndo,
              g.trackSelectionFollowsUndo,
              g.trackDisplayFollowsUndo,
              g.restorePreviousViewOnLoad};
}

void CSetupProject::OnInitDialog() {
  SetChoice(kAutoSave, m_fields.autoSave);
  SetChecked(kLoadLast, m_fields.loadLast);
  SetText(kProfileAge, QString::number(m_fields.profileAge));
  SetChecked(kPlayHeadUndo, m_fields.playHeadUndo);
  SetChecked(kZoomUndo, m_fields.zoomUndo);
  SetChecked(kSelectionUndo, m_fields.selectionUndo);
  SetChecked(kDisplayUndo, m_fields.displayUndo);
  SetText(kBackups, QString::number(m_fields.backups));
  SetChecked(kRestoreView, m_fields.restoreView);
  SetChoice(kExtension, m_fields.extension);
  if (auto* group = qobject_cast<QGroupBox*>(Control(kOptionsGroup))) group->setTitle(QStringLiteral("Project Options"));
  // Hiding these controls does not take them out of the page. The extension list was filled just
  // above and OnOK still reads it, so the stored choice passes through unchanged.
  Hide(kMtGroup);
  Hide(kMtLabel);
  Hide(kExtension);
}

// A false result keeps the user on this page: the sheet turns the tab back, or stops its OK before
// any page stores a value.
bool CSetupProject::OnKillActive() {
  // The profile age is checked before the backups, as the fields stand.
  int age = 0, backups = 0;
  if (!ReadNumber(kProfileAge, 1, 365, &age)) return false;
  if (!ReadNumber(kBackups, 0, 100, &backups)) return false;
  // Both numbers are kept only once both have passed. With age 30 and backups 500, m_fields holds
  // its earlier pair.
  m_fields.profileAge = age;
  m_fields.backups = backups;
  return true;
}

void CSetupProject::OnOK() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  // A negative choice, meaning no entry, is stored as 0, which is "Off".
  g.autoSave = std::max(0, Choice(kAutoSave));
  g.loadLastProject = Checked(kLoadLast) ? 1 : 0;
  // This comes from m_fields and not from the edit, so only a number that passed the range check
  // reaches the settings.
  g.profileAgeDays = m_fields.profileAge;
  g.playHeadFollowsUndo = Checked(kPlayHeadUndo);
  g.zoomFollowsUndo = Checked(kZoomUndo);
  g.trackSelectionFollowsUndo = Checked(kSelectionUndo);
  g.trackDisplayFollowsUndo = Checked(kDisplayUndo);
  g.numberOfBackups = m_fields.backups;
  g.restorePreviousViewOnLoad = Checked(kRestoreView);
  g.defaultZabExtension = Choice(kExtension) == 1;
}
