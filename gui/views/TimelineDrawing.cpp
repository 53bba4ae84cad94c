// The timeline drawing passes, track chrome and band marks.
#include "gui/views/TimelineDrawing.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "gui/draw/TextRecord.h"
#include "gui/draw/VDrawer.h"
#include "gui/views/DrawingColours.h"
#include "platform/WinText.h"
#include "runtime/AppFolders.h"
#include "runtime/Timecode.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/VTrack.h"

namespace {

// Guards g_views itself, not the states in it. ViewStateOf holds it just for the lookup, and the
// contents of a state have their own locks.
std::mutex g_viewsLock;
// The states sit behind unique_ptr and ViewStateOf adds entries without removing them, so a
// reference it handed out stays valid while the map grows. The key is the bare pointer, and a null
// engine gets an entry like any other.
std::map<const EditEngine*, std::unique_ptr<TimelineViewState>> g_views;

// Subtracts the smaller time from the larger and puts the sign on afterwards, so the SAMPLE64
// subtraction itself does not go below zero. With a = 100 and b = 400 it takes 400 - 100 and
// returns -300. The callers need the sign to place times that lie left of the window.
double SignedSamples(const SAMPLE64& a, const SAMPLE64& b) {
  return a >= b ? (a - b).GetSamples() : -(b - a).GetSamples();
}


// Copies the state of one track that the passes draw from. For a group it calls itself on each
// member and returns early, so a group's snapshot carries members but no edit list, region or
// automation view. The members are given the group's display index, which makes them compare equal
// to the current track exactly when their group's row does.
TrackSnapshot ReadTrack(const Ptr<VTrack>& track, int32_t displayIndex) {
  TrackSnapshot s;
  s.track = track;
  s.displayIndex = displayIndex;
  s.selected = track->IsSelected();
  const char16_t* name = track->GetName();
  if (name != nullptr) s.name = name;
  if (std::string_view(track->GetClassName()) == "GroupTrack") {
    s.group = true;
    TrackList members;
    track->CollectTracks(members);
    TrackList::Position position;
    for (Ptr<VTrack> member = members.GetFirst(position); position; member = members.GetNext(position)) {
      if (member) s.members.push_back(ReadTrack(member, displayIndex));
    }
    return s;
  }
  s.list = track->GetEditList();
  s.video = std::string_view(track->GetClassName()) == "VideoTrack" || track->IsOfMediaType(1);
  s.linkGroup = track->IsInGroup();
  // Top and bottom are set just for tracks in a link group, so the border and background code can
  // test linkTop or linkBottom alone without looking at linkGroup first.
  s.linkTop = s.linkGroup && track->IsGroupHead();
  s.linkBottom = s.linkGroup && track->IsGroupTail();
  if (track->HasEditRegion()) {
    const EditRegion region = track->GetEditRegion();
    s.hasRegion = true;
    s.regionStart = region.start;
    s.regionLength = region.length;
    s.regionColour = region.colour;
  }
  s.recordStart = track->GetRecordStart();
  // The cast gives null when the track's view is not a TrackAutomationView, or when it has none.
  // The passes test automationView before each use for that reason.
  s.automationView = Ptr<TrackAutomationView>(dynamic_cast<TrackAutomationView*>(track->GetAutomationView().get()));
  return s;
}

/// Runs `draw` for each band of a group (top + k × d .. top + (k + 1) × d).
template <typename F>
bool ForMembers(const TrackSnapshot& group, const DRect& rect, const char* name, F draw) {
  // The false returned for an empty group also keeps the division below from dividing by zero.
  // What `draw` returns is not looked at, so a caller that wants the members' results has to
  // collect them in its own lambda.
  const int count = int(group.members.size());
  if (count == 0) {
    LogMessage("GroupTrack::%s - Something has gone wrong this group has no tracks", name);
    return false;
  }
  // Whole-pixel bands: a height of 100 with 3 members gives d = 33 and bands 0 to 33, 33 to 66 and
  // 66 to 99. The remainder, here one pixel row, stays at the bottom without a band.
  // DrawTrackLiveAutomation repeats this arithmetic and has to stay in step with it.
  const int d = rect.Height() / count;
  for (int k = 0; k < count; ++k) {
    DRect band = rect;
    band.top = rect.top + k * d;
    band.bottom = rect.top + (k + 1) * d;
    draw(group.members[std::size_t(k)], band, k);
  }
  return true;
}

}  // namespace

// Finds the engine's state or makes it on first use. The map lock is released on return, so a
// caller must take the state's own locks (engineLock, drawingLock, recordedLock) before it touches
// the fields those guard.
TimelineViewState& ViewStateOf(const EditEngine* engine) {
  std::lock_guard<std::mutex> lock(g_viewsLock);
  std::unique_ptr<TimelineViewState>& state = g_views[engine];
  if (!state) state = std::make_unique<TimelineViewState>();
  return *state;
}

// Returns a copy made under recordedLock, the lock Record writes under, so a reader gets start,
// end, width and height of the same drawing. It does not take drawingLock and so need not wait for
// a pass to finish.
RecordedView GetRecordedView(const EditEngine* engine) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::mutex> lock(state.recordedLock);
  return state.recorded;
}

// Gathers in one go what the passes need, so they can draw later without the engine's lock. Flags,
// times and indices are copied, but edit lists and automation views are held by pointer, and their
// contents are therefore read when they are drawn.
TimelineSnapshot ReadTimeline(EditEngine& engine) {
  TimelineSnapshot t;
  // The track lists change under the engine's lock (and a load or a page change under
  // the displayed-track lock too): the walk holds both, so a drawer's thread reads them
  // whole while the GUI thread edits.
  AutoLockCS engineLock(engine.GetLock());
  engine.LockDisplayedTracks();
  // Unlocks the displayed tracks on every way out of the function, an exception included. It is
  // declared after engineLock and so is destroyed before it, which releases the two locks in the
  // reverse of the order they were taken.
  struct DisplayedTracksHold {
    EditEngine& engine;
    ~DisplayedTracksHold() { engine.UnlockDisplayedTracks(); }
  } displayedHold{engine};
  const Ptr<TrackList> displayed = engine.GetDisplayedTrackList();
  if (displayed) {
    TrackList::Position position;
    int32_t index = 0;
    // The loop runs on the position rather than on the track, so a null entry is skipped without
    // ending the walk. The index still counts it: for a list of A, null, B, track B lies at
    // t.tracks[1] with display index 2. Places in t.tracks and display indices are therefore not
    // interchangeable.
    for (Ptr<VTrack> track = displayed->GetFirst(position); position; track = displayed->GetNext(position)) {
      if (track) t.tracks.push_back(ReadTrack(track, index));
      ++index;
    }
  }
  t.currentTrack = engine.GetCurrentTrackIndex();
  t.projectHasVideoTrack = engine.IsVideoTrackDisplayed() != 0;
  t.anySelectedClips = engine.AnyTrackHasSelectedClips();
  t.rangeStart = engine.GetRangeStart();
  t.rangeEnd = engine.GetRangeEnd();
  // The range as the edits take it (a range from a point runs to the play head), so the
  // clips drawn inside it are the ones a nudge or a cut acts on.
  SAMPLE64 rangeFrom, rangeTo;
  // When this succeeds its times replace the plain range ends read above, so the range markers in
  // the band and the region given to the clips agree. The flag hasRegion also turns off the
  // highlighting of the current clip.
  if (engine.GetRangeTimes(SAMPLE64::Undefined(), rangeFrom, rangeTo)) {
    t.hasRegion = true;
    t.region.start = rangeFrom;
    t.region.end = rangeTo;
    t.rangeStart = rangeFrom;
    t.rangeEnd = rangeTo;
  }
  // The project extent: the earliest clip start and the latest clip end of any track.
  const Ptr<TrackList> all = engine.GetTracks();
  if (all) {
    TrackList::Position position;
    for (Ptr<VTrack> track = all->GetFirst(position); position; track = all->GetNext(position)) {
      const Ptr<EditList> list = track ? track->GetEditList() : Ptr<EditList>();
      if (!list || list->IsEmpty()) continue;
      const SAMPLE64 s = list->GetStartTime();
      const SAMPLE64 e = list->GetEndTime();
      if (t.extentStart.IsUndefined() || s < t.extentStart) t.extentStart = s;
      if (t.extentEnd.IsUndefined() || e > t.extentEnd) t.extentEnd = e;
    }
  }
  // The marked range: the range stored with the project, once one has been set, with
  // the in and out points the user marks (and the transport locates to) in its place
  // once they are set, each on its own.
  SAMPLE64 markIn, markOut;
  if (engine.GetStoredProjectExtent(markIn, markOut)) {
    t.markedRangeSet = true;
    t.markIn = markIn;
    t.markOut = markOut;
  }
  if (const SAMPLE64 in = engine.GetInPoint(); in.IsDefined()) {
    t.markedRangeSet = true;
    t.markIn = in;
  }
  if (const SAMPLE64 out = engine.GetOutPoint(); out.IsDefined()) {
    t.markedRangeSet = true;
    t.markOut = out;
  }
  t.dragClip = engine.GetPickedUpClip();
  const Ptr<SortedTree<Ptr<Locator>>> locators = engine.GetLocators();
  if (locators) {
    SortedTree<Ptr<Locator>>::Position position;
    for (Ptr<Locator> locator = locators->GetFirst(position); position; locator = locators->GetNext(position)) {
      if (locator) t.locators.push_back(locator->GetTime());
    }
  }
  t.tapeModeOn = EditEngine::IsTapeModeOn();
  t.timeFormat = GetTimeDisplayFormat();
  return t;
}

// ---------------------------------------------------------------------------------------
// Track chrome

bool DrawTrackBackground(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const DRect* linkColumn,
                         int32_t currentIndex, bool lastTrack) {
  // A group paints nothing of its own: its members cover the row band by band. The result is false
  // just for a group without members.
  if (track.group) {
    return ForMembers(track, rect, "DrawTrackBackground", [&](const TrackSnapshot& m, const DRect& band, int) {
      DrawTrackBackground(drawer, m, band, linkColumn, currentIndex, lastTrack);
    });
  }
  const DrawingColourValues& c = ActiveDrawingColours();
  uint32_t colour = track.video ? (track.selected ? c.selectedVideoTrackColour : c.videoTrackColour)
                                : (track.selected ? c.selectedTrackColour : c.trackColour);
  // The current-track colour needs both the selection and the matching index. DrawTrackBackgrounds
  // passes -1, which no index counted by ReadTimeline equals, so rows drawn by that pass keep the
  // plain or selected colours.
  if (track.selected && track.displayIndex == currentIndex) colour = c.currentTrackColour;
  drawer.FillRect(rect, colour);
  if (track.linkGroup && linkColumn != nullptr) {
    const int b = linkColumn->bottom;
    // The link pictures are inset by three quarters of half the height left over after b, and the
    // halving is done in whole pixels. With a row from 0 to 100 and b = 20 this is 80 / 2 = 40,
    // times 0.75, so m = 30: the top cap covers 30 to 40 and the middle piece starts at 40. Here
    // linkColumn->bottom serves as a height, not as a position in the row.
    const int m = int(((rect.bottom - rect.top - b) / 2) * 0.75);
    // The middle piece runs one pixel past the row so that the link looks unbroken across the
    // border to the next track. The last track has no next one, and there it stops a pixel short.
    const int middleEnd = lastTrack ? rect.bottom - 1 : rect.bottom + 1;
    const auto blit = [&](const char* name, int y0, int y1) {
      drawer.BltPicture(SkinPicturePath(name), DRect{linkColumn->left, y0, linkColumn->right, y1}, true);
    };
    // A head draws its cap and continues downwards, a tail comes down from the row's top and ends
    // in its cap, and the tracks between get a full-height piece. A track that is both head and
    // tail takes the first branch.
    if (track.linkTop) {
      blit("link group top.bmp", rect.top + m, rect.top + m + 10);
      blit("link group middle.bmp", rect.top + m + 10, middleEnd);
    } else if (track.linkBottom) {
      blit("link group bottom.bmp", rect.bottom - m - 10, rect.bottom - m);
      blit("link group middle.bmp", rect.top, rect.bottom - m - 10);
    } else {
      blit("link group middle.bmp", rect.top, middleEnd);
    }
  }
  return true;
}

bool DrawTrackBorder(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, bool firstTrack, bool thick,
                     bool perMemberBorders) {
  const DrawingColourValues& c = ActiveDrawingColours();
  if (track.group) {
    if (track.members.empty()) {
      LogMessage("GroupTrack::DrawTrackBorder - Something has gone wrong this group has no tracks");
      return false;
    }
    // Either every member gets its own border lines or the group is framed once as a whole. In the
    // first case only the first member of the first row counts as the first track, so the top edge
    // is drawn once.
    if (perMemberBorders) {
      return ForMembers(track, rect, "DrawTrackBorder", [&](const TrackSnapshot& m, const DRect& band, int k) {
        DrawTrackBorder(drawer, m, band, firstTrack && k == 0, thick, perMemberBorders);
      });
    }
    TrackSnapshot whole;
    whole.linkGroup = whole.linkTop = whole.linkBottom = true;
    return DrawTrackBorder(drawer, whole, rect, firstTrack, thick, false);
  }
  // Other tracks get no top line, because the bottom line of the row above already parts them.
  if (track.linkTop) drawer.Line(rect.left, rect.top, rect.right, rect.top, c.linkGroupBorderColour);
  else if (firstTrack) drawer.Line(rect.left, rect.top, rect.right, rect.top, c.trackBorderColour);
  const uint32_t bottomColour = track.linkBottom ? c.linkGroupBorderColour : c.trackBorderColour;
  // A thick border uses two pixel rows: for a rect whose bottom is 40, the coloured line is at 39
  // and the light one at 40. The thin border puts the coloured line at 40 by itself.
  if (thick) {
    drawer.Line(rect.left, rect.bottom - 1, rect.right, rect.bottom - 1, bottomColour);
    drawer.Line(rect.left, rect.bottom, rect.right, rect.bottom, c.trackBorderLightColour);
  } else {
    drawer.Line(rect.left, rect.bottom, rect.right, rect.bottom, bottomColour);
  }
  return true;
}

bool DrawTrackContents(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                       const SAMPLE64& end, const SAMPLE64& currentTime, bool currentTrack, int surface,
                       const SelectionRegion* region, bool highlightCurrent, std::vector<ClipRectRecord>* clipRects,
                       bool tapeModeOn) {
  if (track.group) {
    bool whole = true;
    const bool any = ForMembers(track, rect, "Draw", [&](const TrackSnapshot& m, const DRect& band, int) {
      // The call stands left of the && so that it is made for every member. With `whole` first,
      // one incomplete member would keep the rest from being drawn.
      whole = DrawTrackContents(drawer, m, band, start, end, currentTime, currentTrack, surface, region,
                                highlightCurrent, clipRects, tapeModeOn) && whole;
    });
    return any && whole;
  }
  if (!track.list) return false;
  if (track.hasRegion) {
    // The coloured band behind the clips.
    const SAMPLE64 regionEnd = track.regionStart + track.regionLength;
    // A region that ends at or before the window's start is skipped. Ends beyond the window are
    // pinned to the rect's edges: for a window of 1000 to 2000, a region at 500 of length 1000
    // fills from rect.left to the x of 1500. The fill leaves a pixel free at top and bottom.
    if (regionEnd > start) {
      const int x0 = track.regionStart <= start ? rect.left : TimeToX(track.regionStart, start, end, rect.left, rect.Width());
      const int x1 = regionEnd >= end ? rect.right : TimeToX(regionEnd, start, end, rect.left, rect.Width());
      drawer.FillRect(DRect{x0, rect.top + 1, x1, rect.bottom - 1}, track.regionColour);
    }
  }
  ReleaseHighlightedClip(track.list.get(), surface);
  ClipDrawContext cx;
  cx.drawer = &drawer;
  cx.rect = rect;
  cx.start = start;
  cx.end = end;
  cx.currentTime = currentTime;
  cx.highlightCurrent = highlightCurrent;
  cx.surface = surface;
  cx.trackSelected = track.selected;
  cx.clipRects = clipRects;
  cx.region = region;
  cx.showLayerInformation = ActiveDrawingSwitches().showLayerInformation;
  cx.tapeModeOn = tapeModeOn;
  (void)currentTrack;
  // The clips go over the region band, and the automation curve over the clips. Changing this
  // order would hide the earlier layers. The return value speaks for the clips alone; the
  // automation view does not affect it.
  const bool whole = DrawEditList(track.list, cx);
  if (track.automationView) track.automationView->Draw(drawer, rect, start, end, currentTime);
  SetEditListSurfaceDrawn(track.list.get(), surface, true);
  return whole;
}

bool DrawTrackHighlightClip(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                            const SAMPLE64& end, const SAMPLE64& currentTime, bool anySelectedClips,
                            const SelectionRegion* region, int surface, bool tapeModeOn) {
  if (track.group) {
    return ForMembers(track, rect, "DrawHighlightClip", [&](const TrackSnapshot& m, const DRect& band, int) {
      DrawTrackHighlightClip(drawer, m, band, start, end, currentTime, anySelectedClips, region, surface, tapeModeOn);
    });
  }
  if (!track.list) return false;
  ClipDrawContext cx;
  cx.drawer = &drawer;
  cx.rect = rect;
  cx.start = start;
  cx.end = end;
  cx.currentTime = currentTime;
  // The same rule as in DrawTracks: the current clip is highlighted as long as no clips are
  // selected and no range is set. The two must agree, or a highlight update would show something
  // other than the full drawing.
  cx.highlightCurrent = !anySelectedClips && region == nullptr;
  cx.surface = surface;
  cx.trackSelected = track.selected;
  cx.region = region;
  cx.showLayerInformation = ActiveDrawingSwitches().showLayerInformation;
  cx.tapeModeOn = tapeModeOn;
  // When no highlight is drawn the automation is left as it is. When one is, the curve is drawn
  // again below, because the clip has just been painted over it.
  if (!DrawEditListHighlight(track.list, cx)) return false;
  SetEditListSurfaceDrawn(track.list.get(), surface, true);
  if (track.automationView) track.automationView->Draw(drawer, rect, start, end, currentTime);
  return true;
}

bool DrawTrackRecordLine(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                         const SAMPLE64& end, const SAMPLE64& recordPosition, bool recording, int surface) {
  if (track.group) {
    return ForMembers(track, rect, "DrawRecordLine", [&](const TrackSnapshot& m, const DRect& band, int) {
      DrawTrackRecordLine(drawer, m, band, start, end, recordPosition, recording, surface);
    });
  }
  if (!track.list) return false;
  // While recording, a track without a record start is handled like one that is not recording. The
  // flag at the end differs too: a track whose record line was drawn is marked as not drawn on
  // this surface, the others as drawn.
  if (recording && track.recordStart.IsDefined()) {
    RecordLine line;
    line.recordStart = track.recordStart;
    line.position = recordPosition;
    line.layer = track.recordLayer;
    line.surface = surface;
    DrawEditListRecordLine(drawer, track.list, rect, start, end, line, ActiveDrawingSwitches().showLayerInformation);
    SetEditListSurfaceDrawn(track.list.get(), surface, false);
  } else {
    SetEditListSurfaceDrawn(track.list.get(), surface, true);
  }
  return true;
}

bool DrawTrackLiveAutomation(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect,
                             const LiveAutomationArgs& args) {
  const FontHandle& font = ActiveDrawingSwitches().smallTextFont;
  if (track.group) {
    if (track.members.empty()) {
      LogMessage("GroupTrack::DrawLiveAutomation - Something has gone wrong this group: it has no tracks");
      return false;
    }
    // The members' views are called directly, each over its own band.
    const int d = rect.Height() / int(track.members.size());
    // DrawLive's results are not collected here, so a group with members reports true even when
    // none of them has an automation view. A member that is itself a group has no view in its
    // snapshot and is passed over.
    for (std::size_t k = 0; k < track.members.size(); ++k) {
      const TrackSnapshot& m = track.members[k];
      const DRect band{rect.left, rect.top + int(k) * d, rect.right, rect.top + (int(k) + 1) * d};
      if (m.automationView) m.automationView->DrawLive(drawer, band, args, font);
    }
    return true;
  }
  if (!track.automationView) return false;
  return track.automationView->DrawLive(drawer, rect, args, font);
}

bool DrawTrackAutomationLabel(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect) {
  // Groups have no label of their own, and a row of 14 pixels or less has no room for one. Heights
  // 15 to 19 use the small font, 20 and up the normal one.
  if (track.group || !track.automationView || rect.Height() <= 14) return false;
  const DrawingSwitches& s = ActiveDrawingSwitches();
  return track.automationView->DrawLabel(drawer, rect, rect.Height() < 20 ? s.smallTextFont : s.textFont);
}

bool DrawTrackPlayhead(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                       const SAMPLE64& end, const SAMPLE64& playPosition, bool firstTrack) {
  if (track.group) {
    return ForMembers(track, rect, "DrawPlayhead", [&](const TrackSnapshot& m, const DRect& band, int k) {
      DrawTrackPlayhead(drawer, m, band, start, end, playPosition, firstTrack && k == 0);
    });
  }
  const DrawingColourValues& c = ActiveDrawingColours();
  int32_t layers = 0;
  int32_t clipLayer = -1;
  if (track.list) {
    layers = track.list->GetLayerCount();
    const Ptr<VClip> clip = track.list->GetTopLayeredClip(playPosition);
    if (clip) clipLayer = clip->GetLayer();
  }
  // One row more than there are layers. With a height of 100 and 3 layers there are 4 rows and q =
  // 25, kept as a double so that rounding errors do not add up from row to row.
  const int rows = layers + 1;
  const double q = double(rect.Height()) / rows;
  const int x = rect.Width() > 2 ? TimeToX(playPosition, start, end, rect.left, rect.Width()) : 0;
  // Below the first track the line starts one pixel above its rect, which closes the gap left by
  // the line of the row above. In the first track it starts one pixel lower and spares the top
  // border.
  const int y0 = firstTrack ? rect.top + 1 : rect.top - 1;
  // The line stops at the upper edge of the row of the clip found at the play position, so it does
  // not cross that clip. With 4 rows of 25 and top = 0, a clip on layer 0 ends it at 75 and one on
  // layer 2 at 25. Without a clip it runs to 99, one pixel above the bottom.
  const int y1 = clipLayer >= 0 ? int((rows - clipLayer - 1) * q + rect.top + 0.5) : int(rows * q + rect.top - 1);
  drawer.Line(x, y0, x, y1, c.playheadColour);
  drawer.Line(x + 1, y0, x + 1, y1, c.playheadShadowColour);
  return true;
}

bool DrawTrackDetails(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, bool currentTrack,
                      bool showName, bool projectHasVideoTrack, bool smallFont, uint32_t textFormat) {
  if (track.group) {
    const int count = int(track.members.size());
    // The font is chosen by the height of a member's band, not of the whole group: a row of 60
    // with 4 members gives 15 each and so the small font. The test on count comes first and
    // prevents a division by zero; the empty group itself is reported by ForMembers.
    const bool small = smallFont || (count > 0 && rect.Height() / count < 20);
    return ForMembers(track, rect, "DrawTrackDetails", [&](const TrackSnapshot& m, const DRect& band, int) {
      DrawTrackDetails(drawer, m, band, currentTrack, showName, projectHasVideoTrack, small, textFormat);
    });
  }
  // Below 15 pixels no text is drawn at all. For a member of a group this is the height of its
  // band, so a tall group with many members can go without text.
  if (rect.Height() < 15) return false;
  const DrawingColourValues& c = ActiveDrawingColours();
  const DrawingSwitches& s = ActiveDrawingSwitches();
  const FontHandle& font = smallFont ? s.smallTextFont : s.textFont;
  const uint32_t background = track.selected ? (track.video ? c.selectedVideoTrackColour : c.selectedTrackColour)
                                             : c.trackColour;
  const uint32_t text = track.selected ? (currentTrack ? c.currentTrackTextColour : c.selectedTrackTextColour)
                                       : c.trackTextColour;
  std::u16string label;
  // Without names, the tracks are numbered from their display index. With a video track shown, the
  // index is used as it is, so the track at index 1 reads "1"; without one, the track at index 0
  // does.
  if (showName) label = track.name;
  else if (track.video) label = u"V";
  else label = plat::NarrowToUtf16(std::to_string(projectHasVideoTrack ? track.displayIndex : track.displayIndex + 1));
  DRect r{rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 2};
  if (textFormat == 4) r.top += 2;
  drawer.DrawTextInRect(label, r, background, text, font, false, textFormat);
  return true;
}

// ---------------------------------------------------------------------------------------
// Band marks

void DrawBandMark(VDrawer& drawer, int x, bool startMark, uint32_t colour) {
  // A stem from y = 0 to 16 with an arrow at y = 8 that points out of the marked stretch. For x =
  // 100 a start mark has its tip at 95 and its base at 98, an end mark its tip at 105 and its base
  // at 102.
  drawer.Line(x, 0, x, 16, colour);
  const int tail = startMark ? x - 5 : x + 5;
  drawer.Line(tail, 8, x, 8, colour);
  const int tip = startMark ? x - 5 : x + 5;
  const int base = startMark ? tip + 3 : tip - 3;
  drawer.Triangle(DPoint{tip, 8}, DPoint{base, 5}, DPoint{base, 11}, colour);
}

void DrawRangeEnds(VDrawer& drawer, const TimelineSnapshot& t, const SAMPLE64& start, const SAMPLE64& end,
                   int width) {
  const double span = WindowSpan(start, end);
  // Written as a negation so that a NaN span is refused along with zero and negative ones. The
  // division below depends on it.
  if (!(span > 0.0)) return;
  const double p = width / span;
  const auto xOf = [&](const SAMPLE64& time) { return int(SignedSamples(time, start) * p); };
  // Half open: a time at the window's start is drawn, one at its end is not. The test for a
  // defined time comes first, so an undefined extent or mark is never compared or drawn.
  const auto inside = [&](const SAMPLE64& time) { return time.IsDefined() && start <= time && time < end; };
  if (inside(t.extentStart)) DrawBandMark(drawer, xOf(t.extentStart), true, 0xFFFFFF00);
  if (inside(t.extentEnd)) DrawBandMark(drawer, xOf(t.extentEnd), false, 0xFFFFFF00);
  if (t.markedRangeSet) {
    // A marked end that coincides with the extent's end is left out, because it would paint over
    // the mark just drawn at the same x.
    if (inside(t.markIn) && t.markIn != t.extentStart) DrawBandMark(drawer, xOf(t.markIn), true, 0xFF4BFF4B);
    if (inside(t.markOut) && t.markOut != t.extentEnd) DrawBandMark(drawer, xOf(t.markOut), false, 0xFF4BFF4B);
  }
}

void DrawBandMarkers(VDrawer& drawer, const TimelineSnapshot& t, const SAMPLE64& start, const SAMPLE64& end,
                     int width) {
  const double span = WindowSpan(start, end);
  if (!(span > 0.0)) return;
  const DrawingColourValues& c = ActiveDrawingColours();
  const double p = width / span;
  // The range brackets are 10 pixels long, so the window is widened by 10 pixels' worth of samples
  // on either side. At p = 0.002 that is 5000 samples, and a bracket whose corner lies just
  // outside the window still shows its arm.
  const SAMPLE64 wideStart = start - SAMPLE64(int64_t(10.0 / p));
  const SAMPLE64 wideEnd = end + SAMPLE64(int64_t(10.0 / p));
  // Half a day in samples: 2,073,600,000 at 48 kHz. A difference above it is read as a time
  // shortly before the start whose subtraction went round the day. For 5000 samples before the
  // start, d is 4,147,195,000, the rest of the day is 5000, and at p = 0.002 the x is -10.
  const double halfDay = double(g_pTimeDomain->GetPtuPerDay()) / double(g_pTimeDomain->GetPtuPerSample()) / 2.0;
  const auto xOf = [&](const SAMPLE64& time) {
    const double d = (time - start).GetSamples();
    return d > halfDay ? int(-(2.0 * halfDay - d) * p) : int(d * p);
  };
  if (t.rangeStart.IsDefined() && t.rangeStart.IsInsideInclusive(wideStart, wideEnd)) {
    // The corner of the bracket is at the range's start: u is the far end of its arm, 10 pixels to
    // the right. The end bracket below has its arm to the left, so the two open towards each
    // other.
    const int u = xOf(t.rangeStart) + 10;
    drawer.Line(u, 0, u - 10, 0, c.rangeMarkerColour);
    drawer.Line(u - 10, 0, u - 10, 10, c.rangeMarkerColour);
  }
  if (t.rangeEnd.IsDefined() && t.rangeEnd.IsInsideInclusive(wideStart, wideEnd)) {
    const int v = xOf(t.rangeEnd) - 10;
    drawer.Line(v, 0, v + 10, 0, c.rangeMarkerColour);
    drawer.Line(v + 10, 0, v + 10, 10, c.rangeMarkerColour);
  }
  for (const SAMPLE64& time : t.locators) {
    if (!time.IsInsideInclusive(start, end)) continue;
    // The 3 is half the marker's width of 6, which centres it on the time. A locator at pixel 200
    // fills 197 to 203, with the tip of its triangle at 200.
    const int x = int(SignedSamples(time, start) * p - 3);
    drawer.FillRect(DRect{x, 0, x + 6, 8}, c.locatorColour);
    drawer.Triangle(DPoint{x + 3, 16}, DPoint{x, 8}, DPoint{x + 6, 8}, c.locatorColour);
  }
}

// Turns the range ends into x positions. It returns false, leaving xIn and xOut untouched, when
// both ends lie on the same side of the window, when a reversed range spans it from outside, or
// when the window has no length. The columns are not clipped to the area: with left = 10 and p =
// 0.1, an in point 200 samples before the start gives -10.
bool RangeShadingColumns(const DRect& area, const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& rangeIn,
                         const SAMPLE64& rangeOut, int& xIn, int& xOut) {
  if ((rangeIn < start && rangeOut < start) || (rangeIn > end && rangeOut > end) ||
      (rangeOut < start && rangeIn > end))
    return false;
  const double span = WindowSpan(start, end);
  if (!(span > 0.0)) return false;
  const double p = area.Width() / span;
  xIn = area.left + int(SignedSamples(rangeIn, start) * p);
  xOut = area.left + int(SignedSamples(rangeOut, start) * p);
  return true;
}

namespace {
// The rectangle less the columns `out`: the same pixels as the columns left whole.
void FillRectLeavingOut(VDrawer& drawer, const DRect& r, const ShadedColumns& out, uint32_t colour) {
  // With nothing to leave out inside the rect, it is filled in one piece. Otherwise the parts on
  // either side are filled: for 0 to 100 with 30 to 40 left out, these are 0 to 30 and 40 to 100.
  // Columns that cover the whole rect leave nothing to fill.
  if (out.from >= out.to || out.to <= r.left || out.from >= r.right) {
    drawer.FillRect(r, colour);
    return;
  }
  if (r.left < out.from) drawer.FillRect(DRect{r.left, r.top, out.from, r.bottom}, colour);
  if (out.to < r.right) drawer.FillRect(DRect{out.to, r.top, r.right, r.bottom}, colour);
}
}  // namespace

// Shades what lies outside the range, with an edge line at each end that falls inside the area.
// The positions go to xIn and xOut where these are given; they may lie outside the area, and they
// keep their old values when the range misses the window or the window has no length.
void DrawRangeShading(VDrawer& drawer, const DRect& area, const SAMPLE64& start, const SAMPLE64& end,
                      const SAMPLE64& rangeIn, const SAMPLE64& rangeOut, int* xIn, int* xOut,
                      ShadedColumns leftOutBefore, ShadedColumns leftOutAfter) {
  const DrawingColourValues& c = ActiveDrawingColours();
  // The same test as in RangeShadingColumns, repeated because its false has two meanings. A range
  // that misses the window must shade everything, while a window without length must draw nothing.
  // The full fill here also covers the top 10 pixel rows and takes no account of the left-out
  // columns.
  if ((rangeIn < start && rangeOut < start) || (rangeIn > end && rangeOut > end) ||
      (rangeOut < start && rangeIn > end)) {
    drawer.FillRect(area, c.rangeShadeColour);
    return;
  }
  int x0 = 0, x1 = 0;
  if (!RangeShadingColumns(area, start, end, rangeIn, rangeOut, x0, x1)) return;
  if (xIn != nullptr) *xIn = x0;
  // An in point at or before the window's start leaves nothing to shade on this side. The line and
  // the fill start 10 pixels down, and std::min keeps the fill inside the area when x0 lies beyond
  // its right edge. The out point below mirrors this.
  if (rangeIn > start) {
    if (x0 >= area.left && x0 <= area.right) drawer.Line(x0, area.top + 10, x0, area.bottom, c.rangeEdgeColour);
    FillRectLeavingOut(drawer, DRect{area.left, area.top + 10, std::min(x0, area.right), area.bottom}, leftOutBefore,
                       c.rangeShadeColour);
  }
  if (xOut != nullptr) *xOut = x1;
  if (rangeOut < end) {
    if (x1 >= area.left && x1 <= area.right) drawer.Line(x1, area.top + 10, x1, area.bottom, c.rangeEdgeColour);
    FillRectLeavingOut(drawer, DRect{std::max(x1, area.left), area.top + 10, area.right, area.bottom}, leftOutAfter,
                       c.rangeShadeColour);
  }
}

// ---------------------------------------------------------------------------------------
// Passes

namespace {

// Keeps the window of the last time band or track drawing for GetRecordedView. The times are those
// of the widened window, not the ones the pass was called with, and the width is the area's plus
// 2, the same width DrawTimeBand gives its marks. Taking recordedLock inside a pass is fine as
// long as no holder of it asks for drawingLock.
void Record(EditEngine* engine, const DrawWindow& w, const DRect& area) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::mutex> lock(state.recordedLock);
  state.recorded.start = w.start;
  state.recorded.end = w.end;
  state.recorded.width = area.Width() + 2;
  state.recorded.height = area.Height();
}

}  // namespace

bool DrawTrackBackgrounds(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                          int32_t onlyTrack, const DRect* linkColumn, bool perMemberBorders) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  for (int i = 0; i < n; ++i) {
    // A negative onlyTrack draws every background. The filter applies to the backgrounds alone;
    // the borders below are drawn for all rows.
    if (onlyTrack >= 0 && i != onlyTrack) continue;
    DrawTrackBackground(drawer, t.tracks[std::size_t(i)], GetTrackRect(area, i, n), linkColumn, -1, i == n - 1);
  }
  const bool thick = GetTrackRect(area, 0, n).Height() >= 15;
  // The borders need a loop of their own after all the backgrounds. Link pictures reach past the
  // bottom of their row, to where the border line is, and would otherwise cover it. Whether
  // borders are thick is decided by the first row for all of them, so they look alike.
  for (int i = 0; i < n; ++i) {
    DrawTrackBorder(drawer, t.tracks[std::size_t(i)], GetTrackRect(area, i, n), i == 0, thick, perMemberBorders);
  }
  return true;
}

bool DrawTimeBand(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area, bool simpleRuler,
                  const SAMPLE64& start, const SAMPLE64& end) {
  TimelineViewState& state = ViewStateOf(engine);
  // Where a pass needs both locks, engineLock comes before drawingLock, here and in DrawTracks. A
  // pass that took them the other way round could deadlock with these two.
  std::lock_guard<std::mutex> engineLock(state.engineLock);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const DrawWindow w = WidenWindow(area, start, end);
  Record(engine, w, area);
  // When the area is too low for the band, the ruler is not drawn and the grid stays empty, so no
  // bar lines appear over the tracks either. The band marks and range ends are still drawn.
  const bool band = area.Height() >= kRulerBandMinimumArea;
  const DRect rulerRect{w.area.left, area.top, w.area.right, band ? area.top + kRulerBandHeight : area.top};
  std::vector<GridLine> grid;
  const bool bars = t.timeFormat == 1;
  // The ruler is kept between drawings and made anew when the time format changes, since the
  // format decides which kind of ruler it is.
  if (!state.ruler || state.rulerFormat != t.timeFormat) {
    state.ruler = MakeTimeRuler(t.timeFormat);
    state.rulerFormat = t.timeFormat;
  }
  if (band) {
    state.ruler->SetRange(w.start, w.end);
    const FontHandle& font = ActiveDrawingSwitches().rulerFont;
    state.ruler->Draw(drawer, rulerRect, &font, simpleRuler, bars ? &grid : nullptr);
  }
  // Drawn after the ruler so that they lie on top of it. The widened window goes with the widened
  // width: using the caller's times here would shift the marks against the ruler and the clips.
  DrawBandMarkers(drawer, t, w.start, w.end, area.Width() + 2);
  DrawRangeEnds(drawer, t, w.start, w.end, area.Width() + 2);
  const int n = int(t.tracks.size());
  if (bars && n > 0) {
    for (int i = 0; i < n; ++i) {
      const DRect r = GetTrackRect(w.area, i, n);
      // Only the x positions and the colour of the ruler's lines are used; the y positions come
      // from each row. The lines start a pixel below the row's top to spare its border.
      for (const GridLine& line : grid) drawer.Line(line.x0, r.top + 1, line.x1, r.bottom + 1, line.colour);
    }
  }
  return true;
}

bool DrawTracks(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area, int surface,
                std::vector<ClipRectRecord>* clipRects, const SAMPLE64& start, const SAMPLE64& end,
                const SAMPLE64& currentTime) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::mutex> engineLock(state.engineLock);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  const DrawWindow w = WidenWindow(area, start, end);
  Record(engine, w, area);
  // A range or a selection takes the place of the current-clip highlight. DrawTrackHighlightClip
  // decides by the same rule.
  const bool highlight = !t.hasRegion && !t.anySelectedClips;
  bool whole = true;
  for (int i = 0; i < n; ++i) {
    const TrackSnapshot& track = t.tracks[std::size_t(i)];
    // The call comes before `whole` so that all tracks are drawn even after one was incomplete.
    // The result is true only if every track was drawn whole.
    whole = DrawTrackContents(drawer, track, GetTrackRect(w.area, i, n), w.start, w.end, currentTime,
                              track.displayIndex == t.currentTrack, surface, t.hasRegion ? &t.region : nullptr,
                              highlight, clipRects, t.tapeModeOn) &&
            whole;
  }
  // Fresh tracks carry no clipboard outline, so the flag set by DrawClipBoard is taken back.
  state.clipboardDrawn = false;
  return whole;
}

bool DrawPlayheads(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                   bool singleLine, bool wait, const SAMPLE64& start, const SAMPLE64& end,
                   const SAMPLE64& playPosition) {
  TimelineViewState& state = ViewStateOf(engine);
  // With `wait` the pass blocks until the drawing lock is free. Without it, it gives up when
  // another thread is drawing and returns false before clearing the target, so the old play head
  // stays visible.
  std::unique_lock<std::recursive_timed_mutex> lock(state.drawingLock, std::defer_lock);
  if (wait) lock.lock();
  else if (!lock.try_lock()) return false;
  // Clears what the target held before, so this pass needs a target that holds nothing but the
  // play heads. The clearing happens even when there turn out to be no tracks.
  drawer.ClearTarget();
  const DrawingColourValues& c = ActiveDrawingColours();
  // One line over the full height crosses the clips. The loop below draws a piece per track
  // instead, each stopping at the clip under it. Both use the window as passed in, without
  // widening it.
  if (ActiveDrawingSwitches().playheadOverClips || singleLine) {
    const int x = area.Width() > 2 ? TimeToX(playPosition, start, end, area.left, area.Width()) : area.left;
    drawer.Line(x, area.top, x, area.bottom, c.playheadColour);
    drawer.Line(x + 1, area.top, x + 1, area.bottom, c.playheadShadowColour);
    return true;
  }
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  for (int i = 0; i < n; ++i) {
    DrawTrackPlayhead(drawer, t.tracks[std::size_t(i)], GetTrackRect(area, i, n), start, end, playPosition, i == 0);
  }
  return true;
}

bool DrawTrackDetailsPass(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                          bool showName, int32_t currentIndex, uint32_t textFormat) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  const int first = GetTrackRect(area, 0, n).Height();
  // Rows too low for text count as done and return true, unlike the case without tracks. The same
  // limit of 15 holds again in DrawTrackDetails, where it applies to the bands of a group.
  if (first < 15) return true;
  // A negative index stands for the current track of the snapshot.
  const int32_t current = currentIndex >= 0 ? currentIndex : t.currentTrack;
  for (int i = 0; i < n; ++i) {
    const TrackSnapshot& track = t.tracks[std::size_t(i)];
    DrawTrackDetails(drawer, track, GetTrackRect(area, i, n), track.displayIndex == current, showName,
                     t.projectHasVideoTrack, first < 20, textFormat);
  }
  return true;
}

bool DrawAutomationLabels(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const int n = int(t.tracks.size());
  bool drawn = false;
  // The call stands before `|| drawn`, so a label already drawn does not keep the later tracks
  // from getting theirs.
  for (int i = 0; i < n; ++i) drawn = DrawTrackAutomationLabel(drawer, t.tracks[std::size_t(i)], GetTrackRect(area, i, n)) || drawn;
  return drawn;
}

bool DrawHighlightClips(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                        int surface, const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime) {
  TimelineViewState& state = ViewStateOf(engine);
  // Tries the lock once and returns false when another drawing has it, rather than holding up the
  // calling thread. The record line and live automation passes do the same, so their callers must
  // expect an update to be skipped.
  std::unique_lock<std::recursive_timed_mutex> lock(state.drawingLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  const DrawWindow w = WidenWindow(area, start, end);
  for (int i = 0; i < n; ++i) {
    DrawTrackHighlightClip(drawer, t.tracks[std::size_t(i)], GetTrackRect(w.area, i, n), w.start, w.end, currentTime,
                           t.anySelectedClips, t.hasRegion ? &t.region : nullptr, surface, t.tapeModeOn);
  }
  return true;
}

bool DrawRecordLines(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                     bool recording, int surface, const SAMPLE64& start, const SAMPLE64& end,
                     const SAMPLE64& recordPosition) {
  TimelineViewState& state = ViewStateOf(engine);
  std::unique_lock<std::recursive_timed_mutex> lock(state.drawingLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  const DrawWindow w = WidenWindow(area, start, end);
  // The results of the single tracks are dropped: true means that the pass ran, not that a line
  // was drawn.
  for (int i = 0; i < n; ++i) {
    DrawTrackRecordLine(drawer, t.tracks[std::size_t(i)], GetTrackRect(w.area, i, n), w.start, w.end, recordPosition,
                        recording, surface);
  }
  return true;
}

bool DrawLiveAutomation(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                        const SAMPLE64& start, const SAMPLE64& end, const LiveAutomationArgs& args) {
  TimelineViewState& state = ViewStateOf(engine);
  std::unique_lock<std::recursive_timed_mutex> lock(state.drawingLock, std::try_to_lock);
  if (!lock.owns_lock()) return false;
  const int n = int(t.tracks.size());
  // With 25 rows live automation is still drawn, with 26 it is not. A group counts as one row
  // however many members it has.
  if (n == 0 || n > 25) return false;
  const DrawWindow w = WidenWindow(area, start, end);
  for (int i = 0; i < n; ++i) DrawTrackLiveAutomation(drawer, t.tracks[std::size_t(i)], GetTrackRect(w.area, i, n), args);
  (void)w.start;
  return true;
}

bool DrawDraggedClips(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, int32_t track, int32_t layer,
                      const SAMPLE64& dragTime, const SAMPLE64& start, const SAMPLE64& end, const DRect& view) {
  LogMessage("before: track = %d, layer = %d", int(track), int(layer));
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  const int n = int(t.tracks.size());
  // With an engine, the clip is the one held at this moment, which may differ from the one in the
  // snapshot. The snapshot's clip is used when the engine is null.
  const Ptr<VClip> clip = engine != nullptr ? engine->GetPickedUpClip() : t.dragClip;
  if (!clip || track < 0 || track >= n) return false;
  // A twentieth of the visible span: a window of 480,000 samples gives 24,000.
  state.dragSpan = SAMPLE64(int64_t(WindowSpan(start, end) / 20.0));
  // The clip is moved before ReadClipView reads it below, so the drawing shows it at the new drag
  // time.
  if (engine != nullptr) engine->MovePickedUpClip(dragTime);
  const TrackSnapshot* row = &t.tracks[std::size_t(track)];
  // For a group the first member's list supplies the geometry.
  if (row->group && !row->members.empty()) row = &row->members.front();
  if (!row->list) return false;
  const EditList* list = row->list.get();
  // The scale, the rows and the edges come from the last drawing of this list, so the tracks must
  // have been drawn before a clip can be dragged over them. The state is read before the texts are
  // switched off below.
  const EditListDrawState drawn = GetEditListDrawState(list);
  SetEditListShowTexts(list, false);
  ClipRowGeometry g;
  g.pixelsPerSample = drawn.pixelsPerSample;
  g.rows = drawn.rows;
  g.rowHeight = drawn.rowHeight;
  g.top = drawn.top;
  g.left = drawn.left;
  g.right = drawn.right;
  g.showTexts = false;
  g.showProfiles = drawn.showProfiles;
  const ClipView carried = ReadClipView(clip);
  const bool layered = ActiveDrawingSwitches().showLayerInformation && !drawn.collapsed;
  DrawDraggedClip(drawer, g, layer + 1, carried, ActiveDrawingColours().clipBorderColour, true, start, end, &view,
                  layered);
  // Pairs with the call that switched the texts off. A return added between the two would leave
  // this list without texts in later drawings.
  SetEditListShowTexts(list, true);
  return true;
}

bool DrawClipBoard(EditEngine* engine, const TimelineSnapshot& t, const std::vector<Ptr<EditList>>& clipboard,
                   int32_t anchorTrack, const SAMPLE64& clipboardStart, VDrawer& drawer, const DRect& area,
                   const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& pasteTime) {
  TimelineViewState& state = ViewStateOf(engine);
  std::lock_guard<std::recursive_timed_mutex> lock(state.drawingLock);
  // Cleared before the first return, so a drawing without tracks does not leave an old true
  // behind.
  state.clipboardHasContent = false;
  const int n = int(t.tracks.size());
  if (n == 0) return false;
  const DrawWindow w = WidenWindow(area, start, end);
  int k = 0;
  const int size = int(clipboard.size());
  while (k < size && (!clipboard[std::size_t(k)] || clipboard[std::size_t(k)]->IsEmpty())) ++k;
  // An empty clipboard is a success with nothing to draw. clipboardDrawn and pasteTime keep their
  // earlier values.
  if (k >= size) return true;
  state.clipboardHasContent = true;
  // The window is shifted instead of the clips, which stay unchanged. With the clipboard starting
  // at 5000, a paste time of 1000 and a window of 0 to 4000, o is 4000 and the drawn window is
  // 4000 to 8000. A clip at 5000 then appears 1000 samples in, just where the paste time lies.
  const SAMPLE64 o = clipboardStart - pasteTime;
  const SAMPLE64 drawnStart = w.start + o, drawnEnd = w.end + o;
  const auto drawEntry = [&](int e, const DRect& rect) {
    const Ptr<EditList>& entry = clipboard[std::size_t(e)];
    if (!entry || entry->IsEmpty()) return;
    SetEditListShowTexts(entry.get(), false);
    ClipDrawContext cx;
    cx.drawer = &drawer;
    cx.rect = rect;
    cx.start = drawnStart;
    cx.end = drawnEnd;
    cx.draggedOutline = true;
    cx.highlightCurrent = true;
    cx.surface = 1;
    cx.trackSelected = true;
    cx.showLayerInformation = ActiveDrawingSwitches().showLayerInformation;
    DrawEditList(entry, cx);
  };
  bool stop = false;
  for (int i = 0; i < n && !stop; ++i) {
    const TrackSnapshot& track = t.tracks[std::size_t(i)];
    const DRect rect = GetTrackRect(w.area, i, n);
    if (track.group) {
      const int m = int(track.members.size());
      // Also guards the division by m below. An empty group is skipped and the rows after it are
      // still drawn.
      if (m < 1) {
        LogMessage("EditEngine::DrawClipBoard - Group track with no tracks in it, skipping");
        continue;
      }
      const int q = (rect.bottom - rect.top) / m;
      for (int j = 0; j < m; ++j) {
        const int e = track.members[std::size_t(j)].displayIndex + k - anchorTrack;
        if (e >= size) break;
        if (e < 0) continue;
        drawEntry(e, DRect{rect.left, rect.top + j * q, rect.right, rect.top + q * (j + 1)});
      }
      continue;
    }
    // The anchor track shows entry k, the first that has clips, and the rows below it the
    // following entries. With anchorTrack = 2 and k = 1, row 2 gets entry 1, row 3 entry 2, and
    // row 0 would be -1 and is skipped.
    const int e = track.displayIndex + k - anchorTrack;
    if (e >= size) {
      // Display indices grow down the list, so once an entry lies past the end, all later rows
      // would too.
      stop = true;
      break;
    }
    if (e < 0) continue;
    drawEntry(e, rect);
  }
  // Remembers where the outline was drawn. DrawTracks resets the flag the next time it paints the
  // tracks.
  state.pasteTime = pasteTime;
  state.clipboardDrawn = true;
  return true;
}

// The order makes the layers: backgrounds first, then the band with its bar lines, then the clips
// over both. Each pass takes and releases its own locks, so a pass from another thread can run
// between them. The result is that of DrawTracks; a timeline without tracks still gets its band
// but returns false.
bool DrawTimeline(EditEngine* engine, const TimelineSnapshot& t, VDrawer& drawer, const DRect& area,
                  const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime) {
  DrawTrackBackgrounds(engine, t, drawer, area, -1, nullptr, true);
  DrawTimeBand(engine, t, drawer, area, false, start, end);
  return DrawTracks(engine, t, drawer, area, 0, nullptr, start, end, currentTime);
}
