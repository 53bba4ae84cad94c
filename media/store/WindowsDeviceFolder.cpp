// The folder's identity set: scans, lookups by identity, registration and purging.
// The folder database lives in WindowsDeviceFolderDatabase.cpp.
#include "media/store/WindowsDeviceFolder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "base/FileSearcher.h"
#include "base/FunctionTimer.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"
#include "media/store/MediaStoreServices.h"
#include "platform/WinText.h"
#include "runtime/VUI.h"

namespace {
// Ties the class name "DFolder" to a factory that makes a folder with an empty path; Serialize
// then fills the path in. The name must stay equal to what GetClassName returns, since
// IsSameFolder checks it before its cast.
const DynamicNames g_folderRegistration("DFolder", [] { return Ptr<VObject>(new WindowsDeviceFolder()); });

// One switch for the whole process. It is atomic because the static setter and getter take no
// folder's section.
std::atomic<bool> g_scanOlderContainers{false};

// The last container found for an identity, shared by every folder.
struct ContainerCache {
  // The cache needs a mutex of its own: each folder's section guards that folder alone, and two
  // folders can search at the same time.
  std::mutex mutex;
  MediaGuid guid;
  // An empty path means that nothing has been cached yet; FindZabFileForGuid tests it before it
  // compares identities.
  std::u16string path;
};
ContainerCache& GetContainerCache() {
  static ContainerCache cache;
  return cache;
}

// The length test must come first: with a text shorter than the tail, the unsigned subtraction
// would wrap and substr would throw.
bool EndsWithNoCase(const std::u16string& text, std::u16string_view tail) {
  return text.size() >= tail.size() &&
         plat::WideCompareNoCase(std::u16string_view(text).substr(text.size() - tail.size()), tail) == 0;
}

// Calls `visit` for each match and cannot be stopped early. A visitor that wants just the first
// match has to ignore the later ones itself, as the callers in GetMediaFromGuid and
// FindZabFileForGuid do.
template <typename F>
void ForEachFile(const std::u16string& folder, const char16_t* pattern, bool fullPaths, F&& visit) {
  FileSearcher searcher;
  searcher.SetReturnFiles(true);
  searcher.SetFullPaths(fullPaths);
  const std::u16string search = folder + u"\\" + pattern;
  for (const char16_t* found = searcher.FindFirst(search.c_str()); found != nullptr; found = searcher.FindNext()) {
    visit(std::u16string(found));
  }
}

void StripTrailingSeparators(std::u16string& path) {
  while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.pop_back();
}
}  // namespace

// The path is cut to 255 characters so that it fits Serialize's buffer of 256 with its terminator.
// Null counts as an empty path.
WindowsDeviceFolder::WindowsDeviceFolder(const char16_t* path) : m_path(path != nullptr ? path : u"") {
  if (m_path.size() >= kPathLength) m_path.resize(kPathLength - 1);
  if (!m_path.empty() && (m_path.back() == u'\\' || m_path.back() == u'/')) m_path.pop_back();
}

WindowsDeviceFolder::~WindowsDeviceFolder() = default;

void WindowsDeviceFolder::SetScanOlderContainers(bool on) { g_scanOlderContainers.store(on); }
bool WindowsDeviceFolder::GetScanOlderContainers() { return g_scanOlderContainers.load(); }

// Storing and loading share one ArchiveString call on a fixed buffer, so both directions agree on
// the length. The root path is not stored; after loading, it has to come from SetRootPath.
void WindowsDeviceFolder::Serialize(VArchive& archive) {
  if (archive.IsRegistering()) return;
  char16_t text[kPathLength] = {};
  if (archive.IsStoring()) plat::WideCopy(text, kPathLength, m_path.c_str());
  archive.ArchiveString(text, kPathLength);
  if (!archive.IsStoring()) {
    // Text that fills the whole buffer would have no terminator, and the assignment below reads up
    // to one.
    text[kPathLength - 1] = 0;
    m_path = text;
    if (!m_path.empty() && (m_path.back() == u'\\' || m_path.back() == u'/')) m_path.pop_back();
  }
}

void WindowsDeviceFolder::SetRootPath(const char16_t* root) {
  m_rootPath = root != nullptr ? root : u"";
  if (m_rootPath.size() >= kPathLength) m_rootPath.resize(kPathLength - 1);
}

// Joins root and path with a single separator: "M:\" or "M:" with "Quorrel\Media" both give
// "M:\Quorrel\Media". With an empty path, "M:\" becomes "M:", so callers can append "\" and a name
// in either case.
std::u16string WindowsDeviceFolder::GetFullPath() const {
  std::u16string full = m_rootPath;
  if (!full.empty() && full.back() != u'\\' && full.back() != u'/' && !m_path.empty()) full += u'\\';
  full += m_path;
  StripTrailingSeparators(full);
  return full;
}

bool WindowsDeviceFolder::IsSameFolder(const VObject* object) const {
  // The class name is checked first because the static_cast below does no checking of its own.
  if (object == nullptr || !object->HasClassName("DFolder")) return false;
  const auto* other = static_cast<const WindowsDeviceFolder*>(object);
  // Both parts are compared exactly, so paths that differ just in letter case count as different
  // folders.
  return other->m_path == m_path && other->m_rootPath == m_rootPath;
}

// Expects the path with one trailing backslash: "M:\Quorrel\Media\" matches, while the same text
// without the last "\" does not. Case matters here too.
bool WindowsDeviceFolder::IsFolderPath(const char16_t* path) const {
  return path != nullptr && GetFullPath() + u"\\" == std::u16string_view(path);
}

void WindowsDeviceFolder::EnsureGuidSet() {
  if (!m_guids) m_guids = new MediaGuidSet();
}

// Takes no lock; the caller must hold m_section. A set that was never created counts as empty, and
// `entry` may be null when just the presence matters.
bool WindowsDeviceFolder::FindGuid(const MediaGuid& guid, Ptr<MediaGuidContainer>* entry) {
  if (!m_guids) return false;
  MediaGuidContainer* found =
      m_guids->FindKey(guid, [](const MediaGuidContainer& c) -> const MediaGuid& { return c.GetGuid(); });
  if (found == nullptr) return false;
  if (entry != nullptr) *entry = Ptr<MediaGuidContainer>(found);
  return true;
}

// A duplicate returns false and leaves the existing container in place, so a medium already
// attached to it is kept. The caller must hold m_section.
bool WindowsDeviceFolder::InsertGuid(const MediaGuid& guid) {
  EnsureGuidSet();
  if (FindGuid(guid, nullptr)) return false;
  m_guids->Insert(Ptr<MediaGuidContainer>(new MediaGuidContainer(guid)));
  // Raises the generation by which holders of a CollectForeignFiles list learn that it may be out
  // of date.
  if (guid.GetKind() == MediaGuid::kKindForeign) NoteForeignFilesChanged();
  return true;
}

int32_t WindowsDeviceFolder::GetGuidCount() {
  AutoLockCS guard(m_section);
  return m_guids ? m_guids->GetCount() : 0;
}

bool WindowsDeviceFolder::HoldsGuid(const MediaGuid& guid) {
  AutoLockCS guard(m_section);
  return FindGuid(guid, nullptr);
}

// Adds to the identity set without removing entries whose files are gone; GetMediaFromGuid drops
// such an entry when no medium can be made for it. The section stays held throughout, and
// LoadDatabase enters it again, which works because it is recursive.
bool WindowsDeviceFolder::ScanFolder(bool loadDatabase, bool scanContainers, bool collectNames) {
  FunctionTimer timer("WindowsDeviceFolder::ScanFolder");
  AutoLockCS guard(m_section);
  // These are atomics that other threads read without the section, so during a scan they can see
  // zero or a partial count.
  m_hasMedia = false;
  m_mediaFileCount = 0;
  m_recordCount = 0;
  const std::u16string folder = GetFullPath();
  EnsureGuidSet();

  // The folder is read once. Each name is matched against the patterns of the passes
  // below ("*.zab", "*.s24"; "TX_*.*", then "*_*_*.*" without the names that begin
  // with "TX_"), and the passes then run over what matched, in the listing's order.
  // The two name patterns, as MatchesWildcard reads them: "TX_" in any case followed
  // by a '.'; and '_', a later '_' and a later '.'.
  const auto transferName = [](std::u16string_view name) {
    return name.size() > 3 && (name[0] == u'T' || name[0] == u't') && (name[1] == u'X' || name[1] == u'x') &&
           name[2] == u'_' && name.find(u'.', 3) != std::u16string_view::npos;
  };
  // When there is no first '_', npos is handed on as `second`; searching from npos + 1 would wrap
  // to 0 and start over. In "a_b_c.wav" the underscores are at 1 and 3 and the dot at 5, so it
  // matches; "a_b.wav" has no second '_' and fails.
  const auto identityPattern = [](std::u16string_view name) {
    const size_t first = name.find(u'_');
    const size_t second = first == std::u16string_view::npos ? first : name.find(u'_', first + 1);
    return second != std::u16string_view::npos && name.find(u'.', second + 1) != std::u16string_view::npos;
  };
  const auto endsWith = [](std::u16string_view name, std::u16string_view tail) {
    return name.size() >= tail.size() && plat::WideCompareNoCase(name.substr(name.size() - tail.size()), tail) == 0;
  };
  // Identity-named files, with their identity (channel cleared) and the position in
  // their pass; names are kept only when they are collected.
  struct Named {
    MediaGuid guid;
    size_t order;
    // Has meaning just when names are collected; otherwise it stays 0 and `names` is empty.
    uint32_t nameIndex;
  };
  std::vector<Named> firstPass, secondPass;
  std::vector<std::u16string> names;
  std::vector<std::u16string> zabs, s24s;
  // Read once, so that a switch changed during the listing cannot split one scan between two
  // settings.
  const bool olderContainers = g_scanOlderContainers.load();
  {
    FileSearcher searcher;
    searcher.SetReturnFiles(true);
    searcher.SetFullPaths(false);
    const std::u16string search = folder + u"\\*";
    for (const char16_t* found = searcher.FindFirst(search.c_str()); found != nullptr; found = searcher.FindNext()) {
      const std::u16string_view name(found);
      if (scanContainers && endsWith(name, u".zab")) zabs.emplace_back(name);
      if (scanContainers && olderContainers && endsWith(name, u".s24")) s24s.emplace_back(name);
      const bool first = transferName(name);
      // This comparison is case-sensitive, unlike transferName. "TX_1_2.wav" belongs to the first
      // pass alone, while "tx_1_2.wav" matches both and adds 2 to the file count.
      const bool second = name.substr(0, 3) != u"TX_" && identityPattern(name);
      if (!first && !second) continue;
      if (!MediaGuid::IsMediaGuidFileName(found)) continue;
      uint32_t nameIndex = 0;
      if (collectNames) {
        // The index is taken before the append, so it points at the name added next. A name that
        // then fails to parse leaves an unused slot, and the other indexes stay right.
        nameIndex = static_cast<uint32_t>(names.size());
        names.emplace_back(name);
      }
      MediaGuid guid;
      bool parsed = true;
      try {
        guid = MediaGuid::FromFileName(found);
        // With the channel cleared, files that differ just in channel fall together as one
        // identity.
        guid.SetChannel(0);
      } catch (const VException&) {
        // The file still counts as media below; it just contributes no identity.
        parsed = false;
      }
      // A name of both patterns (a lower-case "tx_") counts in both passes.
      for (int pass = 0; pass < 2; ++pass) {
        if (!(pass == 0 ? first : second)) continue;
        std::vector<Named>& into = pass == 0 ? firstPass : secondPass;
        if (parsed) {
          // The size is read before the element goes in, so `order` equals the element's index in
          // its pass.
          into.push_back({guid, into.size(), nameIndex});
        } else {
          LogMessage("WindowsDeviceFolder::Scan - (WARNING) Caught an exception inserting %ls into mediaGuids", found);
        }
        ++m_mediaFileCount;
        m_hasMedia = true;
      }
    }
  }

  if (scanContainers) {
    // Registers one identity per container entry: a container with 3 entries gives channels 0, 1
    // and 2 of its file identity. A file that cannot be read as a container is logged and skipped.
    auto visitContainer = [&](const std::u16string& path) {
      MediaGuid guid;
      int entries = 0;
      if (!GetMediaStoreServices().ReadNativeContainer(path.c_str(), true, guid, entries)) {
        LogPermanentMessage("File %ls has zab extension but is not a zab file", path.c_str());
        return;
      }
      // Two containers with null identities would produce the same channel identities and could
      // not be told apart.
      if (guid.IsNull()) {
        LogPermanentMessage("Error %ls file has a null fileguid", path.c_str());
        return;
      }
      for (int i = 0; i < entries; ++i) {
        try {
          InsertGuid(guid.WithChannel(static_cast<uint32_t>(i)));
        } catch (const VException&) {
          LogMessage("WindowsDeviceFolder::ScanFolder- (WARNING) Caught an exception inserting %ls into mediaGuids",
                     path.c_str());
        }
      }
    };
    // Containers are entered before the named files. Once one has added an entry, the set is no
    // longer empty and the bulk fill below is passed over.
    for (const std::u16string& name : zabs) visitContainer(folder + u"\\" + name);
    for (const std::u16string& name : s24s) visitContainer(folder + u"\\" + name);
  }

  // The identities are entered in ascending order (equal ones in the order found, the
  // first pass before the second, so that the first name of an identity is the one
  // collected); an empty set is built from them at once.
  for (Named& n : secondPass) n.order += firstPass.size();
  std::vector<Named> named = std::move(firstPass);
  named.insert(named.end(), secondPass.begin(), secondPass.end());
  bool filled = false;
  if (m_guids->IsEmpty() && !collectNames) {
    // Only the identities count: sorted alone, without their order.
    std::vector<MediaGuid> guids(named.size());
    for (size_t i = 0; i < named.size(); ++i) guids[i] = named[i].guid;
    std::sort(guids.begin(), guids.end());
    std::vector<Ptr<MediaGuidContainer>> fresh;
    fresh.reserve(guids.size());
    for (const MediaGuid& guid : guids) {
      // Equal identities are neighbours after sorting, so comparing with the last one kept is
      // enough: A, A, B gives A, B.
      if (fresh.empty() || fresh.back()->GetGuid() != guid) fresh.emplace_back(new MediaGuidContainer(guid));
    }
    // If FillSorted declines, `filled` stays false and the identities go in one by one below.
    filled = !fresh.empty() && m_guids->FillSorted(fresh);
  }
  if (!filled) {
    std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
      return a.guid < b.guid || (a.guid == b.guid && a.order < b.order);
    });
  }
  for (const Named& n : named) {
    if (filled && !collectNames) break;
    try {
      if (!filled) InsertGuid(n.guid);
      if (collectNames) {
        if (!m_scannedNames) m_scannedNames = new ImportFileTree();
        ImportFileTree::Position position;
        Ptr<ImportFilesMapping> record(new ImportFilesMapping(n.guid, names[n.nameIndex], std::string()));
        // Find runs first so that a name already recorded, from this scan or an earlier one, is
        // not replaced.
        if (!m_scannedNames->Find(record, position)) m_scannedNames->Insert(record);
      }
    } catch (const VException&) {
      LogMessage("WindowsDeviceFolder::Scan - (WARNING) Caught an exception inserting %ls into mediaGuids",
                 collectNames ? names[n.nameIndex].c_str() : n.guid.ToString());
    }
  }

  // The result is ignored: the scan reports true even when the database could not be locked or
  // holds no records.
  if (loadDatabase) LoadDatabase(true);
  return true;
}

Ptr<VMedia> WindowsDeviceFolder::CreateMediaFromName(const std::u16string& name, const MediaGuid& guid,
                                                      const SoundFileInfo* hint) {
  const std::u16string path = GetFullPath() + u"\\" + name;
  return GetMediaStoreServices().CreateMedia(path.c_str(), guid, hint);
}

// An identity in the set is served from its container, which keeps the medium once made. One that
// is not in the set goes to the folder database, and that medium is not kept here.
Ptr<VMedia> WindowsDeviceFolder::GetMediaFromGuid(const MediaGuid& guid, const SoundFileInfo* hint) {
  AutoLockCS guard(m_section);
  Ptr<MediaGuidContainer> entry;
  if (!FindGuid(guid, &entry)) return GetMediaFromDatabase(guid, hint);
  // The hint plays no part when a medium is already attached.
  if (entry->GetMedia()) return entry->GetMedia();

  Ptr<VMedia> media;
  if (guid.GetKind() == MediaGuid::kKindNativeAudio) {
    char16_t container[260] = {};
    if (!FindZabFileForGuid(guid, container)) {
      LogMessage("zabfile %ls with guid %ls not found", (GetFullPath() + u"\\*.zab").c_str(), guid.ToString());
    } else {
      media = GetMediaStoreServices().CreateMedia(container, guid, hint);
      if (!media) {
        LogPermanentMessage("Could not create media from zabfile %ls with guid %ls", container, guid.ToString());
      }
    }
  } else {
    // Scanned names are recorded per file, so a channel's identity is reduced to its file before
    // the search.
    const MediaGuid fileGuid = guid.FileIdentity();
    std::u16string name;
    if (m_scannedNames) {
      ImportFileTree::Position position;
      if (m_scannedNames->Find(Ptr<ImportFilesMapping>(new ImportFilesMapping(fileGuid, u"", std::string())), position)) {
        const std::u16string& known = ImportFileTree::GetAt(position)->GetFileName();
        if (MediaGuid::IsMediaGuidFileName(known.c_str())) name = known;
      }
    }
    if (name.empty()) {
      // The first identity-named file of the folder that carries this file identity.
      ForEachFile(GetFullPath(), u"*_*", false, [&](const std::u16string& candidate) {
        if (!name.empty() || !MediaGuid::IsMediaGuidFileName(candidate.c_str())) return;
        if (MediaGuid::FromFileName(candidate.c_str()).SameFileAs(fileGuid)) name = candidate;
      });
    }
    if (!name.empty()) media = CreateMediaFromName(name, guid, nullptr);
  }
  if (!media) {
    LogMessage("The guid %ls was found for the media folder %ls, but could not create a media object from it",
               guid.ToString(), GetFullPath().c_str());
    // With the entry gone, the next request for this identity goes to the database instead of
    // repeating the failed attempt.
    MediaGuidSet::Position position;
    if (m_guids->Find(entry, position)) m_guids->Remove(position);
    return Ptr<VMedia>();
  }
  // On a media-link drive the media reads through the drive's media server (the native
  // video readers do; other media keep reading their file).
  if (!m_serverHost.empty()) media->OpenRemote(Ptr<VObject>(), m_serverHost.c_str(), m_networkName.c_str());
  // Attached after OpenRemote, so later callers receive a medium that has already been directed to
  // the server.
  entry->SetMedia(media);
  return media;
}

// Returns false for native audio even when its container is found, and true for other kinds even
// when the identity was already present.
bool WindowsDeviceFolder::AddMediaGuid(const MediaGuid& guid) {
  AutoLockCS guard(m_section);
  if (guid.GetKind() == MediaGuid::kKindNativeAudio) {
    // Entries of a container are registered by scanning the container, not one by one.
    char16_t container[260] = {};
    if (!FindZabFileForGuid(guid, container)) {
      UserWarning(u"Zab file not found");
      LogPermanentMessage("Zab file not found");
    }
    return false;
  }
  InsertGuid(guid);
  return true;
}

// Looks in the shared cache first, then in the folder. `path` may be null; otherwise it must have
// room for 260 characters. The section is taken before the cache's mutex, and the mutex is not
// held while containers are read, so other folders need not wait for the disk.
bool WindowsDeviceFolder::FindZabFileForGuid(const MediaGuid& guid, char16_t* path) {
  AutoLockCS guard(m_section);
  ContainerCache& cache = GetContainerCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // SameFileAs lets one cached container answer for all channels of its file.
    if (!cache.path.empty() && cache.guid.SameFileAs(guid)) {
      if (path != nullptr) plat::WideCopy(path, 260, cache.path.c_str());
      return true;
    }
  }
  const std::u16string folder = GetFullPath();
  std::u16string found;
  auto visit = [&](const std::u16string& candidate) {
    if (!found.empty()) return;
    MediaGuid header;
    int entries = 0;
    if (GetMediaStoreServices().ReadNativeContainer(candidate.c_str(), true, header, entries) &&
        header.SameFileAs(guid)) {
      found = candidate;
    }
  };
  ForEachFile(folder, u"*.zab", true, visit);
  // The older containers are tried just when no ".zab" matched, so a ".zab" wins over an ".s24" of
  // the same identity.
  if (found.empty() && g_scanOlderContainers.load()) ForEachFile(folder, u"*.s24", true, visit);
  if (found.empty()) {
    LogMessage("%ls: not found file guid = %ls", (folder + u"\\*.zab").c_str(), guid.ToString());
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.guid = guid;
    cache.path = found;
  }
  if (path != nullptr) plat::WideCopy(path, 260, found.c_str());
  return true;
}

// With `deleteListed` the files named in the set are deleted; without it, the identity-named files
// missing from the set are. An empty set with `deleteListed` false therefore deletes all
// identity-named files except ".zab" ones. The folder's own identity set is not changed.
bool WindowsDeviceFolder::Purge(const MediaGuidSet* guids, bool deleteListed) {
  if (guids == nullptr) return false;
  // The set may hold channel identities of one file; a file is listed when any entry
  // names the same file.
  std::set<MediaGuid> listed;
  {
    MediaGuidSet::Position position;
    for (Ptr<MediaGuidContainer> entry = guids->GetFirst(position); position; entry = guids->GetNext(position)) {
      MediaGuid fileGuid = entry->GetGuid();
      fileGuid.SetChannel(0);
      listed.insert(fileGuid);
    }
  }
  const std::u16string folder = GetFullPath();
  std::vector<std::u16string> names;
  // The names are gathered before anything is deleted, so the deletions do not disturb a running
  // listing.
  ForEachFile(folder, u"*.*", false, [&](const std::u16string& name) { names.push_back(name); });
  for (const std::u16string& name : names) {
    if (!MediaGuid::IsMediaGuidFileName(name.c_str())) continue;
    MediaGuid guid = MediaGuid::FromFileName(name.c_str());
    guid.SetChannel(0);
    const std::u16string path = folder + u"\\" + name;
    if (EndsWithNoCase(name, u".zab")) {
      LogMessage("WARNING: %ls is a zab file and cannot be purged", path.c_str());
      continue;
    }
    const bool inSet = listed.count(guid) != 0;
    // Deletes when the two flags agree: listed with true, or unlisted with false.
    if (inSet != deleteListed) continue;
    LogMessage("Purging file %ls", path.c_str());
    // A failed deletion is logged and the loop goes on; the result is still true.
    if (!DFile::Delete(path.c_str())) LogMessage("Could not delete file %ls", path.c_str());
  }
  return true;
}

// Takes the identity out of the set and its record out of the database tree in memory; no file is
// written here.
void WindowsDeviceFolder::RemoveMediaGuid(const MediaGuid& guid) {
  AutoLockCS guard(m_section);
  Ptr<MediaGuidContainer> entry;
  if (FindGuid(guid, &entry)) {
    MediaGuidSet::Position position;
    if (m_guids->Find(entry, position)) m_guids->Remove(position);
  }
  if (m_tree) {
    ImportFileTree::Position position;
    // Records are ordered by file identity, so an empty file name is enough for the search.
    if (m_tree->Find(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, u"", std::string())), position)) {
      m_tree->Remove(position);
    }
  }
}

// The trees are emptied but not dropped. Since m_tree stays non-null, GetMediaFromDatabase, which
// loads just when there is no tree, does not read the files again because of this call.
void WindowsDeviceFolder::ClearAll() {
  AutoLockCS guard(m_section);
  if (m_guids) m_guids->RemoveAll();
  if (m_tree) m_tree->RemoveAll();
  if (m_scannedNames) m_scannedNames->RemoveAll();
}

// The identities stay in the set; GetMediaFromGuid makes a new medium for each when it is next
// asked for.
void WindowsDeviceFolder::ReleaseAllMedia() {
  AutoLockCS guard(m_section);
  if (!m_guids) return;
  MediaGuidSet::Position position;
  for (Ptr<MediaGuidContainer> entry = m_guids->GetFirst(position); position; entry = m_guids->GetNext(position)) {
    entry->ReleaseMedia();
  }
}

void WindowsDeviceFolder::ReleaseMedia(const MediaGuid& guid) {
  AutoLockCS guard(m_section);
  Ptr<MediaGuidContainer> entry;
  if (FindGuid(guid, &entry)) entry->ReleaseMedia();
}

// SaveDatabase clears m_dirty just after a successful write, so a save that failed is tried again
// on the next call.
void WindowsDeviceFolder::SaveIfDirty() {
  AutoLockCS guard(m_section);
  if (m_dirty) SaveDatabase();
}
