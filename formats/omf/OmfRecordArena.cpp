#include "formats/omf/OmfRecordArena.h"

#include <sys/mman.h>

#include <algorithm>

namespace {

constexpr size_t kHugePage = 2u << 20;
// Blocks from this size on are offered as huge pages (a smaller one would take a whole
// huge page for little).
constexpr size_t kHugeFrom = 4u << 20;

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

}  // namespace

OmfRecordArena::~OmfRecordArena() {
  for (const Block& block : m_blocks) ::munmap(block.mapping, block.length);
}

void* OmfRecordArena::Take(size_t bytes) {
  if (bytes > SIZE_MAX - kHugePage * 2) throw std::bad_alloc();
  bytes = RoundUp(std::max<size_t>(bytes, 1), kAlignment);
  if (size_t(m_end - m_next) < bytes) {
    if (bytes > m_nextBlock / 2) {
      // A block of its own: what is left of the current block stays in use.
      return NewBlock(bytes);
    }
    m_next = NewBlock(m_nextBlock);
    m_end = m_next + m_nextBlock;
    m_nextBlock = std::min(m_nextBlock * 2, kLargestBlock);
  }
  void* at = m_next;
  m_next += bytes;
  return at;
}

uint8_t* OmfRecordArena::NewBlock(size_t bytes) {
  m_blocks.reserve(m_blocks.size() + 1);
  const bool huge = bytes >= kHugeFrom;
  // A huge-page block starts on a huge-page boundary, so that all of it can be one.
  const size_t length = huge ? RoundUp(bytes, kHugePage) + kHugePage : bytes;
  void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  m_blocks.push_back(Block{mapping, length});
  m_reserved += length;
  uint8_t* start = static_cast<uint8_t*>(mapping);
  if (huge) {
    start = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
#ifdef MADV_HUGEPAGE
    ::madvise(start, RoundUp(bytes, kHugePage), MADV_HUGEPAGE);
#endif
  }
  return start;
}
