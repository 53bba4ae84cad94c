// MediaGuidIndex: the entries of one of the data source manager's media trees by
// identity, in a flat table, for the lookups of media already known.
//
// The tree keeps the entries in identity order for the walks over them; a lookup in
// it reads a node and then its element on every level. The index holds the identity
// and the entry's media beside each other in one slot of an open-addressed table
// (linear probing, at most half full, removal by moving the slots after it back), so
// a lookup reads one slot, mostly one cache line. The owner changes the index with the
// tree, under the same lock: it holds no reference of its own, the tree does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/store/MediaGuid.h"

class VMedia;

class MediaGuidIndex {
 public:
  /// Enters `media` (may be null) for `guid`, replacing what the identity had; `near`
  /// is memory a lookup will go on to touch (the media's count record), fetched ahead
  /// by FindAndFetch. False when the table could not grow (nothing changed).
  bool Insert(const MediaGuid& guid, VMedia* media, const void* near = nullptr);
  /// Makes room for `count` identities, so that inserting up to that many cannot fail;
  /// false when the table could not grow.
  bool Reserve(size_t count);
  /// Takes the identity out; nothing happens when it is absent.
  void Remove(const MediaGuid& guid);
  void Clear();
  /// Whether the identity is entered, and its media in `media` (may be null).
  bool Find(const MediaGuid& guid, VMedia** media) const;
  /// As Find, and starts fetching the media object and the memory entered beside it
  /// into the cache together, so that a handle made next waits for one of them only.
  bool FindAndFetch(const MediaGuid& guid, VMedia** media) const;
  size_t GetCount() const { return m_count; }

 private:
  struct Slot {
    uint64_t first = 0;
    uint64_t second = 0;  // first and second 0: a free slot (the null identity is kept apart)
    VMedia* media = nullptr;
    const void* near = nullptr;  // (slots of 32 bytes never straddle a cache line)
  };
  static size_t Hash(uint64_t first, uint64_t second);
  const Slot* FindSlot(const MediaGuid& guid) const;
  bool Grow(size_t size);

  std::vector<Slot> m_slots;  // a power of two in size, or empty
  size_t m_count = 0;
  bool m_hasNull = false;
  Slot m_null;  // the null identity's entry
};
