// Timer: calls a client routine every 50 ms from the multimedia timer service.
//
// Safeguards around the bare service timer: a tick that finds this timer's client
// still running is skipped; a tick for an object whose signature is not intact kills
// its service timer instead of calling anything; destruction stops the service timer
// synchronously and waits until the client is no longer running, so no tick ever
// touches a destroyed Timer. A timer may be destroyed from inside its own client.
// Once the main window is gone (SetTimerShutdown) every remaining tick does nothing.
#pragma once

#include <atomic>
#include <cstdint>

class Timer {
 public:
  using ClientRoutine = void (*)(void* clientData);

  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  /// Starts ticking every 50 ms; false when the service refused the timer.
  bool Start(ClientRoutine routine, void* clientData);
  /// The service timer's id, 0 when none.
  uint32_t GetId() const { return m_id.load(std::memory_order_acquire); }

  /// The tick routine (service-timer callback form), on the service thread.
  static void Callback(uint32_t id, uint32_t message, uintptr_t user, uintptr_t reserved1, uintptr_t reserved2);

 private:
  ClientRoutine m_client = nullptr;
  void* m_clientData = nullptr;
  int32_t m_delay = 0;
  int32_t m_resolution = 0;
  std::atomic<uint32_t> m_id{0};
  std::atomic<int32_t> m_active{0};
  char m_signature[16];
  std::atomic<int32_t> m_busy{0};  // 1 while a tick of this timer runs its client
  bool* m_destroyedDuringTick = nullptr;  // the running tick's flag (service thread only)
};

/// Set once by the main frame when its window is destroyed; never cleared.
void SetTimerShutdown();
bool IsTimerShutdown();

namespace timerdetail {
/// Clears the shutdown flag (tests only).
void ResetShutdownForTest();
}  // namespace timerdetail
