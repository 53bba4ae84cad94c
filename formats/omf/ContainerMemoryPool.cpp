#include "formats/omf/ContainerMemoryPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct BlockHeader {
  uint32_t total;
  uint32_t spare;
};
static_assert(sizeof(BlockHeader) == ContainerMemoryPool::kHeaderSize);

BlockHeader* HeaderOf(void* address) {
  return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(address) - ContainerMemoryPool::kHeaderSize);
}

}  // namespace

ContainerMemoryPool::~ContainerMemoryPool() {
  while (m_blocks != nullptr) {
    Block* next = m_blocks->next;
    std::free(m_blocks);
    m_blocks = next;
  }
}

bool ContainerMemoryPool::Owns(const void* address) const {
  const uint8_t* p = static_cast<const uint8_t*>(address);
  for (const Block* b = m_blocks; b != nullptr; b = b->next) {
    if (p >= b->payload && p < b->payload + kBlockPayload) return true;
  }
  return false;
}

size_t ContainerMemoryPool::blockCount() const {
  size_t n = 0;
  for (const Block* b = m_blocks; b != nullptr; b = b->next) ++n;
  return n;
}

void* ContainerMemoryPool::AllocateSmall(size_t total) {
  if (total >= kSmallLimit || total < kHeaderSize) return nullptr;
  if (m_free[total] != nullptr) {
    void* address = m_free[total];
    std::memcpy(&m_free[total], address, sizeof(void*));
    HeaderOf(address)->spare = 0;
    return address;
  }
  // Room for the free-list link is kept even behind an empty request.
  size_t carved = (total + 7) & ~size_t(7);
  if (carved < kHeaderSize + sizeof(void*)) carved = kHeaderSize + sizeof(void*);
  if (m_blocks == nullptr || m_blocks->remaining < carved) {
    Block* block = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (block == nullptr) return nullptr;
    block->next = m_blocks;
    block->used = 0;
    block->remaining = kBlockPayload;
    m_blocks = block;
  }
  uint8_t* at = m_blocks->payload + m_blocks->used;
  m_blocks->used += carved;
  m_blocks->remaining -= carved;
  BlockHeader* header = reinterpret_cast<BlockHeader*>(at);
  header->total = uint32_t(total);
  header->spare = 0;
  return at + kHeaderSize;
}

void ContainerMemoryPool::Release(void* address, size_t total) {
  // A freed block holds the link to the next free block of its size.
  std::memcpy(address, &m_free[total], sizeof(void*));
  m_free[total] = address;
}

OmfContainerMemory::~OmfContainerMemory() { OmfFreeCtrMemory(this); }

void* OmfAllocMemory(OmfContainerMemory* container, size_t size) {
  if (size > SIZE_MAX - 64) return nullptr;
  const size_t total = size + ContainerMemoryPool::kHeaderSize;
  if (container == nullptr || total >= ContainerMemoryPool::kSmallLimit) {
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(total));
    if (raw == nullptr) return nullptr;
    BlockHeader* header = reinterpret_cast<BlockHeader*>(raw);
    header->total = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
    header->spare = 0;
    return raw + ContainerMemoryPool::kHeaderSize;
  }
  if (container->pool == nullptr) {
    container->pool = new (std::nothrow) ContainerMemoryPool();
    if (container->pool == nullptr) return nullptr;
  }
  return container->pool->AllocateSmall(total);
}

void OmfFreeMemory(OmfContainerMemory* container, void* address) {
  if (address == nullptr) return;
  BlockHeader* header = HeaderOf(address);
  ContainerMemoryPool* pool = container != nullptr ? container->pool : nullptr;
  const bool pooled = pool != nullptr && pool->Owns(header);
  if (pooled) {
    // Blocks of the pool only ever go back to its free lists.
    if (header->total < ContainerMemoryPool::kSmallLimit && header->total >= ContainerMemoryPool::kHeaderSize) {
      pool->Release(address, header->total);
    }
    return;
  }
  std::free(header);
}

void OmfFreeCtrMemory(OmfContainerMemory* container) {
  if (container == nullptr) return;
  delete container->pool;
  container->pool = nullptr;
}
