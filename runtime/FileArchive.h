// FileArchive: the object archive on a file (projects, undo files, media databases).
//
// Storing numbers every object reachable from the roots in a registration pass
// (object 0 is the root list), then writes the header, a class table and each object's
// body once, in id order; a handle met inside a body is written as its object's id.
// Loading creates every object by its class name through the class registry, then
// lets each object read its body, so references resolve to objects that exist.
//
// The file, all integers little-endian:
//   version caption    20 bytes, the program's caption in the ANSI code page
//   version            int32
//   lowest reader      int32, from version 59 (80 unless the opener sets it)
//   data chunk         int32 length n, then n bytes, from version 20 (n < 1: none)
//   object count N     int32
//   class table        N x ( "{" int32 id, 15-byte class name, "}" )
//   bodies             N x ( "{" the bytes of the object's Serialize "}" )
//   zero bytes up to the next multiple of 1024
//
// Every value inside a body follows the order of the class's Serialize with no tags
// or lengths, and the encodings of several types depend on the file's version (see
// the typed operations in FileArchive.cpp). A body carries no length of its own, so
// an object of an unknown class can be passed over only when nothing follows it;
// elsewhere loading stops with an error rather than read the rest out of step.
//
// A store writes a temporary file beside the target and renames it over the target
// only when every write, the padding and the final flush succeeded; otherwise the
// temporary file is removed, the old file stays and StoreAll raises. Stores are
// serialised process-wide from Create to the end of StoreAll (or destruction), so
// two threads never number the same objects at once.
//
// Every error is raised as a NonFatalException with source "StorageMedia". A loading
// archive also raises when the file ends inside a value (a truncated file) and when
// a count read from the file cannot fit in the bytes that remain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/Ptr.h"
#include "base/TArray.h"
#include "base/VArchive.h"
#include "base/VList.h"

class FileArchive : public VArchive {
 public:
  /// The version written unless the opener asks for another.
  static constexpr int32_t kCurrentVersion = 86;
  /// The lowest reader version written unless the opener asks for another.
  static constexpr int32_t kDefaultLowestReaderVersion = 80;

  FileArchive();
  /// Closes the file (a store that did not finish leaves the old file as it was),
  /// releases the objects and gives back the store lock.
  ~FileArchive() override;
  FileArchive(const FileArchive&) = delete;
  FileArchive& operator=(const FileArchive&) = delete;

  /// Opens `path` for storing (written by StoreAll) or reads its header and, unless
  /// `headerOnly`, all its objects. With `exclusive` a read waits up to 10 s for the
  /// file to open. Returns true or raises a NonFatalException.
  bool Create(bool storing, const char16_t* path, bool headerOnly = false, bool exclusive = false);
  /// Adds a root object to a storing archive (always true).
  bool AddObject(const Ptr<VObject>& object);
  /// The next root of a loaded archive; empty after the last, then the first again.
  Ptr<VObject> GetNextObject();

  // --- Set by the opener before Create. ---
  /// The version to write (-1: the current version).
  void SetVersionToWrite(int32_t version) { m_versionToWrite = version; }
  /// The lowest reader version to write (-1: 80).
  void SetLowestReaderVersionToWrite(int32_t version) { m_lowestReaderToWrite = version; }
  /// The PTU per sample of the rate at which an old file's sample counts were made
  /// (0: no conversion).
  void SetSampleConversion(int64_t ptuPerSample) {
    m_sampleConversionPtuPerSample = ptuPerSample;
    m_sampleConversion = ptuPerSample != 0;
  }
  void SetOption(int32_t option) { m_option = option; }
  virtual void SetMediaLookupFlag(bool on) { m_mediaLookup = on; }

  // --- What a loaded file tells. ---
  /// The 20 caption bytes as stored (byte 20 is a terminator of ours).
  const char* GetVersionCaption() const { return m_caption; }
  /// The lowest reader version read (-1 below version 59) or written.
  int32_t GetLowestReaderVersion() const { return m_lowestReader; }
  /// Objects registered or read so far.
  int32_t GetObjectCount() const { return m_count; }
  /// Class-table entries read so far (all of them once a load has finished).
  int32_t GetClassTableEntries() const { return m_storing ? 0 : m_objects.count; }
  /// The class name of object `id` as the class table gives it (empty when unknown).
  const char* GetStoredClassName(int32_t id) const;
  /// Where object `id`'s body starts (after its "{") and how many bytes it took,
  /// once it has been loaded; false for an object whose body was not read.
  bool GetBodyExtent(int32_t id, int64_t* start, int64_t* length) const;
  /// The object of id `id` in a loaded archive (empty for an unknown class).
  Ptr<VObject> GetObjectById(int32_t id);

  // --- VArchive ---
  using VArchive::Archive;
  using VArchive::Serialize;
  bool Archive(GUID& id) override;
  bool ArchiveBytes(void* data, int32_t length) override;
  bool ArchiveBitSet(TBitSet<196>& bits) override;
  bool Archive(PtuTime time) override;
  bool Archive(int64_t& value) override;
  bool Archive(MediaGuid& guid) override;
  bool Archive(uint32_t& value) override;
  bool Archive(uint16_t& value) override;
  bool Archive(double& value) override;
  bool Archive(float& value) override;
  bool Archive(uint8_t& value) override;
  bool Archive(uint64_t& value) override;
  bool Archive(int32_t& first, int32_t& second) override;
  bool Archive(SAMPLE64& time) override;
  bool Archive(int16_t& value) override;
  bool Archive(int32_t& value) override;
  bool ArchiveString(char16_t* text, int32_t length) override;
  bool ArchiveChars(char* text, int32_t length) override;

  Ptr<VObject> Serialize(Ptr<VObject>& object) override;
  /// Writes the file and puts it in place; raises "Error writing file %s" when any
  /// write or the final flush failed (the old file then stays).
  bool StoreAll() override;
  int32_t GetVersion() override { return m_version; }
  bool IsStoring() override { return m_storing; }
  bool IsRegistering() override { return m_registering; }
  int32_t GetOption() override { return m_option; }
  /// Copies the bytes as the chunk to store; a second call raises.
  void SetDataChunk(const void* data, int32_t length) override;
  bool GetDataChunk(void* destination, int32_t maximum) override;
  int32_t GetDataChunkLength() override { return m_chunkLength; }
  bool IsFileArchive() override { return true; }
  int64_t GetPosition() override;
  bool Seek(int64_t position) override;
  bool GetMediaLookupFlag() override { return m_mediaLookup; }

  /// Archives open for storing in the process.
  static int32_t GetWriterCount();

 private:
  struct Io;

  bool Raw(void* data, int32_t length);
  bool Write(const void* data, int64_t length);
  /// Reads exactly `length` bytes or raises the truncated-file error.
  void ReadExact(void* data, int64_t length, int line);
  bool ReadByte(uint8_t* byte);
  bool WideText(char16_t* text, int32_t length);
  bool NarrowText(char* text, int32_t length);
  void CreateForStoring(const char16_t* path);
  void CreateForLoading(const char16_t* path, bool headerOnly, bool exclusive);
  void LoadObjects();
  void LoadBody(int32_t id);
  void SkipUnknownBody(int32_t id);
  void ResetIds();
  void EndStore();

  char m_caption[21] = {};
  bool m_storing = false;
  int32_t m_count = 0;
  bool m_registering = false;
  bool m_inBody = false;
  Ptr<VList<Ptr<VObject>>> m_roots;
  VListBase::Position m_rootPosition;
  int32_t m_version = 0;
  int32_t m_lowestReader = -1;
  char16_t m_fileName[260] = {};
  TArray<Ptr<VObject>> m_objects;
  std::unique_ptr<uint8_t[]> m_chunk;
  int32_t m_chunkLength = 0;
  int32_t m_versionToWrite = -1;
  int32_t m_lowestReaderToWrite = -1;
  bool m_holdsWriterCount = false;
  bool m_sampleConversion = false;
  int64_t m_sampleConversionPtuPerSample = 0;
  int32_t m_option = 0;
  bool m_mediaLookup = false;

  std::unique_ptr<Io> m_io;
  std::vector<std::array<char, 16>> m_classNames;
  std::vector<std::pair<int64_t, int64_t>> m_bodyExtents;  // start, length (-1: not read)
  bool m_holdsStoreLock = false;
  bool m_stored = false;
};
