// The folder database of a WindowsDeviceFolder: reading, merging and writing the
// database files under the folder's lock file, and binding file names to identities.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/AutoLockCS.h"
#include "base/CheckedPtrCast.h"
#include "base/Clock.h"
#include "base/DFile.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/TempTextBuffer.h"
#include "base/VException.h"
#include "media/store/FolderLock.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/NativePath.h"
#include "platform/ReplaceFile.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/FileArchive.h"
#include "runtime/VUI.h"

namespace {
constexpr const char16_t* kDatabase128 = u"\\FolderInfo128.dsm";
constexpr const char16_t* kDatabaseOld = u"\\FolderInfo.dsm";
constexpr const char16_t* kDatabaseText = u"\\FolderInfo.txt";
constexpr int32_t kOldDatabaseVersion = 59;
constexpr int32_t kInvalid128Version = 60;

// The last-write time of a file in 100 ns units (its full resolution); 0 when missing.
int64_t LastWriteTime(const std::u16string& path) {
  FILETIME time;
  if (!DFile::Exists(path.c_str()) || !DFile::GetLastWriteTime(path.c_str(), &time)) return 0;
  return plat::FileTimeToInt64(time);
}

// Reads the first root object of an archive file as a tree of records. Records out of
// order or twice in the file are put right and reported through `changed`. Raises
// what the archive raises; a file whose root is not a tree raises too.
Ptr<ImportFileTree> ReadTree(const std::u16string& path, const std::u16string& folderPath, bool& changed,
                             int32_t* version, const std::u16string* fallback) {
  auto archive = std::make_unique<FileArchive>();
  archive->Create(false, path.c_str());
  if (version != nullptr) *version = archive->GetVersion();
  if (fallback != nullptr && archive->GetVersion() == kInvalid128Version && DFile::Exists(fallback->c_str())) {
    LogMessage("%ls is invalid. Reverting to %ls", path.c_str(), fallback->c_str());
    archive = std::make_unique<FileArchive>();
    archive->Create(false, fallback->c_str());
    if (version != nullptr) *version = -1;
  }
  Ptr<VObject> root = archive->GetNextObject();
  const Ptr<SortedTree<Ptr<VObject>>> loaded = CheckedPtrCast<SortedTree<Ptr<VObject>>>(root);
  if (!loaded) ORVIX_THROW_NONFATAL(u"%s holds no database tree", path.c_str());

  const int64_t started = CurrentClock().TickCount();
  Ptr<ImportFileTree> tree(new ImportFileTree());
  bool sorted = true;
  Ptr<ImportFilesMapping> previous;
  SortedTree<Ptr<VObject>>::Position position;
  for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
    if (!item || !item->HasClassName("ImportFiles")) {
      changed = true;
      continue;
    }
    Ptr<ImportFilesMapping> record = CheckedPtrCast<ImportFilesMapping>(item);
    if (!record) {
      changed = true;
      continue;
    }
    if (previous && !(*previous < *record)) sorted = false;
    previous = record;
    ImportFileTree::Position at;
    if (tree->Find(record, at)) {
      // A second record of one file identity (files written when the channels of a
      // foreign file had records of their own): the first is kept.
      const Ptr<ImportFilesMapping> kept = ImportFileTree::GetAt(at);
      if (plat::WideCompareNoCase(kept->GetFileName(), record->GetFileName()) != 0) {
        std::u16string keptText = kept->GetGuid().ToString();
        LogMessage("%ls: %ls <%ls> dropped: %ls <%ls> names the same file identity", folderPath.c_str(),
                   record->GetGuid().ToString(), record->GetFileName().c_str(), keptText.c_str(),
                   kept->GetFileName().c_str());
      }
      changed = true;
      continue;
    }
    tree->Insert(record);
  }
  if (!sorted) {
    LogMessage("ERROR tree %ls : %d didnt verify ...", folderPath.c_str(), loaded->GetCount());
    LogMessage("After resorting - the new tree is. Time take is %d ms",
               static_cast<int>(CurrentClock().TickCount() - started));
    changed = true;
  }
  return tree;
}

bool StoreTree(const std::u16string& path, const Ptr<ImportFileTree>& tree, int32_t version) {
  try {
    FileArchive archive;
    if (version > 0) {
      archive.SetVersionToWrite(version);
      archive.SetLowestReaderVersionToWrite(version);
    }
    archive.Create(true, path.c_str());
    archive.AddObject(Ptr<VObject>(tree));
    archive.StoreAll();
    return true;
  } catch (const VException&) {
    LogMessage("WindowsDeviceFolder::WriteDatabaseFiles: could not write %ls", path.c_str());
    return false;
  }
}

/// Copies a database file that cannot be read to "<name>.damaged" (once: an earlier
/// copy is kept), so that the save that replaces it loses nothing for good.
void KeepDamagedCopy(const std::u16string& path) {
  const std::string from = plat::ToNativePath(path);
  const std::string to = from + ".damaged";
  std::error_code error;
  if (std::filesystem::exists(to, error)) return;
  std::filesystem::copy_file(from, to, error);
  if (error) {
    LogMessage("WindowsDeviceFolder: could not keep a copy of the damaged %ls", path.c_str());
  } else {
    LogPermanentMessage("The damaged folder database %ls was kept as %hs", path.c_str(), to.c_str());
  }
}

bool IsHiddenFolder(const std::u16string& folderPath) {
  const std::size_t slash = folderPath.find_last_of(u"\\/");
  const std::size_t start = slash == std::u16string::npos ? 0 : slash + 1;
  return start < folderPath.size() && folderPath[start] == u'.';
}
}  // namespace

void WindowsDeviceFolder::EmbedCookie(MediaGuid& guid, uint32_t cookie) { FoldCookieIntoGuid(guid, cookie); }

WindowsDeviceFolder::LockOutcome WindowsDeviceFolder::AcquireFolderLockAsking(FolderLock& lock, bool ask,
                                                                              const std::u16string& folderPath) {
  for (;;) {
    const FolderLock::Result result = lock.Acquire(folderPath);
    if (result == FolderLock::Result::kAcquired) return LockOutcome::kAcquired;
    if (result == FolderLock::Result::kAccessDenied) return LockOutcome::kDenied;
    if (!ask) return LockOutcome::kRefused;
    if (!UserYesNo(u"Folder: %s cannot be locked. Retry ?", folderPath.c_str())) {
      UserWarning(u"Folder: %s cannot be locked.", folderPath.c_str());
      return LockOutcome::kRefused;
    }
  }
}

WindowsDeviceFolder::ScanResult WindowsDeviceFolder::ScanDatabaseIntoTree(const std::u16string& folderPath,
                                                                          Ptr<ImportFileTree>& tree, bool& changed,
                                                                          int64_t& stamp) {
  const std::u16string path128 = folderPath + kDatabase128;
  const std::u16string pathOld = folderPath + kDatabaseOld;
  const int64_t t128 = LastWriteTime(path128);
  const int64_t tOld = LastWriteTime(pathOld);
  changed = false;
  bool merge = false;
  std::u16string file;
  if (t128 != 0) {
    file = path128;
    merge = tOld != 0 && t128 < tOld;
  } else if (tOld != 0) {
    file = pathOld;
  } else {
    return ScanResult::kNoDatabase;
  }
  // The stamp is the time of the file that ScanDatabaseIfModified compares.
  stamp = t128;

  Ptr<ImportFileTree> read;
  try {
    int32_t version = 0;
    read = ReadTree(file, folderPath, changed, &version, file == path128 ? &pathOld : nullptr);
    if (version == -1) merge = false;  // reverted to FolderInfo.dsm
  } catch (const VException&) {
    LogMessage("WindowsDeviceFolder::ScanDatabaseIntoTree - Failed to create FileArchive");
    // A damaged FolderInfo128.dsm beside a FolderInfo.dsm that reads: the files keep
    // their identities from the older copy. The damaged file is kept aside before a
    // save writes over it.
    bool reverted = false;
    if (file == path128 && tOld != 0) {
      try {
        bool ignored = false;
        read = ReadTree(pathOld, folderPath, ignored, nullptr, nullptr);
        reverted = true;
      } catch (const VException&) {
      }
    }
    if (!reverted) {
      UserWarning(u"Could not open media folder %s", file.c_str());
      return ScanResult::kUnreadable;
    }
    LogMessage("%ls is invalid. Reverting to %ls", path128.c_str(), pathOld.c_str());
    KeepDamagedCopy(path128);
    merge = false;
  }
  if (merge) {
    try {
      bool ignored = false;
      Ptr<ImportFileTree> old = ReadTree(pathOld, folderPath, ignored, nullptr, nullptr);
      LogMessage("Merging %ls into %ls", pathOld.c_str(), path128.c_str());
      MergeDatabaseTrees(read.get(), old.get());
      changed = true;
    } catch (const VException&) {
      UserWarning(u"Could not merge %s", pathOld.c_str());
    }
  }
  tree = read;
  return ScanResult::kRead;
}

bool WindowsDeviceFolder::MergeDatabaseTrees(ImportFileTree* target, const ImportFileTree* source) {
  if (target == nullptr || source == nullptr) return false;
  ImportFileTree::Position position;
  for (Ptr<ImportFilesMapping> record = source->GetFirst(position); position; record = source->GetNext(position)) {
    ImportFileTree::Position at;
    if (target->Find(record, at)) continue;
    bool sameName = false;
    ImportFileTree::Position walk;
    for (Ptr<ImportFilesMapping> mine = target->GetFirst(walk); walk && !sameName; mine = target->GetNext(walk)) {
      sameName = plat::WideCompareNoCase(mine->GetFileName(), record->GetFileName()) == 0;
    }
    if (!sameName) target->Insert(record);
  }
  NoteForeignFilesChanged();
  return true;
}

bool WindowsDeviceFolder::WriteDatabaseText(const std::u16string& folderPath, ImportFileTree* tree) {
  if (tree == nullptr) return false;
  const std::u16string path = folderPath + kDatabaseText;
  const std::u16string temporary = plat::PartialFileFor(path, u".part");
  DFile file;
  if (!file.Open(temporary.c_str(), 2 | 0x80 | 0x100)) return false;
  bool ok = true;
  ImportFileTree::Position position;
  for (Ptr<ImportFilesMapping> record = tree->GetFirst(position); position && ok; record = tree->GetNext(position)) {
    record->NormaliseHostName();
    const std::u16string line = plat::FormatWString(u"%s <%s> %hs", record->GetGuid().ToString(),
                                                     record->GetFileName().c_str(), record->GetHostName().c_str());
    ok = file.WriteLine(line.c_str());
  }
  file.Close();
  const std::string from = plat::ToNativePath(temporary);
  if (!ok || !plat::ReplaceWithFile(from, plat::ToNativePath(path))) {
    std::remove(from.c_str());
    return false;
  }
  return true;
}

bool WindowsDeviceFolder::WriteDatabaseFiles(const std::u16string& folderPath, ImportFileTree* tree) {
  if (tree == nullptr) return false;
  const Ptr<ImportFileTree> held(tree);
  const bool oldWritten = StoreTree(folderPath + kDatabaseOld, held, kOldDatabaseVersion);
  const bool newWritten = StoreTree(folderPath + kDatabase128, held, -1);
  WriteDatabaseText(folderPath, tree);
  return oldWritten && newWritten;
}

bool WindowsDeviceFolder::LoadDatabase(bool retry) {
  AutoLockCS guard(m_section);
  const std::u16string folder = GetFullPath();
  FolderLock lock;
  for (;;) {
    const FolderLock::Result result = lock.Acquire(folder);
    if (result == FolderLock::Result::kAcquired) break;
    if (result == FolderLock::Result::kAccessDenied) return false;
    if (!retry) {
      m_loadState = kLockRefused;
      return false;
    }
    if (IsHiddenFolder(folder)) {
      LogMessage("%ls: is hidden or system: ignored.", folder.c_str());
      return false;
    }
    if (!UserYesNo(u"Folder: %s cannot be locked. Retry ?", folder.c_str())) {
      UserWarning(u"Folder: %s cannot be locked.", folder.c_str());
      return false;
    }
  }
  Ptr<ImportFileTree> tree;
  bool changed = false;
  int64_t stamp = 0;
  const ScanResult read = ScanDatabaseIntoTree(folder, tree, changed, stamp);
  m_stamp = stamp;
  if (read == ScanResult::kNoDatabase && !m_tree) {
    // A folder without database files has an empty one; only a database that cannot
    // be read (or locked) leaves the folder without a tree.
    m_tree = new ImportFileTree();
  }
  if (read == ScanResult::kRead) {
    if (m_dirty && m_tree) {
      // Records added here and not yet written stay; the files' records join them.
      MergeDatabaseTrees(m_tree.get(), tree.get());
    } else {
      m_tree = tree;
    }
    NoteForeignFilesChanged();
    if (changed && WriteDatabaseFiles(folder, m_tree.get())) {
      m_dirty = false;
      m_stamp = LastWriteTime(folder + kDatabase128);
    }
  }
  m_recordCount = m_tree ? m_tree->GetCount() : 0;
  m_loadState = kLoaded;
  lock.Release();
  return m_recordCount >= 1;
}

bool WindowsDeviceFolder::SaveDatabase() {
  FunctionTimer timer("WindowsDeviceFolder::SaveDatabase");
  AutoLockCS guard(m_section);
  if (!m_tree) {
    LogMessage("Error - there is no improtFileTree - nothing to save !");
    return false;
  }
  const std::u16string folder = GetFullPath();
  FolderLock lock;
  if (AcquireFolderLockAsking(lock, true, folder) != LockOutcome::kAcquired) return false;
  Ptr<ImportFileTree> onDisk;
  bool changed = false;
  int64_t stamp = 0;
  const ScanResult read = ScanDatabaseIntoTree(folder, onDisk, changed, stamp);
  if (read == ScanResult::kUnreadable) {
    // Writing now would replace every record of the damaged (or newer) files with the
    // few this workstation knows: keep them, and keep ours unsaved.
    LogMessage("WindowsDeviceFolder::SaveDatabase: the database of %ls cannot be read; not overwritten",
               folder.c_str());
    m_stamp = stamp;
    return false;
  }
  if (read == ScanResult::kRead && onDisk && onDisk->GetCount() > 0) MergeDatabaseTrees(m_tree.get(), onDisk.get());
  const bool written = WriteDatabaseFiles(folder, m_tree.get());
  if (written) m_dirty = false;
  m_recordCount = m_tree->GetCount();
  // The files' own time, so that only a later write by someone else differs from it.
  m_stamp = LastWriteTime(folder + kDatabase128);
  lock.Release();
  return written;
}

bool WindowsDeviceFolder::ScanDatabaseIfModified() {
  FunctionTimer timer("WindowsDeviceFolder::ScanDatabaseIfModified");
  AutoLockCS guard(m_section);
  if (LastWriteTime(GetFullPath() + kDatabase128) == m_stamp) return false;
  LogMessage("WindowsDeviceFolder::ScanDatabaseIfModified: rescanning folder database");
  if (m_dirty) {
    SaveDatabase();
  } else {
    LoadDatabase(true);
  }
  return true;
}

MediaGuid WindowsDeviceFolder::FindGuidByName(const char16_t* fileName, const uint32_t* fields,
                                              const MediaGuid* expected) {
  if (!m_tree || fileName == nullptr) return MediaGuid();
  const uint32_t hint = fields != nullptr ? fields[0] : 0;
  const uint32_t cookie = fields != nullptr ? fields[1] : 0;
  ImportFileTree::Position position;
  for (Ptr<ImportFilesMapping> record = m_tree->GetFirst(position); position; record = m_tree->GetNext(position)) {
    if (plat::WideCompareNoCase(record->GetFileName(), fileName) != 0) continue;
    if (record->GetGuid().IsNull()) {
      LogMessage("NULL GUID IN DATABASE for %ls%ls\\%ls", m_rootPath.c_str(), m_path.c_str(), fileName);
      continue;
    }
    if (hint == 1 && cookie != 0 && record->GetGuid().GetCookie() != cookie) continue;
    if (expected != nullptr && !record->GetGuid().SameFileAs(*expected)) {
      // Either answer ends this search; the caller then binds the name to the
      // identity it expects.
      UserYesNo(u"File: %s found in %s%s, the filename matches the clip but its guid (unique identifier) doesnt "
                u"match.\nUse this file (Yes) or keep scanning (No)",
                fileName, m_rootPath.c_str(), m_path.c_str());
      return MediaGuid();
    }
    return record->GetGuid();
  }
  return MediaGuid();
}

uint32_t WindowsDeviceFolder::GetGuidtypeFromExtensionAndHint(const char16_t* extension, const char16_t* filePath,
                                                              const uint32_t* fields) {
  if (fields != nullptr && fields[0] == 3) return MediaGuid::kKindHinted;
  if (extension == nullptr) return MediaGuid::kKindMedia;
  const std::u16string_view ext(extension);
  if (plat::WideCompareNoCase(ext, u".mxf") == 0) return MediaGuid::kKindMxf;
  if (plat::WideCompareNoCase(ext, u".vid") == 0) return MediaGuid::kKindVid;
  if (plat::WideCompareNoCase(ext, u".omf") == 0) {
    MediaGuid header;
    int entries = 0;
    if (filePath != nullptr && GetMediaStoreServices().ReadNativeContainer(filePath, false, header, entries)) {
      LogMessage("GetGuidtypeFromExtensionAndHint: zab file masquerading as omf ignored");
      return MediaGuid::kKindMedia;
    }
    return filePath != nullptr && DFile::Exists(filePath) ? MediaGuid::kKindForeign : MediaGuid::kKindMedia;
  }
  return MediaGuid::kKindMedia;
}

MediaGuid WindowsDeviceFolder::AssociateFileToGuid(const char16_t* fileName, uint32_t count, bool saveNow,
                                                   const uint32_t* fields, MediaGuid* expected) {
  FunctionTimer timer("WindowsDeviceFolder::AssociateFileToGuid");
  AutoLockCS guard(m_section);
  if (fileName == nullptr || fileName[0] == 0) return MediaGuid();
  const uint32_t cookie = fields != nullptr && fields[0] == 1 ? fields[1] : 0;

  if (MediaGuid::IsMediaGuidFileName(fileName) && expected != nullptr) {
    MediaGuid guid = MediaGuid::FromFileName(fileName);
    if (cookie != 0) EmbedCookie(guid, cookie);
    if (expected->IsNull()) {
      *expected = guid;
    } else if (!expected->SameFileAs(guid)) {
      std::u16string mine = guid.ToString();
      LogMessage("Serious error: Given guid does not match %ls %ls", mine.c_str(), expected->ToString());
    }
    InsertGuid(guid);
    return guid;
  }
  if (expected != nullptr && expected->IsNull()) expected = nullptr;

  if (!m_tree) {
    LoadDatabase(true);
    if (!m_tree && expected != nullptr) {
      // The name is bound to an identity it already has: the record waits, unsaved,
      // until the database can be read and written again.
      m_tree = new ImportFileTree();
    } else if (!m_tree) {
      // The database could not be locked (the user gave up) or read: the file may have
      // an identity there already, and a new one could never be saved over it.
      LogMessage("WindowsDeviceFolder::AssociateFileToGuid: the database of %ls is not available; no identity for %ls",
                 GetFullPath().c_str(), fileName);
      return MediaGuid();
    }
  }
  if (expected != nullptr) {
    Ptr<ImportFilesMapping> record = FindRecord(*expected);
    if (record && plat::WideCompareNoCase(record->GetFileName(), fileName) == 0) return *expected;
  }
  MediaGuid guid = FindGuidByName(fileName, fields, expected);
  if (guid.IsValid()) return guid;
  if (ScanDatabaseIfModified()) {
    guid = FindGuidByName(fileName, fields, expected);
    if (guid.IsValid()) return guid;
  }

  LogMessage("Added: [%ls]", fileName);
  if (expected != nullptr) {
    guid = *expected;
  } else {
    const std::u16string name(fileName);
    const std::size_t dot = name.find_last_of(u'.');
    const std::u16string extension = dot == std::u16string::npos ? std::u16string() : name.substr(dot);
    const std::u16string path = GetFullPath() + u"\\" + name;
    guid = AllocMediaGuid(GetGuidtypeFromExtensionAndHint(extension.c_str(), path.c_str(), fields), count);
    if (cookie != 0) {
      EmbedCookie(guid, cookie);
      LogMessage("embedding cookie %08x into guid %ls", cookie, guid.ToString());
    }
  }
  std::string host = GetWorkstationHostName();
  if (host.size() > 15) host.resize(15);
  try {
    m_tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, fileName, host)));
    if (guid.GetKind() == MediaGuid::kKindForeign) NoteForeignFilesChanged();
  } catch (const VException&) {
    const std::u16string text = plat::FormatWString(
        u"Inserting ImportFile(%s, %s) into tree caused an exception. Please save the log file and contact %s "
        u"Technical Support",
        fileName, guid.ToString(), GetCompanyName());
    LogMessageW(u"%s", text.c_str());
    UserWarning(u"%s", text.c_str());
    return MediaGuid();
  }
  const bool wasDirty = m_dirty;
  m_dirty = true;
  if (saveNow && !SaveDatabase() && expected == nullptr) {
    // A new identity that cannot be saved now might never be: its clips would go
    // offline after a restart. The record goes, and the file gets no identity.
    LogMessage("WindowsDeviceFolder::AssociateFileToGuid: %ls could not be saved; its new identity %ls is dropped",
               fileName, guid.ToString());
    ImportFileTree::Position position;
    if (m_tree->Find(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, u"", std::string())), position)) {
      m_tree->Remove(position);
    }
    m_dirty = wasDirty;
    m_recordCount = m_tree->GetCount();
    return MediaGuid();
  }
  m_recordCount = m_tree->GetCount();
  return guid;
}

Ptr<ImportFilesMapping> WindowsDeviceFolder::FindRecord(const MediaGuid& guid) {
  if (!m_tree) return Ptr<ImportFilesMapping>();
  // Records are ordered by the file identity: found by it alone, with no record made
  // to search with.
  const MediaGuid key = guid.FileIdentity();
  ImportFilesMapping* found =
      m_tree->FindKey(key, [](const ImportFilesMapping& r) { return r.GetGuid().FileIdentity(); });
  return Ptr<ImportFilesMapping>(found);
}

const char16_t* WindowsDeviceFolder::FindNameOfForeignId(uint32_t foreignId) {
  AutoLockCS guard(m_section);
  MediaGuid guid = MediaGuid::MakeForeignMediaGuid(foreignId, 0, 0, 0);
  guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindForeign);
  Ptr<ImportFilesMapping> record = FindRecord(guid);
  if (!record) return nullptr;
  char16_t* buffer = GetTempTextBuffer();
  plat::WideCopy(buffer, GetTempTextBufferLength(), record->GetFileName().c_str());
  return buffer;
}

Ptr<VMedia> WindowsDeviceFolder::GetMediaFromDatabase(const MediaGuid& guid, const SoundFileInfo* hint) {
  AutoLockCS guard(m_section);
  // A folder whose database no scan has read yet (no scan thread) reads it now, without
  // asking anything when the folder is locked.
  if (!m_tree && m_loadState != kLockRefused) LoadDatabase(false);
  Ptr<ImportFilesMapping> record = FindRecord(guid);
  if (!record) return Ptr<VMedia>();
  // A record names a file inside this folder; a shared database file written elsewhere
  // must not lead anywhere else.
  if (!IsValidFileName(record->GetFileName().c_str()) || record->GetFileName().empty()) {
    LogMessage("WindowsDeviceFolder::GetMediaFromDatabase: refused file name %ls", record->GetFileName().c_str());
    return Ptr<VMedia>();
  }
  const std::u16string path = GetFullPath() + u"\\" + record->GetFileName();
  if (!DFile::Exists(path.c_str())) {
    ImportFileTree::Position position;
    if (m_tree->Find(record, position)) m_tree->Remove(position);
    return Ptr<VMedia>();
  }
  // One record stands for every channel of a foreign file (an OMF master mob's tracks):
  // the media is made for the channel asked for.
  const MediaGuid& made = guid.GetKind() == MediaGuid::kKindForeign ? guid : record->GetGuid();
  return GetMediaStoreServices().CreateMedia(path.c_str(), made, hint);
}

Ptr<ImportFileTree> WindowsDeviceFolder::CopyDatabaseTree() {
  AutoLockCS guard(m_section);
  Ptr<ImportFileTree> copy(new ImportFileTree());
  if (m_tree) {
    ImportFileTree::Position position;
    for (Ptr<ImportFilesMapping> r = m_tree->GetFirst(position); position; r = m_tree->GetNext(position)) {
      copy->Insert(r);
    }
  }
  return copy;
}
