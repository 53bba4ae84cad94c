// EditEngineMixer: what the edit engine asks of the mixer.
//
// The mixer sits above the timeline; it implements this interface and is attached to
// the engine with EditEngine::SetMixer. Every call is made with the engine lock held.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"

class VTrack;

class EditEngineMixer : public VObject {
 public:
  const char* GetClassName() const override { return "EditEngineMixer"; }
  /// Takes a new track; -1 refuses it.
  virtual int32_t AddTrack(const Ptr<VTrack>& track) = 0;
  virtual void MuteTrack(const Ptr<VTrack>& track, bool mute) = 0;
  virtual void SoloTrack(const Ptr<VTrack>& track, bool solo) = 0;
  /// Drops one track (false when it did not have it).
  virtual bool RemoveTrack(const Ptr<VTrack>& track) {
    (void)track;
    return false;
  }
  /// Drops every track it was given.
  virtual void RemoveAllTracks() = 0;

  // Record arming. A mixer without a record side arms nothing.
  virtual bool CanRecordVideo() const { return false; }
  virtual bool IsVideoArmed() { return false; }
  /// `updateStudioModel`: the video track's ARM value follows.
  virtual bool ArmVideoTrack(bool updateStudioModel) {
    (void)updateStudioModel;
    return false;
  }
  virtual bool DisarmVideoTrack(bool updateStudioModel) {
    (void)updateStudioModel;
    return false;
  }
  /// The number of the track armed on record input `input`; -1 when none.
  virtual int32_t GetTrackRecordChannel(int32_t input) {
    (void)input;
    return -1;
  }
  /// Arms the track (a group: each member) on inputs `firstInput`, `firstInput` + 1, ...;
  /// the mixer sets the armed flags and ARM values of the tracks it arms.
  virtual bool ArmTrack(int32_t firstInput, const Ptr<VTrack>& track) {
    (void)firstInput, (void)track;
    return false;
  }
  /// Disarms the track on `input` (and its group's members).
  virtual bool DisarmInput(int32_t input) {
    (void)input;
    return false;
  }
};
