// One request to the driver, as the I/O manager hands it over: its kind, the handle
// (file object) it came on, the control code, the system buffer that holds the input
// and receives the output, and for the memory sharing the caller's own buffer. A
// request completes exactly once, with a status and a byte count; until then it may
// carry a cancel routine, which cancelling takes and runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "driver/TormacDefs.h"

namespace tormac {

enum class RequestKind { kRead, kWrite, kDeviceControl, kOther };

class TmRequest {
 public:
  using CancelRoutine = std::function<void(TmRequest&)>;

  /// A device-control request: `input` copied into a system buffer of
  /// max(input, outLength) bytes.
  static std::shared_ptr<TmRequest> Control(uint64_t handle, uint32_t code, const uint8_t* input, uint32_t inLength,
                                            uint32_t outLength);
  /// The memory-sharing request over the caller's buffer.
  static std::shared_ptr<TmRequest> Direct(uint64_t handle, uint32_t code, uint8_t* buffer, uint32_t length);
  static std::shared_ptr<TmRequest> Plain(uint64_t handle, RequestKind kind);

  RequestKind Kind() const { return m_kind; }
  uint64_t Handle() const { return m_handle; }
  uint32_t Code() const { return m_code; }
  uint32_t InLength() const { return m_inLength; }
  uint32_t OutLength() const { return m_outLength; }
  /// The system buffer (max of the two lengths).
  uint8_t* System() { return m_system.data(); }
  const uint8_t* System() const { return m_system.data(); }
  /// The caller's buffer of a direct request and its length.
  uint8_t* DirectBuffer() const { return m_direct; }
  uint32_t DirectLength() const { return m_directLength; }

  /// Completes once; later calls are ignored (false).
  bool Complete(NTSTATUS status, uint32_t information);
  bool IsCompleted() const { return m_completed.load(); }
  NTSTATUS Status() const;
  uint32_t Information() const;
  /// Waits up to `ms` for the completion; true when completed.
  bool WaitCompleted(uint32_t ms) const;
  /// The output of a completed buffered request: the first Information() bytes.
  std::vector<uint8_t> Output() const;

  /// Sets the cancel routine; returns the one before (null: none, or taken by a cancel).
  CancelRoutine SetCancelRoutine(CancelRoutine routine);
  /// Marks the request cancelled and runs its cancel routine, if it still has one.
  void Cancel();
  bool IsCancelled() const { return m_cancelled.load(); }

 private:
  TmRequest() = default;
  RequestKind m_kind = RequestKind::kOther;
  uint64_t m_handle = 0;
  uint32_t m_code = 0;
  uint32_t m_inLength = 0, m_outLength = 0;
  std::vector<uint8_t> m_system;
  uint8_t* m_direct = nullptr;
  uint32_t m_directLength = 0;

  mutable std::mutex m_lock;  // the cancel lock of this request, and its completion
  mutable std::condition_variable m_done;
  CancelRoutine m_cancel;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_completed{false};
  NTSTATUS m_status = kStatusPending;
  uint32_t m_information = 0;
};

using RequestPtr = std::shared_ptr<TmRequest>;

}  // namespace tormac
