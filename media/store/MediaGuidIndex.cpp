/*
 * Maps identities to media in a hash table whose all-zero key marks a free slot, so Find, Insert
 * and Remove treat the null identity apart, in m_null and m_hasNull. A probe starts at the hashed
 * home slot and walks on, wrapping at the end, until it meets the key or a free slot. That walk
 * has no other bound: it ends because Insert goes through Reserve first, which keeps at least half
 * the slots free. Growing and removing move slots, so a Slot pointer holds only until the next
 * change.
 */
#include "media/store/MediaGuidIndex.h"

#include <new>

size_t MediaGuidIndex::Hash(uint64_t first, uint64_t second) {
  // Both halves matter: identities made on one machine differ mostly in the second
  // half, those of foreign files and channels in the first.
  uint64_t h = first * 0x9E3779B97F4A7C15ull ^ second;
  // A multiplication carries bits only upwards, while callers keep just the low bits of the
  // result, so the shifts bring the high bits down to where they can affect the slot.
  h ^= h >> 31;
  h *= 0xD6E8FEB86659FD93ull;
  h ^= h >> 32;
  return size_t(h);
}

const MediaGuidIndex::Slot* MediaGuidIndex::FindSlot(const MediaGuid& guid) const {
  if (guid.IsNull()) return m_hasNull ? &m_null : nullptr;
  if (m_slots.empty()) return nullptr;
  const uint64_t first = guid.GetFirst();
  const uint64_t second = guid.GetSecond();
  const size_t mask = m_slots.size() - 1;
  // The size is a power of two, so the mask works as a modulo: in 64 slots, the step after 63 is
  // 0.
  for (size_t i = Hash(first, second) & mask;; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.first == first && slot.second == second) return &slot;
    if (slot.first == 0 && slot.second == 0) return nullptr;
  }
}

bool MediaGuidIndex::Find(const MediaGuid& guid, VMedia** media) const {
  const Slot* slot = FindSlot(guid);
  // On a miss `*media` keeps whatever the caller had in it.
  if (slot != nullptr && media != nullptr) *media = slot->media;
  return slot != nullptr;
}

bool MediaGuidIndex::FindAndFetch(const MediaGuid& guid, VMedia** media) const {
  const Slot* slot = FindSlot(guid);
  if (slot == nullptr) return false;
  if (slot->media != nullptr) __builtin_prefetch(slot->media);
  if (slot->near != nullptr) __builtin_prefetch(slot->near, 1);
  if (media != nullptr) *media = slot->media;
  return true;
}

bool MediaGuidIndex::Reserve(size_t count) {
  // With 64 slots a count of 32 still fits (64 <= 64), while 33 needs 66 and doubles the table to
  // 128.
  if (count * 2 <= m_slots.size()) return true;
  size_t size = m_slots.empty() ? 64 : m_slots.size();
  while (size < count * 2) size *= 2;
  return Grow(size);
}

bool MediaGuidIndex::Grow(size_t size) {
  std::vector<Slot> old;
  try {
    old.swap(m_slots);
    m_slots.resize(size);
  } catch (const std::bad_alloc&) {
    // A failed resize leaves m_slots empty, so swapping back restores the old table whole.
    m_slots.swap(old);
    return false;
  }
  const size_t mask = size - 1;
  for (const Slot& slot : old) {
    if (slot.first == 0 && slot.second == 0) continue;
    // A home depends on the mask, so each entry is placed anew; keys are unique here, so looking
    // for a free slot is enough.
    size_t i = Hash(slot.first, slot.second) & mask;
    while (m_slots[i].first != 0 || m_slots[i].second != 0) i = (i + 1) & mask;
    m_slots[i] = slot;
  }
  return true;
}

bool MediaGuidIndex::Insert(const MediaGuid& guid, VMedia* media, const void* near) {
  if (guid.IsNull()) {
    m_count += m_hasNull ? 0 : 1;
    m_hasNull = true;
    m_null = Slot{0, 0, media, near};
    return true;
  }
  // Room is made before probing because growing would invalidate the index found. m_count includes
  // a null entry, although that takes no slot.
  if (!Reserve(m_count + 1)) return false;
  const uint64_t first = guid.GetFirst();
  const uint64_t second = guid.GetSecond();
  const size_t mask = m_slots.size() - 1;
  size_t i = Hash(first, second) & mask;
  for (;; i = (i + 1) & mask) {
    Slot& slot = m_slots[i];
    if (slot.first == first && slot.second == second) {
      slot.media = media;
      slot.near = near;
      return true;
    }
    if (slot.first == 0 && slot.second == 0) break;
  }
  m_slots[i] = Slot{first, second, media, near};
  ++m_count;
  return true;
}

void MediaGuidIndex::Remove(const MediaGuid& guid) {
  if (guid.IsNull()) {
    m_count -= m_hasNull ? 1 : 0;
    m_hasNull = false;
    m_null = Slot();
    return;
  }
  if (m_slots.empty()) return;
  const uint64_t first = guid.GetFirst();
  const uint64_t second = guid.GetSecond();
  const size_t mask = m_slots.size() - 1;
  size_t i = Hash(first, second) & mask;
  for (;; i = (i + 1) & mask) {
    if (m_slots[i].first == first && m_slots[i].second == second) break;
    if (m_slots[i].first == 0 && m_slots[i].second == 0) return;
  }
  // Moves back every later slot of the run that may sit at the freed one: a slot whose
  // home lies cyclically outside (i, j] would no longer be found past a gap at i.
  for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
    const Slot& next = m_slots[j];
    if (next.first == 0 && next.second == 0) break;
    const size_t home = Hash(next.first, next.second) & mask;
    // With 64 slots, a gap at i = 62 and an entry at j = 1: home 63 stays, since a probe from 63
    // never crosses the gap, but home 62 moves back. The gap is then at j and the scan goes on.
    const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (!stays) {
      m_slots[i] = next;
      i = j;
    }
  }
  m_slots[i] = Slot();
  --m_count;
}

void MediaGuidIndex::Clear() {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<Slot>().swap(m_slots);
  m_count = 0;
  m_hasNull = false;
  m_null = Slot();
}
