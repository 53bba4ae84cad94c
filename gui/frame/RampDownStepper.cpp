/*
 * Counts a speed down by one step per call until a single Stop ends the ramp.
 */
#include "gui/frame/RampDownStepper.h"

void RampDownStepper::Start(int32_t speed) {
  m_speed = speed;
  m_running = true;
}

RampDownStepper::Step RampDownStepper::Next() {
  Step step;
  if (!m_running) return step;
  // From 27 the calls give Play 17, 7 and -3, then Stop.
  if (m_speed > 5 || m_speed < -5) {
    m_speed = m_speed > 0 ? m_speed - 10 : m_speed + 10;
    step.kind = Step::Kind::Play;
    step.speed = m_speed;
    return step;
  }
  m_running = false;
  step.kind = Step::Kind::Stop;
  return step;
}
