#include "gui/draw/WindowTimers.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include "base/Clock.h"

namespace {
// The event ids of clock-driven timers lie far above those the event loop hands out.
constexpr int kClockTimerIdBase = 0x7F000000;
}  // namespace

bool WindowTimers::SetTimer(uint32_t id, int ms) {
  if (id == 0 || m_owner == nullptr) return false;
  if (m_clockDriven) {
    ClockTimer& t = m_clockTimers[id];
    t.interval = ms < 1 ? 1 : ms;
    t.due = CurrentClock().TickCount() + t.interval;
    t.eventId = kClockTimerIdBase + static_cast<int>(id & 0xFFFFFF);
    return true;
  }
  auto& timer = m_timers[id];
  if (!timer) timer = std::make_unique<QBasicTimer>();
  timer->start(ms < 0 ? 0 : ms, Qt::PreciseTimer, m_owner);
  return true;
}

bool WindowTimers::KillTimer(uint32_t id) {
  if (m_clockTimers.erase(id) != 0) return true;
  auto found = m_timers.find(id);
  if (found == m_timers.end() || !found->second->isActive()) return false;
  found->second->stop();
  return true;
}

void WindowTimers::KillAll() {
  m_clockTimers.clear();
  for (auto& [id, timer] : m_timers) timer->stop();
}

uint32_t WindowTimers::IdOf(const QTimerEvent* event) const {
  if (event == nullptr) return 0;
  for (const auto& [id, timer] : m_clockTimers)
    if (timer.eventId == event->timerId()) return id;
  for (const auto& [id, timer] : m_timers)
    if (timer->isActive() && timer->timerId() == event->timerId()) return id;
  return 0;
}

bool WindowTimers::IsActive(uint32_t id) const {
  if (m_clockTimers.count(id) != 0) return true;
  auto found = m_timers.find(id);
  return found != m_timers.end() && found->second->isActive();
}

int WindowTimers::DeliverDue() {
  int sent = 0;
  for (;;) {
    const int64_t now = CurrentClock().TickCount();
    // The earliest tick that is due; a handler may set or kill timers, so look again each time.
    uint32_t next = 0;
    int64_t earliest = 0;
    for (const auto& [id, timer] : m_clockTimers) {
      if (timer.due <= now && (next == 0 || timer.due < earliest)) {
        next = id;
        earliest = timer.due;
      }
    }
    if (next == 0 || m_owner == nullptr) return sent;
    ClockTimer& timer = m_clockTimers[next];
    timer.due += timer.interval;
    QTimerEvent event(timer.eventId);
    QCoreApplication::sendEvent(m_owner, &event);
    ++sent;
  }
}
