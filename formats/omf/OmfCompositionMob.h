// The import model of OMF compositions: a composition mob holds its tracks, a track
// its clips, in the order the track scan met them. The import reads the whole file
// into this model before anything reaches the project. The composition set orders
// compositions by mob id and holds each id once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "base/SortedTreeSTL.h"
#include "base/VList.h"
#include "base/VObject.h"
#include "formats/omf/OmfImportClip.h"

class OmfTrack : public VObject {
 public:
  OmfTrack();
  ~OmfTrack() override;
  const char* GetClassName() const override { return "OmfTrack"; }

  void AddClip(const Ptr<OmfImportClip>& clip);
  int32_t ClipCount() const { return int32_t(clips.size()); }
  /// Copies at most 64 characters of an OMF track name; the rest is cut.
  void SetName(const char* omfName);

  /// In track order, never null. A plain vector: a track may hold many thousands of
  /// clips, and a list would add a node of its own to each.
  std::vector<Ptr<OmfImportClip>> clips;
  int32_t trackNumber = -1;
  int32_t kind = -1;  // 0 sound, 1 picture
  char16_t name[256] = {};
};

class OmfCompositionMob : public VObject {
 public:
  OmfCompositionMob(int32_t prefix, uint32_t major, uint32_t minor);
  ~OmfCompositionMob() override;
  const char* GetClassName() const override { return "OmfCompositionMob"; }

  /// Mob-id order: prefix signed, then major and minor unsigned.
  bool operator<(const OmfCompositionMob& other) const;
  bool operator==(const OmfCompositionMob& other) const;

  void AddTrack(const Ptr<OmfTrack>& track);
  /// The first track with the number; empty when none.
  Ptr<OmfTrack> FindTrack(int32_t trackNumber) const;
  /// The lowest track number among the tracks of a kind (-1: of any kind); -1 when none.
  int32_t GetLowestTrackNumber(int32_t kind) const;

  int32_t index = -1;
  int32_t revisionClass = -1;
  Ptr<VList<Ptr<OmfTrack>>> tracks;
  int32_t mobPrefix = 0;
  uint32_t mobMajor = 0;
  uint32_t mobMinor = 0;
  int32_t usageMarker = 0;
  int32_t frameRateNumerator = 0;
  int32_t frameRateDenominator = 0;
  int32_t editRateNumerator = 0;
  int32_t editRateDenominator = 0;
  uint8_t dropFrame = 0;
  std::string name;
  int32_t clipCount = 0;
};

/// The compositions of one import, by mob id.
class ContainerOfOmfEdls : public SortedTreeSTL<Ptr<OmfCompositionMob>> {
 public:
  /// Adds a composition; false (the set unchanged) when one with its mob id is there.
  bool Add(const Ptr<OmfCompositionMob>& composition);
  static Ptr<OmfCompositionMob> FindByIndex(const ContainerOfOmfEdls& set, int32_t index);
  static Ptr<OmfCompositionMob> FindByMobId(const ContainerOfOmfEdls& set, int32_t prefix, uint32_t major,
                                           uint32_t minor);
  static Ptr<OmfCompositionMob> FirstPlainComposition(const ContainerOfOmfEdls& set);
  static Ptr<OmfCompositionMob> NextPlainComposition(const ContainerOfOmfEdls& set,
                                                     const Ptr<OmfCompositionMob>& current);
};
