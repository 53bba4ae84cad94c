#include "platform/CpuLatencyRequest.h"

#include <fcntl.h>
#include <unistd.h>

namespace plat {

CpuLatencyRequest::CpuLatencyRequest(int32_t microseconds) {
  const int fd = ::open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The device takes the value as a 32-bit binary number; it holds while the file is open.
  if (::write(fd, &microseconds, sizeof microseconds) != ssize_t(sizeof microseconds)) {
    ::close(fd);
    return;
  }
  m_fd = fd;
}

CpuLatencyRequest::~CpuLatencyRequest() {
  if (m_fd >= 0) ::close(m_fd);
}

}  // namespace plat
