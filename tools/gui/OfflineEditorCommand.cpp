// orvix-guitool offline-editor: an offline plug-in library's own editor, shown as the
// action "OfflineProcess" (285) shows it: from a thread of its own standing for the
// effects manager's, which also gives the editor its turns, through the program's
// editor factory and its offline editor window.
//
//   orvix-guitool offline-editor FOLDER NAME [--move X,Y] [--shot PNG] [--close]
//                 [--wait MS]
//       scans FOLDER as the offline plug-in folder, shows the editor of the process NAME
//       (operation 0) and serves events until the plug-in has put its window into ours
//       (at most MS, 10000 by default). Prints
//         "editor WxH field F drawn 0|1" (the window's client size, the open floating
//             window field (9 while the offline editor is open), whether the plug-in
//             put a window of its own into ours), or "editor none field F";
//       --shot writes what the display shows of the window as PNG; --move moves the
//       window to X,Y as the user would, hides the editor, shows it again and prints
//         "hidden field F windows N" and "again at X,Y";
//       --close closes the window as the user would and prints "closed field F open 0|1"
//       (whether the editor is still said to be on show) once the next turn has run.
//       The process is forgotten at the end (operation 4).
#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "effects/OfflineEffects.h"
#include "gui/dialogs/EffectWindows.h"
#include "gui/dialogs/OfflineEditorWindow.h"
#include "gui/draw/X11Windows.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinText.h"

namespace {

/// The effects manager's thread as far as the offline editor needs it: the operations
/// it is given, one at a time, and the editors' turn every 50 ms between them.
class OfflineEditorThread {
 public:
  explicit OfflineEditorThread(OfflineEffects& registry) : m_registry(registry), m_thread([this] { Run(); }) {}
  ~OfflineEditorThread() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  /// Runs `work` there, serving the GUI's events until it is done.
  void Do(std::function<void()> work) {
    std::atomic<bool> done{false};
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_work.push_back([&work, &done] {
        work();
        done = true;
      });
    }
    m_wake.notify_all();
    while (!done) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QTest::qWait(5);
    }
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
      if (!m_work.empty()) {
        std::function<void()> next = std::move(m_work.front());
        m_work.pop_front();
        lock.unlock();
        next();
        lock.lock();
        continue;
      }
      m_wake.wait_for(lock, std::chrono::milliseconds(50));
      if (m_stop || !m_work.empty()) continue;
      lock.unlock();
      m_registry.IdleEditors();
      ++m_turns;
      lock.lock();
    }
  }

 public:
  std::atomic<int> m_turns{0};

 private:
  OfflineEffects& m_registry;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_work;
  bool m_stop = false;
  std::thread m_thread;
};

int OpenWindowFieldValue() {
  return StudioModel::Instance().GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER);
}

/// Serves events until `ready` holds or `ms` have gone.
template <typename Ready>
void ServeUntil(Ready ready, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!ready() && clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
}

OfflineEditorWindow* OnlyOfflineEditor() {
  const std::vector<OfflineEditorWindow*> open = OfflineEditorWindow::OpenWindows();
  return open.size() == 1 ? open[0] : nullptr;
}

}  // namespace

int OfflineEditorToolCommand(QApplication&, const std::vector<std::string>& args) {
  if (args.size() < 2) return 2;
  const std::string folder = args[0];
  const std::u16string name = plat::Utf8ToUtf16(args[1]);
  std::string shot;
  int moveX = -1, moveY = -1, waitMs = 10000;
  bool close = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--shot" && more) shot = args[++i];
    else if (a == "--wait" && more) waitMs = std::stoi(args[++i]);
    else if (a == "--move" && more && std::sscanf(args[++i].c_str(), "%d,%d", &moveX, &moveY) == 2) continue;
    else if (a == "--close") close = true;
    else return 2;
  }
  if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
  OfflineEffects registry(nullptr);
  registry.ScanLibraries(folder);
  GuiEffectEditorFactory factory(nullptr);
  registry.SetEditorFactory(&factory);
  int status = 0;
  {
    OfflineEditorThread effects(registry);
    bool shown = false;
    effects.Do([&] { shown = registry.RunOperation(name, 0); });
    OfflineEditorWindow* window = nullptr;
    ServeUntil(
        [&] {
          window = OnlyOfflineEditor();
          return window != nullptr && X11ChildWindowCount(window->Host()->winId()) > 0 && effects.m_turns > 3;
        },
        waitMs);
    if (!shown || window == nullptr) {
      std::printf("editor none field %d\n", OpenWindowFieldValue());
    } else {
      const bool drawn = X11ChildWindowCount(window->Host()->winId()) > 0;
      std::printf("editor %dx%d field %d drawn %d\n", window->width(), window->height(), OpenWindowFieldValue(),
                  drawn ? 1 : 0);
      if (!shot.empty()) {
        QApplication::processEvents();
        const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
        if (picture.isNull() || !picture.save(QString::fromStdString(shot), "PNG")) {
          std::fprintf(stderr, "orvix-guitool offline-editor: cannot write %s\n", shot.c_str());
          status = 1;
        }
      }
      if (moveX >= 0) {
        window->move(moveX, moveY);
        ServeUntil([&] { return window->pos() == QPoint(moveX, moveY); }, waitMs);
        const Ptr<OfflineProcess> process = registry.FindProcess(name);
        effects.Do([&] { process->ShowEditor(HWND(0), false); });
        ServeUntil([] { return OfflineEditorWindow::OpenWindows().empty(); }, waitMs);
        std::printf("hidden field %d windows %zu\n", OpenWindowFieldValue(), OfflineEditorWindow::OpenWindows().size());
        effects.Do([&] { registry.RunOperation(name, 0); });
        ServeUntil([&] { return OnlyOfflineEditor() != nullptr && OnlyOfflineEditor()->pos() == QPoint(moveX, moveY); },
                   waitMs);
        window = OnlyOfflineEditor();
        if (window != nullptr) std::printf("again at %d,%d\n", window->pos().x(), window->pos().y());
        else std::printf("again none\n");
      }
      if (close && window != nullptr) {
        window->close();
        const Ptr<OfflineProcess> process = registry.FindProcess(name);
        const int turns = effects.m_turns;
        ServeUntil([&] { return effects.m_turns > turns + 2; }, waitMs);
        bool visible = true;
        effects.Do([&] { visible = process->IsEditorVisible(); });
        std::printf("closed field %d open %d\n", OpenWindowFieldValue(), visible ? 1 : 0);
      }
    }
    std::fflush(stdout);
    effects.Do([&] { registry.RunOperation(name, 4); });
    QApplication::processEvents();
  }
  QApplication::processEvents();
  return status;
}
