// Timeline drawing: geometry and hit tests, colour sets, rulers, fades, clips, track
// chrome, band marks, the stale-list stop, and whole pictures against reviewed ones.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <cmath>

#include "base/Log.h"
#include "base/tests/LogCapture.h"
#include "gui/draw/Assets.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/QtPixels.h"
#include "gui/views/ClipDrawing.h"
#include "gui/views/DrawingColours.h"
#include "gui/views/FadeDrawing.h"
#include "gui/views/TimeRuler.h"
#include "gui/views/TimelineDrawing.h"
#include "gui/views/TimelineRenderer.h"
#include "gui/views/TrackGeometry.h"
#include "gui/views/tests/RecordingDrawer.h"
#include "media/store/MediaGuid.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"

namespace {

SAMPLE64 S(int64_t samples) { return SAMPLE64(samples); }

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
  void TearDown() override {
    SetDrawingColours(MakeTrackViewColours(1));
    DrawingSwitches& s = ActiveDrawingSwitches();
    s.showLayerInformation = false;
    s.viewProfilesInClip = true;
    s.playheadOverClips = true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Geometry and hit tests

TEST_F(TimelineDrawing, TrackRectanglesShareTheAreaBelowTheRulerBand) {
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
  ASSERT_TRUE(PositionToPoint(point, 0, 1, S(600), S(100), S(1100), DRect{0, 0, 100, 90}, 1, 30.0));
  EXPECT_EQ(point.x, 50);
  EXPECT_EQ(point.y, int(89 - 30 - 15));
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
  ApplyDrawingAccuracy(50);
  EXPECT_EQ(ActiveDrawingSwitches().minClipHeightForProfile, 15);
  EXPECT_EQ(ActiveDrawingSwitches().minClipWidthForProfile, 15);
  ApplyDrawingAccuracy(100);
  EXPECT_EQ(ActiveDrawingSwitches().minClipHeightForProfile, 5);
  EXPECT_EQ(ActiveDrawingSwitches().minClipWidthForProfile, 3);
  g_editorSettings = saved;
  LoadDrawingSwitches(nullptr);
  ActiveDrawingSwitches().minClipHeightForProfile = 11;
  ActiveDrawingSwitches().minClipWidthForProfile = 11;
}

// ---------------------------------------------------------------------------------------
// Rulers

TEST_F(TimelineDrawing, LabelSlotsAre145PixelsApart) {
  VTimeLine ruler;
  ruler.PrepareLabelSlots(DRect{0, 0, 145, 17});
  ASSERT_EQ(ruler.GetLabelSlots().size(), 1u);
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

TEST_F(TimelineDrawing, HourMarksAreLightBlue) {
  HMSFTimeLine ruler;
  RecordingDrawer drawer;
  SAMPLE64 before;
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
  struct Case {
    int width, steps;
  } cases[] = {{9, 3}, {101, 10}, {250, 25}, {10, 10}, {100, 10}, {1, 1}};
  for (const Case& c : cases) EXPECT_EQ(CrossfadeSteps(c.width), c.steps) << c.width;
}

TEST_F(TimelineDrawing, DefaultCrossfadeIsTheSquareRootAndHalfARegionStartsHalfWay) {
  FadeRecord shape;  // -30, 50
  for (double x : {0.0, 0.25, 0.5, 1.0}) {
    EXPECT_NEAR(CrossfadeGain(shape, x, false), std::sqrt(x), 1e-9);
    EXPECT_NEAR(CrossfadeGain(shape, x, true), std::sqrt(1.0 - x), 1e-9);
  }
  FadeShape fade;
  fade.start = S(0);
  fade.duration = S(1000);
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
  DrawFade(none, fade, DRect{10, 0, 5, 20}, S(0), S(1000), 0.1, 20.0, false);
  EXPECT_TRUE(log.Contains("DrawFade(): ERROR width(-5) <0"));
  EXPECT_TRUE(none.ops.empty());
}

// ---------------------------------------------------------------------------------------
// Clips

namespace {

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
  orphan->SetStoredMediaGuid(MediaGuid());
  EXPECT_EQ(ClipFillColour(ReadClipView(Ptr<VClip>(orphan)), kClipNormal), 0xFFF3F31Du);
}

TEST_F(TimelineDrawing, ProfilesLeaveZeroPeaksEmptyExceptOneSided) {
  const int16_t values[3] = {0, 16384, 0};
  RecordingDrawer two;
  DrawProfileValues(two, DRect{0, 0, 3, 40}, values, 3, 10.0, 0xFFD0D0E0);
  EXPECT_EQ(two.Count("line"), 2);  // the middle column only, with its dark ends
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
  const EditListDrawState state = GetEditListDrawState(list.get());
  EXPECT_EQ(state.rows, 3);
  EXPECT_DOUBLE_EQ(state.rowHeight, 30.0);
  // An edit while the pass draws ends it.
  RecordingDrawer editing;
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

// ---------------------------------------------------------------------------------------
// Whole pictures

namespace {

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
  for (const Ptr<EditList>& list : lists) {
    Ptr<SimplePlaylist> playlist(new SimplePlaylist());
    list->CalculatePlaylist(playlist);
  }
  t.locators = {S(20000)};
  t.extentStart = S(2000);
  t.extentEnd = S(65000);
  t.rangeStart = S(30000);
  t.rangeEnd = S(50000);
  return t;
}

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
