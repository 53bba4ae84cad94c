#include "gui/draw/DSurface.h"

#include <gtest/gtest.h>

#include "platform/WinText.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DXHelperFunctions.h"
#include "gui/draw/QtPixels.h"
#include "base/SDebug.h"
#include "base/SDebugsHolder.h"
#include "base/tests/LogCapture.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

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
      EXPECT_EQ(plat::Utf16ToUtf8(e.GetMessage()), c.message);
      EXPECT_TRUE(e.fatal);
      EXPECT_EQ(std::u16string(e.GetKind()), u"DirectX Exception");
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
  auto device = Ptr<CAccelDrawing_DirectX7>(new CAccelDrawing_DirectX7());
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
  CRGB_Functions::SetAccelDrawing(Ptr<CAccelDrawing_DirectX7>(new CAccelDrawing_DirectX7()));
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

TEST_F(DSurfaceTest, DrawingContextsAreHeldOnceAndGivenBack) {
  {
    LogCapture log;
    DSurface empty;
    EXPECT_EQ(empty.GetDC(), 0);
    EXPECT_EQ(empty.DC(), nullptr);
    EXPECT_TRUE(log.Contains("DSurface::GetDC - Surface not created yet"));
    DTexture none;
    EXPECT_EQ(none.GetDC(), 0);
    EXPECT_EQ(none.DC(), nullptr);
    EXPECT_TRUE(log.Contains("DTexture::GetDC - Surface not created yet"));
  }
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(4, 4, kOffscreen));
  ASSERT_EQ(s.GetDC(), 0);
  PixelImage* dc = s.DC();
  ASSERT_NE(dc, nullptr);
  dc->SetPixel(1, 2, 0xFFABCDEF);  // drawn through the context, seen on the surface
  EXPECT_EQ(s.Pixels()->Pixel(1, 2), 0xFFABCDEFu);
  EXPECT_EQ(s.GetDC(), 0);  // held already: kept
  EXPECT_EQ(s.DC(), dc);
  DSurface copy(s);
  EXPECT_EQ(copy.DC(), nullptr);  // a copy shares the surface, not the context
  EXPECT_EQ(s.ReleaseDC(), 0);
  EXPECT_EQ(s.DC(), nullptr);
  EXPECT_EQ(s.ReleaseDC(), 0);
  ASSERT_EQ(s.GetDC(), 0);
  s.ReleaseSurface();  // the context goes first
  EXPECT_EQ(s.DC(), nullptr);
}

TEST_F(DSurfaceTest, ALostSurfaceRefusesItsContextAndLockUntilRestored) {
  DSurface s;
  EXPECT_EQ(s.RestoreIfLost(), 0);
  EXPECT_FALSE(IsSurfaceLost(s));
  ASSERT_TRUE(s.CreateSurface(4, 4, kOffscreen));
  s.Surface()->lost = true;
  EXPECT_EQ(s.IsLost(), kDDERR_SURFACELOST);
  EXPECT_TRUE(IsSurfaceLost(s));
  EXPECT_EQ(s.GetDC(), kDDERR_SURFACELOST);
  EXPECT_EQ(s.DC(), nullptr);
  DSurface::LockInfo info;
  EXPECT_FALSE(s.Lock(&info));
  EXPECT_EQ(s.RestoreIfLost(), 0);
  EXPECT_FALSE(IsSurfaceLost(s));
  EXPECT_TRUE(s.Lock(&info));
  EXPECT_TRUE(s.Unlock());
  EXPECT_EQ(s.GetDC(), 0);
  DTexture texture(s.Surface());
  s.Surface()->lost = true;
  texture.RestoreIfLost();
  EXPECT_FALSE(IsSurfaceLost(s));

  // A lost render target is restored when it is set, and the display window is asked to
  // set up every surface again.
  static int restores;
  restores = 0;
  SetRestoreAllSurfacesHook([] {
    ++restores;
    return false;
  });
  DSurface screen;
  ASSERT_TRUE(screen.CreateSurface(8, 8, kRenderTarget));
  auto device = CAccelDrawing_DirectX7::MakeDisplayDevice(screen);
  ASSERT_NE(device, nullptr);
  s.Surface()->lost = true;
  LogCapture log;
  EXPECT_EQ(device->SetRenderTarget(s, nullptr), 1);
  EXPECT_TRUE(log.Contains("SetRenderTarget - Surface was lost, attempting to restore surface"));
  EXPECT_FALSE(IsSurfaceLost(s));
  EXPECT_EQ(restores, 1);
  EXPECT_TRUE(TakeFullRestoreRequest());
  device->RestoreRenderTarget();
  SetRestoreAllSurfacesHook(nullptr);
}

SDebug* FindFlag(const char* name) {
  SDebugsHolder& holder = SDebugsHolder::Get();
  for (int i = 0; i < holder.GetCount(); ++i)
    if (SDebug* flag = holder.GetDebug(i); flag && std::strcmp(flag->GetName(), name) == 0) return flag;
  return nullptr;
}

TEST_F(DSurfaceTest, CreationIsLoggedOnlyWhileItsDebugFlagIsOn) {
  CRGB_Functions::SetAccelDrawing(Ptr<CAccelDrawing_DirectX7>(new CAccelDrawing_DirectX7()));
  struct Case {
    const char* flag;
    const char* description;
    const char* line;
    std::function<bool()> create;
  };
  const Case cases[] = {
      {"Surface Creation", "If enabled there will a debug for each surface created",
       "CreateSurface(8,8) allocated in system memory (256 bytes)",
       [] { return DSurface().CreateSurface(8, 8, kSystemMemory); }},
      {"Surface Creation", "If enabled there will a debug for each surface created",
       "CreateSurface 32bit(8,4) created in video memory (128 bytes)",
       [] { return DSurface().CreateSurface(8, 4, kAlpha32); }},
      {"Texture Creation", "Debug for each texture created", "CreateTexture(8,8) created using (256 bytes)memory",
       [] { return DTexture().CreateTexture(8, 8, true, 4); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    SDebug* flag = FindFlag(c.flag);
    ASSERT_NE(flag, nullptr);
    EXPECT_STREQ(flag->GetDescription(), c.description);
    EXPECT_EQ(flag->GetLevel(), 0);
    LogCapture log;
    ASSERT_TRUE(c.create());
    EXPECT_FALSE(log.Contains(c.line));
    flag->SetLevel(1);
    ASSERT_TRUE(c.create());
    flag->SetLevel(0);
    EXPECT_EQ(log.Count(c.line), 1);
  }
  CRGB_Functions::SetAccelDrawing(nullptr);
}

TEST_F(DSurfaceTest, TexturesAreMadeFromBitmapsAndPictureFiles) {
  CRGB_Functions::SetAccelDrawing(Ptr<CAccelDrawing_DirectX7>(new CAccelDrawing_DirectX7()));
  // A bitmap goes into the top left of a texture of the sizes the device takes.
  PixelImage bitmap(3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bitmap.SetPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x << 8 | y));
  DTexture::SetDeviceCaps(TextureCaps{true, false});
  DTexture fromBitmap;
  ASSERT_TRUE(fromBitmap.CreateTexture(bitmap));
  DTexture::SetDeviceCaps(TextureCaps{});
  EXPECT_EQ(fromBitmap.Width(), 4);
  EXPECT_EQ(fromBitmap.Height(), 2);
  EXPECT_EQ(fromBitmap.Pixels()->Pixel(2, 1), 0xFF000201u);
  EXPECT_EQ(fromBitmap.Pixels()->Pixel(3, 0), 0u);
  EXPECT_FALSE(DTexture().CreateTexture(PixelImage{}));

  // A picture file made by ImageMagick, read through the GUI's reader.
  if (std::system("command -v convert > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  ScopedTempFolder folder("orvix-picture-texture");
  const std::string picture = (folder / "three.bmp").string();
  ASSERT_EQ(std::system(("convert -size 1x2 xc:'#102030' xc:'#405060' xc:'#708090' +append -type TrueColor BMP3:'" +
                         picture + "'")
                            .c_str()),
            0);
  struct Case {
    std::string name;
    PictureReader reader;
    bool made;
    const char* log;
  };
  const std::string truncated = (folder / "cut.bmp").string();
  {
    std::ifstream in(picture, std::ios::binary);
    std::string bytes = StreamBytes<std::string>(in);
    std::ofstream(truncated, std::ios::binary).write(bytes.data(), 20);
  }
  const Case cases[] = {
      {"", &ReadPictureFile, false, "DTexture::CreateSurface - NULL filnename given"},
      {picture, nullptr, false, "DTexture::CreateTexture - getImageSize failed"},
      {(folder / "missing.bmp").string(), &ReadPictureFile, false, "DTexture::CreateTexture - getImageSize failed"},
      {truncated, &ReadPictureFile, false, "DTexture::CreateTexture - getImageSize failed"},
      {picture, &ReadPictureFile, true, nullptr},
  };
  const PictureReader installed = DTexture::GetPictureReader();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DTexture::SetPictureReader(c.reader);
    LogCapture log;
    DTexture t;
    EXPECT_EQ(t.CreateSurface(c.name, true, 4), c.made);
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log));
    }
    if (!c.made) {
      EXPECT_EQ(t.Surface(), nullptr);
      continue;
    }
    ASSERT_EQ(t.Width(), 3);
    ASSERT_EQ(t.Height(), 2);
    EXPECT_EQ(t.Pixels()->Pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(t.Pixels()->Pixel(1, 1), 0xFF405060u);
    EXPECT_EQ(t.Pixels()->Pixel(2, 0), 0xFF708090u);
  }
  DTexture::SetPictureReader(installed);
  CRGB_Functions::SetAccelDrawing(nullptr);
  LogCapture log;
  EXPECT_FALSE(DTexture().CreateSurface(picture, true, 4));
  EXPECT_TRUE(log.Contains("DTexture::CreateTexture - Need a Direct3D device"));
}

}  // namespace
