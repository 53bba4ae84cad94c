#include "formats/adl/StringAllocator.h"

#include <cstring>

#include "base/Log.h"

char* StringAllocator::Allocate(size_t n) {
  if (n > m_capacity || m_used + uint64_t(n) > m_capacity) {
    LogMessage("*************** Ran out of string memory in Bison reader. *****************");
    throw StringPoolExhausted();
  }
  if (!m_buffer) m_buffer = std::make_unique<char[]>(size_t(m_capacity));
  char* at = m_buffer.get() + m_used;
  m_used += uint32_t(n);
  return at;
}

const char* StringAllocator::Copy(const char* text, size_t length) {
  char* at = Allocate(length + 1);
  if (length != 0) std::memcpy(at, text, length);
  at[length] = 0;
  return at;
}
