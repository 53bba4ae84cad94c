/*
 * Starts its one timer on construction, stops it on destruction, and on each tick counts first and
 * then refreshes the skinned controls.
 */
#include "gui/draw/GuiTimer.h"

#include <QTimerEvent>

#include "gui/draw/DDGuixDialog.h"

GuiTimer::GuiTimer(bool clockDriven, QObject* parent) : QObject(parent), m_timers(this) {
  m_timers.SetClockDriven(clockDriven);
  m_timers.SetTimer(kTimerId, kIntervalMs);
}

GuiTimer::~GuiTimer() { m_timers.KillAll(); }

void GuiTimer::timerEvent(QTimerEvent* event) {
  if (m_timers.IdOf(event) != kTimerId) return QObject::timerEvent(event);
  ++m_ticks;
  DDGuixDialog::RefreshGuixControls();
}
