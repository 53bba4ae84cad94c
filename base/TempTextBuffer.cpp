/*
 * Hands out per-thread scratch text buffers in rotation and converts narrow text into them.
 */
#include "base/TempTextBuffer.h"

#include <string>

#include "platform/WinText.h"

namespace {

constexpr std::size_t kBuffers = 16;
constexpr std::size_t kLength = 260;

struct TempTextRing {
  char16_t buffers[kBuffers][kLength];
  int index;
};

thread_local TempTextRing t_ring{};  // zero-filled when the thread starts

}  // namespace

char16_t* GetTempTextBuffer() {
  // The index starts at 0, so a thread's first call takes buffer 15, then 14 down to 0, then 15
  // again.
  if (--t_ring.index < 0) t_ring.index = kBuffers - 1;
  return t_ring.buffers[t_ring.index];
}

std::size_t GetTempTextBufferLength() { return kLength; }

const char16_t* AnsiToTempWide(const char* text) {
  char16_t* buffer = GetTempTextBuffer();
  const std::u16string wide = plat::NarrowToUtf16(text != nullptr ? text : "");
  std::size_t n = wide.size() < kLength - 1 ? wide.size() : kLength - 1;
  std::size_t i = 0;
  for (; i < n; ++i) buffer[i] = wide[i];
  // Zeroing the rest ends the text and clears what an earlier use left.
  for (; i < kLength; ++i) buffer[i] = 0;
  return buffer;
}

const char16_t* ToWideString(const char* text) { return AnsiToTempWide(text); }
