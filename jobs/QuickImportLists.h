// QuickImportLists: the five lists of clips of the quick import window, kept between
// runs in "QImport.dsm" in the projects folder (an object archive of exactly five clip
// lists, first tab first), and the placing of chosen clips into the open project at the
// play position: at the head, tail or sync point of the position, or at the clip's own
// former timecode. Several clips of one track are laid end to end.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "runtime/Sample64.h"

class EditEngine;
class VClip;

class QuickImportLists {
 public:
  static constexpr int kListCount = 5;
  enum InsertAt : int32_t { kHead = 0, kTail = 1, kSyncPoint = 2, kSourceTc = 3 };

  std::array<std::vector<Ptr<VClip>>, kListCount> lists;

  /// "QImport.dsm" in the projects folder.
  static std::u16string FilePath();
  /// Reads the five lists; false (with a log line) for a file that is missing, cannot
  /// be read or does not hold five clip lists, and the lists are then left as they were.
  bool Load(const std::u16string& path);
  /// Writes the five lists (an existing file is replaced only by a whole new one).
  bool Save(const std::u16string& path) const;
  /// The clips of every track of a project file, track by track in edit-list order.
  static bool ReadProjectClips(const std::u16string& path, std::vector<Ptr<VClip>>& clips);

  struct Choices {
    int32_t insertAt = kHead;
    bool useSourceTrack = true;
    bool frameAlign = false;
  };
  struct Placement {
    Ptr<VClip> clip;  // a copy: the listed clip never changes
    int32_t trackNumber = 0;
    bool video = false;
    SAMPLE64 start;
  };
  struct Plan {
    std::vector<Placement> placements;
    SAMPLE64 lastPosition = SAMPLE64::Undefined();  // where the play head goes
  };
  /// Where the selected clips go, from the play position `now`; `defaultTrack` is the
  /// first selected audio track's number (1 without one), `trackCount` the project's.
  static Plan PlanInsert(const std::vector<Ptr<VClip>>& selected, const Choices& choices, SAMPLE64 now,
                         int32_t defaultTrack, int32_t trackCount);
  /// Where a clip starts when its sync point is put at `time`.
  static SAMPLE64 StartForSyncAt(VClip& clip, const SAMPLE64& time);
  static SAMPLE64 NearestFrame(const SAMPLE64& time);
  /// Inserts the plan's clips (each with an undo point) and locates the play head to its
  /// last position; the number of clips inserted.
  static int32_t Insert(EditEngine& engine, const Plan& plan);
  /// The first selected audio track's number, 1 without one.
  static int32_t DefaultTrackNumber(EditEngine& engine);
};
