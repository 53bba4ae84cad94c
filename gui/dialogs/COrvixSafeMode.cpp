#include "gui/dialogs/COrvixSafeMode.h"

#include <QAbstractButton>
#include <QProcess>

#include "base/Log.h"
#include "gui/dialogs/CAudioDriverDlg.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/dialogs/SetupSheets.h"
#include "gui/draw/DialogTemplate.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/SecurityConfig.h"
#include "video/DecklinkPresence.h"

namespace {

using SafeIds = COrvixSafeMode;
constexpr ControlTemplate kSafeModeControls[] = {
    {ControlKind::Label, -1,
     "Orvix has detected that your system did not boot correctly last time it was run.  Use these options to alter "
     "the configuration.   Press OK to continue booting Orvix.",
     8, 6, 264, 26},
    {ControlKind::PushButton, SafeIds::kResetGlobal, "Reset Global Settings", 8, 38, 128, 14},
    {ControlKind::PushButton, SafeIds::kResetAudio, "Reset Audio Settings", 8, 56, 128, 14},
    {ControlKind::PushButton, SafeIds::kResetVideo, "Reset Video Settings", 8, 74, 128, 14},
    {ControlKind::PushButton, SafeIds::kResetProject, "Reset Project Settings", 8, 92, 128, 14},
    {ControlKind::PushButton, SafeIds::kResetDisplay, "Reset Display Settings", 8, 110, 128, 14},
    {ControlKind::PushButton, SafeIds::kConfigureGlobal, "Configure Global Settings", 144, 38, 128, 14},
    {ControlKind::PushButton, SafeIds::kConfigureAudio, "Configure Audio Settings", 144, 56, 128, 14},
    {ControlKind::PushButton, SafeIds::kPermanentLog, "View Permanent Log", 144, 74, 128, 14},
    {ControlKind::PushButton, SafeIds::kDebugLog, "View Debug Log", 144, 92, 128, 14},
    {ControlKind::PushButton, SafeIds::kResetAll, "Reset All To Default Settings", 8, 132, 128, 14},
    {ControlKind::Label, -1,
     "If all else fails you can reset all settings to the default.      WARNING: This will destroy all user "
     "configuration.",
     144, 130, 128, 28},
    {ControlKind::DefPushButton, 1, "OK", 166, 164, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 222, 164, 50, 14},
};

bool OpenWithDesktopViewer(const std::string& path) {
  // An argument list, no shell; the viewer runs on its own.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromStdString(path)});
}

}  // namespace

extern const DialogTemplate kOrvixSafeModeTemplate{"IDD_ORVIX_SAFE_MODE", "Orvix Safe Mode Utility", 280, 184,
                                                   "MS Shell Dlg", 8, kSafeModeControls};

namespace {
const DialogRegistration kSafeModeRegistration(kOrvixSafeModeTemplate,
                                               [] { return std::unique_ptr<QDialog>(new COrvixSafeMode); });
}  // namespace

COrvixSafeMode::COrvixSafeMode(QWidget* parent) : QDialog(parent), m_viewer(&OpenWithDesktopViewer) {
  BuildDialogControls(this, kOrvixSafeModeTemplate);
  LoadGlobalSetupConfig();
  auto on = [this](int id, std::function<void()> action) {
    connect(static_cast<QAbstractButton*>(FindControl(this, id)), &QAbstractButton::clicked, this,
            [action = std::move(action)] { action(); });
  };
  // Each reset is logged once it is done.
  const auto reset = [on](int id, const char* what, void (*action)()) {
    on(id, [what, action] {
      action();
      LogMessage("Safe mode: %s done", what);
    });
  };
  reset(kResetGlobal, "Reset Global Settings", &ResetGlobalSetupConfig);
  reset(kResetAudio, "Reset Audio Settings", &ResetAudioEngineConfig);
  reset(kResetVideo, "Reset Video Settings", &ResetVideoConfig);
  reset(kResetProject, "Reset Project Settings", &SetGlobalSetupAutoSaveDefaults);
  reset(kResetDisplay, "Reset Display Settings", &ResetEditorConfig);
  reset(kResetAll, "Reset All To Default Settings", &ResetAllSettings);
  on(kConfigureGlobal, [this] { OnConfigureGlobalSettings(); });
  on(kConfigureAudio, [this] { OnConfigureAudioEngine(); });
  on(kPermanentLog, [this] { OnViewLog(u"Permanent.log"); });
  on(kDebugLog, [this] { OnViewLog(u"Debugs.log"); });
  on(1, [this] { accept(); });
  on(2, [this] { reject(); });
}

void COrvixSafeMode::OnConfigureGlobalSettings() {
  LoadEditorConfig();
  LoadVideoConfig();
  LoadSecurityConfig();
  // Nothing else exists yet: no locator window, edit engine or track list.
  std::unique_ptr<CSetupSheet> sheet = MakeGeneralPreferencesSheet({}, HasDecklinkVideoRender(), this);
  if (sheet->DoModal() != QDialog::Accepted) return;
  SaveGlobalSetupConfig();
  SaveEditorConfig();
  SaveVideoConfig();
  SaveSecurityConfig();
}

void COrvixSafeMode::OnConfigureAudioEngine() {
  LoadAudioEngineConfig();
  CAudioDriverDlg dialog(this);
  if (dialog.DoModal() == QDialog::Accepted) SaveAudioEngineConfig();
}

void COrvixSafeMode::OnViewLog(const char16_t* name) {
  LoadBaseDirectory();
  const std::string path = plat::ToNativePath(std::u16string_view(GetDebugFolder(name)));
  if (!m_viewer || !m_viewer(path)) LogMessage("COrvixSafeMode: the log %s could not be shown", path.c_str());
}

bool COrvixSafeMode::Wanted() { return ConfigCommandLineHasSwitch(u"-SafeMode") || GetSafeModeFlag() > 0; }

bool COrvixSafeMode::RunAtStartup() {
  if (Wanted()) {
    COrvixSafeMode dialog;
    LogMessage("Safe mode: the dialog is open");
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  SetSafeModeFlag(1);
  return true;
}
