// AutomationCurveView: the automation view the track view gives each track while the
// studio's "display automation" switch is on. It shows the values the automation
// engine holds for the machine the track plays through (the track's filter, when that
// filter is the engine's target): one stepped line per automated value over the
// track's clips, the line of the values being written while the engine records, and a
// label in the track's name panel that says how many values are automated.
//
// Values between 0 and 1 (a plug-in's parameters) are drawn on that scale; any other
// value on the scale of the lowest and highest value of its own events.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/views/TrackAutomationView.h"
#include "mixer/AutomationEvent.h"

class EditEngine;
class TestAutomation;
class VTrack;

class AutomationCurveView : public TrackAutomationView {
 public:
  /// The colours of the values' lines, taken in turn by the values in key order.
  static constexpr uint32_t kCurveColours[4] = {0xFFFFC040, 0xFF40E0FF, 0xFFFF60C0, 0xFF80FF60};

  /// `track` holds the view (it outlives it); `automation` lives for the process.
  AutomationCurveView(const VTrack* track, const TestAutomation* automation);
  const char* GetClassName() const override { return "AutomationCurveView"; }

  bool Draw(VDrawer& drawer, const DRect& rect, const SAMPLE64& start, const SAMPLE64& end,
            const SAMPLE64& currentTime) override;
  /// The times are the window start, the window end and the current time; while the
  /// engine records, the lines are drawn up to the current time.
  bool DrawLive(VDrawer& drawer, const DRect& rect, const LiveAutomationArgs& args, const FontHandle& font) override;
  bool DrawLabel(VDrawer& drawer, const DRect& rect, const FontHandle& font) override;

  /// The events of the track's machine (none when the engine plays into another one).
  std::vector<AutomationEvent> TrackEvents() const;
  /// "No automation", "Automation: 1 value", "Automation: N values".
  std::u16string LabelText() const;

 private:
  bool DrawCurves(VDrawer& drawer, const DRect& rect, const SAMPLE64& start, const SAMPLE64& end,
                  const SAMPLE64& stop) const;

  const VTrack* m_track;
  const TestAutomation* m_automation;
};

/// Gives every track of the engine an automation view (`on`) or takes the views given
/// here away (off); other views a track holds are left. True when any track changed.
bool ShowAutomationViews(EditEngine& engine, const TestAutomation* automation, bool on);
