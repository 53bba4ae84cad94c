// The scroll rings (two and three surfaces), the waveform strip and the thumbnail strip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/views/AudioStripFeed.h"
#include "gui/views/CAudioScroller.h"
#include "gui/views/CScroller.h"
#include "gui/views/CThreeBufferScroller.h"
#include "gui/views/CVideoScroller.h"
#include "gui/views/StripLabel.h"
#include "gui/views/VideoStripFeed.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "media/store/MediaGuid.h"
#include "timeline/model/EditList.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/SimplePlaylist.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"
#include "engines/DirectXVideoFrameBuffer.h"
#include "video/CVideoCache.h"

namespace {

SAMPLE64 ScrollS(double samples) { return SAMPLE64(samples); }

/// A software display of the given size, installed as the process's device.
class ScrollerDisplay {
 public:
  // A pixel format is stored only when no depth is known yet, so one set earlier in the process
  // stays. The device is made from the surface, so the surface has to be created first.
  ScrollerDisplay(int width, int height) {
    CRGB_Functions::SetDirectDraw(true);
    if (CRGB_Functions::GetDisplayDepth() == 0) CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    surface.CreateSurface(width, height, kRenderTarget);
    device = CAccelDrawing_DirectX7::MakeDisplayDevice(surface);
    // Read before the new device goes in; afterwards the accessor would return this display's own
    // device and the destructor could not bring back the old one.
    previous = CRGB_Functions::GetAccelDrawing();
    CRGB_Functions::SetAccelDrawing(device);
  }
  ~ScrollerDisplay() { CRGB_Functions::SetAccelDrawing(previous); }
  Ptr<CAccelDrawing> Device() const { return Ptr<CAccelDrawing>(device); }

  DSurface surface;
  Ptr<CAccelDrawing_DirectX7> device;
  Ptr<CAccelDrawing> previous;
};

/// A two-surface ring whose view is wider than its surfaces.
class NarrowScrollRing : public CScroller {
 public:
  using CScroller::CScroller;
  // Only the right edge of the view changes; the surfaces keep the width they were created with.
  // The positions were worked out for the old view, so they are reset for the new one.
  void WidenView(int width) {
    m_viewRect.right = width;
    ResetStripPositions();
  }
};

// Compares whole 32-bit pixels with zero, so opaque black counts as drawn. It stops at the first
// pixel that differs and needs a texture that has pixels.
bool ScrollSurfaceIsClear(DTexture& texture) {
  const PixelImage* p = texture.Pixels();
  for (int y = 0; y < p->Height(); ++y)
    for (int x = 0; x < p->Width(); ++x)
      if (p->Pixel(x, y) != 0) return false;
  return true;
}

}  // namespace

// At 100 samples per pixel and a width W of 100 pixels, one view is 10000 samples and the ring of
// three strips is 300 pixels long.
TEST(ScrollRing, ThreeSurfacesMoveByFractionsWrapByThreeWidthsAndRefillOnLongJumps) {
  ScrollerDisplay display(256, 32);
  CThreeBufferScroller ring(display.Device(), display.surface);
  ring.SetSamplesPerPixel(100);
  ASSERT_TRUE(ring.CreateScrollSurfaces(0, 0, 100, 32));
  const DRect target{0, 0, 100, 32};
  SAMPLE64 t = ScrollS(1000000);
  ring.Redraw(t, target, false);
  EXPECT_EQ(ring.GetPosition(0), -100);
  EXPECT_EQ(ring.GetPosition(1), 0);
  EXPECT_EQ(ring.GetPosition(2), 100);

  // Less than a pixel moves by the fraction; the left surface wraps to the far end.
  t += ScrollS(50);
  ring.Redraw(t, target, true);
  EXPECT_DOUBLE_EQ(ring.GetPosition(1), -0.5);
  EXPECT_DOUBLE_EQ(ring.GetPosition(2), 99.5);
  EXPECT_DOUBLE_EQ(ring.GetPosition(0), 199.5);  // -100.5 + 3W
  // A distance of zero samples changes nothing.
  ring.Redraw(t, target, true);
  EXPECT_DOUBLE_EQ(ring.GetPosition(1), -0.5);

  // Forward: positions stay above -W and below 2W.
  for (int k = 0; k < 40; ++k) {
    // 3000 samples are 30 pixels, so 40 passes cover 1200 pixels: four times round the 300-pixel
    // ring, with four wraps for each strip.
    t += ScrollS(3000);
    ring.Redraw(t, target, true);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(ring.GetPosition(i), -100);
      EXPECT_LT(ring.GetPosition(i), 200);
    }
  }
  EXPECT_FALSE(ring.IsRefillNeeded());

  // A jump of 2.5 view widths forward sets refill without moving the strips.
  const double before[3] = {ring.GetPosition(0), ring.GetPosition(1), ring.GetPosition(2)};
  t += ScrollS(2.5 * 100 * 100);
  ring.Redraw(t, target, true);
  EXPECT_TRUE(ring.IsRefillNeeded());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ring.GetPosition(i), before[i]);
  // The time moves on although the strips did not, so the next redraw counts its distance from
  // here and not from before the jump.
  EXPECT_EQ(ring.GetScrollTime(), t);
}

TEST(ScrollRing, ThreeSurfacesScrollBackwardJumpsOfAnySize) {
  ScrollerDisplay display(256, 32);
  CThreeBufferScroller ring(display.Device(), display.surface);
  ring.SetSamplesPerPixel(100);
  ASSERT_TRUE(ring.CreateScrollSurfaces(0, 0, 100, 32));
  const DRect target{0, 0, 100, 32};
  SAMPLE64 t = ScrollS(10000000);
  ring.Redraw(t, target, false);
  // 72500 samples are 725 pixels to the right. From -100, 0 and 100 the strips reach 625, 725 and
  // 825; taking off 300 until each is below 200 leaves 25, 125 and -75.
  t -= ScrollS(7.25 * 100 * 100);
  ring.Redraw(t, target, true);
  EXPECT_FALSE(ring.IsRefillNeeded());
  // 725 pixels back: each position wraps as often as it takes to come back into (-W, 2W).
  EXPECT_DOUBLE_EQ(ring.GetPosition(0), 25);
  EXPECT_DOUBLE_EQ(ring.GetPosition(1), 125);
  EXPECT_DOUBLE_EQ(ring.GetPosition(2), -75);
}

TEST(ScrollRing, TwoSurfacesScrollAndWrapAfterAFill) {
  ScrollerDisplay display(512, 64);
  CAudioScroller strip(display.Device(), display.surface);
  strip.SetSamplesPerPixel(10);
  ASSERT_TRUE(strip.CreateScrollSurfaces(0, 0, 128, 64));
  std::vector<int16_t> levels(256, 1000);
  ASSERT_TRUE(strip.InitialBufFil(levels.data(), 256, ScrollS(0), Ptr<SimplePlaylist>()));
  DRect target{0, 0, 128, 32};
  SAMPLE64 t = strip.GetScrollTime();
  const double p0 = strip.GetPosition(0), p1 = strip.GetPosition(1);
  t += ScrollS(5);  // half a pixel
  strip.Redraw(t, target, true);
  EXPECT_DOUBLE_EQ(strip.GetPosition(0), p0 - 0.5);
  EXPECT_DOUBLE_EQ(strip.GetPosition(1), p1 - 0.5);
  for (int k = 0; k < 30; ++k) {
    // 17 pixels a pass and 510 over the loop, nearly two rounds of the 256-pixel ring. With two
    // strips the upper limit of 128 is itself allowed, unlike the limit of 200 in the three-strip
    // ring.
    t += ScrollS(170);
    strip.Redraw(t, target, true);
    for (int i = 0; i < 2; ++i) {
      EXPECT_GT(strip.GetPosition(i), -128);
      EXPECT_LE(strip.GetPosition(i), 128);
    }
  }
  // A target 20 pixels wider moves both strips 10 pixels right.
  const double q0 = strip.GetPosition(0), q1 = strip.GetPosition(1);
  target.right += 20;
  strip.Redraw(t, target, true);
  EXPECT_DOUBLE_EQ(strip.GetPosition(0), q0 + 10);
  EXPECT_DOUBLE_EQ(strip.GetPosition(1), q1 + 10);
}

// Two strips of 100 pixels cannot cover a view of 300, so they are placed side by side in its
// middle: (300 - 200) / 2 = 50, and the second at 50 + 100 = 150.
TEST(ScrollRing, NarrowSurfacesAreCentredAndNeverScroll) {
  ScrollerDisplay display(512, 32);
  NarrowScrollRing ring(display.Device(), display.surface);
  ring.SetSamplesPerPixel(10);
  ASSERT_TRUE(ring.CreateScrollSurfaces(0, 0, 100, 32));
  ring.WidenView(300);
  EXPECT_FALSE(ring.IsScrollingAllowed());
  EXPECT_EQ(ring.GetPosition(0), 50);
  EXPECT_EQ(ring.GetPosition(1), 150);
  ring.ScrollBy(5000);
  EXPECT_EQ(ring.GetPosition(0), 50);
}

TEST(ScrollRing, AnUnusableScaleScrollsNothing) {
  ScrollerDisplay display(256, 32);
  CThreeBufferScroller ring(display.Device(), display.surface);
  // A scale of zero would mean a division by zero when samples are turned into pixels. The
  // accumulated scroll has to stay at zero too, so that no backlog is left behind.
  ring.SetSamplesPerPixel(0);
  ASSERT_TRUE(ring.CreateScrollSurfaces(0, 0, 100, 32));
  ring.ScrollBy(12345);
  EXPECT_EQ(ring.GetPosition(1), 0);
  EXPECT_EQ(ring.GetAccumulatedScroll(), 0);
}

// ---------------------------------------------------------------------------------------
// Waveform strip

TEST(AudioStrip, LevelMappingTypesFollowTheirTable) {
  // Types 0 to 2 multiply both halves by 1, 2 and 4. Type 3 sends both through the knee. Types 4
  // to 6 use the gains 1, 2 and 4 for the upper half and the knee for the lower.
  struct Case {
    int type;
    int16_t upper, lower;  // of a level of 1000
  } cases[] = {
      {0, 1000, 1000}, {1, 2000, 2000}, {2, 4000, 4000},
      {3, ScrollerLevelMapping::Knee(1000), ScrollerLevelMapping::Knee(1000)},
      {4, 1000, ScrollerLevelMapping::Knee(1000)}, {5, 2000, ScrollerLevelMapping::Knee(1000)},
      {6, 4000, ScrollerLevelMapping::Knee(1000)},
  };
  for (const Case& c : cases) {
    int16_t a = 1000, b = 1000;
    // The levels are mapped in place, one element each. The first array is the lower half and the
    // second the upper, so a is checked against c.lower and b against c.upper.
    ASSERT_TRUE(ScrollerLevelMapping::ProfileLevelMapping(c.type, 1, &a, &b));
    EXPECT_EQ(b, c.upper) << c.type;
    EXPECT_EQ(a, c.lower) << c.type;
  }
  EXPECT_EQ(ScrollerLevelMapping::Knee(0), 0);
  EXPECT_EQ(ScrollerLevelMapping::Knee(32767), 32767);
  int16_t a = 30000, b = 30000;
  // 30000 * 4 is 120000, which does not fit into 16 bits; the result is held at the top value
  // instead of wrapping round to a negative one.
  ScrollerLevelMapping::ProfileLevelMapping(2, 1, &a, &b);
  EXPECT_EQ(b, 32767);  // saturating
  LogCapture log("orvix-scroller-log");
  a = b = 5;
  ScrollerLevelMapping::ProfileLevelMapping(9, 1, &a, &b);
  EXPECT_EQ(a, 5);
  EXPECT_TRUE(log.Contains("ScrollerLevelMapping::ProfileLevelMapping - Invalid type passed in"));
  EXPECT_FALSE(ScrollerLevelMapping::ProfileLevelMapping(0, 1, nullptr, &b));
}

TEST(AudioStrip, RisingLevelsGiveRisingColumnsAndShortFillsFail) {
  LogCapture log("orvix-scroller-log");
  ScrollerDisplay display(4096, 100);
  ScrollerLevelMapping::SetType(0);
  // Wider than 3000 pixels: the ring of 7000 columns fits the strip's arrays.
  CAudioScroller strip(display.Device(), display.surface);
  strip.SetSamplesPerPixel(10);
  ASSERT_TRUE(strip.CreateScrollSurfaces(0, 0, 3500, 100));
  const int ring = strip.GetRingLength();
  ASSERT_EQ(ring, 7000);
  std::vector<int16_t> levels(static_cast<std::size_t>(ring));
  // A ramp with one level for each column: the first is 0 and the last 6999 * 32767 / 7000 =
  // 32762, just under full level.
  for (int i = 0; i < ring; ++i) levels[std::size_t(i)] = int16_t(i * 32767LL / ring);
  EXPECT_FALSE(strip.InitialBufFil(levels.data(), ring - 1, ScrollS(0), Ptr<SimplePlaylist>()));
  EXPECT_TRUE(log.Contains("CAudioScroller::InitialBufFil - Not enough samples where passed in"));
  EXPECT_FALSE(strip.IsFilled());
  ASSERT_TRUE(strip.InitialBufFil(levels.data(), ring, ScrollS(0), Ptr<SimplePlaylist>()));
  std::vector<int> upper, lower;
  strip.GetColumnValues(upper, lower);
  ASSERT_EQ(int(upper.size()), ring);
  for (int i = 1; i < ring; ++i) {
    ASSERT_GE(upper[std::size_t(i)], upper[std::size_t(i - 1)]) << i;
    ASSERT_EQ(upper[std::size_t(i)], lower[std::size_t(i)]);
  }
  EXPECT_EQ(upper.front(), 0);
  // The strip is 100 pixels tall, so a half has 50. The last level gives 32762 / 32767 * 50 =
  // 49.99, cut to 49.
  EXPECT_EQ(upper.back(), 49);
  // The held range covers the ring; the play head sits in its middle.
  EXPECT_EQ(strip.GetHeldFirst(), ScrollS(0));
  EXPECT_EQ(strip.GetHeldLast(), ScrollS(70000));
}

TEST(AudioStrip, IncrementalFillsWrapAndATooLongOneClearsBothSurfaces) {
  LogCapture log("orvix-scroller-log");
  ScrollerDisplay display(1024, 40);
  ScrollerLevelMapping::SetType(0);
  CAudioScroller strip(display.Device(), display.surface);
  strip.SetName(u"Dialogue");
  strip.SetSamplesPerPixel(10);
  ASSERT_TRUE(strip.CreateScrollSurfaces(0, 0, 200, 40));
  // One clip over the whole strip: its columns are drawn in the profile colour.
  Ptr<EditList> list(new EditList());
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetStart(ScrollS(0));
  clip->SetDuration(ScrollS(100000));
  clip->SetStoredMediaGuid(MediaGuid(1, 7));
  list->AddClipOnTop(Ptr<VClip>(clip));
  Ptr<SimplePlaylist> clips(new SimplePlaylist());
  list->CalculatePlaylist(clips);
  std::vector<int16_t> levels(400, 20000);
  ASSERT_TRUE(strip.InitialBufFil(levels.data(), 400, ScrollS(0), clips));
  // Sample 0 was written at column 300, not at 0. The 400 levels go from there round to column
  // 299, which brings the index back to 300.
  EXPECT_EQ(strip.GetWriteIndex(), 300);
  EXPECT_FALSE(ScrollSurfaceIsClear(strip.GetSurface(0)));
  // Forward: written at the write index, which moves on round the ring.
  std::vector<int16_t> more(150, 5000);
  // 150 levels from column 300 fill 300 to 399 and then 0 to 49, so the index ends at 450 - 400 =
  // 50. Column 50 still holds a level of the first fill.
  ASSERT_TRUE(strip.bufFill(more.data(), 150, ScrollS(4000), Ptr<SimplePlaylist>(), false));
  EXPECT_EQ(strip.GetWriteIndex(), 50);
  EXPECT_EQ(strip.HistoryB(300), 5000);
  EXPECT_EQ(strip.HistoryB(49), 5000);
  EXPECT_EQ(strip.HistoryB(50), 20000);
  EXPECT_EQ(strip.GetHeldFirst(), ScrollS(1500));
  // Backwards from index 50 wraps to the end of the ring.
  std::vector<int16_t> back(100, 7000);
  ASSERT_TRUE(strip.bufFill(back.data(), 100, ScrollS(1400), Ptr<SimplePlaylist>(), true));
  // 50 - 100 = -50, and 400 more gives 350. The 100 levels lie in columns 350 to 399 and 0 to 49,
  // over some of those just written forward.
  EXPECT_EQ(strip.GetWriteIndex(), 350);
  EXPECT_EQ(strip.HistoryB(399), 7000);
  EXPECT_EQ(strip.HistoryB(0), 7000);
  // More than half the ring is refused and both surfaces are cleared.
  std::vector<int16_t> tooMany(201, 9000);
  EXPECT_FALSE(strip.bufFill(tooMany.data(), 201, ScrollS(0), Ptr<SimplePlaylist>(), false));
  EXPECT_TRUE(log.Contains("CAudioScroller::bufFill - To many profiles where passed in for track Dialogue.  Not doing"));
  EXPECT_TRUE(log.Contains("Amount passed in = 201"));
  EXPECT_TRUE(ScrollSurfaceIsClear(strip.GetSurface(0)));
  EXPECT_TRUE(ScrollSurfaceIsClear(strip.GetSurface(1)));
}

// ---------------------------------------------------------------------------------------
// Thumbnail strip

TEST(VideoStrip, SurfacesAreAnEvenNumberOfHundredsAndSnapFromThreeQuartersOfPlay) {
  ScrollerDisplay display(4096, 80);
  ASSERT_TRUE(g_pTimeDomain);
  CVideoScroller strip(display.Device(), display.surface);
  ASSERT_TRUE(strip.CreateScrollSurfaces(0, 0, 1280, 76));
  // 1280 pixels take 13 pictures of 100; the odd count is raised to 14, so each surface is 1400
  // pixels wide.
  EXPECT_EQ(strip.GetSurfaceWidth(0), 1400);
  EXPECT_EQ(strip.GetSurfaceWidth(1), 1400);
  int fetched = 0;
  strip.SetSource([&](int64_t, PixelImage& picture) {
    ++fetched;
    picture = PixelImage(100, 75);
    return true;
  });
  SAMPLE64 t = ScrollS(480000);
  ASSERT_TRUE(strip.InitialBufFil(t));
  EXPECT_EQ(fetched, strip.SlotCount());
  const double samplesPerFrame = strip.GetSamplesPerPixel() * 100;
  ASSERT_GT(samplesPerFrame, 0);
  const DRect target{0, 0, 1280, 76};
  // Counts how many of 16 redraws moved the strip. Each step is a quarter of a frame, four frames
  // in all, and t runs on from one call to the next. The redraw straight after the rate change is
  // left out of the count.
  const auto moves = [&](int rate) {
    strip.SetPlayRate(rate);
    strip.Redraw(t, target, true);
    int moved = 0;
    for (int k = 0; k < 16; ++k) {
      const int before = strip.GetScrollCount();
      t += ScrollS(samplesPerFrame / 4);
      strip.Redraw(t, target, true);
      moved += strip.GetScrollCount() != before;
    }
    return moved;
  };
  // 7500 already snaps: 4 moves in 16 steps, one for each frame. 7400 lies just under the limit
  // and moves at every step. The sign does not matter, so backward play snaps too.
  EXPECT_EQ(moves(7500), 4);   // only on a frame change
  EXPECT_EQ(moves(7400), 16);  // smoothly
  EXPECT_EQ(moves(-7500), 4);
}

TEST(AudioStrip, TheTrackFillSeesTheStripThroughItsFeed) {
  ScrollerDisplay display(1024, 40);
  ScrollerLevelMapping::SetType(0);
  Ptr<CAudioScroller> strip(new CAudioScroller(display.Device(), display.surface));
  Ptr<AudioStripFeed> feed(new AudioStripFeed(strip));
  feed->SetSamplesPerValue(10);
  ASSERT_TRUE(strip->CreateScrollSurfaces(0, 0, 200, 40));
  AudioTrackScroller& track = *feed;
  // The track is told the length of the whole ring, 2 * 200 columns, and not the 200 pixels in
  // view, because that is how many levels the first fill needs.
  EXPECT_EQ(track.GetWidth(), 400);
  EXPECT_FALSE(track.IsReady());
  SAMPLE64 start;
  int32_t count = 0;
  // A count of -1 says that the first fill is still due, while 0 means filled with nothing needed.
  // A caller has to keep the two apart.
  track.GetFillRequest(&start, &count, 1);
  EXPECT_EQ(count, -1);  // not filled yet
  std::vector<int16_t> levels(400, 1000);
  ASSERT_TRUE(track.InitialBufFil(levels.data(), 400, ScrollS(0), Ptr<SimplePlaylist>()));
  EXPECT_TRUE(track.IsReady());
  EXPECT_EQ(track.GetForwardEdge(), ScrollS(4000));
  track.GetFillRequest(&start, &count, 1);
  EXPECT_EQ(count, 0);  // half a ring is held ahead
  // The play head moved 100 pixels on: that much is due at the forward edge.
  track.SetCurrentTime(track.GetCurrentTime() + ScrollS(1000));
  track.GetFillRequest(&start, &count, 1);
  // The count is in samples: 100 columns at 10 samples each. The fill below passes 100 levels, so
  // the caller has to divide by the samples per value.
  EXPECT_EQ(count, 1000);
  EXPECT_EQ(start, ScrollS(4000));
  track.bufFill(levels.data(), 100, start, Ptr<SimplePlaylist>(), false);
  EXPECT_EQ(track.GetForwardEdge(), ScrollS(5000));
  EXPECT_EQ(track.GetBackwardEdge(), ScrollS(1000));
}

namespace {

/// A playlist of clips given as (start, length, colour, name).
struct StripClip {
  int64_t start, length;
  uint32_t colour;
  const char16_t* name;
};
Ptr<SimplePlaylist> StripPlaylist(std::initializer_list<StripClip> clips) {
  Ptr<EditList> list(new EditList());
  uint64_t id = 1;
  for (const StripClip& c : clips) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetStart(ScrollS(double(c.start)));
    clip->SetDuration(ScrollS(double(c.length)));
    clip->SetColour(c.colour);
    clip->SetName(c.name);
    clip->SetStoredMediaGuid(MediaGuid(1, id++));
    list->AddClipOnTop(Ptr<VClip>(clip));
  }
  Ptr<SimplePlaylist> playlist(new SimplePlaylist());
  list->CalculatePlaylist(playlist);
  return playlist;
}

// Looks only at the alpha byte, so text of any colour counts. A label without pixels has no
// letters.
bool StripLabelHasLetters(const StripLabel& label) {
  const PixelImage* p = const_cast<DTexture&>(label.Texture()).Pixels();
  if (!p) return false;
  for (int y = 0; y < p->Height(); ++y)
    for (int x = 0; x < p->Width(); ++x)
      if ((p->Pixel(x, y) >> 24) != 0) return true;
  return false;
}

}  // namespace

TEST(AudioStrip, ColumnsTakeTheirClipsColourAndTheLabelsNameTheClipUnderThePlayHead) {
  ScrollerDisplay display(1024, 60);
  ScrollerLevelMapping::SetType(0);
  Ptr<CAudioScroller> strip(new CAudioScroller(display.Device(), display.surface));
  strip->SetName(u"Dialogue");
  strip->SetSamplesPerPixel(10);
  ASSERT_TRUE(strip->CreateScrollSurfaces(0, 0, 200, 60));
  EXPECT_TRUE(strip->UpdateNameTexture());
  EXPECT_EQ(strip->NameLabel().Text(), u"Dialogue");
  EXPECT_TRUE(StripLabelHasLetters(strip->NameLabel()));
  // The ring of 400 columns holds samples 0..4000; the play head is at 2000.
  const Ptr<SimplePlaylist> clips =
      StripPlaylist({{0, 1000, 0xFF2050A0, u"Alpha"}, {2000, 2000, 0x00A02020, u"Beta"}});
  std::vector<int16_t> levels(400, 12000);
  ASSERT_TRUE(strip->InitialBufFil(levels.data(), 400, ScrollS(0), clips));
  ASSERT_EQ(strip->GetScrollTime(), ScrollS(2000));
  // Turns a sample into its ring column. Sample 0 lies at the write index, 300 here: sample 500 is
  // column 350, 1500 is 450 - 400 = 50 and 3000 is 600 - 400 = 200.
  const auto ringColumnOf = [&](int samples) { return (strip->GetWriteIndex() + samples / 10) % 400; };
  EXPECT_EQ(strip->ColumnColour(ringColumnOf(500)), 0xFF2050A0u);
  EXPECT_EQ(strip->ColumnColour(ringColumnOf(1500)), 0u);             // a gap
  EXPECT_EQ(strip->ColumnColour(ringColumnOf(3000)), 0xFFA02020u);    // opaque whatever the clip's alpha
  EXPECT_EQ(strip->TopInfoLabel().Text(), u"CN: Beta");
  const std::u16string right = strip->TopRightInfoLabel().Text();
  EXPECT_EQ(right.rfind(u"ST: ", 0), 0u) << std::string(right.begin(), right.end());
  EXPECT_NE(right.find(u"|END: "), std::u16string::npos);
  EXPECT_NE(right.find(u"|DUR: "), std::u16string::npos);
  EXPECT_EQ(strip->BottomInfoLabel().Text().rfind(u"ORG: ", 0), 0u);
  EXPECT_TRUE(StripLabelHasLetters(strip->TopInfoLabel()));

  // Redrawn from what the ring holds with no clips: every column is a gap and the
  // labels are empty.
  ASSERT_TRUE(strip->RedrawWithClips(Ptr<SimplePlaylist>(new SimplePlaylist())));
  for (int c = 0; c < 400; c += 37) EXPECT_EQ(strip->ColumnColour(c), 0u) << c;
  EXPECT_EQ(strip->HistoryB(ringColumnOf(3000)), 12000);
  EXPECT_TRUE(strip->TopInfoLabel().Text().empty());
  EXPECT_FALSE(StripLabelHasLetters(strip->TopInfoLabel()));
}

namespace {

/// A frame cache whose pictures are one grey each, its luma telling the frame
/// (20 + frame mod 200), 480 x 288 in 4:2:2.
class GreyFrameCache : public CVideoCache {
 protected:
  // The frame number alone decides the picture, so one pixel tells a test which frame it sees.
  // Frames 200 apart look the same: 5 and 205 both have luma 25.
  bool FillFromSource(const Ptr<SimplePlaylist>&, const SAMPLE64& time, const Ptr<VVideoFrameBuffer>& buffer, int32_t,
                      int32_t* status) override {
    const FRAME f(time);
    *status = kStatusFilled;
    buffer->width = 480;
    buffer->height = 288;
    buffer->frameNumber = f.GetValue();
    if (auto* surface = dynamic_cast<DirectXVideoFrameBuffer*>(buffer.get())) {
      uint8_t* pixels = surface->GetPixels();
      for (int y = 0; y < 288 && pixels != nullptr; ++y) {
        uint8_t* row = pixels + std::ptrdiff_t(y) * surface->GetPitch();
        // Two bytes a pixel, chroma first: 128 is neutral, which makes the picture grey. Luma runs
        // from 20 to 219, inside the video range of 16 to 235.
        for (int x = 0; x < 480; ++x) row[x * 2] = 128, row[x * 2 + 1] = uint8_t(20 + f.GetValue() % 200);
      }
    }
    return true;
  }
};

}  // namespace

TEST(VideoStrip, ThumbnailsComeFromTheTracksFrameCacheAndMissingOnesWaitForARefresh) {
  ScrollerDisplay display(4096, 80);
  // The setting has to stand before CreateCache, which makes the cache with 20 frames, and it is
  // cleared right after so that nothing created later sees it.
  SetConfigCommandLine(u"-VIDEO_CACHE_FRAMES20");
  Ptr<GreyFrameCache> cache(new GreyFrameCache());
  ASSERT_TRUE(cache->CreateCache(0, 4));
  SetConfigCommandLine(u"");
  Ptr<VideoTrack> track(new VideoTrack());
  track->SetVideoCache(Ptr<VCache>(cache));
  Ptr<CVideoScroller> strip(new CVideoScroller(display.Device(), display.surface));
  ASSERT_TRUE(strip->CreateScrollSurfaces(0, 0, 1280, 76));
  EXPECT_TRUE(strip->HasPlaceholder());  // the program's own picture
  EXPECT_EQ(strip->NameLabel().Text(), u"Video Track");
  Ptr<VideoStripFeed> feed(new VideoStripFeed(strip));
  track->SetScroller(Ptr<VTrackScroller>(feed));
  // Nothing cached yet: every slot shows the placeholder.
  const SAMPLE64 t = ScrollS(480000);
  track->SetupScroller(t, 1);
  ASSERT_TRUE(strip->IsFilled());
  const int slotCount = strip->SlotCount();
  // Two surfaces of 14 pictures: slots 0 to 13 lie on the first and 14 to 27 on the second, so the
  // slots 3 and 17 chosen below test both.
  ASSERT_EQ(slotCount, 28);
  for (int i = 0; i < slotCount; ++i) EXPECT_FALSE(strip->SlotPresent(i)) << i;
  // Two of the frames arrive in the cache; the next fill draws them in their slotCount.
  const int a = 3, b = 17;
  const int64_t frameA = strip->SlotFrame(a), frameB = strip->SlotFrame(b);
  // The cache was made for 20 frames. Two frames with the same remainder could compete for one
  // place, and the later one would push out the other.
  ASSERT_NE(frameA % 20, frameB % 20);
  cache->LoadVideoFrameIntoCache(FRAME(int32_t(frameA)), 0, false);
  cache->LoadVideoFrameIntoCache(FRAME(int32_t(frameB)), 0, false);
  track->ScrollerBufFill(t, 2, 1, false);
  for (int i = 0; i < slotCount; ++i) EXPECT_EQ(strip->SlotPresent(i), i == a || i == b) << i;
  // The simulated picture is one grey whose luma tells its frame (20 + frame mod 200).
  const auto greyOf = [&](int slot) {
    DTexture& surface = strip->GetSurface(slot < slotCount / 2 ? 0 : 1);
    const int column = slot < slotCount / 2 ? slot : slot - slotCount / 2;
    // Slot 17 is column 3 of the second surface, read at x = 2 + 300 + 48 = 350, near the middle
    // of its picture. The lowest byte is enough, as all channels of a grey are equal.
    return int(surface.Pixels()->Pixel(2 + 100 * column + 48, 40) & 0xFF);
  };
  // Stretches video luma 16 to 235 over 0 to 255: luma 20 gives 4 * 255 / 219, rounded to 5, and
  // 219 gives 236. The checks below allow a difference of 3.
  const auto expected = [](int64_t frame) { return int(std::lround((20 + frame % 200 - 16) * 255.0 / 219.0)); };
  EXPECT_NEAR(greyOf(a), expected(frameA), 3);
  EXPECT_NEAR(greyOf(b), expected(frameB), 3);
  EXPECT_NE(greyOf(a + 1), greyOf(a));  // its neighbour still waits
  // The track goes: the strip keeps what it shows and asks for nothing more.
  track->SetScroller(Ptr<VTrackScroller>());
  feed->SetTrack(nullptr);
  PixelImage picture;
  // The frame was loaded into the cache above, but a feed without a track has nobody to ask for it
  // and reports that there is no picture.
  EXPECT_FALSE(feed->FetchFrame(frameA, picture));
}
