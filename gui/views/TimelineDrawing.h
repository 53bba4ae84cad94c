// The timeline drawing passes: track backgrounds and borders, the time band (ruler,
// range and locator marks, bar lines), the tracks' clips, playheads, record lines,
// track name panels, the clipboard and dragged clips, and range shading.
//
// A pass reads the timeline through a read-only walk (TimelineSnapshot): the displayed
// tracks and what the chrome needs of them, taken through the edit engine's own
// accessors under its locks; the clips of each edit list are read under the edit
// list's lock as they are drawn (ClipDrawing.h). The per-engine state of the view
// (the window and size recorded for the hit tests, the drawing lock, the clipboard
// flags) is a side table here.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/DSurface.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/TimeRuler.h"
#include "gui/views/TrackAutomationView.h"
#include "gui/views/TrackGeometry.h"
#include "runtime/Sample64.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VTrack.h"

class EditEngine;
class VDrawer;

/// What the drawing reads of one displayed track (a group track has members).
struct TrackSnapshot {
  Ptr<VTrack> track;
  Ptr<EditList> list;
  bool group = false;
  std::vector<TrackSnapshot> members;
  bool selected = false;
  bool video = false;
  bool linkGroup = false;
  bool linkTop = false;
  bool linkBottom = false;
  std::u16string name;
  int32_t displayIndex = 0;
  SAMPLE64 recordStart = SAMPLE64::Undefined();
  int32_t recordLayer = 0;
  /// The coloured band drawn behind the clips (none when `regionColour` is 0 and no
  /// region is given).
  bool hasRegion = false;
  SAMPLE64 regionStart;
  SAMPLE64 regionLength;
  uint32_t regionColour = 0;
  Ptr<TrackAutomationView> automationView;
};

/// A read-only walk of the timeline for one pass.
struct TimelineSnapshot {
  std::vector<TrackSnapshot> tracks;
  int32_t currentTrack = -1;
  bool projectHasVideoTrack = false;
  bool anySelectedClips = false;
  bool hasRegion = false;
  SelectionRegion region;
  SAMPLE64 extentStart = SAMPLE64::Undefined();
  SAMPLE64 extentEnd = SAMPLE64::Undefined();
  bool markedRangeSet = false;
  SAMPLE64 markIn = SAMPLE64::Undefined();
  SAMPLE64 markOut = SAMPLE64::Undefined();
  SAMPLE64 rangeStart = SAMPLE64::Undefined();
  SAMPLE64 rangeEnd = SAMPLE64::Undefined();
  std::vector<SAMPLE64> locators;
  bool tapeModeOn = false;
  int32_t timeFormat = 0;
  /// The clip a drag carries (none when no clip is picked up).
  Ptr<VClip> dragClip;
};

/// Reads the engine's displayed tracks and marks.
TimelineSnapshot ReadTimeline(EditEngine& engine);

/// The per-engine state of the view.
struct TimelineViewState {
  std::recursive_timed_mutex drawingLock;
  std::mutex engineLock;  // the second lock the content passes take first
  std::mutex recordedLock;
  RecordedView recorded;
  std::unique_ptr<VTimeLine> ruler;
  int32_t rulerFormat = -1;
  bool clipboardHasContent = false;
  bool clipboardDrawn = false;
  SAMPLE64 pasteTime = SAMPLE64::Undefined();
  SAMPLE64 dragSpan = SAMPLE64::Undefined();  // a twentieth of the window of the last dragged drawing
};
TimelineViewState& ViewStateOf(const EditEngine* engine);
RecordedView GetRecordedView(const EditEngine* engine);

// Track chrome (one track, or a group divided among its members).
bool DrawTrackBackground(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const DRect* linkColumn,
                         int32_t currentIndex, bool lastTrack);
bool DrawTrackBorder(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, bool firstTrack, bool thick,
                     bool perMemberBorders);
bool DrawTrackContents(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                       const SAMPLE64& end, const SAMPLE64& currentTime, bool currentTrack, int surface,
                       const SelectionRegion* region, bool highlightCurrent, std::vector<ClipRectRecord>* clipRects,
                       bool tapeModeOn);
bool DrawTrackPlayhead(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                       const SAMPLE64& end, const SAMPLE64& playPosition, bool firstTrack);
bool DrawTrackDetails(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, bool currentTrack,
                      bool showName, bool projectHasVideoTrack, bool smallFont, uint32_t textFormat);
bool DrawTrackHighlightClip(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                            const SAMPLE64& end, const SAMPLE64& currentTime, bool anySelectedClips,
                            const SelectionRegion* region, int surface, bool tapeModeOn);
/// The record line of a running take (`recording` and a defined record start), which
/// clears the surface's drawn-whole mark; otherwise only sets the mark.
bool DrawTrackRecordLine(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect, const SAMPLE64& start,
                         const SAMPLE64& end, const SAMPLE64& recordPosition, bool recording, int surface);
bool DrawTrackLiveAutomation(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect,
                             const LiveAutomationArgs& args);
bool DrawTrackAutomationLabel(VDrawer& drawer, const TrackSnapshot& track, const DRect& rect);

// Passes (false when nothing was drawn: no displayed tracks, or a busy lock).
bool DrawTrackBackgrounds(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                          int32_t onlyTrack, const DRect* linkColumn, bool perMemberBorders);
bool DrawTimeBand(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                  bool simpleRuler, const SAMPLE64& start, const SAMPLE64& end);
bool DrawTracks(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area, int surface,
                std::vector<ClipRectRecord>* clipRects, const SAMPLE64& start, const SAMPLE64& end,
                const SAMPLE64& currentTime);
bool DrawPlayheads(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                   bool singleLine, bool wait, const SAMPLE64& start, const SAMPLE64& end,
                   const SAMPLE64& playPosition);
bool DrawTrackDetailsPass(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                          bool showName, int32_t currentIndex, uint32_t textFormat);
/// Redraws the current clip of each track on a surface (tries the lock only).
bool DrawHighlightClips(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                        int surface, const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime);
/// The record lines of the recording tracks (tries the lock only).
bool DrawRecordLines(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                     bool recording, int surface, const SAMPLE64& start, const SAMPLE64& end,
                     const SAMPLE64& recordPosition);
/// The automation label of each displayed track, in the track-name panel `area`.
bool DrawAutomationLabels(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area);
/// Live automation of up to 25 displayed tracks (tries the lock only).
bool DrawLiveAutomation(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                        const SAMPLE64& start, const SAMPLE64& end, const LiveAutomationArgs& args);
/// The clip a drag carries, as a translucent outline in row `layer` + 1 of displayed
/// track `track`, seen through the view rectangle `view`; moves the engine's drag to
/// `dragTime` first.
bool DrawDraggedClips(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, int32_t track,
                      int32_t layer, const SAMPLE64& dragTime, const SAMPLE64& start, const SAMPLE64& end,
                      const DRect& view);
bool DrawClipBoard(EditEngine* engine, const TimelineSnapshot& timeline, const std::vector<Ptr<EditList>>& clipboard,
                   int32_t anchorTrack, const SAMPLE64& clipboardStart, VDrawer& drawer, const DRect& area,
                   const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& pasteTime);

// Band marks.
void DrawBandMark(VDrawer& drawer, int x, bool startMark, uint32_t colour);
void DrawRangeEnds(VDrawer& drawer, const TimelineSnapshot& timeline, const SAMPLE64& start, const SAMPLE64& end,
                   int width);
void DrawBandMarkers(VDrawer& drawer, const TimelineSnapshot& timeline, const SAMPLE64& start, const SAMPLE64& end,
                     int width);
/// Columns [from, to) of the shading that is drawn elsewhere.
struct ShadedColumns {
  int from = 0, to = 0;
};
void DrawRangeShading(VDrawer& drawer, const DRect& area, const SAMPLE64& start, const SAMPLE64& end,
                      const SAMPLE64& rangeIn, const SAMPLE64& rangeOut, int* xIn, int* xOut,
                      ShadedColumns leftOutBefore = {}, ShadedColumns leftOutAfter = {});
/// The columns DrawRangeShading puts the range's ends on; false when it gives none (the
/// range lies wholly outside the window, or the window is empty).
bool RangeShadingColumns(const DRect& area, const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& rangeIn,
                         const SAMPLE64& rangeOut, int& xIn, int& xOut);

/// One whole refill of the track area: backgrounds, time band, tracks, details are not
/// drawn (they go to the name panels). Answers whether the tracks were drawn whole.
bool DrawTimeline(EditEngine* engine, const TimelineSnapshot& timeline, VDrawer& drawer, const DRect& area,
                  const SAMPLE64& start, const SAMPLE64& end, const SAMPLE64& currentTime);
