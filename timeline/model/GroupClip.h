// GroupClip: a clip whose media is a small timeline of its own.
//
// A group clip holds an edit list of ordinary clips in group time and plays it
// through the playlist calculated from it. On its track it behaves like any clip, so
// a set of clips moves, trims and copies as one. Group time: a clip inside at group
// time g plays when the group's source position is g. Copies share the edit list,
// the playlist and the master group of the clip they were made from. A group clip
// applies its gain but neither EQ nor fades, and its geometry setters never clamp
// fades.
//
// Archive form: the shared clip fields, the edit list (a reference), from version 4
// the playlist (a reference; it stores no entries), from version 7 the master group
// (a member read back joins it with no track number), from version 12 the media
// type. A group clip read back recalculates its playlist on its first fill.
#pragma once

#include <atomic>
#include <cstdint>

#include "timeline/model/VClip.h"

class EditList;
class MasterGroup;
class SimplePlaylist;

class GroupClip : public VClip {
 public:
  GroupClip();
  GroupClip(const GroupClip& other);
  ~GroupClip() override;

  /// "GroupClip".
  const char* GetClassName() const override;
  void Serialize(VArchive& archive) override;
  int32_t GetMediaType() override;
  void SetStart(const SAMPLE64& start) override;
  void SetEnd(const SAMPLE64& end) override;
  void SetDuration(const SAMPLE64& duration) override;
  void SetSourceOffset(const SAMPLE64& offset) override;
  SAMPLE64 OriginalDuration() override;
  bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample, bool applyGain,
                             bool applyEq, int32_t fadeBehaviour) override;
  Ptr<VClip> Clone() override;
  void SetTrackIndex(int32_t index) override;
  bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double samplesPerValue,
                              int32_t* extraGainTenthsDb) override;
  int32_t GetClipType() override;

  /// Adds a clip (moved into group time) on top (layer -1) or at `layer`; false when
  /// its media type differs from the clips inside.
  bool AddClip(const Ptr<VClip>& clip, int32_t layer);
  /// Settles the layers and recalculates the playlist.
  void Rebuild();
  /// Recalculates the playlist when it no longer matches the edit list.
  void EnsurePlaylist();
  /// Moves every clip inside by `delta`, settles the layers, regenerates the events
  /// and recalculates the playlist.
  void MoveContents(const SAMPLE64& delta);

  Ptr<EditList> GetEditList() const;
  /// Takes another edit list; the playlist is recalculated on the next fill.
  void SetEditList(const Ptr<EditList>& editList);
  Ptr<SimplePlaylist> GetPlaylist() const;
  Ptr<MasterGroup> GetMasterGroup() const;
  void SetMasterGroup(const Ptr<MasterGroup>& group);
  ClipRate GetGroupRate() const { return m_groupRate; }
  bool IsPlaylistValid() const { return m_playlistValid.load(std::memory_order_acquire); }

 private:
  /// Recalculates the playlist from the edit list and marks it valid.
  void Recalculate(const Ptr<EditList>& editList, const Ptr<SimplePlaylist>& playlist);

  Ptr<MasterGroup> m_masterGroup;
  Ptr<SimplePlaylist> m_playlist;
  Ptr<EditList> m_editList;
  // Read and set by the render threads' EnsurePlaylist as well as by edits.
  std::atomic<bool> m_playlistValid{false};
  ClipRate m_groupRate{48000, 1};
  int32_t m_mediaType = 0;
};
