// The level meter and the meter section: dB to lit segments, the colour zones, the
// geometry of a meter and of a row of them, and what a display cycle draws on a surface
// through the surface drawer (the bar rising at once, falling one segment each 32 ms).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/tests/LogCapture.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CBargraph.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CMeterSection.h"
#include "gui/draw/testing/GuiTest.h"

namespace {

TEST(CBargraph, LevelsLightTheSegmentsOfTheMarkTable) {
  CBargraph::ResetMarks();
  struct Case {
    double db;
    int segments;
    int lit;
  } cases[] = {
      {-10.0, 100, 74},  // at the -10 mark, 75 % of 101
      {-7.5, 100, 80},   // half way from -10 (75 %) to -5 (88 %): 81.5 %
      {3.0, 100, 100},   {0.0, 100, 100},  {-50.0, 100, 1},  // the first mark's own position, 2 %
      {-50.5, 100, -1},  // below the scale: no level
      {-60.0, 100, -1},  {-20.0, 40, 19},  // 49 % of 40 / 101 * 100
      {std::numeric_limits<double>::quiet_NaN(), 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.db << " dB over " << c.segments);
    EXPECT_EQ(CBargraph::SegmentsForLevel(c.db, c.segments), c.lit);
  }
}

TEST(CBargraph, ZonesFollowTheSixthAndSeventhMarksUntilBoundariesAreSet) {
  CBargraph::ResetMarks();
  int mid = 0, high = 0;
  CBargraph::GetZoneBoundaries(mid, high);
  EXPECT_EQ(mid, -1);
  EXPECT_EQ(high, -1);
  struct Case {
    int segment;
    int zone;
  } cases[] = {{1, 0}, {75, 0}, {76, 1}, {88, 1}, {89, 2}, {100, 2}};
  for (const Case& c : cases) EXPECT_EQ(CBargraph::ZoneOf(c.segment, 100), c.zone) << c.segment;
  CBargraph meter;
  meter.SetRectPercent(50, 50, 50, 100);
  meter.Layout(DRect{0, 0, 20, 201});
  EXPECT_EQ(meter.SegmentColour(76, true), 0xFFD2EB32u);
  EXPECT_EQ(meter.SegmentColour(89, true), 0xFFEB3232u);
  EXPECT_EQ(meter.SegmentColour(89, false), 0xFF3C0F0Fu);
  EXPECT_EQ(meter.SegmentColour(10, false), 0xFF0F3C0Fu);
}

TEST(CBargraph, LayoutPlacesTheBarAndTheAreaItMayPaint) {
  CBargraph meter;
  meter.SetRectPercent(50, 50, 10, 50);
  meter.SetLabel(u"12345678901234567890", CBargraph::kLabelsLeft | CBargraph::kLabelBox, 3);
  meter.Layout(DRect{100, 10, 300, 210});
  // 200 x 200: centred at (200, 110), 20 wide and 100 high.
  EXPECT_EQ(meter.Left(), 190);
  EXPECT_EQ(meter.Right(), 210);
  EXPECT_EQ(meter.Top(), 60);
  EXPECT_EQ(meter.Baseline(), 159);
  EXPECT_EQ(meter.GetSegmentCount(), 49);
  EXPECT_EQ(meter.CentreX(), 200);
  EXPECT_EQ(meter.GetLabelText().size(), 16u);
  const DRect area = meter.GetLabelArea();
  EXPECT_EQ(area.left, 163);    // labels on the left: 27 pixels
  EXPECT_EQ(area.right, 217);   // no labels on the right: 7
  EXPECT_EQ(area.top, 56);      // no room above: 4
  EXPECT_EQ(area.bottom, 177);  // the label box: 18 below the baseline
  // The area never leaves the section.
  meter.SetRectPercent(5, 50, 10, 98);
  meter.Layout(DRect{0, 0, 200, 200});
  EXPECT_EQ(meter.GetLabelArea().left, 0);
  EXPECT_EQ(meter.GetLabelArea().bottom, 200);
}

/// A meter of 100 segments on a surface, drawn through the surface drawer.
class MeterOnSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    CBargraph::ResetMarks();
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_TRUE(m_display.CreateSurface(16, 16, kRenderTarget));
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_display);
    ASSERT_NE(m_device, nullptr);
    ASSERT_TRUE(m_target.CreateSurface(40, 220, kRenderTarget));
    m_target.Fill(0xFF000000, nullptr);
    m_drawer = Ptr<CDirectXDrawer>(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), false));
    meter.SetRectPercent(50, 50, 50, 100);
    meter.Layout(DRect{0, 0, 40, 201});
    ASSERT_EQ(meter.GetSegmentCount(), 100);
  }
  void Cycle() {
    ASSERT_TRUE(m_drawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, nullptr));
    meter.DrawLevel(*m_drawer);
    m_drawer->DrawLines();
    m_drawer->ReleaseSurface();
  }
  /// The colour segment i shows at the bar's middle.
  uint32_t Segment(int i) const {
    return m_target.Surface()->pixels.Pixel(meter.CentreX(), meter.Baseline() - 2 * i) | 0xFF000000u;
  }
  int LitOnSurface() const {
    int lit = 0;
    for (int i = 1; i <= meter.GetSegmentCount(); ++i) lit += Segment(i) == meter.SegmentColour(i, true) ? 1 : 0;
    return lit;
  }

  DSurface m_display, m_target;
  Ptr<CAccelDrawing_DirectX7> m_device;
  Ptr<CDirectXDrawer> m_drawer;
  CBargraph meter;
};

TEST_F(MeterOnSurface, ALevelLightsAtOnceAndFallsOneSegmentEach32Milliseconds) {
  ManualClock& clock = GuiTestClock();
  meter.Reset();
  meter.SetLevelDb(-10.0);
  Cycle();
  EXPECT_EQ(meter.GetLitCount(), 74);
  EXPECT_EQ(LitOnSurface(), 74);
  EXPECT_EQ(Segment(75), 0xFF000000u);  // never drawn: the cycle draws only what changes
  // -60 dB gives no level: the bar falls by the time gone, one segment each 32 ms.
  clock.AdvanceMilliseconds(100);
  meter.SetLevelDb(-60.0);
  Cycle();
  EXPECT_EQ(meter.GetLitCount(), 71);
  EXPECT_EQ(LitOnSurface(), 71);
  EXPECT_EQ(Segment(72), meter.SegmentColour(72, false));
  // A falling bar stops at the level it is given, however long the cycle took.
  clock.AdvanceMilliseconds(1000);
  meter.SetLevelSegments(60);
  Cycle();
  EXPECT_EQ(meter.GetLitCount(), 60);
  EXPECT_EQ(LitOnSurface(), 60);
  // Rising again is at once; +3 dB lights all.
  meter.SetLevelDb(3.0);
  Cycle();
  EXPECT_EQ(LitOnSurface(), 100);
}

TEST_F(MeterOnSurface, APeakAboveTheBarIsHeldAndMovedOn) {
  meter.Reset();
  meter.SetLevelSegments(20);
  meter.SetPeakSegment(50);
  Cycle();
  EXPECT_EQ(Segment(50), meter.SegmentColour(50, true));
  EXPECT_EQ(meter.GetShownPeak(), 50);
  meter.SetLevelSegments(20);
  meter.SetPeakSegment(40);
  Cycle();
  EXPECT_EQ(Segment(50), meter.SegmentColour(50, false));  // the old peak goes dark
  EXPECT_EQ(Segment(40), meter.SegmentColour(40, true));
}

TEST_F(MeterOnSurface, DrawAllShowsTheBackgroundEverySegmentAndTheScale) {
  meter.SetLabel(u"3", CBargraph::kLabelsLeft | CBargraph::kTicksLeft | CBargraph::kLabelBox, 2);
  meter.SetRectPercent(50, 50, 50, 80);
  meter.Layout(DRect{0, 0, 40, 220});
  m_target.Fill(0xFF808080, nullptr);
  meter.Reset();
  ASSERT_TRUE(m_drawer->SetCurrentSurface(DrawerTarget{nullptr, m_target.Surface()}, nullptr));
  meter.DrawAll(*m_drawer);
  m_drawer->ReleaseSurface();
  EXPECT_EQ(Segment(1), meter.SegmentColour(1, false));
  EXPECT_EQ(Segment(meter.GetSegmentCount()), meter.SegmentColour(meter.GetSegmentCount(), false));
  const DRect area = meter.GetLabelArea();
  // The gaps between segments are the black background; beyond the area nothing is drawn.
  EXPECT_EQ(m_target.Surface()->pixels.Pixel(meter.CentreX(), meter.Baseline() - 3) | 0xFF000000u, 0xFF000000u);
  ASSERT_LT(area.right, 40);
  EXPECT_EQ(m_target.Surface()->pixels.Pixel(area.right, 100) | 0xFF000000u, 0xFF808080u);
}

TEST(CMeterSection, LaysOutMetersAcrossTheRectangle) {
  LogCapture log;
  CMeterSection section;
  const DRect five{0, 0, 500, 100};
  ASSERT_TRUE(section.Setup(1, &five, 50.0));
  EXPECT_NEAR(section.Meter(0).CentreXPercent(), 50.0, 1e-9);
  EXPECT_NEAR(section.Meter(0).WidthPercent(), 54.36, 1e-9);
  EXPECT_EQ(section.Meter(0).GetFlags(), 35);
  // Three meters: labels from 1, the scale labels on the first's left and the last's right.
  const DRect wide{10, 20, 610, 220};
  ASSERT_TRUE(section.Setup(3, &wide, 50.0));
  struct Case {
    int style;
    const char16_t* label;
    int channel;
  } cases[] = {{35, u"1", 0}, {34, u"2", 1}, {38, u"3", 2}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(section.Meter(i).GetFlags(), cases[i].style) << i;
    EXPECT_EQ(section.Meter(i).GetLabelText(), cases[i].label) << i;
    EXPECT_EQ(section.Meter(i).GetChannel(), cases[i].channel) << i;
    EXPECT_EQ(section.Meter(i).GetMode(), 32);
  }
  EXPECT_LT(section.Meter(0).Right(), section.Meter(1).Left());
  EXPECT_GE(section.Meter(0).Left(), 10);
  EXPECT_TRUE(section.HitTest(DPoint{10, 20}));
  EXPECT_FALSE(section.HitTest(DPoint{610, 20}));
  // Refusals keep the layout there was: too many meters, no rectangle, no width.
  EXPECT_FALSE(section.Setup(193, &five, 50.0));
  EXPECT_TRUE(log.Contains("CMeterSection::Setup - The max number of meters currently supported is 192"));
  EXPECT_FALSE(section.Setup(2, nullptr, 50.0));
  EXPECT_TRUE(log.Contains("CMeterSection::Setup - A valid rect pointer must be passed"));
  const DRect none{40, 0, 40, 100};
  EXPECT_FALSE(section.Setup(2, &none, 50.0));
  EXPECT_EQ(section.Count(), 3);
  EXPECT_EQ(section.Rect().right, 610);
  // Levels outside the meters in use do nothing.
  section.SetLevel(192, 0.0);
  section.SetLevel(-1, 0.0);
  EXPECT_TRUE(section.Setup(0, &five, 50.0));
  EXPECT_EQ(section.Count(), 0);
}

}  // namespace
