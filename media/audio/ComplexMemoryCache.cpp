/*
 * Keeps blocks of sound files in one memory area cut into equal slots, and replaces the slot used
 * longest ago when none is empty. GrabItem and GetItem both work in two locked steps with the copy
 * between them: the first finds and marks a slot, the second clears the mark and publishes the
 * result. m_slotIds and the index describe the same contents from two sides, slot to key and key
 * to slot, and must change together. Configure and Remove swap the process-wide instance under a
 * separate mutex.
 */
#include "media/audio/ComplexMemoryCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/AutoLockCS.h"
#include "base/FastMemory.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/OsThread.h"

namespace {

constexpr std::size_t kAreaAlignment = 4096;

// The process-wide cache. Replaced only while no sound is read (see the header).
std::mutex g_instanceMutex;
Ptr<ComplexMemoryCache> g_instance;

// Use stamps order the slots by their last use. A counter rather than the millisecond
// clock: many blocks are stored and read within one millisecond, and ties would let a
// block just read be replaced before older ones.
std::atomic<int64_t> g_useStamp{0};
// The first stamp is 1, so a slot whose lastUse is 0 counts as older than one that was ever used.
// Relaxed order is enough, as the stamps are stored and compared under the cache's lock.
int64_t NextUseStamp() { return g_useStamp.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace

const char* ComplexMemoryCacheBlockContents::GetClassName() const { return "ComplexMemoryCacheBlockContents"; }

ComplexMemoryCache::ComplexMemoryCache() : m_index(new Index()) {}

ComplexMemoryCache::~ComplexMemoryCache() { std::free(m_blocks); }

const char* ComplexMemoryCache::GetClassName() const { return "ComplexMemoryCache"; }

// The new cache is sized and enabled before it is published. Sizes round up to whole blocks: 100
// MiB is 533.3 blocks, so 534 are made. Zero or a negative number gives a cache with no slots,
// where each store and lookup fails.
void ComplexMemoryCache::Configure(int32_t megabytes) {
  Ptr<ComplexMemoryCache> cache(new ComplexMemoryCache());
  const int64_t wanted = int64_t(std::max(megabytes, 0)) * 1048576;
  const int64_t blocks = (wanted + kBlockSize - 1) / kBlockSize;
  cache->SetSize(blocks * kBlockSize, kBlockSize);
  LogMessage("Cache Configure finished");
  cache->SetEnabled(true);
  // Declared outside the locked block so that the former cache is released after the mutex, and
  // after the wave sounds' pointer has moved to the new one.
  Ptr<ComplexMemoryCache> old;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    old = g_instance;
    g_instance = cache;
    SetSampleBlockCache(cache.get());
  }
}

Ptr<ComplexMemoryCache> ComplexMemoryCache::GetCache() {
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  return g_instance;
}

void ComplexMemoryCache::Remove() {
  // Declared before the lock, so it is destroyed after the unlock and the memory area is not freed
  // under the mutex.
  Ptr<ComplexMemoryCache> old;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (GetSampleBlockCache() == static_cast<SampleBlockCache*>(g_instance.get())) SetSampleBlockCache(nullptr);
  old = g_instance;
  g_instance = nullptr;
}

int32_t ComplexMemoryCache::GetBlockSize() const {
  AutoLockCS lock(m_lock);
  return m_blockSize;
}

int64_t ComplexMemoryCache::GetTotalBytes() const {
  AutoLockCS lock(m_lock);
  return m_totalBytes;
}

int32_t ComplexMemoryCache::GetSlotCount() const {
  AutoLockCS lock(m_lock);
  return m_slotCount;
}

bool ComplexMemoryCache::SetSize(int64_t totalBytes, int32_t blockSize) {
  AutoLockCS lock(m_lock);
  totalBytes = std::max<int64_t>(totalBytes, 0);
  blockSize = std::max<int32_t>(blockSize, 0);
  const int64_t slots = blockSize > 0 ? totalBytes / blockSize : 0;
  // A failed allocation records a total of 0, so asking again for the same size does not match and
  // tries the allocation again.
  const bool sameShape = m_sized && totalBytes == m_totalBytes && blockSize == m_blockSize;
  if (!sameShape) {
    std::free(m_blocks);
    m_blocks = nullptr;
    // std::aligned_alloc wants a size that is a multiple of the alignment: 10,000 bytes become
    // 12,288. The old area is freed first, so the two are never held together.
    const std::size_t area = std::size_t((totalBytes + kAreaAlignment - 1) / kAreaAlignment * kAreaAlignment);
    if (area > 0) m_blocks = static_cast<uint8_t*>(std::aligned_alloc(kAreaAlignment, area));
    if (m_blocks == nullptr && area > 0) {
      LogMessage("ComplexMemoryCache::SetSize - could not allocate %I64d bytes", totalBytes);
      totalBytes = 0;
    }
    m_totalBytes = totalBytes;
    m_blockSize = blockSize;
    // Bytes left over after the last whole block belong to no slot. Without memory the count is 0,
    // and the call still returns true.
    m_slotCount = m_blocks != nullptr ? int32_t(std::min<int64_t>(slots, INT32_MAX)) : 0;
    m_slotStates.assign(size_t(m_slotCount), SlotState());
  } else {
    // The same area: copies running beside this call keep their slot marks; only the
    // identities and the ages are forgotten.
    for (SlotState& state : m_slotStates) state.lastUse = 0;
  }
  // Identities and index are emptied together; a slot id without its entry would make a later
  // store report a serious error.
  m_slotIds.assign(size_t(m_slotCount), SampleBlockKey());
  m_index->RemoveAll();
  m_sized = true;
  return true;
}

int32_t ComplexMemoryCache::GetFreeSlot() {
  // GrabItem already holds this lock when it calls, so m_lock has to allow a second entry by the
  // same thread.
  AutoLockCS lock(m_lock);
  int32_t oldest = -1;
  for (int32_t s = 0; s < m_slotCount; ++s) {
    const SlotState& state = m_slotStates[size_t(s)];
    // A slot being read is never chosen: storing over it would hand its readers
    // another block's bytes.
    if (state.writing || state.readers > 0) continue;
    // An empty slot wins at once, whatever its stamp, so a slot left by an abandoned store is used
    // again before any block is pushed out.
    if (m_slotIds[size_t(s)].guid.IsNull()) return s;
    if (oldest < 0 || state.lastUse < m_slotStates[size_t(oldest)].lastUse) oldest = s;
  }
  return oldest;
}

bool ComplexMemoryCache::FindLocked(const MediaGuid& guid, int32_t offset, Ptr<ComplexMemoryCacheBlockContents>& entry,
                                    Index::Position& position) {
  // Equality looks at guid and offset alone, so the probe's thread 0 and slot -1 play no part in
  // the search.
  Ptr<ComplexMemoryCacheBlockContents> probe(new ComplexMemoryCacheBlockContents(guid, offset, 0, -1));
  if (!m_index->Find(probe, position)) return false;
  entry = m_index->GetAt(position);
  return true;
}

bool ComplexMemoryCache::GrabItem(const void* source, int32_t bytes, const SampleBlockKey& key) {
  if (!IsEnabled()) return false;
  AutoLockCS lock(m_lock);
  if (bytes > m_blockSize) {
    LogMessage("ComplexMemoryCache::GrabItem() - Error dataSize %d is bigger than %d", bytes, m_blockSize);
    return false;
  }
  if (bytes != m_blockSize) LogMessage("ComplexMemoryCache::GrabItem() - dataSize %d is not the same %d", bytes, m_blockSize);
  if (source == nullptr || bytes < 0 || key.guid.IsNull()) return false;

  Ptr<ComplexMemoryCacheBlockContents> entry;
  Index::Position position;
  // Checked before a slot is chosen, so storing a block twice does not push out another one.
  if (FindLocked(key.guid, key.offset, entry, position)) return false;

  const int32_t slot = GetFreeSlot();
  if (slot < 0 || slot >= m_slotCount) {
    LogMessage("ComplexMemoryCache::GrabItem() Invalid slot");
    return false;
  }
  // The old block leaves the index before its bytes are overwritten; otherwise a reader could find
  // the old key and copy the new data.
  const SampleBlockKey previous = m_slotIds[size_t(slot)];
  if (!previous.guid.IsNull()) {
    Ptr<ComplexMemoryCacheBlockContents> old;
    Index::Position oldPosition;
    if (!FindLocked(previous.guid, previous.offset, old, oldPosition)) {
      LogMessage("Serious error = couldnt find an existing slot that we needed to remove");
    } else if (!m_index->Remove(oldPosition)) {
      LogMessage("Error didnt remove item");
    }
  }
  m_slotIds[size_t(slot)] = SampleBlockKey();
  // This reference and the data pointer are used after the unlock. They stay valid because a
  // SetSize with the same sizes neither resizes the states nor moves the area.
  SlotState& state = m_slotStates[size_t(slot)];
  state.lastUse = NextUseStamp();
  state.writing = true;
  uint8_t* data = SlotData(slot);
  const int32_t blockSize = m_blockSize;
  lock.Unlock();

  const size_t length = size_t(std::min(bytes, blockSize));
  FastMemCopy(data, source, length);
  if (std::memcmp(data, source, length) != 0) LogMessage("---->ERRR memcmp err");

  AutoLockCS relock(m_lock);
  state.writing = false;
  const int32_t thread = int32_t(plat::CurrentThreadId());
  // Two threads may both miss the same key and fill different slots. The later one gives up here,
  // and its slot, whose id is still null, counts as empty again.
  if (FindLocked(key.guid, key.offset, entry, position)) {
    LogMessage("ComplexMemoryCache::GrabItem: Found an item I was about to insert. Probably another thread %d %d", thread,
               entry->ownerThread);
    return false;
  }
  m_index->Insert(Ptr<ComplexMemoryCacheBlockContents>(new ComplexMemoryCacheBlockContents(key.guid, key.offset, thread, slot)));
  m_slotIds[size_t(slot)] = key;
  state.lastUse = NextUseStamp();
  relock.Unlock();
  // Set after the unlock, so a thread woken by it does not at once wait for this lock.
  m_activity.Set();
  m_storeCount.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool ComplexMemoryCache::GetItem(void* destination, int32_t bytes, const SampleBlockKey& key) {
  if (!IsEnabled()) return false;
  AutoLockCS lock(m_lock);
  if (bytes > m_blockSize || bytes < 0 || destination == nullptr) return false;
  Ptr<ComplexMemoryCacheBlockContents> entry;
  Index::Position position;
  if (!FindLocked(key.guid, key.offset, entry, position)) return false;
  if (!entry) {
    LogMessage("GetItem ERROR");
    return false;
  }
  const int32_t slot = entry->slot;
  if (slot == -1) return false;
  if (slot < 0 || slot >= m_slotCount) {
    LogMessage("Error - illegal slot %d", slot);
    return false;
  }
  SlotState& state = m_slotStates[size_t(slot)];
  // A store drops the old entry before it sets this mark and inserts the new one after clearing
  // it, so this is a second guard behind the index.
  if (state.writing) {
    LogMessage("Wanted to read from a slot - but someone already has it");
    return false;
  }
  // Keeps GetFreeSlot off this slot during the copy. It is a count, not a flag, so that one reader
  // finishing does not release the slot under another.
  ++state.readers;
  const uint8_t* data = SlotData(slot);
  lock.Unlock();

  // A store never takes a slot that has readers, so the copy runs undisturbed.
  FastMemCopy(destination, data, size_t(bytes));

  AutoLockCS relock(m_lock);
  // Every path after the increment must reach this line; a count left above 0 would bar the slot
  // from reuse until a SetSize with other sizes.
  --state.readers;
  state.lastUse = NextUseStamp();
  relock.Unlock();
  m_hitCount.fetch_add(1, std::memory_order_relaxed);
  m_activity.Set();
  return true;
}
