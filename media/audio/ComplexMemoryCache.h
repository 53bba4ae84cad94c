// ComplexMemoryCache: the process-wide memory cache of fixed-size blocks of sound
// files, behind the wave sounds' SampleBlockCache interface.
//
// One aligned memory area is cut into slots of one block each. A block is known by
// its sound's MediaGuid and its number within the sound (SampleBlockKey); an index of
// 1,000 buckets, each a sorted tree of entries, finds the slot that holds it. A store
// takes an empty slot, or else the one used longest ago; several readers may copy one
// slot at once, and a slot being stored is never read.
//
// Thread use: GetItem and GrabItem are called from every reading thread at once. The
// index, the slot tables and the counters change under the cache's lock; block copies
// run without it, fenced by the slot's reader count and writing mark. SetSize may run
// beside readers only with the same sizes (it then keeps the memory area); Configure,
// Remove and a SetSize that changes the sizes run while no sound is read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/HashTable.h"
#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/SyncEvent.h"
#include "base/VObject.h"
#include "media/audio/SampleBlockCache.h"
#include "media/store/MediaGuid.h"

/// The index entry of one cached block.
class ComplexMemoryCacheBlockContents : public VObject {
 public:
  ComplexMemoryCacheBlockContents() = default;
  ComplexMemoryCacheBlockContents(const MediaGuid& guid, int32_t offset, int32_t ownerThread, int32_t slot)
      : guid(guid), offset(offset), ownerThread(ownerThread), slot(slot) {}

  /// "ComplexMemoryCacheBlockContents".
  const char* GetClassName() const override;
  /// The block's number: it picks the index bucket.
  int32_t GetHashKey() const { return offset; }
  uint32_t GetHashValue() const { return static_cast<uint32_t>(offset); }

  /// Entries are equal with the same guid and offset, and order by guid, then offset.
  bool operator==(const ComplexMemoryCacheBlockContents& other) const {
    return guid == other.guid && offset == other.offset;
  }
  bool operator<(const ComplexMemoryCacheBlockContents& other) const {
    return guid != other.guid ? guid < other.guid : offset < other.offset;
  }

  MediaGuid guid;
  int32_t offset = 0;
  int32_t ownerThread = 0;
  int32_t slot = -1;
};

class ComplexMemoryCache : public VObject, public SampleBlockCache {
 public:
  /// Bytes of a block of the process-wide cache (192 KiB).
  static constexpr int32_t kBlockSize = 196608;
  static constexpr int kBuckets = 1000;

  ComplexMemoryCache();
  ~ComplexMemoryCache() override;
  ComplexMemoryCache(const ComplexMemoryCache&) = delete;
  ComplexMemoryCache& operator=(const ComplexMemoryCache&) = delete;

  /// "ComplexMemoryCache".
  const char* GetClassName() const override;

  /// Makes a new cache of at least `megabytes` MiB (whole blocks) the process-wide
  /// one, installs it for the wave sounds and enables it.
  static void Configure(int32_t megabytes);
  /// The process-wide cache, or null.
  static Ptr<ComplexMemoryCache> GetCache();
  /// Uninstalls and drops the process-wide cache.
  static void Remove();

  // SampleBlockCache ---------------------------------------------------------------
  bool IsEnabled() const override { return m_enabled.load(std::memory_order_acquire); }
  void SetEnabled(bool enabled) override { m_enabled.store(enabled, std::memory_order_release); }
  int32_t GetBlockSize() const override;
  int64_t GetTotalBytes() const override;
  /// Copies min(bytes, block size) bytes of the block into `destination`; false on a
  /// miss, when disabled, when more than a block is asked, or when the slot is being
  /// stored just now.
  bool GetItem(void* destination, int32_t bytes, const SampleBlockKey& key) override;
  /// Stores min(bytes, block size) bytes as the block; false when disabled, already
  /// cached, larger than a block, or when no slot can be had.
  bool GrabItem(const void* source, int32_t bytes, const SampleBlockKey& key) override;
  /// Sizes the cache and empties it. Always true.
  bool SetSize(int64_t totalBytes, int32_t blockSize) override;

  /// The slot a store should use (lock held): an empty idle slot, else the idle slot
  /// used longest ago; -1 when every slot is busy.
  int32_t GetFreeSlot();

  int32_t GetSlotCount() const;
  int64_t GetStoreCount() const { return m_storeCount.load(std::memory_order_relaxed); }
  int64_t GetHitCount() const { return m_hitCount.load(std::memory_order_relaxed); }
  /// Set (automatic reset) after every store and every hit.
  SyncEvent& GetActivityEvent() { return m_activity; }

 private:
  struct SlotState {
    int64_t lastUse = 0;
    int32_t readers = 0;
    bool writing = false;
  };
  using Index = HashTable<Ptr<ComplexMemoryCacheBlockContents>, kBuckets>;

  bool FindLocked(const MediaGuid& guid, int32_t offset, Ptr<ComplexMemoryCacheBlockContents>& entry,
                  Index::Position& position);
  uint8_t* SlotData(int32_t slot) const { return m_blocks + int64_t(slot) * m_blockSize; }

  mutable KriticalSection m_lock;
  int64_t m_totalBytes = 0;
  int32_t m_slotCount = 0;
  int32_t m_blockSize = 0;
  uint8_t* m_blocks = nullptr;  // 4,096-byte aligned, m_totalBytes long
  Ptr<Index> m_index;
  std::vector<SampleBlockKey> m_slotIds;  // null guid: empty slot
  std::vector<SlotState> m_slotStates;
  SyncEvent m_activity{true};
  std::atomic<bool> m_enabled{false};
  std::atomic<int64_t> m_storeCount{0};
  std::atomic<int64_t> m_hitCount{0};
  bool m_sized = false;
};
