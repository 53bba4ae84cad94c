// TransActionComplete: the completion of one transport request, shared between the
// requester and the transport control server's thread.
//
// The server signals it once: success when the request's last action was engaged,
// failure when the request failed, was interrupted by a newer one or was withdrawn.
// A second signal is only logged.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/SyncEvent.h"
#include "base/VObject.h"

class TransActionComplete : public VObject {
 public:
  TransActionComplete() = default;
  ~TransActionComplete() override;
  const char* GetClassName() const override { return "TransActionComplete"; }

  /// Stores success or failure and sets the event; a second signal is only logged.
  void Signal(bool ok);
  /// Waits up to `ms` milliseconds for the signal; true when it came.
  bool Wait(uint32_t ms) { return m_event.Wait(ms); }
  /// 0 while not signalled, 1 success, -1 failure.
  int32_t GetResult() const { return m_result.load(std::memory_order_acquire); }

 private:
  SyncEvent m_event{false};
  std::atomic<int32_t> m_result{0};
};
