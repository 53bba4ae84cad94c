// A media folder registers the media of an OMF file that it holds.
#include <atomic>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "base/VException.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/OmfImportServices.h"
#include "media/store/VMedia.h"
#include "media/store/WindowsDeviceFolder.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"

namespace {
std::atomic<OmfImportServices*> g_omfServices{nullptr};
std::atomic<OmfFileHolder::Closer> g_omfCloser{nullptr};
std::atomic<uint64_t> g_foreignFilesGeneration{1};
}  // namespace

uint64_t WindowsDeviceFolder::ForeignFilesGeneration() { return g_foreignFilesGeneration.load(); }

void WindowsDeviceFolder::NoteForeignFilesChanged() { g_foreignFilesGeneration.fetch_add(1); }

void WindowsDeviceFolder::CollectForeignFiles(std::vector<MediaGuid>& files) {
  AutoLockCS guard(m_section);
  // A look-up that misses the identity set reads a database no scan has read yet.
  if (!m_tree && m_loadState != kLockRefused) LoadDatabase(false);
  if (m_guids) {
    MediaGuidSet::Position position;
    for (Ptr<MediaGuidContainer> entry = m_guids->GetFirst(position); position; entry = m_guids->GetNext(position)) {
      if (entry->GetGuid().GetKind() == MediaGuid::kKindForeign) files.push_back(entry->GetGuid().FileIdentity());
    }
  }
  if (m_tree) {
    ImportFileTree::Position position;
    for (Ptr<ImportFilesMapping> record = m_tree->GetFirst(position); position; record = m_tree->GetNext(position)) {
      if (record->GetGuid().GetKind() == MediaGuid::kKindForeign) files.push_back(record->GetGuid().FileIdentity());
    }
  }
}

void OmfFileHolder::SetCloser(Closer closer) { g_omfCloser.store(closer); }

OmfFileHolder::~OmfFileHolder() {
  if (m_file != nullptr) {
    const Closer closer = g_omfCloser.load();
    if (closer != nullptr && closer(m_file) != 0) LogMessage("Error closing down omfFileHandle");
    m_file = nullptr;
  }
  m_session = nullptr;
}

std::vector<int32_t> OmfImportServices::MasterMobSoundTracks(OmfFileHolder&, const OmfMobId&) { return {}; }

Ptr<VMedia> OmfImportServices::CreateMedia(const char16_t*, const MediaGuid&) { return Ptr<VMedia>(); }

OmfImportServices* GetOmfImportServices() { return g_omfServices.load(); }

void SetOmfImportServices(OmfImportServices* services) { g_omfServices.store(services); }

bool WindowsDeviceFolder::AddForeignRecord(uint32_t foreignId, const MediaGuid& guid, const std::u16string& fileName) {
  AutoLockCS guard(m_section);
  if (!m_tree) m_tree = new ImportFileTree();
  if (FindNameOfForeignId(foreignId) != nullptr) return false;
  if (FindRecord(guid)) {
    LogMessage("Shouldnt be here");
    return false;
  }
  std::string host = GetWorkstationHostName();
  if (host.size() > 15) host.resize(15);
  try {
    m_tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, fileName, host)));
  } catch (const VException&) {
    LogMessage("Shouldnt be here");
    return false;
  }
  NoteForeignFilesChanged();
  m_dirty = true;
  m_recordCount = m_tree->GetCount();
  return true;
}

OmfImportResult WindowsDeviceFolder::ImportOmfFile(const char16_t* path, bool saveNow) {
  OmfImportResult result;
  OmfImportServices* omf = GetOmfImportServices();
  Ptr<OmfFileHolder> file = omf != nullptr && path != nullptr ? omf->OpenOmfFile(path) : Ptr<OmfFileHolder>();
  if (!file) {
    LogMessage("WindowsDeviceFolder::ImportOmfFile: could not open file");
    return result;
  }
  std::vector<Ptr<VMedia>> fileMobMedia;
  if (!omf->GetFileMobMedia(path, *file, fileMobMedia)) {
    LogMessage("WindowsDeviceFolder::ImportOmfFile: could not get file mobs");
    return result;
  }
  std::vector<OmfMobId> masterMobs;
  if (!omf->ScanMasterMobs(*file, masterMobs)) {
    LogMessage("WindowsDeviceFolder::ImportOmfFile: could not get master mobs");
    return result;
  }
  {
    AutoLockCS guard(m_section);
    if (!m_tree) {
      LoadDatabase(true);
      if (!m_tree) m_tree = new ImportFileTree();
    }
  }
  std::u16string fileName(path);
  const std::size_t slash = fileName.find_last_of(u"\\/");
  if (slash != std::u16string::npos) fileName.erase(0, slash + 1);

  // The tree is read and changed under the folder's section; the media store is asked
  // without it, since its lookups walk the other folders under their own sections.
  bool added = false;
  for (const Ptr<VMedia>& media : fileMobMedia) {
    if (!media) continue;
    MediaGuid guid = media->GetGuid();
    LogMessage("Media %ls", guid.ToString());
    uint32_t id32 = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    int channel = 0;
    guid.GetForeignParts(id32, high, low, channel);
    guid.SetBits(MediaGuid::kFirstHalf, 32, 4, MediaGuid::kKindForeign);
    if (AddForeignRecord(id32, guid, fileName)) added = true;
    GetMediaStoreServices().AddTemporaryMedia(media, media->GetGuid());
  }
  for (const OmfMobId& mob : masterMobs) {
    const MediaGuid guid = MediaGuid::MakeForeignMediaGuid(mob.id32, mob.high, mob.low, 0);
    // Clips name a master mob by its track. Its tracks are one file identity, so one
    // record serves them all: through it a saved project finds each track's media in
    // this file again, also when the media behind it lie beside the file and are
    // located later (no master-mob media made now).
    if (!omf->MasterMobSoundTracks(*file, mob).empty()) {
      AutoLockCS guard(m_section);
      if (!FindRecord(guid) && AddForeignRecord(mob.id32, guid, fileName)) added = true;
    }
    Ptr<VMedia> media = omf->MakeMasterMobMedia(*file, mob);
    if (!media) continue;
    media->SetGuid(guid);
    if (!GetMediaStoreServices().GetMediaFromGuid(guid)) GetMediaStoreServices().AddTemporaryMedia(media, guid);
    result.tookMasterMob = true;
    result.masterMobs.push_back(mob);
    AutoLockCS guard(m_section);
    if (!FindRecord(guid) && AddForeignRecord(mob.id32, guid, fileName)) added = true;
  }
  if (saveNow && added) SaveDatabase();
  return result;
}

bool WindowsDeviceFolder::AddForeignMediaFile(const MediaGuid& guid, const std::u16string& fileName) {
  if (fileName.empty() || !IsValidFileName(fileName.c_str())) return false;
  AutoLockCS guard(m_section);
  if (!m_tree) {
    LoadDatabase(true);
    // A record made without the database could never be saved over it.
    if (!m_tree) return false;
  }
  if (Ptr<ImportFilesMapping> known = FindRecord(guid)) {
    if (plat::WideCompareNoCase(known->GetFileName(), fileName) == 0) return true;
    // The identity now names the file the import located: the old record goes.
    ImportFileTree::Position position;
    if (m_tree->Find(known, position)) m_tree->Remove(position);
  }
  std::string host = GetWorkstationHostName();
  if (host.size() > 15) host.resize(15);
  try {
    m_tree->Insert(Ptr<ImportFilesMapping>(new ImportFilesMapping(guid, fileName, host)));
  } catch (const VException&) {
    return false;
  }
  NoteForeignFilesChanged();
  m_dirty = true;
  m_recordCount = m_tree->GetCount();
  return SaveDatabase();
}
