/*
 * A process-wide map from path to open reader, with one mutex held for the whole of each map
 * operation. A lookup hands back a copy of the stored pointer, made before the lock is released.
 * The mutex is not recursive, so nothing called while it is held, logging included, may come back
 * into the cache.
 */
#include "formats/foreign/MxfFileReaderCache.h"

#include "base/Log.h"

MxfFileReaderCache& MxfFileReaderCache::Instance() {
  static MxfFileReaderCache cache;
  return cache;
}

void MxfFileReaderCache::Add(const std::u16string& path, Ptr<MxfFileReader> reader) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_entries.find(path);
  if (it != m_entries.end()) {
    LogMessageW(u"MxfFileReaderCache::Add: replacing existing entry for %s", path.c_str());
    m_entries.erase(it);
  }
  // emplace leaves an existing key untouched, so without the erase above the new reader would be
  // dropped.
  m_entries.emplace(path, std::move(reader));
  LogMessageW(u"MxfFileReaderCache::Add: Inserted %s", path.c_str());
}

Ptr<MxfFileReader> MxfFileReaderCache::Find(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(m_lock);
  auto it = m_entries.find(path);
  if (it == m_entries.end()) return Ptr<MxfFileReader>();
  LogMessageW(u"MxfFileReaderCache::Find: found %s", path.c_str());
  return it->second;
}

bool MxfFileReaderCache::Remove(const Ptr<MxfFileReader>& reader) {
  if (!reader) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  // The map is keyed by path, so finding a reader means a linear scan by pointer identity. Logging
  // comes first because erase invalidates the iterator.
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->second.get() == reader.get()) {
      LogMessageW(u"MxfFileReaderCache::Remove: removing %s", it->first.c_str());
      m_entries.erase(it);
      return true;
    }
  }
  return false;
}

bool MxfFileReaderCache::RemoveByName(const std::u16string& path) {
  if (path.empty()) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_entries.erase(path) == 0) return false;
  LogMessageW(u"MxfFileReaderCache::Remove: Removed %s", path.c_str());
  return true;
}

std::size_t MxfFileReaderCache::GetCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_entries.size();
}
