// DiskCache: recently read pieces of video media kept in one large preallocated file on
// a local drive, so that media once read is read again from local disk.
//
// The file is a fixed set of equal slots. An in-memory table says what each slot holds
// (media identity, block number, a caller's tag) and when it was last used; a hash
// table of 10,000 buckets finds a block's slot; a low-priority thread builds the file
// and writes new blocks into it. Reads are served on the caller's thread. The tables
// live in memory only: after a restart every slot starts free.
//
// Two process-wide caches exist once configured: the DV cache (one DV frame a slot,
// 144,384 bytes) and the compressed-media cache (256 KiB pieces of compressed native
// files on network drives). Their files are kept in the program's base folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/HashTable.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class DFile;

/// The key and place of one cached block.
class DiskCacheBlockContents : public VObject {
 public:
  DiskCacheBlockContents() = default;
  DiskCacheBlockContents(const MediaGuid& identity, int32_t blockNumber, int32_t tag, int32_t slot)
      : identity(identity), blockNumber(blockNumber), tag(tag), slot(slot) {}
  const char* GetClassName() const override { return "DiskCacheBlockContents"; }
  /// The block number: blocks of one media spread over the buckets.
  uint32_t GetHashValue() const { return uint32_t(blockNumber); }
  /// Equal for the same identity and block number; ordered by identity, then block.
  int Compare(const VObject& other) const override;
  bool operator<(const DiskCacheBlockContents& other) const { return Compare(other) < 0; }
  bool operator==(const DiskCacheBlockContents& other) const { return Compare(other) == 0; }

  MediaGuid identity;
  int32_t blockNumber = 0;
  int32_t tag = 0;
  int32_t slot = -1;
};

class DiskCache : public VObject {
 public:
  enum State { kUnknown = 0, kIdle = 1, kBuilding = 2, kRead = 3, kWrite = 4 };
  static constexpr int32_t kBuckets = 10000;
  static constexpr int32_t kDvBlockSize = 144384;
  static constexpr int32_t kCompressedBlockSize = 262144;
  static constexpr int64_t kTooBigSlack = 8388608;
  static constexpr int32_t kChunkSize = 65536;

  DiskCache();
  ~DiskCache() override;
  const char* GetClassName() const override { return "DiskCache"; }

  /// Sets the cache up for `size` bytes of `blockSize` slots in the file at `path` (a
  /// path of the program's form) and starts the thread, which builds the file. False
  /// for a block size that is not a positive multiple of 512 or a size below one block.
  bool Configure(int32_t blockSize, const char16_t* path, int64_t size);
  /// Offers `blockCount` consecutive blocks (`firstBlock`, `firstBlock` + 1, ...) held
  /// one after another in `data`, `length` bytes in all, for storing; true when they
  /// were taken as the pending write.
  bool GrabItem(const uint8_t* data, int32_t length, int32_t blockCount, const MediaGuid& identity, int32_t firstBlock,
                int32_t tag);
  /// Copies the first `length` bytes of a cached block into `destination`; false when
  /// the block is not cached or the cache cannot serve now.
  bool GetItem(const MediaGuid& identity, int32_t blockNumber, int32_t tag, uint8_t* destination, int32_t length);
  /// The text of a state: "Unknown", "Idle", "Building Cache File", "Read", "Write",
  /// else "Error".
  static const char* StateName(int32_t state);

  void SetEnabled(bool on) { m_enabled.store(on); }
  bool IsEnabled() const { return m_enabled.load(); }
  bool IsFileReady() const { return m_fileReady.load(); }
  /// True while a write is pending or a transfer is under way.
  bool IsBusy();
  int32_t GetState() const { return m_state.load(); }
  float GetProgress() const { return m_progress.load(); }
  int64_t GetBlocksStored() const { return m_blocksStored.load(); }
  int64_t GetHits() const { return m_hits.load(); }
  int32_t GetNumBlocks() const { return m_numBlocks; }
  int32_t GetBlockSize() const { return m_blockSize; }
  int64_t GetFileSize() const { return m_fileSize; }
  const std::u16string& GetFileName() const { return m_fileName; }
  /// The slot that holds a block, -1 when none does.
  int32_t FindSlot(const MediaGuid& identity, int32_t blockNumber);
  /// The pauses of building the file: before it starts (10,000 ms) and after each
  /// chunk (10 ms). Tests shorten them; set before Configure.
  void SetBuildPauses(int32_t startMs, int32_t chunkMs) {
    m_startPauseMs = startMs;
    m_chunkPauseMs = chunkMs;
  }
  /// Wakes the thread for its next step.
  void Wake();
  /// Keeps the thread from writing the pending blocks (true) or lets it (false).
  void HoldWrites(bool hold) {
    m_holdWrites.store(hold);
    if (!hold) Wake();
  }

  /// The DV and compressed-media caches; null until configured.
  static DiskCache* GetDvCache();
  static DiskCache* GetCompressedCache();
  /// Puts a cache configured elsewhere in the compressed-media place (null: none).
  static void SetCompressedCache(const Ptr<DiskCache>& cache);
  /// Makes a process-wide cache of `sizeMiB` (0: 1024) in its file of the base folder,
  /// logs its line and enables it. False when the cache cannot be set up.
  static bool ConfigureDvDiskCache(int32_t sizeMiB);
  static bool ConfigureCompressedDiskCache(int32_t sizeMiB);
  /// The configured size for `sizeMiB` of `blockSize` slots: whole blocks.
  static int64_t RoundedSize(int32_t sizeMiB, int32_t blockSize);

 private:
  class Thread;
  friend class Thread;
  struct SlotRecord {
    MediaGuid identity;
    int32_t blockNumber = 0;
    int32_t tag = 0;
  };

  void Step();
  bool CreateFileAndOpen();
  void WritePendingBlocks();
  int32_t ChooseSlot();
  bool Sleep(int32_t ms);

  std::u16string m_fileName;
  int64_t m_fileSize = 0;
  int32_t m_numBlocks = 0;
  int32_t m_blockSize = 0;
  bool m_unbuffered = false;
  std::unique_ptr<DFile> m_file;
  std::recursive_mutex m_tableLock;  // the tables, the pending write and the busy flag
  std::mutex m_fileLock;             // each seek with its transfer; taken after m_tableLock
  bool m_busy = false;
  MediaGuid m_pendingIdentity;
  int32_t m_pendingNext = 0;
  int32_t m_pendingTag = 0;
  int32_t m_pendingLength = 0;
  int32_t m_pendingBlocks = 0;
  uint8_t* m_pendingData = nullptr;  // 4096-aligned
  std::size_t m_pendingCapacity = 0;
  HashTable<Ptr<DiskCacheBlockContents>, kBuckets> m_blockTable;
  std::vector<SlotRecord> m_slotTable;
  std::vector<int64_t> m_slotTimes;
  std::unique_ptr<Thread> m_thread;
  std::atomic<bool> m_fileReady{false};
  std::atomic<bool> m_enabled{false};
  std::atomic<int64_t> m_blocksStored{0};
  std::atomic<int64_t> m_hits{0};
  std::atomic<int32_t> m_state{kUnknown};
  std::atomic<float> m_progress{0.0f};
  std::atomic<bool> m_holdWrites{false};
  int32_t m_startPauseMs = 10000;
  int32_t m_chunkPauseMs = 10;
};
