// The main frame's GUI timer (timer 1014, every 250 ms): each tick refreshes the
// program's states and every skinned control bound to one. Driven by the clock, it ticks
// only when DeliverDue is called (tests and tools that move a manual clock).
#pragma once

#include <QObject>

#include "gui/draw/WindowTimers.h"

class GuiTimer : public QObject {
 public:
  static constexpr uint32_t kTimerId = 1014;
  static constexpr int kIntervalMs = 250;

  /// `clockDriven`: measured on the program's clock, ticking in DeliverDue.
  explicit GuiTimer(bool clockDriven = false, QObject* parent = nullptr);
  ~GuiTimer() override;
  /// Delivers the ticks due on the clock; the number delivered.
  int DeliverDue() { return m_timers.DeliverDue(); }
  int Ticks() const { return m_ticks; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  WindowTimers m_timers;
  int m_ticks = 0;
};
