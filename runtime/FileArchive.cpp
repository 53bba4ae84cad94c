#include "runtime/FileArchive.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "base/CheckedPtrCast.h"
#include "base/ClassRegistry.h"
#include "base/Clock.h"
#include "base/AlignedDynamicBuffer.h"
#include "base/BufferedFileReader.h"
#include "base/BufferedFileWriter.h"
#include "base/DFile.h"
#include "base/DebugFlags.h"
#include "base/DynamicBuffer.h"
#include "base/KriticalSection.h"
#include "base/Log.h"
#include "base/TBitSet.h"
#include "base/VException.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinGuid.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/Sample64.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// Errors carry this source name and fixed line numbers, which support staff match on.
constexpr const char* kSource = "StorageMedia";
constexpr int kLineOpenForWriting = 106;
constexpr int kLineMissing = 149;
constexpr int kLineTimeout = 191;
constexpr int kLineOpen = 196;
constexpr int kLineCaption = 203;
constexpr int kLineVersion = 208;
constexpr int kLineNotValid = 212;
constexpr int kLineLowestReader = 222;
constexpr int kLineNewer = 227;
constexpr int kLineMuseum = 233;
constexpr int kLineIncompatible = 314;
constexpr int kLineTruncatedValue = 330;
constexpr int kLineObjectCount = 990;
constexpr int kLineIdsOrder = 997;
constexpr int kLineUnknownClass = 1040;
constexpr int kLineChunkLength = 1124;
constexpr int kLineChunkData = 1134;
constexpr int kLineWriteChunk = 1147;
constexpr int kLineWriteFile = 1151;
constexpr int kLineChunkTwice = 1177;

constexpr int32_t kWriteBlock = 2 * 1024 * 1024;
constexpr int32_t kAlignment = 1024;
constexpr int64_t kMaxReadBlock = 1024 * 1024;
constexpr int kClassNameBytes = 15;
// A class-table entry ("{", id, name, "}") and the least a body takes ("{", "}").
constexpr int64_t kTableEntryBytes = 1 + 4 + kClassNameBytes + 1;
constexpr int64_t kLeastBodyBytes = 2;
// The lowest version this program reads, and the version from which each form applies.
constexpr int32_t kMuseumVersion = 10;
constexpr int32_t kChunkVersion = 20;
constexpr int32_t kLowestReaderVersion = 59;
constexpr int32_t kSampleDoubleVersion = 58;
constexpr int32_t kSamplePtuVersion = 60;
constexpr int32_t kGuidVersion = 70;
constexpr int32_t kWideTextVersion = 76;
// A sample count beyond any day at any rate; larger stored values are damage.
constexpr double kLargestSampleCount = 1e15;

std::atomic<int32_t> g_writerCount{0};

// Held by a storing archive from Create to the end of its store: the object ids live
// in the objects themselves, so two stores at once would number each other's objects.
KriticalSection& StoreLock() {
  static KriticalSection* lock = new KriticalSection();
  return *lock;
}

/// Narrow text from a file or a narrow field: UTF-8 when it is valid, else Windows-1252.
std::u16string AnsiToWide(std::string_view bytes) {
  return plat::IsValidUtf8(bytes) ? plat::Utf8ToUtf16(bytes) : plat::Cp1252ToUtf16(bytes);
}

std::size_t BoundedLength(const char16_t* text, int32_t length) {
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(length) && text[n] != 0) ++n;
  return n;
}

std::size_t BoundedLength(const char* text, int32_t length) {
  std::size_t n = 0;
  while (n < static_cast<std::size_t>(length) && text[n] != 0) ++n;
  return n;
}

}  // namespace

// The file under the archive: the buffered writer (2 MiB, aligned to 1024) for storing,
// the buffered reader (the whole file up to 1 MiB) for loading.
struct FileArchive::Io {
  // Storing.
  AlignedDynamicBuffer writeBuffer{4096};
  BufferedFileWriter writer;
  bool writeFailed = false;
  std::u16string targetPath;
  std::u16string tempPath;

  // Loading.
  DynamicBuffer readBuffer;
  BufferedFileReader reader;
  int64_t fileLength = 0;

  bool Write(const void* data, int64_t n) {
    if (writeFailed) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (n > 0) {
      const uint32_t take = static_cast<uint32_t>(std::min<int64_t>(n, kWriteBlock));
      if (!writer.Write(bytes, take)) {
        writeFailed = true;
        return false;
      }
      bytes += take;
      n -= take;
    }
    return true;
  }

  /// Writes the rest padded to the alignment and closes, then has the system put the
  /// file on the disk. True when all of it succeeded.
  bool Finish() {
    writer.Close();
    if (writeFailed || !writer.Succeeded()) return false;
    DFile written;
    if (!written.Open(tempPath.c_str(), 1, true) || ::fsync(written.GetHandle()) != 0) {
      LogMessageW(u"FileArchive: flushing %s failed", tempPath.c_str());
      return false;
    }
    return true;
  }

  void DiscardTemp() {
    writer.Discard();
    if (!tempPath.empty()) {
      const std::string native = plat::ToNativePath(std::u16string_view(tempPath));
      if (!native.empty()) ::unlink(native.c_str());
      tempPath.clear();
    }
  }

  int64_t ReadPosition() { return reader.GetPosition(); }
  int64_t Remaining() { return fileLength - ReadPosition(); }

  int64_t Read(void* data, int64_t n) {
    uint8_t* out = static_cast<uint8_t*>(data);
    int64_t done = 0;
    while (done < n) {
      const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(n - done, 1 << 30));
      const uint32_t got = reader.Read(out + done, want);
      done += got;
      if (got < want) break;
    }
    return done;
  }

  bool SeekTo(int64_t position) {
    if (position < 0 || position > fileLength) return false;
    return reader.Seek(position);
  }
};

FileArchive::FileArchive() : m_objects(10000) { m_objects.step = 1000; }

FileArchive::~FileArchive() {
  if (m_io && m_storing && !m_stored) m_io->DiscardTemp();
  EndStore();
  m_io.reset();
  m_rootPosition = VListBase::Position();
  m_roots = Ptr<VList<Ptr<VObject>>>();
  m_objects.RemoveAll(true);
}

int32_t FileArchive::GetWriterCount() { return g_writerCount.load(); }

// ---------------------------------------------------------------------------
// Opening

bool FileArchive::Create(bool storing, const char16_t* path, bool headerOnly, bool exclusive) {
  m_count = 0;
  m_chunk.reset();
  m_chunkLength = 0;
  plat::WideCopy(m_fileName, 260, path != nullptr ? path : u"");
  if (storing) {
    CreateForStoring(m_fileName);
  } else {
    CreateForLoading(m_fileName, headerOnly, exclusive);
  }
  m_inBody = false;
  return true;
}

void FileArchive::CreateForStoring(const char16_t* path) {
  StoreLock().Lock();
  m_holdsStoreLock = true;
  m_holdsWriterCount = true;
  if (g_writerCount.fetch_add(1) + 1 != 1) LogMessage("FileArchive::CreateRe-entrant write not supported");

  m_version = m_versionToWrite == -1 ? kCurrentVersion : m_versionToWrite;
  m_lowestReader = m_lowestReaderToWrite == -1 ? kDefaultLowestReaderVersion : m_lowestReaderToWrite;
  m_registering = true;

  // The file goes to a temporary name beside the target; StoreAll renames it.
  m_io = std::make_unique<Io>();
  m_io->targetPath = path;
  static std::atomic<uint32_t> sequence{0};
  char16_t suffix[64];
  plat::FormatW(suffix, 64, u".%d-%u.saving", static_cast<int>(::getpid()), sequence.fetch_add(1));
  m_io->tempPath = m_io->targetPath + suffix;
  uint8_t* block = m_io->writeBuffer.GetBuffer(kWriteBlock);
  if (block == nullptr || path[0] == 0 || !m_io->writer.Open(m_io->tempPath.c_str(), block, kWriteBlock, kAlignment)) {
    m_io->tempPath.clear();
    ThrowNonFatal(kLineOpenForWriting, kSource, u"Could not open file %s for writing", path);
  }

  m_storing = true;
  // The caption in the ANSI code page: at most 19 characters, then zeros.
  std::memset(m_caption, 0, sizeof m_caption);
  const std::string caption = plat::Utf16ToCp1252(plat::WideView(GetVersionString()));
  std::memcpy(m_caption, caption.data(), std::min<std::size_t>(caption.size(), 19));
  Write(m_caption, 20);
  Write(&m_version, 4);
  if (m_version >= kLowestReaderVersion) Write(&m_lowestReader, 4);

  m_roots = new VList<Ptr<VObject>>();
  Ptr<VObject> roots(m_roots);
  Serialize(roots);
}

void FileArchive::CreateForLoading(const char16_t* path, bool headerOnly, bool exclusive) {
  if (!DFile::Exists(path)) ThrowNonFatal(kLineMissing, kSource, u"File %s: doesnt exist", path);

  m_io = std::make_unique<Io>();
  Io& io = *m_io;
  const int64_t length = std::max<int64_t>(DFile::GetFileLength(path), 0);
  const int64_t blockSize = length <= kMaxReadBlock ? length + 1024 : kMaxReadBlock;
  uint8_t* block = io.readBuffer.GetBuffer(static_cast<int32_t>(blockSize));
  const uint32_t size = static_cast<uint32_t>(blockSize);

  bool open = block != nullptr && io.reader.Open(path, block, size, false, exclusive);
  if (!open && block != nullptr) {
    LogMessageW(u"FileArchive::Create: Didnt open %s", path);
    if (exclusive) {
      const int64_t first = CurrentClock().TickCount();
      while (!open) {
        if (CurrentClock().TickCount() - first > 10000) {
          ThrowNonFatal(kLineTimeout, kSource, u"Timeout reading file %s: doesnt exist", path);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open = io.reader.Open(path, block, size, false, exclusive);
      }
    }
  }
  if (!open) ThrowNonFatal(kLineOpen, kSource, u"Could not open file %s", path);
  // The length of the file as opened (it may have changed since it was looked up).
  io.fileLength = io.reader.DFile::GetLength();

  m_storing = false;
  if (io.Read(m_caption, 20) != 20) {
    ThrowNonFatal(kLineCaption, kSource, u"The file %s is corrupt and cannot be read", path);
  }
  m_caption[20] = 0;
  if (io.Read(&m_version, 4) != 4) {
    ThrowNonFatal(kLineVersion, kSource, u"The file %s is corrupt and cannot be read", path);
  }
  if (m_version < 0) {
    ThrowNonFatal(kLineNotValid, kSource, u"The file %s not a valid %s file ", path, GetCompanyName());
  }
  m_lowestReader = -1;
  if (m_version >= kLowestReaderVersion) {
    if (io.Read(&m_lowestReader, 4) != 4) {
      ThrowNonFatal(kLineLowestReader, kSource, u"The file %s is corrupt and cannot be read", path);
    }
    if (m_lowestReader > kCurrentVersion) {
      UserWarning(u"The file read is from a newer software version and is incompatible with this version.");
      ThrowNonFatal(kLineNewer, kSource,
                    u"The file %s you are attempting to read is from a newer software version and is "
                    u"incompatible with this version.",
                    path);
    }
  }
  if (m_version < kMuseumVersion) ThrowNonFatal(kLineMuseum, kSource, u"You should send this project to the museum!");

  if (m_version >= kChunkVersion) {
    int32_t length = 0;
    if (io.Read(&length, 4) != 4) {
      ThrowNonFatal(kLineChunkLength, kSource, u"The file %s has a corrupt data chunk and cannot be read", path);
    }
    if (length >= 1) {
      // The chunk cannot be longer than what is left of the file.
      if (length > io.Remaining()) {
        ThrowNonFatal(kLineChunkData, kSource, u"The file %s has a corrupt data chunk and cannot be read", path);
      }
      m_chunk.reset(new uint8_t[static_cast<std::size_t>(length)]);
      if (io.Read(m_chunk.get(), length) != length) {
        m_chunk.reset();
        ThrowNonFatal(kLineChunkData, kSource, u"The file %s has a corrupt data chunk and cannot be read", path);
      }
      m_chunkLength = length;
    }
  }
  if (!headerOnly) LoadObjects();
}

// ---------------------------------------------------------------------------
// Loading

void FileArchive::LoadObjects() {
  Io& io = *m_io;
  int32_t n = 0;
  ReadExact(&n, 4, kLineObjectCount);
  m_registering = false;
  // Every object takes a class-table entry and a body of at least two bytes, so the
  // count is bounded by the bytes that remain before anything is allocated for it.
  if (n < 0 || n > io.Remaining() / (kTableEntryBytes + kLeastBodyBytes)) {
    ThrowNonFatal(kLineObjectCount, kSource, u"The file %s is corrupt and cannot be read", m_fileName);
  }
  m_objects.Extend(n);  // the whole table at once: the count is bounded by the file's length
  m_classNames.assign(static_cast<std::size_t>(n), {});
  m_bodyExtents.assign(static_cast<std::size_t>(n), {-1, -1});

  for (int32_t i = 0; i < n; ++i) {
    uint8_t bracket = 0;
    ReadExact(&bracket, 1, kLineObjectCount);
    if (bracket != '{') LogMessage("Illegal file format");
    ReadExact(&m_count, 4, kLineObjectCount);
    if (m_count != i) ThrowNonFatal(kLineIdsOrder, kSource, u"Ids are not sequentially ordered");
    char name[kClassNameBytes + 1] = {};
    ReadExact(name, kClassNameBytes, kLineObjectCount);
    std::memcpy(m_classNames[static_cast<std::size_t>(i)].data(), name, sizeof name);
    Ptr<VObject> object = CreateObjectByClassName(name);
    if (!object) LogMessage("Project contains unknown class %s. Skipping object.", name);
    m_objects.Add(&object);
    ReadExact(&bracket, 1, kLineObjectCount);
    if (bracket != '}') LogMessage("Illegal file format");
  }
  m_count = n;

  for (int32_t i = 0; i < n; ++i) {
    m_inBody = false;
    Ptr<VObject>& object = m_objects[i];
    if (object) {
      debugflags::ArchiveDebug.Debug("Serialising item %d start %I64d %s", i, io.ReadPosition(),
                                     object->GetClassName());
      LoadBody(i);
    } else {
      SkipUnknownBody(i);
    }
  }

  if (n > 0) {
    if (!m_objects[0] || !m_objects[0]->HasClassName("VList")) {
      ThrowNonFatal(kLineIncompatible, kSource, u"The file you have attempted to load has incompatible data");
    }
    m_roots = CheckedPtrCast<VList<Ptr<VObject>>>(m_objects[0]);
  }
}

void FileArchive::LoadBody(int32_t id) {
  Io& io = *m_io;
  Ptr<VObject> object = m_objects[id];
  m_inBody = true;
  const int64_t objectStart = io.ReadPosition();
  uint8_t bracket = 0;
  ReadExact(&bracket, 1, kLineTruncatedValue);
  if (bracket != '{') LogMessage("Illegal file format");
  debugflags::ArchiveDebug.Debug("Serialising item start %I64d", objectStart);
  const int64_t bodyStart = io.ReadPosition();
  object->Serialize(*this);
  const int64_t bodyEnd = io.ReadPosition();
  m_bodyExtents[static_cast<std::size_t>(id)] = {bodyStart, bodyEnd - bodyStart};
  ReadExact(&bracket, 1, kLineTruncatedValue);
  if (bracket != '}') {
    LogMessageW(u"Illegal file format @%I64d objectstart %I64d %s", io.ReadPosition(), objectStart, m_fileName);
    int read = 0;
    while (read < 128 && io.Read(&bracket, 1) == 1) {
      ++read;
      if (bracket == '}') break;
    }
    LogMessage("Read %d characters looking for a bracket", read);
  }
}

void FileArchive::SkipUnknownBody(int32_t id) {
  Io& io = *m_io;
  // A body has no length of its own. Only the last one can be passed over safely:
  // skipping any other would leave every following object reading out of step.
  if (id != m_count - 1) {
    ThrowNonFatal(kLineUnknownClass, kSource,
                  u"The file %s contains an object of unknown class %hs; the objects after it cannot be read",
                  m_fileName, m_classNames[static_cast<std::size_t>(id)].data());
  }
  uint8_t byte = 0;
  if (io.Read(&byte, 1) != 1 || byte != '{') LogMessage("Illegal file format");
  for (int read = 0; read < 1024 && io.Read(&byte, 1) == 1; ++read) {
    if (byte == '}') break;
  }
}

void FileArchive::ReadExact(void* data, int64_t length, int line) {
  if (m_io->Read(data, length) != length) {
    ThrowNonFatal(line, kSource, u"The file %s is corrupt and cannot be read", m_fileName);
  }
}

Ptr<VObject> FileArchive::GetNextObject() {
  if (!m_roots) return Ptr<VObject>();
  Ptr<VObject> item = m_rootPosition ? m_roots->GetNext(m_rootPosition) : m_roots->GetFirst(m_rootPosition);
  if (!item) m_rootPosition = VListBase::Position();
  return item;
}

const char* FileArchive::GetStoredClassName(int32_t id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= m_classNames.size()) return "";
  return m_classNames[static_cast<std::size_t>(id)].data();
}

bool FileArchive::GetBodyExtent(int32_t id, int64_t* start, int64_t* length) const {
  if (id < 0 || static_cast<std::size_t>(id) >= m_bodyExtents.size()) return false;
  const auto& extent = m_bodyExtents[static_cast<std::size_t>(id)];
  if (extent.first < 0) return false;
  *start = extent.first;
  *length = extent.second;
  return true;
}

Ptr<VObject> FileArchive::GetObjectById(int32_t id) {
  if (id < 0 || id >= m_objects.count) return Ptr<VObject>();
  return m_objects[id];
}

// ---------------------------------------------------------------------------
// Storing

bool FileArchive::AddObject(const Ptr<VObject>& object) {
  if (m_roots) m_roots->AddTail(object);
  Ptr<VObject> handle(object);
  Serialize(handle);
  return true;
}

bool FileArchive::StoreAll() {
  if (!m_storing || !m_io || m_stored) return false;
  if (m_version >= kChunkVersion) {
    if (!Write(&m_chunkLength, 4) || (m_chunkLength > 0 && !Write(m_chunk.get(), m_chunkLength))) {
      m_io->DiscardTemp();
      EndStore();
      ThrowNonFatal(kLineWriteChunk, kSource, u"Error writing file %s", m_fileName);
    }
  }
  Write(&m_count, 4);
  m_registering = false;

  for (int32_t i = 0; i < m_count; ++i) {
    static const char open = '{', close = '}';
    char name[kClassNameBytes] = {};
    const char* className = m_objects[i]->GetClassName();
    std::strncpy(name, className != nullptr ? className : "", kClassNameBytes);
    Write(&open, 1);
    Write(&i, 4);
    Write(name, kClassNameBytes);
    Write(&close, 1);
  }
  for (int32_t i = 0; i < m_count; ++i) {
    m_inBody = false;
    Serialize(m_objects[i]);
  }
  ResetIds();

  const bool finished = m_io->Finish();
  bool placed = false;
  if (finished) {
    const std::string from = plat::ToNativePath(std::u16string_view(m_io->tempPath));
    const std::string to = plat::ToNativePath(std::u16string_view(m_io->targetPath));
    std::string error;
    placed = !to.empty() && plat::ReplaceWithFile(from, to, &error);
    if (!error.empty()) LogMessage("FileArchive: %s", error.c_str());
    if (!placed) LogMessage("FileArchive: could not put %s in place", to.c_str());
  }
  if (!placed) {
    m_io->DiscardTemp();
    EndStore();
    ThrowNonFatal(kLineWriteFile, kSource, u"Error writing file %s", m_fileName);
  }
  m_io->tempPath.clear();
  m_stored = true;
  EndStore();
  return true;
}

void FileArchive::ResetIds() {
  for (int32_t i = 0; i < m_objects.count; ++i) {
    if (m_objects[i]) m_objects[i]->SetArchiveId(-1);
  }
}

void FileArchive::EndStore() {
  if (m_storing && !m_stored) ResetIds();
  if (m_holdsWriterCount) {
    g_writerCount.fetch_sub(1);
    m_holdsWriterCount = false;
  }
  if (m_holdsStoreLock) {
    m_holdsStoreLock = false;
    StoreLock().Unlock();
  }
}

bool FileArchive::Write(const void* data, int64_t length) { return m_io && m_io->Write(data, length); }

void FileArchive::SetDataChunk(const void* data, int32_t length) {
  if (m_chunk) ThrowNonFatal(kLineChunkTwice, kSource, u"Cannot Set the datachunk multiple times for VArchive");
  if (data == nullptr || length <= 0) return;
  m_chunk.reset(new uint8_t[static_cast<std::size_t>(length)]);
  std::memcpy(m_chunk.get(), data, static_cast<std::size_t>(length));
  m_chunkLength = length;
}

bool FileArchive::GetDataChunk(void* destination, int32_t maximum) {
  if (!m_chunk || destination == nullptr || maximum < 0) return false;
  std::memcpy(destination, m_chunk.get(), static_cast<std::size_t>(std::min(maximum, m_chunkLength)));
  return true;
}

int64_t FileArchive::GetPosition() {
  if (!m_io) return 0;
  return m_storing ? m_io->writer.GetPosition() : m_io->ReadPosition();
}

bool FileArchive::Seek(int64_t position) { return m_io && !m_storing && m_io->SeekTo(position); }

// ---------------------------------------------------------------------------
// Objects

Ptr<VObject> FileArchive::Serialize(Ptr<VObject>& object) {
  if (m_storing) {
    if (m_registering) {
      if (object && object->GetArchiveId() == -1) {
        object->SetArchiveId(m_count);
        m_objects.Add(&object);
        ++m_count;
        object->Serialize(*this);
      }
      return object;
    }
    if (m_inBody) {
      int32_t id = object ? object->GetArchiveId() : -1;
      Write(&id, 4);
      return object;
    }
    m_inBody = true;
    static const char open = '{', close = '}';
    Write(&open, 1);
    object->Serialize(*this);
    Write(&close, 1);
    return object;
  }

  if (!m_io) return Ptr<VObject>();
  if (m_inBody) {
    int32_t id = -1;
    if (m_io->Read(&id, 4) != 4) {
      LogMessage("FileArchive::Serialize - Read Failed");
      ThrowNonFatal(kLineTruncatedValue, kSource, u"The file %s is corrupt and cannot be read", m_fileName);
    }
    if (id < -1 || id >= m_objects.count) {
      ThrowNonFatal(kLineIncompatible, kSource, u"The file you have attempted to load has incompatible data");
    }
    return id == -1 ? Ptr<VObject>() : m_objects[id];
  }
  // A whole body: only the loader's own pass gets here.
  if (!object) return object;
  for (int32_t i = 0; i < m_objects.count; ++i) {
    if (m_objects[i].get() == object.get()) {
      LoadBody(i);
      return object;
    }
  }
  return object;
}

// ---------------------------------------------------------------------------
// Typed operations

bool FileArchive::Raw(void* data, int32_t length) {
  if (m_registering || !m_io || length < 0) return false;
  if (m_storing) return Write(data, length);
  ReadExact(data, length, kLineTruncatedValue);
  return true;
}

bool FileArchive::ArchiveBytes(void* data, int32_t length) { return Raw(data, length); }
bool FileArchive::Archive(int64_t& value) { return Raw(&value, 8); }
bool FileArchive::Archive(uint32_t& value) { return Raw(&value, 4); }
bool FileArchive::Archive(uint16_t& value) { return Raw(&value, 2); }
bool FileArchive::Archive(double& value) { return Raw(&value, 8); }
bool FileArchive::Archive(float& value) { return Raw(&value, 4); }
bool FileArchive::Archive(uint8_t& value) { return Raw(&value, 1); }
bool FileArchive::Archive(uint64_t& value) { return Raw(&value, 8); }
bool FileArchive::Archive(int32_t& first, int32_t& second) { return Raw(&first, 4) && Raw(&second, 4); }
bool FileArchive::Archive(int16_t& value) { return Raw(&value, 2); }
bool FileArchive::Archive(int32_t& value) { return Raw(&value, 4); }

bool FileArchive::ArchiveBitSet(TBitSet<196>& bits) {
  if (m_registering || !m_io) return false;
  uint8_t bytes[25];
  uint16_t count = 25;
  if (m_storing) {
    for (int i = 0; i < 25; ++i) bytes[i] = bits.GetAtByte(i);
    return Raw(&count, 2) && Raw(bytes, 25);
  }
  Raw(&count, 2);
  if (count != 25) {
    // Some other value: pass over it so that the fields after it stay in step.
    LogMessage("FileArchive::ArchiveBitSet - stored size %d, expected 25", count);
    std::vector<uint8_t> skipped(count);
    if (count > 0) Raw(skipped.data(), count);
    return false;
  }
  Raw(bytes, 25);
  for (int i = 0; i < 25; ++i) bits.SetByte(i, bytes[i]);
  return true;
}

// The media identity and the 16-byte identifier are plain 16-byte values: two 64-bit
// halves, the first in bytes 0-7. The old 64-bit form of both is the second half; read
// back, it gives an identity whose first half is 0.
bool FileArchive::Archive(MediaGuid& guid) {
  if (m_registering || !m_io) return false;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&guid);
  if (m_version >= kGuidVersion) return Raw(bytes, 16);
  uint64_t old = 0;
  if (m_storing) {
    std::memcpy(&old, bytes + 8, 8);
    return Raw(&old, 8);
  }
  Raw(&old, 8);
  std::memset(bytes, 0, 8);
  std::memcpy(bytes + 8, &old, 8);
  return true;
}

bool FileArchive::Archive(GUID& id) {
  if (m_registering || !m_io) return false;
  if (m_version >= kGuidVersion) return Raw(&id, 16);
  int64_t old = id.IsNull() ? 0 : 1;
  if (m_storing) return Raw(&old, 8);
  Raw(&old, 8);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&id);
  std::memset(bytes, 0, 8);
  std::memcpy(bytes + 8, &old, 8);
  return true;
}

namespace {
// A stored PTU count: all bits set is the undefined position, everything else wraps
// into the current day.
SAMPLE64 FromStoredPtu(int64_t ptu) {
  if (ptu == SAMPLE64::kUndefinedPtu) return SAMPLE64::Undefined();
  SAMPLE64 t;
  t.FromPtu(ptu, *g_pTimeDomain);
  return t;
}
}  // namespace

bool FileArchive::Archive(PtuTime time) {
  if (m_registering || !m_io) return false;
  int64_t ptu = time.time.GetPtu();
  if (m_storing) return Raw(&ptu, 8);
  Raw(&ptu, 8);
  time.time = FromStoredPtu(ptu);
  return true;
}

bool FileArchive::Archive(SAMPLE64& time) {
  if (m_registering || !m_io) return false;
  if (m_version >= kSamplePtuVersion) return Archive(PtuTime(time));

  if (m_version >= kSampleDoubleVersion) {
    double samples = time.GetSamples();
    if (m_storing) return Raw(&samples, 8);
    Raw(&samples, 8);
    if (samples == static_cast<double>(SAMPLE64::kUndefinedSamples)) {
      time = SAMPLE64::Undefined();
      return true;
    }
    if (!std::isfinite(samples) || std::fabs(samples) > kLargestSampleCount) {
      ThrowNonFatal(kLineTruncatedValue, kSource, u"The file %s is corrupt and cannot be read", m_fileName);
    }
    const TimeDomain& domain = *g_pTimeDomain;
    const int64_t f = m_sampleConversionPtuPerSample;
    if (m_sampleConversion && f != 0 && f != domain.GetPtuPerSample()) {
      double whole = 0.0;
      const double fraction = std::modf(samples / 1000.0, &whole);
      const __int128 ptu =
          (static_cast<__int128>(static_cast<int64_t>(whole)) * f + static_cast<int64_t>(std::floor(fraction * f + 0.5))) *
          1000;
      time.FromPtu(static_cast<int64_t>(ptu % domain.GetPtuPerDay()), domain);
    } else {
      time = SAMPLE64(samples);
    }
    return true;
  }

  int64_t samples = time.IsUndefined() ? SAMPLE64::kUndefinedSamples : static_cast<int64_t>(time.GetSamples());
  if (m_storing) return Raw(&samples, 8);
  Raw(&samples, 8);
  time = samples == -1 ? SAMPLE64::Undefined() : SAMPLE64(samples);
  return true;
}

bool FileArchive::ArchiveString(char16_t* text, int32_t length) {
  if (m_registering || !m_io || length < 0 || length > INT32_MAX / 2) return false;
  if (m_version >= kWideTextVersion) return Raw(text, length * 2);
  return WideText(text, length);
}

bool FileArchive::ArchiveChars(char* text, int32_t length) {
  if (m_registering || !m_io || length < 0 || length > INT32_MAX / 2) return false;
  if (m_version < kWideTextVersion) return Raw(text, length);
  return NarrowText(text, length);
}

// A wide field in a file below the wide-text version: `length` bytes in the ANSI code
// page, the text's first characters and then zeros.
bool FileArchive::WideText(char16_t* text, int32_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (m_storing) {
    const std::string narrow = plat::Utf16ToCp1252(std::u16string_view(text, BoundedLength(text, length)));
    std::memcpy(bytes.data(), narrow.data(), std::min(narrow.size(), bytes.size()));
    return Raw(bytes.data(), length);
  }
  Raw(bytes.data(), length);
  const std::u16string wide = AnsiToWide(std::string_view(bytes.data(), BoundedLength(bytes.data(), length)));
  const std::size_t n = std::min(wide.size(), static_cast<std::size_t>(length));
  std::memcpy(text, wide.data(), n * 2);
  for (std::size_t i = n; i < static_cast<std::size_t>(length); ++i) text[i] = 0;
  return true;
}

// A narrow field from the wide-text version on: `length` UTF-16 units, the text's
// first characters and then zeros.
bool FileArchive::NarrowText(char* text, int32_t length) {
  std::u16string units(static_cast<std::size_t>(length), u'\0');
  if (m_storing) {
    const std::u16string wide = AnsiToWide(std::string_view(text, BoundedLength(text, length)));
    std::memcpy(units.data(), wide.data(), std::min(wide.size(), units.size()) * 2);
    return Raw(units.data(), length * 2);
  }
  Raw(units.data(), length * 2);
  const std::string narrow = plat::Utf16ToUtf8(std::u16string_view(units.data(), BoundedLength(units.data(), length)));
  const std::size_t n = plat::Utf8BoundaryAtOrBefore(narrow, static_cast<std::size_t>(length));
  std::memcpy(text, narrow.data(), n);
  for (std::size_t i = n; i < static_cast<std::size_t>(length); ++i) text[i] = 0;
  return true;
}
