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
};
