#include "formats/omf/OmfRecordArena.h"

#include <sys/mman.h>

#include <algorithm>

namespace {

size_t RoundUp(size_t value, size_t step) { return (value + step - 1) / step * step; }

}  // namespace

namespace {

// Smaller blocks come from the heap, which has them at hand (a folder search opens
// many small files); larger ones are mapped, and unmapped whole.
constexpr size_t kMappedFrom = 1u << 20;

}  // namespace

OmfRecordArena::~OmfRecordArena() {
  for (const Block& block : m_blocks) {
    if (block.length >= kMappedFrom) {
      ::munmap(block.mapping, block.length);
    } else {
      ::operator delete(block.mapping);
    }
  }
}

void* OmfRecordArena::Take(size_t bytes) {
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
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
  // Huge pages are not asked for: where the kernel has to gather them first, that
  // costs more than the page faults they spare.
  void* mapping = nullptr;
  if (bytes >= kMappedFrom) {
    mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
  } else {
    mapping = ::operator new(bytes);
  }
  m_blocks.push_back(Block{mapping, bytes});
  m_reserved += bytes;
  return static_cast<uint8_t*>(mapping);
}
