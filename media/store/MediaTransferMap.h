// MediaTransferMap: which new media replaces which old one after audio has been
// transferred into a project's own storage. The caller owns the map and hands its
// address to the transfers; they add one entry per media (or per channel of a media
// written into a native container).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "media/store/MediaGuid.h"

/// The source side of an entry: a media and a channel (-1: every channel of it).
struct MediaTransferKey {
  MediaGuid guid;
  int32_t channel = 0;

  bool operator<(const MediaTransferKey& other) const {
    return guid != other.guid ? guid < other.guid : channel < other.channel;
  }
};

/// The new media, its channel and its sample rate as a fraction.
struct MediaTransferValue {
  MediaGuid guid;
  int32_t channel = 0;
  int32_t rateNumerator = 0;
  int32_t rateDenominator = 1;
};

class MediaTransferMap {
 public:
  using Entries = std::map<MediaTransferKey, MediaTransferValue>;

  /// Adds the entry; false, and the entry already there kept, when the key is present.
  bool Insert(const MediaTransferKey& key, const MediaTransferValue& value) {
    return m_entries.emplace(key, value).second;
  }
  /// The entry of the key, null when none.
  const MediaTransferValue* Find(const MediaGuid& guid, int32_t channel) const {
    const auto it = m_entries.find(MediaTransferKey{guid, channel});
    return it == m_entries.end() ? nullptr : &it->second;
  }
  std::size_t GetCount() const { return m_entries.size(); }
  bool IsEmpty() const { return m_entries.empty(); }
  const Entries& GetEntries() const { return m_entries; }
  void Clear() { m_entries.clear(); }

 private:
  Entries m_entries;
};
