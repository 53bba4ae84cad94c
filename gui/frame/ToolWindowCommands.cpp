/*
 * Gives the main frame's tool commands their handlers: panels that are toggled, modal macro and
 * media dialogs, and programs started outside this process. One ToolWindows object, a child of the
 * frame, keeps the panels, and both the bound handlers and the menu check marks ask it for their
 * state. The modal handlers run their dialog first and then store or reload what it changed. Two
 * replaceable callbacks, one for changed quick macro slots and one for starting programs, sit in
 * function-local statics, so they can be set before or after the commands are bound.
 */
#include "gui/frame/ToolWindowCommands.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <memory>

#include "actions/ActionMacro.h"
#include "actions/Macros.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "engines/MainFrameCommands.h"
#include "gui/dialogs/CActionHistory.h"
#include "gui/dialogs/CClipInfoDisplay.h"
#include "gui/dialogs/CDSPFactoryChannels.h"
#include "gui/dialogs/CDataSourceDlg.h"
#include "gui/dialogs/CDspFactoryEffectDlg.h"
#include "gui/dialogs/CMacroDlg.h"
#include "gui/dialogs/CMacroEditor.h"
#include "gui/dialogs/CMacroToolbox.h"
#include "gui/dialogs/CProjectNameDisplay.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/CMainFrame.h"
#include "media/store/DataSourceManager.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

// While this is empty, programs are started through QProcess. Once set, it stands in for QProcess
// both for the viewer and for the keyboard, and its return value counts as the result of the
// start.
std::function<bool(const std::string&, const std::string&)>& ViewerStarter() {
  static std::function<bool(const std::string&, const std::string&)> starter;
  return starter;
}

constexpr const char* kDesktopViewer = "/usr/bin/xdg-open";

/// The frame's modeless tool windows, one of each at most.
class ToolWindows : public QObject {
 public:
  ToolWindows(QWidget* frame, MainFrameCommands* commands) : QObject(frame), m_frame(frame), m_commands(commands) {
    // The history follows the undo list: its rows are made again when the list moves.
    m_watch.setInterval(250);
    // The timer is only prepared here. ToggleHistory starts it, and the handler stops it once the
    // history window is gone.
    connect(&m_watch, &QTimer::timeout, this, [this] { RefreshActionHistory(); });
  }

  /// Shows a new window, or closes the one shown; a hidden one is made again.
  template <typename Window, typename Make>
  void ToggleVisible(QPointer<Window>& window, Make make) {
    // Deleting the window also clears the QPointer, so the callers and the check marks see it as
    // closed straight away.
    if (window && window->isVisible()) {
      delete window.data();
      return;
    }
    if (window) delete window.data();
    window = make();
    // A window closed by its own close button is deleted as well, which clears the QPointer; the
    // next command then builds a new one instead of touching a dead window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->CreateFromTemplate(m_frame);
  }

  void ToggleToolbox() {
    ToggleVisible(m_toolbox, [] { return new CMacroToolbox(); });
  }

  void ToggleHistory() {
    ToggleVisible(m_history, [this] {
      auto* history = new CActionHistory();
      history->editEngine = EditEngine::Get();
      history->mainFrame = m_commands;
      return history;
    });
    // After a toggle that closed the window the pointer is null and the timer is left alone; its
    // next tick finds no window and stops it.
    if (m_history) m_watch.start();
    // With -1 stored, even an undo count of 0 differs from the last one seen, so the first tick
    // after opening fills the list.
    m_lastCount = m_lastTop = -1;
  }

  void RefreshActionHistory() {
    if (!m_history) {
      m_watch.stop();
      return;
    }
    EditEngine* edit = EditEngine::Get();
    // Without an engine the rows stay as they are and the timer runs on, so the list catches up
    // when an engine is there again.
    if (edit == nullptr) return;
    const int32_t count = edit->GetUndoCount(), top = edit->GetUndoTop();
    // The timer ticks four times a second; a tick that finds both numbers unchanged ends here, so
    // the rows are not rebuilt under the user for nothing.
    if (count == m_lastCount && top == m_lastTop) return;
    m_lastCount = count;
    m_lastTop = top;
    // Set again at each refill, so the rows come from the same engine whose counts were just
    // compared.
    m_history->editEngine = edit;
    m_history->Refill();
  }

  void ToggleFaders() {
    ToggleVisible(m_faders, [] { return new CDSPFactoryChannels(); });
  }
  void ToggleEffects() {
    ToggleVisible(m_effects, [] { return new CDspFactoryEffectDlg(); });
  }

  void ToggleProjectName() {
    ToggleVisible(m_projectName, [] {
      auto* panel = new CProjectNameDisplay();
      panel->editEngine = EditEngine::Get();
      return panel;
    });
  }
  void ToggleClipInfo() {
    ToggleVisible(m_clipInfo, [] {
      auto* panel = new CClipInfoDisplay();
      panel->editEngine = EditEngine::Get();
      panel->currentTime = [] {
        // The audio engine is looked up at each call and not kept in the panel, so an engine
        // replaced while the panel is open is picked up. Without one the time is undefined, which
        // is different from time 0.
        const Ptr<VAVEngine> engine = TheAudioEngine();
        return engine ? engine->GetCurrentTimeValue() : SAMPLE64::Undefined();
      };
      return panel;
    });
  }
  bool ProjectNameShown() const { return m_projectName && m_projectName->isVisible(); }
  bool ClipInfoShown() const { return m_clipInfo && m_clipInfo->isVisible(); }

  QWidget* Frame() const { return m_frame; }
  bool ToolboxShown() const { return m_toolbox && m_toolbox->isVisible(); }
  bool HistoryShown() const { return m_history && m_history->isVisible(); }

 private:
  QWidget* m_frame;
  MainFrameCommands* m_commands;
  QPointer<CMacroToolbox> m_toolbox;
  QPointer<CActionHistory> m_history;
  QPointer<CDSPFactoryChannels> m_faders;
  QPointer<CDspFactoryEffectDlg> m_effects;
  QPointer<CProjectNameDisplay> m_projectName;
  QPointer<CClipInfoDisplay> m_clipInfo;
  QTimer m_watch;
  int32_t m_lastCount = -1, m_lastTop = -1;
};

std::function<void()>& QuickMacrosChanged() {
  static std::function<void()> changed;
  return changed;
}

void ReloadQuickMacros() { GetActionHistory().LoadQuickMacros(); }

/// The slots were changed: read again and listed again in the Macros menu.
void QuickMacroSlotsChanged() {
  ReloadQuickMacros();
  if (QuickMacrosChanged()) QuickMacrosChanged()();
}

void ManageMacros(QWidget* frame) {
  CMacroDlg dialog(frame);
  if (dialog.DoModal() == QDialog::Accepted) QuickMacroSlotsChanged();
}

void EditMacro(QWidget* frame) {
  VUI* ui = GetGlobalUI();
  char16_t chosen[260] = {};
  if (ui == nullptr || !ui->PickFileFromList(u"Select the macro to edit", chosen, 260, u".mcr", GetMacrosFolder()))
    return;
  CMacroEditor editor(frame);
  editor.SetFilePath(chosen);
  // Editing changes what a macro contains but not which slots are filled, so the macros are read
  // again without the callback that lists the menu anew.
  if (editor.DoModal() == QDialog::Accepted) ReloadQuickMacros();
}

void NewMacro(QWidget* frame) {
  char16_t name[101] = {};
  if (!GetUserString(u"Enter the name for the new macro", name, 100, true, 0) || name[0] == u'\0') return;
  CMacroEditor editor(frame);
  editor.SetFilePath(plat::FormatWString(u"%s\\%s.mcr", GetMacrosFolder(), name));
  if (editor.DoModal() != QDialog::Accepted) return;
  const std::u16string path = plat::FormatWString(u"%s\\%s.mcr", GetMacrosFolder(), name);
  // The slot table is loaded before the search, so the first free slot is looked for in the stored
  // settings and the save further down writes that same table back with one entry more.
  LoadMacrosConfig();
  for (int slot = 0; slot < CMacroDlg::kSlots; ++slot) {
    if (g_macroFilenames[slot][0] != u'\0') continue;
    // The length is checked before the copy, so a path that is refused leaves the slot table as it
    // was loaded.
    if (int(path.size()) > CMacroDlg::kLongestPath) {
      UserWarning(u"The macro path is too long for a quick macro slot: %s", path.c_str());
      return;
    }
    plat::WideCopy(g_macroFilenames[slot], 260, path.c_str());
    UserMessage(u"Macro added to slot %d", slot);
    // Saved before the reload and the menu callback, so both run with the new slot already stored.
    SaveMacrosConfig();
    QuickMacroSlotsChanged();
    return;
  }
  UserWarning(u"All Macro slots are full.  Use the Macro Manager to fix");
}

void ManageMedia(QWidget* frame) {
  CDataSourceDlg dialog(frame);
  dialog.editEngine = EditEngine::Get();
  dialog.DoModal();
  // The dialog's result is not looked at: the save, the reattaching and the redraw follow a
  // cancelled dialog too.
  SaveDataSourceConfig();
  // The clips find their media again, wherever the dialog moved them.
  if (auto* main = dynamic_cast<CMainFrame*>(frame)) main->ReattachAllMedia();
  RequestDisplayUpdate(0xFFFFFFFFu, false);
}

void ViewPermanentLog() {
  const std::u16string path = GetDebugFolder(u"Permanent.log");
  const std::string log = plat::ToNativePath(path);
  // The viewer is handed an absolute native path. A conversion that gives nothing, or a path not
  // starting at the root, ends in the warning.
  if (log.empty() || log.front() != '/') {
    UserWarning(u"The permanent log %s is on no drive of this machine", path.c_str());
    return;
  }
  if (!OpenWithDesktopViewer(log)) UserWarning(u"The viewer of the permanent log could not be started");
}

void AskJpegQuality() {
  int quality = g_videoSettings.videoRecordJpegQuality;
  // A stored value out of range is not offered to the user: -1 or 250 makes the prompt start at
  // 50.
  if (quality < 0 || quality > 100) quality = 50;
  if (!GetUserInteger(u"Enter the MJPEG Quality Setting ( 0 - 100 )", quality, 0, 100)) return;
  // Checked here as well as in the prompt, so no number outside 0 to 100 reaches the store or the
  // settings.
  if (quality < 0 || quality > 100) return;
  g_videoSettings.videoRecordJpegQuality = quality;
  // A store that exists takes the new quality at once; without one the value is still saved in the
  // settings.
  if (const Ptr<DataSourceManager> store = GetDataSourceManager()) store->SetVideoRecordJpegQuality(quality);
  SaveVideoConfig();
}

}  // namespace

void SetQuickMacrosChanged(std::function<void()> changed) { QuickMacrosChanged() = std::move(changed); }

void SetDesktopViewerStarter(std::function<bool(const std::string& program, const std::string& path)> starter) {
  ViewerStarter() = std::move(starter);
}

bool OpenWithDesktopViewer(const std::string& nativePath) {
  if (ViewerStarter()) return ViewerStarter()(kDesktopViewer, nativePath);
  return QProcess::startDetached(QString::fromLatin1(kDesktopViewer), {QString::fromStdString(nativePath)});
}

bool StartOnScreenKeyboard(const std::vector<std::string>& programs) {
  for (const std::string& program : programs) {
    if (::access(program.c_str(), X_OK) != 0) continue;
    LogMessage("Starting the on-screen keyboard %s", program.c_str());
    const bool started = ViewerStarter() ? ViewerStarter()(program, std::string())
                                         : QProcess::startDetached(QString::fromStdString(program), {});
    if (!started)
      UserWarning(u"The on-screen keyboard %s could not be started", plat::Utf8ToUtf16(program).c_str());
    // The first executable program decides the result. When its start fails, the later ones in the
    // list are not tried.
    return started;
  }
  UserWarning(u"No on-screen keyboard is installed: install onboard, florence or matchbox-keyboard");
  return false;
}

void BindToolWindowCommands(QWidget* frame, MainFrameCommands* commands, CommandRouter& router,
                            const FrameCommandBinder& bind) {
  // Owned by the frame through its QObject parent. The handlers below keep the bare pointer, and
  // some keep `frame` too, so the router must not call them once the frame is destroyed.
  auto* windows = new ToolWindows(frame, commands);
  bind(32826, "frame: macro management, then the quick macros read again", [frame] { ManageMacros(frame); });
  bind(33927, "frame: the macro editor on a macro picked from the macros folder", [frame] { EditMacro(frame); });
  bind(33928, "frame: a new macro in the editor, put into the first free slot", [frame] { NewMacro(frame); });
  bind(258, "frame: the macro toolbox shown or closed", [windows] { windows->ToggleToolbox(); });
  router.OnUpdate(258, [windows](CmdUI& ui) { ui.SetCheck(windows->ToolboxShown()); });
  bind(276, "frame: the undo history shown or closed", [windows] { windows->ToggleHistory(); });
  router.OnUpdate(276, [windows](CmdUI& ui) { ui.SetCheck(windows->HistoryShown()); });
  bind(34252, "frame: the project name panel shown or closed", [windows] { windows->ToggleProjectName(); });
  router.OnUpdate(34252, [windows](CmdUI& ui) { ui.SetCheck(windows->ProjectNameShown()); });
  bind(34265, "frame: the clip information panel shown or closed", [windows] { windows->ToggleClipInfo(); });
  router.OnUpdate(34265, [windows](CmdUI& ui) { ui.SetCheck(windows->ClipInfoShown()); });
  bind(33900, "frame: media and project management, then save section DataSource", [frame] { ManageMedia(frame); });
  bind(32810, "frame: the permanent log in the desktop's viewer", [] { ViewPermanentLog(); });
  bind(34256, "frame: the MJPEG quality, then save section Video", [] { AskJpegQuality(); });
  // The VIR Uzuveva panels need a card host reporting a card; this program has none.
  bind(33938, "frame: the VIR Uzuveva fader panel (disabled: no card)", [windows] { windows->ToggleFaders(); });
  bind(33937, "frame: the VIR Uzuveva effect panel (disabled: no card)", [windows] { windows->ToggleEffects(); });
  // The two panels keep their handlers, but each update disables their commands.
  for (const int id : {33937, 33938}) router.OnUpdate(id, [](CmdUI& ui) { ui.Enable(false); });
}
