#include "gui/draw/WindowTimers.h"

#include <QTimerEvent>

bool WindowTimers::SetTimer(uint32_t id, int ms) {
  if (id == 0 || m_owner == nullptr) return false;
  auto& timer = m_timers[id];
  if (!timer) timer = std::make_unique<QBasicTimer>();
  timer->start(ms < 0 ? 0 : ms, Qt::PreciseTimer, m_owner);
  return true;
}

bool WindowTimers::KillTimer(uint32_t id) {
  auto found = m_timers.find(id);
  if (found == m_timers.end() || !found->second->isActive()) return false;
  found->second->stop();
  return true;
}

void WindowTimers::KillAll() {
  for (auto& [id, timer] : m_timers) timer->stop();
}

uint32_t WindowTimers::IdOf(const QTimerEvent* event) const {
  if (event == nullptr) return 0;
  for (const auto& [id, timer] : m_timers)
    if (timer->isActive() && timer->timerId() == event->timerId()) return id;
  return 0;
}

bool WindowTimers::IsActive(uint32_t id) const {
  auto found = m_timers.find(id);
  return found != m_timers.end() && found->second->isActive();
}
