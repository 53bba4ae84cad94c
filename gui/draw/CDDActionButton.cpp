/*
 * Runs the bound action on release through one process-wide atomic callback, then lets the base
 * button finish its release if it still exists.
 */
#include "gui/draw/CDDActionButton.h"

#include <atomic>

namespace {
std::atomic<CDDActionButton::ActionCallback> g_actionCallback{nullptr};
}  // namespace

void CDDActionButton::SetActionCallback(ActionCallback callback) { g_actionCallback = callback; }

CDDActionButton::ActionCallback CDDActionButton::GetActionCallback() { return g_actionCallback.load(); }

void CDDActionButton::OnLButtonUp() {
  const ActionCallback callback = g_actionCallback.load();
  // Held by value, so the flag can still be read after the callback has destroyed the button.
  const std::shared_ptr<bool> alive = AliveToken();
  if (m_actionId >= 0 && callback != nullptr) callback(m_actionId, m_first, m_second);
  if (*alive) CDDButton::OnLButtonUp();  // the action may have taken the panel's controls away
}
