// Clip drawing, the edit lists' drawing states and the waveform profiles.
#include "gui/views/ClipDrawing.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "gui/draw/TextRecord.h"
#include "gui/draw/VDrawer.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TrackGeometry.h"
#include "platform/NativePath.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/model/CrossFadeAudioClip.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/PlaylistClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"

namespace {

// Draws the clips of an edit list into a window of time, either one row per layer or, when layers
// are hidden or too thin, the pieces of its calculated playlist in a single row. Clips are first
// copied into ClipView snapshots under the list's or playlist's lock, and the painting then works
// from those copies. PrepareState turns the rectangle and time window into row and pixel geometry
// and stores it in a mutex-guarded table keyed by edit list, where highlight and record-line
// drawing also keep what they painted last. DrawClip paints one snapshot with its profile, name,
// icons and fades, and recurses through DrawGroupContents for group clips. Change counts are
// compared along the way, so a drawing whose source was modified is given up and reported as
// false.
constexpr double kHalfDaySamplesFraction = 0.5;
constexpr uint32_t kDisplayUpdateRedraw = 1;

// The drawing states, by edit list. A clip held here may be the last reference to a
// group clip and its inner edit list, whose destruction comes back to this table: no
// reference is ever dropped while the lock is held (references leave the table into
// locals declared before the lock).
std::mutex g_stateLock;
// Keyed by bare address, which owns nothing. An entry has to leave when its list dies, or a new
// list made at the same address would inherit the old one's state.
std::map<const EditList*, EditListDrawState> g_states;

// Locals are destroyed in reverse order, so the lock is released before `gone` drops its clips. If
// one of those clips takes a group's inner list with it, the hook enters here again and can lock
// the mutex, which is not recursive.
void ForgetGoneList(const EditList* list) {
  std::map<const EditList*, EditListDrawState>::node_type gone;
  std::lock_guard<std::mutex> lock(g_stateLock);
  gone = g_states.extract(list);
}

/// The entry of a list, made (and the destruction hook installed) when it has none;
/// the caller holds the lock.
EditListDrawState& StateEntry(const EditList* list) {
  // The static's initialiser runs once, on the first entry made. Until then the table is empty, so
  // a list destroyed earlier has nothing to remove.
  static const bool installed = [] {
    SetEditListGoneHook(&ForgetGoneList);
    return true;
  }();
  (void)installed;
  return g_states[list];
}

/// Makes `clip` the highlighted clip of a surface.
void SetHighlighted(const EditList* list, int surface, const Ptr<VClip>& clip) {
  Ptr<VClip> previous;
  std::lock_guard<std::mutex> lock(g_stateLock);
  previous = std::exchange(StateEntry(list).highlighted[std::clamp(surface, 0, kDrawingSurfaces - 1)], clip);
}

// Replaces the top byte and keeps the other three: 0xFF336699 with alpha 0x80 becomes 0x80336699.
// Callers pass an alpha of 0 to 255, as higher bits would be shifted out.
uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }

// Subtracts the lesser time from the greater and puts the sign back on the double, so a time
// before the window's start gives a negative distance and thus a column left of the window.
double SignedSamples(const SAMPLE64& a, const SAMPLE64& b) {
  return a >= b ? (a - b).GetSamples() : -(b - a).GetSamples();
}

// Both counts are converted before the division, so a day that is no whole number of samples keeps
// its fraction.
double DaySamples() { return double(g_pTimeDomain->GetPtuPerDay()) / double(g_pTimeDomain->GetPtuPerSample()); }


// Collects what DrawFade needs for one end of a clip. A fade-out is placed back from the clip's
// end: a clip at 1000 lasting 500 with a fade-out of 100 gets a fade starting at 1400. Without a
// fade record the shape keeps its default values. ReadClipView calls this, so it runs under
// whatever lock that caller holds.
FadeShape FadeOf(VClip& clip, bool fadeIn, int32_t kind) {
  FadeShape shape;
  shape.kind = kind == kClipTypeVideo ? kDissolveFadeKind : kCrossfadeKind;
  const FadeRecord* record = fadeIn ? clip.GetFadeIn() : clip.GetFadeOut();
  if (record != nullptr) shape.shape = *record;
  shape.duration = fadeIn ? clip.GetFadeInLength() : clip.GetFadeOutLength();
  shape.start = fadeIn ? clip.GetStart() : clip.GetStart() + clip.GetDuration() - shape.duration;
  shape.falling = !fadeIn;
  shape.layer = clip.GetLayer();
  if (shape.kind == kDissolveFadeKind) {
    // A picture fade is drawn as the segments of its dissolve; a clip whose dissolve
    // is not made yet shows the straight one it will get.
    const Ptr<VClip> cached = fadeIn ? clip.GetCachedFadeInClip() : clip.GetCachedFadeOutClip();
    const auto* dissolve = dynamic_cast<const LinearDissolve*>(cached.get());
    const Ptr<DissolveSegments> tree = dissolve != nullptr ? dissolve->GetSegments() : Ptr<DissolveSegments>();
    if (tree) {
      DissolveSegments::Position position;
      // The walk ends when the position runs out, not at a null segment, so an empty entry in the
      // middle is skipped without losing those after it.
      for (Ptr<VDissolveSegment> segment = tree->GetFirst(position); position; segment = tree->GetNext(position)) {
        if (segment) {
          shape.segments.push_back(
              DissolveSegment{segment->startPos, segment->endPos, segment->startValue, segment->endValue});
        }
      }
    }
    // Also reached when the cached dissolve exists but has no segments, so a picture fade has at
    // least one segment to draw: 0 to 1 going in, 1 to 0 going out.
    if (shape.segments.empty()) {
      shape.segments.push_back(fadeIn ? DissolveSegment{0.0f, 1.0f, 0.0f, 1.0f} : DissolveSegment{0.0f, 1.0f, 1.0f, 0.0f});
    }
  }
  return shape;
}

std::u16string TimeText(const SAMPLE64& t) {
  char16_t buffer[64] = {};
  FormatTimeString(t, buffer, *g_pTimeDomain, false);
  return std::u16string(buffer);
}

}  // namespace

std::string SkinPicturePath(const char* name) {
  return plat::ToNativePath(GetGuixFolder(plat::NarrowToUtf16(name).c_str()));
}

// Returns a copy made under the lock, or a default state without adding an entry for an unknown
// list. The copy holds its own references to the highlighted clips, so they stay alive while the
// caller uses it, and they are let go outside the lock.
EditListDrawState GetEditListDrawState(const EditList* list) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  const auto found = g_states.find(list);
  return found == g_states.end() ? EditListDrawState{} : found->second;
}

void SetEditListShowTexts(const EditList* list, bool on) {
  std::lock_guard<std::mutex> lock(g_stateLock);
  StateEntry(list).showTexts = on;
}

void ForgetEditListDrawState(const EditList* list) { ForgetGoneList(list); }

// The flag tells DrawEditListRecordLine that the surface was painted afresh, so the recorded
// stretch has to be filled again from its beginning. Drawing a record line does not reset it; the
// caller has to pass false.
void SetEditListSurfaceDrawn(const EditList* list, int surface, bool drawn) {
  if (surface < 0 || surface >= kDrawingSurfaces) return;
  std::lock_guard<std::mutex> lock(g_stateLock);
  StateEntry(list).surfaceDrawn[surface] = drawn;
}

std::size_t CountEditListDrawStates() {
  std::lock_guard<std::mutex> lock(g_stateLock);
  return g_states.size();
}

// Lets go of the clip without drawing anything, and makes no entry for a list that has none. The
// reference leaves through `released`, which outlives the lock. The highlight time is one value
// for the whole list, so releasing one surface resets it for the others too.
void ReleaseHighlightedClip(const EditList* list, int surface) {
  if (surface < 0 || surface >= kDrawingSurfaces) return;
  Ptr<VClip> released;
  std::lock_guard<std::mutex> lock(g_stateLock);
  const auto found = g_states.find(list);
  if (found == g_states.end()) return;
  released = std::exchange(found->second.highlighted[surface], Ptr<VClip>());
  found->second.lastHighlightTime = SAMPLE64::Undefined();
}

const char* LinkGroupBitmapName(int32_t linkGroup) {
  static const char* const kNames[7] = {"chain_b.bmp",  "chain_g.bmp", "chain_o.bmp", "chain_pi.bmp",
                                        "chain_pu.bmp", "chain_r.bmp", "chain_y.bmp"};
  // The remainder of a negative number is negative in C++, so 7 is added and the remainder taken
  // again: -1 gives 6 and chain_y.bmp, 8 gives 1 and chain_g.bmp.
  const int32_t k = ((linkGroup % 7) + 7) % 7;
  return kNames[k];
}

// Copies everything the drawing needs, so that the clip's lock need not be held while painting.
// The clip must not be null, and callers in this file hold the edit list's lock whenever there is
// a list. The view also keeps a reference to the clip, which the profile and group drawing go back
// to.
ClipView ReadClipView(const Ptr<VClip>& clip) {
  ClipView v;
  v.clip = clip;
  VClip& c = *clip;
  v.start = c.GetStart();
  v.duration = c.GetDuration();
  v.end = v.start + v.duration;
  v.syncPoint = c.GetSyncPoint();
  // A sync point that is undefined or outside the clip becomes the start, which the drawing
  // functions take as having no mark to draw. The range is half open, so a sync point exactly at
  // the end counts as outside.
  if (v.syncPoint.IsUndefined() || !v.syncPoint.IsInsideHalfOpen(v.start, v.end)) v.syncPoint = v.start;
  v.layer = c.GetLayer();
  v.colour = c.GetColour();
  const char16_t* name = c.GetName();
  if (name != nullptr) v.name = name;
  v.kind = c.GetClipType();
  v.muted = c.IsMuted();
  v.selected = c.IsSelected();
  v.tapeMode = c.IsOverwriteable();
  v.eqOn = c.HasEq() && !c.IsEqBypassed();
  v.needsRate = c.NeedsLiveSrc();
  v.frameRate = v.needsRate && v.kind == kClipTypeVideo;
  v.phaseInverted = c.IsPhaseInverted();
  v.linkGroup = c.GetLinkGroup();
  v.effect = c.GetEffectName();
  // Group clips are exempt here and in the offline test below, so they are not painted as clips
  // without media. A clip without a media reference is not reported as missing media as well.
  v.noMediaReference = v.kind != kClipTypeGroup && c.GetMediaGuid().IsNull();
  // The marking flag of the source: its EQ bypass or the reserved bit of its flags.
  v.marked = c.IsEqOverridden();
  // The time at which the group's inner time zero would lie. A group starting at 1000 with a
  // stored offset of 200 has its origin at 800, so its first visible moment is inner time 200.
  if (v.kind == kClipTypeGroup) v.groupOrigin = v.start - c.GetStoredSourceOffset();
  v.mediaMissing = !v.noMediaReference && v.kind != kClipTypeGroup && c.IsMediaOffline();
  v.onTopLayer = c.IsHeardInPlaylist();
  v.fadeInLength = c.GetFadeInLength();
  v.fadeOutLength = c.GetFadeOutLength();
  v.fadeIn = FadeOf(c, true, v.kind);
  v.fadeOut = FadeOf(c, false, v.kind);
  return v;
}

// The first matching rule wins: no media, then marked, then selected or current, then muted, then
// the clip's own colour. A clip without media therefore looks the same whether or not it is
// selected. Among selected clips muted goes before tape mode, and muting halves the opacity
// instead of changing the hue.
uint32_t ClipFillColour(const ClipView& clip, int32_t mode) {
  const DrawingColourValues& colours = ActiveDrawingColours();
  if (clip.noMediaReference) return colours.mediaLessClipColour;
  if (clip.marked) return colours.markedClipColour;
  if (mode == kClipSelected || mode == kClipCurrent) {
    if (clip.muted) return WithAlpha(colours.selectedClipColour, 0x80);
    if (clip.tapeMode) return colours.selectedTapeClipColour;
    return colours.selectedClipColour;
  }
  if (clip.muted) return WithAlpha(clip.colour, 0x80);
  return clip.colour;
}

// Draws one value per pixel column. At one sample per column or less the values are signed samples
// drawn around the centre line; above that they are heights, drawn either both ways from the
// centre or up from the bottom. `values` must hold at least `count` entries.
void DrawProfileValues(VDrawer& drawer, const DRect& rect, const int16_t* values, int count, double d,
                       uint32_t colour) {
  const DrawingSwitches& switches = ActiveDrawingSwitches();
  const int top = rect.top, bottom = rect.bottom, h = rect.Height();
  const int c = (top + bottom) / 2, m = h / 2;
  int previousY = 0;
  for (int i = 0; i < count; ++i) {
    const int x = rect.left + i;
    const double v = values[i];
    if (d <= 1.0) {
      // The minus sign is there because y grows downwards. With h = 100 a value of 16384 gives y =
      // -25, a quarter of the height above the centre, and -32768 gives 50, which the clamp to m
      // keeps inside the rectangle.
      const int y = std::clamp(int(-v * h * 0.5 / 32768.0), -m, m);
      if (switches.profilesAsLine) {
        // The first column has no neighbour to the left to join to, so it is a single pixel; later
        // ones connect to the previous column's height.
        if (i == 0) drawer.SetPixel(x, c + y, colour);
        else drawer.Line(x - 1, c + previousY, x, c + y, colour);
      } else if (std::abs(y) > 3) {
        // Bars longer than three pixels get a translucent black line first and a shorter coloured
        // one over it, which leaves dark tips. Shorter bars would lose most of their colour that
        // way and are drawn plain.
        drawer.Line(x, c, x, c + y, 0x60000000);
        if (y > 0) drawer.Line(x, c + 1, x, c + y - 1, colour);
        else drawer.Line(x, c - 1, x, c + y + 1, colour);
      } else {
        drawer.Line(x, c, x, c + y, colour);
      }
      previousY = y;
    } else if (switches.profilesDoubleSided) {
      // Half the height is used on each side of the centre: with h = 100 a value of 16384 gives a
      // = 25. A value that comes to zero draws nothing here, unlike the one-sided form.
      const int a = int(std::min(v * h * 0.5 / 32768.0, double(m)));
      if (a > 3) {
        drawer.Line(x, c - a, x, c + a + 1, 0x60000000);
        drawer.Line(x, c - a + 1, x, c + a, colour);
      } else if (a > 0) {
        drawer.Line(x, c - a, x, c + a + 1, colour);
      }
    } else {
      // The full height is available, so the same 16384 at h = 100 gives a = 50, twice the
      // one-sided reach of the branch above.
      const int a = int(std::min(v * h / 32768.0, double(h)));
      if (a > 3) {
        drawer.Line(x, bottom - a, x, bottom, 0x60000000);
        drawer.Line(x, bottom - a + 1, x, bottom - 1, colour);
      } else if (a > 0) {
        drawer.Line(x, bottom - a, x, bottom, colour);
      } else {
        // A silent column still gets one pixel, so the base line runs on without gaps.
        drawer.SetPixel(x, bottom, colour);
      }
    }
  }
}

// Fetches the values from the clip itself and passes them on to DrawProfileValues. Nothing is
// drawn for an empty rectangle, a view without a clip, or when the clip cannot fill the buffer.
void DrawProfile(VDrawer& drawer, const DRect& rect, const ClipView& clip, int32_t mode, const SAMPLE64& start,
                 const SAMPLE64& end, double samplesPerColumn) {
  const int w = rect.Width();
  if (w <= 0 || !clip.clip) return;
  const DrawingColourValues& colours = ActiveDrawingColours();
  const uint32_t colour = mode == kClipDragged ? WithAlpha(0x00FF0000, uint32_t(colours.profileAlpha) & 0xFF)
                                               : colours.profileColour;
  // A caller that knows its scale passes it, so that windows cutting a clip differently agree on
  // the columns. With zero or less the span is spread over the width: 80000 samples on 400 pixels
  // make 200 per column.
  const double d = samplesPerColumn > 0.0 ? samplesPerColumn : WindowSpan(start, end) / w;
  std::vector<int16_t> values(std::size_t(w) + 10, 0);
  if (!clip.clip->FillBufferWithProfiles(values.data(), start, w, d, nullptr)) return;
  DrawProfileValues(drawer, rect, values.data(), w, d, colour);
}

namespace {

/// Draws the icons along the bottom of the text rectangle.
void DrawIcons(VDrawer& drawer, const DRect& clipRect, const DRect& text, const ClipView& clip, bool tapeModeOn) {
  const double W = clipRect.Width(), H = clipRect.Height();
  if (H / 3.0 < 3.0) return;
  const double s = std::min(4.0 * H / 9.0, W);
  if (s < 3.0) return;
  std::vector<std::string> icons;
  if (clip.tapeMode) icons.push_back(tapeModeOn ? "TapeModeIconRed.bmp" : "TapeModeIcon.bmp");
  if (clip.eqOn) icons.push_back("EQIcon.bmp");
  if (clip.needsRate) icons.push_back(clip.frameRate ? "FRCIcon.bmp" : "SRCIcon.bmp");
  if (clip.linkGroup != 0) icons.push_back(LinkGroupBitmapName(clip.linkGroup));
  if (clip.phaseInverted) icons.push_back("PhaseIcon.bmp");
  int top = int(text.bottom - H / 3.0);
  int bottom = text.bottom;
  int left = text.left;
  int right = int(left + s);
  for (const std::string& name : icons) {
    const std::string path = SkinPicturePath(name.c_str());
    int bw = 0, bh = 0;
    // The cell is narrowed to the picture's own size where that is smaller, so a small picture is
    // not enlarged.
    if (drawer.GetPictureSize(path, bw, bh) >= 0 || (bw > 0 && bh > 0)) {
      right = std::min(right, left + bw);
      bottom = std::min(bottom, top + bh);
    }
    // An icon that would cross the clip's right edge is left out, yet `left` still moves past it.
    // The ones after it then fall outside too, and the row ends there instead of showing later
    // icons out of turn.
    if (right <= clipRect.right) drawer.BltPicture(path, DRect{left, top, right, bottom}, true);
    left = right;
    right = int(left + s);
  }
  if (!clip.effect.empty() && left < clipRect.right) {
    const std::string path = SkinPicturePath((plat::Utf16ToUtf8(clip.effect) + "_icon.bmp").c_str());
    drawer.BltPicture(path, DRect{left, top, right, bottom}, true);
  }
}

}  // namespace

// Paints one clip back to front: body, profile, name, icons, then the marks and fades on top. It
// returns the pixel rectangle the clip takes, or an empty one when no pixel of it lies in the
// window. Positions come from the view alone, so a caller may narrow the view to a piece of the
// clip beforehand, as PieceView does.
DRect DrawClip(VDrawer& drawer, const ClipRowGeometry& g, int32_t row, const ClipView& clip, int32_t mode,
               uint32_t border, const SAMPLE64& windowStart, const SAMPLE64& windowEnd, bool suppressNames,
               const SelectionRegion* region, std::vector<ClipRectRecord>* clipRects, bool showLayerInformation,
               bool tapeModeOn) {
  const DrawingColourValues& colours = ActiveDrawingColours();
  const DrawingSwitches& switches = ActiveDrawingSwitches();
  if (debugflags::ClipDrawing.IsOn()) {
    const std::string start = plat::Utf16ToUtf8(TimeText(clip.start));
    debugflags::ClipDrawing.Debug("%s: %s: layer %d", "EditList::drawClip", start.c_str(), int(clip.layer));
  }
  if (clip.end < windowStart) return DRect{};
  const double p = g.pixelsPerSample;
  const double q = g.rowHeight;
  // Rows are counted from 1 at the bottom. With 4 rows of 20 pixels from top 10, row 1 spans 70 to
  // 90 and row 4 spans 10 to 30. Both edges are rounded the same way, so neighbouring rows meet
  // without a gap even when the row height is fractional.
  const int y0 = int((g.rows - row) * q + g.top + 0.5);
  const int y1 = int((g.rows - row) * q + g.top + q + 0.5);
  // Every x is the column of its time less the column of the window's start
  // (TimeColumn): a clip's edges fall on the same pixels whichever window draws it.
  const auto xOf = [&](const SAMPLE64& t) { return int(g.left + ColumnsFrom(windowStart, t, p)); };
  const int clipX = xOf(clip.start);  // where the clip starts, left of the window when it is cut
  int x0, x1 = xOf(clip.end) + 1;
  SAMPLE64 drawnStart, drawnEnd = clip.end;
  if (clip.start < windowStart) {
    x0 = g.left;
    drawnStart = windowStart;
  } else {
    x0 = clipX;
    drawnStart = clip.start;
  }
  if (x1 > g.right) {
    x1 = g.right;
    // The drawn end is worked back from the pixels that are left: 500 columns at 0.01 pixels per
    // sample are 50000 samples after the drawn start. A scale of zero gives an empty range instead
    // of a division by zero.
    drawnEnd = drawnStart + SAMPLE64(int64_t(p > 0.0 ? (g.right - x0) / p : 0.0));
  }
  DRect r{x0, y0, x1, y1};
  const int W = r.Width(), H = r.Height();
  // Also catches clips that start beyond the right edge: x1 has been pulled back to g.right, so
  // the width is no longer positive.
  if (W < 1 || H < 1) return DRect{};
  // Taken before a group body shrinks `r`, so the record keeps the clip's full rectangle. The last
  // three values tell whether the clip is on the top layer and whether its start and its end lie
  // in the window.
  ClipRectRecord record{r.left, r.top, r.right, r.bottom, uint8_t(clip.onTopLayer ? 1 : 0),
                        uint8_t(clip.start >= windowStart ? 1 : 0), uint8_t(clip.end <= windowEnd ? 1 : 0)};
  // With two pixels or fewer there is no room for anything inside a border, so the whole rectangle
  // takes the border colour and the steps below are skipped.
  if (W <= 2 || H <= 2) {
    drawer.FillRect(r, border);
    if (clipRects != nullptr) {
      record.insetLeftEdge = 1;
      clipRects->push_back(record);
    }
    return r;
  }
  if (clipRects != nullptr) clipRects->push_back(record);
  const uint32_t fill = ClipFillColour(clip, mode);
  if (clip.muted) border = WithAlpha(border, 0x80);
  if (clip.outlineOnly) {
    drawer.Rectangle(DRect{r.left, r.top, r.right - 1, r.bottom - 1}, border);
    return r;
  }
  bool group = false;
  if (clip.kind == kClipTypeGroup && switches.showGroupEditInformation) {
    drawer.FillRectWithBorder(r, fill, border);
    // The two rows left free above and below keep the group's own colour visible as a frame around
    // its contents. The icons, marks and fades that follow use the reduced rectangle as well.
    r.top += 2;
    r.bottom -= 2;
    DrawGroupContents(drawer, g, clip, r, drawnStart, drawnEnd, tapeModeOn);
    if (g.showTexts && r.Height() > 12 && r.Width() > 22) {
      const DRect text{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
      drawer.DrawTextInRect(u"Multi-Track Group", text, fill, 0xFF000000, switches.textFont, false,
                            DT_SINGLELINE | DT_NOPREFIX);
    }
    group = true;
  } else {
    // True when an edge of the selected region falls within this selected clip, so that just a
    // part of it may carry the selection colour. The clip is then painted in its own colour first
    // and the selected stretch is laid over it, one pixel in from the edges so that the border
    // survives.
    const bool cut = region != nullptr && clip.selected &&
                     (region->start.IsInside(clip.start, clip.end) || region->end.IsInside(clip.start, clip.end));
    if (cut) {
      drawer.FillRectWithBorder(r, clip.colour, border);
      const int ix0 = std::max(r.left, TimeToX(region->start, windowStart, windowEnd, g.left, int(g.right - g.left)));
      const int ix1 = std::min(r.right, TimeToX(region->end, windowStart, windowEnd, g.left, int(g.right - g.left)));
      if (ix1 - ix0 > 2) drawer.FillRect(DRect{ix0 + 1, r.top + 1, ix1 - 1, r.bottom - 1}, fill);
    } else if (region != nullptr && clip.selected) {
      drawer.FillRectWithBorder(r, clip.colour, colours.clipBorderColour);
    } else {
      drawer.FillRectWithBorder(r, fill, border);
    }
  }
  const DRect text{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  if (!group) {
    if (switches.viewProfilesInClip && g.showProfiles && !clip.muted && H > switches.minClipHeightForProfile &&
        W > switches.minClipWidthForProfile) {
      // The profile's columns are counted from the clip's start column, so a window that
      // cuts the clip reads each column from the time another window reads it from.
      const double d = p > 0.0 ? 1.0 / p : 0.0;
      // At 0.01 pixels per sample, d is 100; a clip cut 37 columns after its start is read from
      // 3700 samples into it. Starting at the window's exact time instead would shift the columns
      // by a fraction and make the waveform flicker between windows.
      DrawProfile(drawer, r, clip, mode, clip.start + SAMPLE64((x0 - clipX) * d), drawnEnd, d);
    }
    if (g.showTexts && H > 12 && W > 22 && !suppressNames) {
      // The name stands at the clip's start and again every kClipNameRepeat columns of a
      // long clip, counted from there: where a window cuts the clip does not move it.
      const int64_t first = x0 > clipX ? (int64_t(x0) - clipX) / kClipNameRepeat * kClipNameRepeat : 0;
      for (int64_t at = clipX + first; at < r.right; at += kClipNameRepeat) {
        const DRect place{int(at) + 1, text.top, std::min(r.right, int(at + kClipNameRepeat)) - 1, text.bottom};
        if (place.Width() <= 20) break;
        drawer.DrawTextInRect(clip.name, place, fill, clip.muted ? 0xFF646464 : colours.clipTextColour,
                              switches.textFont, true, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      }
    }
  }
  DrawIcons(drawer, r, text, clip, tapeModeOn);
  // From here `r` names the last pixel column and row instead of the ones after them. The returned
  // rectangle is built from x0 to y1 and is not affected.
  r.right -= 1;
  r.bottom -= 1;
  if (clip.mediaMissing) drawer.Line(r.left, r.bottom - 2, r.right, r.bottom - 2, 3, colours.recordColour);
  if (clip.syncPoint != clip.start) {
    const int x = xOf(clip.syncPoint);
    drawer.Line(x, r.top + 1, x, r.top + (r.bottom - r.top) / 3, colours.syncPointColour);
  }
  const double fadeInSamples = clip.fadeInLength.IsDefined() ? clip.fadeInLength.GetSamples() : 0.0;
  if (fadeInSamples > 0.0) {
    const SAMPLE64 fadeInEnd = clip.start + clip.fadeInLength;
    if (fadeInEnd > drawnStart) {
      // DrawFade gets the stretch of time that is visible and a rectangle of the same extent; the
      // fade's own start and length travel in the shape. A fade running past the drawn end thus
      // takes the whole rectangle, while a shorter one takes it up to the fade's end.
      if (fadeInEnd > drawnEnd) {
        DrawFade(drawer, clip.fadeIn, r, drawnStart, drawnEnd, p, q, showLayerInformation);
      } else {
        const DRect region2{r.left, r.top, xOf(fadeInEnd), r.bottom};
        DrawFade(drawer, clip.fadeIn, region2, drawnStart, fadeInEnd, p, q, showLayerInformation);
      }
    }
  }
  const double fadeOutSamples = clip.fadeOutLength.IsDefined() ? clip.fadeOutLength.GetSamples() : 0.0;
  if (fadeOutSamples > 0.0) {
    const SAMPLE64 fadeOutStart = clip.end - clip.fadeOutLength;
    // Mirrors the fade-in: a fade-out that began before the drawn part covers the whole rectangle,
    // and one that starts beyond the drawn end is not drawn.
    if (fadeOutStart < drawnStart) {
      DrawFade(drawer, clip.fadeOut, r, drawnStart, drawnEnd, p, q, showLayerInformation);
    } else if (fadeOutStart < drawnEnd) {
      const DRect region2{xOf(fadeOutStart), r.top, r.right, r.bottom};
      DrawFade(drawer, clip.fadeOut, region2, fadeOutStart, drawnEnd, p, q, showLayerInformation);
    }
  }
  return DRect{x0, y0, x1, y1};
}

// Draws the see-through form of a clip that is being moved. It works in two coordinate systems: a
// dragged clip with a view is placed in a strip whose origin lies one view width left of the view,
// anything else in the ordinary row geometry. `row` counts when `layered` is set; otherwise the
// clip stands at g.top.
void DrawDraggedClip(VDrawer& drawer, const ClipRowGeometry& g, int32_t row, const ClipView& clip, uint32_t colour,
                     bool dragged, const SAMPLE64& windowStart, const SAMPLE64& windowEnd, const DRect* view,
                     bool layered) {
  const DrawingColourValues& colours = ActiveDrawingColours();
  const DrawingSwitches& switches = ActiveDrawingSwitches();
  const double p = g.pixelsPerSample;
  int x0, x1, limit = g.right;
  SAMPLE64 drawnStart;
  if (dragged && view != nullptr) {
    const int w = view->right - view->left;
    // The strip begins a view width left of the view and ends at twice its right edge. For a view
    // from 0 to 800 the window's start is at -800 and drawing stops at 1600.
    limit = 2 * view->right;
    // w / p is the view's width in samples. The clip is cut at the window's start while that stays
    // below the day divided by 3.2; in a wider view it is placed by its signed distance, even if
    // it compares as earlier than the window.
    if (p > 0.0 && w / p < DaySamples() / 3.2 && clip.start < windowStart) {
      if (clip.end < windowStart) return;
      x0 = view->left - w;
      x1 = int(SignedSamples(clip.end, windowStart) * p + 0.5 + x0);
      drawnStart = windowStart;
    } else {
      x0 = int(SignedSamples(clip.start, windowStart) * p + view->left + 0.5 - w);
      x1 = int(clip.duration.GetSamples() * p + 0.5 + x0 + 1);
      drawnStart = clip.start;
    }
  } else {
    if (clip.end < windowStart) return;
    if (clip.start < windowStart) {
      x0 = g.left;
      x1 = int(g.left + SignedSamples(clip.end, windowStart) * p + 0.5);
      drawnStart = windowStart;
    } else {
      x0 = g.left + int(SignedSamples(clip.start, windowStart) * p + 0.5);
      x1 = int(clip.duration.GetSamples() * p + 0.5 + x0 + 1);
      drawnStart = clip.start;
    }
  }
  SAMPLE64 drawnEnd = clip.end;
  if (x1 > limit) {
    x1 = limit;
    // Keeps the time range in step with the shortened rectangle, since DrawProfile below derives
    // its samples per column from the two together.
    drawnEnd = drawnStart + SAMPLE64(int64_t(p > 0.0 ? (limit - x0) / p : 0.0));
  }
  const int y0 = layered ? int((g.rows - row) * g.rowHeight + 0.5 + g.top) : g.top;
  const int y1 = int(y0 + g.rowHeight);
  const DRect r{x0, y0, x1, y1};
  if (r.Width() < 1 || r.Height() < 1) return;
  if (r.Width() <= 2 || r.Height() <= 2) {
    drawer.Rectangle(r, colour);
    return;
  }
  // One opacity serves the body, border and sync mark, and DrawProfile takes the same one for a
  // dragged clip, so what lies beneath shows through evenly.
  const uint32_t alpha = uint32_t(colours.profileAlpha) & 0xFF;
  drawer.FillRectWithBorder(r, WithAlpha(clip.colour, alpha), WithAlpha(colour, alpha));
  if (clip.syncPoint != clip.start) {
    // Measured from the drawn start, because x0 stands for that time and not for the clip's own
    // start when the clip is cut.
    const int x = int(x0 + SignedSamples(clip.syncPoint, drawnStart) * p);
    drawer.Line(x, y0 + 1, x, y0 + (y1 - y0) / 3, WithAlpha(colours.syncPointColour, alpha));
  }
  if (switches.viewProfilesInClip && g.showProfiles && y1 - y0 > switches.minClipHeightForProfile &&
      x1 - x0 > switches.minClipWidthForProfile) {
    DrawProfile(drawer, r, clip, kClipDragged, drawnStart, drawnEnd);
  }
  (void)windowEnd;
}

namespace {

ClipRowGeometry GeometryOf(const EditListDrawState& s) {
  ClipRowGeometry g;
  g.pixelsPerSample = s.pixelsPerSample;
  g.rows = s.rows;
  g.rowHeight = s.rowHeight;
  g.top = s.top;
  g.left = s.left;
  g.right = s.right;
  g.showTexts = s.showTexts;
  g.showProfiles = s.showProfiles;
  return g;
}

/// The visible clips of one layer, read under the edit list's lock.
std::vector<ClipView> ReadLayer(EditList& list, int32_t layer, const SAMPLE64& start, const SAMPLE64& end,
                                bool wide, int32_t& changeCount) {
  std::vector<ClipView> clips;
  AutoLockCS lock(list.GetLock());
  changeCount = list.GetChangeCount();
  const Ptr<EditList::Layer> tree = list.GetLayer(layer);
  if (!tree) return clips;
  // The layer is in the order of its clips' starts from the day's start, while times
  // compare round the day: a clip outside the window ends the walk only once it starts
  // at or after the window's end from the day's start (never for a window over the
  // day's end, which holds clips of both ends of the layer).
  const bool wraps = end.GetPtu() < start.GetPtu();
  bool started = false;
  EditList::Layer::Position position;
  for (Ptr<VClip> clip = tree->GetFirst(position); position; clip = tree->GetNext(position)) {
    if (!clip) continue;
    const SAMPLE64 clipStart = clip->GetStart();
    const SAMPLE64 clipEnd = clipStart + clip->GetDuration();
    if (!wide && !wraps && clipStart.GetPtu() >= end.GetPtu()) break;
    if (!started) {
      if (!(clipEnd > start)) continue;
      started = true;
    }
    if (!wide && (!(clipEnd > start) || !(clipStart < end))) continue;
    clips.push_back(ReadClipView(clip));
  }
  return clips;
}

// One stretch of a playlist with the clip heard there. The stretch can be shorter than the clip,
// and the reference keeps the clip alive after the playlist's lock is released.
struct PlaylistPiece {
  Ptr<VClip> clip;
  SAMPLE64 start, end;
};

/// The pieces of a playlist that show in (start, end), read under the playlist's lock:
/// false, with "EditList::drawPlaylist: stale playlist" logged, when it changed meanwhile.
bool CollectPieces(SimplePlaylist& playlist, const SAMPLE64& start, const SAMPLE64& end,
                   std::vector<PlaylistPiece>& pieces) {
  AutoLockCS lock(*playlist.GetLock());
  const bool wraps = end.GetPtu() < start.GetPtu();
  const int32_t before = playlist.GetChangeCount();
  SAMPLE64 at;
  VPlaylist::Position position{};
  int32_t version = 0;
  for (Ptr<PlaylistClip> entry = playlist.GetFirst(&at, &position, &version); entry;
       entry = playlist.GetNextNoWrap(&at, &position, version)) {
    // In the order of the day as ReadLayer's layers are.
    if (!wraps && entry->GetStart().GetPtu() >= end.GetPtu()) break;
    if (!(entry->GetStart() < end) || entry->GetEnd() < start) continue;
    if (!entry->GetClip()) {
      LogMessage("EditList::drawPlaylistClip - failed to retrieve clip from pPlayListClip");
      continue;
    }
    pieces.push_back(PlaylistPiece{entry->GetClip(), entry->GetStart(), entry->GetEnd()});
  }
  if (playlist.GetChangeCount() != before) {
    LogMessage("%s: stale playlist", "EditList::drawPlaylist");
    return false;
  }
  return true;
}

/// The clip a piece belongs to: a fade entry is drawn as the clip it fades.
Ptr<VClip> OwnerOf(const PlaylistPiece& piece, bool& isFade) {
  VClipFade* fade = AsFadeClip(piece.clip.get());
  isFade = fade != nullptr;
  Ptr<VClip> owner = fade != nullptr ? fade->GetTopClip() : piece.clip;
  return owner ? owner : piece.clip;
}

/// The view of a piece: its clip spanning only the piece, with the fades that fall in it.
ClipView PieceView(const Ptr<VClip>& owner, const PlaylistPiece& piece, KriticalSection* lock) {
  ClipView view;
  if (lock != nullptr) {
    AutoLockCS held(*lock);
    view = ReadClipView(owner);
  } else {
    view = ReadClipView(owner);
  }
  // A fade belongs to an edge of the clip, so it is dropped when the piece does not reach that
  // edge. A clip from 0 to 1000 shown as the piece 300 to 1000 loses its fade-in and keeps its
  // fade-out. Zeroing the length is enough, because DrawClip tests that before it looks at the
  // shape.
  if (view.start != piece.start) view.fadeInLength = SAMPLE64(int64_t(0));
  if (view.end != piece.end) view.fadeOutLength = SAMPLE64(int64_t(0));
  view.start = piece.start;
  view.end = piece.end;
  view.duration = piece.end - piece.start;
  return view;
}

/// Group clips inside group clips are drawn this deep at most.
constexpr int kMaxGroupDepth = 8;
// Per thread, because the nesting runs through the call stack from DrawClip to DrawGroupContents
// and back; threads drawing at the same time must not add to each other's depth.
thread_local int t_groupDepth = 0;

/// The drawing state an edit list takes for a drawing in `rect` of (start, end):
/// rows, pixels per sample, row height and the collapsed mark, kept with the list's
/// show-texts flag, highlighted clips and record marks. `rect` gets the rectangle the
/// clips are drawn in.
EditListDrawState PrepareState(const EditList* list, int32_t layers, DRect& rect, const SAMPLE64& start,
                               const SAMPLE64& end, bool showLayerInformation) {
  EditListDrawState state;
  const double span = WindowSpan(start, end);
  state.drawn = true;
  // One row more than there are layers. Layer 0 is drawn as row 1 at the bottom, which leaves the
  // topmost row empty; a record line without a layer goes there.
  state.rows = layers + 1;
  state.pixelsPerSample = span > 0.0 ? rect.Width() / span : 0.0;
  if (showLayerInformation) {
    state.rowHeight = double(rect.Height()) / state.rows;
    // Rows under three pixels are unreadable, so the view falls back to one row. At 100 pixels, 4
    // layers give 5 rows of 20, while 40 layers give 41 rows of about 2.4 and collapse into a
    // single row of 98.
    state.collapsed = state.rowHeight < 3.0;
  }
  if (!showLayerInformation || state.collapsed) {
    rect.top += 1;
    rect.bottom -= 1;
    state.rowHeight = rect.Height();
  }
  state.top = rect.top;
  state.left = rect.left;
  state.right = rect.right;
  std::lock_guard<std::mutex> lock(g_stateLock);
  EditListDrawState& stored = StateEntry(list);
  // The geometry is copied field by field, since assigning the whole state would wipe the
  // highlighted clips, text flag and record marks, and would drop clip references under the lock.
  // The returned copy is made before the lock is released.
  stored.drawn = state.drawn;
  stored.rows = state.rows;
  stored.pixelsPerSample = state.pixelsPerSample;
  stored.rowHeight = state.rowHeight;
  stored.collapsed = state.collapsed;
  stored.top = state.top;
  stored.left = state.left;
  stored.right = state.right;
  return stored;
}

// An outline goes before the current clip, and the current clip before the selection, so a
// selected clip under the current time is treated as current.
int32_t ModeOf(const ClipView& view, const Ptr<VClip>& owner, const Ptr<VClip>& current, bool outline) {
  if (outline) return kClipDragged;
  if (current && owner == current) return kClipCurrent;
  return view.selected ? kClipSelected : kClipNormal;
}

uint32_t BorderOf(int32_t mode) {
  const DrawingColourValues& colours = ActiveDrawingColours();
  return mode == kClipSelected ? colours.selectedClipBorderColour : colours.clipBorderColour;
}

/// The playlist a flat drawing reads: the list's last one, or, for outlines, a new one.
Ptr<SimplePlaylist> FlatPlaylist(EditList& list, bool outline) {
  Ptr<SimplePlaylist> playlist = list.GetLastPlaylist();
  if (!playlist && outline) {
    playlist = Ptr<SimplePlaylist>(new SimplePlaylist());
    if (!list.CalculatePlaylist(playlist)) playlist = Ptr<SimplePlaylist>();
  }
  return playlist;
}

/// Redraws every piece of `clip` in the flat view in `mode`.
void RedrawPieces(VDrawer& drawer, EditList& list, const ClipRowGeometry& g, const Ptr<VClip>& clip, int32_t mode,
                  const ClipDrawContext& cx) {
  const Ptr<SimplePlaylist> playlist = FlatPlaylist(list, false);
  std::vector<PlaylistPiece> pieces;
  if (!playlist || !CollectPieces(*playlist, cx.start, cx.end, pieces)) return;
  for (const PlaylistPiece& piece : pieces) {
    bool isFade = false;
    const Ptr<VClip> owner = OwnerOf(piece, isFade);
    if (owner != clip) continue;
    const ClipView view = PieceView(owner, piece, &list.GetLock());
    DrawClip(drawer, g, g.rows, view, mode, BorderOf(mode), cx.start, cx.end, isFade, cx.region, nullptr,
             cx.showLayerInformation, cx.tapeModeOn);
  }
}

}  // namespace

// Draws the inner playlist of a group in one row inside the group's body. It does nothing for
// other clips, an empty rectangle, a group without a playlist or one nested too deeply, which
// leaves the plain body visible. Inner clips that are groups themselves come back here through
// DrawClip.
void DrawGroupContents(VDrawer& drawer, const ClipRowGeometry& outer, const ClipView& group, const DRect& inner,
                       const SAMPLE64& drawnStart, const SAMPLE64& drawnEnd, bool tapeModeOn) {
  auto* groupClip = dynamic_cast<GroupClip*>(group.clip.get());
  if (groupClip == nullptr || inner.Height() < 1 || inner.Width() < 1 || t_groupDepth >= kMaxGroupDepth) return;
  groupClip->EnsurePlaylist();
  const Ptr<SimplePlaylist> playlist = groupClip->GetPlaylist();
  const Ptr<EditList> innerList = groupClip->GetEditList();
  if (!playlist) return;
  // The clips inside lie in the group's own time, which starts at the group's origin.
  const SAMPLE64 start = drawnStart - group.groupOrigin;
  const SAMPLE64 end = drawnEnd - group.groupOrigin;
  std::vector<PlaylistPiece> pieces;
  if (!CollectPieces(*playlist, start, end, pieces)) return;
  ClipRowGeometry g = outer;
  // With one row, row 1 starts exactly at inner.top. The left edge must be the inner rectangle's,
  // because that column stands for `start`.
  g.rows = 1;
  g.rowHeight = inner.Height();
  g.top = inner.top;
  g.left = inner.left;
  g.right = inner.right;
  ++t_groupDepth;
  for (const PlaylistPiece& piece : pieces) {
    bool isFade = false;
    const Ptr<VClip> owner = OwnerOf(piece, isFade);
    const ClipView view = PieceView(owner, piece, innerList ? &innerList->GetLock() : nullptr);
    const int32_t mode = view.selected ? kClipSelected : kClipNormal;
    DrawClip(drawer, g, 1, view, mode, BorderOf(mode), start, end, isFade, nullptr, nullptr, false, tapeModeOn);
  }
  --t_groupDepth;
}

// Returns true when the drawing ran to its end, and false without a list, drawer or playlist or
// when the clips changed meanwhile. On false part of the clips may already be painted, so the
// caller should not take the surface as complete.
bool DrawEditList(const Ptr<EditList>& list, const ClipDrawContext& cx) {
  if (!list || cx.drawer == nullptr) return false;
  VDrawer& drawer = *cx.drawer;
  const DrawingColourValues& colours = ActiveDrawingColours();
  const double span = WindowSpan(cx.start, cx.end);
  // From half a day on, comparisons that run round the day can no longer tell before from after
  // reliably, so ReadLayer is told not to filter by them.
  const bool wide = span >= DaySamples() * kHalfDaySamplesFraction;
  const int32_t layers = list->GetLayerCount();
  // A copy, because PrepareState moves its top and bottom inwards for the one-row view.
  DRect rect = cx.rect;
  const EditListDrawState state = PrepareState(list.get(), layers, rect, cx.start, cx.end, cx.showLayerInformation);
  ClipRowGeometry g = GeometryOf(state);
  Ptr<VClip> current;
  if (cx.currentTime.IsDefined() && cx.trackSelected && cx.highlightCurrent) current = list->GetTopLayeredClip(cx.currentTime);

  bool whole = true;
  if (!cx.showLayerInformation || state.collapsed) {
    // The heard pieces of the calculated playlist, in one row.
    const Ptr<SimplePlaylist> playlist = FlatPlaylist(*list, cx.draggedOutline);
    if (!playlist) return false;
    std::vector<PlaylistPiece> pieces;
    if (!CollectPieces(*playlist, cx.start, cx.end, pieces)) return false;
    for (const PlaylistPiece& piece : pieces) {
      bool isFade = false;
      const Ptr<VClip> owner = OwnerOf(piece, isFade);
      const ClipView view = PieceView(owner, piece, &list->GetLock());
      const int32_t mode = ModeOf(view, owner, current, cx.draggedOutline);
      if (mode == kClipCurrent) SetHighlighted(list.get(), cx.surface, current);
      if (mode == kClipDragged) {
        DrawDraggedClip(drawer, g, g.rows, view, colours.clipBorderColour, false, cx.start, cx.end, nullptr, false);
      } else {
        // Passing g.rows as the row places the piece at g.top. The stored row count still includes
        // the layers, while the row height is that of the whole rectangle.
        DrawClip(drawer, g, g.rows, view, mode, BorderOf(mode), cx.start, cx.end, isFade, cx.region, cx.clipRects,
                 cx.showLayerInformation, cx.tapeModeOn);
      }
    }
  } else {
    for (int32_t k = 0; k < layers && whole; ++k) {
      int32_t changeCount = 0;
      const std::vector<ClipView> clips = ReadLayer(*list, k, cx.start, cx.end, wide, changeCount);
      for (const ClipView& clip : clips) {
        if (cx.draggedOutline) {
          DrawDraggedClip(drawer, g, k + 1, clip, colours.clipBorderColour, false, cx.start, cx.end, nullptr, true);
        } else {
          const int32_t mode = ModeOf(clip, clip.clip, current, false);
          if (mode == kClipCurrent) SetHighlighted(list.get(), cx.surface, current);
          DrawClip(drawer, g, k + 1, clip, mode, BorderOf(mode), cx.start, cx.end, false, cx.region, cx.clipRects,
                   true, cx.tapeModeOn);
        }
        // The lock is not held while painting, so the count is compared after each clip. Once it
        // differs, the remaining copies may describe clips that have moved or gone; a redraw is
        // requested and the drawing is given up.
        if (list->GetChangeCount() != changeCount) {
          LogMessage("Stale EDL !");
          RequestDisplayUpdate(kDisplayUpdateRedraw, false);
          return false;
        }
      }
    }
  }
  if (debugflags::EditlistStart.IsOn() && !cx.draggedOutline) {
    // Where the edit list's logical start lies.
    const SAMPLE64 logicalStart = list->GetLogicalStartTime();
    if (logicalStart.IsDefined()) {
      const int x = int(SignedSamples(logicalStart, cx.start) * state.pixelsPerSample + 0.5);
      drawer.Line(x, rect.top + 1, x, rect.bottom - 1, 0xFFFF8000);
    }
  }
  return whole;
}

// Moves the highlight without repainting the list: just the previously highlighted clip and the
// new one are drawn. It returns whether anything was painted. PrepareState runs again so that the
// geometry fits this call's rectangle and window.
bool DrawEditListHighlight(const Ptr<EditList>& list, const ClipDrawContext& cx) {
  if (!list || cx.drawer == nullptr) return false;
  VDrawer& drawer = *cx.drawer;
  const int surface = std::clamp(cx.surface, 0, kDrawingSurfaces - 1);
  DRect rect = cx.rect;
  const EditListDrawState state =
      PrepareState(list.get(), list->GetLayerCount(), rect, cx.start, cx.end, cx.showLayerInformation);
  const ClipRowGeometry g = GeometryOf(state);
  const bool flat = !cx.showLayerInformation || state.collapsed;
  const bool allowed = cx.currentTime.IsDefined() && cx.trackSelected && cx.highlightCurrent;
  if (debugflags::ClipDrawing.IsOn() && cx.currentTime.IsDefined()) {
    const std::string at = plat::Utf16ToUtf8(TimeText(cx.currentTime));
    debugflags::ClipDrawing.Debug("%s: Checking clip @ %s:", "EditList::drawHighlightClip", at.c_str());
  }
  const Ptr<VClip> current = allowed ? list->GetTopLayeredClip(cx.currentTime) : Ptr<VClip>();
  // `state` is a copy with its own reference, so the old clip stays alive during its repaint even
  // if the table lets go of it.
  const Ptr<VClip> previous = state.highlighted[surface];
  bool drew = false;
  const auto redraw = [&](const Ptr<VClip>& clip, int32_t mode) {
    if (flat) {
      RedrawPieces(drawer, *list, g, clip, mode, cx);
      return;
    }
    ClipView view;
    {
      AutoLockCS lock(list->GetLock());
      view = ReadClipView(clip);
    }
    DrawClip(drawer, g, view.layer + 1, view, mode, BorderOf(mode), cx.start, cx.end, false, cx.region, nullptr, true,
             cx.tapeModeOn);
  };
  // The old clip goes first, so where the two overlap the new highlight ends up on top. Without a
  // defined time, a selected track and highlighting switched on, `current` is null and this step
  // simply removes the highlight.
  if (previous && (previous != current || !allowed)) {
    redraw(previous, kClipNormal);
    SetHighlighted(list.get(), surface, Ptr<VClip>());
    drew = true;
  }
  if (current && current != previous) {
    SAMPLE64 start, end;
    {
      AutoLockCS lock(list->GetLock());
      start = current->GetStart();
      end = start + current->GetDuration();
    }
    // A current clip outside the window is neither drawn nor stored. It therefore still counts as
    // new on a later call whose window shows it.
    if (end > cx.start && start < cx.end) {
      redraw(current, kClipCurrent);
      SetHighlighted(list.get(), surface, current);
      drew = true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(g_stateLock);
    StateEntry(list.get()).lastHighlightTime = cx.currentTime;
  }
  return drew;
}

// Extends the bar of a running recording. Normally just the stretch since the last call is filled:
// at 0.01 pixels per sample, going from 10000 to 15000 fills columns 100 to 150. Nothing happens
// until the position has passed the window's start.
void DrawEditListRecordLine(VDrawer& drawer, const Ptr<EditList>& list, const DRect& rect, const SAMPLE64& start,
                            const SAMPLE64& end, const RecordLine& line, bool showLayerInformation) {
  if (!list || !line.position.IsDefined() || !(line.position > start)) return;
  const int surface = std::clamp(line.surface, 0, kDrawingSurfaces - 1);
  const EditListDrawState state = GetEditListDrawState(list.get());
  const bool wholeSurface = state.surfaceDrawn[surface];
  SAMPLE64 from = line.recordStart;
  // The earlier stretch is still on the surface unless it was painted afresh, in which case the
  // bar starts again from the beginning of the recording.
  if (!wholeSurface && state.lastRecord[surface].IsDefined()) from = state.lastRecord[surface];
  int k = 0;
  double h = 0.0;
  if (showLayerInformation && !state.collapsed) {
    const int rows = std::max(state.rows, 1);
    // Counted from the top, unlike DrawClip's rows: with 4 rows, layer 0 gives k = 3, the bottom
    // row where DrawClip puts its row 1. A negative layer takes the spare row at the top.
    k = line.layer < 0 ? 0 : rows - line.layer - 1;
    h = list->IsEmpty() ? double(rect.Height()) : double(rect.Height()) / rows;
  } else {
    // Matches the one pixel PrepareState takes off at the top and at the bottom; state.top already
    // contains the upper one.
    h = rect.Height() - 2;
  }
  const int rowTop = state.top + int(k * h);
  const int rowBottom = int(rowTop + h + 0.5);
  const double span = WindowSpan(start, end);
  const double p = span > 0.0 ? rect.Width() / span : 0.0;
  const int x0 = from < start ? 0 : int(SignedSamples(from, start) * p);
  const int x1 = int(SignedSamples(line.position, start) * p);
  if (wholeSurface || x0 < x1) drawer.FillRect(DRect{x0, rowTop, x1, rowBottom}, ActiveDrawingColours().recordColour);
  // The lock is taken anew after the fill, so it is not held while painting. The position stored
  // here is where the next call for this surface goes on.
  std::lock_guard<std::mutex> lock(g_stateLock);
  StateEntry(list.get()).lastRecord[surface] = line.position;
}
