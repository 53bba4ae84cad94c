#include "gui/draw/AppMessages.h"

#include <QCoreApplication>
#include <QObject>

#include <map>
#include <mutex>

namespace {
struct Types {
  std::mutex lock;
  std::map<uint32_t, int> byMessage;
  std::map<int, uint32_t> byType;
};
Types& TheTypes() {
  static Types types;
  return types;
}
}  // namespace

AppMessageEvent::AppMessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
    : QEvent(AppMessageType(message)), m_message(message), m_wParam(wParam), m_lParam(lParam) {}

QEvent::Type AppMessageType(uint32_t message) {
  Types& t = TheTypes();
  std::lock_guard<std::mutex> hold(t.lock);
  auto found = t.byMessage.find(message);
  if (found != t.byMessage.end()) return static_cast<QEvent::Type>(found->second);
  const int type = QEvent::registerEventType();
  t.byMessage[message] = type;
  t.byType[type] = message;
  return static_cast<QEvent::Type>(type);
}

uint32_t AppMessageOf(const QEvent* event) {
  if (event == nullptr) return 0;
  Types& t = TheTypes();
  std::lock_guard<std::mutex> hold(t.lock);
  auto found = t.byType.find(static_cast<int>(event->type()));
  return found == t.byType.end() ? 0 : found->second;
}

bool PostAppMessage(QObject* target, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (target == nullptr) return false;
  QCoreApplication::postEvent(target, new AppMessageEvent(message, wParam, lParam));
  return true;
}
