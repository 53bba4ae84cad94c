/*
 * Passes state changes between subscribers held as raw pointers in one mutex-guarded list, so each
 * has to unsubscribe before it is destroyed.
 */
#include "gui/dialogs/MenuGotoClipBridge.h"

#include <algorithm>

MenuGotoClipBridge& MenuGotoClipBridge::Instance() {
  static MenuGotoClipBridge bridge;
  return bridge;
}

// The bridge's own state calls do nothing and read 0, so its entry only makes the count start at
// 1.
MenuGotoClipBridge::MenuGotoClipBridge() { m_subscribers.push_back(this); }

void MenuGotoClipBridge::Subscribe(TUI_BridgeSubscriber* subscriber) {
  const std::lock_guard<std::mutex> lock(m_lock);
  if (std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) == m_subscribers.end()) {
    m_subscribers.push_back(subscriber);
  }
}

void MenuGotoClipBridge::Unsubscribe(TUI_BridgeSubscriber* subscriber) {
  const std::lock_guard<std::mutex> lock(m_lock);
  m_subscribers.erase(std::remove(m_subscribers.begin(), m_subscribers.end(), subscriber), m_subscribers.end());
}

void MenuGotoClipBridge::Broadcast(int32_t kind, int32_t value, TUI_BridgeSubscriber* sender) {
  const std::lock_guard<std::mutex> lock(m_lock);
  for (TUI_BridgeSubscriber* s : m_subscribers) {
    // Skipping equal states stops echoes. The mutex isn't recursive: no subscriber may call the
    // bridge from here.
    if (s != sender && s->GetBridgeState(kind) != value) s->SetBridgeState(kind, value);
  }
}

std::size_t MenuGotoClipBridge::SubscriberCount() const {
  const std::lock_guard<std::mutex> lock(m_lock);
  return m_subscribers.size();
}
