/*
 * Gives an effects manager, which works on its own thread, editor and insert windows that live on
 * the GUI thread. The two sides share integer handles rather than widget pointers: a locked table
 * maps each handle to its widget and its last known visibility. Proxies answer the manager at once
 * and queue the real work to the GUI event loop, where the widget is looked up again by handle
 * when the work runs. The insert window answers back by posting actions, and the overlay functions
 * keep pictures that an event filter paints in place of the overlay widget's own drawing.
 */
#include "gui/dialogs/EffectWindows.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "actions/ActionPrototypes.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "effects/AudioPlugin.h"
#include "effects/Effect.h"
#include "effects/Effects.h"
#include "gui/dialogs/OfflineEditorWindow.h"
#include "gui/draw/WidgetTree.h"

namespace {

// --- Window handles. ---

constexpr const char* kHandleProperty = "orvixWindowHandle";

// The visibility is copied here so that another thread can ask for it without touching the widget.
// The pointer turns null by itself when the widget is destroyed.
struct HandleEntry {
  QPointer<QWidget> widget;
  bool shown = false;
};

// Guards the handle table, which the GUI thread writes and other threads read.
std::mutex g_handleLock;
std::map<uint32_t, HandleEntry>& Handles() {
  static std::map<uint32_t, HandleEntry> handles;
  return handles;
}
// Counting starts well above zero because a zero handle means no window throughout this code.
std::atomic<uint32_t> g_nextHandle{0x4000};

uint32_t AllocateHandle() { return g_nextHandle.fetch_add(1); }

/// Follows the registered windows' show and hide; paints the overlays' pictures.
class WindowWatcher : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
  std::map<uint32_t, QImage> pictures;  // GUI thread
};

WindowWatcher& Watcher() {
  // Never deleted, so widgets destroyed late in shutdown can still reach it. The first call has to
  // come from the GUI thread, as an event filter must live in the same thread as the objects it
  // watches.
  static WindowWatcher* watcher = new WindowWatcher();
  return *watcher;
}

uint32_t HandleProperty(const QObject* object) {
  const QVariant v = object->property(kHandleProperty);
  return v.isValid() ? v.toUInt() : 0;
}

// Runs before the widget sees the event. Show and hide events only update the table and are passed
// on, while a paint event is consumed if a picture is held for the handle.
bool WindowWatcher::eventFilter(QObject* watched, QEvent* event) {
  const uint32_t handle = HandleProperty(watched);
  if (handle != 0 && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    auto* widget = qobject_cast<QWidget*>(watched);
    std::lock_guard<std::mutex> lock(g_handleLock);
    const auto it = Handles().find(handle);
    // Uses find rather than operator[], so a late event cannot bring back the entry of a window
    // already dropped from the table.
    if (it != Handles().end()) it->second.shown = event->type() == QEvent::Show && widget != nullptr && widget->isVisible();
  }
  if (handle != 0 && event->type() == QEvent::Paint) {
    const auto picture = pictures.find(handle);
    if (picture != pictures.end() && !picture->second.isNull()) {
      auto* widget = static_cast<QWidget*>(watched);
      QPainter painter(widget);
      painter.drawImage(0, 0, picture->second);
      // Returning true keeps the widget's own paint code from drawing over the picture.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Ties a handle to a widget; GUI thread only. The property is what the event filter uses to find
// the handle, and the starting visibility is read here because a window shown earlier sends no
// further show event.
void BindHandle(uint32_t handle, QWidget* widget) {
  if (widget == nullptr) return;
  widget->setProperty(kHandleProperty, handle);
  widget->installEventFilter(&Watcher());
  {
    std::lock_guard<std::mutex> lock(g_handleLock);
    Handles()[handle] = HandleEntry{widget, widget->isVisible()};
  }
  // Captures the handle, not the widget, since the QWidget part is already gone when destroyed is
  // emitted. The picture is erased outside the lock because only the GUI thread uses that map.
  QObject::connect(widget, &QObject::destroyed, [handle] {
    {
      std::lock_guard<std::mutex> lock(g_handleLock);
      Handles().erase(handle);
    }
    Watcher().pictures.erase(handle);
  });
}

/// Runs `work` on the GUI thread later (never awaited).
void PostToGui(std::function<void()> work) {
  // Without an application object the work is dropped. Otherwise it is queued even when the caller
  // is on the GUI thread, so a proxy's create, show and destroy run in the order they were asked
  // for.
  if (QCoreApplication::instance() == nullptr) return;
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// --- The proxies the manager holds. ---

class ProxyWindow : public EffectEditorWindow {
 public:
  using Maker = std::function<QWidget*(QWidget* parent)>;
  // The handle is allocated here, before any widget exists, so GetWindowHandle has its answer
  // straight away.
  explicit ProxyWindow(Maker make) : m_make(std::move(make)), m_handle(AllocateHandle()) {}
  ~ProxyWindow() override { Destroy(); }

  // Returns true before the widget is made. The posted work in this class captures copies and
  // never the proxy itself, so the proxy may be deleted while work is still waiting. A parent that
  // has gone by then yields a null owner.
  bool Create(HWND parent) override {
    if (m_created) return true;
    m_created = true;
    PostToGui([make = m_make, handle = m_handle, parent] {
      QWidget* owner = WidgetOfHandle(parent);
      BindHandle(handle, make(owner));
    });
    return true;
  }
  // The guard makes the destructor's call harmless after an explicit Destroy. The deletion is
  // queued behind the creation, so it finds a widget whose creation was still pending.
  void Destroy() override {
    if (!m_created) return;
    m_created = false;
    m_shown = false;
    PostToGui([handle = m_handle] {
      if (QWidget* w = WidgetOfHandle(HWND(handle))) w->deleteLater();
    });
  }
  // Zero hides and any other command shows. The flag records the last request, whereas
  // IsHandleShown follows the widget's actual show and hide events.
  void Show(int32_t command) override {
    m_shown = command != 0;
    PostToGui([handle = m_handle, command] {
      QWidget* w = WidgetOfHandle(HWND(handle));
      if (w == nullptr) return;
      if (command == 0) {
        w->hide();
        return;
      }
      w->show();
      w->raise();
      w->activateWindow();
    });
  }
  HWND GetWindowHandle() override { return HWND(m_handle); }
  bool IsShown() override { return m_shown; }

 private:
  Maker m_make;
  uint32_t m_handle;
  bool m_created = false;
  std::atomic<bool> m_shown{false};
};

const DialogTemplate kEffectEditorTemplate{"IDD_EFFECT_EDITOR", "Plug-in Editor", 190, 40, "Tahoma", 8, {}};

constexpr ControlTemplate kInsertControls[] = {
    {ControlKind::ListBox, PluginInsertDialog::kList, "", 7, 7, 150, 90},
    {ControlKind::PushButton, PluginInsertDialog::kEdit, "Edit", 164, 7, 50, 14},
    {ControlKind::PushButton, 2, "Close", 164, 83, 50, 14},
    {ControlKind::Frame, PluginInsertDialog::kMirror, "", 7, 104, 207, 90},
};
const DialogTemplate kInsertTemplate{"IDD_PLUGIN_INSERT", "Plug-in Inserts", 221, 201, "Tahoma", 8, kInsertControls};

/// Posts an action of the effects manager to the dispatcher it listens to.
void PostEffectsAction(const Ptr<Action>& action) {
  Effects* effects = Effects::GetInstance();
  (effects != nullptr ? effects->GetDispatcher() : Actions::GetInstance()).DoAsyncAction(action);
}

/// The effects of an insert, read on the manager's thread when the window is asked for.
struct InsertEntry {
  int32_t handle;
  QString name;
  int32_t latency;  // samples the effect delays its output; the mixer makes up for it
};
// Snapshots keyed by channel type and index. CreateInsertDialog replaces one on the manager's
// thread and the dialog reads it on the GUI thread, both under g_insertLock.
std::map<std::pair<int32_t, int32_t>, std::vector<InsertEntry>>& InsertChains() {
  static std::map<std::pair<int32_t, int32_t>, std::vector<InsertEntry>> chains;
  return chains;
}
std::mutex g_insertLock;

}  // namespace

// Registering the same widget again returns the handle it already has.
HWND RegisterWindowHandle(QWidget* widget) {
  if (widget == nullptr) return HWND(0);
  if (const uint32_t known = HandleProperty(widget)) return HWND(known);
  const uint32_t handle = AllocateHandle();
  BindHandle(handle, widget);
  return HWND(handle);
}

// The pointer is used after the lock is released, so call this on the GUI thread, where widgets
// are deleted; the callers here do so from posted work.
QWidget* WidgetOfHandle(HWND handle) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  const auto it = Handles().find(uint32_t(handle));
  return it != Handles().end() ? it->second.widget.data() : nullptr;
}

bool IsHandleShown(HWND handle) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  const auto it = Handles().find(uint32_t(handle));
  return it != Handles().end() && it->second.shown;
}

// --- The plug-in editor. ---

PluginEditorDialog::PluginEditorDialog(const Ptr<Effect>& effect, QWidget* parent)
    : CCoolDialog(kEffectEditorTemplate, parent), m_effect(effect) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  // Closing only hides the window, so its handle stays valid and a later Show can bring it back.
  // The proxy's Destroy deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

PluginEditorDialog::~PluginEditorDialog() = default;

// Builds one 40 pixel row per parameter, up to kMaxRows. With three parameters the last label sits
// at y 84, its value box at y 102, and the window is 130 high.
bool PluginEditorDialog::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  AudioPlugin* plugin = m_effect ? m_effect->GetPlugin() : nullptr;
  if (plugin == nullptr) return true;
  setWindowTitle(QString::fromStdU16String(plugin->GetDisplayName()));
  const int count = std::clamp(plugin->GetNumParameters(), 0, kMaxRows);
  for (int i = 0; i < count; ++i) {
    auto* label = new QLabel(QString::fromStdU16String(plugin->GetParameterName(i)), this);
    label->setGeometry(10, 40 * i + 4, 130, 18);
    label->show();
    auto* value = new QDoubleSpinBox(this);
    value->setProperty(kControlIdProperty, kFirstValue + i);
    value->setRange(-1.0e6, 1.0e6);
    value->setDecimals(4);
    // Range and decimals are set first because setValue clamps and rounds to them. The signal is
    // connected afterwards, so filling in the value does not write it back to the plug-in.
    value->setValue(plugin->GetParameter(i));
    value->setGeometry(10, 40 * i + 22, 130, 22);
    value->show();
    connect(value, &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
      // The plug-in is fetched anew for each edit instead of being captured, and the effect is
      // told only when the plug-in accepted the value.
      AudioPlugin* p = m_effect ? m_effect->GetPlugin() : nullptr;
      if (p != nullptr && p->SetParameter(i, float(v))) m_effect->OnPluginParameterChanged(i, float(v));
    });
  }
  setFixedSize(150, 40 * std::max(count, 1) + 10);
  return true;
}

QDoubleSpinBox* PluginEditorDialog::Value(int index) const {
  return qobject_cast<QDoubleSpinBox*>(FindControl(this, kFirstValue + index));
}

// --- The insert window. ---

PluginInsertDialog::PluginInsertDialog(int32_t channelType, int32_t channelIndex, QWidget* parent)
    : CCoolDialog(kInsertTemplate, parent), m_type(channelType), m_index(channelIndex) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  setWindowTitle(QStringLiteral("Plug-in Inserts %1:%2").arg(channelType).arg(channelIndex));
  // Hiding passes through hideEvent, which also stops the mirror.
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { hide(); });
  connect(static_cast<QPushButton*>(Control(kEdit)), &QAbstractButton::clicked, this, [this] {
    auto* list = static_cast<QListWidget*>(Control(kList));
    QListWidgetItem* item = list->currentItem();
    if (item == nullptr) return;
    const int32_t handle = item->data(Qt::UserRole).toInt();
    const Ptr<Action> show = CreateAction(266);
    if (!show || !show->HasArguments()) return;
    show->GetArguments()->SetParam1(handle);
    show->GetArguments()->SetParam2(true);  // the action's show flag is a bool
    PostEffectsAction(show);
    MirrorEffect(handle);
  });
  connect(static_cast<QListWidget*>(Control(kList)), &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { MirrorEffect(item->data(Qt::UserRole).toInt()); });
}

PluginInsertDialog::~PluginInsertDialog() { MirrorEffect(-1); }

// A handle of -1 stops mirroring and sends a zero window and area. The new handle is remembered
// only once the action exists, so a failed attempt can be repeated.
void PluginInsertDialog::MirrorEffect(int32_t handle) {
  if (handle == m_mirrored) return;
  const Ptr<Action> set = CreateAction(273);
  if (!set || !set->HasArguments()) return;
  m_mirrored = handle;
  set->GetArguments()->SetParam1(handle);
  set->GetArguments()->SetParam2(handle != -1 ? RegisterWindowHandle(Control(kMirror)) : HWND(0));
  set->GetArguments()->SetParam3(handle != -1 ? kMirrorArea : int64_t(0));
  PostEffectsAction(set);
}

void PluginInsertDialog::hideEvent(QHideEvent* event) {
  // Spontaneous hides come from the window system, as when minimizing, and leave the mirror
  // running.
  if (!event->spontaneous()) MirrorEffect(-1);
  CCoolDialog::hideEvent(event);
}

bool PluginInsertDialog::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  auto* list = static_cast<QListWidget*>(Control(kList));
  std::lock_guard<std::mutex> lock(g_insertLock);
  // A channel without a snapshot gets an empty one, hence an empty list. Each item carries its
  // effect's handle in the user role, which the click handlers read.
  for (const InsertEntry& e : InsertChains()[{m_type, m_index}]) {
    // An effect that delays its output says by how much: the track is played that much
    // earlier, so that it stays in line with the others and with picture.
    const QString text = e.latency > 0 ? QStringLiteral("%1 (latency %2 samples)").arg(e.name).arg(e.latency) : e.name;
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, e.handle);
  }
  return true;
}

// --- The factory. ---

GuiEffectEditorFactory::GuiEffectEditorFactory(QWidget* owner) { SetOwner(owner); }

GuiEffectEditorFactory::~GuiEffectEditorFactory() = default;

// The owner is kept as an atomic handle so that GetParentWindow can be called from other threads.
void GuiEffectEditorFactory::SetOwner(QWidget* owner) { m_owner = uint32_t(RegisterWindowHandle(owner)); }

HWND GuiEffectEditorFactory::GetParentWindow(int32_t) { return HWND(m_owner.load()); }

EffectEditorWindow* GuiEffectEditorFactory::CreateEditor(const Ptr<Effect>& effect, HWND) {
  if (!effect) return nullptr;
  // The maker holds a reference to the effect, keeping it alive as long as the proxy does.
  return new ProxyWindow([effect](QWidget* parent) -> QWidget* {
    auto* dialog = new PluginEditorDialog(effect, parent);
    // The Qt::Window flag keeps the dialog a separate window owned by the parent instead of a
    // child embedded in it.
    if (parent != nullptr) dialog->setParent(parent, dialog->windowFlags() | Qt::Window);
    dialog->setModal(false);
    return dialog;
  });
}

EffectEditorWindow* GuiEffectEditorFactory::CreateInsertDialog(int32_t channelType, int32_t channelIndex, HWND) {
  // The chain is the manager's: read here, on its thread.
  std::vector<InsertEntry> entries;
  if (Effects* effects = Effects::GetInstance()) {
    for (Effect* e : effects->GetInsertChain(channelType, channelIndex)) {
      AudioPlugin* plugin = e != nullptr ? e->GetPlugin() : nullptr;
      if (plugin != nullptr) {
        entries.push_back({e->GetHandle(), QString::fromStdU16String(plugin->GetDisplayName()), e->GetLatency()});
      }
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_insertLock);
    // Stored before the proxy is returned, so the dialog it creates later finds its list ready.
    InsertChains()[{channelType, channelIndex}] = std::move(entries);
  }
  return new ProxyWindow([channelType, channelIndex](QWidget* parent) -> QWidget* {
    auto* dialog = new PluginInsertDialog(channelType, channelIndex, parent);
    if (parent != nullptr) dialog->setParent(parent, dialog->windowFlags() | Qt::Window);
    dialog->setModal(false);
    return dialog;
  });
}

OfflineEditorFrame* GuiEffectEditorFactory::CreateOfflineEditorFrame(const std::u16string& title, HWND owner) {
  return MakeOfflineEditorFrame(title, owner == HWND(0) ? GetParentWindow(1) : owner);
}

bool GuiEffectEditorFactory::IsWindowShown(HWND window) { return IsHandleShown(window); }

void GuiEffectEditorFactory::RepaintOverlay(HWND overlay) {
  PostToGui([overlay] {
    QWidget* o = WidgetOfHandle(overlay);
    if (o == nullptr || !o->isVisible()) return;
    QImage picture(o->size(), QImage::Format_ARGB32);
    picture.fill(o->palette().color(QPalette::Window));
    QPainter painter(&picture);
    painter.fillRect(QRect(2, 2, o->width() - 4, o->height() - 4), Qt::black);
    // Painting must end before the image is stored, as copying an image with an active painter
    // forces a deep copy.
    painter.end();
    Watcher().pictures[uint32_t(overlay)] = picture;
    o->update();
  });
}

void GuiEffectEditorFactory::MirrorOverlay(EffectEditorWindow& editor, HWND overlay, const OverlayArea& area) {
  PostToGui([source = editor.GetWindowHandle(), overlay, area] {
    QWidget* e = WidgetOfHandle(source);
    QWidget* o = WidgetOfHandle(overlay);
    if (e == nullptr || o == nullptr || !e->isVisible() || !o->isVisible()) return;
    const QRect frame = e->frameGeometry();
    // A 416 by 339 frame around a 400 by 300 client area gives a border of 8 and a caption of 339
    // - 300 - 16 = 23.
    const int border = std::max(0, (frame.width() - e->width()) / 2);
    const int caption = std::max(0, frame.height() - e->height() - 2 * border);
    const OverlayMirrorPlan plan =
        PlanOverlayMirror(frame.width(), frame.height(), border, caption, area, o->width(), o->height());
    QImage& picture = Watcher().pictures[uint32_t(overlay)];
    // A new map entry holds a null image, so the background is drawn the first time and after each
    // resize. Otherwise the earlier picture stays and only the destination area is overwritten.
    if (picture.size() != o->size()) {
      picture = QImage(o->size(), QImage::Format_ARGB32);
      picture.fill(o->palette().color(QPalette::Window));
      QPainter black(&picture);
      black.fillRect(QRect(2, 2, o->width() - 4, o->height() - 4), Qt::black);
    }
    if (!plan.empty) {
      // The source in the editor's client area.
      const QRect from(plan.source.x - border, plan.source.y - border - caption, plan.source.width, plan.source.height);
      const QPixmap grabbed = e->grab(from);
      QPainter painter(&picture);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawPixmap(QRect(plan.destination.x, plan.destination.y, plan.destination.width, plan.destination.height),
                         grabbed);
    }
    o->update();
  });
}

// Reads the picture map without a lock, so it belongs on the GUI thread. An overlay with no
// picture gives a null image.
QImage GuiEffectEditorFactory::OverlayPicture(HWND overlay) {
  const auto it = Watcher().pictures.find(uint32_t(overlay));
  return it != Watcher().pictures.end() ? it->second : QImage();
}

// The factory is made once and never deleted. Calling again changes its owner and installs it in
// an effects manager that does not have it yet.
void InstallEffectWindows(QWidget* owner) {
  static GuiEffectEditorFactory* factory = new GuiEffectEditorFactory(owner);
  factory->SetOwner(owner);
  if (Effects* effects = Effects::GetInstance(); effects != nullptr && effects->GetEditorFactory() != factory)
    effects->SetEditorFactory(factory);
}
