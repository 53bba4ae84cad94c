#include "jobs/VBackgroundTask.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_taskCounter{0};
}

VBackgroundTask::VBackgroundTask() : m_taskId(int64_t(g_taskCounter.fetch_add(1) + 1)) {}

VBackgroundTask::~VBackgroundTask() = default;

const char16_t* VBackgroundTask::GetStateText(int32_t state) {
  switch (state) {
    case pending: return u"pending";
    case running: return u"running";
    case runningThrottled: return u"runningThrottled";
    case paused: return u"paused";
    case finished: return u"finished";
    default: return u"Unknown";
  }
}
