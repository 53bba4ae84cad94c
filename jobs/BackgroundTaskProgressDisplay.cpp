#include "jobs/BackgroundTaskProgressDisplay.h"

void BackgroundTaskProgressDisplay::Start(int64_t total, const char16_t* message) { BeginStep(message, total); }

void BackgroundTaskProgressDisplay::BeginStep(const char16_t*, int64_t stepSize) {
  m_total.store(stepSize > 0 ? uint64_t(stepSize) : 0, std::memory_order_relaxed);
  m_position.store(0, std::memory_order_relaxed);
}

void BackgroundTaskProgressDisplay::SetProgressPosition(int64_t position) {
  const uint64_t pos = position > 0 ? uint64_t(position) : 0;
  m_position.store(pos, std::memory_order_relaxed);
  const uint64_t total = m_total.load(std::memory_order_relaxed);
  if (total != 0) {
    double percent = double(pos) * 100.0 / double(total);
    if (percent > 100.0) percent = 100.0;
    m_percentage.store(int32_t(percent), std::memory_order_relaxed);
  }
}

void BackgroundTaskProgressDisplay::AdvanceStepProgress(int64_t amount) {
  SetProgressPosition(int64_t(m_position.load(std::memory_order_relaxed)) + amount);
}
