// OrderedMediaTrackSet: a set of tracks named by (media type, track number), in an
// order the caller controls.
//
// The set holds no tracks, only their names: media type 0 is audio, 1 video, and -1
// (mtALL) stands for every media type. No pair occurs twice and track numbers run
// from 0 to 8191. It is a plain value type with a lock of its own; every operation
// except the constructors takes it. Copying copies the entries without taking the
// other set's lock, and gives the copy a new lock.
//
// The text form (GetString / FromString) carries one 16-bit character per entry:
// ((media type + 1) << 12) | track. It is how an action argument holds a set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "base/KriticalSection.h"

class OrderedMediaTrackSet {
 public:
  static constexpr int32_t kMaxTrack = 8191;
  static constexpr int32_t kAllMediaTypes = -1;  // mtALL

  struct Entry {
    int32_t mediaType;
    int32_t track;
    bool operator==(const Entry& o) const { return mediaType == o.mediaType && track == o.track; }
  };

  OrderedMediaTrackSet() = default;
  OrderedMediaTrackSet(const OrderedMediaTrackSet& other);
  /// Takes the other set's entries (under this set's lock only).
  OrderedMediaTrackSet& operator=(const OrderedMediaTrackSet& other);

  void Clear();
  /// Appends (mediaType, track) when the track is at most 8191 and the pair is new.
  void Add(int32_t mediaType, int32_t track);
  /// Puts the video track (1, track) first when it is at most 8191 and new.
  void AddVideoAtFront(int32_t track);
  /// Removes the pair when present.
  void Remove(int32_t mediaType, int32_t track);
  /// Same entries in the same order (the other set is not locked).
  bool IsEqual(const OrderedMediaTrackSet& other) const;
  bool Contains(int32_t mediaType, int32_t track) const;

  std::size_t GetCount() const;
  /// The entries in order (a copy taken under the lock).
  std::vector<Entry> GetEntries() const;

  /// The text form in a temporary text buffer of the calling thread. At most 259
  /// entries are written; an mtALL entry, or a track above 4095 (which the 12 bits of
  /// the text cannot carry), ends the text before it. Each cut is logged.
  const char16_t* GetString() const;
  /// Clears the set, then adds one entry per character; a character whose media type
  /// is neither 0 nor 1 is logged and ends the reading (entries before it stay).
  void FromString(const char16_t* text);

 private:
  static int32_t Key(int32_t mediaType, int32_t track) { return mediaType * 8192 + track; }

  std::vector<Entry> m_entries;
  std::set<int32_t> m_keys;
  mutable KriticalSection m_lock;
};
