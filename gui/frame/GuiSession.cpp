#include "gui/frame/GuiSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mutex>

#include "gui/dialogs/QuillonUI.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/TrackViewArea.h"
#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

#include <algorithm>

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
  area->View().SetStoresRatesOnDestroy(true);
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
  // With scrollers in use the strips of the tracks whose scroller is on stand under the
  // track view, the thumbnail strip first when the project has video.
  if (g_globalSetupSettings.usingScrollers != 0) {
    int strips = 0;
    for (int32_t i = 0; i < engine.GetTrackCount(); ++i) {
      const Ptr<VTrack> track = engine.GetTrack(i);
      if (track && track->GetMediaType() == 0 && track->HasScroller()) ++strips;
    }
    const bool video = engine.HasVideoTrack();
    if (strips > 0 || video) area->ShowScrollers(std::min(strips + (video ? 1 : 0), 16), video);
  }
  return area;
}
