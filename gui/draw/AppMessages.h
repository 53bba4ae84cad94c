// Application messages between windows and threads: a message id (WM_APP + n, WM_USER
// + n, with the numbers the program's handlers use) with its two values, posted to a
// window's object as a QEvent of a type of its own. Any thread may post; the handler
// runs on the GUI thread, where every QObject of the program lives.
#pragma once

#include <QEvent>

#include <cstdint>

class QObject;

class AppMessageEvent : public QEvent {
 public:
  AppMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam);
  uint32_t Message() const { return m_message; }
  uintptr_t WParam() const { return m_wParam; }
  intptr_t LParam() const { return m_lParam; }

 private:
  uint32_t m_message;
  uintptr_t m_wParam;
  intptr_t m_lParam;
};

/// The event type of a message id (the same type for the same id, for the whole run).
QEvent::Type AppMessageType(uint32_t message);
/// The message id of an event of such a type, or 0.
uint32_t AppMessageOf(const QEvent* event);
/// Posts the message to `target`; false when there is no target. Any thread.
bool PostAppMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam);
