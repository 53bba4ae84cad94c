// The tracks' automation views: the stepped lines of the automation engine's values for
// the machine a track plays through, the lines written while the engine records, the
// label under the track's name, and the switch that gives every track its view.
#include "gui/views/AutomationCurveView.h"

#include <gtest/gtest.h>

#include <memory>

#include "gui/views/TimelineDrawing.h"
#include "gui/views/tests/RecordingDrawer.h"
#include "mixer/StudioModelEditAdapter.h"
#include "mixer/TestAutomation.h"
#include "mixer/VAutomatableMachine.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/TrackFilter.h"

namespace {

SAMPLE64 At(int64_t samples) { return SAMPLE64(samples); }

/// A plug-in as a track holds it: a filter whose values automation sets.
class AutomatedFilter : public VAutomatableMachine, public TrackFilter {
 public:
  const char* GetClassName() const override { return "AutomatedFilter"; }
  void SetAutomatedValue(int64_t, float) override {}
  bool Process(void*, void*, const SAMPLE64&, int32_t, int32_t) override { return true; }
};

/// An audio track playing through a filter that the automation engine plays into.
struct AutomatedTrack {
  AutomatedTrack() {
    track->SetFilter(Ptr<VObject>(filter));
    automation.SetTarget(Ptr<VAutomatableMachine>(filter));
    automation.SetMode(2);  // records and plays
  }
  void Record(int64_t key, int64_t time, float newValue, float oldValue) {
    now = At(time);
    automation.RecordEvent(key, newValue, oldValue);
  }
  SAMPLE64 now = At(0);
  TestAutomation automation{[this] { return now; }};
  Ptr<AutomatedFilter> filter{new AutomatedFilter()};
  Ptr<AudioTrack> track{new AudioTrack()};
  AutomationCurveView view{track.get(), &automation};
};

/// The lines drawn in one colour, as (x1, y1, x2, y2).
std::vector<DRect> LinesIn(const RecordingDrawer& drawer, uint32_t colour) {
  std::vector<DRect> lines;
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "line" && op.colour == colour) lines.push_back(op.rect);
  return lines;
}

/// An automation view that the display switch did not give.
class ForeignView : public TrackAutomationView {
 public:
  bool Draw(VDrawer&, const DRect&, const SAMPLE64&, const SAMPLE64&, const SAMPLE64&) override { return false; }
  bool DrawLive(VDrawer&, const DRect&, const LiveAutomationArgs&, const FontHandle&) override { return false; }
  bool DrawLabel(VDrawer&, const DRect&, const FontHandle&) override { return false; }
};

}  // namespace

// A 104-pixel track draws values from y 101 (lowest) to 2 (highest): 0.25 at 76, 0.5 at
// 51, 0.75 at 27; a value of its own scale (20..40) from 101 to 2.
TEST(AutomationCurveView, ValuesAreSteppedLinesFromTheValueBeforeTheWindow) {
  AutomatedTrack a;
  a.Record(7, 2000, 0.75f, 0.25f);
  a.Record(7, 6000, 0.5f, 0.75f);
  a.Record(7, 20000, 1.0f, 0.5f);  // after both windows
  a.Record(9, 4000, 40.0f, 20.0f);
  const DRect rect{0, 0, 1000, 104};
  struct Case {
    int64_t start, end;
    std::vector<DRect> first, second;
  } cases[] = {
      // From the replaced value of the first event, up at 2000 and down at 6000.
      {0, 10000,
       {{0, 76, 200, 76}, {200, 76, 200, 27}, {200, 27, 600, 27}, {600, 27, 600, 51}, {600, 51, 1000, 51}},
       {{0, 101, 400, 101}, {400, 101, 400, 2}, {400, 2, 1000, 2}}},
      // A window that starts after an event starts from that event's value.
      {3000, 13000, {{0, 27, 300, 27}, {300, 27, 300, 51}, {300, 51, 1000, 51}},
       {{0, 101, 100, 101}, {100, 101, 100, 2}, {100, 2, 1000, 2}}},
      // After the last event of a value: its value across the window.
      {7000, 12000, {{0, 51, 1000, 51}}, {{0, 2, 1000, 2}}},
  };
  for (const Case& c : cases) {
    RecordingDrawer drawer;
    EXPECT_TRUE(a.view.Draw(drawer, rect, At(c.start), At(c.end), At(0))) << c.start;
    EXPECT_EQ(LinesIn(drawer, AutomationCurveView::kCurveColours[0]), c.first) << c.start;
    EXPECT_EQ(LinesIn(drawer, AutomationCurveView::kCurveColours[1]), c.second) << c.start;
  }
  // An empty window, or one given backwards, draws nothing instead of dividing by zero.
  RecordingDrawer drawer;
  EXPECT_FALSE(a.view.Draw(drawer, rect, At(5000), At(5000), At(0)));
  EXPECT_FALSE(a.view.Draw(drawer, rect, At(9000), At(5000), At(0)));
  EXPECT_TRUE(drawer.ops.empty());
}

TEST(AutomationCurveView, OnlyTheTrackOfTheEnginesMachineShowsItsValues) {
  AutomatedTrack a;
  EXPECT_EQ(a.view.LabelText(), u"No automation");
  a.Record(1, 1000, 0.5f, 0.0f);
  EXPECT_EQ(a.view.LabelText(), u"Automation: 1 value");
  a.Record(2, 1500, 0.5f, 0.0f);
  a.Record(2, 2500, 0.7f, 0.5f);
  EXPECT_EQ(a.view.LabelText(), u"Automation: 2 values");

  // The label: under the name in the text font, the small font under 20 pixels, none
  // at 14 pixels.
  TrackSnapshot snapshot;
  snapshot.track = Ptr<VTrack>(a.track);
  snapshot.automationView = Ptr<TrackAutomationView>(new AutomationCurveView(a.track.get(), &a.automation));
  for (const int height : {40, 19, 14}) {
    RecordingDrawer drawer;
    const bool drawn = DrawTrackAutomationLabel(drawer, snapshot, DRect{0, 100, 130, 100 + height});
    EXPECT_EQ(drawn, height > 14) << height;
    EXPECT_EQ(drawer.HasText(u"Automation: 2 values"), height > 14) << height;
  }

  // Another track, or the engine playing into another machine: nothing of these values.
  Ptr<AudioTrack> other(new AudioTrack());
  AutomationCurveView otherView(other.get(), &a.automation);
  EXPECT_EQ(otherView.LabelText(), u"No automation");
  RecordingDrawer drawer;
  EXPECT_FALSE(otherView.Draw(drawer, DRect{0, 0, 100, 50}, At(0), At(3000), At(0)));
  a.automation.SetTarget(Ptr<VAutomatableMachine>(new AutomatedFilter()));
  EXPECT_EQ(a.view.LabelText(), u"No automation");
  EXPECT_FALSE(a.view.Draw(drawer, DRect{0, 0, 100, 50}, At(0), At(3000), At(0)));
  EXPECT_TRUE(drawer.ops.empty());
}

TEST(AutomationCurveView, LiveLinesAreDrawnWhileRecordingUpToTheCurrentTime) {
  AutomatedTrack a;
  a.Record(3, 2000, 1.0f, 0.0f);
  a.Record(3, 8000, 0.0f, 1.0f);
  LiveAutomationArgs args;
  args.times[0] = At(0);
  args.times[1] = At(10000);
  args.times[2] = At(5000);
  const FontHandle font;
  const uint32_t colour = AutomationCurveView::kCurveColours[0];
  {
    RecordingDrawer drawer;  // playing back: nothing is being written
    EXPECT_FALSE(a.view.DrawLive(drawer, DRect{0, 0, 100, 24}, args, font));
  }
  a.automation.SetMode(1);
  {
    RecordingDrawer drawer;
    EXPECT_TRUE(a.view.DrawLive(drawer, DRect{0, 0, 100, 24}, args, font));
    const std::vector<DRect> lines = LinesIn(drawer, colour);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().right, 50);  // stops at the current time; the event at 8000 waits
    EXPECT_EQ(lines.size(), 3u);
  }
  {
    RecordingDrawer drawer;  // no window given
    args.times[0] = SAMPLE64::Undefined();
    EXPECT_FALSE(a.view.DrawLive(drawer, DRect{0, 0, 100, 24}, args, font));
  }
}

TEST(AutomationCurveView, TheDisplaySwitchGivesEveryTrackAViewAndTakesOnlyItsOwn) {
  std::unique_ptr<EditEngineStudio> studio = MakeStudioModelEditAdapter();
  EditEngineStudio::Install(studio.get());
  HeadlessUI ui;
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Automation";
    ASSERT_TRUE(engine.NewProject(info));
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    TestAutomation automation;
    // The second track already shows a view of another kind: it keeps it.
    const Ptr<VObject> other(new ForeignView());
    engine.GetTrack(1)->SetAutomationView(other);

    EXPECT_FALSE(ShowAutomationViews(engine, &automation, false));
    EXPECT_TRUE(ShowAutomationViews(engine, &automation, true));
    EXPECT_NE(dynamic_cast<AutomationCurveView*>(engine.GetTrack(0)->GetAutomationView().get()), nullptr);
    EXPECT_EQ(engine.GetTrack(1)->GetAutomationView().get(), other.get());
    EXPECT_FALSE(ShowAutomationViews(engine, &automation, true));  // nothing new
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    EXPECT_TRUE(ShowAutomationViews(engine, &automation, true));  // a new track gets its own
    EXPECT_TRUE(engine.GetTrack(2)->GetAutomationView());

    EXPECT_TRUE(ShowAutomationViews(engine, &automation, false));
    EXPECT_FALSE(engine.GetTrack(0)->GetAutomationView());
    EXPECT_FALSE(engine.GetTrack(2)->GetAutomationView());
    EXPECT_EQ(engine.GetTrack(1)->GetAutomationView().get(), other.get());
  }
  SetGlobalUI(nullptr);
  EditEngineStudio::Install(nullptr);
}
