// A window's timers by the ids the program gives them (SetTimer/KillTimer): each id is a
// QBasicTimer of the owner, so the ticks arrive as the owner's timer events on the GUI
// thread. Setting an id again restarts it with the new interval.
//
// Driven by the clock instead, the timers measure time on the program's clock
// (CurrentClock) and tick only when DeliverDue is called: tests and tools that move a
// manual clock see every tick that fell due, in time order.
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

  /// Measures the timers on the program's clock from now on (timers set before keep
  /// running on the event loop). Set before the timers are.
  void SetClockDriven(bool on) { m_clockDriven = on; }
  bool IsClockDriven() const { return m_clockDriven; }
  /// Sends the owner one timer event for every interval of every clock-driven timer
  /// that passed on the clock, earliest first; the number sent.
  int DeliverDue();

 private:
  struct ClockTimer {
    int interval = 0;
    int64_t due = 0;  // clock milliseconds
    int eventId = 0;
  };
  QObject* m_owner;
  bool m_clockDriven = false;
  std::map<uint32_t, std::unique_ptr<QBasicTimer>> m_timers;
  std::map<uint32_t, ClockTimer> m_clockTimers;
};
