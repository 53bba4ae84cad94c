/*
 * Holds the tracks and clips of OMF compositions and the ordered set that contains them. Clips are
 * appended to a track, tracks to a composition, and compositions enter the set under their
 * three-part mob id. Lookups then go by mob id, by index or by track number, and a pair of
 * functions steps through the compositions whose usage marker is 0. The mob id of a stored
 * composition must not change, since the set is searched by it.
 */
#include "formats/omf/OmfCompositionMob.h"

#include <tuple>

OmfTrack::OmfTrack() = default;
OmfTrack::~OmfTrack() = default;

void OmfTrack::AddClip(const Ptr<OmfImportClip>& clip) {
  if (clip) clips.push_back(clip);
}

// At most 64 characters are copied, so the terminator lands at index 64 at the latest; a null name
// gives an empty one.
void OmfTrack::SetName(const char* omfName) {
  size_t n = 0;
  if (omfName != nullptr) {
    for (; n < 64 && omfName[n] != 0; ++n) name[n] = char16_t(static_cast<unsigned char>(omfName[n]));
  }
  name[n] = 0;
  name[255] = 0;
}

OmfCompositionMob::OmfCompositionMob(int32_t prefix, uint32_t major, uint32_t minor)
    : tracks(new VList<Ptr<OmfTrack>>()), mobPrefix(prefix), mobMajor(major), mobMinor(minor) {}
OmfCompositionMob::~OmfCompositionMob() = default;

bool OmfCompositionMob::operator<(const OmfCompositionMob& other) const {
  return std::tie(mobPrefix, mobMajor, mobMinor) < std::tie(other.mobPrefix, other.mobMajor, other.mobMinor);
}

bool OmfCompositionMob::operator==(const OmfCompositionMob& other) const {
  return mobPrefix == other.mobPrefix && mobMajor == other.mobMajor && mobMinor == other.mobMinor;
}

void OmfCompositionMob::AddTrack(const Ptr<OmfTrack>& track) { tracks->AddTail(track); }

// Matches by number alone, whatever the kind; if two tracks share a number, the one added first is
// returned.
Ptr<OmfTrack> OmfCompositionMob::FindTrack(int32_t trackNumber) const {
  VListBase::Position position;
  for (Ptr<OmfTrack> t = tracks->GetFirst(position); t; t = tracks->GetNext(position)) {
    if (t->trackNumber == trackNumber) return t;
  }
  return Ptr<OmfTrack>();
}

// A kind of -1 takes in tracks of every kind, and a result of -1 means that none matched.
int32_t OmfCompositionMob::GetLowestTrackNumber(int32_t kind) const {
  int32_t lowest = -1;
  VListBase::Position position;
  for (Ptr<OmfTrack> t = tracks->GetFirst(position); t; t = tracks->GetNext(position)) {
    if (kind != -1 && t->kind != kind) continue;
    if (lowest == -1 || t->trackNumber < lowest) lowest = t->trackNumber;
  }
  return lowest;
}

// False for a null pointer or when the set already holds an equal entry, which then stays in
// place.
bool ContainerOfOmfEdls::Add(const Ptr<OmfCompositionMob>& composition) {
  if (!composition) return false;
  return insert(composition).second;
}

Ptr<OmfCompositionMob> ContainerOfOmfEdls::FindByIndex(const ContainerOfOmfEdls& set, int32_t index) {
  for (const Ptr<OmfCompositionMob>& c : set) {
    if (c && c->index == index) return c;
  }
  return Ptr<OmfCompositionMob>();
}

// The probe carries nothing but the id, so the set's ordering must depend on the id alone. Being
// per thread, it cannot be overwritten by a lookup on another thread.
Ptr<OmfCompositionMob> ContainerOfOmfEdls::FindByMobId(const ContainerOfOmfEdls& set, int32_t prefix, uint32_t major,
                                                       uint32_t minor) {
  if (set.empty()) return Ptr<OmfCompositionMob>();
  // Every clip of an import is looked up here: one probe per thread is reused rather
  // than a composition made and freed for each.
  thread_local const Ptr<OmfCompositionMob> probe(new OmfCompositionMob(0, 0, 0));
  probe->mobPrefix = prefix;
  probe->mobMajor = major;
  probe->mobMinor = minor;
  auto it = set.find(probe);
  return it == set.end() ? Ptr<OmfCompositionMob>() : *it;
}

Ptr<OmfCompositionMob> ContainerOfOmfEdls::FirstPlainComposition(const ContainerOfOmfEdls& set) {
  for (const Ptr<OmfCompositionMob>& c : set) {
    if (c && c->usageMarker == 0) return c;
  }
  return Ptr<OmfCompositionMob>();
}

// The search starts strictly after current in set order, so current itself need not be in the set.
// A null current ends the walk.
Ptr<OmfCompositionMob> ContainerOfOmfEdls::NextPlainComposition(const ContainerOfOmfEdls& set,
                                                                const Ptr<OmfCompositionMob>& current) {
  if (!current) return Ptr<OmfCompositionMob>();
  for (auto it = set.upper_bound(current); it != set.end(); ++it) {
    if (*it && (*it)->usageMarker == 0) return *it;
  }
  return Ptr<OmfCompositionMob>();
}
