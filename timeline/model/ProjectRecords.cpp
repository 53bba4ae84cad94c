/*
 * Registers factories by class name for the small project records and moves their fields to and
 * from an archive. The same Serialize code stores and loads, so the order of its calls is the file
 * layout and must not change. Mute and solo states travel packed inside ProjectMiscInfo's reserved
 * bytes. Foreign file mappings load in two stages: Serialize reads plain objects, and the first
 * later access checks their class and builds the typed tree.
 */
#include "timeline/model/ProjectRecords.h"

#include <algorithm>

#include "base/CheckedPtrCast.h"
#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VException.h"
#include "base/VArchive.h"
#include "media/store/ImportFilesMapping.h"
#include "runtime/TempoMap.h"

namespace {

const DynamicNames g_v70Name("V70MiscInfo", [] { return Ptr<VObject>(new V70MiscInfo()); });
const DynamicNames g_v71Name("V71MiscInfo", [] {
  Ptr<V71MiscInfo> info(new V71MiscInfo());
  // The factory leaves every range word and time at zero; a loaded file sets them.
  info->playHead = SAMPLE64();
  return Ptr<VObject>(info);
});
const DynamicNames g_projectMiscName("ProjectMiscInfo", [] { return Ptr<VObject>(new ProjectMiscInfo()); });
const DynamicNames g_seedName("CRecordSeedName", [] { return Ptr<VObject>(new CRecordSeedName()); });
const DynamicNames g_foreignName("ForeignFileDatabase", [] { return Ptr<VObject>(new ForeignFileDatabase()); });
const DynamicNames g_mobsName("SortedMasterMobs", [] { return Ptr<VObject>(new SortedMasterMobs()); });
const DynamicNames g_tempoMapName("TempoMap", [] { return Ptr<VObject>(new TempoMap()); });

}  // namespace

void V70MiscInfo::Serialize(VArchive& archive) {
  archive.Archive(linkGroupCounter);
  archive.Archive(extentStart);
  archive.Archive(extentEnd);
}

void V71MiscInfo::Serialize(VArchive& archive) {
  archive.Archive(rangeStart);
  archive.Archive(rangeEnd);
  archive.Archive(rangeMode);
  archive.Archive(rangeValue2);
  archive.Archive(playHead);
  archive.ArchiveBytes(&zoom, 8);
  archive.Archive(currentTrack);
}

void ProjectMiscInfo::Serialize(VArchive& archive) {
  archive.Archive(topDisplayedTrack);
  archive.ArchiveBytes(reserved, kStoredReservedBytes);
  if (!archive.IsStoring()) std::fill(reserved + kStoredReservedBytes, reserved + kReservedBytes, uint8_t(0));
}

namespace {
constexpr uint8_t kMuteSoloTag[4] = {'M', 'S', '0', '1'};
}  // namespace

bool ProjectMiscInfo::StoreMuteAndSolo(const std::vector<MuteSolo>& tracks) {
  // The cap is (508 - 6) * 4 = 2008 tracks; the last, index 2007, lands in byte 6 + 501 = 507, the
  // last one stored.
  const int32_t count = int32_t(std::min<size_t>(tracks.size(), size_t(kMostMuteSoloTracks)));
  // The loop below only ORs bits in, so bits left from an earlier store must be cleared first.
  std::fill(reserved, reserved + kStoredReservedBytes, uint8_t(0));
  std::copy(std::begin(kMuteSoloTag), std::end(kMuteSoloTag), reserved);
  reserved[4] = uint8_t(count & 0xFF);
  reserved[5] = uint8_t(count >> 8);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t bits = uint8_t((tracks[size_t(i)].muted ? 1 : 0) | (tracks[size_t(i)].soloed ? 2 : 0));
    // Track 5, muted and soloed, has bits 3: byte 6 + 5 / 4 = 7, shifted by (5 % 4) * 2 = 2, so 12
    // is ORed in.
    reserved[6 + i / 4] = uint8_t(reserved[6 + i / 4] | (bits << ((i % 4) * 2)));
  }
  return int32_t(tracks.size()) <= kMostMuteSoloTracks;
}

bool ProjectMiscInfo::ReadMuteAndSolo(std::vector<MuteSolo>& tracks) const {
  tracks.clear();
  if (!std::equal(std::begin(kMuteSoloTag), std::end(kMuteSoloTag), reserved)) return false;
  const int32_t count = int32_t(reserved[4]) | (int32_t(reserved[5]) << 8);
  // A larger count would make the loop read past the stored bytes; the list is already empty here.
  if (count > kMostMuteSoloTracks) return false;
  tracks.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const int bits = (reserved[6 + i / 4] >> ((i % 4) * 2)) & 3;
    tracks[size_t(i)].muted = (bits & 1) != 0;
    tracks[size_t(i)].soloed = (bits & 2) != 0;
  }
  return true;
}

void CRecordSeedName::SetName(const char16_t* name) {
  int i = 0;
  if (name != nullptr) {
    for (; i < kNameLength - 1 && name[i] != 0; ++i) m_name[i] = name[i];
  }
  // The loop stops at index 63 at the latest, so at least one terminator is written; a null name
  // clears the whole buffer.
  std::fill(m_name + i, m_name + kNameLength, char16_t(0));
}

void CRecordSeedName::Serialize(VArchive& archive) {
  archive.ArchiveString(m_name, kNameLength);
  archive.ArchiveBytes(&m_nextTake, 8);
  // Loading an older archive leaves the flags as they were.
  if (archive.GetVersion() >= 77) archive.Archive(m_flags);
  // Ends the name inside the buffer whatever the archive supplied.
  if (!archive.IsStoring()) m_name[kNameLength - 1] = 0;
}

ForeignFileDatabase::ForeignFileDatabase() = default;
ForeignFileDatabase::~ForeignFileDatabase() = default;

int32_t ForeignFileDatabase::GetCount() const {
  SettleLoaded();
  return m_mappings ? m_mappings->GetCount() : 0;
}

const Ptr<ForeignFileDatabase::MappingTree>& ForeignFileDatabase::GetMappings() const {
  SettleLoaded();
  return m_mappings;
}

void ForeignFileDatabase::SetMappings(const Ptr<MappingTree>& mappings) {
  // Drops a loaded tree still waiting to be settled, which would otherwise replace these mappings
  // at the next access.
  m_loaded.Release();
  m_mappings = mappings;
}

// Const because the getters call it; it changes only the two mutable trees and does nothing once
// the loaded one is gone.
void ForeignFileDatabase::SettleLoaded() const {
  if (!m_loaded) return;
  // The local reference keeps the tree alive for the walk after the member is released.
  const Ptr<SortedTree<Ptr<VObject>>> loaded = m_loaded;
  m_loaded.Release();
  Ptr<MappingTree> tree(new MappingTree());
  SortedTreeBase::Position position;
  for (Ptr<VObject> item = loaded->GetFirst(position); position; item = loaded->GetNext(position)) {
    const Ptr<ImportFilesMapping> mapping = CheckedPtrCast<ImportFilesMapping>(item);
    if (!mapping) {
      LogMessage("ForeignFileDatabase: Could not read an incompatible object");
      continue;
    }
    try {
      // An exception here costs only this mapping; the walk goes on with the next.
      tree->Insert(mapping);
    } catch (const VException&) {
      LogMessage("ForeignFileDatabase: a second mapping of one file was left out");
    }
  }
  m_mappings = tree;
}

void ForeignFileDatabase::Serialize(VArchive& archive) {
  // Settling first makes the stored count match the tree written after it, without the entries
  // left out. On loading, the archive's value replaces it.
  int32_t count = GetCount();
  archive.Archive(count);
  if (archive.IsStoring()) {
    if (count != 0) m_mappings->Serialize(archive);
    return;
  }
  // Both go before the zero check, so an empty record leaves no mappings from before.
  m_mappings.Release();
  m_loaded.Release();
  if (count == 0) return;
  // Loaded as plain objects: their classes are checked once their bodies are read.
  m_loaded = new SortedTree<Ptr<VObject>>();
  m_loaded->Serialize(archive);
}

// The tree is made at once because Serialize and GetMobs dereference it unchecked.
SortedMasterMobs::SortedMasterMobs() : m_mobs(new MobTree()) {}
SortedMasterMobs::~SortedMasterMobs() = default;

void SortedMasterMobs::Serialize(VArchive& archive) { m_mobs->Serialize(archive); }
