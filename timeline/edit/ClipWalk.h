// ClipWalk: one walk over the clips an edit applies to.
//
// An edit visits, in this order: the clips of the tracks that pass its filters (each
// track's selected clips, or, when nothing is selected and no range is on, the clips
// at a time: the top one, or every layer's from the top down while edits reach all
// layers); then, when links are followed, every clip of any track that carries the
// link-group number of a linked clip met so far (stereo and multichannel partners);
// then the other group clips of every master group one of whose group clips was met.
// Each clip comes once, with its track (and, when asked, the clipboard edit list of
// that track).
//
//   ClipWalk walk(engine, options);
//   for (Ptr<VClip> clip = walk.First(); clip; clip = walk.Next()) ... walk.GetTrack() ...
//
// The walk owns its whole state and holds the engine lock from construction to
// destruction, so an action on another thread waits for it instead of redirecting it.
// Walks may nest on one thread; only the master groups' visited marks are shared, so
// a nested walk that follows links through master groups must not run inside another.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "base/Ptr.h"
#include "runtime/Sample64.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VClip.h"

class EditEngine;
class EditList;
class MasterGroup;
class VClip;
class VTrack;
struct EditRange;

struct ClipWalkOptions {
  bool inside = true;               // the range's overlap rule: clips wholly inside it
  bool wantClipboard = false;       // hand out the clipboard edit list of each clip's track
  bool selectedTracksOnly = true;
  bool deselectAfterTrack = false;  // a track the walk leaves deselects its clips
  bool includeSafe = false;
  bool forceTime = false;           // the clips at the time even with a selection or a range
  bool followLinks = true;          // linked partners and master groups
  SAMPLE64 time = SAMPLE64::Undefined();  // undefined: no time lookup
  const EditRange* range = nullptr;       // null: the edit range at the play head
};

class ClipWalk {
 public:
  ClipWalk(EditEngine& engine, const ClipWalkOptions& options);
  ~ClipWalk();
  ClipWalk(const ClipWalk&) = delete;
  ClipWalk& operator=(const ClipWalk&) = delete;

  /// Starts (or starts again) and answers the first clip, or null.
  Ptr<VClip> First();
  /// The next clip, or null when the walk is over.
  Ptr<VClip> Next();
  /// The track of the clip answered last (the track under the walk while nothing was
  /// found; null for a project without tracks).
  const Ptr<VTrack>& GetTrack() const { return m_track; }
  /// The clipboard edit list of that track, when asked for.
  const Ptr<EditList>& GetClipboardList() const { return m_clipboardList; }
  const ClipWalkOptions& GetOptions() const { return m_options; }

 private:
  friend class EditEngine;

  EditEngine& m_engine;
  ClipWalkOptions m_options;
  bool m_byTime = false;
  std::vector<Ptr<VTrack>> m_tracks;
  std::vector<Ptr<EditList>> m_clipboard;
  std::size_t m_trackCursor = 0;  // == size: the tracks are done
  std::vector<Ptr<VClip>> m_selected;  // the selected clips of the track, taken on arrival
  int32_t m_selectedCursor = -1;       // -1: not started on this track
  int32_t m_layerCounter = 999999;     // 999999: not started; negative: no layer left
  std::set<int32_t> m_seenLinks;
  std::deque<Ptr<VClip>> m_pending;
  int32_t m_currentLink = 0;
  int32_t m_masterCursor = -1;
  Ptr<MasterGroup> m_currentMaster;
  Ptr<VTrack> m_track;
  Ptr<EditList> m_clipboardList;
};

/// A clip met by a walk, with its track (and the track's clipboard edit list when the
/// walk was asked for it).
struct WalkedClip {
  Ptr<VClip> clip;
  Ptr<VTrack> track;
  Ptr<EditList> clipboard;
};

/// Every clip of one walk with its track, gathered before anything on the tracks moves.
std::vector<WalkedClip> GatherClipWalk(EditEngine& engine, const ClipWalkOptions& options);
