// One master-mob track of an OMF file while the import runs: its key (the master mob's
// id and the track number, 512 added for a picture track), its name and the pieces of
// file-mob media it plays one after another (one channel entry per source clip on the
// track). The importer keeps the emulators in its sorted master-mob set, one per key;
// clips of a composition that point at a master mob are resolved through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "formats/omf/OmfImportClip.h"

class VMedia;
class SortedMasterMobs;

/// One piece of a master-mob track: the file mob's track it plays, from where (in edit
/// units of its rate; numerator -1 when the rate is unknown) and for how long (0: to
/// the end of the media).
struct OmfChannelEntry {
  MobNTrack source;
  Ptr<VMedia> media;
  int32_t startOffset = 0;
  int32_t rateNumerator = -1;
  int32_t rateDenominator = 1;
  int32_t length = 0;
};

class OmfMasterMobEmulator : public VObject {
 public:
  OmfMasterMobEmulator() = default;
  ~OmfMasterMobEmulator() override;
  const char* GetClassName() const override { return "OmfMasterMobEmulator"; }
  /// By key: prefix signed, major, minor, then the track.
  int Compare(const VObject& other) const override;
  bool IsLessThan(const OmfMasterMobEmulator& other) const;

  /// Appends a piece (always true).
  bool AddSourceChannel(int32_t startOffset, int32_t length, int32_t prefix, uint32_t major, uint32_t minor,
                        int32_t sourceTrack, int32_t rateNumerator, int32_t rateDenominator);

  std::vector<OmfChannelEntry> channels;
  char name[64] = {};
  MobNTrack key;
  int32_t kind = 0;  // 1 picture, 0 sound
};

/// The emulator of a key in `set`; empty when none.
Ptr<OmfMasterMobEmulator> FindMasterMobEmulator(SortedMasterMobs& set, int32_t prefix, uint32_t major, uint32_t minor,
                                                int32_t track);
