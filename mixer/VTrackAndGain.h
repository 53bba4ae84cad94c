// VTrackAndGain: one entry of a mix list: a track and its gain into the mix in tenths
// of a dB (0 is unity). The mixer's own output lists always hold 0; other users of
// Mixer::MixTracks (the mixdown) put other values there.
//
// An entry is a plain value, not a shared object: mix lists are read on the audio
// thread, and a list of values is walked without touching reference counts.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "timeline/model/VTrack.h"

class AudioTrack;

struct VTrackAndGain {
  Ptr<VTrack> track;
  int32_t gain = 0;
  /// The same track as an audio track, found once when the mixer makes the entry, so
  /// that a mix does not look for it every block; nullptr when not found then.
  AudioTrack* audio = nullptr;
};
