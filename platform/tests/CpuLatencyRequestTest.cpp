// The CPU latency request: held while the object lives where the system allows it (the
// system's value reads 0 meanwhile), given back when it goes, nothing where refused.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/CpuLatencyRequest.h"

namespace {

std::optional<int32_t> SystemCpuLatency() {
  const int fd = ::open("/dev/cpu_dma_latency", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int32_t value = -1;
  const bool read = ::read(fd, &value, sizeof value) == ssize_t(sizeof value);
  ::close(fd);
  return read ? std::optional<int32_t>(value) : std::nullopt;
}

TEST(CpuLatencyRequest, HeldWhileItLivesWhereAllowed) {
  const bool allowed = ::access("/dev/cpu_dma_latency", W_OK) == 0;
  {
    plat::CpuLatencyRequest request(0);
    EXPECT_EQ(request.IsHeld(), allowed);
    if (request.IsHeld()) {
      const std::optional<int32_t> held = SystemCpuLatency();
      ASSERT_TRUE(held.has_value());
      EXPECT_EQ(*held, 0);
    }
  }
  if (!allowed) GTEST_SKIP() << "no right to /dev/cpu_dma_latency here: only the refusal is checked";
  // Given back: the system's value is no longer held at 0 by this program (another
  // program may hold its own, so only a value above 0 proves it).
  const std::optional<int32_t> after = SystemCpuLatency();
  ASSERT_TRUE(after.has_value());
  if (*after == 0) GTEST_SKIP() << "another program holds a request of 0";
  EXPECT_GT(*after, 0);
}

}  // namespace
