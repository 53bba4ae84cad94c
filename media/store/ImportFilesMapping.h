// ImportFilesMapping: one record of a folder database, binding the name of a file in
// the folder to a media identity, with the network name of the workstation that made
// the record.
//
// Records are ordered by identity with the channel ignored (MediaGuid::FileLess), so a
// tree of records refuses a second record for one file identity. The archived form
// (class "ImportFiles") depends on the archive version:
//   identity (16 bytes from version 70, the old 8-byte form below)
//   file name, 513 characters (UTF-16 from version 76, narrow below)
//   from version 70: 48 bytes (four int32 values, then 32 zero bytes), host name 16 bytes
//   versions 14 to 69: one int32, written as 0 and ignored
// A stored host name always has 15 characters: every byte of the first 15 that is not
// an ASCII letter or digit becomes "_" and the 16th is 0.
#pragma once

#include <cstdint>
#include <string>

#include "base/SortedTree.h"
#include "base/VObject.h"
#include "media/store/MediaGuid.h"

class ImportFilesMapping : public VObject {
 public:
  static constexpr int kFileNameLength = 513;
  static constexpr int kHostNameLength = 16;

  ImportFilesMapping() = default;
  ImportFilesMapping(const MediaGuid& guid, std::u16string fileName, const std::string& hostName);

  const char* GetClassName() const override { return "ImportFiles"; }
  void Serialize(VArchive& archive) override;

  const MediaGuid& GetGuid() const { return m_guid; }
  void SetGuid(const MediaGuid& guid) { m_guid = guid; }
  /// The name and extension of the file inside its folder.
  const std::u16string& GetFileName() const { return m_fileName; }
  /// The host name as kept (normalised whenever it is stored or written as text).
  std::string GetHostName() const;
  /// Normalises the host name in place (see above).
  void NormaliseHostName();
  const int32_t* GetCarriedValues() const { return m_values; }
  /// The file's size in bytes and last-write time as the carried values keep them
  /// (0: not recorded).
  void SetFileSizeAndTime(int64_t size, int64_t time);
  int64_t GetFileSize() const;
  int64_t GetFileTime() const;

  bool operator<(const ImportFilesMapping& other) const { return m_guid.FileLess(other.m_guid); }
  bool operator==(const ImportFilesMapping& other) const { return m_guid.SameFileAs(other.m_guid); }

 private:
  MediaGuid m_guid;
  std::u16string m_fileName;
  int32_t m_values[4] = {};
  char m_hostName[kHostNameLength] = {};
};

using ImportFileTree = SortedTree<Ptr<ImportFilesMapping>>;
