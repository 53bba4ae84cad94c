/*
 * Builds requests and settles the race between completing and cancelling them. The factories fill
 * in the buffers and lengths before anyone else holds the pointer; status, byte count and cancel
 * routine change under m_lock. Complete drops the cancel routine, while Cancel takes it out and
 * runs it after unlocking.
 */
#include "driver/TmRequest.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tormac {

RequestPtr TmRequest::Control(uint64_t handle, uint32_t code, const uint8_t* input, uint32_t inLength,
                              uint32_t outLength) {
  RequestPtr r(new TmRequest());
  r->m_kind = RequestKind::kDeviceControl;
  r->m_handle = handle;
  r->m_code = code;
  r->m_inLength = input != nullptr ? inLength : 0;
  r->m_outLength = outLength;
  // The 1 keeps the buffer from being empty, so System() has a byte to point at. With 4 bytes in
  // and 16 out it holds 16, the last 12 zero.
  r->m_system.assign(std::max<std::size_t>({r->m_inLength, outLength, 1}), 0);
  if (r->m_inLength > 0) std::memcpy(r->m_system.data(), input, r->m_inLength);
  return r;
}

RequestPtr TmRequest::Direct(uint64_t handle, uint32_t code, uint8_t* buffer, uint32_t length) {
  RequestPtr r(new TmRequest());
  r->m_kind = RequestKind::kDeviceControl;
  r->m_handle = handle;
  r->m_code = code;
  r->m_direct = buffer;
  r->m_directLength = buffer != nullptr ? length : 0;
  r->m_inLength = r->m_directLength;
  r->m_outLength = r->m_directLength;
  r->m_system.assign(1, 0);
  return r;
}

RequestPtr TmRequest::Plain(uint64_t handle, RequestKind kind) {
  RequestPtr r(new TmRequest());
  r->m_kind = kind;
  r->m_handle = handle;
  r->m_system.assign(1, 0);
  return r;
}

bool TmRequest::Complete(NTSTATUS status, uint32_t information) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_completed.load()) return false;
    m_status = status;
    m_information = information;
    m_cancel = nullptr;
    // Stored under the lock so that a waiter between its test and its sleep cannot miss the
    // wake-up.
    m_completed.store(true);
  }
  m_done.notify_all();
  return true;
}

NTSTATUS TmRequest::Status() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_status;
}

uint32_t TmRequest::Information() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_information;
}

bool TmRequest::WaitCompleted(uint32_t ms) const {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_completed.load(); });
}

std::vector<uint8_t> TmRequest::Output() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Clamped to the caller's room: 64 bytes reported with an output length of 16 give 16.
  const std::size_t n = std::min<std::size_t>({m_information, m_outLength, m_system.size()});
  return std::vector<uint8_t>(m_system.begin(), m_system.begin() + std::ptrdiff_t(n));
}

TmRequest::CancelRoutine TmRequest::SetCancelRoutine(CancelRoutine routine) {
  std::lock_guard<std::mutex> lock(m_lock);
  CancelRoutine before = std::move(m_cancel);
  // A completed request takes no routine, because Cancel returns early on it and would never run
  // one.
  m_cancel = m_completed.load() ? nullptr : std::move(routine);
  return before;
}

void TmRequest::Cancel() {
  CancelRoutine routine;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_completed.load()) return;
    m_cancelled.store(true);
    routine = std::move(m_cancel);
    m_cancel = nullptr;
  }
  // Run unlocked, since the routine may call Complete, which takes the same non-recursive mutex.
  if (routine) routine(*this);
}

}  // namespace tormac
