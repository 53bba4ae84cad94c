/*
 * Turns an aspect setting into a picture rectangle and up to two bars that together cover the
 * frame. FitVideoRect takes the target ratio from the setting or from the source's own shape and
 * compares it with the frame's. One of three helpers then builds the result: bars at the sides,
 * bars above and below, or none.
 */
#include "video/FitVideoRect.h"

namespace {

VideoFit Pillarbox(const VideoRect& f, int32_t pictureWidth) {
  VideoFit fit;
  const int32_t w = f.Width();
  // The halving truncates, so an odd spare pixel goes to the second bar: 101 spare pixels give
  // bars of 50 and 51.
  const int32_t side = (w - pictureWidth) / 2;
  fit.picture = {f.left + side, f.top, f.left + side + pictureWidth, f.bottom};
  fit.firstBar = {f.left, f.top, f.left + side, f.bottom};
  fit.secondBar = {f.left + pictureWidth + side, f.top, f.right, f.bottom};
  fit.barsNeeded = true;
  return fit;
}

VideoFit Letterbox(const VideoRect& f, int32_t pictureHeight) {
  VideoFit fit;
  const int32_t h = f.Height();
  const int32_t band = (h - pictureHeight) / 2;
  fit.picture = {f.left, f.top + band, f.right, f.top + band + pictureHeight};
  fit.firstBar = {f.left, f.top, f.right, f.top + band};
  fit.secondBar = {f.left, f.top + band + pictureHeight, f.right, f.bottom};
  fit.barsNeeded = true;
  return fit;
}

VideoFit Whole(const VideoRect& f) {
  VideoFit fit;
  fit.picture = f;
  return fit;
}

}  // namespace

VideoFit FitVideoRect(const VideoRect& source, const VideoRect& frame, int32_t aspect, int32_t scanKind) {
  const int32_t w = frame.Width();
  const int32_t h = frame.Height();
  if (w <= 0 || h <= 0) return Whole(frame);
  if (aspect == 1 || aspect >= 4) return Whole(frame);
  if (aspect == 2 || aspect == 3) {
    const double ratio = aspect == 2 ? 4.0 / 3.0 : 16.0 / 9.0;
    const double shape = double(w) / double(h);
    if (aspect == 2 && shape > ratio) return Pillarbox(frame, int32_t(ratio * h));
    if (aspect == 3 || shape < ratio) {
      const int32_t e = int32_t(w / ratio);
      return e >= h ? Whole(frame) : Letterbox(frame, e);
    }
    return Whole(frame);
  }
  // The picture's own shape.
  const int32_t sw = source.Width();
  int32_t sh = source.Height();
  if (scanKind == 2) sh *= 2;
  if (sw <= 0 || sh <= 0) return Whole(frame);
  float shape = float(sw) / float(sh);
  // Tested after the doubling, so a 720 x 288 field with scan kind 2 also counts as 4:3.
  if (sw == 720 && (sh == 576 || sh == 480 || sh == 486)) shape = 1.3333334f;
  const int32_t wide = int32_t(float(h) * shape);
  const int32_t tall = int32_t(float(w) / shape + 0.5f);
  // A 4:3 picture in a 1920 x 1080 frame gives a wide of 1440, hence side bars of 240.
  if (wide >= w) return tall >= h ? Whole(frame) : Letterbox(frame, tall);
  return Pillarbox(frame, wide);
}
