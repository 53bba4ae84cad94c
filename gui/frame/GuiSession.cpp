#include "gui/frame/GuiSession.h"

#include <QApplication>
#include <QSocketNotifier>

#include <mutex>

#include "base/Log.h"
#include "engines/AsioAudioEngine.h"
#include "gui/dialogs/AsioPropDlg.h"
#include "gui/dialogs/MachineRackWindows.h"
#include "gui/dialogs/QuillonUI.h"
#include "gui/draw/CStatusBarDialog.h"
#include "gui/draw/CustomEditField.h"
#include "gui/draw/GuiEnvironment.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "gui/frame/MainWindow.h"
#include "gui/frame/TrackViewArea.h"

namespace {
// The running session's window and user interface (GUI thread only).
MainWindow* g_sessionWindow = nullptr;
QuillonUI* g_sessionUI = nullptr;
}  // namespace

namespace {

std::mutex g_guiLoopLock;
QCoreApplication* g_guiLoop = nullptr;  // while a session runs

}  // namespace

bool PostToGuiLoop(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(g_guiLoopLock);
  if (g_guiLoop == nullptr) return false;
  QMetaObject::invokeMethod(g_guiLoop, std::move(task), Qt::QueuedConnection);
  return true;
}

int RunGuiSession(int& argc, char** argv, const std::u16string& caption, int wakeDescriptor,
                  const std::function<void()>& uiReady) {
  PrepareGuiEnvironment(false);
  QApplication application(argc, argv);
  ApplyGuiDefaults(application);
  {
    std::lock_guard<std::mutex> lock(g_guiLoopLock);
    g_guiLoop = &application;
  }
  MainWindow window(QString::fromUtf16(caption.data(), static_cast<qsizetype>(caption.size())));
  QSocketNotifier* wake = nullptr;
  if (wakeDescriptor >= 0) {
    wake = new QSocketNotifier(wakeDescriptor, QSocketNotifier::Read, &application);
    QObject::connect(wake, &QSocketNotifier::activated, &application, [&window] {
      LogMessage("Exit requested by a signal");
      window.close();
      QCoreApplication::quit();
    });
  }
  // Questions from anywhere in the program now open the program's dialogs over the window.
  // A numeric field with the focus tells the studio model which field it is, so that a
  // hardware control can step it.
  CustomEditField::SetFocusCodeSink([](int code) {
    StudioModel& model = StudioModel::Instance();
    if (model.IsStarted()) model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, code);
  });
  QuillonUI ui;
  ui.SetMainWindow(&window);
  // The status bar's panes show the program's messages and its warnings once it exists
  // (before, the window's status line shows them; the warning before the last has no
  // line of its own there), and long operations that allow it show their progress in it.
  ui.SetStatusLines([&window](int line, const QString& text) {
    if (line != QuillonUI::kMessageLine && line != QuillonUI::kWarningLine &&
        line != QuillonUI::kPreviousWarningLine)
      return false;
    if (CStatusBarDialog* bar = window.StatusBar(); bar != nullptr && bar->IsLoaded())
      return bar->SetPaneText(line, text.toStdU16String());
    if (line != QuillonUI::kPreviousWarningLine) window.SetStatusText(text);
    return true;
  });
  ui.SetStatusBarProgress([&window] {
    CStatusBarDialog* bar = window.StatusBar();
    return bar != nullptr ? bar->CreateStatusBarProgress() : Ptr<VProgressDisplay>();
  });
  ui.Install();
  // A callback engine whose device cannot be set up asks for new settings here.
  AsioAudioEngine::SetSetupRequest([&window] {
    AsioPropDlg setup(&window);
    return setup.DoModal() == QDialog::Accepted;
  });
  g_sessionWindow = &window;
  g_sessionUI = &ui;
  // The machine-control rack opened at start-up gets its window (shown by "view rack").
  MachineRackWindows rackWindows;
  rackWindows.Install();
  if (uiReady) uiReady();
  // The skinned panels load their skins now that what goes wrong can be told.
  window.CreatePanels();
  window.show();
  LogMessage("Main window shown on %s", QGuiApplication::platformName().toUtf8().constData());
  const int result = application.exec();
  // The track view goes before the services it draws.
  ui.SetDisplayUpdate(nullptr);
  if (QWidget* area = window.findChild<TrackViewArea*>()) delete area;
  rackWindows.Uninstall();
  g_sessionWindow = nullptr;
  g_sessionUI = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_guiLoopLock);
    g_guiLoop = nullptr;
  }
  AsioAudioEngine::SetSetupRequest(nullptr);
  ui.Uninstall();
  CustomEditField::SetFocusCodeSink(nullptr);
  delete wake;
  return result;
}

void WatchDescriptorOnGuiLoop(int descriptor, std::function<void()> onReadable) {
  if (descriptor < 0 || QCoreApplication::instance() == nullptr) return;
  auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(onReadable)] { callback(); });
}

void ShowTrackView(EditEngine& engine) {
  if (!g_sessionWindow || g_sessionWindow->findChild<TrackViewArea*>()) return;
  auto* area = new TrackViewArea(g_sessionWindow->WorkArea());
  g_sessionWindow->SetWorkView(area);
  area->show();
  if (!area->Start(&engine)) {
    delete area;
    return;
  }
  if (g_sessionUI) g_sessionUI->SetDisplayUpdate([area](uint32_t flags, bool) { area->RequestDisplayUpdate(flags); });
}
