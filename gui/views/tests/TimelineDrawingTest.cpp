// Timeline drawing: geometry and hit tests, colour sets, rulers, fades, clips, track
// chrome, band marks, the stale-list stop, and whole pictures against reviewed ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cmath>

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/tests/LogCapture.h"
#include "gui/draw/Assets.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/QtPixels.h"
#include "gui/views/AutomationCurveView.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/FadeDrawing.h"
#include "gui/views/TimeRuler.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TrackAutomationView.h"
#include "gui/views/TrackGeometry.h"
#include "gui/views/tests/RecordingDrawer.h"
#include "media/store/MediaGuid.h"
#include "mixer/TestAutomation.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/GroupClip.h"
#include "timeline/model/LinearDissolve.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/TrackFilter.h"
#include "timeline/model/VideoClip.h"

namespace {

SAMPLE64 S(int64_t samples) { return SAMPLE64(samples); }

// Tests compare plain clip bodies with this colour. The media id must not be empty, because
// ClipFillColour gives a clip without one a colour of its own.
Ptr<SimpleClip> MakeClip(int64_t start, int64_t length, const char16_t* name, int16_t layer = 0) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(S(start));
  clip->SetDuration(S(length));
  clip->SetName(name);
  clip->SetLayer(layer);
  clip->SetColour(0xFF4080C0);
  clip->SetStoredMediaGuid(MediaGuid(1, 2));
  return clip;
}

/// Restores Preset 1 and the default switches after each test.
class TimelineDrawing : public ::testing::Test {
 protected:
  // The colours and switches are shared by the whole process, so what one test sets would reach
  // the next. Only these four switches are put back; a test that changes another, such as
  // profilesDoubleSided or the profile size limits, resets it itself.
  void TearDown() override {
    SetDrawingColours(MakeTrackViewColours(1));
    DrawingSwitches& s = ActiveDrawingSwitches();
    s.showLayerInformation = false;
    s.viewProfilesInClip = true;
    s.playheadOverClips = true;
    s.showGroupEditInformation = true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry and hit tests

TEST_F(TimelineDrawing, TrackRectanglesShareTheAreaBelowTheRulerBand) {
  // Rows get the whole-number share of the height and the last one takes the rest. With 150
  // pixels, 17 go to the band and 133 / 2 = 66 to the first track, 17 to 82; the second gets 67,
  // 83 to 149. A bottom is the last pixel of its row, so neighbours do not share a line.
  struct Case {
    int height, tracks, index, top, bottom;
  } cases[] = {
      {100, 3, 0, 0, 32}, {100, 3, 1, 33, 65}, {100, 3, 2, 66, 99},  // the last row ends at bottom - 1
      {149, 1, 0, 0, 148},                                            // no band under 150 pixels
      {150, 1, 0, 17, 149}, {150, 2, 0, 17, 82}, {150, 2, 1, 83, 149},
  };
  for (const Case& c : cases) {
    const DRect r = GetTrackRect(DRect{0, 0, 300, c.height}, c.index, c.tracks);
    EXPECT_EQ(r.top, c.top) << c.height << " " << c.index;
    EXPECT_EQ(r.bottom, c.bottom) << c.height << " " << c.index;
  }
  EXPECT_EQ(RulerBandHeight(149), 0);
  EXPECT_EQ(RulerBandHeight(150), 17);
}

// The undefined times make the call use the recorded view: 10000 samples over 1000 pixels, so x =
// 500 is sample 5000. At a height of 150 the band takes the top 17 pixels, and y = 5 falls into
// it.
TEST_F(TimelineDrawing, PointToPositionFindsBandTracksLayersAndTime) {
  RecordedView view{S(0), S(10000), 1000, 150};
  const auto info = [](int32_t) { return TrackHitInfo{true, 2, false}; };
  TimelineHit hit = PointToPosition(500, 5, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, 3, true, info);
  EXPECT_EQ(hit.track, 0);
  EXPECT_EQ(hit.layer, kBandLayer);
  EXPECT_EQ(hit.time, S(5000));
  hit = PointToPosition(10, 400, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, 3, true, info);
  EXPECT_EQ(hit.track, 2);  // below the last track: the last track, layer 0
  EXPECT_EQ(hit.layer, 0);
  // Two layers shown in three rows of a 133/3-pixel track: top row layer 2, bottom row 0.
  view.height = 100;
  // At a height of 100 there is no band, so the single track has all 100 pixels, in three rows of
  // about 33. Rows count from the bottom: y = 2 lies in row 2 and y = 95 in row 0.
  hit = PointToPosition(0, 2, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, 1, true, info);
  EXPECT_EQ(hit.layer, 2);
  hit = PointToPosition(0, 95, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, 1, true, info);
  EXPECT_EQ(hit.layer, 0);
  hit = PointToPosition(0, 95, SAMPLE64::Undefined(), SAMPLE64::Undefined(), view, 1, false, info);
  EXPECT_EQ(hit.layer, 2);  // layer information off: the layer count
  // Nothing recorded yet: track 0, layer 0, the given start.
  hit = PointToPosition(50, 50, S(77), S(99), RecordedView{}, 3, true, info);
  EXPECT_EQ(hit.track, 0);
  EXPECT_EQ(hit.layer, 0);
  EXPECT_EQ(hit.time, S(77));
}

// Start and end of the window are equal here, so the scale would divide by zero. Each of the three
// conversions has its own answer: no point, the given offset of 3, or the start time.
TEST_F(TimelineDrawing, AnEmptyWindowGivesNoPositionInsteadOfDividingByZero) {
  DPoint point{-7, -7};
  EXPECT_FALSE(PositionToPoint(point, 0, 0, S(100), S(50), S(50), DRect{0, 0, 200, 100}, 1, 10.0));
  EXPECT_EQ(point.x, -7);
  EXPECT_EQ(TimeToX(S(100), S(50), S(50), 3, 200), 3);
  const TimelineHit hit = PointToPosition(40, 50, S(50), S(50), RecordedView{S(50), S(50), 200, 100}, 1, false,
                                          [](int32_t) { return TrackHitInfo{}; });
  EXPECT_EQ(hit.time, S(50));
}

TEST_F(TimelineDrawing, PositionToPointGivesRowCentresAndNegativeXBeforeTheWindow) {
  DPoint point;
  // Sample 600 is half way through the window 100 to 1100, so x is 50. The area ends at pixel 89;
  // layer 1 lies one row of 30 above the bottom row, and half a row more gives its centre: 89 - 30
  // - 15 = 44.
  ASSERT_TRUE(PositionToPoint(point, 0, 1, S(600), S(100), S(1100), DRect{0, 0, 100, 90}, 1, 30.0));
  EXPECT_EQ(point.x, 50);
  EXPECT_EQ(point.y, int(89 - 30 - 15));
  // Sample 0 lies 100 before the window, 10 pixels to the left. The result is not clipped to the
  // area, so a caller has to expect points outside it.
  ASSERT_TRUE(PositionToPoint(point, 0, 0, S(0), S(100), S(1100), DRect{0, 0, 100, 90}, 1, 30.0));
  EXPECT_EQ(point.x, -9);  // int(0.5 - 10) truncates toward zero
  LogCapture log;
  point = DPoint{3, 4};
  EXPECT_FALSE(PositionToPoint(point, 2, 0, S(0), S(100), S(1100), DRect{0, 0, 100, 90}, 2, 30.0));
  EXPECT_EQ(point.x, 3);
  EXPECT_TRUE(log.Contains("EditEngine::PositionToPoint - requested a point for a track that is not displayed"));
}

// ---------------------------------------------------------------------------------------
// Colour sets

TEST_F(TimelineDrawing, PresetsInstallTheirColoursAndANullSetChangesNothing) {
  SetDrawingColours(MakeTrackViewColours(4));
  EXPECT_EQ(ActiveDrawingColours().selectedClipColour, 0xFFEC668Cu);
  EXPECT_EQ(ActiveDrawingColours().playheadShadowColour, 0x96000000u);  // a dark shadow line
  EXPECT_EQ(ActiveDrawingColours().profileAlpha, 130);
  EXPECT_STREQ(GetDrawingColours()->GetClassName(), "EditEngineDrawingColours4");
  LogCapture log;
  // A null set is refused with a log message and the former set stays active, so the drawing code
  // goes on with the colours it had.
  SetDrawingColours(Ptr<EditEngineDrawingColours>());
  EXPECT_TRUE(log.Contains("EditEngine::SetDrawingColours - Invalid newColours given"));
  EXPECT_EQ(ActiveDrawingColours().selectedClipColour, 0xFFEC668Cu);
  for (int preset : {1, 2, 3}) {
    SetDrawingColours(MakeTrackViewColours(preset));
    EXPECT_EQ(ActiveDrawingColours().playheadShadowColour, 0u) << preset;  // transparent
  }
  EXPECT_EQ(ActiveDrawingColours().trackTextColour, 0xFFE6E6E6u);
  SetDrawingColours(MakeTrackViewColours(2));
  EXPECT_EQ(ActiveDrawingColours().trackColour, 0xFF000000u);
  EXPECT_EQ(ActiveDrawingColours().currentTrackColour, 0xFFA5C8E6u);
  // The skins page offers 1..3: a stored 4 (or 0, no selection) gives Preset 1 there.
  EXPECT_STREQ(MakeSkinPageColours(4)->GetClassName(), "EditEngineDrawingColours");
  EXPECT_STREQ(MakeSkinPageColours(0)->GetClassName(), "EditEngineDrawingColours");
  // A number with no preset of its own falls back to Preset 1, whose class has no number in its
  // name.
  EXPECT_STREQ(MakeTrackViewColours(9)->GetClassName(), "EditEngineDrawingColours");
}

TEST_F(TimelineDrawing, SwitchesFollowTheEditorSettings) {
  const EditorSettings saved = g_editorSettings;
  g_editorSettings.tracksShowLayerInformation = 0;
  g_editorSettings.playHeadIsOverClips = 0;
  LoadDrawingSwitches(nullptr);
  EXPECT_TRUE(ActiveDrawingSwitches().playheadOverClips);  // layer information off: always over the clips
  g_editorSettings.tracksShowLayerInformation = 1;
  LoadDrawingSwitches(nullptr);
  EXPECT_FALSE(ActiveDrawingSwitches().playheadOverClips);
  EXPECT_TRUE(ActiveDrawingSwitches().showLayerInformation);
  // A higher accuracy lowers the smallest clip size that still gets a profile: 15 x 15 pixels at
  // 50, but 5 high and 3 wide at 100.
  ApplyDrawingAccuracy(50);
  EXPECT_EQ(ActiveDrawingSwitches().minClipHeightForProfile, 15);
  EXPECT_EQ(ActiveDrawingSwitches().minClipWidthForProfile, 15);
  ApplyDrawingAccuracy(100);
  EXPECT_EQ(ActiveDrawingSwitches().minClipHeightForProfile, 5);
  EXPECT_EQ(ActiveDrawingSwitches().minClipWidthForProfile, 3);
  g_editorSettings = saved;
  LoadDrawingSwitches(nullptr);
  // TearDown does not cover these two limits, so they are set back here by hand.
  ActiveDrawingSwitches().minClipHeightForProfile = 11;
  ActiveDrawingSwitches().minClipWidthForProfile = 11;
}

// ---------------------------------------------------------------------------------------
// Rulers

TEST_F(TimelineDrawing, LabelSlotsAre145PixelsApart) {
  VTimeLine ruler;
  ruler.PrepareLabelSlots(DRect{0, 0, 145, 17});
  ASSERT_EQ(ruler.GetLabelSlots().size(), 1u);
  // A slot sits at the middle of its 145 pixels: 145 / 2 = 72. A width of 144 has no room for even
  // one, and 1000 / 145 gives 6 whole slots, the last centred at 72 + 725 = 797.
  EXPECT_EQ(ruler.GetLabelSlots()[0].x, 72);
  ruler.PrepareLabelSlots(DRect{0, 0, 144, 17});
  EXPECT_TRUE(ruler.GetLabelSlots().empty());
  ruler.PrepareLabelSlots(DRect{0, 0, 1000, 17});
  EXPECT_EQ(ruler.GetLabelSlots().size(), 6u);
  EXPECT_EQ(ruler.GetLabelSlots()[5].x, 72 + 145 * 5);
}

TEST_F(TimelineDrawing, AFootIsSixteenFramesAt35mmAndFortyAt16mm) {
  FeetAndFramesTimeline film35(true), film16(false);
  film35.SetRange(S(0), S(480000));
  film16.SetRange(S(0), S(480000));
  EXPECT_EQ(film35.FramesPerFoot(), 16);
  EXPECT_EQ(film16.FramesPerFoot(), 40);
  EXPECT_NEAR(film35.GetTicks()->mediumInterval / film35.GetTicks()->smallInterval, 16.0, 1e-9);
  EXPECT_NEAR(film16.GetTicks()->mediumInterval / film16.GetTicks()->smallInterval, 40.0, 1e-9);
}

TEST_F(TimelineDrawing, CloseTicksAreSkippedAndLabelsNeverShareASlot) {
  VTimeLine ruler;
  RecordingDrawer drawer;
  FontHandle font = MakeLogicalFont("Tahoma", 9);
  // 0.1 s ticks 1 pixel apart: no small ticks; 1 s ticks 10 pixels apart: not drawn.
  ruler.SetRange(S(0), S(44100 * 100));
  ruler.Draw(drawer, DRect{0, 0, 1000, 17}, &font, false, nullptr);
  int longLines = 0;
  // An upright line over the full 17 pixels marks a long tick. Shorter ticks have another top or
  // bottom, so they are not counted.
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "line" && op.rect.top == 0 && op.rect.bottom == 17 && op.rect.left == op.rect.right) ++longLines;
  EXPECT_EQ(longLines, 3 * 10);  // the 10 s ticks up to the right edge, three lines each
  EXPECT_LE(drawer.Count("text"), 6);
  // Labels sit at least a slot apart.
  std::vector<int> xs;
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "text") xs.push_back(op.rect.left);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_GE(std::abs(xs[i] - xs[i - 1]), 52);
}

// Seconds far enough apart for their labels each get one, wherever they fall against
// the slots; closer seconds are labelled no closer than a label's room.
TEST_F(TimelineDrawing, EverySecondWithRoomForItsLabelGetsOne) {
  FontHandle font = MakeLogicalFont("Tahoma", 9);
  // At 75 pixels a second or more, each second has room for its label. At 60 and 40 some seconds
  // go without, and the labels keep at least kRoomLabelSpacing apart.
  const struct {
    int pixelsPerSecond;
    bool everySecond;
  } cases[] = {{90, true}, {120, true}, {75, true}, {60, false}, {40, false}};
  for (const auto& c : cases) {
    HMSFTimeLine ruler;
    RecordingDrawer drawer;
    const int width = 1200;
    // The range is chosen so that a second takes pixelsPerSecond pixels. For 90 it is 48000 * 1200
    // / 90 = 640000 samples, or 13.3 seconds.
    ruler.SetRange(S(0), S(int64_t(48000) * width / c.pixelsPerSecond));
    ruler.Draw(drawer, DRect{0, 0, width, 17}, &font, false, nullptr);
    std::vector<int> xs;
    for (const RecordedOp& op : drawer.ops)
      if (op.kind == "text") xs.push_back(op.rect.left);
    // The check does not rely on labels being drawn from left to right, so the positions are
    // sorted before the gaps are measured. A gap may be one pixel off, because positions are whole
    // pixels.
    std::sort(xs.begin(), xs.end());
    ASSERT_GE(xs.size(), 2u) << c.pixelsPerSecond;
    for (std::size_t i = 1; i < xs.size(); ++i) {
      EXPECT_GE(xs[i] - xs[i - 1], c.everySecond ? c.pixelsPerSecond - 1 : kRoomLabelSpacing) << c.pixelsPerSecond;
      if (c.everySecond) {
        EXPECT_LE(xs[i] - xs[i - 1], c.pixelsPerSecond + 1) << c.pixelsPerSecond << " at " << xs[i];
      }
    }
    // The label of the last second needs 52 pixels before the right edge: (1200 - 52) / 90 gives
    // 12 labels, 120 pixels a second give 9 and 75 give 15.
    if (c.everySecond) {
      // From the first second to the last one whose label fits inside the ruler.
      EXPECT_EQ(int(xs.size()), (width - 52) / c.pixelsPerSecond) << c.pixelsPerSecond;
    }
  }
}

TEST_F(TimelineDrawing, HourMarksAreLightBlue) {
  HMSFTimeLine ruler;
  RecordingDrawer drawer;
  SAMPLE64 before;
  // The range is four minutes around one full hour, so exactly one hour mark falls into it; the
  // count of 3 below is the three lines of that mark.
  before.SetHMSF(0, 58, 0, 0, 0, 0);
  SAMPLE64 after;
  after.SetHMSF(1, 2, 0, 0, 0, 0);
  ruler.SetRange(before, after);
  ruler.Draw(drawer, DRect{0, 0, 800, 17}, nullptr, false, nullptr);
  int blue = 0;
  for (const RecordedOp& op : drawer.ops) blue += op.kind == "line" && op.colour == kRulerHourColour ? 1 : 0;
  EXPECT_EQ(blue, 3);
}

// ---------------------------------------------------------------------------------------
// Fades

TEST_F(TimelineDrawing, CrossfadeStepsFollowTheRegionWidth) {
  // The widths 10 and 100 both take 10 steps, and wider regions a tenth of their width, as 250
  // gives 25. Narrower ones take fewer, but a single pixel still gets one.
  struct Case {
    int width, steps;
  } cases[] = {{9, 3}, {101, 10}, {250, 25}, {10, 10}, {100, 10}, {1, 1}};
  for (const Case& c : cases) EXPECT_EQ(CrossfadeSteps(c.width), c.steps) << c.width;
}

TEST_F(TimelineDrawing, DefaultCrossfadeIsTheSquareRootAndHalfARegionStartsHalfWay) {
  FadeRecord shape;  // -30, 50
  // The falling side is the square root of 1 - x. The squares of both gains add up to 1 at each
  // point, so the power stays even through the crossfade.
  for (double x : {0.0, 0.25, 0.5, 1.0}) {
    EXPECT_NEAR(CrossfadeGain(shape, x, false), std::sqrt(x), 1e-9);
    EXPECT_NEAR(CrossfadeGain(shape, x, true), std::sqrt(1.0 - x), 1e-9);
  }
  FadeShape fade;
  fade.start = S(0);
  fade.duration = S(1000);
  // At 0.2 pixels a sample, the samples from 500 to 1000 fill the 100 pixels, which gives the 10
  // steps returned. The gain at the start is sqrt(0.5) = 0.707, so the curve begins at y = int(100
  // - 70.7) = 29.
  RecordingDrawer drawer;
  // The second half of a rising fade over 100 pixels: the curve starts at sqrt(0.5).
  EXPECT_EQ(DrawCrossfadeCurve(drawer, fade, DRect{0, 0, 100, 100}, S(500), S(1000), 0.2, 100.0, false), 10);
  const RecordedOp* first = nullptr;
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "line" && op.colour == kFadeCurveColour) {
      first = &op;
      break;
    }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->rect.bottom, int(100 - std::sqrt(0.5) * 100));
}

TEST_F(TimelineDrawing, APartnerCurveIsDrawnTwoRowsLowerWithLayerInformation) {
  FadeShape fade;
  fade.start = S(0);
  fade.duration = S(1000);
  fade.falling = true;
  // The fade lies on layer 2 and its partner on layer 0, two rows further down. With rows of 20
  // pixels the partner's curve starts from y = 40, clear of the fade's own row.
  fade.layer = 2;
  fade.partnerLayer = 0;
  fade.overlap = S(1000);
  RecordingDrawer off, on;
  DrawCrossfadeCurve(off, fade, DRect{0, 0, 100, 20}, S(0), S(1000), 0.1, 20.0, false);
  DrawCrossfadeCurve(on, fade, DRect{0, 0, 100, 20}, S(0), S(1000), 0.1, 20.0, true);
  int lower = 0;
  for (const RecordedOp& op : on.ops) lower += op.kind == "line" && op.rect.top >= 40 && op.rect.bottom >= 40 ? 1 : 0;
  EXPECT_GT(lower, 5);
  EXPECT_GT(on.ops.size(), off.ops.size());
  LogCapture log;
  RecordingDrawer none;
  // The left edge is 10 and the right 5, so the width is -5. The call logs this and returns before
  // it draws anything.
  DrawFade(none, fade, DRect{10, 0, 5, 20}, S(0), S(1000), 0.1, 20.0, false);
  EXPECT_TRUE(log.Contains("DrawFade(): ERROR width(-5) <0"));
  EXPECT_TRUE(none.ops.empty());
}

// ---------------------------------------------------------------------------------------
// Clips

namespace {

// One pixel a sample makes a clip's times and its pixels the same numbers when the window starts
// at 0. The row ends 100 pixels past the given width, so a clip within that width is not cut at
// the right.
ClipRowGeometry OneRow(int width, int height) {
  ClipRowGeometry g;
  g.pixelsPerSample = 1.0;
  g.rows = 1;
  g.rowHeight = height;
  g.top = 0;
  g.left = 0;
  g.right = width + 100;
  return g;
}

}  // namespace

TEST_F(TimelineDrawing, ClipNamesNeed23PixelsAndTinyClipsAreBars) {
  // At this scale a clip covers one pixel more than it has samples: 21 samples are 22 pixels, one
  // too few for a name, and 22 samples are 23.
  ClipView clip = ReadClipView(Ptr<VClip>(MakeClip(0, 21, u"Dialogue")));
  RecordingDrawer narrow;
  DrawClip(narrow, OneRow(100, 13), 1, clip, kClipNormal, 0xFF000000, S(0), S(1000), false, nullptr, nullptr, false,
           false);
  EXPECT_FALSE(narrow.HasText(u"Dialogue"));  // 22 pixels wide
  clip = ReadClipView(Ptr<VClip>(MakeClip(0, 22, u"Dialogue")));
  RecordingDrawer wide;
  DrawClip(wide, OneRow(100, 13), 1, clip, kClipNormal, 0xFF000000, S(0), S(1000), false, nullptr, nullptr, false,
           false);
  EXPECT_TRUE(wide.HasText(u"Dialogue"));  // 23 pixels wide
  // One sample gives two pixels, too narrow for a border and a name, so a single fill stands for
  // the clip. Its rectangle is still added to rects.
  clip = ReadClipView(Ptr<VClip>(MakeClip(0, 1, u"Dialogue")));
  RecordingDrawer bar;
  std::vector<ClipRectRecord> rects;
  DrawClip(bar, OneRow(100, 13), 1, clip, kClipNormal, 0xFF123456, S(0), S(1000), false, nullptr, &rects, false,
           false);
  ASSERT_EQ(bar.ops.size(), 1u);  // a plain bar in the border colour
  EXPECT_EQ(bar.ops[0].kind, "fill");
  EXPECT_EQ(bar.ops[0].colour, 0xFF123456u);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].insetLeftEdge, 1);
}

TEST_F(TimelineDrawing, LinkGroupsSevenApartShareTheirPicture) {
  // The picture goes by the group number modulo 7: 7 and 14 both have remainder 0, while 6 has a
  // picture of its own.
  EXPECT_STREQ(LinkGroupBitmapName(7), "chain_b.bmp");
  EXPECT_STREQ(LinkGroupBitmapName(14), "chain_b.bmp");
  EXPECT_STREQ(LinkGroupBitmapName(6), "chain_y.bmp");
  Ptr<SimpleClip> made = MakeClip(0, 200, u"Linked");
  made->SetLinkGroup(14);
  ClipView clip = ReadClipView(Ptr<VClip>(made));
  RecordingDrawer drawer;
  DrawClip(drawer, OneRow(300, 40), 1, clip, kClipNormal, 0xFF000000, S(0), S(1000), false, nullptr, nullptr, false,
           false);
  EXPECT_TRUE(drawer.HasPicture("chain_b.bmp"));
}

TEST_F(TimelineDrawing, MutedSelectedClipsAreHalfOpaqueAndNamedInGrey) {
  Ptr<SimpleClip> made = MakeClip(0, 200, u"Muted");
  made->SetMuted(true);
  made->SetSelected(true);
  const ClipView clip = ReadClipView(Ptr<VClip>(made));
  EXPECT_EQ(ClipFillColour(clip, kClipSelected), 0x80F81848u);
  RecordingDrawer drawer;
  DrawClip(drawer, OneRow(300, 40), 1, clip, kClipSelected, 0xFFCEFD2F, S(0), S(1000), false, nullptr, nullptr,
           false, false);
  for (const RecordedOp& op : drawer.ops) {
    if (op.kind == "text") {
      EXPECT_EQ(op.colour, 0xFF646464u);
    }
  }
  EXPECT_EQ(drawer.ops[0].second, 0x80CEFD2Fu);  // the border keeps its colour at half alpha
  Ptr<SimpleClip> orphan = MakeClip(0, 200, u"Orphan");
  // An empty media id marks a clip without a source, and the colour for that goes before the
  // clip's own 0xFF4080C0.
  orphan->SetStoredMediaGuid(MediaGuid());
  EXPECT_EQ(ClipFillColour(ReadClipView(Ptr<VClip>(orphan)), kClipNormal), 0xFFF3F31Du);
}

TEST_F(TimelineDrawing, ProfilesLeaveZeroPeaksEmptyExceptOneSided) {
  const int16_t values[3] = {0, 16384, 0};
  RecordingDrawer two;
  DrawProfileValues(two, DRect{0, 0, 3, 40}, values, 3, 10.0, 0xFFD0D0E0);
  EXPECT_EQ(two.Count("line"), 2);  // the middle column only, with its dark ends
  // TearDown does not reset this switch, so it is turned back on as soon as the one-sided drawing
  // is done.
  ActiveDrawingSwitches().profilesDoubleSided = false;
  RecordingDrawer one;
  DrawProfileValues(one, DRect{0, 0, 3, 40}, values, 3, 10.0, 0xFFD0D0E0);
  ActiveDrawingSwitches().profilesDoubleSided = true;
  EXPECT_EQ(one.Count("pixel"), 2);  // a dot on the bottom line for each zero peak
}

TEST_F(TimelineDrawing, LayeredViewDrawsEveryLayerInItsRowAndStopsOnAChangedList) {
  ActiveDrawingSwitches().showLayerInformation = true;
  Ptr<EditList> list(new EditList());
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(MakeClip(0, 400, u"Bottom"))));
  // The clips overlap from 100 to 400, so the second one goes onto a layer of its own, which makes
  // the two layers checked next.
  ASSERT_TRUE(list->AddClipOnTop(Ptr<VClip>(MakeClip(100, 400, u"Top"))));
  ASSERT_EQ(list->GetLayerCount(), 2);
  RecordingDrawer drawer;
  ClipDrawContext cx;
  cx.drawer = &drawer;
  cx.rect = DRect{0, 0, 1000, 90};
  cx.start = S(0);
  cx.end = S(1000);
  cx.showLayerInformation = true;
  ASSERT_TRUE(DrawEditList(list, cx));
  EXPECT_EQ(drawer.Count("border"), 2);
  // The pass leaves its row layout with the list: one row more than there are layers, so 90 / 3 =
  // 30 pixels each. Passes that come later can place things in the same rows.
  const EditListDrawState state = GetEditListDrawState(list.get());
  EXPECT_EQ(state.rows, 3);
  EXPECT_DOUBLE_EQ(state.rowHeight, 30.0);
  // An edit while the pass draws ends it.
  RecordingDrawer editing;
  // The hook runs inside a fill and raises the list's change count, as an edit from another thread
  // would. The pass notices this before the next clip, so the clip already begun is finished and
  // the second is not drawn.
  editing.onFill = [&] { list->RaiseChangeCount(); };
  cx.drawer = &editing;
  LogCapture log;
  EXPECT_FALSE(DrawEditList(list, cx));
  EXPECT_TRUE(log.Contains("Stale EDL !"));
  EXPECT_EQ(editing.Count("border"), 1);
  ForgetEditListDrawState(list.get());
}

// ---------------------------------------------------------------------------------------
// Track chrome and band marks

TEST_F(TimelineDrawing, TrackChromeColoursBordersNamesAndPlayheads) {
  TrackSnapshot track;
  track.selected = true;
  track.name = u"Dialogue";
  RecordingDrawer drawer;
  DrawTrackBackground(drawer, track, DRect{0, 0, 100, 30}, nullptr, -1, false);
  EXPECT_EQ(drawer.ops[0].colour, ActiveDrawingColours().selectedTrackColour);
  RecordingDrawer small;
  // The return value tells whether the track had room for its details. A height of 14 has none,
  // while 19 is enough.
  EXPECT_FALSE(DrawTrackDetails(small, track, DRect{0, 0, 100, 14}, false, true, false, false, 0));
  EXPECT_TRUE(small.ops.empty());  // a 14-pixel track shows no name
  RecordingDrawer named;
  EXPECT_TRUE(DrawTrackDetails(named, track, DRect{0, 0, 100, 19}, true, true, false, true, 0));
  EXPECT_TRUE(named.HasText(u"Dialogue"));
  // The first track's playhead starts one pixel below its top, the others one above.
  RecordingDrawer first, other;
  DrawTrackPlayhead(first, track, DRect{0, 20, 100, 50}, S(0), S(1000), S(500), true);
  DrawTrackPlayhead(other, track, DRect{0, 20, 100, 50}, S(0), S(1000), S(500), false);
  EXPECT_EQ(first.ops[0].rect.top, 21);
  EXPECT_EQ(other.ops[0].rect.top, 19);
  // A group of three members in a 100-pixel rectangle: three bands of 33 pixels.
  TrackSnapshot group;
  group.group = true;
  group.members.resize(3);
  RecordingDrawer bands;
  // 100 / 3 = 33, so the bands start at 0, 33 and 66 and the last ends at 99; the pixel left over
  // belongs to no band.
  DrawTrackBackground(bands, group, DRect{0, 0, 100, 100}, nullptr, -1, false);
  ASSERT_EQ(bands.Count("fill"), 3);
  EXPECT_EQ(bands.ops[1].rect.top, 33);
  EXPECT_EQ(bands.ops[2].rect.bottom, 99);
  // A link group's top member: the red top border and the top picture 10 pixels tall.
  TrackSnapshot top;
  top.linkGroup = top.linkTop = true;
  RecordingDrawer link;
  const DRect column{0, 0, 8, 10};
  DrawTrackBackground(link, top, DRect{0, 0, 100, 50}, &column, -1, false);
  DrawTrackBorder(link, top, DRect{0, 0, 100, 50}, false, false, true);
  ASSERT_TRUE(link.HasPicture("link group top.bmp"));
  for (const RecordedOp& op : link.ops)
    if (op.name.find("link group top.bmp") != std::string::npos) {
      EXPECT_EQ(op.rect.top, 15);  // int(((50 - 10) / 2) * 0.75)
      EXPECT_EQ(op.rect.Height(), 10);
    }
  bool red = false;
  for (const RecordedOp& op : link.ops) red = red || (op.kind == "line" && op.rect.top == 0 && op.colour == 0xFFFF0000);
  EXPECT_TRUE(red);
}

TEST_F(TimelineDrawing, LocatorsAtTheWindowEndAreDrawnAndTheExtentMarksAreYellow) {
  TimelineSnapshot t;
  // The window ends at 1000. A locator on that very sample is drawn and one on 1001 is not, so a
  // single triangle is expected.
  t.locators = {S(1000), S(1001)};
  t.extentStart = S(100);
  t.extentEnd = S(900);
  t.markedRangeSet = true;
  t.markIn = S(100);  // equal to the extent: only the yellow marks
  t.markOut = S(900);
  RecordingDrawer drawer;
  DrawBandMarkers(drawer, t, S(0), S(1000), 1000);
  EXPECT_EQ(drawer.Count("tri"), 1);
  DrawRangeEnds(drawer, t, S(0), S(1000), 1000);
  int green = 0, yellow = 0;
  for (const RecordedOp& op : drawer.ops) {
    green += op.colour == 0xFF4BFF4B ? 1 : 0;
    yellow += op.colour == 0xFFFFFF00 ? 1 : 0;
  }
  EXPECT_EQ(green, 0);
  EXPECT_GT(yellow, 0);
  // A range over the whole window shades nothing.
  RecordingDrawer shading;
  DrawRangeShading(shading, DRect{0, 0, 100, 50}, S(100), S(200), S(0), S(300), nullptr, nullptr);
  EXPECT_TRUE(shading.ops.empty());
}

// The marks the user sets on the engine reach the band: the in and out points (Ctrl+Q,
// Ctrl+W) as the green range ends, each once set, and the locators (Ctrl+M).
TEST_F(TimelineDrawing, TheEnginesInAndOutPointsAndLocatorsAreDrawnInTheBand) {
  // The interface is installed before the engine is made, and the inner block ends the engine
  // before the pointer is cleared, so the engine finds it for its whole life.
  HeadlessUI ui;
  SetGlobalUI(&ui);
  {
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Marks";
    ASSERT_TRUE(engine.NewProject(info));
    ASSERT_TRUE(engine.AddTrack(Ptr<VTrack>(new AudioTrack())));
    // Reads the timeline anew on each call, so a change on the engine shows in the next result.
    // Range ends are drawn first and locators after them, which fixes the order of the values.
    // Locators come back as negative numbers to tell them from the green lines.
    const auto marks = [&engine] {
      const TimelineSnapshot t = ReadTimeline(engine);
      RecordingDrawer drawer;
      // 144000 samples over 1440 pixels are 100 samples a pixel, so the points at 48000 and 96000
      // lie at 480 and 960.
      DrawRangeEnds(drawer, t, S(0), S(144000), 1440);
      DrawBandMarkers(drawer, t, S(0), S(144000), 1440);
      std::vector<int> x;  // the upright line of each green mark, and each locator's box
      for (const RecordedOp& op : drawer.ops) {
        if (op.colour == 0xFF4BFF4B && op.kind == "line" && op.rect.left == op.rect.right) x.push_back(op.rect.left);
        if (op.colour == ActiveDrawingColours().locatorColour && op.kind == "fill") x.push_back(-op.rect.left);
      }
      return x;
    };
    EXPECT_TRUE(marks().empty()) << "nothing set: no marks";
    engine.SetInPoint(S(48000));
    EXPECT_EQ(marks(), std::vector<int>{480}) << "the in point alone";
    engine.SetOutPoint(S(96000));
    EXPECT_EQ(marks(), (std::vector<int>{480, 960}));
    Ptr<Locator> locator(new Locator());
    locator->SetTime(S(72000));
    engine.AddLocator(locator, false);
    // Sample 72000 is pixel 720 and the box begins 3 pixels to its left, at 717; the minus sign
    // only marks it as a locator.
    EXPECT_EQ(marks(), (std::vector<int>{480, 960, -717}));
  }
  SetGlobalUI(nullptr);
}

// ---------------------------------------------------------------------------------------
// Drawing states, highlights, record lines, automation, dragged clips

namespace {

/// An edit list with clips at 100..400 and 500..900 on layer 0, drawn once in a
/// 1000-pixel row over (0, 1000).
struct TwoClipList {
  Ptr<EditList> list{new EditList()};
  Ptr<SimpleClip> a = MakeClip(100, 300, u"A");
  Ptr<SimpleClip> b = MakeClip(500, 400, u"B");
  // The playlist itself is thrown away; the call is made for what it works out in the list before
  // the list is drawn.
  TwoClipList() {
    list->AddClipOnTop(Ptr<VClip>(a));
    list->AddClipOnTop(Ptr<VClip>(b));
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
  }
  // 1000 samples over 1000 pixels, so a clip's start is also its x. The highlight is allowed by
  // default; a test that wants it refused turns trackSelected off in the copy it gets.
  ClipDrawContext Context(VDrawer& drawer, const SAMPLE64& time, bool layers) const {
    ClipDrawContext cx;
    cx.drawer = &drawer;
    cx.rect = DRect{0, 0, 1000, 60};
    cx.start = S(0);
    cx.end = S(1000);
    cx.currentTime = time;
    cx.highlightCurrent = true;
    cx.trackSelected = true;
    cx.showLayerInformation = layers;
    return cx;
  }
};

/// The fills of clip bodies (bordered rectangles), left edge and fill colour.
std::vector<std::pair<int, uint32_t>> Bodies(const RecordingDrawer& drawer) {
  std::vector<std::pair<int, uint32_t>> bodies;
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "border") bodies.emplace_back(op.rect.left, op.colour);
  return bodies;
}

class CountingAutomationView : public TrackAutomationView {
 public:
  // Counts the calls by kind. The font is kept as an address, so a test can tell which of the
  // active switches' fonts was passed; it is not copied and must still exist when it is compared.
  int draws = 0, live = 0, labels = 0;
  DRect lastRect;
  const FontHandle* lastFont = nullptr;
  bool Draw(VDrawer&, const DRect& rect, const SAMPLE64&, const SAMPLE64&, const SAMPLE64&) override {
    ++draws;
    lastRect = rect;
    return true;
  }
  bool DrawLive(VDrawer&, const DRect& rect, const LiveAutomationArgs&, const FontHandle& font) override {
    ++live;
    lastRect = rect;
    lastFont = &font;
    return true;
  }
  bool DrawLabel(VDrawer&, const DRect& rect, const FontHandle& font) override {
    ++labels;
    lastRect = rect;
    lastFont = &font;
    return true;
  }
};

}  // namespace

TEST_F(TimelineDrawing, AListForgetsItsDrawingStateWhenDestroyed) {
  // The table of states is shared by the process and may hold lists from elsewhere, so the checks
  // use the difference from this count.
  const std::size_t before = CountEditListDrawStates();
  {
    TwoClipList fixture;
    RecordingDrawer drawer;
    ASSERT_TRUE(DrawEditList(fixture.list, fixture.Context(drawer, S(200), true)));
    EXPECT_EQ(CountEditListDrawStates(), before + 1);
    EXPECT_TRUE(GetEditListDrawState(fixture.list.get()).drawn);
    // The highlighted clip is held by the state; the list's end drops it too.
    EXPECT_TRUE(GetEditListDrawState(fixture.list.get()).highlighted[0] == Ptr<VClip>(fixture.a));
  }
  EXPECT_EQ(CountEditListDrawStates(), before);
  // A group clip held only as a highlighted clip: releasing it destroys its inner list,
  // whose state goes from inside the table's own release.
  {
    ActiveDrawingSwitches().showLayerInformation = true;
    Ptr<EditList> outer(new EditList());
    Ptr<GroupClip> group(new GroupClip());
    group->SetStart(S(0));
    group->SetDuration(S(500));
    ASSERT_TRUE(group->AddClip(Ptr<VClip>(MakeClip(0, 200, u"Inner")), -1));
    // A plain pointer, so that the test does not keep the inner list alive itself, which would
    // hide the case tested below.
    const EditList* inner = group->GetEditList().get();
    ASSERT_TRUE(outer->AddClipOnTop(Ptr<VClip>(group)));
    RecordingDrawer drawer;
    ClipDrawContext cx;
    cx.drawer = &drawer;
    cx.rect = DRect{0, 0, 1000, 60};
    cx.start = S(0);
    cx.end = S(1000);
    cx.currentTime = S(100);
    cx.highlightCurrent = true;
    cx.trackSelected = true;
    cx.showLayerInformation = true;
    ASSERT_TRUE(DrawEditList(outer, cx));
    SetEditListShowTexts(inner, true);
    EXPECT_EQ(CountEditListDrawStates(), before + 2);
    // After this removal and the release below, the highlighted entry in the outer list's state is
    // the last owner of the group, so both states are still there.
    ASSERT_TRUE(outer->RemoveClip(S(0), 0, true));
    group.Release();
    EXPECT_EQ(CountEditListDrawStates(), before + 2);
    // Frees the group, with it the inner list and then that list's state, all while the table is
    // letting go of the clip. The table therefore has to stand being changed from inside its own
    // call.
    ReleaseHighlightedClip(outer.get(), 0);
    EXPECT_EQ(CountEditListDrawStates(), before + 1);
  }
  EXPECT_EQ(CountEditListDrawStates(), before);
}

TEST_F(TimelineDrawing, TheHighlightMovesFromClipToClipAndIsRedrawnPlainWhenNotAllowed) {
  for (const bool layers : {true, false}) {
    ActiveDrawingSwitches().showLayerInformation = layers;
    TwoClipList fixture;
    const uint32_t selected = ActiveDrawingColours().selectedClipColour;
    RecordingDrawer first;
    ASSERT_TRUE(DrawEditListHighlight(fixture.list, fixture.Context(first, S(200), layers))) << layers;
    EXPECT_EQ(Bodies(first), (std::vector<std::pair<int, uint32_t>>{{100, selected}})) << layers;
    // The same time again draws nothing.
    RecordingDrawer same;
    // 210 is another time but still within A, which runs from 100 to 400. The pass returns false
    // when the current clip has not changed, so the caller knows that nothing was drawn.
    EXPECT_FALSE(DrawEditListHighlight(fixture.list, fixture.Context(same, S(210), layers))) << layers;
    EXPECT_TRUE(same.ops.empty());
    // Moving on: A back in its own colour, then B as the current clip.
    RecordingDrawer moved;
    ASSERT_TRUE(DrawEditListHighlight(fixture.list, fixture.Context(moved, S(600), layers)));
    EXPECT_EQ(Bodies(moved), (std::vector<std::pair<int, uint32_t>>{{100, 0xFF4080C0u}, {500, selected}})) << layers;
    // Not allowed (the track not selected): B is drawn plainly and nothing is current.
    ClipDrawContext off = fixture.Context(moved, S(600), layers);
    RecordingDrawer plain;
    // The copied context still points at the drawer of the step before, whose operations would mix
    // with the new ones, so it gets its own.
    off.drawer = &plain;
    off.trackSelected = false;
    ASSERT_TRUE(DrawEditListHighlight(fixture.list, off));
    EXPECT_EQ(Bodies(plain), (std::vector<std::pair<int, uint32_t>>{{500, 0xFF4080C0u}})) << layers;
    // The entry is emptied, so the list no longer holds B as its current clip.
    EXPECT_FALSE(GetEditListDrawState(fixture.list.get()).highlighted[0]);
  }
}

TEST_F(TimelineDrawing, RecordLinesContinueFromTheLastPositionUnlessTheSurfaceWasDrawnWhole) {
  TwoClipList fixture;
  TrackSnapshot track;
  track.list = fixture.list;
  track.selected = true;
  track.recordStart = S(300);
  const DRect rect{0, 0, 1000, 60};
  RecordingDrawer full;
  // Drawing the track whole wipes earlier record lines from the surface, so the first line after
  // it has to cover the take again from its start at 300.
  DrawTrackContents(full, track, rect, S(0), S(1000), SAMPLE64::Undefined(), true, 0, nullptr, false, nullptr, false);
  struct Step {
    // Each step depends on the last position left by the one before, so the order of the steps is
    // part of the test.
    int64_t position;
    bool recording;
    int x0, x1;  // the filled span; x0 == x1: nothing
  } steps[] = {
      {400, true, 300, 400},  // drawn whole before: from the take's start
      {450, true, 400, 450},  // then on from the last position
      {450, true, 450, 450},  // nothing new
      {200, false, 0, 0},     // not recording: only marks the surface drawn
      {500, true, 300, 500},  // from the take's start again
  };
  for (const Step& step : steps) {
    RecordingDrawer drawer;
    ASSERT_TRUE(DrawTrackRecordLine(drawer, track, rect, S(0), S(1000), S(step.position), step.recording, 0));
    std::vector<std::pair<int, int>> spans;
    for (const RecordedOp& op : drawer.ops)
      if (op.kind == "fill" && op.colour == ActiveDrawingColours().recordColour) spans.emplace_back(op.rect.left, op.rect.right);
    if (step.x0 == step.x1) {
      EXPECT_TRUE(spans.empty()) << step.position;
    } else {
      ASSERT_EQ(spans.size(), 1u) << step.position;
      EXPECT_EQ(spans[0], std::make_pair(step.x0, step.x1)) << step.position;
      // The flat view: the row is the rectangle less a pixel at top and bottom.
      EXPECT_EQ(drawer.ops[0].rect.top, 1);
      EXPECT_EQ(drawer.ops[0].rect.bottom, 59);
    }
  }
  // With layer information, a take onto layer 1 of a one-layer list lies in the top row.
  ActiveDrawingSwitches().showLayerInformation = true;
  // The whole drawing also lays out the rows: one layer gives two rows of 30 pixels. Layer 1 does
  // not exist in the list yet, but the spare row on top, 0 to 30, is its place.
  RecordingDrawer layered;
  DrawTrackContents(layered, track, DRect{0, 0, 1000, 60}, S(0), S(1000), SAMPLE64::Undefined(), true, 1, nullptr,
                    false, nullptr, false);
  track.recordLayer = 1;
  RecordingDrawer top;
  DrawTrackRecordLine(top, track, rect, S(0), S(1000), S(400), true, 1);
  ASSERT_EQ(top.Count("fill"), 1);
  EXPECT_EQ(top.ops[0].rect.top, 0);
  EXPECT_EQ(top.ops[0].rect.bottom, 30);
}

TEST_F(TimelineDrawing, AutomationViewsDrawOverTheirTracksWithTheRightFonts) {
  Ptr<CountingAutomationView> view(new CountingAutomationView());
  TwoClipList fixture;
  TrackSnapshot track;
  track.list = fixture.list;
  track.automationView = Ptr<TrackAutomationView>(view);
  RecordingDrawer drawer;
  DrawTrackContents(drawer, track, DRect{0, 0, 1000, 60}, S(0), S(1000), S(0), false, 0, nullptr, false, nullptr,
                    false);
  EXPECT_EQ(view->draws, 1);
  // Labels: none at 14 pixels, the small font under 20, the text font from 20.
  const DrawingSwitches& s = ActiveDrawingSwitches();
  struct Case {
    int height;
    bool drawn;
    const FontHandle* font;
  } cases[] = {{14, false, nullptr}, {15, true, &s.smallTextFont}, {19, true, &s.smallTextFont}, {20, true, &s.textFont}};
  for (const Case& c : cases) {
    // Cleared for each case, so a height at which no label is drawn leaves null and not the font
    // of the case before.
    view->lastFont = nullptr;
    EXPECT_EQ(DrawTrackAutomationLabel(drawer, track, DRect{0, 0, 100, c.height}), c.drawn) << c.height;
    EXPECT_EQ(view->lastFont, c.font) << c.height;
  }
  // Live automation: each member of a group over its band; none beyond 25 tracks.
  TrackSnapshot group;
  group.group = true;
  group.members = {track, track};
  TimelineSnapshot t;
  t.tracks = {group};
  EXPECT_TRUE(DrawLiveAutomation(nullptr, t, drawer, DRect{0, 0, 1000, 100}, S(0), S(1000), LiveAutomationArgs{}));
  EXPECT_EQ(view->live, 2);
  EXPECT_EQ(view->lastFont, &s.smallTextFont);
  // 26 is the first count over the limit of 25; the call returns false and the live count stays at
  // 2.
  t.tracks.assign(26, track);
  EXPECT_FALSE(DrawLiveAutomation(nullptr, t, drawer, DRect{0, 0, 1000, 100}, S(0), S(1000), LiveAutomationArgs{}));
  EXPECT_EQ(view->live, 2);
}

TEST_F(TimelineDrawing, DraggedClipsAreTranslucentOutlinesInTheirRow) {
  TwoClipList fixture;
  TimelineSnapshot t;
  TrackSnapshot track;
  track.list = fixture.list;
  t.tracks = {track};
  RecordingDrawer drawer;
  LogCapture log;
  // No drag in progress: nothing.
  EXPECT_FALSE(DrawDraggedClips(nullptr, t, drawer, 0, 0, S(0), S(0), S(1000), DRect{0, 0, 1000, 60}));
  EXPECT_TRUE(log.Contains("before: track = 0, layer = 0"));
  // There is a clip to carry now, but the call names track 1 and the timeline only has track 0, so
  // it still draws nothing.
  t.dragClip = Ptr<VClip>(MakeClip(200, 100, u"Carried"));
  EXPECT_FALSE(DrawDraggedClips(nullptr, t, drawer, 1, 0, S(0), S(0), S(1000), DRect{0, 0, 1000, 60}));
  ActiveDrawingSwitches().showLayerInformation = true;
  // The carried clip takes its row from the layout that a whole drawing leaves with the list, so
  // the track is drawn once with layers on: one layer, two rows, 60 / 2 = 30 pixels each.
  DrawTrackContents(drawer, track, DRect{0, 0, 1000, 60}, S(0), S(1000), SAMPLE64::Undefined(), false, 0, nullptr,
                    false, nullptr, false);
  RecordingDrawer dragged;
  ASSERT_TRUE(DrawDraggedClips(nullptr, t, dragged, 0, 0, S(0), S(0), S(1000), DRect{0, 0, 1000, 60}));
  ASSERT_EQ(dragged.Count("border"), 1);
  const RecordedOp& body = dragged.ops[0];
  const uint32_t alpha = uint32_t(ActiveDrawingColours().profileAlpha) << 24;
  // The clip's own colour with its alpha replaced by the profile alpha of the colour set, so what
  // lies beneath shows through.
  EXPECT_EQ(body.colour, (0xFF4080C0u & 0x00FFFFFFu) | alpha);
  EXPECT_EQ(body.rect.left, -799);  // int(200 + 0.5 - 1000): a view width to the left, as the drag surface lies
  EXPECT_EQ(body.rect.top, 30);           // the row of layer 0 of two rows
  EXPECT_TRUE(GetEditListDrawState(fixture.list.get()).showTexts);
}

TEST_F(TimelineDrawing, ColouredRegionsMarkedSourcesAndEffectsAreDrawn) {
  TwoClipList fixture;
  TrackSnapshot track;
  track.list = fixture.list;
  track.hasRegion = true;
  // The region begins before the window and runs to -100 + 400 = 300. It is the first thing drawn,
  // so the clips lie over it.
  track.regionStart = S(-100);
  track.regionLength = S(400);
  track.regionColour = 0x80336699;
  RecordingDrawer drawer;
  DrawTrackContents(drawer, track, DRect{0, 0, 1000, 60}, S(0), S(1000), SAMPLE64::Undefined(), false, 0, nullptr,
                    false, nullptr, false);
  ASSERT_FALSE(drawer.ops.empty());
  EXPECT_EQ(drawer.ops[0].kind, "fill");
  EXPECT_EQ(drawer.ops[0].colour, 0x80336699u);
  EXPECT_EQ(drawer.ops[0].rect.left, 0);  // begins before the window: from the left edge
  EXPECT_EQ(drawer.ops[0].rect.right, 300);
  EXPECT_EQ(drawer.ops[0].rect.top, 1);
  EXPECT_EQ(drawer.ops[0].rect.bottom, 59);
  // A source with its marking flag (EQ bypass) gets the marked colour in every mode.
  Ptr<SimpleClip> bypassed = MakeClip(0, 200, u"Bypassed");
  // The bypass flag goes before the mode, so selecting the clip or making it current does not hide
  // the mark.
  bypassed->SetEqBypassed(true);
  const ClipView marked = ReadClipView(Ptr<VClip>(bypassed));
  for (int32_t mode : {kClipNormal, kClipSelected, kClipCurrent}) EXPECT_EQ(ClipFillColour(marked, mode), 0xFFCB5878u);
  // An effect shows its icon after the state icons.
  Ptr<SimpleClip> effected = MakeClip(0, 200, u"Effected");
  effected->SetEffectName(u"Reverb");
  effected->SetLinkGroup(3);
  RecordingDrawer icons;
  DrawClip(icons, OneRow(300, 40), 1, ReadClipView(Ptr<VClip>(effected)), kClipNormal, 0xFF000000, S(0), S(1000),
           false, nullptr, nullptr, false, false);
  // A name can carry a folder with either kind of slash, so only the part after the last one is
  // compared. The list keeps the order of drawing, which is part of the check.
  std::vector<std::string> pictures;
  for (const RecordedOp& op : icons.ops)
    if (op.kind == "picture") pictures.push_back(op.name.substr(op.name.find_last_of("/\\") + 1));
  EXPECT_EQ(pictures, (std::vector<std::string>{"chain_pi.bmp", "Reverb_icon.bmp"}));
}

TEST_F(TimelineDrawing, GroupClipsShowTheirInnerPlaylistAndDissolvesTheirSegments) {
  ActiveDrawingSwitches().showGroupEditInformation = true;
  Ptr<GroupClip> group(new GroupClip());
  group->SetStart(S(1000));
  group->SetDuration(S(600));
  // Members are given in timeline time, not counted from the group's start: with a window from
  // 1000, the starts 1100 and 1300 come out at x = 100 and 300.
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(MakeClip(1100, 100, u"First")), -1));
  ASSERT_TRUE(group->AddClip(Ptr<VClip>(MakeClip(1300, 200, u"Second")), -1));
  group->Rebuild();
  RecordingDrawer drawer;
  const ClipView view = ReadClipView(Ptr<VClip>(group));
  DrawClip(drawer, OneRow(1000, 40), 1, view, kClipNormal, 0xFF000000, S(1000), S(2000), false, nullptr, nullptr, false,
           false);
  // The group's body, then its two pieces where they lie in the timeline, inside the
  // body less 2 pixels at top and bottom.
  std::vector<std::pair<int, int>> bodies;
  for (const RecordedOp& op : drawer.ops)
    if (op.kind == "border") bodies.emplace_back(op.rect.left, op.rect.top);
  EXPECT_EQ(bodies, (std::vector<std::pair<int, int>>{{0, 0}, {100, 2}, {300, 2}}));
  EXPECT_TRUE(drawer.HasText(u"Multi-Track Group"));

  // A picture clip's fade-in is drawn as the segments of its dissolve.
  Ptr<VideoClip> picture(new VideoClip());
  picture->SetStart(S(0));
  picture->SetDuration(S(1000));
  Ptr<LinearDissolve> dissolve(new LinearDissolve());
  Ptr<DissolveSegments> segments(new DissolveSegments());
  // A segment is given as start and end fraction, then start and end level. The two meet at half
  // the length and level 0.8, so the curve has no jump.
  segments->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.0f, 0.5f, 0.0f, 0.8f)));
  segments->Insert(Ptr<VDissolveSegment>(new LinearSegment(0.5f, 1.0f, 0.8f, 1.0f)));
  dissolve->SetSegments(segments);
  picture->SetFadeInClip(Ptr<VClip>(dissolve));
  const ClipView video = ReadClipView(Ptr<VClip>(picture));
  ASSERT_EQ(video.fadeIn.segments.size(), 2u);
  EXPECT_FLOAT_EQ(video.fadeIn.segments[0].endLevel, 0.8f);
  EXPECT_FLOAT_EQ(video.fadeIn.segments[1].startFraction, 0.5f);
  EXPECT_EQ(video.fadeOut.segments.size(), 1u);  // no dissolve yet: the straight one
}

TEST_F(TimelineDrawing, TheDebugSwitchesMarkTheListStartAndLogEachClip) {
  TwoClipList fixture;
  RecordingDrawer plain;
  DrawEditList(fixture.list, fixture.Context(plain, SAMPLE64::Undefined(), false));
  int orange = 0;
  for (const RecordedOp& op : plain.ops) orange += op.colour == 0xFFFF8000u ? 1 : 0;
  EXPECT_EQ(orange, 0);
  // The flags are shared by the process, so they go back to 0 right after the drawing and before
  // the checks, where a failed ASSERT would leave the test early.
  debugflags::EditlistStart.SetLevel(1);
  debugflags::ClipDrawing.SetLevel(1);
  LogCapture log;
  RecordingDrawer marked;
  ClipDrawContext later = fixture.Context(marked, S(200), false);
  // Both ends move by 50, so the window stays 1000 samples wide at one pixel each and the line's x
  // can be read off directly.
  later.start = S(50);  // the logical start (0 here) lies 50 samples before the window
  later.end = S(1050);
  DrawEditList(fixture.list, later);
  DrawEditListHighlight(fixture.list, fixture.Context(marked, S(600), false));
  debugflags::EditlistStart.SetLevel(0);
  debugflags::ClipDrawing.SetLevel(0);
  const RecordedOp* line = nullptr;
  for (const RecordedOp& op : marked.ops)
    if (op.colour == 0xFFFF8000u) line = &op;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->rect.left, -49);  // int(-50 + 0.5)
  EXPECT_EQ(line->rect.top, 2);
  EXPECT_EQ(line->rect.bottom, 58);
  EXPECT_TRUE(log.Contains("EditList::drawClip: "));
  EXPECT_TRUE(log.Contains(": layer 0"));
  EXPECT_TRUE(log.Contains("EditList::drawHighlightClip: Checking clip @ "));
}

// ---------------------------------------------------------------------------------------
// Whole pictures

namespace {

// The lists also go out through the parameter, so the caller can drop their drawing states when it
// is done. The pictures show 72000 samples in 480 pixels, which is 150 samples a pixel.
TimelineSnapshot SampleTimeline(std::vector<Ptr<EditList>>& lists) {
  TimelineSnapshot t;
  const char16_t* names[3] = {u"Video", u"Dialogue", u"Music"};
  for (int i = 0; i < 3; ++i) {
    Ptr<EditList> list(new EditList());
    lists.push_back(list);
    TrackSnapshot track;
    track.list = list;
    track.displayIndex = i;
    track.name = names[i];
    track.video = i == 0;
    track.selected = i == 1;
    t.tracks.push_back(track);
  }
  Ptr<SimpleClip> a = MakeClip(2000, 30000, u"Scene 12 take 3");
  Ptr<SimpleClip> b = MakeClip(40000, 25000, u"Atmos");
  // One record serves both ends of b. 8000 + 8000 stays within its 25000 samples, so the two fades
  // do not meet.
  FadeRecord fade;
  fade.length = S(8000);
  b->SetFadeIn(fade);
  b->SetFadeOut(fade);
  b->SetLinkGroup(7);
  Ptr<SimpleClip> c = MakeClip(10000, 20000, u"Selected");
  c->SetSelected(true);
  Ptr<SimpleClip> d = MakeClip(45000, 12000, u"Muted");
  d->SetMuted(true);
  Ptr<SimpleClip> e = MakeClip(60000, 1, u"Tiny");
  lists[0]->AddClipOnTop(Ptr<VClip>(a));
  lists[1]->AddClipOnTop(Ptr<VClip>(b));
  lists[1]->AddClipOnTop(Ptr<VClip>(c));
  lists[2]->AddClipOnTop(Ptr<VClip>(d));
  lists[2]->AddClipOnTop(Ptr<VClip>(e));
  // Each playlist is worked out once all clips are in. A list that gets another clip later needs
  // this again, as in CheckPassesPicture.
  for (const Ptr<EditList>& list : lists) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
  }
  t.locators = {S(20000)};
  // The extent runs from the start of the first clip to the end of the last, 40000 + 25000 =
  // 65000.
  t.extentStart = S(2000);
  t.extentEnd = S(65000);
  t.rangeStart = S(30000);
  t.rangeEnd = S(50000);
  return t;
}

// The pictures' folder, the colours and the layer switch are shared state that the drawing reads,
// so all three are set before the rendering; the folder override is taken back at the end.
void CheckTimelinePicture(int preset, bool layers, const char* name) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  SetDrawingColours(MakeTrackViewColours(preset));
  ActiveDrawingSwitches().showLayerInformation = layers;
  std::vector<Ptr<EditList>> lists;
  const TimelineSnapshot t = SampleTimeline(lists);
  PixelImage picture;
  ASSERT_TRUE(RenderTimeline(nullptr, t, 480, 180, S(0), S(72000), SAMPLE64::Undefined(), picture));
  const QImage image = QImageView(picture).copy();
  const QString folder = QStringLiteral(ORVIX_BINARY_DIR "/gui-pictures/gui_views");
  QDir().mkpath(folder);
  const PictureCheckResult r =
      CheckPicture(image, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/%1.png").arg(name), folder, name,
                   PictureTolerance{8, 0.005});
  // A reference that was written anew counts as a pass too, so a run that renews the pictures does
  // not fail.
  EXPECT_TRUE(r.matches || r.rewritten) << r.message.toStdString();
  for (const Ptr<EditList>& list : lists) ForgetEditListDrawState(list.get());
  SetGuixFolderOverride(nullptr);
}

}  // namespace

TEST_F(TimelineDrawing, TimelinePicturesMatchTheirReviewedPictures) {
  CheckTimelinePicture(1, false, "timeline-preset1");
  CheckTimelinePicture(4, false, "timeline-preset4");
  CheckTimelinePicture(1, true, "timeline-layers-preset1");
  CheckTimelinePicture(4, true, "timeline-layers-preset4");
}

namespace {

/// The sample timeline with what the passes drawn over the tracks show: a group clip, a
/// coloured region, a marked range, a running take and a carried clip.
void CheckPassesPicture(int preset, bool layers, const char* name) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  SetDrawingColours(MakeTrackViewColours(preset));
  ActiveDrawingSwitches().showLayerInformation = layers;
  std::vector<Ptr<EditList>> lists;
  TimelineSnapshot t = SampleTimeline(lists);
  Ptr<GroupClip> group(new GroupClip());
  group->SetStart(S(40000));
  group->SetDuration(S(24000));
  group->SetColour(0xFFB0B0B0);
  group->AddClip(Ptr<VClip>(MakeClip(42000, 8000, u"In 1")), -1);
  group->AddClip(Ptr<VClip>(MakeClip(52000, 10000, u"In 2")), -1);
  group->Rebuild();
  lists[0]->AddClipOnTop(Ptr<VClip>(group));
  // SampleTimeline had already worked out this list before the group was added, so it is done
  // again here.
  lists[0]->CalculatePlaylist(Ptr<SimplePlaylist>(new SimplePlaylist()));
  t.tracks[2].hasRegion = true;
  t.tracks[2].regionStart = S(5000);
  t.tracks[2].regionLength = S(20000);
  t.tracks[2].regionColour = 0x6000C0FF;
  // The take starts at 62000 and the overlay puts the position at 70000, so the record line is
  // 8000 / 150 = 53 pixels long.
  t.tracks[2].recordStart = S(62000);
  t.markedRangeSet = true;
  t.markIn = S(10000);
  t.markOut = S(50000);
  t.dragClip = Ptr<VClip>(MakeClip(20000, 10000, u"Carried"));
  PixelImage picture;
  // Runs over the finished tracks in the order highlight, record line, carried clip, so the
  // carried clip lies on top of the other two.
  const auto overlay = [&](VDrawer& drawer, const DRect& area) {
    DrawHighlightClips(nullptr, t, drawer, area, 0, S(0), S(72000), S(50000));
    DrawRecordLines(nullptr, t, drawer, area, true, 0, S(0), S(72000), S(70000));
    // A carried clip is drawn one view width to the left of its rectangle, so the rectangle is
    // moved one width to the right. For sample 20000 that is 480 + 133 - 480, which puts the clip
    // at x = 133.
    DrawDraggedClips(nullptr, t, drawer, 0, 0, S(0), S(0), S(72000),
                     DRect{area.Width(), area.top, 2 * area.Width(), area.bottom});
  };
  ASSERT_TRUE(RenderTimeline(nullptr, t, 480, 180, S(0), S(72000), SAMPLE64::Undefined(), picture, overlay));
  const QImage image = QImageView(picture).copy();
  const QString folder = QStringLiteral(ORVIX_BINARY_DIR "/gui-pictures/gui_views");
  QDir().mkpath(folder);
  const PictureCheckResult r =
      CheckPicture(image, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/%1.png").arg(name), folder, name,
                   PictureTolerance{8, 0.005});
  EXPECT_TRUE(r.matches || r.rewritten) << r.message.toStdString();
  SetGuixFolderOverride(nullptr);
}

}  // namespace

TEST_F(TimelineDrawing, PassesOverTheTracksMatchTheirReviewedPictures) {
  CheckPassesPicture(1, false, "timeline-passes-preset1");
  CheckPassesPicture(4, true, "timeline-passes-layers-preset4");
}


namespace {

/// The plug-in a pictured track plays through.
class PictureAutomatedFilter : public VAutomatableMachine, public TrackFilter {
 public:
  const char* GetClassName() const override { return "PictureAutomatedFilter"; }
  void SetAutomatedValue(int64_t, float) override {}
  bool Process(void*, void*, const SAMPLE64&, int32_t, int32_t) override { return true; }
};

/// The sample timeline with the automation of the middle track shown: two values over
/// its clips and the label in its corner; the other tracks say they have none.
void CheckAutomationPicture(int preset, const char* name) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  SetDrawingColours(MakeTrackViewColours(preset));
  std::vector<Ptr<EditList>> lists;
  TimelineSnapshot t = SampleTimeline(lists);
  // The automation asks for the time through the lambda, which reads this variable. It has to
  // outlive the automation and be set before each RecordEvent, since that is how an event gets its
  // time.
  SAMPLE64 now = S(0);
  TestAutomation automation([&now] { return now; });
  automation.SetMode(2);
  Ptr<PictureAutomatedFilter> filter(new PictureAutomatedFilter());
  // The same filter is the automation's target and the middle track's filter; this shared object
  // is what ties the recorded values to that one track.
  automation.SetTarget(Ptr<VAutomatableMachine>(filter));
  // Each event also gives the value before it, equal to the last one recorded for its key: key 1
  // goes 0.2, 0.8, 0.4, 0.9 and key 2 goes 3, 12, 6. Times rise within a key but step back where
  // key 2 begins.
  const struct {
    int64_t key, time;
    float value, before;
  } events[] = {{1, 8000, 0.8f, 0.2f}, {1, 30000, 0.4f, 0.8f}, {1, 52000, 0.9f, 0.4f},
                {2, 20000, 12.0f, 3.0f}, {2, 60000, 6.0f, 12.0f}};
  for (const auto& e : events) {
    now = S(e.time);
    automation.RecordEvent(e.key, e.value, e.before);
  }
  // The views are given plain track pointers, so this vector holds the tracks until the rendering
  // is over.
  std::vector<Ptr<VTrack>> tracks;
  for (int i = 0; i < 3; ++i) {
    Ptr<VTrack> track(new AudioTrack());
    // Only the middle track has the filter. The others get a view as well, which covers a track
    // with no automation to show.
    if (i == 1) track->SetFilter(Ptr<VObject>(filter));
    t.tracks[std::size_t(i)].track = track;
    t.tracks[std::size_t(i)].automationView =
        Ptr<TrackAutomationView>(new AutomationCurveView(track.get(), &automation));
    tracks.push_back(track);
  }
  PixelImage picture;
  const auto labels = [&](VDrawer& drawer, const DRect& area) { DrawAutomationLabels(nullptr, t, drawer, area); };
  ASSERT_TRUE(RenderTimeline(nullptr, t, 480, 180, S(0), S(72000), SAMPLE64::Undefined(), picture, labels));
  const QImage image = QImageView(picture).copy();
  const QString folder = QStringLiteral(ORVIX_BINARY_DIR "/gui-pictures/gui_views");
  QDir().mkpath(folder);
  const PictureCheckResult r =
      CheckPicture(image, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/%1.png").arg(name), folder, name,
                   PictureTolerance{8, 0.005});
  EXPECT_TRUE(r.matches || r.rewritten) << r.message.toStdString();
  for (const Ptr<EditList>& list : lists) ForgetEditListDrawState(list.get());
  SetGuixFolderOverride(nullptr);
}

}  // namespace

TEST_F(TimelineDrawing, AutomationOverTheTracksMatchesItsReviewedPictures) {
  CheckAutomationPicture(1, "timeline-automation-preset1");
  CheckAutomationPicture(4, "timeline-automation-preset4");
}
