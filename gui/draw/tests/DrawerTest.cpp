// The drawers: line clipping, the window drawer on a painter, and the surface drawer in
// its direct and buffered forms.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <thread>
#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXFont.h"
#include "gui/draw/CDirectXDrawer.h"
#include "gui/draw/CMFCDrawer.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/QtPixels.h"

namespace {

TEST(ClipLine, HorizontalAndVerticalLinesAreCutToTheRectangle) {
  struct Case {
    DPoint p1, p2;
    bool kept;
    DPoint c1, c2;  // the points afterwards
  } cases[] = {
      {{5, 10}, {50, 10}, true, {5, 10}, {20, 10}},
      {{5, 10}, {50, 30}, false, {5, 10}, {50, 30}},
      {{30, 10}, {50, 10}, false, {30, 10}, {50, 10}},
      {{50, 10}, {-5, 10}, true, {20, 10}, {0, 10}},
      {{7, 7}, {7, 7}, true, {7, 7}, {7, 7}},
      {{3, -10}, {3, 40}, true, {3, 0}, {3, 20}},
      {{3, 25}, {3, 40}, false, {3, 25}, {3, 40}},
      {{20, 20}, {20, 20}, true, {20, 20}, {20, 20}},  // the edges belong to the rectangle
      {{-1, 5}, {-9, 5}, false, {-1, 5}, {-9, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p1.x << "," << c.p1.y << " - " << c.p2.x << "," << c.p2.y);
    DPoint a = c.p1, b = c.p2;
    EXPECT_EQ(VDrawer::ClipLine(a, b, 0, 0, 20, 20), c.kept);
    EXPECT_EQ(a.x, c.c1.x);
    EXPECT_EQ(a.y, c.c1.y);
    EXPECT_EQ(b.x, c.c2.x);
    EXPECT_EQ(b.y, c.c2.y);
  }
}

TEST(CMFCDrawer, DrawsWithThePainterAndRefusesWhatItCannotDo) {
  EXPECT_EQ(CMFCDrawer::ToColorRef(0x00FF0000), 0x000000FFu);
  EXPECT_EQ(CMFCDrawer::ToColorRef(0x80123456), 0x00563412u);
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(0);
  QPainter painter(&image);
  Ptr<CMFCDrawer> drawer(new CMFCDrawer);
  EXPECT_STREQ(drawer->GetClassName(), "VDrawer");
  EXPECT_FALSE(drawer->SetCurrentSurface(DrawerTarget{}, nullptr));
  ASSERT_TRUE(drawer->SetCurrentSurface(DrawerTarget{&painter, nullptr}, nullptr));
  // A null rectangle fills the whole device; alpha is dropped.
  EXPECT_TRUE(drawer->FillArea(0x000000FF, nullptr));
  drawer->FillRectWithBorder(DRect{10, 10, 20, 20}, 0xFFFF0000, 0xFF00FF00);
  drawer->Line(0, 25, 30, 25, 3, 0xFFFFFFFF);
  LogCapture log;
  const DPoint strip[2] = {{0, 0}, {5, 5}};
  EXPECT_FALSE(drawer->DrawLineStrip(strip, 2, 0xFFFFFFFFu));
  EXPECT_TRUE(drawer->DrawPoints());
  drawer->Triangle(DPoint{0, 0}, DPoint{5, 0}, DPoint{0, 5}, 0xFFFFFFFFu);
  EXPECT_FALSE(drawer->SaveSurfaceAsBMP("x.bmp"));
  EXPECT_FALSE(drawer->DrawText(u"x", 0, 0, 0, 0, nullptr, true));
  int w = 0, h = 0;
  EXPECT_EQ(drawer->GetPictureSize("x.bmp", w, h), -1);
  for (const char* line : {"CMFCDrawer::DrawLineStrip - Not done yet", "CMFCDrawer::Triangle - Not done yet",
                           "CMFCDrawer::SaveSurfaceAsBMP - Not suppored", "CMFCDrawer::DrawText - Invalid VFont pointer passed"})
    EXPECT_TRUE(log.Contains(line)) << line;
  drawer->ReleaseSurface();
  painter.end();
  EXPECT_EQ(image.pixel(0, 0), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(39, 29), 0xFF0000FFu);
  EXPECT_EQ(image.pixel(10, 10), 0xFF00FF00u);  // the border
  EXPECT_EQ(image.pixel(19, 19), 0xFF00FF00u);
  EXPECT_EQ(image.pixel(20, 20), 0xFF0000FFu);  // right and bottom edges inside the rectangle
  EXPECT_EQ(image.pixel(15, 15), 0xFFFF0000u);
  EXPECT_EQ(image.pixel(15, 24), 0xFFFFFFFFu);  // a line three pixels wide
  EXPECT_EQ(image.pixel(15, 26), 0xFFFFFFFFu);
}

class SurfaceDrawer : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_TRUE(m_display.CreateSurface(16, 16, kRenderTarget));
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_display);
    ASSERT_NE(m_device, nullptr);
    CRGB_Functions::SetAccelDrawing(m_device);
    ASSERT_TRUE(m_target.CreateSurface(60, 40, kRenderTarget));
    m_target.Fill(0xFF000000, nullptr);
  }
  void TearDown() override { CRGB_Functions::SetAccelDrawing(nullptr); }
  DrawerTarget Target() { return DrawerTarget{nullptr, m_target.Surface()}; }
  uint32_t At(int x, int y) const { return m_target.Surface()->pixels.Pixel(x, y); }
  // Text draws with alpha 0xFE: its colours land within a step of what was asked.
  static bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
  }
  bool Inked(int left, int top, int right, int bottom, uint32_t colour) const {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Near(At(x, y), colour)) return true;
    return false;
  }

  DSurface m_display;
  DSurface m_target;
  Ptr<CAccelDrawing_DirectX7> m_device;
};

TEST_F(SurfaceDrawer, BufferedPassReplaysFillsThenGeometryThenText) {
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  EXPECT_STREQ(drawer->GetClassName(), "CDirectXDrawer");
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  drawer->TextOut(u"T", 2, 2, 0xFF00FF00, 0xFFFFFFFF, MakeLogicalFont("Tahoma", 20), false);
  drawer->Line(0, 10, 60, 10, 0xFFFF0000);
  EXPECT_TRUE(drawer->FillArea(0xFF0000FF, nullptr));
  // Nothing reaches the target, or the given device, before the release.
  EXPECT_EQ(At(30, 20), 0xFF000000u);
  EXPECT_EQ(m_device->LineCount(), 0);
  drawer->ReleaseSurface();
  EXPECT_EQ(At(30, 20), 0xFF0000FFu);  // the fill
  EXPECT_EQ(At(40, 10), 0xFFFF0000u);  // the line over it, though the fill came later
  EXPECT_TRUE(Inked(0, 0, 20, 10, 0xFF00FF00));  // the text's box on top of the line
  EXPECT_EQ(drawer->QueuedTextCount(), 0);
  EXPECT_EQ(drawer->QueuedFillCount(), 0);
  // The next pass starts empty.
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  drawer->ReleaseSurface();
  EXPECT_EQ(At(40, 10), 0xFFFF0000u);
}

TEST_F(SurfaceDrawer, BufferedPassWithoutASurfaceFailsAndLeavesTheLock) {
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  LogCapture log;
  EXPECT_FALSE(drawer->SetCurrentSurface(DrawerTarget{}, nullptr));
  EXPECT_TRUE(log.Contains("CDirectXDrawer::SetCurrentSurface - Invalid surface given."));
  drawer->ReleaseSurface();
  EXPECT_TRUE(log.Contains("WARNING: drawing still occured after not being able to set the surface"));
  // The lock was left: another thread can make a pass.
  bool passed = false;
  std::thread other([&] {
    passed = drawer->SetCurrentSurface(Target(), nullptr);
    drawer->ReleaseSurface();
  });
  other.join();
  EXPECT_TRUE(passed);
}

TEST_F(SurfaceDrawer, FailedTextFlushesDrawTheTextLaterAndTheQueueStaysBounded) {
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  {
    // The font handle may be let go at once: the record keeps the font.
    FontHandle font = MakeLogicalFont("Tahoma", 20);
    drawer->TextOut(u"A", 2, 2, 0xFF00FF00, 0xFFFFFFFF, font, false);
  }
  drawer->TextOut(u"B", 30, 2, 0xFFFF00FF, 0xFFFFFFFF, nullptr, false);  // no font: the default one
  drawer->FailNextTextFlushes(1);
  LogCapture log;
  drawer->ReleaseSurface();
  EXPECT_TRUE(log.Contains("CDirectXDrawer::DrawAllText - Failed in DrawTextArray"));
  EXPECT_EQ(drawer->QueuedTextCount(), 2);
  EXPECT_FALSE(Inked(0, 0, 60, 40, 0xFF00FF00));
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  drawer->ReleaseSurface();
  EXPECT_EQ(drawer->QueuedTextCount(), 0);
  EXPECT_TRUE(Inked(0, 0, 30, 30, 0xFF00FF00));
  EXPECT_TRUE(Inked(30, 0, 60, 30, 0xFFFF00FF));
  // Flushes that keep failing do not let the queue grow past its bound.
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  for (int i = 0; i < CDirectXDrawer::kMaxQueuedText + 50; ++i)
    drawer->TextOut(u"x", 0, 0, 0, 0xFFFFFFFF, nullptr, true);
  EXPECT_EQ(drawer->QueuedTextCount(), CDirectXDrawer::kMaxQueuedText);
  drawer->FailNextTextFlushes(1);
  drawer->ReleaseSurface();
  EXPECT_EQ(drawer->QueuedTextCount(), CDirectXDrawer::kMaxQueuedText);
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  drawer->ReleaseSurface();
  EXPECT_EQ(drawer->QueuedTextCount(), 0);
}

TEST_F(SurfaceDrawer, DirectPassDrawsAtReleaseThroughTheGivenDevice) {
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), false));
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  EXPECT_TRUE(drawer->FillArea(0xFF202020, nullptr));  // at once
  EXPECT_EQ(At(5, 5), 0xFF202020u);
  drawer->FillRect(DRect{10, 10, 20, 20}, 0xFFFF0000);
  drawer->ClippedRectangle(DRect{30, 5, 70, 30}, DRect{0, 0, 50, 39}, 0xFF00FF00);
  const DPoint strip[3] = {{0, 35}, {20, 35}, {40, 35}};
  EXPECT_TRUE(drawer->DrawLineStrip(strip, 3, 0xFFFFFFFFu));
  EXPECT_EQ(strip[2].x, 40);  // the caller's points stay as they were
  drawer->ReleaseSurface();
  EXPECT_EQ(At(15, 15), 0xFFFF0000u);
  EXPECT_EQ(At(30, 15), 0xFF00FF00u);  // the left edge of the clipped rectangle
  EXPECT_EQ(At(45, 5), 0xFF00FF00u);   // its top edge, cut at x = 50
  EXPECT_EQ(At(55, 5), 0xFF202020u);
  EXPECT_EQ(At(10, 35), 0xFFFFFFFFu);
  EXPECT_EQ(m_device->RenderTargetNesting(), 0);
}

TEST_F(SurfaceDrawer, PicturesByNumberAndNameAndTheirFailures) {
  ReleasePictureTextures();
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  LogCapture log;
  EXPECT_FALSE(drawer->BltImage(-1, DRect{0, 0, 4, 4}));
  EXPECT_TRUE(log.Contains("CDirectXDrawer::BltImage - Could not find picture from index -1"));
  EXPECT_FALSE(drawer->BltImage("/nonexistent/x.bmp", DRect{0, 0, 4, 4}));
  EXPECT_TRUE(log.Contains("CDirectXDrawer::BltImage - Could not find picture /nonexistent/x.bmp"));
  EXPECT_EQ(drawer->QueuedBlitCount(), 0);
  EXPECT_FALSE(drawer->SaveSurfaceAsBMP("x.bmp"));
  EXPECT_TRUE(log.Contains("CDirectXDrawer::SaveSurfaceAsBMP - Not suppored, need to go through CDDWin currently"));
  EXPECT_FALSE(drawer->DrawText(u"x", 0, 0, 0, 0, nullptr, true));
  EXPECT_TRUE(log.Contains("CDirectXDrawer::DrawText - Invalid VFont pointer passed"));
  drawer->ReleaseSurface();
}

TEST_F(SurfaceDrawer, RecordIntoLeavesTheTargetForALaterDrawing) {
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  RecordedPrimitives kept;
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  drawer->RecordInto(kept);
  drawer->FillRect(DRect{0, 0, 10, 10}, 0xFFFF0000);
  drawer->ReleaseSurface();
  EXPECT_EQ(At(5, 5), 0xFF000000u);
  Ptr<CDirectXDrawer> direct(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), false));
  ASSERT_TRUE(direct->SetCurrentSurface(Target(), nullptr));
  EXPECT_TRUE(direct->DrawRecording(kept));
  direct->ReleaseSurface();
  EXPECT_EQ(At(5, 5), 0xFFFF0000u);
}

TEST_F(SurfaceDrawer, TextureFontTextGoesThroughTheDeviceOfTheMode) {
  CDXFont font(12, 700, false);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  Ptr<CDirectXDrawer> drawer(new CDirectXDrawer(Ptr<CAccelDrawing>(m_device), true));
  ASSERT_TRUE(drawer->SetCurrentSurface(Target(), nullptr));
  EXPECT_TRUE(drawer->DrawText(u"II", 4, 4, 0xFF0000FF, 0xFFFFFFFF, &font, false));
  drawer->FillArea(0xFF00FF00, nullptr);
  EXPECT_EQ(m_device->BlitCount(), 0);  // recorded by the drawer's own device
  drawer->ReleaseSurface();
  EXPECT_EQ(At(4, 4), 0xFF0000FFu);  // the text's box over the later fill
  EXPECT_EQ(At(50, 30), 0xFF00FF00u);
}

}  // namespace
