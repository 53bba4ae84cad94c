#include "gui/draw/DSurface.h"

#include <gtest/gtest.h>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DXHelperFunctions.h"

namespace {

TEST(DXHelperFunctions, FatalResultsThrowAndOthersAreOnlyLogged) {
  EXPECT_EQ(ReportDirectXResult(0), 0);
  struct Case {
    DXResult code;
    const char* message;  // null: not fatal
  };
  const Case cases[] = {
      {kDDERR_OUTOFMEMORY,
       "DirectDraw ran out of video card memory.  Try reducing your video card resolution and/or display depth."},
      {kDDERR_OUTOFVIDEOMEMORY,
       "Ran out of video card memory.  Try reducing your video card resolution and/or display depth."},
      {kDDERR_NODIRECTDRAWHW, "No Direct draw hardware support.\nPlease check your video card driver supports DirectX."},
      {kDDERR_CANTLOCKSURFACE, nullptr},
      {kDDERR_CANTCREATEDC, nullptr},
      {kDDERR_SURFACELOST, nullptr},
      {kDDERR_GENERIC, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DirectXResultName(c.code));
    if (!c.message) {
      EXPECT_EQ(ReportDirectXResult(c.code), c.code);
      continue;
    }
    try {
      ReportDirectXResult(c.code);
      ADD_FAILURE() << "no exception";
    } catch (const DirectXException& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_TRUE(e.IsFatal());
      EXPECT_STREQ(e.Kind(), "DirectX Exception");
    }
  }
}

bool g_stillLost = true;
int g_restores = 0;
bool RestoreAll() {
  ++g_restores;
  return g_stillLost;
}

TEST(DXHelperFunctions, ALostSurfaceRestoresThroughTheDisplayWindowWhenThereIsOne) {
  SetRestoreAllSurfacesHook(nullptr);
  ReportDirectXResult(kDDERR_SURFACELOST);
  EXPECT_FALSE(TakeFullRestoreRequest());
  SetRestoreAllSurfacesHook(&RestoreAll);
  ReportDirectXResult(kDDERR_SURFACELOST);
  EXPECT_EQ(g_restores, 1);
  EXPECT_TRUE(TakeFullRestoreRequest());
  EXPECT_FALSE(TakeFullRestoreRequest());
  SetRestoreAllSurfacesHook(nullptr);
}

TEST(DXHelperFunctions, VersionProbe) {
  EXPECT_DOUBLE_EQ(GetDXHelperVersion(), 2.57);
  EXPECT_FALSE(CheckForDirectXVersion(6.0));
  EXPECT_TRUE(CheckForDirectXVersion(7.0));
  EXPECT_TRUE(CheckForDirectXVersion(9.0));
}

TEST(CRGB_Functions, PacksColoursIntoTheStoredFormat) {
  CRGB_Functions::ClearPixelFormatData();
  EXPECT_EQ(CRGB_Functions::GetDisplayDepth(), 0);
  EXPECT_EQ(CRGB_Functions::PackColour(255, 32, 255, 255), 0u);
  EXPECT_FALSE(CRGB_Functions::StorePixelFormatData(8, 0xE0, 0x1C, 0x03));
  ASSERT_TRUE(CRGB_Functions::StorePixelFormatData(16, 0xF800, 0x07E0, 0x001F));
  int r, g, b;
  CRGB_Functions::GetChannelBits(r, g, b);
  EXPECT_EQ(r, 5);
  EXPECT_EQ(g, 6);
  EXPECT_EQ(b, 5);
  EXPECT_EQ(CRGB_Functions::PackRGB16(0x00FFFFFF), 0xFFFF);
  EXPECT_EQ(CRGB_Functions::PackRGB16(0x00FF0000), 0xF800);
  EXPECT_EQ(CRGB_Functions::PackColour(255, 16, 255, 255), 0xFFFFu);
  EXPECT_EQ(CRGB_Functions::PackColour(0, 16, 0, 255), 0x07E0u);
  EXPECT_EQ(CRGB_Functions::PackColour(0, 8, 0, 255), 0u);
  ASSERT_TRUE(CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF));
  EXPECT_EQ(CRGB_Functions::PackColour(0x33, 32, 0x11, 0x22), 0x112233u);
}

class DSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
  }
  // A source whose pixel (x, y) is 0xFF00xxyy.
  static DSurface Numbered(int w, int h) {
    DSurface s;
    EXPECT_TRUE(s.CreateSurface(w, h, kOffscreen));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) s.Pixels()->SetPixel(x, y, 0xFF000000u | (x << 8) | y);
    return s;
  }
};

TEST_F(DSurfaceTest, CreationRefusesEmptySizesAndUnknownKinds) {
  DSurface s;
  EXPECT_FALSE(s.CreateSurface(0, 10, kOffscreen));
  EXPECT_FALSE(s.IsCreated());
  EXPECT_FALSE(s.CreateSurface(10, 10, 6));
  EXPECT_FALSE(s.CreateSurface(10, 10, kOverlay));
  EXPECT_TRUE(s.CreateSurface(10, 10, kAlpha32));
  DRect r;
  s.GetRect(r);
  EXPECT_EQ(r, (DRect{0, 0, 10, 10}));
  CRGB_Functions::SetDirectDraw(false);
  EXPECT_FALSE(s.CreateSurface(10, 10, kOffscreen));
  CRGB_Functions::SetDirectDraw(true);
  // Copies share one surface; the last release frees it.
  DSurface a;
  ASSERT_TRUE(a.CreateSurface(4, 4, kOffscreen));
  DSurface b(a);
  a.ReleaseSurface();
  EXPECT_TRUE(b.IsCreated());
  EXPECT_EQ(b.Surface().use_count(), 1);
}

TEST_F(DSurfaceTest, PointBlitsClipAtTheLeftAndTop) {
  DSurface source = Numbered(10, 10);
  DSurface dest;
  ASSERT_TRUE(dest.CreateSurface(20, 20, kOffscreen));
  ASSERT_TRUE(dest.BltSurface(source, DRect{0, 0, 10, 10}, -5, 3, false));
  EXPECT_EQ(dest.Pixels()->Pixel(0, 3), 0xFF000500u);  // sixth column at x = 0
  EXPECT_EQ(dest.Pixels()->Pixel(4, 12), 0xFF000909u);
  EXPECT_EQ(dest.Pixels()->Pixel(5, 3), 0u);
  // Off the right edge nothing is written outside the surface.
  ASSERT_TRUE(dest.BltSurface(source, DRect{0, 0, 10, 10}, 15, 15, false));
  EXPECT_EQ(dest.Pixels()->Pixel(19, 19), 0xFF000404u);
}

TEST_F(DSurfaceTest, ColourKeyedBlitsSkipTheKey) {
  DSurface source = Numbered(4, 1);
  source.SetColourKey(DColourKey{0x000100, 0x000200});
  DColourKey key;
  ASSERT_TRUE(source.GetColourKey(key));
  EXPECT_EQ(key.high, 0x000200u);
  DSurface dest;
  ASSERT_TRUE(dest.CreateSurface(4, 1, kOffscreen));
  dest.Fill(0xFFABCDEF, nullptr);
  ASSERT_TRUE(dest.BltSurface(source, DRect{0, 0, 4, 1}, 0, 0, true));
  EXPECT_EQ(dest.Pixels()->Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(dest.Pixels()->Pixel(1, 0), 0xFFABCDEFu);
  EXPECT_EQ(dest.Pixels()->Pixel(2, 0), 0xFFABCDEFu);
  EXPECT_EQ(dest.Pixels()->Pixel(3, 0), 0xFF000300u);
}

TEST_F(DSurfaceTest, RectangleBlitsCheckBoundsAndStretch) {
  DSurface source = Numbered(4, 4);
  DSurface dest;
  ASSERT_TRUE(dest.CreateSurface(8, 8, kOffscreen));
  EXPECT_FALSE(dest.BltSurface(DRect{0, 0, 4, 4}, source, DRect{0, 0, 9, 4}));  // one past the width
  EXPECT_FALSE(dest.BltSurface(DRect{0, 0, 5, 4}, source, DRect{0, 0, 5, 4}));
  EXPECT_TRUE(dest.BltSurface(DRect{0, 0, 0, 4}, source, DRect{0, 0, 9, 4}));  // empty: nothing to do
  ASSERT_TRUE(dest.BltSurface(DRect{0, 0, 4, 4}, source, DRect{0, 0, 8, 8}));
  EXPECT_EQ(dest.Pixels()->Pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(dest.Pixels()->Pixel(1, 1), 0xFF000000u);
  EXPECT_EQ(dest.Pixels()->Pixel(2, 7), 0xFF000103u);
  EXPECT_EQ(dest.Pixels()->Pixel(7, 7), 0xFF000303u);
  // Fills are cut to the surface; a turned-round rectangle fills nothing.
  const uint32_t before44 = dest.Pixels()->Pixel(4, 4), before57 = dest.Pixels()->Pixel(5, 7);
  const DRect inverted{6, 0, 2, 8};
  EXPECT_TRUE(dest.Fill(0xFF123456, &inverted));
  EXPECT_EQ(dest.Pixels()->Pixel(4, 4), before44);
  const DRect partly{6, 6, 100, 100};
  EXPECT_TRUE(dest.Fill(0xFF123456, &partly));
  EXPECT_EQ(dest.Pixels()->Pixel(7, 7), 0xFF123456u);
  EXPECT_EQ(dest.Pixels()->Pixel(5, 7), before57);
  DSurface::BlitRecord blits[2] = {{DRect{0, 0, 1, 1}, DRect{7, 0, 8, 1}, &source},
                                   {DRect{0, 0, 1, 1}, DRect{0, 0, 99, 1}, &source}};  // the second is refused
  EXPECT_TRUE(dest.DrawBltArray(blits, 2));
  EXPECT_EQ(dest.Pixels()->Pixel(7, 0), 0xFF000000u);
}

TEST_F(DSurfaceTest, TexturesRoundToTheSizesTheDeviceTakes) {
  auto device = std::make_shared<CAccelDrawing_DirectX7>();
  CRGB_Functions::SetAccelDrawing(device);
  struct Case {
    TextureCaps caps;
    int w, h, ew, eh;
  };
  const Case cases[] = {
      {{false, false}, 300, 20, 300, 20},
      {{true, false}, 300, 20, 512, 32},
      {{true, true}, 300, 20, 512, 512},
      {{true, false}, 1, 1, 1, 1},
      {{false, true}, 3, 7, 7, 7},
  };
  for (const Case& c : cases) {
    DTexture::SetDeviceCaps(c.caps);
    DTexture t;
    ASSERT_TRUE(t.CreateTexture(c.w, c.h, true, 4));
    EXPECT_EQ(t.Width(), c.ew);
    EXPECT_EQ(t.Height(), c.eh);
  }
  DTexture::SetDeviceCaps(TextureCaps{});
  DTexture t;
  EXPECT_FALSE(t.CreateTexture(8, 8, true, 7));
  EXPECT_FALSE(t.CreateTexture(8, 8, true, 5));
  EXPECT_FALSE(t.CreateTexture(0, 8, true, 4));
  CRGB_Functions::SetAccelDrawing(nullptr);
  EXPECT_FALSE(t.CreateTexture(8, 8, true, 4));
}

TEST_F(DSurfaceTest, AColourKeyClearsTheAlphaOfItsPixelsOnce) {
  CRGB_Functions::SetAccelDrawing(std::make_shared<CAccelDrawing_DirectX7>());
  DTexture t;
  ASSERT_TRUE(t.CreateTexture(3, 1, true, 4));
  t.Pixels()->SetPixel(0, 0, 0xFFFF00FF);
  t.Pixels()->SetPixel(1, 0, 0xFF00FF00);
  t.Pixels()->SetPixel(2, 0, 0xFFFF00FF);
  ASSERT_TRUE(t.SetSourceColourKey(DColourKey{0xFF00FF, 0xFF00FF}));
  EXPECT_EQ(t.Pixels()->Pixel(0, 0), 0x00FF00FFu);
  EXPECT_EQ(t.Pixels()->Pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(t.Pixels()->Pixel(2, 0), 0x00FF00FFu);
  ASSERT_TRUE(t.SetSourceColourKey(DColourKey{0xFF00FF, 0xFF00FF}));
  EXPECT_EQ(t.KeyPasses(), 1);
  DTexture empty;
  EXPECT_FALSE(empty.SetSourceColourKey(DColourKey{}));
  CRGB_Functions::SetAccelDrawing(nullptr);
}

}  // namespace
