// SampleBlockCache: what the wave sounds need of the process-wide block cache of
// sample data.
//
// The cache holds fixed-size blocks of sound files, each known by the media identity
// of its sound and the block's number. The wave sounds ask it for a block before
// reading the file and offer it every whole block they read. No cache is installed
// until the program configures one; the wave sounds then read their files directly.
//
// Thread use: the installed cache is called from every reading thread at once and
// must lock for itself. Install and remove it while no sound is being read.
#pragma once

#include <cstdint>

#include "media/store/MediaGuid.h"

/// The identity of one block: the sound's identity and the block's number.
struct SampleBlockKey {
  MediaGuid guid;
  int32_t offset = 0;  ///< the block's number within its sound
  int32_t extra = 0;   ///< kept with the block, never compared
};

class SampleBlockCache {
 public:
  virtual ~SampleBlockCache() = default;
  virtual bool IsEnabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  /// Bytes of one block.
  virtual int32_t GetBlockSize() const = 0;
  virtual int64_t GetTotalBytes() const = 0;
  /// Copies the block into `destination` (`bytes` at most a block); true on a hit.
  virtual bool GetItem(void* destination, int32_t bytes, const SampleBlockKey& key) = 0;
  /// Stores `bytes` of `source` as the block; true when it was stored.
  virtual bool GrabItem(const void* source, int32_t bytes, const SampleBlockKey& key) = 0;
  /// Empties the cache and sets its size.
  virtual bool SetSize(int64_t totalBytes, int32_t blockSize) = 0;
};

/// The installed cache, or null.
SampleBlockCache* GetSampleBlockCache();
/// Installs `cache` (not owned); null removes it.
void SetSampleBlockCache(SampleBlockCache* cache);
