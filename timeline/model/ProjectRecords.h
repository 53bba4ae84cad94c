// The small records a project file carries beside its tracks, from one opening of the
// project to the next.
//
//   V70MiscInfo        link-group counter and project extent (files from version 70)
//   V71MiscInfo        time range, play head, zoom and current track (from 71)
//   ProjectMiscInfo    top displayed track and a reserved area (from 71), which keeps
//                      the tracks' mute and solo
//   CRecordSeedName    the name recordings on a track are filed under, next take
//   ForeignFileDatabase the file mappings of foreign (imported) projects (from 77)
//   SortedMasterMobs   the master-mob records of an imported OMF composition
//
// Each is a VObject created by class name when a project is loaded; Serialize writes
// and reads the fields in the order given beside each class. The edit engine fills
// them before a save and applies them after a load; these classes only keep them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class ImportFilesMapping;

/// Archive: int32 counter, time start, time end.
class V70MiscInfo : public VObject {
 public:
  const char* GetClassName() const override { return "V70MiscInfo"; }
  void Serialize(VArchive& archive) override;

  int32_t linkGroupCounter = 1;
  SAMPLE64 extentStart;
  SAMPLE64 extentEnd;
};

/// Archive: time range start, time range end, int32 range mode, int32 second range
/// word, time play head, raw 8 bytes zoom, int32 current track.
class V71MiscInfo : public VObject {
 public:
  const char* GetClassName() const override { return "V71MiscInfo"; }
  void Serialize(VArchive& archive) override;

  SAMPLE64 rangeStart;
  SAMPLE64 rangeEnd;
  int32_t rangeMode = 0;  // 0: no range
  int32_t rangeValue2 = 0;
  SAMPLE64 playHead = SAMPLE64::Undefined();  // undefined: none
  int64_t zoom = 0;                           // 0: none
  int32_t currentTrack = -1;                  // -1: none
};

/// Archive: int32 top track, then the first 508 bytes of the reserved area (the last
/// four bytes of the area are never stored and read back as zero).
class ProjectMiscInfo : public VObject {
 public:
  static constexpr int32_t kReservedBytes = 512;
  static constexpr int32_t kStoredReservedBytes = 508;

  const char* GetClassName() const override { return "ProjectMiscInfo"; }
  void Serialize(VArchive& archive) override;

  /// A track's mute and solo as the project keeps them.
  struct MuteSolo {
    bool muted = false;
    bool soloed = false;
  };
  /// The most tracks whose mute and solo the reserved area holds.
  static constexpr int32_t kMostMuteSoloTracks = (kStoredReservedBytes - 6) * 4;
  /// Keeps the mute and solo of the tracks, by their place in the track list, in the
  /// reserved area (a reader that does not know them passes over it): the tag "MS01",
  /// a little-endian 16-bit count, then two bits a track (mute, then solo), four
  /// tracks a byte. Tracks beyond kMostMuteSoloTracks are not kept (false).
  bool StoreMuteAndSolo(const std::vector<MuteSolo>& tracks);
  /// The kept states; false (and nothing) when the area holds none, as in a file
  /// written before they were kept.
  bool ReadMuteAndSolo(std::vector<MuteSolo>& tracks) const;

  int32_t topDisplayedTrack = 0;
  uint8_t reserved[kReservedBytes] = {};
};

/// Archive: string(64) name, raw 8 bytes next take, from version 77 int32 flags.
class CRecordSeedName : public VObject {
 public:
  static constexpr int kNameLength = 64;

  const char* GetClassName() const override { return "CRecordSeedName"; }
  void Serialize(VArchive& archive) override;

  /// Copies at most 63 characters; the 64th is always 0.
  void SetName(const char16_t* name);
  const char16_t* GetName() const { return m_name; }
  int64_t GetNextTake() const { return m_nextTake; }
  void SetNextTake(int64_t take) { m_nextTake = take; }
  int32_t GetFlags() const { return m_flags; }
  void SetFlags(int32_t flags) { m_flags = flags; }

 private:
  char16_t m_name[kNameLength] = {};
  int64_t m_nextTake = 1;
  int32_t m_flags = 0;
};

/// Archive: int32 count of mappings (0 ends the record), then the tree in its own
/// archive form (its count again and every mapping as an object).
class ForeignFileDatabase : public VObject {
 public:
  using MappingTree = SortedTree<Ptr<ImportFilesMapping>>;

  ForeignFileDatabase();
  ~ForeignFileDatabase() override;
  const char* GetClassName() const override { return "ForeignFileDatabase"; }
  void Serialize(VArchive& archive) override;

  /// The mappings, or null when there are none. Loaded mappings are placed on first
  /// use (their bodies follow the database's in a file); an object of another class
  /// among them is left out.
  const Ptr<MappingTree>& GetMappings() const;
  void SetMappings(const Ptr<MappingTree>& mappings);
  int32_t GetCount() const;

 private:
  void SettleLoaded() const;

  mutable Ptr<MappingTree> m_mappings;
  mutable Ptr<SortedTree<Ptr<VObject>>> m_loaded;
};

/// The master-mob records of an imported OMF composition, in their sorted-tree
/// archive form. The records themselves belong to the OMF importer; the project only
/// keeps them, so they are held as plain objects here.
class SortedMasterMobs : public VObject {
 public:
  using MobTree = SortedTree<Ptr<VObject>>;

  SortedMasterMobs();
  ~SortedMasterMobs() override;
  const char* GetClassName() const override { return "SortedMasterMobs"; }
  void Serialize(VArchive& archive) override;

  MobTree& GetMobs() { return *m_mobs; }

 private:
  Ptr<MobTree> m_mobs;
};

/// A time span the edit engine works on (never stored): `length` is the circular
/// difference end - start taken when it is made; `kind` is 2 (a time range) for every
/// region made here; `colour` (ARGB) the band's colour where a track view draws it.
struct EditRegion {
  EditRegion(const SAMPLE64& startTime, const SAMPLE64& endTime) : start(startTime), length(endTime - startTime) {}
  SAMPLE64 start;
  SAMPLE64 length;
  int32_t kind = 2;
  uint32_t colour = 0;
};
