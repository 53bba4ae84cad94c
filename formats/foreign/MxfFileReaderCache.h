// MxfFileReaderCache: the open MXF readers shared by the media of one file's tracks.
// The import adds the reader it opened under the file's path before it creates the
// media, the MXF media factory looks the path up first, and the import removes the
// reader when it is done. Paths compare by code unit. All operations lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "base/Ptr.h"
#include "formats/foreign/MxfFileReader.h"

class MxfFileReaderCache {
 public:
  /// The process's cache.
  static MxfFileReaderCache& Instance();

  /// Keeps `reader` under `path`, replacing (logged) an entry already there.
  void Add(const std::u16string& path, Ptr<MxfFileReader> reader);
  /// The reader kept under `path`, or none.
  Ptr<MxfFileReader> Find(const std::u16string& path);
  /// Removes the first entry (in path order) that holds `reader`; false when none does.
  bool Remove(const Ptr<MxfFileReader>& reader);
  bool RemoveByName(const std::u16string& path);
  std::size_t GetCount();

 private:
  std::mutex m_lock;
  std::map<std::u16string, Ptr<MxfFileReader>> m_entries;
};
