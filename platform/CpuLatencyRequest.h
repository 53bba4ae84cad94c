// Keeping the processors out of their deep idle states while a timing thread must wake
// on time. A processor that has gone idle is halted (on a virtual machine: until the
// host runs it again) and a timer that falls due there wakes the thread late, by up to
// milliseconds at the 99th percentile, which no early wake-up and spin can win back.
// The request is the system's own CPU latency request (/dev/cpu_dma_latency), held as
// long as the object lives and given back by the system when the program ends. Idle
// processors then wait polling rather than halted, which costs power while it is held.
// Without the right to the device it does nothing.
#pragma once

#include <cstdint>

namespace plat {

class CpuLatencyRequest {
 public:
  /// Asks that no processor takes longer than `microseconds` to wake (0: none halts).
  explicit CpuLatencyRequest(int32_t microseconds);
  ~CpuLatencyRequest();
  CpuLatencyRequest(const CpuLatencyRequest&) = delete;
  CpuLatencyRequest& operator=(const CpuLatencyRequest&) = delete;

  /// Whether the system took the request.
  bool IsHeld() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace plat
