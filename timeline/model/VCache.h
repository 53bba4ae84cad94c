// VCache: what the video track forwards to its video frame cache.
//
// The video pipeline implements it; the track passes every argument through
// unchanged. The cache protects itself: its operations are called from the video
// engines' threads, the display thread, the cache and scroller set-up threads and
// the GUI thread.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "runtime/Sample64.h"

class SimplePlaylist;
class VVideoFrameBuffer;

class VCache : public VObject {
 public:
  /// Fills the cache around the engine's position; the cache's own result code.
  virtual int32_t Setup(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine, bool force, bool partial,
                        int32_t position) = 0;
  virtual int32_t Update(const Ptr<SimplePlaylist>& playlist, const Ptr<VObject>& engine,
                         const SAMPLE64& position) = 0;
  /// The frame for `request` (also put in `frame`), or null.
  virtual Ptr<VVideoFrameBuffer> GetFrame(Ptr<VVideoFrameBuffer>* frame, int32_t request) = 0;
  virtual Ptr<VVideoFrameBuffer> FindFrame(Ptr<VVideoFrameBuffer>* frame, int32_t value) = 0;
  virtual Ptr<VVideoFrameBuffer> AddTimeCodeToFrame(const Ptr<VVideoFrameBuffer>& frame, int32_t a, int32_t b) = 0;
  /// The frame buffer at a ring index.
  virtual Ptr<VVideoFrameBuffer> GetFrameAt(Ptr<VVideoFrameBuffer>* frame, int32_t index) = 0;
  /// The frame the cache keeps apart (the held picture).
  virtual Ptr<VVideoFrameBuffer> GetHeldFrame(Ptr<VVideoFrameBuffer>* frame) = 0;
  virtual void ClearFrameFlags() = 0;
  virtual void GetDimensions(int32_t* first, int32_t* second) = 0;
  /// The width and height of the cache's time-code text.
  virtual void GetTextExtent(int32_t* width, int32_t* height) = 0;
  virtual int32_t GetMode() = 0;
  virtual void PrepareFrames(int32_t a, int32_t b, const Ptr<VObject>& target) = 0;
  virtual void Notify(int32_t a, int32_t b, int32_t c) { (void)a, (void)b, (void)c; }
  virtual void SetFlag(uint8_t value) = 0;
  /// Makes the next update reload the cache.
  virtual void RequestReset() = 0;
  /// Whether a reload completed since the last call; taken and cleared under the
  /// cache's lock.
  virtual bool TakeReloaded() = 0;
  virtual bool IsBusy() = 0;
  /// How many frames the cache holds at once (its frame slots); none by default.
  virtual int32_t GetFrameSlotCount() { return 0; }
  /// Whether the picture of frame `f` of the day is loaded; never by default.
  virtual bool IsFrameCached(const FRAME& f) {
    (void)f;
    return false;
  }
  /// The project's frame rate changed (the cache times its frames by it); nothing by default.
  virtual void SetFrameRate(int32_t numerator, int32_t denominator, bool dropFrame) {
    (void)numerator, (void)denominator, (void)dropFrame;
  }
};
