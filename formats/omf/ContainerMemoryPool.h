// Small-block memory for one container: requests whose total (request + an 8-byte
// header) is under 100 bytes are carved from 100,000-byte pool blocks and reused
// through exact-size free lists; larger ones, and every request with no container,
// go to the system allocator. The header lies in front of the address handed out.
#pragma once

#include <cstddef>
#include <cstdint>

class ContainerMemoryPool {
 public:
  static constexpr size_t kHeaderSize = 8;
  static constexpr size_t kSmallLimit = 100;  // totals below this are pooled
  static constexpr size_t kBlockPayload = 100000;

  ContainerMemoryPool() = default;
  ~ContainerMemoryPool();
  ContainerMemoryPool(const ContainerMemoryPool&) = delete;
  ContainerMemoryPool& operator=(const ContainerMemoryPool&) = delete;

  /// Whether `address` lies inside one of the pool's blocks.
  bool Owns(const void* address) const;
  size_t blockCount() const;

  // Used by the memory handlers below.
  void* AllocateSmall(size_t total);
  void Release(void* address, size_t total);

 private:
  struct Block {
    Block* next;
    size_t used;
    size_t remaining;
    uint8_t payload[kBlockPayload];
  };
  void* m_free[kSmallLimit] = {};
  Block* m_blocks = nullptr;
};

/// The per-container record the memory handlers hang the pool from.
struct OmfContainerMemory {
  ContainerMemoryPool* pool = nullptr;
  ~OmfContainerMemory();
};

/// AllocMemory: `size` bytes for `container` (null: session memory); null when
/// memory ran out.
void* OmfAllocMemory(OmfContainerMemory* container, size_t size);
/// FreeMemory.
void OmfFreeMemory(OmfContainerMemory* container, void* address);
/// FreeCtrMemory: releases the container's whole pool and detaches it.
void OmfFreeCtrMemory(OmfContainerMemory* container);
