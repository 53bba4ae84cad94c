// The thumbnail strip of the project's video track: a two-surface ring showing one
// picture per video frame, 100 pixels apart, moving past the play head, with a frame
// ruler and a play-head line. Pictures come from the video track's frame source; a
// frame not ready yet shows the placeholder and is filled in by RefreshAt. At 0.75
// times the normal play rate and above, the strip moves a whole frame at a time and
// boxes the frame at the play head. No Qt here.
#pragma once

#include <functional>

#include "gui/views/CScroller.h"
#include "gui/views/StripLabel.h"
#include "runtime/PixelImage.h"

class CVideoScroller : public CScroller {
 public:
  static constexpr int kFrameWidth = 100;
  static constexpr int kMaxSlots = 50;
  static constexpr int kSnapRate = 7500;  // 10000 = normal play
  /// The program's picture of a frame that is not ready yet.
  static constexpr const char* kPlaceholderResource = ":/bitmaps/233.bmp";
  /// The picture of a video frame (false: not ready yet, the placeholder shows).
  using FrameSource = std::function<bool(int64_t frame, PixelImage& picture)>;

  CVideoScroller(Ptr<CAccelDrawing> device, const DSurface& target);
  ~CVideoScroller() override;

  const char* GetClassName() const override { return "CVideoScroller"; }
  void SetSamplesPerPixel(int) override {}
  /// Writes "Video Track" into the name label.
  bool UpdateNameTexture() override;
  bool SnapsToFrames() override { return true; }
  bool CreateScrollSurfaces(int x, int y, int width, int height) override;
  bool Cleanup(bool keepDevice) override;
  bool Redraw(const SAMPLE64& time, const DRect& target, bool scroll) override;
  void RefreshAt(const SAMPLE64& time) override;

  void SetSource(FrameSource source);
  /// The picture shown for a frame that is not ready yet, scaled to 100 x 75.
  void SetPlaceholder(const PixelImage& picture);
  bool HasPlaceholder() const { return m_placeholder.Surface() != nullptr; }
  bool InitialBufFil(const SAMPLE64& time);
  /// The engine's play rate (10000 = normal play), read by each redraw.
  void SetPlayRate(int rate) { m_playRate = rate; }
  int SlotCount() const { return std::min(kMaxSlots, m_ringLength / kFrameWidth); }
  int64_t SlotFrame(int slot) const { return m_slots[slot].frame; }
  bool SlotPresent(int slot) const { return m_slots[slot].present; }
  const StripLabel& NameLabel() const { return m_nameLabel; }
  const StripLabel& TopInfoLabel() const { return m_topInfo; }
  const StripLabel& BottomInfoLabel() const { return m_bottomInfo; }

 private:
  struct Slot {
    int64_t frame = kUndefinedFrame;
    int surface = 0;
    DRect rect;
    bool present = false;
  };
  static constexpr int64_t kUndefinedFrame = 0x1000000;

  void ComputeSamplesPerPixel();
  int64_t FrameOf(const SAMPLE64& time) const;
  void DrawSlot(Slot& slot);
  bool CreateTextSurfaces(int labelWidth);

  FrameSource m_source;
  Slot m_slots[kMaxSlots];
  bool m_busy = false;
  int m_playRate = 0;
  DTexture m_frameRuler, m_playHead, m_placeholder, m_picture;
  PixelImage m_pictureBuffer;
  StripLabel m_nameLabel, m_topInfo, m_bottomInfo;
  double m_samplesPerFrame = 0;
};
