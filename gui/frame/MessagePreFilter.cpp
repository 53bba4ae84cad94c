/*
 * Decides, for key presses and wheel turns seen by the application, whether they are taken out of
 * Qt's normal delivery. eventFilter logs windows, sends the wheel to FilterWheel and notes held
 * keys before it hands a press to Filter. Filter turns the Qt key into a Windows virtual key,
 * tries it as a special key first and as an accelerator second, and gives up early for text
 * fields, modal dialogs and foreign windows. A true result means the receiver never sees the
 * event.
 */
#include "gui/frame/MessagePreFilter.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QWheelEvent>

#include <string>

#include "gui/draw/CDDMenu.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/VirtualKeys.h"
#include "gui/frame/CMainFrame.h"
#include "gui/frame/HeldKeys.h"
#include "gui/frame/SpecialKeys.h"
#include "gui/frame/TrackViewArea.h"
#include "actions/Actions.h"
#include "base/Log.h"
#include "platform/WinUser.h"

namespace {

/// The virtual key of a key press, with the numeric keypad's own codes.
int PreFilterVirtualKey(const QKeyEvent& key) {
  // Keypad digits need their own codes so that they can be told from the top row: Qt::Key_5 with
  // the keypad modifier gives VK_NUMPAD0 + 5, without it the plain digit. With Num Lock off the
  // keypad sends keys such as Home, which match none of these tests and fall through to
  // VirtualKeyFromQt.
  const int qt = key.key();
  if (key.modifiers() & Qt::KeypadModifier) {
    if (qt >= Qt::Key_0 && qt <= Qt::Key_9) return win::VK_NUMPAD0 + (qt - Qt::Key_0);
    if (qt == Qt::Key_Plus) return win::VK_ADD;
    if (qt == Qt::Key_Minus) return win::VK_SUBTRACT;
    // The decimal key types a comma in some keyboard layouts, so both characters stand for the
    // same key.
    if (qt == Qt::Key_Period || qt == Qt::Key_Comma) return win::VK_DECIMAL;
    if (qt == Qt::Key_Enter) return win::VK_RETURN;
  }
  if (qt == Qt::Key_Enter) return win::VK_RETURN;
  // Qt reports Shift+Tab as a key of its own, Key_Backtab. It becomes Tab again here, and Shift is
  // still read from the modifiers.
  if (qt == Qt::Key_Backtab) return win::VK_TAB;
  return VirtualKeyFromQt(qt);
}

}  // namespace

bool MessagePreFilter::IsTextInput(const QObject* object) {
  if (object == nullptr) return false;
  // Every field that takes typed keys: line and text edits, spin boxes, combos and lists.
  const auto takesKeys = [](const QObject* o) {
    // qobject_cast matches derived classes too, so a QSpinBox, a QTableView or a subclass of the
    // program's own is covered by its base class.
    return qobject_cast<const QLineEdit*>(o) != nullptr || qobject_cast<const QTextEdit*>(o) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(o) != nullptr || qobject_cast<const QAbstractSpinBox*>(o) != nullptr ||
           qobject_cast<const QComboBox*>(o) != nullptr || qobject_cast<const QAbstractItemView*>(o) != nullptr;
  };
  if (takesKeys(object)) return true;
  // The viewport of a text editor or a list gets its keys through it.
  const QObject* parent = object->parent();
  // One level up is enough for a viewport, which is a direct child of its scroll area. A widget
  // nested deeper inside such a field is not recognised.
  return parent != nullptr && takesKeys(parent);
}

bool MessagePreFilter::Filter(CMainFrame* frame, QObject* receiver, QEvent* event) {
  if (frame == nullptr || event->type() != QEvent::KeyPress) return false;
  const auto* widget = qobject_cast<const QWidget*>(receiver);
  // An application-wide filter also gets events for objects that are not widgets, such as the
  // QWindow behind a top-level window. Those pass through and the press is judged when it reaches
  // a widget.
  if (widget == nullptr) return false;
  // Only keys for the main window or a modeless tool window over it: a modal dialog,
  // and every other window, keeps its own.
  if (QApplication::activeModalWidget() != nullptr) return false;
  // The receiver is usually a child, so the decision is made on the top-level window that holds
  // it.
  const QWidget* window = widget->window();
  const bool toolWindow = window != nullptr && window != frame && window->windowType() == Qt::Tool &&
                          !window->isModal();
  if (window != frame && !toolWindow) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  KeyFilterInput in;
  in.virtualKey = PreFilterVirtualKey(*key);
  in.ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
  in.shift = (key->modifiers() & Qt::ShiftModifier) != 0;
  in.menuExists = frame->MenuBar() != nullptr;
  // The focus is asked for only when the frame has a menu bar.
  in.menuHasFocus = in.menuExists && CDDMenu::IsFocused();
  in.textInput = IsTextInput(receiver);
  // This return comes before both the special keys and the accelerators, so a single-letter
  // shortcut cannot swallow a letter typed into a field.
  if (in.textInput) return false;
  // A key without a virtual code is 0 and cannot be special, but it may still match an accelerator
  // by its character below. Special keys are tried first, so they win over an accelerator on the
  // same key and also work from a tool window.
  const int entry = in.virtualKey != 0 ? SpecialKeyEntry(in) : -1;
  if (entry >= 0) {
    TheSpecialKeyQueue().Push(entry);  // a full queue drops the key (logged)
    return true;
  }
  // A tool window's keys that are not special stay its own (its buttons, its Escape).
  if (window != frame) return false;
  const bool alt = (key->modifiers() & Qt::AltModifier) != 0;
  const int qt = key->key();
  // Qt key codes from 0x20 to 0x7E equal the ASCII characters, with letters as capitals: the A key
  // gives 'A' with or without Shift. Other keys pass 0 as their character.
  const char16_t character = qt >= 0x20 && qt < 0x7F ? char16_t(qt) : char16_t(0);
  const int command = frame->AcceleratorCommand(in.virtualKey, in.ctrl, in.shift, alt, character);
  // Command 0 means that no accelerator matched, and the key goes on to its receiver.
  if (command == 0) return false;
  frame->Router()->PostCommand(command);
  return true;
}

bool MessagePreFilter::FilterWheel(CMainFrame* frame, QObject* receiver, QEvent* event) {
  if (frame == nullptr || event->type() != QEvent::Wheel) return false;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr || widget->window() != frame || QApplication::activeModalWidget() != nullptr) return false;
  // An open drawn menu keeps the wheel, so that the view does not zoom underneath it.
  if (const CDDMenu* menu = frame->MenuBar(); menu != nullptr && menu->OpenItem() >= 0) return false;
  // The receiver can be the bar itself or a control inside it, and isAncestorOf is false for the
  // widget itself, hence the two tests.
  for (const QWidget* bar : {static_cast<const QWidget*>(frame->DialogBar()), static_cast<const QWidget*>(frame->ToolBar())})
    if (bar != nullptr && (bar == widget || bar->isAncestorOf(widget))) return false;
  auto* area = qobject_cast<TrackViewArea*>(frame->WorkView());
  if (area == nullptr) return false;
  const auto* wheel = static_cast<const QWheelEvent*>(event);
  // Notches of 120; the finer steps of a touch pad add up to them.
  static int pending = 0;
  // The remainder outlives the call. Three turns of 50 add up to 50, 100 and 150: the third gives
  // one step and leaves 30. Division truncates toward zero, so -130 gives -1 step and leaves -10,
  // the same in both directions.
  pending += wheel->angleDelta().y();
  const int steps = pending / 120;
  pending -= steps * 120;
  // A part of a notch is taken as well, or the widget below would scroll by it while it is also
  // being counted here.
  if (steps == 0) return true;
  const QPoint global = wheel->globalPosition().toPoint();
  QWidget* scrollers = area->Scrollers().Widget();
  // The pointer's place on the screen decides, not the receiver.
  if (scrollers != nullptr && scrollers->isVisible() && scrollers->rect().contains(scrollers->mapFromGlobal(global))) {
    // One action is run per notch: steps of -2 run action 151 twice.
    for (int i = 0; i < std::abs(steps); ++i) Actions::GetInstance().DoAction(steps > 0 ? 150 : 151);
    return true;
  }
  CTrackView& view = area->View();
  const QWidget* viewWidget = view.Widget();
  const bool control = (wheel->modifiers() & Qt::ControlModifier) != 0;
  const int x = viewWidget != nullptr ? viewWidget->mapFromGlobal(global).x() : 0;
  // The sign of the steps gives the direction. Without a view widget there is no position to zoom
  // about, so Control is ignored and x stays 0.
  view.WheelZoom(steps, control && viewWidget != nullptr, x);
  return true;
}

void MessagePreFilter::LogWindowShown(const QObject* watched, const QEvent* event) {
  const auto* widget = qobject_cast<const QWidget*>(watched);
  // Spontaneous events come from the window system, for example when the user minimises or
  // restores a window; they are not logged.
  if (widget == nullptr || !widget->isWindow() || event->spontaneous()) return;
  const Qt::WindowType type = widget->windowType();
  if (type == Qt::ToolTip || type == Qt::Popup || type == Qt::Desktop) return;
  // A shown window's buttons with the place of their middles in the window ("text@x,y"),
  // so that a test clicks them where they are.
  std::string buttons;
  if (event->type() == QEvent::Show) {
    for (const QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
      const QString text = button->text().remove(QLatin1Char('&'));
      // isVisibleTo asks whether the button shows whenever the window does, so the answer does not
      // depend on the window's own state at this moment. The mnemonic's ampersand was removed
      // above, so the log has the text as the user reads it.
      if (text.isEmpty() || !button->isVisibleTo(widget) || !button->isEnabled()) continue;
      const QPoint middle = button->mapTo(widget, button->rect().center());
      buttons += "|" + text.toStdString() + "@" + std::to_string(middle.x()) + "," + std::to_string(middle.y());
    }
  }
  // Each entry was added with a leading "|", and the + 1 skips the first one. internalWinId reads
  // the native handle without creating one for a window that has none.
  LogMessage("Window %s: %s \"%s\" 0x%llx%s%s%s", event->type() == QEvent::Show ? "shown" : "hidden",
             widget->objectName().toUtf8().constData(), widget->windowTitle().toUtf8().constData(),
             static_cast<unsigned long long>(widget->internalWinId()), widget->isModal() ? " modal" : "",
             buttons.empty() ? "" : " buttons ", buttons.empty() ? "" : buttons.c_str() + 1);
}

bool MessagePreFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) LogWindowShown(watched, event);
  // Wheel events leave here, so the key handling below does not see them.
  if (event->type() == QEvent::Wheel) return FilterWheel(TheMainFrame(), watched, event);
  // Once another application is active, the releases of keys still down are not delivered here.
  // The held keys are forgotten, or they would seem to be down on return.
  if (event->type() == QEvent::ApplicationDeactivate) ForgetHeldKeys();
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Auto-repeat sends further press and release pairs while a key stays down. Counting them
    // would make a held key look released and pressed again.
    if (!key->isAutoRepeat()) {
      const int vk = PreFilterVirtualKey(*key);
      if (event->type() == QEvent::KeyPress) {
        NoteKeyDown(vk);
      } else {
        NoteKeyUp(vk);
      }
    }
  }
  if (event->type() != QEvent::KeyPress) return false;
  // The key was noted as down before this call, so a press that the filter takes is still known as
  // held.
  return Filter(TheMainFrame(), watched, event);
}
