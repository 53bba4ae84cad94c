#include "gui/draw/FrameLoopServices.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "base/Clock.h"
#include "platform/MmTimer.h"
#include "platform/PreciseWait.h"

namespace {

constexpr double kBlankShare = 0.05;  // of each refresh period

/// Nanoseconds on the program's clock.
int64_t NowNs() {
  ClockSource& clock = CurrentClock();
  const int64_t frequency = clock.CounterFrequency();
  if (frequency <= 0) return clock.TickCount() * 1000000;
  return static_cast<int64_t>(static_cast<long double>(clock.Counter()) * 1e9L / frequency);
}

/// A reading of the program's clock counter in nanoseconds (now without a counter: the
/// delay then counts from now).
int64_t CounterNs(int64_t counter) {
  const int64_t frequency = CurrentClock().CounterFrequency();
  if (frequency <= 0) return NowNs();
  return static_cast<int64_t>(static_cast<long double>(counter) * 1e9L / frequency);
}

int64_t PeriodNs(int refreshHz) { return 1000000000LL / (refreshHz > 0 ? refreshHz : 60); }

class SystemServices final : public FrameLoopServices {
 public:
  uint32_t ArmOneShot(uint32_t delayMs, Callback callback, uintptr_t user) override {
    // The call is found by its timer id; the table is held while arming, so a call that
    // fires at once waits until it is entered.
    std::lock_guard<std::mutex> hold(Calls().mutex);
    const uint32_t id = plat::mmtimer::SetEvent(delayMs, 0, &Trampoline, 0, plat::mmtimer::kOneShot);
    if (id != 0) Calls().byId[id] = Call{callback, user};
    return id;
  }
  uint32_t ArmOneShotFrom(int64_t originCounter, uint32_t delayMs, Callback callback, uintptr_t user) override {
    // The origin's age on the program's clock, held within the delay (a clock that a
    // test moves by hand may stand anywhere), carried over to the timer's clock.
    const int64_t age = std::clamp<int64_t>(NowNs() - CounterNs(originCounter), 0, int64_t(delayMs) * 1000000);
    std::lock_guard<std::mutex> hold(Calls().mutex);
    const uint32_t id =
        plat::mmtimer::SetOneShotFrom(plat::MonotonicNs() - age, delayMs, &Trampoline, 0);
    if (id != 0) Calls().byId[id] = Call{callback, user};
    return id;
  }
  bool Kill(uint32_t id) override {
    const bool killed = plat::mmtimer::KillEvent(id);
    std::lock_guard<std::mutex> hold(Calls().mutex);
    Calls().byId.erase(id);
    return killed;
  }
  bool GetDevCaps(uint32_t& minMs, uint32_t& maxMs) override { return plat::mmtimer::GetDevCaps(minMs, maxMs); }
  void WaitForVerticalBlank(int refreshHz) override {
    const int64_t period = PeriodNs(refreshHz);
    const int64_t now = NowNs();
    const int64_t next = (now / period + 1) * period - static_cast<int64_t>(period * kBlankShare);
    int64_t wait = next - now;
    if (wait <= 0) wait += period;
    // An absolute deadline, ended by a spin at real-time priority: a frame that starts
    // late in the blank pushes the next call out of the raster's middle (and, a couple
    // of milliseconds late, past the blank, where the call waits a whole period more).
    plat::SleepUntilPrecise(plat::MonotonicNs() + wait, plat::CurrentThreadIsRealTime());
  }
  int GetScanLine(int refreshHz, int lineCount) override {
    const int64_t period = PeriodNs(refreshHz);
    const double phase = static_cast<double>(NowNs() % period) / static_cast<double>(period);
    if (phase >= 1.0 - kBlankShare) return -1;
    return static_cast<int>(phase / (1.0 - kBlankShare) * lineCount);
  }

 private:
  struct Call {
    Callback callback = nullptr;
    uintptr_t user = 0;
  };
  struct Table {
    std::mutex mutex;
    std::map<uint32_t, Call> byId;
  };
  static Table& Calls() {
    static Table* table = new Table;  // the timer thread may call until the process ends
    return *table;
  }
  static void Trampoline(uint32_t id, uint32_t, uintptr_t, uintptr_t, uintptr_t) {
    Call call{};
    {
      std::lock_guard<std::mutex> hold(Calls().mutex);
      auto found = Calls().byId.find(id);
      if (found == Calls().byId.end()) return;
      call = found->second;
      Calls().byId.erase(found);
    }
    call.callback(call.user);
  }
};

}  // namespace

FrameLoopServices& SystemFrameLoopServices() {
  static SystemServices services;
  return services;
}
