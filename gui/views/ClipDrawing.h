// Clip drawing: an edit list draws the clips of one track into the track's rectangle,
// either every layer in its own row (layer information shown, rows at least 3 pixels
// tall) or the heard pieces of its calculated playlist in one row. A clip is a filled,
// bordered rectangle with its waveform profile, its name, a row of state icons, a sync
// point tick, a missing-media line and its fades.
//
// Edit lists are not locked for a whole pass: each layer's visible clips are read under
// the edit list's lock (the clips are held, so an edit never frees one under the
// drawing), and the change count is compared after each clip; a change ends the pass
// with "Stale EDL !" and a display update request.
//
// The drawing state of each edit list (rows, row height, ...), which the hit tests
// read, is kept in a side table here; an edit list's entry goes when the list is
// destroyed, so a new list at the same address starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "gui/draw/DSurface.h"
#include "gui/views/FadeDrawing.h"
#include "runtime/Sample64.h"
#include "timeline/model/VClip.h"

class EditList;
class VDrawer;

constexpr int kDrawingSurfaces = 3;
/// A clip's name stands at its start and again every this many columns along it, so a
/// long clip shows it wherever the view cuts the clip.
constexpr int kClipNameRepeat = 512;

enum ClipDrawMode : int32_t { kClipNormal = 0, kClipSelected = 1, kClipDragged = 2, kClipCurrent = 3 };

/// What the hit tests and later passes read of an edit list's last drawing.
struct EditListDrawState {
  double pixelsPerSample = 0.0;
  int32_t rows = 1;
  double rowHeight = 0.0;
  bool collapsed = false;
  int top = 0, left = 0, right = 0;
  bool showTexts = true;
  bool showProfiles = true;
  Ptr<VClip> highlighted[kDrawingSurfaces];
  SAMPLE64 lastHighlightTime = SAMPLE64::Undefined();
  bool drawn = false;
  /// Per surface: whether the surface was drawn whole since the last record line (the
  /// record line then starts again at the take's start), and the last record position
  /// drawn.
  bool surfaceDrawn[kDrawingSurfaces] = {false, false, false};
  SAMPLE64 lastRecord[kDrawingSurfaces] = {SAMPLE64::Undefined(), SAMPLE64::Undefined(), SAMPLE64::Undefined()};
};

/// A copy of the state of an edit list's last drawing (drawn false when never drawn).
EditListDrawState GetEditListDrawState(const EditList* list);
void SetEditListShowTexts(const EditList* list, bool on);
/// Forgets an edit list's drawing state.
void ForgetEditListDrawState(const EditList* list);
/// Releases the highlighted clip of a surface and resets the last highlight time.
void ReleaseHighlightedClip(const EditList* list, int surface);
/// Sets or clears the surface-drawn mark of a surface.
void SetEditListSurfaceDrawn(const EditList* list, int surface, bool drawn);
/// How many edit lists have a drawing state (for tests).
std::size_t CountEditListDrawStates();

/// A clip rectangle handed to the caller.
struct ClipRectRecord {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint8_t onTopLayer = 0;
  uint8_t insetLeftEdge = 0;
  uint8_t insetRightEdge = 0;
};

/// A time-range selection over a span of tracks.
struct SelectionRegion {
  SAMPLE64 start;
  SAMPLE64 end;
};

/// What the drawing reads of one clip, copied under the edit list's lock.
struct ClipView {
  Ptr<VClip> clip;
  SAMPLE64 start, end, duration, syncPoint;
  int32_t layer = 0;
  uint32_t colour = 0;
  std::u16string name;
  int32_t kind = 2;
  bool muted = false, selected = false, tapeMode = false, eqOn = false, needsRate = false, frameRate = false,
       phaseInverted = false, mediaMissing = false, noMediaReference = false, marked = false, onTopLayer = false,
       outlineOnly = false;
  int32_t linkGroup = 0;
  std::u16string effect;
  SAMPLE64 groupOrigin;  // a group clip: the timeline time of the start of its inner time
  SAMPLE64 fadeInLength, fadeOutLength;
  FadeShape fadeIn, fadeOut;
};

/// Reads a clip (the caller holds the clip's edit list lock).
ClipView ReadClipView(const Ptr<VClip>& clip);

/// The native path of a picture of the skin folder.
std::string SkinPicturePath(const char* name);

/// The link-group picture of a link-group number ("chain_b.bmp" for 0, 7, 14, ...).
const char* LinkGroupBitmapName(int32_t linkGroup);

/// The fill colour of a clip in a drawing mode.
uint32_t ClipFillColour(const ClipView& clip, int32_t mode);

/// Everything one drawing of an edit list works with.
struct ClipDrawContext {
  VDrawer* drawer = nullptr;
  DRect rect;
  SAMPLE64 start, end;
  SAMPLE64 currentTime = SAMPLE64::Undefined();
  bool draggedOutline = false;
  bool highlightCurrent = false;
  int surface = 0;
  bool trackSelected = false;
  std::vector<ClipRectRecord>* clipRects = nullptr;
  const SelectionRegion* region = nullptr;
  bool showLayerInformation = false;
  bool tapeModeOn = false;  // the red tape-mode icon
};

/// Draws an edit list: false when it stopped on a changed list.
bool DrawEditList(const Ptr<EditList>& list, const ClipDrawContext& context);

/// Redraws the highlighted (current) clip of the context's surface: the clip drawn as
/// current before is drawn plainly again, and the top clip at the current time, when
/// the context allows a highlight (track selected, highlight-current set), is drawn as
/// current. True when it drew.
bool DrawEditListHighlight(const Ptr<EditList>& list, const ClipDrawContext& context);

/// What the record line of a track is drawn from.
struct RecordLine {
  SAMPLE64 recordStart = SAMPLE64::Undefined();  // the take's start
  SAMPLE64 position = SAMPLE64::Undefined();     // the record position now
  int32_t layer = 0;                              // the layer the take records onto
  int surface = 0;
};
/// Draws the recorded area of a running take into the row it records onto, from the
/// take's start (or, when the surface was not drawn whole since, from the last record
/// position) to the record position; the x coordinates are the surface's own.
void DrawEditListRecordLine(VDrawer& drawer, const Ptr<EditList>& list, const DRect& rect, const SAMPLE64& start,
                            const SAMPLE64& end, const RecordLine& line, bool showLayerInformation);

/// The geometry of one clip drawing (the recorded rows of the list's state).
struct ClipRowGeometry {
  double pixelsPerSample = 0.0;
  int32_t rows = 1;
  double rowHeight = 0.0;
  int top = 0, left = 0, right = 0;
  bool showTexts = true;
  bool showProfiles = true;
};

/// Draws one clip in row `row` (its layer + 1, or `rows` in the flat view). Answers the
/// clip rectangle drawn (empty when nothing was).
DRect DrawClip(VDrawer& drawer, const ClipRowGeometry& geometry, int32_t row, const ClipView& clip, int32_t mode,
               uint32_t border, const SAMPLE64& windowStart, const SAMPLE64& windowEnd, bool suppressNames,
               const SelectionRegion* region, std::vector<ClipRectRecord>* clipRects, bool showLayerInformation,
               bool tapeModeOn);

/// Draws the heard pieces of a group clip's inner playlist into its rectangle `inner`
/// (the clip rectangle less 2 pixels at top and bottom), between the drawn start and
/// end of the clip.
void DrawGroupContents(VDrawer& drawer, const ClipRowGeometry& geometry, const ClipView& group, const DRect& inner,
                       const SAMPLE64& drawnStart, const SAMPLE64& drawnEnd, bool tapeModeOn);

/// The translucent outline of a dragged clip or clipboard entry.
void DrawDraggedClip(VDrawer& drawer, const ClipRowGeometry& geometry, int32_t row, const ClipView& clip,
                     uint32_t colour, bool dragged, const SAMPLE64& windowStart, const SAMPLE64& windowEnd,
                     const DRect* view, bool layered);

/// The waveform profile of a clip over a rectangle, its first column read from `start`
/// and each next one `samplesPerColumn` later (0: the rectangle spread over start .. end).
void DrawProfile(VDrawer& drawer, const DRect& rect, const ClipView& clip, int32_t mode, const SAMPLE64& start,
                 const SAMPLE64& end, double samplesPerColumn = 0.0);
/// The profile columns from values already read (one per pixel column).
void DrawProfileValues(VDrawer& drawer, const DRect& rect, const int16_t* values, int count, double samplesPerPixel,
                       uint32_t colour);
