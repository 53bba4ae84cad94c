// Memory for the records of one OMF file being read: a few large blocks handed out in
// order and given back all at once when the file closes. A file of a million clips
// holds millions of small records; taken one by one from the heap they cost a page
// fault for every few records and a walk over all of them to free them again.
//
// Blocks grow from 64 KiB to 64 MiB, so a small file takes little (and its blocks from
// the heap; from 1 MiB on they are mapped). A request larger than half a block gets a
// block of its own. Nothing is given back before the arena is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

class OmfRecordArena {
 public:
  static constexpr size_t kFirstBlock = 64u << 10;
  static constexpr size_t kLargestBlock = 64u << 20;
  static constexpr size_t kAlignment = 16;

  OmfRecordArena() = default;
  ~OmfRecordArena();
  OmfRecordArena(const OmfRecordArena&) = delete;
  OmfRecordArena& operator=(const OmfRecordArena&) = delete;

  /// From now on the allocators over this arena take their memory here. Called once,
  /// before anything is allocated through them.
  void Begin() { m_active = true; }
  bool active() const { return m_active; }

  /// `bytes` bytes aligned to kAlignment; throws std::bad_alloc when no memory is left.
  void* Take(size_t bytes);

  /// Bytes of the blocks taken from the system, and how many blocks.
  size_t reservedBytes() const { return m_reserved; }
  size_t blockCount() const { return m_blocks.size(); }

 private:
  struct Block {
    void* mapping;
    size_t length;
  };
  uint8_t* NewBlock(size_t bytes);

  std::vector<Block> m_blocks;
  uint8_t* m_next = nullptr;
  uint8_t* m_end = nullptr;
  size_t m_nextBlock = kFirstBlock;
  size_t m_reserved = 0;
  bool m_active = false;
};

/// An allocator over an arena once the arena is active, over the heap otherwise (and
/// without one). Memory taken from the arena is never given back one by one.
template <class T>
class OmfArenaAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  OmfArenaAllocator() noexcept = default;
  explicit OmfArenaAllocator(OmfRecordArena* arena) noexcept : m_arena(arena) {}
  template <class U>
  OmfArenaAllocator(const OmfArenaAllocator<U>& other) noexcept : m_arena(other.arena()) {}

  T* allocate(size_t n) {
    static_assert(alignof(T) <= OmfRecordArena::kAlignment);
    if (m_arena != nullptr && m_arena->active()) {
      if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
      return static_cast<T*>(m_arena->Take(n * sizeof(T)));
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (m_arena != nullptr && m_arena->active()) return;  // given back with the arena
    std::allocator<T>().deallocate(p, n);
  }

  OmfRecordArena* arena() const { return m_arena; }
  template <class U>
  bool operator==(const OmfArenaAllocator<U>& other) const {
    return m_arena == other.arena();
  }

 private:
  OmfRecordArena* m_arena = nullptr;
};
