#include "control/card/Live.h"

namespace {
constexpr int kTimeCritical = 15;
}

Live::Live(void* owner, AutoThread::Procedure entry)
    : m_owner(owner), m_entry(entry), m_thread(std::make_unique<AutoThread>(owner, entry, kTimeCritical)) {}

Live::~Live() {
  // A thread never started is cancelled; a started one must have been stopped.
  if (m_thread) m_thread->WaitForThreadEnd();
}

void Live::Start() {
  if (m_started) return;
  if (!m_thread) m_thread = std::make_unique<AutoThread>(m_owner, m_entry, kTimeCritical);
  m_thread->StartThread();
  m_started = true;
}

void Live::Stop() {
  if (!m_thread) return;
  if (m_started) m_thread->WaitForThreadEnd();
  m_thread.reset();
  m_started = false;
}
