// MediaRateRender: a stretch of a sound written as a new media file at another rate.
//
// The stretch's samples are taken to be at `inputRate` and converted to `outputRate`:
// a sound played faster than its own rate becomes a file that plays the same at its
// own rate. Blocks of 100,000 frames go through one multichannel converter (the work
// buffers are made once, so memory does not grow with the length); the file is written
// by an audio sink of the media store's recording devices under a new media identity,
// and the store finds the new media by that identity afterwards.
//
// Quality: 1 the converter's defaults, 2 its high quality (beta 12, 100 taps a side),
// 3 the caller's order, beta and cut-off (a cut-off below 1 Hz: half the lower rate).
// A rate the converter cannot take in whole numbers (a fractional rate it cannot
// scale) is refused.
#pragma once

#include <cstdint>
#include <string>

#include "base/Ptr.h"
#include "media/store/MediaGuid.h"

class VSound;
class VProgressDisplay;

struct MediaRateRenderRequest {
  Ptr<VSound> sound;
  int64_t first = 0;             ///< first frame of the stretch
  int64_t count = 0;             ///< frames of the stretch
  int32_t inputNumerator = 0;    ///< the rate the stretch is taken to be at
  int32_t inputDenominator = 1;
  int32_t outputRate = 0;        ///< Hz of the new file
  int32_t quality = 1;           ///< 1 good, 2 best, 3 advanced
  int32_t order = 50;            ///< advanced: taps a side
  double beta = 12.0;            ///< advanced: window beta
  int32_t rolloff = 0;           ///< advanced: cut-off in Hz, below 1 automatic
};

struct MediaRateRenderResult {
  bool done = false;
  MediaGuid guid;        ///< the new media's identity
  int64_t frames = 0;    ///< frames written
  std::u16string error;  ///< the user's message when not done
};

/// The frames a block is converted in.
constexpr int64_t kMediaRateRenderBlock = 100000;

/// The cut-off advanced quality uses: `rolloff` when at least 1, else half the lower of
/// the two rates.
int32_t MediaRateRenderCutOff(int32_t rolloff, double inputRate, double outputRate);

/// Renders the request; `progress` (may be empty) runs over the stretch's frames and a
/// cancel there stops the render (nothing is kept).
MediaRateRenderResult RenderMediaAtRate(const MediaRateRenderRequest& request, const Ptr<VProgressDisplay>& progress);
