/*
 * Draws a track's automation events as stepped lines and puts such views on the engine's tracks or
 * takes them off. Each draw copies the events, provided the track's filter is the automation's
 * target, groups them by key, gives each group a scale and then walks it from left to right. Draw
 * and DrawLive share that path and differ only in where the lines stop. Nothing is cached between
 * calls, so a new event shows at the next draw.
 */
#include "gui/views/AutomationCurveView.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "base/AutoLockCS.h"
#include "gui/draw/VDrawer.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/TrackGeometry.h"
#include "mixer/TestAutomation.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/model/VTrack.h"

namespace {

/// The lines of one automated value: its events in time order and its scale.
struct CurveOfKey {
  // These point into the vector given to CurvesOf, which must outlive the curves. Nothing here
  // sorts them: they keep that vector's order, and the drawing relies on it being by time.
  std::vector<const AutomationEvent*> events;
  float low = 0.0f, high = 1.0f;
};

std::map<int64_t, CurveOfKey> CurvesOf(const std::vector<AutomationEvent>& events) {
  std::map<int64_t, CurveOfKey> curves;
  for (const AutomationEvent& e : events) {
    if (e.time.IsUndefined()) continue;  // an event of no place on the timeline
    curves[e.key].events.push_back(&e);
  }
  for (auto& [key, curve] : curves) {
    // front() is there for each curve, because a key is only made together with its first event.
    float low = curve.events.front()->newValue, high = low;
    for (const AutomationEvent* e : curve.events) {
      low = std::min({low, e->newValue, e->oldValue});
      high = std::max({high, e->newValue, e->oldValue});
    }
    // Values from 0.2 to 0.7 get the scale 0 to 1, values from -3 to 5 get -3 to 5, and a constant
    // 7 gets 6.5 to 7.5. The last case keeps CurveY from dividing by zero and puts the line in the
    // middle.
    if (low >= 0.0f && high <= 1.0f) {
      curve.low = 0.0f;
      curve.high = 1.0f;
    } else if (high > low) {
      curve.low = low;
      curve.high = high;
    } else {
      curve.low = low - 0.5f;
      curve.high = low + 0.5f;
    }
  }
  return curves;
}

int CurveY(const DRect& rect, const CurveOfKey& curve, float value) {
  // Two pixels clear of the track's borders; the highest value at the top.
  const int top = rect.top + 2, bottom = rect.bottom - 3;
  // For a rectangle from 17 to 158, top is 19 and bottom 155, so 0.25 on a scale of 0 to 1 lies at
  // 155 - 34 = 121.
  if (bottom <= top) return top;
  const double f = std::clamp(double(value - curve.low) / double(curve.high - curve.low), 0.0, 1.0);
  return bottom - int(f * (bottom - top) + 0.5);
}

}  // namespace

AutomationCurveView::AutomationCurveView(const VTrack* track, const TestAutomation* automation)
    : m_track(track), m_automation(automation) {}

std::vector<AutomationEvent> AutomationCurveView::TrackEvents() const {
  if (m_track == nullptr || m_automation == nullptr) return {};
  const Ptr<VAutomatableMachine> target = m_automation->GetTarget();
  const Ptr<VObject> filter = m_track->GetFilter();
  // Both are compared as VObject pointers, since the same object may have different addresses
  // through different base classes.
  if (!target || !filter || static_cast<const VObject*>(target.get()) != filter.get()) return {};
  return m_automation->CopyEvents();
}

std::u16string AutomationCurveView::LabelText() const {
  // Only the number of curves may be used here: the copied events are gone after this statement.
  const std::map<int64_t, CurveOfKey> curves = CurvesOf(TrackEvents());
  if (curves.empty()) return u"No automation";
  if (curves.size() == 1) return u"Automation: 1 value";
  return u"Automation: " + plat::NarrowToUtf16(std::to_string(curves.size())) + u" values";
}

bool AutomationCurveView::DrawCurves(VDrawer& drawer, const DRect& rect, const SAMPLE64& start,
                                     const SAMPLE64& end, const SAMPLE64& stop) const {
  if (start.IsUndefined() || end.IsUndefined() || !(end > start) || rect.Width() <= 0 || rect.Height() <= 4) {
    return false;
  }
  // Kept in a variable of its own because the curves point into it until the drawing ends.
  const std::vector<AutomationEvent> events = TrackEvents();
  const std::map<int64_t, CurveOfKey> curves = CurvesOf(events);
  if (curves.empty()) return false;
  // An undefined stop, or one past the window, means the window's end.
  const SAMPLE64 last = stop.IsDefined() && stop < end ? stop : end;
  if (!(last > start)) return false;
  const int lastX = TimeToX(last, start, end, rect.left, rect.Width());
  int index = 0;
  for (const auto& [key, curve] : curves) {
    // Colours go by rank, not by key: a new lower key shifts those after it, and a fifth curve
    // takes the first colour again.
    const uint32_t colour = kCurveColours[index++ % 4];
    // The value at the window start: that of the last event before it, else the one
    // the first event replaced.
    float value = curve.events.front()->oldValue;
    // With the start at 0 and events at -100, 0 and 500, the loop takes the first two, so the line
    // begins at the new value of the event at 0 and the one at 500 is drawn as a step.
    std::size_t next = 0;
    while (next < curve.events.size() && !(curve.events[next]->time > start)) value = curve.events[next++]->newValue;
    int x = rect.left;
    int y = CurveY(rect, curve, value);
    for (; next < curve.events.size() && !(curve.events[next]->time > last); ++next) {
      const AutomationEvent& e = *curve.events[next];
      const int ex = TimeToX(e.time, start, end, rect.left, rect.Width());
      const int ey = CurveY(rect, curve, e.newValue);
      // The old value runs up to the event, then the line goes straight to the new value, with a
      // small mark at that corner.
      drawer.Line(x, y, ex, y, colour);
      drawer.Line(ex, y, ex, ey, colour);
      drawer.FillRect(DRect{ex - 1, ey - 1, ex + 2, ey + 2}, colour);
      x = ex;
      y = ey;
    }
    // The last value holds up to the stop; a curve without events in the window is just this line.
    drawer.Line(x, y, lastX, y, colour);
  }
  return true;
}

bool AutomationCurveView::Draw(VDrawer& drawer, const DRect& rect, const SAMPLE64& start, const SAMPLE64& end,
                               const SAMPLE64& /*currentTime*/) {
  return DrawCurves(drawer, rect, start, end, SAMPLE64::Undefined());
}

bool AutomationCurveView::DrawLive(VDrawer& drawer, const DRect& rect, const LiveAutomationArgs& args,
                                   const FontHandle& /*font*/) {
  // In any mode but 1 nothing is drawn and the result is false.
  if (m_automation == nullptr || m_automation->GetMode() != 1) return false;
  return DrawCurves(drawer, rect, args.times[0], args.times[1], args.times[2]);
}

bool AutomationCurveView::DrawLabel(VDrawer& drawer, const DRect& rect, const FontHandle& font) {
  // Under the track's name, on the panel's last line.
  const DrawingColourValues& c = ActiveDrawingColours();
  const int line = std::min(rect.Height() / 2, 14);
  const DRect r{rect.left + 2, rect.bottom - line - 2, rect.right - 2, rect.bottom - 2};
  return drawer.DrawTextInRect(LabelText(), r, c.trackColour, c.trackTextColour, font, true, DT_SINGLELINE);
}

bool ShowAutomationViews(EditEngine& engine, const TestAutomation* automation, bool on) {
  std::vector<Ptr<VTrack>> tracks;
  {
    // The lock covers only the gathering; the views are set after it is released, on tracks the
    // vector keeps alive.
    AutoLockCS lock(engine.GetLock());
    const Ptr<TrackList> all = engine.GetTracks();
    if (!all) return false;
    TrackList::Position position;
    // The position ends the loop, not the track, so a null entry is skipped and the rest are still
    // visited.
    for (Ptr<VTrack> track = all->GetFirst(position); position; track = all->GetNext(position)) {
      if (!track) continue;
      // A group is replaced by its members and gets no view itself.
      if (std::string_view(track->GetClassName()) == "GroupTrack") {
        TrackList members;
        track->CollectTracks(members);
        TrackList::Position p;
        for (Ptr<VTrack> m = members.GetFirst(p); p; m = members.GetNext(p)) {
          if (m) tracks.push_back(m);
        }
      } else {
        tracks.push_back(track);
      }
    }
  }
  bool changed = false;
  for (const Ptr<VTrack>& track : tracks) {
    const Ptr<VObject> view = track->GetAutomationView();
    const auto* ours = dynamic_cast<const AutomationCurveView*>(view.get());
    if (on && !view) {
      // The view gets a bare pointer because the track owns the view; a counted one would keep
      // both alive for ever.
      track->SetAutomationView(Ptr<VObject>(new AutomationCurveView(track.get(), automation)));
      changed = true;
    } else if (!on && ours != nullptr) {
      track->SetAutomationView(Ptr<VObject>());
      changed = true;
    }
  }
  return changed;
}
