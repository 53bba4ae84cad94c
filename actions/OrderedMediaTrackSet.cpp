/*
 * Holds each pair twice: in a vector that gives the order, and as an integer key in a std::set
 * that settles membership and duplicates. Adding and removing a pair try the key set first and
 * touch the vector only when that set changed, so the two containers stay in step under m_lock.
 * GetString turns the vector into text, and FromString rebuilds both containers from such text.
 */
#include "actions/OrderedMediaTrackSet.h"

#include <algorithm>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"

OrderedMediaTrackSet::OrderedMediaTrackSet(const OrderedMediaTrackSet& other)
    : m_entries(other.m_entries), m_keys(other.m_keys) {}

OrderedMediaTrackSet& OrderedMediaTrackSet::operator=(const OrderedMediaTrackSet& other) {
  if (this == &other) return *this;
  AutoLockCS hold(m_lock);
  m_entries = other.m_entries;
  m_keys = other.m_keys;
  return *this;
}

void OrderedMediaTrackSet::Clear() {
  AutoLockCS hold(m_lock);
  m_entries.clear();
  m_keys.clear();
}

void OrderedMediaTrackSet::Add(int32_t mediaType, int32_t track) {
  AutoLockCS hold(m_lock);
  // The range check keeps keys unique: Key is mediaType * 8192 + track, so track 8192 of type 0
  // would get the key of track 0 of type 1.
  if (track < 0 || track > kMaxTrack) return;
  if (!m_keys.insert(Key(mediaType, track)).second) return;
  m_entries.push_back(Entry{mediaType, track});
}

void OrderedMediaTrackSet::AddVideoAtFront(int32_t track) {
  AutoLockCS hold(m_lock);
  if (track < 0 || track > kMaxTrack) return;
  // A video track already in the set keeps its old place; it is not moved to the front.
  if (!m_keys.insert(Key(1, track)).second) return;
  m_entries.insert(m_entries.begin(), Entry{1, track});
}

void OrderedMediaTrackSet::Remove(int32_t mediaType, int32_t track) {
  AutoLockCS hold(m_lock);
  if (track < 0 || track > kMaxTrack) return;
  if (m_keys.erase(Key(mediaType, track)) == 0) return;
  auto it = std::find(m_entries.begin(), m_entries.end(), Entry{mediaType, track});
  if (it != m_entries.end()) m_entries.erase(it);
}

bool OrderedMediaTrackSet::IsEqual(const OrderedMediaTrackSet& other) const {
  AutoLockCS hold(m_lock);
  return m_entries == other.m_entries;
}

bool OrderedMediaTrackSet::Contains(int32_t mediaType, int32_t track) const {
  AutoLockCS hold(m_lock);
  return m_keys.count(Key(mediaType, track)) != 0;
}

std::size_t OrderedMediaTrackSet::GetCount() const {
  AutoLockCS hold(m_lock);
  return m_entries.size();
}

std::vector<OrderedMediaTrackSet::Entry> OrderedMediaTrackSet::GetEntries() const {
  AutoLockCS hold(m_lock);
  return m_entries;
}

const char16_t* OrderedMediaTrackSet::GetString() const {
  AutoLockCS hold(m_lock);
  char16_t* text = GetTempTextBuffer();
  // One character is held back for the terminating zero.
  const std::size_t limit = GetTempTextBufferLength() - 1;
  std::size_t n = 0;
  for (const Entry& e : m_entries) {
    if (n == limit) {
      LogMessageW(u"OrderedMediaTrackSet::GetString - There are two many tracks to add to the string only %d added",
                  static_cast<int>(limit));
      break;
    }
    if (e.mediaType == kAllMediaTypes) {
      LogMessageW(u"OrderedMediaTrackSet::GetString - ERROR an 'mtALL' was specified as a media type");
      break;
    }
    if (e.track > 0x0FFF || e.mediaType < 0 || e.mediaType > 14) {
      // The text keeps 12 bits of track and 4 of media type; a wider entry would
      // read back as another track.
      LogMessageW(u"OrderedMediaTrackSet::GetString - track %d of media type %d does not fit the text form",
                  e.track, e.mediaType);
      break;
    }
    // The added 1 keeps the character nonzero: audio track 0 becomes 0x1000, not a terminator, and
    // video track 5 becomes 0x2005.
    text[n++] = static_cast<char16_t>(((e.mediaType + 1) << 12) | e.track);
  }
  text[n] = 0;
  return text;
}

void OrderedMediaTrackSet::FromString(const char16_t* text) {
  AutoLockCS hold(m_lock);
  m_entries.clear();
  m_keys.clear();
  if (text == nullptr) return;
  for (const char16_t* p = text; *p != 0; ++p) {
    // 0x2005 gives 2 - 1 = 1 and track 5. A character below 0x1000 gives -1, which the next check
    // refuses.
    const int32_t mediaType = (static_cast<int32_t>(*p) >> 12) - 1;
    const int32_t track = static_cast<int32_t>(*p) & 0x0FFF;
    if (mediaType != 0 && mediaType != 1) {
      LogMessageW(u"OrderedMediaTrackSet::FromString - Invalid media type %d for track %d", mediaType, track);
      return;
    }
    // Twelve bits hold at most 4095, so the track needs no range check here; a repeated character
    // is skipped.
    if (m_keys.insert(Key(mediaType, track)).second) m_entries.push_back(Entry{mediaType, track});
  }
}
