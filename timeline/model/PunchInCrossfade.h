// TimelinePunchInCrossfader: the crossfades of a destructive punch-in, rendered with
// the timeline's own clips.
//
// While a data sink records over part of an existing file, the clip that plays that
// file on the timeline (a SimpleClip) and the new samples meet at the punch-in and
// punch-out points. Each edge is a CrossFadeAudioClip of the default shape
// (equal power, -3 dB at the middle) between that clip and a BufferClip over the new
// samples: in at the punch-in, back out at the punch-out. The whole fade is always
// rendered from its first sample, so the result does not depend on how the writer
// thread happens to cut the recording into blocks; only the samples asked for are
// replaced.
//
// The timeline library installs one crossfader for the process when it is loaded.
// It is called from the sinks' writer threads; it keeps no state between calls.
#pragma once

#include "media/audio/SimpleDataSink.h"

class TimelinePunchInCrossfader : public PunchInCrossfader {
 public:
  /// False (samples untouched) unless the punched clip is a SimpleClip, the sound is
  /// given and the samples lie within the fade.
  bool RenderCrossfade(VObject* punchedClip, VSound* existingSound, void* samples, int64_t count,
                       int32_t bytesPerSample, const SAMPLE64& time, const SAMPLE64& fadeStart, int64_t fadeLength,
                       bool fadeIn) override;
  /// The extent of a SimpleClip; false for any other object.
  bool GetClipExtent(VObject* punchedClip, SAMPLE64& start, SAMPLE64& end) override;
};

/// The crossfader the timeline installed.
TimelinePunchInCrossfader& GetTimelinePunchInCrossfader();
