#include "gui/frame/GuiSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mutex>

#include "gui/dialogs/QuillonUI.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/TrackViewArea.h"
#include "runtime/VUI.h"

namespace {

std::mutex g_guiLoopLock;
QCoreApplication* g_guiLoop = nullptr;  // while the application session runs

}  // namespace

void SetGuiLoop(QCoreApplication* loop) {
  std::lock_guard<std::mutex> lock(g_guiLoopLock);
  g_guiLoop = loop;
}

bool PostToGuiLoop(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(g_guiLoopLock);
  if (g_guiLoop == nullptr) return false;
  QMetaObject::invokeMethod(g_guiLoop, std::move(task), Qt::QueuedConnection);
  return true;
}

void WatchDescriptorOnGuiLoop(int descriptor, std::function<void()> onReadable) {
  if (descriptor < 0 || QCoreApplication::instance() == nullptr) return;
  auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [callback = std::move(onReadable)] { callback(); });
}

TrackViewArea* ShowTrackView(EditEngine& engine) {
  CMainFrame* frame = TheMainFrame();
  if (frame == nullptr) return nullptr;
  if (auto* shown = frame->findChild<TrackViewArea*>()) return shown;
  auto* area = new TrackViewArea(frame->WorkArea());
  frame->SetWorkView(area);
  area->show();
  if (!area->Start(&engine)) {
    delete area;
    return nullptr;
  }
  // The frame lets go of the track view before it deletes it (the display update is
  // cleared with it). The view's own updates go the program's way, as everyone's do.
  if (auto* ui = dynamic_cast<QuillonUI*>(GetGlobalUI())) {
    ui->SetDisplayUpdate([area](uint32_t flags, bool) { area->RequestDisplayUpdate(flags); });
    area->View().SetDisplayUpdate([](uint32_t flags) { RequestDisplayUpdate(flags, false); });
  }
  return area;
}
