#include "formats/omf/OmfMasterMobEmulator.h"

#include <tuple>

#include "timeline/model/ProjectRecords.h"

OmfMasterMobEmulator::~OmfMasterMobEmulator() = default;

namespace {

auto KeyOf(const MobNTrack& k) { return std::make_tuple(k.mobPrefix, k.mobMajor, k.mobMinor, k.track); }

}  // namespace

int OmfMasterMobEmulator::Compare(const VObject& other) const {
  const auto* o = dynamic_cast<const OmfMasterMobEmulator*>(&other);
  if (o == nullptr) return VObject::Compare(other);
  const auto a = KeyOf(key), b = KeyOf(o->key);
  return a < b ? -1 : b < a ? 1 : 0;
}

bool OmfMasterMobEmulator::IsLessThan(const OmfMasterMobEmulator& other) const { return Compare(other) < 0; }

bool OmfMasterMobEmulator::AddSourceChannel(int32_t startOffset, int32_t length, int32_t prefix, uint32_t major,
                                            uint32_t minor, int32_t sourceTrack, int32_t rateNumerator,
                                            int32_t rateDenominator) {
  OmfChannelEntry entry;
  entry.source.mobPrefix = prefix;
  entry.source.mobMajor = major;
  entry.source.mobMinor = minor;
  entry.source.track = uint16_t(sourceTrack);
  entry.startOffset = startOffset;
  entry.length = length;
  entry.rateNumerator = rateNumerator;
  entry.rateDenominator = rateDenominator;
  channels.push_back(entry);
  return true;
}

Ptr<OmfMasterMobEmulator> FindMasterMobEmulator(SortedMasterMobs& set, int32_t prefix, uint32_t major, uint32_t minor,
                                                int32_t track) {
  // A file without master mobs is asked once a clip: no probe is made for an empty set.
  if (set.GetMobs().IsEmpty()) return Ptr<OmfMasterMobEmulator>();
  Ptr<OmfMasterMobEmulator> probe(new OmfMasterMobEmulator());
  probe->key.mobPrefix = prefix;
  probe->key.mobMajor = major;
  probe->key.mobMinor = minor;
  probe->key.track = uint16_t(track);
  SortedMasterMobs::MobTree::Position position;
  if (!set.GetMobs().Find(Ptr<VObject>(probe), position)) return Ptr<OmfMasterMobEmulator>();
  Ptr<VObject> found = SortedMasterMobs::MobTree::GetAt(position);
  return Ptr<OmfMasterMobEmulator>(dynamic_cast<OmfMasterMobEmulator*>(found.get()));
}
