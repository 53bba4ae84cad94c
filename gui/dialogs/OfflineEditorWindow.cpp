/*
 * Lets another thread own a GUI window through a proxy that touches the widget only on the GUI
 * thread. The proxy posts closures there; each holds the shared state, which thus outlives the
 * proxy until the last closure has run. Answers come back through that state: the window's events
 * write placement and visibility there, and the proxy's getters read them without waiting for the
 * GUI thread. Only the proxy's constructor waits, until the window is made or the time is up.
 */
#include "gui/dialogs/OfflineEditorWindow.h"

#include <QApplication>
#include <QHideEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "base/Log.h"
#include "gui/dialogs/EffectWindows.h"
#include "gui/draw/X11Windows.h"
#include "platform/WinText.h"

/// What the window and the frame the manager holds share.
struct OfflineEditorState {
  // Guards made, abandoned, native and placement. It isn't recursive, and KeepPlacement takes it
  // inside window events, so it must not be held while a window is moved, shown or resized.
  std::mutex lock;
  std::condition_variable madeSignal;
  bool made = false;       // the GUI thread has made the window (or given up)
  bool abandoned = false;  // the manager stopped waiting: the window is not to be made
  uintptr_t native = 0;
  std::atomic<bool> shown{false};
  EditorPlacement placement;
  QPointer<OfflineEditorWindow> window;  // GUI thread
};

namespace {

// Has no controls; its size gives way to m_clientSize.
const DialogTemplate kOfflineEditorTemplate{"IDD_OFFLINE_EDITOR", "Offline Process", 160, 80, "Tahoma", 8, {}};

// Used on the GUI thread only, hence no lock; the window's constructor and destructor keep it in
// step.
std::set<OfflineEditorWindow*>& OfflineEditorWindows() {
  static std::set<OfflineEditorWindow*> windows;
  return windows;
}

// The null test comes first, as qApp is null until the application object exists.
bool OnGuiThread() { return QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread(); }

/// Runs `work` on the GUI thread: now when called there, else later (never awaited).
void OfflineEditorOnGui(std::function<void()> work) {
  if (QCoreApplication::instance() == nullptr) return;
  if (OnGuiThread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

/// The GUI thread's part of making the window.
void MakeOfflineEditorWindow(const std::shared_ptr<OfflineEditorState>& state, const QString& title, HWND ownerHandle) {
  QWidget* owner = WidgetOfHandle(ownerHandle);
  {
    std::lock_guard<std::mutex> lock(state->lock);
    // The manager has already been told there is no window, so a late one would have no user.
    if (state->abandoned) return;
  }
  uintptr_t native = 0;
  OfflineEditorWindow* window = nullptr;
  if (X11WindowsInUse()) {
    window = new OfflineEditorWindow(title, state, owner);
    if (owner != nullptr) window->setParent(owner, window->windowFlags() | Qt::Window);
    window->setModal(false);
    // Asking for winId forces the native window into being before the manager reads it.
    native = uintptr_t(window->Host()->winId());
    // The plug-in names the window on a connection of its own: the server must know it.
    if (native == 0 || !X11Sync()) native = 0;
  }
  // Taken only now: held during the making, it would keep the manager's timed wait from returning
  // at its limit. If the wait ran out meanwhile, the window is still stored, so that the proxy's
  // destructor can delete it.
  std::lock_guard<std::mutex> lock(state->lock);
  state->window = window;
  state->native = native;
  state->made = true;
  state->madeSignal.notify_all();
}

class OfflineEditorFrameProxy : public OfflineEditorFrame {
 public:
  OfflineEditorFrameProxy(const std::u16string& title, HWND owner) : m_state(std::make_shared<OfflineEditorState>()) {
    const QString caption = QString::fromStdU16String(title);
    if (QCoreApplication::instance() == nullptr) return;
    // Made at once here: waiting for a queued call on the same thread would only run into the time
    // limit.
    if (OnGuiThread()) {
      MakeOfflineEditorWindow(m_state, caption, owner);
      return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state = m_state, caption, owner] { MakeOfflineEditorWindow(state, caption, owner); },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(m_state->lock);
    // The predicate covers a window made before the wait began and wake-ups without cause.
    if (!m_state->madeSignal.wait_for(lock, std::chrono::milliseconds(OfflineEditorWindow::kMakeWaitMs),
                                      [this] { return m_state->made; })) {
      m_state->abandoned = true;
      LogMessage("The offline editor window was not made in time: the editor is not shown");
    }
  }
  ~OfflineEditorFrameProxy() override {
    m_state->shown = false;
    // The window is deleted on its own thread; the captured state keeps it reachable after the
    // proxy has gone.
    OfflineEditorOnGui([state = m_state] {
      if (!state->window.isNull()) {
        state->window->hide();
        delete state->window.data();
      }
    });
  }
  uintptr_t GetNativeWindow() override {
    std::lock_guard<std::mutex> lock(m_state->lock);
    // 0 after giving up, even if the window was finished late.
    return m_state->abandoned ? 0 : m_state->native;
  }
  void SetClientSize(int32_t width, int32_t height) override {
    OfflineEditorOnGui([state = m_state, width, height] {
      if (!state->window.isNull()) state->window->SetClientSize(width, height);
    });
  }
  void Show(bool show) override {
    // Set before the GUI thread acts, so IsShown reports what was asked; a close by the user sets
    // it back in hideEvent.
    m_state->shown = show;
    OfflineEditorOnGui([state = m_state, show] {
      OfflineEditorWindow* window = state->window.data();
      if (window == nullptr) return;
      if (!show) {
        window->hide();
        return;
      }
      window->show();
      window->raise();
      window->activateWindow();
    });
  }
  bool IsShown() override { return m_state->shown; }
  EditorPlacement GetPlacement() override {
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->placement;
  }
  void SetPlacement(const EditorPlacement& placement) override {
    if (!placement.valid) return;
    {
      // Let go before the move: on the GUI thread that runs at once, and its move event can take
      // the same lock.
      std::lock_guard<std::mutex> lock(m_state->lock);
      m_state->placement = placement;
    }
    OfflineEditorOnGui([state = m_state, placement] {
      // Only the position is used; the size follows SetClientSize.
      if (!state->window.isNull()) state->window->move(placement.x, placement.y);
    });
  }

 private:
  std::shared_ptr<OfflineEditorState> m_state;
};

}  // namespace

OfflineEditorWindow::OfflineEditorWindow(const QString& title, std::shared_ptr<OfflineEditorState> state, QWidget* parent)
    : CCoolDialog(kOfflineEditorTemplate, parent), m_state(std::move(state)) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  m_wrapButtons = false;
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(title);
  // The plug-in draws into this window itself; Qt paints nothing there.
  m_host = new QWidget(this);
  m_host->setObjectName(QStringLiteral("offlineEditorHost"));
  m_host->setAttribute(Qt::WA_NativeWindow, true);
  m_host->setAttribute(Qt::WA_DontCreateNativeAncestors, true);
  m_host->setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_host->setAttribute(Qt::WA_NoSystemBackground, true);
  SetClientSize(m_clientSize.width(), m_clientSize.height());
  OfflineEditorWindows().insert(this);
}

OfflineEditorWindow::~OfflineEditorWindow() { OfflineEditorWindows().erase(this); }

bool OfflineEditorWindow::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // Repeated after the base set-up, so that m_clientSize has the last word over the template.
  SetClientSize(m_clientSize.width(), m_clientSize.height());
  return true;
}

void OfflineEditorWindow::SetClientSize(int width, int height) {
  m_clientSize = QSize(width, height);
  m_host->setGeometry(0, 0, width, height);
  setFixedSize(m_clientSize);
}

std::vector<OfflineEditorWindow*> OfflineEditorWindow::OpenWindows() {
  std::vector<OfflineEditorWindow*> open;
  for (OfflineEditorWindow* w : OfflineEditorWindows()) {
    if (w->isVisible()) open.push_back(w);
  }
  return open;
}

void OfflineEditorWindow::KeepPlacement() {
  // A hidden window's position is ignored, so it cannot overwrite a placement given before the
  // first showing.
  if (!isVisible()) return;
  std::lock_guard<std::mutex> lock(m_state->lock);
  m_state->placement = EditorPlacement{true, pos().x(), pos().y(), width(), height()};
}

void OfflineEditorWindow::showEvent(QShowEvent* event) {
  CCoolDialog::showEvent(event);
  KeepPlacement();
}

void OfflineEditorWindow::hideEvent(QHideEvent* event) {
  // Closed by the user (not minimised): the manager's next turn hides the editor.
  if (!event->spontaneous()) {
    KeepPlacement();
    m_state->shown = false;
  }
  CCoolDialog::hideEvent(event);
}

void OfflineEditorWindow::moveEvent(QMoveEvent* event) {
  CCoolDialog::moveEvent(event);
  KeepPlacement();
}

void OfflineEditorWindow::resizeEvent(QResizeEvent* event) {
  CCoolDialog::resizeEvent(event);
  KeepPlacement();
}

OfflineEditorFrame* MakeOfflineEditorFrame(const std::u16string& title, HWND owner) {
  return new OfflineEditorFrameProxy(title, owner);
}
