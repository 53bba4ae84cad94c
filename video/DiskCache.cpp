#include "video/DiskCache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/DFile.h"
#include "base/Log.h"
#include "base/PausableAutoThread.h"
#include "base/PerformanceTimer.h"
#include "base/SyncEvent.h"
#include "runtime/AppFolders.h"

namespace {

constexpr std::size_t kAlign = 4096;

std::size_t RoundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

uint8_t* AllocateAligned(std::size_t bytes) {
  return static_cast<uint8_t*>(std::aligned_alloc(kAlign, RoundUp(std::max<std::size_t>(bytes, 1), kAlign)));
}

Ptr<DiskCache> g_dvCache;
Ptr<DiskCache> g_compressedCache;

}  // namespace

int DiskCacheBlockContents::Compare(const VObject& other) const {
  const auto& o = static_cast<const DiskCacheBlockContents&>(other);
  if (identity < o.identity) return -1;
  if (o.identity < identity) return 1;
  return blockNumber < o.blockNumber ? -1 : blockNumber > o.blockNumber ? 1 : 0;
}

/// Builds the file and writes pending blocks, every 10 s or when woken.
class DiskCache::Thread : public PausableAutoThread {
 public:
  explicit Thread(DiskCache& cache) : PausableAutoThread("DiskCacheThread", -2), m_cache(cache) {}
  ~Thread() override { Stop(); }
  void Signal() { Wake(); }
  SyncEvent stopping{false};

 protected:
  void DoWork() override { m_cache.Step(); }
  uint32_t GetWorkInterval() override { return 10000; }

 private:
  DiskCache& m_cache;
};

DiskCache::DiskCache() = default;

DiskCache::~DiskCache() {
  if (m_thread) {
    m_thread->stopping.Set();
    m_thread.reset();
  }
  if (m_file) m_file->Close();
  std::free(m_pendingData);
}

const char* DiskCache::StateName(int32_t state) {
  switch (state) {
    case kUnknown: return "Unknown";
    case kIdle: return "Idle";
    case kBuilding: return "Building Cache File";
    case kRead: return "Read";
    case kWrite: return "Write";
    default: return "Error";
  }
}

int64_t DiskCache::RoundedSize(int32_t sizeMiB, int32_t blockSize) {
  const int64_t bytes = int64_t(sizeMiB) * 1048576;
  return (bytes + blockSize - 1) / blockSize * blockSize;
}

DiskCache* DiskCache::GetDvCache() { return g_dvCache.get(); }
DiskCache* DiskCache::GetCompressedCache() { return g_compressedCache.get(); }
void DiskCache::SetCompressedCache(const Ptr<DiskCache>& cache) { g_compressedCache = cache; }

bool DiskCache::ConfigureDvDiskCache(int32_t sizeMiB) {
  if (sizeMiB <= 0) sizeMiB = 1024;
  Ptr<DiskCache> cache(new DiskCache());
  if (!cache->Configure(kDvBlockSize, GetBaseFolder(u"orvixDvcache.ccc"), RoundedSize(sizeMiB, kDvBlockSize)))
    return false;
  g_dvCache = cache;
  LogMessage("DiskCache Configure finished");
  cache->SetEnabled(true);
  return true;
}

bool DiskCache::ConfigureCompressedDiskCache(int32_t sizeMiB) {
  if (sizeMiB <= 0) sizeMiB = 1024;
  Ptr<DiskCache> cache(new DiskCache());
  if (!cache->Configure(kCompressedBlockSize, GetBaseFolder(u"orvixCcache.ccc"),
                        RoundedSize(sizeMiB, kCompressedBlockSize)))
    return false;
  g_compressedCache = cache;
  LogMessage("C DiskCache Configure finished");
  cache->SetEnabled(true);
  return true;
}

bool DiskCache::Configure(int32_t blockSize, const char16_t* path, int64_t size) {
  if (m_thread || path == nullptr || blockSize <= 0 || blockSize % 512 != 0 || size < blockSize ||
      size / blockSize > INT32_MAX / 2)
    return false;
  m_fileReady = false;
  m_fileName = path;
  m_fileSize = size;
  m_blockSize = blockSize;
  m_numBlocks = int32_t(size / blockSize);
  // Unbuffered transfers need slots on whole 4096-byte pages.
  m_unbuffered = blockSize % int32_t(kAlign) == 0;
  std::free(m_pendingData);
  m_pendingCapacity = std::size_t(blockSize);
  m_pendingData = AllocateAligned(m_pendingCapacity);
  if (m_pendingData == nullptr) return false;
  m_slotTable.assign(std::size_t(m_numBlocks), SlotRecord());
  m_slotTimes.assign(std::size_t(m_numBlocks), 0);
  m_blockTable.RemoveAll();
  m_file = std::make_unique<DFile>();
  m_thread = std::make_unique<Thread>(*this);
  m_thread->Start();
  return true;
}

void DiskCache::Wake() {
  if (m_thread) m_thread->Signal();
}

bool DiskCache::Sleep(int32_t ms) { return !m_thread->stopping.Wait(uint32_t(std::max(ms, 0))); }

bool DiskCache::IsBusy() {
  std::lock_guard<std::recursive_mutex> hold(m_tableLock);
  return m_busy;
}

bool DiskCache::CreateFileAndOpen() {
  m_state = kBuilding;
  m_file->Close();
  if (!Sleep(m_startPauseMs)) return false;
  const char16_t* path = m_fileName.c_str();
  if (DFile::Exists(path)) {
    const int64_t length = DFile::GetFileLength(path);
    if (length < m_fileSize) {
      DFile::Delete(path);
    } else if (length > m_fileSize) {
      const int64_t excess = length - m_fileSize;
      if (excess < kTooBigSlack) {
        LogMessage("Cache file too big by %I64d - but we're going with it", excess);
      } else {
        LogMessage("Cache file too big by %I64d - deleting it", excess);
        DFile::Delete(path);
      }
    }
  }
  if (!DFile::Exists(path)) {
    DFile out;
    if (!out.Open(path, 2 | 0x10, true)) {
      LogMessage("DiskCache::CreateFileAndOpen - cant open file");
      return false;
    }
    // Whole chunks until the size is reached: the file may end up to a chunk longer.
    const std::size_t chunk = std::size_t(std::min<int64_t>(kChunkSize, m_fileSize));
    uint8_t* zeros = AllocateAligned(chunk);
    if (zeros == nullptr) return false;
    std::memset(zeros, 0, chunk);
    int64_t written = 0;
    bool ok = true;
    while (written < m_fileSize) {
      if (m_thread->stopping.IsSet()) {
        LogMessage("have to abandon current task and I havent finished yet !");
        ok = false;
        break;
      }
      m_progress = float(double(written) / double(m_fileSize));
      if (!out.Write(zeros, uint32_t(chunk))) {
        LogMessage("Write to cache File failed");
        Sleep(10000);
        ok = false;
        break;
      }
      written += int64_t(chunk);
      Sleep(m_chunkPauseMs);
    }
    std::free(zeros);
    out.Close();
    if (!ok) return false;
  }
  if (!m_file->Open(path, 5 | (m_unbuffered ? 0x10 : 0), true)) {
    LogMessage("DiskCache::Configure- cant open file");
    return false;
  }
  m_fileReady = true;
  m_state = kIdle;
  return true;
}

void DiskCache::Step() {
  if (!m_fileReady.load()) {
    if (!CreateFileAndOpen()) {
      LogMessage("CreateFileAndOpen failed");
      return;
    }
  }
  bool pending;
  {
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    pending = m_busy && !m_pendingIdentity.IsNull() && m_pendingLength != 0 && m_pendingBlocks != 0;
  }
  // The pending write changes only while not busy, so it is read here unlocked.
  if (pending && !m_holdWrites.load()) WritePendingBlocks();
}

int32_t DiskCache::ChooseSlot() {
  int32_t oldest = 0;
  for (int32_t i = 0; i < m_numBlocks; ++i) {
    if (m_slotTable[std::size_t(i)].identity.IsNull()) return i;
    if (m_slotTimes[std::size_t(i)] < m_slotTimes[std::size_t(oldest)]) oldest = i;
  }
  return oldest;
}

int32_t DiskCache::FindSlot(const MediaGuid& identity, int32_t blockNumber) {
  std::lock_guard<std::recursive_mutex> hold(m_tableLock);
  Ptr<DiskCacheBlockContents> key(new DiskCacheBlockContents(identity, blockNumber, 0, -1));
  HashTable<Ptr<DiskCacheBlockContents>, kBuckets>::Position at;
  if (!m_blockTable.Find(key, at)) return -1;
  Ptr<DiskCacheBlockContents> found = m_blockTable.GetAt(at);
  return found ? found->slot : -1;
}

void DiskCache::WritePendingBlocks() {
  using Position = HashTable<Ptr<DiskCacheBlockContents>, kBuckets>::Position;
  for (int32_t i = 0; i < m_pendingBlocks; ++i) {
    int32_t slot;
    {
      std::lock_guard<std::recursive_mutex> hold(m_tableLock);
      Ptr<DiskCacheBlockContents> key(new DiskCacheBlockContents(m_pendingIdentity, m_pendingNext, 0, -1));
      Position at;
      if (m_blockTable.Find(key, at)) {
        ++m_pendingNext;
        continue;
      }
      slot = ChooseSlot();
      SlotRecord& old = m_slotTable[std::size_t(slot)];
      if (!old.identity.IsNull()) {
        Ptr<DiskCacheBlockContents> oldKey(new DiskCacheBlockContents(old.identity, old.blockNumber, 0, -1));
        Position oldAt;
        if (!m_blockTable.Find(oldKey, oldAt)) {
          LogMessage("Serious error = couldnt find an existing slot that we needed to remove");
        } else if (!m_blockTable.Remove(oldAt)) {
          LogMessage("Error didnt remove item");
        }
      }
      old = SlotRecord();
      m_slotTimes[std::size_t(slot)] = GetMillisecondTime();
    }
    {
      std::lock_guard<std::mutex> hold(m_fileLock);
      if (!m_file->Seek(int64_t(slot) * m_blockSize)) {
        LogMessage("Error couldnt seek file");
      } else if (!m_file->Write(m_pendingData + std::size_t(i) * m_blockSize, uint32_t(m_blockSize))) {
        LogMessage("DiskCache - Error couldnt write block");
        continue;  // the slot stays free
      }
    }
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    Ptr<DiskCacheBlockContents> entry(new DiskCacheBlockContents(m_pendingIdentity, m_pendingNext, m_pendingTag, slot));
    ++m_pendingNext;
    m_blockTable.Insert(entry);
    SlotRecord& record = m_slotTable[std::size_t(slot)];
    record.identity = entry->identity;
    record.blockNumber = entry->blockNumber;
    record.tag = entry->tag;
    m_slotTimes[std::size_t(slot)] = GetMillisecondTime();
  }
  std::lock_guard<std::recursive_mutex> hold(m_tableLock);
  m_busy = false;
  m_pendingIdentity.Clear();
}

bool DiskCache::GrabItem(const uint8_t* data, int32_t length, int32_t blockCount, const MediaGuid& identity,
                         int32_t firstBlock, int32_t tag) {
  if (!m_enabled.load() || !m_fileReady.load()) return false;
  if (data == nullptr || length <= 0 || blockCount <= 0 || blockCount > m_numBlocks ||
      int64_t(length) > int64_t(m_blockSize) * blockCount) {
    LogMessage("DiskCache::GrabItem() - Error dataSize %d is bigger than %d", length,
               int(std::min<int64_t>(int64_t(m_blockSize) * std::max(blockCount, 0), INT32_MAX)));
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_tableLock);
    if (m_busy || FindSlot(identity, firstBlock) >= 0) return false;
    const std::size_t needed = std::size_t(m_blockSize) * std::size_t(blockCount);
    if (needed > m_pendingCapacity) {
      uint8_t* grown = AllocateAligned(needed);
      if (grown == nullptr) return false;
      std::free(m_pendingData);
      m_pendingData = grown;
      m_pendingCapacity = needed;
    }
    m_busy = true;
    m_pendingIdentity.Clear();
    m_pendingBlocks = blockCount;
    std::memcpy(m_pendingData, data, std::size_t(length));
    std::memset(m_pendingData + length, 0, needed - std::size_t(length));
    m_pendingLength = length;
    m_pendingIdentity = identity;
    m_pendingNext = firstBlock;
    m_pendingTag = tag;
  }
  Wake();
  ++m_blocksStored;
  m_state = kWrite;
  return true;
}

bool DiskCache::GetItem(const MediaGuid& identity, int32_t blockNumber, int32_t /*tag*/, uint8_t* destination,
                        int32_t length) {
  if (!m_enabled.load() || !m_fileReady.load()) return false;
  if (destination == nullptr || length <= 0 || m_blockSize < length) {
    LogMessage("DiskCache::GrabItem() - Error dataSize %d is bigger than %d", length, m_blockSize);
    return false;
  }
  std::unique_lock<std::recursive_mutex> table(m_tableLock);
  if (m_busy) {
    LogMessage("Retrieve cancelled because file busy");
    return false;
  }
  const int32_t slot = FindSlot(identity, blockNumber);
  if (slot < 0) return false;
  std::unique_lock<std::mutex> file(m_fileLock);
  m_busy = true;
  table.unlock();
  // Unbuffered reads take whole aligned blocks into aligned memory.
  const bool direct = !m_unbuffered || (length == m_blockSize && reinterpret_cast<uintptr_t>(destination) % kAlign == 0 &&
                                        m_blockSize % int32_t(kAlign) == 0);
  bool ok = m_file->Seek(int64_t(slot) * m_blockSize);
  if (ok && direct) {
    ok = m_file->Read(destination, uint32_t(length)) == uint32_t(length);
  } else if (ok) {
    uint8_t* whole = AllocateAligned(std::size_t(m_blockSize));
    ok = whole != nullptr && m_file->Read(whole, uint32_t(m_blockSize)) >= uint32_t(length);
    if (ok) std::memcpy(destination, whole, std::size_t(length));
    std::free(whole);
  }
  file.unlock();
  table.lock();
  m_slotTimes[std::size_t(slot)] = GetMillisecondTime();
  m_busy = false;
  table.unlock();
  if (!ok) return false;
  ++m_hits;
  m_state = kRead;
  return true;
}
