/*
 * Keeps a ring of frame pictures spread over two surfaces around the play position and paints the
 * visible part with its ruler, labels and play-head line. CreateScrollSurfaces builds the surfaces
 * and overlays, InitialBufFil then gives each slot in use a frame, and RefreshAt recycles the
 * slots that fall out of range, so a small move fetches only a few pictures. The frame source is
 * asked in DrawSlot alone; Redraw shows what the surfaces already hold. A fill needs the surfaces
 * first and returns false without them. Cleanup leaves the times undefined, which sends the next
 * RefreshAt through a full fill.
 */
#include "gui/views/CVideoScroller.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "base/SDebug.h"
#include "runtime/TimeDomain.h"

namespace {
constexpr uint32_t kVideoPlayHeadColour = 0xFF0096F0;
constexpr int kVideoNameFontHeight = 16, kVideoInfoFontHeight = 14;
constexpr int kPlaceholderWidth = 100, kPlaceholderHeight = 75;

/// `picture` stretched to width x height, nearest pixel, opaque.
PixelImage StretchedOpaque(const PixelImage& picture, int width, int height) {
  PixelImage out(width, height);
  // A null source gives back the new image without any picture copied into it.
  if (out.IsNull() || picture.IsNull()) return out;
  for (int y = 0; y < height; ++y) {
    const uint32_t* in = picture.Line(int(int64_t(y) * picture.Height() / height));
    uint32_t* line = out.Line(y);
    for (int x = 0; x < width; ++x) line[x] = in[int64_t(x) * picture.Width() / width] | 0xFF000000u;
  }
  return out;
}
}  // namespace

CVideoScroller::CVideoScroller(Ptr<CAccelDrawing> device, const DSurface& target) : CScroller(device, target) {
  m_blitMode = 1;
}

bool CVideoScroller::CreateTextSurfaces(int labelWidth) {
  int w = 0, h = 0;
  StripLabel::Measure(u" Video Track ", kVideoNameFontHeight, w, h);
  if (!m_nameLabel.Create(w + 1, h + 1, kVideoNameFontHeight)) {
    LogMessage("CScroller::CreateTextSurfaces - Failed to create videoNameTexture");
    return false;
  }
  ScrollDrawingDebug().Debug("videoNameTexture: %dx%d\n", w + 1, h + 1);
  UpdateNameTexture();
  StripLabel::Measure(u" Video Track ", kVideoInfoFontHeight, w, h);
  // The label is drawn 100 pixels from the strip's left edge, so this width makes it end at the
  // right edge: 1150 for a strip of 1250. Strips of 100 pixels or less still get a width of 1.
  if (!m_topInfo.Create(std::max(labelWidth - 100, 1), h + 1, kVideoInfoFontHeight)) {
    LogMessage("CScroller::CreateTextSurfaces - Failed to create topInfoTexture");
    return false;
  }
  ScrollDrawingDebug().Debug("topInfoTexture: %dx%d\n", m_topInfo.Width(), h + 1);
  if (!m_bottomInfo.Create(100, h + 1, kVideoInfoFontHeight)) {
    LogMessage("CScroller::CreateTextSurfaces - Failed to create bottomInfoTexture");
    return false;
  }
  ScrollDrawingDebug().Debug("bottomInfoTexture: %dx%d\n", 100, h + 1);
  return true;
}

bool CVideoScroller::UpdateNameTexture() {
  if (!m_nameLabel.IsCreated()) return false;
  m_nameLabel.Clear();
  m_nameLabel.Write(u"Video Track", 0, 1, 0xFFFFFF00);
  return true;
}

// The base destructor can't reach this class's override, so the ruler, labels, pictures and source
// are released from here.
CVideoScroller::~CVideoScroller() { Cleanup(false); }

void CVideoScroller::ComputeSamplesPerPixel() {
  m_samplesPerFrame = SamplesPerFrame();  // 0 when a rate's denominator is 0
  // One picture is one frame, so a pixel is a hundredth of a frame: 1600 samples a frame give 16
  // samples a pixel. A frame length of 0 gives 0 here too, which the callers test before dividing.
  m_samplesPerPixel = m_samplesPerFrame / kFrameWidth;
}

int64_t CVideoScroller::FrameOf(const SAMPLE64& time) const {
  if (!(m_samplesPerFrame > 0)) return 0;
  // The small addend keeps a time lying exactly on a frame start from landing in the frame before,
  // when the division comes out a hair under the whole number.
  return static_cast<int64_t>(std::floor(time.GetSamples() / m_samplesPerFrame + 1e-9));
}

bool CVideoScroller::CreateScrollSurfaces(int x, int y, int width, int height) {
  // The lock has to be recursive, as Cleanup takes it again below.
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  m_filled = false;
  ScrollDrawingDebug().Debug("\nCreating Video Scroll surfaces\n");
  Cleanup(true);
  // The width is rounded up to whole pictures, then halved with any odd picture going to the half:
  // 1250 becomes 1300, then 1300 - 600 = 700, and the surface is 1400 wide.
  int c = (width + kFrameWidth - 1) / kFrameWidth * kFrameWidth;
  c -= (c / 200) * 100;
  // Each surface is the strip width rounded up to an even number of hundreds.
  if (!CScroller::CreateScrollSurfaces(x, y, 2 * c, height)) return false;
  if (!m_playHead.CreateTexture(1, height, true, 4)) {
    LogMessage("Failed to create playHeadTexture\n");
    return false;
  }
  m_playHead.Fill(kVideoPlayHeadColour, nullptr);
  if (!CreateTextSurfaces(width)) return false;
  // The placeholder outlives Cleanup(true), so making the surfaces again for another size doesn't
  // read the resource again.
  if (!m_placeholder.Surface()) {
    // The program's own picture, unless the owner gave another.
    PixelImage picture;
    const PictureReader reader = DTexture::GetPictureReader();
    if (reader && reader(kPlaceholderResource, picture)) SetPlaceholder(picture);
  }
  if (!m_frameRuler.CreateTexture(2 * c, 1, true, 0)) {
    LogMessage("Failed to create playHeadTexture\n");
    return false;
  }
  m_frameRuler.Fill(0xFF000000, nullptr);
  ComputeSamplesPerPixel();
  const double f = m_samplesPerPixel > 0 ? (m_samplesPerFrame / m_samplesPerPixel) : 0;
  if (f > 4) {
    PixelImage* p = m_frameRuler.Pixels();
    // The marks run outwards from the column just left of the centre. Redraw centres the ruler on
    // the target, so this mark shares its column with the play-head line when the play-head offset
    // is 0. At 1400 wide the marks are at 699, 799 and so on up to 1399, and down from 599 to 99.
    const int w = m_frameRuler.Width(), mid = w / 2 - 1;
    for (double xx = mid; xx < w; xx += f) p->SetPixel(int(xx + 0.5) < w ? int(xx + 0.5) : w - 1, 0, 0xFFC8C8C8);
    for (double xx = mid - f; xx >= 0; xx -= f) p->SetPixel(int(xx + 0.5), 0, 0xFFC8C8C8);
  }
  ScrollDrawingDebug().Debug("Finished creating video scroll surfaces\n\n");
  return true;
}

void CVideoScroller::SetSource(FrameSource source) {
  std::lock_guard<std::mutex> f(m_fillLock);
  m_source = std::move(source);
}

void CVideoScroller::SetPlaceholder(const PixelImage& picture) {
  // A null picture is ignored and the placeholder set before it stays.
  if (picture.IsNull()) return;
  m_placeholder.CreateTexture(StretchedOpaque(picture, kPlaceholderWidth, kPlaceholderHeight));
}

void CVideoScroller::DrawSlot(Slot& slot) {
  DTexture& surface = m_surfaces[slot.surface];
  if (!surface.Surface() || !m_device) return;
  bool present = false;
  // The source returning false, or true with a null picture, both count as not ready: the
  // placeholder is drawn and present stays false, so RefreshAt asks again.
  if (m_source && m_source(slot.frame, m_pictureBuffer) && !m_pictureBuffer.IsNull()) {
    m_picture.CreateTexture(m_pictureBuffer);
    present = m_picture.Surface() != nullptr;
  }
  if (m_device->SetRenderTarget(surface, nullptr) == 0) return;
  const DTexture& picture = present ? m_picture : m_placeholder;
  if (picture.Surface()) {
    // Scaled into the slot by the device's own texture sampling.
    m_device->QueueTextureBlt(picture, slot.rect, DRect{0, 0, picture.Width(), picture.Height()}, 2, 0.f,
                              0xFFFFFFFF);
    // m_picture is one texture shared by the slots, so the drawing is done here, before the next
    // slot loads its own picture into it.
    m_device->BltTexture();
  }
  m_device->RestoreRenderTarget();
  slot.present = present;
}

bool CVideoScroller::InitialBufFil(const SAMPLE64& time) {
  m_filled = false;
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  // Makes RefreshAt return at once while the fill runs. Each return from here on has to clear it,
  // or RefreshAt would stay blocked.
  m_busy = true;
  ComputeSamplesPerPixel();
  if (!m_surfaces[0].Surface() || !(m_samplesPerPixel > 0)) {
    m_busy = false;
    return false;
  }
  m_scrollTime = time;
  const int half = m_ringLength / 2;
  m_heldFirst = time - SAMPLE64(int64_t(std::llround(half * m_samplesPerPixel)));
  m_heldLast = time + SAMPLE64(int64_t(std::llround(half * m_samplesPerPixel)));
  ResetStripPositions();
  // Scrolling starts from the middle of surface 0, which stands for the middle of the held range;
  // that is why surface 0 gets the two middle quarters of the frames below.
  m_accumulatedScroll = m_surfaceRects[0].Width() / 2;
  const int remainder = (m_lastTargetWidth / 2) % kFrameWidth;
  // The scroll that brings half the target up to whole pictures: a target 1250 wide has a half of
  // 625, which leaves 25, so d is 75; at 1200 wide d is 0.
  const int d = remainder == 0 ? 0 : kFrameWidth - remainder;
  ScrollBy(d * m_samplesPerPixel);
  // The play head on a frame boundary.
  const double at = (m_scrollTime + m_playheadTimeOffset).GetSamples();
  // The nearest frame start, so the strip moves by at most half a frame either way. With 1600
  // samples a frame, a play head at 3900 goes to 3200, an offset of -700.
  const double boundary = std::round(at / m_samplesPerFrame) * m_samplesPerFrame;
  const double off = boundary - at;
  if (off != 0) {
    ScrollBy(off);
    m_heldFirst -= SAMPLE64(off);
    m_heldLast -= SAMPLE64(off);
  }
  m_heldFirst = SAMPLE64(std::round(m_heldFirst.GetSamples() / m_samplesPerFrame) * m_samplesPerFrame);
  m_heldLast = SAMPLE64(std::round(m_heldLast.GetSamples() / m_samplesPerFrame) * m_samplesPerFrame);
  // Slots past SlotCount() keep the undefined frame number, so none of them passes for a held
  // frame.
  for (Slot& slot : m_slots) slot = Slot{};
  const int slotCount = SlotCount();
  const int64_t first = FrameOf(m_heldFirst);
  const int64_t n = FrameOf(m_heldLast) - first;
  // Quarter of the held range. A ring of 2800 pixels has 28 slots and 28 frames, so q is 7:
  // surface 0 takes first + 7 to first + 20, then surface 1 takes first + 21 to first + 27,
  // followed by first to first + 6.
  const int64_t q = n / 4;
  for (int surface = 0; surface < 2; ++surface) {
    if (m_device->SetRenderTarget(m_surfaces[surface], nullptr) == 0) {
      LogMessage("CVideoScroller::InitialBufFil - Failed to SetRenderTarget");
      m_busy = false;
      return false;
    }
    // Each picture covers only 96 x 72 pixels of its 100-pixel cell, so old content would stay
    // visible in the gaps without this.
    m_device->ClearViewport(0u, nullptr);
    m_device->RestoreRenderTarget();
  }
  for (int i = 0; i < slotCount / 2; ++i) {
    Slot& slot = m_slots[i];
    slot.surface = 0;
    slot.rect = DRect{2 + kFrameWidth * i, 2, 2 + kFrameWidth * i + 96, 74};
    slot.frame = first + q + i;
    DrawSlot(slot);
  }
  for (int j = 0; j < slotCount - slotCount / 2; ++j) {
    Slot& slot = m_slots[slotCount / 2 + j];
    slot.surface = 1;
    slot.rect = DRect{2 + kFrameWidth * j, 2, 2 + kFrameWidth * j + 96, 74};
    // The left half of surface 1 carries on from the end of surface 0, and its right half holds
    // the frames before surface 0. Going round the slots, the frame numbers therefore rise by one
    // except at a single seam, which RefreshAt relies on.
    slot.frame = j < slotCount / 4 ? first + 3 * q + j : first + (j - slotCount / 4);
    DrawSlot(slot);
  }
  m_filled = true;
  m_busy = false;
  return true;
}

// Moves the ring to `time` by giving new frames only to slots that have dropped out of the range e
// to f. If the ring was never filled, or the jump is so large that no slot holds the frame to
// start from, it falls back to a full fill.
void CVideoScroller::RefreshAt(const SAMPLE64& time) {
  if (!m_device || !m_source || m_busy) return;
  if (m_scrollTime.IsUndefined() || !(m_samplesPerFrame > 0)) {
    InitialBufFil(time);
    return;
  }
  std::unique_lock<std::recursive_mutex> s(m_surfaceLock);
  const int half = m_ringLength / 2;
  const SAMPLE64 newFirst = time - SAMPLE64(int64_t(std::llround(half * m_samplesPerPixel)));
  const SAMPLE64 newLast = time + SAMPLE64(int64_t(std::llround(half * m_samplesPerPixel)));
  const int64_t e = static_cast<int64_t>(std::llround(newFirst.GetSamples() / m_samplesPerFrame));
  const int64_t f = static_cast<int64_t>(std::llround(newLast.GetSamples() / m_samplesPerFrame)) - 1;
  const int slotCount = SlotCount();
  const bool forward = m_heldFirst <= newFirst;
  // Moving forward, the walk starts at the slot of the new first frame; moving back, just before
  // the slot of the new last one. Both ways the slots still in range come first, so a recycled
  // slot's neighbour already has its final number.
  const int64_t wanted = forward ? e : f;
  int start = -1;
  for (int i = 0; i < slotCount && start < 0; ++i)
    if (m_slots[i].frame == wanted) start = i;
  if (start < 0) {
    s.unlock();
    InitialBufFil(time);
    return;
  }
  for (int k = 0; k < slotCount; ++k) {
    const int i = forward ? (start + k) % slotCount : ((start - 1 - k) % slotCount + slotCount) % slotCount;
    Slot& slot = m_slots[i];
    if (forward && slot.frame < e) {
      // With 28 slots holding 86 to 113 and e now 89, the walk passes 89 to 113 and then renumbers
      // 86, 87 and 88 as 114, 115 and 116.
      slot.frame = m_slots[(i + slotCount - 1) % slotCount].frame + 1;
      DrawSlot(slot);
    } else if (!forward && slot.frame > f) {
      // The mirror case: with 89 to 116 held and f now 113, the slots of 116, 115 and 114 become
      // 88, 87 and 86.
      slot.frame = m_slots[(i + 1) % slotCount].frame - 1;
      DrawSlot(slot);
    } else if (!slot.present) {
      // The frame is still in range but shows the placeholder, so its picture is asked for again;
      // slots with a picture are left alone.
      DrawSlot(slot);
    }
  }
  m_heldFirst = newFirst;
  m_heldLast = newLast;
}

bool CVideoScroller::Redraw(const SAMPLE64& time, const DRect& target, bool scroll) {
  // Reverse play counts the same: a rate of 8000 or -8000 snaps, 5000 doesn't.
  m_frameSnapping = m_playRate >= kSnapRate || m_playRate <= -kSnapRate;
  if (!m_device) return false;
  if (m_device->SetRenderTarget(m_target, nullptr) == 0) {
    LogMessage("CVideoScroller::Redraw - Failed to SetRenderTarget");
    return false;
  }
  if (!CScroller::Redraw(time, target, scroll)) {
    // Once the render target is set, each way out has to restore it.
    m_device->RestoreRenderTarget();
    return false;
  }
  const int x0 = m_originX, y0 = m_originY + target.top, wt = target.Width();
  if (m_frameRuler.Surface()) {
    const int rw = m_frameRuler.Width();
    m_device->QueueTextureBlt(m_frameRuler, x0 + wt / 2 - rw / 2, y0, DRect{0, 0, rw, 1}, 1, 0.f, 0xFFFFFFFF);
  }
  const auto label = [&](const StripLabel& l, int x, int y) {
    if (l.IsCreated())
      m_device->QueueTextureBlt(l.Texture(), x, y, DRect{0, 0, l.Width(), l.Height()}, 2, 0.f, 0xFFFFFFFF);
  };
  label(m_nameLabel, x0 + 5, y0);
  label(m_topInfo, x0 + 100, y0);
  label(m_bottomInfo, x0 + 5, y0 + m_height - m_bottomInfo.Height());
  if (m_frameSnapping) {
    // The box spans the 100 columns from the play head to the right, one picture's width; the
    // play-head line is drawn in the column just left of it.
    const int t = x0 + wt / 2 + m_playheadOffset, bottom = y0 + m_height - 1;
    m_device->AddLine(t, y0, t + 99, y0, kVideoPlayHeadColour);
    m_device->AddLine(t, y0 + 1, t + 99, y0 + 1, kVideoPlayHeadColour);
    for (int x : {t, t + 1, t + 99, t + 98}) m_device->AddLine(x, y0, x, bottom, kVideoPlayHeadColour);
    m_device->AddLine(t, bottom, t + 99, bottom, kVideoPlayHeadColour);
  }
  if (m_playHead.Surface())
    m_device->QueueTextureBlt(m_playHead, x0 + wt / 2 + m_playheadOffset - 1, y0, DRect{0, 0, 1, m_height}, 1, 0.f,
                              0xFFFFFFFF);
  m_device->BltTexture();
  m_device->DrawAll();
  m_device->RestoreRenderTarget();
  return true;
}

bool CVideoScroller::Cleanup(bool keepDevice) {
  {
    // This lock is let go before the surface lock is taken. CreateScrollSurfaces arrives here with
    // the surface lock held, so holding both in the other order could deadlock.
    std::lock_guard<std::mutex> f(m_fillLock);
    m_filled = false;
  }
  std::lock_guard<std::recursive_mutex> s(m_surfaceLock);
  CScroller::Cleanup(keepDevice);
  // With keepDevice set, the ruler, labels, placeholder and source stay for the surfaces about to
  // be made.
  if (!keepDevice) {
    m_frameRuler.Release();
    m_playHead.Release();
    m_placeholder.Release();
    m_picture.Release();
    for (StripLabel* l : {&m_nameLabel, &m_topInfo, &m_bottomInfo}) l->Release();
    m_source = nullptr;
  }
  m_scrollTime = m_heldFirst = m_heldLast = SAMPLE64::Undefined();
  return true;
}
