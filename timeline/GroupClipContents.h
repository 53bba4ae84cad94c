// GroupClipContents: what a group clip needs of the small timeline inside it.
//
// A group clip holds an edit list of ordinary clips in group time and the playlist
// calculated from it; copies of a group clip share both. The clip reaches them only
// through this interface, one object standing for the pair, so that the edit list and
// playlist classes stay its only implementation detail.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class VArchive;
class VClip;

class GroupClipContents : public VObject {
 public:
  ~GroupClipContents() override;

  virtual bool IsEmpty() = 0;
  /// 0 audio, 1 video: the media type of the clips inside.
  virtual int32_t GetMediaType() = 0;
  virtual bool AddClipOnTop(const Ptr<VClip>& clip) = 0;
  virtual bool InsertClipAtLayer(const Ptr<VClip>& clip, int32_t layer) = 0;
  /// Lets the clips settle into free layers from `fromLayer` on.
  virtual bool SettleLayers(int32_t fromLayer) = 0;
  virtual void GenerateEventList() = 0;
  /// Moves every clip by `delta`, in start order from the edit list's start time.
  virtual void MoveAllBy(const SAMPLE64& delta) = 0;
  /// Recalculates the playlist from the edit list.
  virtual bool CalculatePlaylist() = 0;
  /// The edit list's logical start and end.
  virtual SAMPLE64 GetStartTime() = 0;
  virtual SAMPLE64 GetEndTime() = 0;
  /// The playlist's fills (format `bytesPerSample`, mix flag clear, both clip flags set).
  virtual bool FillBufferWithSamples(void* buffer, const SAMPLE64& time, int32_t count, int32_t bytesPerSample) = 0;
  /// `extraGain` is handed on as the caller gave it.
  virtual bool FillBufferWithProfiles(int16_t* buffer, const SAMPLE64& time, int32_t count, double step,
                                      int32_t* extraGain) = 0;
  /// Archives the edit list as an object reference and, from version 4, the playlist.
  virtual void ArchiveReferences(VArchive& archive, int32_t version) = 0;
};

/// Makes the contents of a new group clip; null while no edit lists exist in the
/// program (a group clip then has none).
using GroupClipContentsFactory = Ptr<GroupClipContents> (*)();
void SetGroupClipContentsFactory(GroupClipContentsFactory factory);
Ptr<GroupClipContents> MakeGroupClipContents();
