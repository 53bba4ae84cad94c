// The timeline drawing's start-up and the engine-level hit tests.
#include "gui/views/TimelineViews.h"

#include "gui/views/ClipDrawing.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TimelineDrawing.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VTrack.h"

namespace {

/// The rows an edit list was last drawn in, for the engine's clip lookups.
class DrawnLayerGeometry : public LayerGeometrySource {
 public:
  bool GetLayerGeometry(EditList& list, int32_t& top, int32_t& layerSpan, double& layerHeight) override {
    const EditListDrawState state = GetEditListDrawState(&list);
    if (!state.drawn) return false;
    top = state.top;
    layerSpan = state.rows;
    layerHeight = state.rowHeight;
    return true;
  }
};

DrawnLayerGeometry g_geometry;

Ptr<EditList> DisplayedList(EditEngine& engine, int32_t row) {
  const Ptr<VTrack> track = engine.GetDisplayedTrack(row);
  return track ? track->GetEditList() : Ptr<EditList>();
}

}  // namespace

void InstallTimelineViews(EditEngine& engine) {
  SetDrawingColours(MakeTrackViewColours(StoredColourPreset()));
  LoadDrawingSwitches(&engine);
  engine.SetLayerGeometrySource(&g_geometry);
}

void RemoveTimelineViews(EditEngine& engine) { engine.SetLayerGeometrySource(nullptr); }

TimelineHit EnginePointToPosition(EditEngine& engine, int x, int y, const SAMPLE64& start, const SAMPLE64& end) {
  const RecordedView view = GetRecordedView(&engine);
  const int32_t tracks = engine.GetDisplayedTrackCount();
  return PointToPosition(x, y, start, end, view, tracks, ActiveDrawingSwitches().showLayerInformation,
                         [&](int32_t row) {
                           TrackHitInfo info;
                           const Ptr<EditList> list = DisplayedList(engine, row);
                           if (!list) return info;
                           info.hasEditList = true;
                           info.layers = list->GetLayerCount();
                           info.collapsed = GetEditListDrawState(list.get()).collapsed;
                           return info;
                         });
}

bool EnginePositionToPoint(EditEngine& engine, DPoint& point, int32_t track, int32_t layer, const SAMPLE64& time,
                           const SAMPLE64& start, const SAMPLE64& end, const DRect& area) {
  const int32_t tracks = engine.GetDisplayedTrackCount();
  double rowHeight = -1.0;
  if (track >= 0 && track < tracks) {
    const Ptr<EditList> list = DisplayedList(engine, track);
    if (list) rowHeight = GetEditListDrawState(list.get()).rowHeight;
  }
  return PositionToPoint(point, track, layer, time, start, end, area, tracks, rowHeight);
}
