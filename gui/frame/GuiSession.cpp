#include "gui/frame/GuiSession.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <mutex>

#include "gui/dialogs/QuillonUI.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/ScrollerSelection.h"
#include "gui/frame/TrackViewArea.h"
#include "gui/views/CTrackInfoDisplay.h"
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
  // The track headers stand beside the rows the track view draws, from the first paint.
  area->SetRowsObserver([frame](int top, int bottom) {
    CTrackInfoDisplay* info = frame->TrackInfoPanel();
    if (info == nullptr || info->Widget() == nullptr) return;
    const int at = info->Widget()->mapFrom(frame, QPoint(0, top)).y();
    info->SetRowBand(at, at + bottom - top);
  });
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
  // With scrollers in use the tracks whose scroller is on (the project's first choice
  // when none is) get their strips under the track view, the thumbnail strip first.
  area->SetStripHold([frame](bool hold) { frame->HoldWorkersForStrips(hold); });
  if (g_globalSetupSettings.usingScrollers != 0) {
    std::vector<uint8_t> selection;
    std::vector<bool> video;
    bool any = false;
    for (int32_t i = 0; i < engine.GetTrackCount(); ++i) {
      const Ptr<VTrack> track = engine.GetTrack(i);
      const bool on = track && track->HasScroller();
      selection.push_back(on ? 1 : 0);
      video.push_back(track && track->IsOfMediaType(1));
      any = any || on;
    }
    if (!any)
      selection = scrollers::DefaultSelection(video, g_globalSetupSettings.userMode, g_globalSetupSettings.inVideoMode);
    area->ShowTrackStrips(selection, 0);
  }
  return area;
}
