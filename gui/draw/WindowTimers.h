// A window's timers by the ids the program gives them (SetTimer/KillTimer): each id is a
// QBasicTimer of the owner, so the ticks arrive as the owner's timer events on the GUI
// thread. Setting an id again restarts it with the new interval.
#pragma once

#include <QBasicTimer>

#include <cstdint>
#include <map>
#include <memory>

class QObject;
class QTimerEvent;

class WindowTimers {
 public:
  explicit WindowTimers(QObject* owner) : m_owner(owner) {}
  /// Starts (or restarts) timer `id` every `ms` milliseconds; false for id 0 or no owner.
  bool SetTimer(uint32_t id, int ms);
  /// Stops timer `id`; false when it was not running.
  bool KillTimer(uint32_t id);
  void KillAll();
  /// The id of the timer a timer event belongs to, or 0 when it is not one of these.
  uint32_t IdOf(const QTimerEvent* event) const;
  bool IsActive(uint32_t id) const;

 private:
  QObject* m_owner;
  std::map<uint32_t, std::unique_ptr<QBasicTimer>> m_timers;
};
