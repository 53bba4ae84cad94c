// EditProject: one of the edit engine's ten project slots, with everything the engine
// keeps of one open project (tracks, displayed tracks, undo position, group-edit state,
// locators, ADR cues). A slot holds a project exactly while projectInfo is set.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/OrderedMediaTrackSet.h"
#include "base/DFile.h"
#include "base/Ptr.h"
#include "base/SortedTree.h"
#include "base/TBitSet.h"
#include "base/VList.h"
#include "runtime/Sample64.h"
#include "timeline/model/VTrack.h"

class ADRNode;
class CRecordSeedName;
class Locator;
class VContext;
class VProjectInfo;

/// One row of a slot's undo history: the action id (0..313) or undo-type code
/// (10000..10034) of the edit that followed the point, a text ("Unknown" for an undo
/// point, the project name for the point of an opening) and the time it was made
/// (seconds since 1970).
struct UndoEntry {
  static constexpr int kTextLength = 64;
  int32_t type = 0;
  char16_t text[kTextLength] = {};
  int64_t time = 0;
};

struct EditProject {
  EditProject();
  ~EditProject();
  EditProject(const EditProject&) = delete;
  EditProject& operator=(const EditProject&) = delete;

  /// Back to an empty slot: tracks leave their groups, new empty lists and trees, two
  /// record seed names ("Recorded Video", "Recorded Audio"), counters zeroed. The undo
  /// tables keep their contents.
  void Reset();
  /// The slot starts an undo history of its own (a project opened or made new).
  void NewHistory();

  /// Gives track `number` (absolute index) the record seed name `name` with its next
  /// take: an existing one of that name with flags 0, or a new one. False (logged) when
  /// there is no such track.
  bool SetTrackRecordSeedName(int32_t number, const char16_t* name, int64_t take);

  Ptr<TrackList> tracks;           // video tracks first, then audio tracks
  Ptr<TrackList> displayedTracks;  // top to bottom; a folded group stands for its members
  OrderedMediaTrackSet displaySet;
  char trackSetNames[2][97] = {};
  int32_t undoCount = 0;
  int32_t undoTop = 0;
  uint32_t history = 0;  // a new number whenever the slot starts a new undo history
  std::vector<UndoEntry> undoInfo;  // one entry per undo number
  std::vector<int32_t> groupUndoInfo;
  Ptr<VObject> groupEditClip;
  Ptr<VObject> groupEditState;
  Ptr<VObject> groupEditExtra;
  SAMPLE64 storedRangeStart;
  SAMPLE64 storedRangeEnd;
  uint8_t storedRangeValid = 0;
  DFile lockFile;
  Ptr<VContext> context;
  Ptr<VProjectInfo> projectInfo;
  Ptr<VList<Ptr<CRecordSeedName>>> recordSeedNames;
  int32_t currentTrack = -1;
  int32_t topDisplayedTrack = 0;
  uint8_t modified = 0;
  uint8_t readOnly = 0;
  uint8_t isBackup = 0;
  uint8_t reserved[16] = {};
  int32_t nextLinkGroup = 1;
  Ptr<SortedTree<Ptr<Locator>>> locators;
  Ptr<SortedTree<Ptr<ADRNode>>> adrTree;
  int32_t storedDestinationTrack = 0;
  TBitSet<772> trackSetA;  // two track sets kept beside the selection
  TBitSet<772> trackSetB;
  Ptr<VObject> recordedGuidMappings;  // the guid mappings recorded with the project
  // Group edit mode: the lists saved while a group clip is edited, and the undo position.
  Ptr<TrackList> savedDisplayedTracks;
  Ptr<TrackList> savedTracks;
  int32_t savedUndoCount = 0;
  int32_t savedUndoTop = 0;
};
