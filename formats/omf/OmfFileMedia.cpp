/*
 * Turns the mobs of an OMF file into playable media, either pushed into a project by an import or
 * looked up later by GUID. File mobs become sounds that read the OMF file's own bytes or a sound
 * file beside it, and master mobs are assembled from those pieces through a lookup callback. The
 * import path installs the services object, registers the file with the media store and then adds
 * each media the importer lacks. The GUID path reads a file once into a cached contents record and
 * searches that. Two locks guard the services' state: one the last master mob scan, the other the
 * cached contents.
 */
#include "formats/omf/OmfFileMedia.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#include "base/Log.h"
#include "formats/omf/OmfEmbeddedPictures.h"
#include "formats/omf/OmfLowLevelScans.h"
#include "formats/omf/OmfMasterMobMedia.h"
#include "formats/omf/OmfMediaLayer.h"
#include "formats/omf/OmfMobAccess.h"
#include "formats/omf/OmfPropertyNames.h"
#include "formats/omf/OmfSessionHolder.h"
#include "formats/omf/OmfToolkitAdditions.h"
#include "formats/omf/OmfTrackParser.h"
#include "formats/project/VDataPushPull.h"
#include "media/audio/SoundFileInfo.h"
#include "media/store/DataSourceManager.h"
#include "media/store/MediaStoreServices.h"
#include "media/store/SegmentedFileSound.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VClip.h"

namespace {

// The order of the tests matters: the kind is asked only of an object that has a mob ID, and
// `kind` is compared only after the call has filled it.
bool IsMob(OmfFile* file, omfObject_t id, omfMobKind_t wanted) {
  omfMobKind_t kind;
  return omfsIsPropPresent(file, id, kOmfMobId, nullptr) && omfiMobGetKind(file, id, &kind) == OM_ERR_NONE &&
         kind == wanted;
}

// Lets a unique_ptr close the toolkit's media handle, so that each early return in EmbeddedSound
// closes it too.
struct MediaCloser {
  void operator()(OmfMedia* m) const { omfmMediaClose(m); }
};

// Builds a sound that plays a file mob's samples straight from the OMF file. The toolkit is used
// only to learn the format and where the data lies; the sound then gets the path and a list of
// byte ranges. Null means that this mob gives no embedded sound, and the caller goes on with the
// next one.
Ptr<VMedia> EmbeddedSound(OmfFile* file, omfObject_t fileMob, const std::u16string& path) {
  omfUID_t id;
  if (omfiMobGetMobID(file, fileMob, &id) != OM_ERR_NONE) return Ptr<VMedia>();
  OmfMedia* opened = nullptr;
  if (omfmMediaOpen(file, fileMob, 1, &opened) != OM_ERR_NONE || opened == nullptr) return Ptr<VMedia>();
  std::unique_ptr<OmfMedia, MediaCloser> media(opened);
  omfRational_t rate;
  int32_t bits = 0;
  int32_t channels = 0;
  int64_t frames = 0;
  omfObject_t data = 0;
  const char* property = nullptr;
  uint64_t offset = 0;
  uint64_t length = 0;
  if (omfmGetAudioInfo(opened, &rate, &bits, &channels) != OM_ERR_NONE ||
      omfmGetSampleCount(opened, &frames) != OM_ERR_NONE ||
      omfmGetDataRun(opened, &data, &property, &offset, &length) != OM_ERR_NONE) {
    return Ptr<VMedia>();
  }
  // Big-endian data is the AIFC case here, little-endian the WAVE case; the 8-bit test below
  // relies on that, so 8-bit AIFC media still pass.
  const bool bigEndian = omfmIsBigEndian(opened);
  if (bits == 8 && !bigEndian) {
    // WAVE keeps 8-bit samples unsigned, which a segmented sound does not read.
    LogMessage("OMF: the 8-bit WAVE media of file mob %d.%u.%u is not played", id.prefix, id.major, id.minor);
    return Ptr<VMedia>();
  }
  // A media of zero frames is accepted; only a negative count is refused. The rate stays a
  // fraction all the way into SoundFileInfo, so both its parts must be positive.
  if (rate.denominator <= 0 || rate.numerator <= 0 || channels < 1 || frames < 0) return Ptr<VMedia>();
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  // One data value may be stored in several pieces of the file. Each piece becomes one segment, in
  // order: runs (4096, 1000) and (9000, 500) give two segments that together hold 1500 bytes.
  if (!omfsDataValueFileSegments(file, data, property, offset, length, &runs)) {
    LogMessage("OMF: the media of file mob %d.%u.%u does not lie in the file's bytes", id.prefix, id.major, id.minor);
    return Ptr<VMedia>();
  }
  SoundFileInfo info;
  info.bigEndian = bigEndian;
  info.bitsPerSample = bits;
  info.channels = channels;
  info.rateNumerator = rate.numerator;
  info.rateDenominator = rate.denominator;
  info.length = frames;
  for (const auto& [at, bytes] : runs) info.segments.push_back(SoundFileSegment{int64_t(at), int64_t(bytes)});
  info.segmentCount = int32_t(info.segments.size());
  Ptr<SegmentedFileSound> sound(new SegmentedFileSound());
  if (!sound->OpenSegments(path.c_str(), &info)) {
    LogMessage("OMF: cannot open the media of file mob %d.%u.%u", id.prefix, id.major, id.minor);
    return Ptr<VMedia>();
  }
  sound->SetOnline(true);
  // The GUID is built from the mob ID alone, with -1 in place of a track. CreateMedia builds the
  // GUIDs of external file mobs the same way, so either sort is found by its mob ID.
  sound->SetGuid(OmfForeignGuid(id.prefix, id.major, id.minor, -1));
  MobNTrackSource& key = *sound;
  key.mobPrefix = id.prefix;
  key.mobMajor = id.major;
  key.mobMinor = id.minor;
  key.track = 0xFFFF;
  return sound;
}

/// The sound of an external file mob of the OMF file at `omfPath` (program form), looked
/// for as the import looks: each locator's own path where allowed, else its file name in
/// the OMF file's folder.
Ptr<VMedia> ExternalSoundBeside(const char16_t* omfPath, const OmfExternalSound& external, const MediaGuid& guid) {
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(omfPath));
  const size_t slash = native.find_last_of('/');
  if (slash == std::string::npos) return Ptr<VMedia>();
  OmfMediaLocator locator(native.substr(0, slash), {});
  for (const std::string& text : external.locators) {
    // Two candidates come from each locator: its decoded path and its bare file name.
    const std::string found = locator.Find(DecodeLocatorUrl(text), OmfLocatorFileName(text), false);
    if (found.empty()) continue;
    Ptr<VSound> sound = OpenExternalSoundFile(found, external.length, external.bitsPerSample, external.channels,
                                              external.sampleRate);
    // A file that was found but does not open with the length, bits, channels and rate the mob
    // states is passed over, and the next locator gets its turn.
    if (!sound) continue;
    MobNTrackSource& key = *sound;
    key.mobPrefix = external.mob.prefix;
    key.mobMajor = external.mob.major;
    key.mobMinor = external.mob.minor;
    key.track = 0xFFFF;
    sound->SetGuid(guid);
    sound->SetOnline(true);
    return sound;
  }
  return Ptr<VMedia>();
}

}  // namespace

// Appends to `media` without clearing it, sounds first and pictures after them. True means that
// the file was walked, even if nothing was found; a mob whose sound cannot be made is left out
// without failing the rest.
bool OmfGetFileMobMedia(OmfFile* file, const std::u16string& path, std::vector<Ptr<VMedia>>& media) {
  if (file == nullptr) return false;
  for (const omfObject_t id : omfsAllMobObjects(file)) {
    if (!IsMob(file, id, kFileMob)) continue;
    if (Ptr<VMedia> sound = EmbeddedSound(file, id, path)) media.push_back(sound);
  }
  // The pictures: DV regions of the file, or its frames through the OMF video source.
  OmfPictureTarget pictures;
  pictures.media = &media;
  OmfGetPictureMedia(file, path, pictures);
  return true;
}

// Returns how many media were newly added, not how many the file holds. Without an importer the
// file is only registered with the media store, and the result is 0.
int32_t ImportOmfFileMedia(OmfFile* file, const std::u16string& path, VDataPush* importer) {
  InstallOmfImportServices();
  if (Ptr<DataSourceManager> store = GetDataSourceManager()) {
    store->ImportOmfFile(path.c_str(), true, MediaFileIdentity());
    // The media store keeps records only of files on its media drives.
    if (!store->IsPathOnMediaDevice(path.c_str())) {
      LogMessage("OMF: %s is not on a media drive; a saved project will not find its media",
                 plat::Utf16ToUtf8(path).c_str());
    }
  }
  if (importer == nullptr) return 0;
  std::vector<Ptr<VMedia>> media;
  OmfGetFileMobMedia(file, path, media);
  int32_t added = 0;
  for (const Ptr<VMedia>& m : media) {
    const MediaGuid guid = m->GetGuid();
    // A media whose GUID the importer already has is skipped and not counted. With five media of
    // which two are known, the result is at most 3.
    if (importer->GetMediaFromGuid(guid, nullptr)) continue;
    if (!importer->AddMediaPtr(m, guid).IsNull()) ++added;
  }
  return added;
}

Ptr<OmfFileHolder> OmfImportServicesImpl::OpenOmfFile(const char16_t* path) {
  if (path == nullptr) return Ptr<OmfFileHolder>();
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  if (native.empty()) return Ptr<OmfFileHolder>();
  return OpenOmfFileHolder(native);
}

bool OmfImportServicesImpl::GetFileMobMedia(const char16_t* path, OmfFileHolder& file,
                                            std::vector<Ptr<VMedia>>& media) {
  return path != nullptr && OmfGetFileMobMedia(file.file(), path, media);
}

// Scans into a new set first and publishes it only on success, so a failed scan leaves the earlier
// set in place. The lock covers just the swap of the holder and its set, which must change
// together.
bool OmfImportServicesImpl::ScanMasterMobs(OmfFileHolder& file, std::vector<OmfMobId>& masterMobs) {
  if (file.file() == nullptr) return false;
  {
    Ptr<SortedMasterMobs> set(new SortedMasterMobs());
    OmfImportOptions options;
    if (LowLevelScanMasterMobs(*set, &options, file.file()) == -1) return false;
    std::lock_guard<std::mutex> hold(m_lock);
    m_scanned = &file;
    m_masterMobs = set;
  }
  for (const omfObject_t id : omfsAllMobObjects(file.file())) {
    if (!IsMob(file.file(), id, kMasterMob)) continue;
    omfUID_t uid;
    if (omfiMobGetMobID(file.file(), id, &uid) != OM_ERR_NONE) return false;
    // The toolkit's prefix is signed, OmfMobId's is not: -1 becomes 4294967295. The comparisons
    // with `id32` further down cast the same way, or such a mob would never match.
    masterMobs.push_back(OmfMobId{uint32_t(uid.prefix), uid.major, uid.minor});
  }
  return true;
}

// Reuses the set of the last ScanMasterMobs when it was made for this same holder, else scans
// again. That second scan is not stored, so repeated calls without a ScanMasterMobs before them
// each pay for a full scan.
Ptr<SortedMasterMobs> OmfImportServicesImpl::ScannedMasterMobs(OmfFileHolder& file) {
  Ptr<SortedMasterMobs> set;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_scanned == &file) set = m_masterMobs;
  }
  if (!set) {
    set = Ptr<SortedMasterMobs>(new SortedMasterMobs());
    OmfImportOptions options;
    if (LowLevelScanMasterMobs(*set, &options, file.file()) == -1) return Ptr<SortedMasterMobs>();
  }
  return set;
}

// Tracks come in the order of the set's tree. An empty list can mean no matching mob, no open file
// or a failed scan.
std::vector<int32_t> OmfImportServicesImpl::MasterMobSoundTracks(OmfFileHolder& file, const OmfMobId& masterMob) {
  std::vector<int32_t> tracks;
  if (file.file() == nullptr) return tracks;
  Ptr<SortedMasterMobs> set = ScannedMasterMobs(file);
  if (!set) return tracks;
  SortedMasterMobs::MobTree::Position position;
  for (Ptr<VObject> item = set->GetMobs().GetFirst(position); item; item = set->GetMobs().GetNext(position)) {
    auto* emulator = dynamic_cast<OmfMasterMobEmulator*>(item.get());
    if (emulator != nullptr && uint32_t(emulator->key.mobPrefix) == masterMob.id32 &&
        emulator->key.mobMajor == masterMob.high && emulator->key.mobMinor == masterMob.low) {
      tracks.push_back(int32_t(emulator->key.track));
    }
  }
  return tracks;
}

// Keeps the contents of one file at a time: another path, size or write time replaces them.
// Callers hold a shared_ptr, so contents in use outlive the replacement. Null means the file is
// absent, not a regular file or cannot be opened; that outcome is not cached, so the next call
// tries again.
std::shared_ptr<const OmfImportServicesImpl::FileContents> OmfImportServicesImpl::ContentsOf(const char16_t* path) {
  const std::string native = plat::DriveTable::Get().ToNative(std::u16string_view(path));
  if (native.empty()) return nullptr;
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Nanoseconds in one number: 2 s and 5 ns give 2000000005. The stamp is taken before the file is
  // read, so if the file changes during the read, the next call sees a different stamp and reads
  // it again.
  const int64_t writeTime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The file is read under the lock, so that many clips of one file read it once; the
  // lock is never held while the media store is asked for anything.
  std::lock_guard<std::mutex> hold(m_contentsLock);
  if (m_contents && m_contents->path == path && m_contents->size == int64_t(st.st_size) &&
      m_contents->writeTime == writeTime) {
    return m_contents;
  }
  Ptr<OmfFileHolder> file = OpenOmfFileHolder(native);
  if (!file || file->file() == nullptr) return nullptr;
  auto contents = std::make_shared<FileContents>();
  contents->path = path;
  contents->size = int64_t(st.st_size);
  contents->writeTime = writeTime;
  OmfGetFileMobMedia(file->file(), path, contents->embedded);
  contents->external = OmfExternalSoundFileMobs(file->file());
  contents->masterMobs = Ptr<SortedMasterMobs>(new SortedMasterMobs());
  OmfImportOptions options;
  // A failed scan drops only the master mobs; the embedded and external sounds are still kept and
  // served. CreateMedia therefore has to test `masterMobs` before using it.
  if (LowLevelScanMasterMobs(*contents->masterMobs, &options, file->file()) == -1) contents->masterMobs.Release();
  m_contents = contents;
  return contents;
}

// Finds the media a foreign GUID names, trying embedded file mobs, then external ones, then master
// mob tracks. Other kinds of GUID are refused before the file is touched.
Ptr<VMedia> OmfImportServicesImpl::CreateMedia(const char16_t* path, const MediaGuid& guid) {
  if (path == nullptr || guid.GetKind() != MediaGuid::kKindForeign) return Ptr<VMedia>();
  const std::shared_ptr<const FileContents> contents = ContentsOf(path);
  if (!contents) return Ptr<VMedia>();
  // A file mob's embedded sound.
  for (const Ptr<VMedia>& media : contents->embedded) {
    if (media && media->GetGuid().SameFileAs(guid)) return media;
  }
  // A file mob's sound beside the file: found again as the import found it, through its
  // locators in the OMF file's folder (or a media drive they name).
  for (const OmfExternalSound& external : contents->external) {
    // Once the mob matches, the search ends here: if its sound file cannot be found, the result is
    // null and the master mobs are not tried.
    if (!OmfForeignGuid(external.mob.prefix, external.mob.major, external.mob.minor, -1).SameFileAs(guid)) continue;
    return ExternalSoundBeside(path, external, guid);
  }
  if (!contents->masterMobs) return Ptr<VMedia>();
  // A master-mob sound track; track 0 stands for the mob's first sound track.
  uint32_t id32 = 0;
  uint32_t high = 0;
  uint32_t low = 0;
  int channel = 0;
  guid.GetForeignParts(id32, high, low, channel);
  const OmfMasterMobEmulator* found = nullptr;
  SortedMasterMobs::MobTree::Position position;
  auto& mobs = contents->masterMobs->GetMobs();
  for (Ptr<VObject> item = mobs.GetFirst(position); item; item = mobs.GetNext(position)) {
    auto* emulator = dynamic_cast<OmfMasterMobEmulator*>(item.get());
    if (emulator == nullptr) continue;
    const MobNTrack& key = emulator->key;
    // The channel names the track: a picture track's key has 512 added, so that one
    // master mob's sound and picture tracks are told apart (the whole identity is
    // compared: the tracks of one mob are one file).
    const bool sameTrack = OmfForeignGuid(key.mobPrefix, key.mobMajor, key.mobMinor, key.track) == guid;
    // An exact match may be a sound or a picture track. The looser match needs channel 0 and kind
    // 0, and takes the first such track in tree order: if a mob's sound tracks are 1 and 2,
    // channel 0 gives track 1 when the tree lists it first.
    if (sameTrack || (channel == 0 && emulator->kind == 0 && uint32_t(key.mobPrefix) == id32 &&
                      key.mobMajor == high && key.mobMinor == low)) {
      found = emulator;
      break;
    }
  }
  if (found == nullptr) return Ptr<VMedia>();
  // Its pieces: this file's own sounds first, else what the media store finds (media
  // beside the file that the import located and recorded).
  Ptr<VMedia> media = CreateMasterMobMedia(*found, [&contents](const MediaGuid& piece) {
    for (const Ptr<VMedia>& m : contents->embedded) {
      if (m && m->GetGuid().SameFileAs(piece)) return m;
    }
    return GetMediaStoreServices().GetMediaFromGuid(piece);
  });
  // The media carries the GUID that was asked for, so a request with channel 0 is answered under
  // channel 0 and not under the number of the track that was chosen.
  if (media) media->SetGuid(guid);
  return media;
}

// Takes its pieces from the media store alone, unlike CreateMedia, which looks among the file's
// own embedded sounds first.
Ptr<VMedia> OmfImportServicesImpl::MakeMasterMobMedia(OmfFileHolder& file, const OmfMobId& masterMob) {
  if (file.file() == nullptr) return Ptr<VMedia>();
  Ptr<SortedMasterMobs> set = ScannedMasterMobs(file);
  if (!set) return Ptr<VMedia>();
  // The first sound track of the master mob.
  SortedMasterMobs::MobTree::Position position;
  for (Ptr<VObject> item = set->GetMobs().GetFirst(position); item; item = set->GetMobs().GetNext(position)) {
    auto* emulator = dynamic_cast<OmfMasterMobEmulator*>(item.get());
    if (emulator == nullptr || emulator->kind != 0 || uint32_t(emulator->key.mobPrefix) != masterMob.id32 ||
        emulator->key.mobMajor != masterMob.high || emulator->key.mobMinor != masterMob.low) {
      continue;
    }
    return CreateMasterMobMedia(*emulator, [](const MediaGuid& guid) {
      return GetMediaStoreServices().GetMediaFromGuid(guid);
    });
  }
  return Ptr<VMedia>();
}

// May be called any number of times: the first call registers the object and later ones do
// nothing. The object is static, so the registered pointer does not dangle after this function
// returns.
void InstallOmfImportServices() {
  static OmfImportServicesImpl services;
  static std::once_flag once;
  std::call_once(once, [] { SetOmfImportServices(&services); });
}
