// ClipRateConversion: clips given another playback rate.
//
// Video clips play their frames at a frame rate of their own; a new rate changes how
// fast they play, and "resize" keeps their number of frames (the clip's length and its
// media offset are counted again in frames at the new rate).
//
// Audio clips play their media at a sample rate of their own (the media's rate, the
// natural rate, unless they were given another). A new rate is the natural rate times
// a speed; it is either played live (quick) or rendered: the stretch of the media the
// clip plays (the whole media, or the clip with handles) is converted from the new
// rate to the natural rate into a new media file, which the clip then plays at its
// natural rate. With handles the new media begins at the stretch's first sample, so
// the clip's media offset moves back by the samples left out before it: the clip plays
// the same material before and after the render. "Resize" scales the clip's length and
// offset by the ratio of the old rate to the new, so that it keeps its material.
//
// Each change is one undo point. A rendered change renders every clip first: when any
// render fails, nothing is changed and no undo point is left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "media/store/MediaRateRender.h"
#include "runtime/FrameRate.h"
#include "timeline/model/VClip.h"

class EditEngine;
class VSound;
class VTrack;

struct ClipOnTrack {
  Ptr<VClip> clip;
  Ptr<VTrack> track;
};

/// The clips of media type `type` (0 audio, 1 video) that an edit at the engine's
/// current time applies to, with their tracks, in the walk's order; `walked` gets how
/// many clips the walk offered of any type.
std::vector<ClipOnTrack> GatherEditClips(EditEngine& engine, int32_t type, int32_t* walked);

// Video -----------------------------------------------------------------------------------

struct FrameRateChange {
  FrameRate chosen;                 ///< the rate the clips get when their natural rates agree
  double factor = 1.0;              ///< new rate / natural rate, used when they differ
  bool naturalRatesDiffer = false;
  bool resize = false;
};

/// The natural rate of a video clip: its source's rate (25/1 without a source).
FrameRate VideoNaturalRate(VClip& clip);
/// The rate `clip` gets for `change`.
FrameRate NewVideoRate(VClip& clip, const FrameRateChange& change);
/// Applies the change to the video clips, after undo point 27. False, and nothing
/// changed, for a factor of 0 or no video clip.
bool ApplyFrameRateChange(EditEngine& engine, const std::vector<ClipOnTrack>& clips, const FrameRateChange& change);

// Audio -----------------------------------------------------------------------------------

/// The conversion types: live, and the three rendered qualities.
enum SampleRateConversionType : int32_t { kSrcQuick = 0, kSrcGood = 1, kSrcBest = 2, kSrcAdvanced = 3 };

struct SampleRateChange {
  double speed = 1.0;
  int32_t type = kSrcQuick;
  bool resize = true;
  bool withHandles = false;  ///< rendered: the clip with handles, else the whole media
  int64_t handle = 0;        ///< handle samples before and after the clip
  int32_t order = 50;
  double beta = 12.0;
  int32_t rolloff = 0;       ///< 0: automatic
};

/// The natural rate of an audio clip (its media's rate, 48000/1 without one).
ClipRate NaturalRate(VClip& clip);
/// The rate the clip plays at now: its own, or the system rate when it has none.
ClipRate CurrentRate(VClip& clip);
/// Whether the clip plays its media at the media's own rate.
bool PlaysAtNaturalRate(VClip& clip);
/// natural × speed: a whole number of Hz over 1, otherwise hundredths of a Hz
/// (truncated) over 100.
ClipRate RateForSpeed(const ClipRate& natural, double speed);
double RateValue(const ClipRate& rate);

/// The stretch of the clip's media (frames) a rendered change converts: the whole
/// media, or the media the clip plays at `rate` with `offset` and `length` (timeline
/// samples), widened by the handles and held inside the media.
void RenderStretch(int64_t mediaFrames, double rate, const SAMPLE64& offset, const SAMPLE64& length,
                   bool withHandles, int64_t handle, int64_t& first, int64_t& count);

/// Renders one stretch; answers the new sound, or empty with the user's message.
using ClipRenderer = std::function<Ptr<VSound>(const MediaRateRenderRequest& request, std::u16string* error)>;
/// Renders through RenderMediaAtRate on the calling thread and looks the new media up.
Ptr<VSound> RenderClipStretchHere(const MediaRateRenderRequest& request, std::u16string* error);

/// Applies the change to the audio clips. False (with a warning for the user), and
/// nothing changed, for a speed that is not above 0, no audio clip, or a render that
/// failed; `renderer` empty renders here.
bool ApplySampleRateChange(EditEngine& engine, const std::vector<ClipOnTrack>& clips, const SampleRateChange& change,
                           const ClipRenderer& renderer);
