/*
 * Hosts a plug-in's own editor in a native child window and falls back to the slider window when
 * that cannot work. ShowFor builds the dialog, opens the editor and enters the window in a
 * registry with one place per filter; the timer then drives OnIdle, which gives the plug-in its
 * turns, follows its size and watches for its child window. CloseEditor may be reached from
 * hiding, failure or destruction, and m_open lets the plug-in's close call through once per
 * opening.
 */
#include "gui/dialogs/NativeFilterEditor.h"

#include <QHideEvent>

#include <map>

#include "base/Log.h"
#include "gui/dialogs/GenericFilterEditor.h"
#include "gui/draw/X11Windows.h"
#include "platform/WinText.h"

namespace {

// The raw filter pointer is only a key; the window's own m_filter holds the filter while the
// window exists.
std::map<const VFilter*, QPointer<NativeFilterEditor>>& OpenNativeEditors() {
  static std::map<const VFilter*, QPointer<NativeFilterEditor>> editors;
  return editors;
}

std::string NativeEditorFilterName(VFilter& filter) { return plat::Utf16ToUtf8(filter.GetDisplayName()); }

}  // namespace

NativeFilterEditor::NativeFilterEditor(const Ptr<VFilter>& filter, QSize editorSize, QWidget* parent)
    : CCoolDialog(GenericFilterEditor::PluginDialogTemplate(), parent), m_filter(filter), m_editorSize(editorSize) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  m_wrapButtons = false;
  // Closing only hides the window; ShowFor deletes the hidden one when the filter's editor is next
  // asked for.
  setAttribute(Qt::WA_DeleteOnClose, false);
  if (m_filter) setWindowTitle(QString::fromStdU16String(m_filter->GetDisplayName()));
  // The plug-in draws into this window itself; Qt paints nothing there.
  m_host = new QWidget(this);
  m_host->setObjectName(QStringLiteral("pluginEditorHost"));
  m_host->setAttribute(Qt::WA_NativeWindow, true);
  m_host->setAttribute(Qt::WA_DontCreateNativeAncestors, true);
  m_host->setAttribute(Qt::WA_OpaquePaintEvent, true);
  m_host->setAttribute(Qt::WA_NoSystemBackground, true);
  m_idle.setInterval(kIdleMs);
  connect(&m_idle, &QTimer::timeout, this, &NativeFilterEditor::OnIdle);
}

NativeFilterEditor::~NativeFilterEditor() {
  CloseEditor();
  auto& editors = OpenNativeEditors();
  for (auto it = editors.begin(); it != editors.end();) {
    // Also drops entries whose window is gone already, since a QPointer turns null by itself.
    if (it->second.isNull() || it->second.data() == this) it = editors.erase(it);
    else ++it;
  }
}

bool NativeFilterEditor::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  if (!m_editorSize.isValid()) m_editorSize = size();
  m_host->setGeometry(0, 0, m_editorSize.width(), m_editorSize.height());
  setFixedSize(m_editorSize);
  return true;
}

bool NativeFilterEditor::OpenEditor() {
  if (m_open || !m_filter) return m_open;
  const WId window = m_host->winId();
  // The plug-in names our window on a connection of its own: the server must know it.
  if (window == 0 || !X11Sync()) return false;
  if (!m_filter->OpenNativeEditor(uintptr_t(window))) return false;
  m_open = true;
  m_shown = false;
  m_turns = 0;
  FollowEditorSize();
  m_idle.start();
  return true;
}

void NativeFilterEditor::FollowEditorSize() {
  // Some plug-ins know their size only once the editor is open.
  int32_t width = 0, height = 0;
  // An unchanged size ends here, which spares the window a new layout on each of the early turns.
  if (!m_filter->GetNativeEditorSize(width, height) || QSize(width, height) == m_editorSize) return;
  m_editorSize = QSize(width, height);
  m_host->setGeometry(0, 0, width, height);
  setFixedSize(m_editorSize);
}

void NativeFilterEditor::CloseEditor() {
  m_idle.stop();
  if (!m_open) return;
  // Cleared before the plug-in is called, so that a hide event coming out of the close finds
  // nothing left to do.
  m_open = false;
  m_shown = false;
  if (m_filter) m_filter->CloseNativeEditor();
}

void NativeFilterEditor::OnIdle() {
  if (!m_open || !m_filter) return;
  m_filter->IdleNativeEditor();
  ++m_turns;
  if (m_turns <= kShowChecks) FollowEditorSize();
  if (m_shown) return;
  if (X11ChildWindowCount(m_host->winId()) > 0) {
    m_shown = true;
    return;
  }
  // Turn 40 is the last chance: the child windows are counted once more above, and only then does
  // the fallback start.
  if (m_turns < kShowChecks) return;
  LogMessage("The VST plug-in %s showed no editor: the slider window opens", NativeEditorFilterName(*m_filter).c_str());
  CloseEditor();
  hide();
  // Copied out first: a slot on EditorFailed could destroy this window, and the slider window
  // still needs its filter and owner.
  const Ptr<VFilter> filter = m_filter;
  QWidget* owner = parentWidget();
  // Not a plain delete, as this runs inside the window's own timer signal.
  deleteLater();
  emit EditorFailed();
  GenericFilterEditor::ShowFor(filter, owner);
}

void NativeFilterEditor::hideEvent(QHideEvent* event) {
  // Closed, not minimised: the plug-in lets go of the window.
  if (!event->spontaneous()) CloseEditor();
  CCoolDialog::hideEvent(event);
}

NativeFilterEditor* NativeFilterEditor::Find(const VFilter* filter) {
  auto& editors = OpenNativeEditors();
  const auto it = editors.find(filter);
  return it != editors.end() ? it->second.data() : nullptr;
}

NativeFilterEditor* NativeFilterEditor::ShowFor(const Ptr<VFilter>& filter, QWidget* parent) {
  if (!filter || !filter->HasNativeEditor() || !X11WindowsInUse()) return nullptr;
  if (NativeFilterEditor* open = Find(filter.get())) {
    if (open->isVisible() && open->IsEditorOpen()) {
      open->raise();
      open->activateWindow();
      return open;
    }
    // Its destructor removes the old entry before the new window is made.
    delete open;  // closed: a new one takes its place
  }
  // Without a size yet the window opens at its template's until the plug-in gives one.
  int32_t width = 0, height = 0;
  const QSize size = filter->GetNativeEditorSize(width, height) ? QSize(width, height) : QSize();
  auto* editor = new NativeFilterEditor(filter, size, parent);
  if (parent != nullptr) editor->setParent(parent, editor->windowFlags() | Qt::Window);
  editor->CreateFromTemplate(parent);
  if (!editor->OpenEditor()) {
    LogMessage("The VST plug-in %s refused its editor window: the slider window opens", NativeEditorFilterName(*filter).c_str());
    delete editor;
    return nullptr;
  }
  // Entered only after success, so a refused editor leaves no entry.
  OpenNativeEditors()[filter.get()] = editor;
  return editor;
}

QDialog* ShowFilterEditor(const Ptr<VFilter>& filter, QWidget* parent) {
  if (!filter) return nullptr;
  // Sliders already on show come first, so a plug-in that fell back to them isn't tried again
  // while they are open.
  if (GenericFilterEditor* sliders = GenericFilterEditor::Find(filter.get()); sliders != nullptr && sliders->isVisible()) {
    sliders->raise();
    sliders->activateWindow();
    return sliders;
  }
  if (NativeFilterEditor* own = NativeFilterEditor::ShowFor(filter, parent)) return own;
  return GenericFilterEditor::ShowFor(filter, parent);
}
