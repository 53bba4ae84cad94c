#include "base/Clock.h"

#include <ctime>

namespace {

class SystemClock final : public ClockSource {
 public:
  int64_t Counter() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  int64_t CounterFrequency() override { return 1000000000; }
  int64_t TickCount() override { return Counter() / 1000000; }
  int64_t WallSeconds() override { return static_cast<int64_t>(std::time(nullptr)); }
};

SystemClock g_system;
std::atomic<ClockSource*> g_current{nullptr};

}  // namespace

ClockSource& CurrentClock() {
  ClockSource* c = g_current.load(std::memory_order_acquire);
  return c != nullptr ? *c : g_system;
}

void InstallClock(ClockSource* clock) { g_current.store(clock, std::memory_order_release); }
