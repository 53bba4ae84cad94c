// Pictures on surfaces: bitmap and Targa headers, loading, window regions from a key
// colour, text through the painter, and the bitmap export. Pictures are made by
// ImageMagick and checked with python3-pil at test time.
#include <gtest/gtest.h>

#include <QRegion>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/TextRecord.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/ShellOutput.h"
#include "platform/tests/StreamBytes.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::string>(in);
}

void Spill(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

uint32_t Le32(const std::string& s, size_t at) {
  return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8 | uint8_t(s[at + 2]) << 16 | uint32_t(uint8_t(s[at + 3])) << 24;
}

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// python3-pil may be installed for the system's interpreter only.
std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

bool HaveTools() {
  return ShellOutput("command -v convert >/dev/null && " + Python() + " -c 'import PIL' 2>/dev/null && echo ok") == "ok\n";
}

// The program's surfaces: a software display of `depth` bits.
class SurfaceImages : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    m_target.CreateSurface(8, 8, kRenderTarget);
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_target);
    CRGB_Functions::SetAccelDrawing(m_device);
    m_reader = DTexture::GetPictureReader();
    DTexture::SetPictureReader(&ReadPictureFile);
  }
  void TearDown() override {
    CRGB_Functions::SetAccelDrawing(nullptr);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    DTexture::SetPictureReader(m_reader);
  }
  std::string Path(const std::string& name) const { return (m_folder / name).string(); }
  // A picture drawn by ImageMagick: white, with the key colour drawn by `draw`.
  std::string Convert(const std::string& name, const std::string& options) {
    const std::string path = Path(name);
    ShellOutput("convert " + options + " '" + path + "' 2>&1");
    return path;
  }

  ScopedTempFolder m_folder{"orvix-surface-images"};
  DSurface m_target;
  Ptr<CAccelDrawing_DirectX7> m_device;
  PictureReader m_reader = nullptr;
};

TEST_F(SurfaceImages, SavesThreeByTwoAsHeadersAndBottomRowFirst) {
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(3, 2, kAlpha32));
  const uint32_t pixels[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFF102030, 0x80405060, 0xFFFFFFFF}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) s.Pixels()->SetPixel(x, y, pixels[y][x]);
  ASSERT_TRUE(s.SaveSurface(Path("a.bmp")));
  const std::string bytes = Slurp(Path("a.bmp"));
  ASSERT_EQ(bytes.size(), 78u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(Le32(bytes, 2), 0u);
  EXPECT_EQ(Le32(bytes, 10), 54u);
  EXPECT_EQ(Le32(bytes, 14), 40u);
  EXPECT_EQ(Le32(bytes, 18), 3u);
  EXPECT_EQ(Le32(bytes, 22), 2u);
  EXPECT_EQ(uint8_t(bytes[28]), 24);
  EXPECT_EQ(Le32(bytes, 46), 0u);
  // The bottom row first, blue green red, then three zero bytes.
  const std::string bottom("\x30\x20\x10\x60\x50\x40\xFF\xFF\xFF\0\0\0", 12);
  const std::string top("\x00\x00\xFF\x00\xFF\x00\xFF\x00\x00\0\0\0", 12);
  EXPECT_EQ(bytes.substr(54, 12), bottom);
  EXPECT_EQ(bytes.substr(66, 12), top);
  if (HaveTools()) {
    EXPECT_EQ(ShellOutput(Python() + " -c \"from PIL import Image; im=Image.open('" + Path("a.bmp") +
                          "'); print(im.size, list(im.getdata()))\""),
              "(3, 2) [(255, 0, 0), (0, 255, 0), (0, 0, 255), (16, 32, 48), (64, 80, 96), (255, 255, 255)]\n");
  }
}

TEST_F(SurfaceImages, SavesSixteenBitPixelsWidenedByTheirChannelBits) {
  CRGB_Functions::StorePixelFormatData(16, 0xF800, 0x07E0, 0x001F);
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(1, 1, kOffscreen));
  EXPECT_EQ(s.Depth(), 16);
  struct Case {
    uint32_t fill;  // in the surface's own format
    uint8_t blue, green, red;
  } cases[] = {{0xFFFF, 248, 252, 248}, {0xF800, 0, 0, 248}, {0x07E0, 0, 252, 0}, {0x0841, 8, 8, 8}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill);
    ASSERT_TRUE(s.Fill(c.fill, nullptr));
    ASSERT_TRUE(s.SaveSurface(Path("b.bmp")));
    const std::string bytes = Slurp(Path("b.bmp"));
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(uint8_t(bytes[54]), c.blue);
    EXPECT_EQ(uint8_t(bytes[55]), c.green);
    EXPECT_EQ(uint8_t(bytes[56]), c.red);
  }
}

TEST_F(SurfaceImages, SaveRefusesWhatIsNotAFileAndLeavesNoHalfFile) {
  DSurface s;
  LogCapture log;
  EXPECT_FALSE(s.SaveSurface(Path("none.bmp")));
  EXPECT_TRUE(log.Contains("DSurface::SaveSurface - surface has not been created yet"));
  ASSERT_TRUE(s.CreateSurface(2, 2, kAlpha32));
  fs::create_directory(Path("folder.bmp"));
  EXPECT_FALSE(s.SaveSurface(Path("folder.bmp")));
  EXPECT_TRUE(fs::is_directory(Path("folder.bmp")));
  EXPECT_FALSE(s.SaveSurface(Path("missing/x.bmp")));
  EXPECT_FALSE(fs::exists(Path("missing/x.bmp.part")));
}

TEST_F(SurfaceImages, BitmapHeadersAgreeWithImageMagickAndHostileOnesAreRefusedUnread) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and python3-pil";
  const std::string bmp24 = Convert("p24.bmp", "-size 97x61 xc:white -type TrueColor BMP3:");
  const std::string bmp8 = Convert("p8.bmp", "-size 13x7 xc:white -fill red -draw 'point 1,1' -type Palette BMP3:");
  const std::string tga = Convert("p32.tga", "-size 64x32 xc:red -alpha set -define tga:bits-per-pixel=32");
  for (const std::string& path : {bmp24, bmp8, tga}) {
    SCOPED_TRACE(path);
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(DSurface::GetImageSize(&bits, nullptr, path, w, h));
    EXPECT_EQ(ShellOutput("identify -format '%w %h' '" + path + "'"), std::to_string(w) + " " + std::to_string(h));
  }
  // Hostile headers, each a copy of the good 24-bit file with one number changed.
  const std::string good = Slurp(bmp24);
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;  // 32-bit field; bits per pixel is written as 16 bits with value < 65536
  } cases[] = {{"zero width", 18, 0},          {"negative width", 18, 0xFFFFFFFF}, {"zero height", 22, 0},
               {"negative height", 22, 0xFFFFFFC3}, {"huge width", 18, 40000},       {"width past the file", 18, 5000},
               {"zero bits", 28, 0},           {"seven bits", 28, 7},               {"pixels past the end", 10, 1000000}};
  static int reads = 0;
  DTexture::SetPictureReader([](const std::string& p, PixelImage& out) {
    ++reads;
    return ReadPictureFile(p, out);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    if (c.at == 28) {
      bytes[28] = char(c.value);
      bytes[29] = char(c.value >> 8);
    } else {
      Put32(bytes, c.at, c.value);
    }
    Spill(Path("bad.bmp"), bytes);
    int w = 0, h = 0;
    LogCapture log;
    EXPECT_FALSE(DSurface::GetImageSize(nullptr, nullptr, Path("bad.bmp"), w, h));
    EXPECT_TRUE(log.Contains("DSurface::GetImageSize - Failed to get the bmp's dimensions."));
    reads = 0;
    EXPECT_EQ(LoadBitmapFile(Path("bad.bmp")), nullptr);
    EXPECT_EQ(reads, 0) << "the reader saw a refused bitmap";
  }
  Spill(Path("short.bmp"), good.substr(0, 30));
  int w = 0, h = 0;
  EXPECT_FALSE(DSurface::GetBmpDimensions(Path("short.bmp"), nullptr, w, h));
  DTexture::SetPictureReader(&ReadPictureFile);
}

TEST_F(SurfaceImages, ImageSizeGoesByTheExtensionInAnyCase) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  Convert("UPPER.BMP", "-size 5x3 xc:white -type TrueColor BMP3:");
  Convert("x.png", "-size 5x3 xc:white");
  Convert("pixelless.tga", "-size 5x3 xc:white");
  std::string t = Slurp(Path("pixelless.tga"));
  t[12] = t[13] = 0;  // width 0
  Spill(Path("pixelless.tga"), t);
  struct Case {
    std::string name;
    bool withBitmap;
    bool ok;
    const char* logged;
  } cases[] = {
      {"UPPER.BMP", false, true, nullptr},
      {"UPPER.BMP", true, true, nullptr},
      {"x.png", false, false, "DSurface::GetImageSize - Unsupported file format"},
      {"", false, false, "DSurface::GetImageSize - NULL filnename given"},
      {"missing.bmp", false, false, "DSurface::GetBmpDimensions - cannot open file"},
      {"missing.bmp", true, false, "DSurface::GetImageSize - LoadImage failed to load bmp."},
      {"missing.tga", false, false, "DSurface::GetTargaDimensions - cannot open file"},
      {"pixelless.tga", false, false, "DSurface::GetImageSize - Failed to get the Targa's dimensions."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    int w = 0, h = 0;
    std::shared_ptr<Bitmap> bitmap;
    EXPECT_EQ(DSurface::GetImageSize(nullptr, c.withBitmap ? &bitmap : nullptr, c.name.empty() ? "" : Path(c.name), w, h),
              c.ok);
    if (c.ok) {
      EXPECT_EQ(w * 100 + h, 503);
    }
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
    }
    EXPECT_EQ(bitmap != nullptr, c.ok && c.withBitmap);
  }
}

TEST_F(SurfaceImages, PicturesLoadOntoSurfacesAndFailuresAreNotSuccess) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick";
  const std::string path = Convert("four.bmp", "-size 4x2 xc:blue -fill red -draw 'point 0,0' -type TrueColor BMP3:");
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(path));
  EXPECT_EQ(s.Width(), 4);
  EXPECT_EQ(s.Height(), 2);
  EXPECT_EQ(s.Pixels()->Pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(s.Pixels()->Pixel(3, 1), 0xFF0000FFu);
  // Stretched onto a larger surface with LoadPicture: each pixel doubled.
  DSurface big;
  ASSERT_TRUE(big.CreateSurface(8, 4, kAlpha32));
  ASSERT_TRUE(big.LoadPicture(path));
  EXPECT_EQ(big.Pixels()->Pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(big.Pixels()->Pixel(2, 1), 0xFF0000FFu);
  // A bitmap without pixels is a failed copy, and says so.
  Bitmap empty;
  LogCapture log;
  EXPECT_FALSE(big.CopyImageToSurface(&empty, "", true));
  EXPECT_FALSE(big.CopyBmp(nullptr, 0, 0, false));
  EXPECT_TRUE(log.Contains("no bmp specified"));
  EXPECT_FALSE(big.CopyImageToSurface(nullptr, "", false));
  EXPECT_TRUE(log.Contains("DSurface::CopyImageToSurface - invalid parameter"));
  EXPECT_FALSE(big.LoadPicture(Path("missing.bmp")));
  EXPECT_TRUE(log.Contains("DSurface::LoadPicture - failed to load bitmap"));
  // A bitmap copied at its size at a negative position keeps to the surface.
  const BitmapHandle bitmap = LoadBitmapFile(path);
  ASSERT_NE(bitmap, nullptr);
  big.Fill(0xFF000000, nullptr);
  EXPECT_TRUE(big.CopyBmp(bitmap.get(), -3, 3, false));
  EXPECT_EQ(big.Pixels()->Pixel(0, 3), 0xFF0000FFu);
  EXPECT_EQ(big.Pixels()->Pixel(1, 3), 0xFF000000u);
}

TEST_F(SurfaceImages, AlphaFixOnlyOnThirtyTwoBitSurfaces) {
  DSurface s;
  LogCapture log;
  EXPECT_FALSE(s.SetSurfaceAlphaColour());
  ASSERT_TRUE(s.CreateSurface(2, 1, kAlpha32));
  s.Pixels()->SetPixel(0, 0, 0x00123456);
  ASSERT_TRUE(s.SetSurfaceAlphaColour());
  EXPECT_EQ(s.Pixels()->Pixel(0, 0), 0xFF123456u);
  CRGB_Functions::StorePixelFormatData(16, 0xF800, 0x07E0, 0x001F);
  DSurface sixteen;
  ASSERT_TRUE(sixteen.CreateSurface(2, 1, kOffscreen));
  EXPECT_FALSE(sixteen.SetSurfaceAlphaColour());
  EXPECT_TRUE(log.Contains("DSurface::SetSurfaceAlphaColour - The fuction only applies to 32 bit surfaces currently."));
}

// The same region made one pixel at a time, as the slow way does it.
QRegion PixelByPixel(const Bitmap& b, uint32_t key, int width, int height, bool useAlpha) {
  QRegion region(0, 0, width, height);
  for (int y = 0; y < std::min(height, b.Height()); ++y)
    for (int x = 0; x < std::min(width, b.Width()); ++x) {
      const uint32_t p = b.pixels.Pixel(x, y);
      if (useAlpha ? (p >> 24) == 0 : (p & 0xFFFFFF) == key) region -= QRegion(x, y, 1, 1);
    }
  return region;
}

TEST_F(SurfaceImages, RegionsAreTheOpaqueRunsWithImageRowsOnRegionRows) {
  if (!HaveTools()) GTEST_SKIP() << "needs ImageMagick and python3-pil";
  struct Case {
    const char* name;
    std::string options;
    DRect rect;
  } cases[] = {
      {"circle.bmp", "-size 97x61 xc:white -fill '#FF00FF' -draw 'circle 48,30 48,10' -type TrueColor BMP3:",
       {0, 0, 97, 61}},
      {"corners.bmp",
       "-size 20x10 xc:white -fill '#FF00FF' -draw 'point 0,0' -draw 'point 19,9' -draw 'line 0,9 19,9' "
       "-type TrueColor BMP3:",
       {0, 0, 20, 10}},
      {"frame.tga",
       "-size 30x20 xc:'#FF00FF' -fill white -draw 'rectangle 3,3 26,16' -alpha set -define tga:bits-per-pixel=32",
       {0, 0, 30, 20}},
      {"larger-rect.bmp", "-size 8x4 xc:'#FF00FF' -fill white -draw 'point 2,1' -type TrueColor BMP3:",
       {0, 0, 12, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Convert(c.name, c.options);
    const BitmapHandle bitmap = LoadBitmapFile(path);
    ASSERT_NE(bitmap, nullptr);
    QRegion region;
    ASSERT_TRUE(DSurface::CreateRegion(region, bitmap.get(), 0xFF00FF, c.rect, false));
    const QRegion expected = PixelByPixel(*bitmap, 0xFF00FF, c.rect.Width(), c.rect.Height(), false);
    EXPECT_TRUE((region ^ expected).isEmpty());
    EXPECT_TRUE(QRect(0, 0, c.rect.Width(), c.rect.Height()).contains(region.boundingRect()));
    // One rectangle per run of kept pixels at most, never one per pixel.
    long long kept = 0;
    for (const QRect& r : region) kept += 1LL * r.width() * r.height();
    EXPECT_LE(region.rectCount(), 2 * c.rect.Height());
    const std::string pil = ShellOutput(Python() + " -c \"from PIL import Image; im=Image.open('" + path +
                                        "').convert('RGB'); print(sum(1 for p in im.getdata() if p==(255,0,255)))\"");
    EXPECT_EQ(std::to_string(1LL * c.rect.Width() * c.rect.Height() - kept) + "\n", pil);
  }
  // The bottom image row is the bottom region row: nothing is added below the picture.
  const BitmapHandle corners = LoadBitmapFile(Path("corners.bmp"));
  QRegion region;
  DSurface::CreateRegion(region, corners.get(), 0xFF00FF, DRect{0, 0, 20, 10}, false);
  EXPECT_FALSE(region.contains(QPoint(5, 9)));
  EXPECT_TRUE(region.contains(QPoint(5, 8)));
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, 20, 9));
}

TEST_F(SurfaceImages, RegionWithoutTheKeyOrWithoutPixelsStaysTheWholeRectangle) {
  Bitmap plain;
  plain.pixels = PixelImage(6, 4);
  plain.pixels.Fill(0xFFFFFFFF);
  plain.bitsPerPixel = 24;
  QRegion region;
  EXPECT_FALSE(DSurface::CreateRegion(region, &plain, 0xFF00FF, DRect{0, 0, 6, 4}, false));
  EXPECT_EQ(region, QRegion(0, 0, 6, 4));
  // Alpha as the key of a 32-bit picture; other depths match nothing.
  plain.bitsPerPixel = 32;
  plain.pixels.SetPixel(2, 1, 0x00FFFFFF);
  EXPECT_TRUE(DSurface::CreateRegion(region, &plain, 0, DRect{0, 0, 6, 4}, true));
  EXPECT_FALSE(region.contains(QPoint(2, 1)));
  plain.bitsPerPixel = 16;
  EXPECT_FALSE(DSurface::CreateRegion(region, &plain, 0xFFFFFF, DRect{0, 0, 6, 4}, false));
  LogCapture log;
  Bitmap none;
  EXPECT_FALSE(DSurface::CreateRegion(region, &none, 0, DRect{0, 0, 6, 4}, false));
  EXPECT_TRUE(log.Contains("DSurface::CreateRegion - Failed as bitmapInfo.bmBits = 0"));
  EXPECT_FALSE(DSurface::CreateRegion(nullptr, nullptr, "x.bmp", region, 0, false, 0, 0));
  EXPECT_TRUE(log.Contains("DSurface::CreateRegion - Must pass in either a pRgnRect or a width and height"));
  const DRect rect{0, 0, 4, 4};
  EXPECT_FALSE(DSurface::CreateRegion(nullptr, &rect, Path("missing.bmp"), region, 0, false, 0, 0));
  EXPECT_TRUE(log.Contains("DSurface::CreateRegion - Failed to reload bitmap for region"));
}

// Text: the pixels the painter drew on a transparent surface.
QRect Inked(const PixelImage& p, uint32_t* maxAlpha = nullptr) {
  QRect box;
  uint32_t most = 0;
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x)
      if (const uint32_t a = p.Pixel(x, y) >> 24; a != 0) {
        box |= QRect(x, y, 1, 1);
        most = std::max(most, a);
      }
  if (maxAlpha) *maxAlpha = most;
  return box;
}

TEST_F(SurfaceImages, TextArrayDrawsInOrderWithTheColourRule) {
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(120, 40, kAlpha32));
  const FontHandle font = MakeLogicalFont("Tahoma", 20);
  struct Case {
    uint32_t colour;
    uint32_t maxAlpha;
  } cases[] = {{0xFFFFFFFF, 0xFE}, {0x80FFFFFF, 0x80}};
  for (const Case& c : cases) {
    s.Fill(0, nullptr);
    TextRecord r;
    r.text = u"HH";
    r.rect = DRect{2, 2, 2, 2};
    r.colour = c.colour;
    r.font = font;
    ASSERT_TRUE(s.DrawTextArray(&r, 1));
    uint32_t most = 0;
    EXPECT_FALSE(Inked(*s.Pixels(), &most).isEmpty());
    EXPECT_EQ(most, c.maxAlpha);
  }
  // An empty string draws nothing; a record without a font stops the array there.
  s.Fill(0, nullptr);
  TextRecord records[3];
  records[0].text = u"";
  records[0].font = font;
  records[1].text = u"A";
  records[1].font = font;
  records[1].colour = 0xFFFFFFFF;
  records[2].text = u"B";
  records[2].rect = DRect{60, 0, 60, 0};
  ASSERT_TRUE(s.DrawTextArray(records, 1));
  EXPECT_TRUE(Inked(*s.Pixels()).isEmpty());
  LogCapture log;
  EXPECT_FALSE(s.DrawTextArray(records, 3));
  EXPECT_TRUE(log.Contains("DSurface::DrawTextArray - A null font was given for text B"));
  EXPECT_FALSE(Inked(*s.Pixels()).isEmpty());
  EXPECT_LT(Inked(*s.Pixels()).right(), 60);
}

TEST_F(SurfaceImages, RectangleTextAlignsPrefixesAndClips) {
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(200, 60, kAlpha32));
  const FontHandle font = MakeLogicalFont("Tahoma", 16);
  auto draw = [&](const std::u16string& text, DRect rect, uint32_t flags, bool transparent = true) {
    s.Fill(0, nullptr);
    EXPECT_TRUE(s.DrawText(text, font, rect, 0xFF0000FF, 0xFFFFFFFF, transparent, flags, 3));
    return Inked(*s.Pixels());
  };
  const QRect centred = draw(u"Mid", DRect{0, 0, 200, 60}, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  EXPECT_NEAR(centred.center().x(), 100, 3);
  EXPECT_NEAR(centred.center().y(), 30, 4);
  const QRect right = draw(u"Mid", DRect{0, 0, 200, 60}, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
  EXPECT_GE(right.right(), 194);
  EXPECT_GE(right.bottom(), 50);
  // "&File" underlines F and hides the ampersand; DT_NOPREFIX shows it as it stands.
  const QRect prefixed = draw(u"&File", DRect{0, 0, 200, 60}, DT_SINGLELINE);
  const QRect literal = draw(u"&File", DRect{0, 0, 200, 60}, DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(literal.width(), prefixed.width() + 4);
  EXPECT_GT(prefixed.bottom(), draw(u"File", DRect{0, 0, 200, 60}, DT_SINGLELINE | DT_NOPREFIX).bottom());
  // Cut at the rectangle unless DT_NOCLIP; a background box unless transparent.
  EXPECT_LE(draw(u"Wide words", DRect{0, 0, 20, 60}, DT_SINGLELINE).right(), 19);
  EXPECT_LE(draw(u"Tall", DRect{0, 0, 200, 6}, DT_SINGLELINE).bottom(), 5);
  EXPECT_GT(draw(u"Tall", DRect{0, 0, 200, 6}, DT_NOCLIP).bottom(), 5);
  EXPECT_LE(draw(u"Tall", DRect{0, 0, 200, 6}, DT_NOCLIP | DT_SINGLELINE).bottom(), 5);  // no-wrap wins
  s.Fill(0, nullptr);
  EXPECT_TRUE(s.DrawText(u"Box", font, DRect{10, 10, 200, 60}, 0xFF0000FF, 0xFFFFFFFF, false, DT_SINGLELINE, 3));
  EXPECT_EQ(s.Pixels()->Pixel(10, 10), 0xFE0000FFu);
}

TEST_F(SurfaceImages, PointTextLeftOfOrAboveTheSurfaceIsClippedNotLost) {
  DSurface s;
  ASSERT_TRUE(s.CreateSurface(60, 30, kAlpha32));
  const FontHandle font = MakeLogicalFont("Tahoma", 20);
  ASSERT_TRUE(s.DrawText(u"MMMM", font, -6, -4, 0xFFFFFFFF));
  const QRect inked = Inked(*s.Pixels());
  EXPECT_EQ(inked.left(), 0);
  EXPECT_EQ(inked.top(), 0);
  DSurface none;
  EXPECT_FALSE(none.DrawText(u"x", font, 0, 0, 0xFFFFFFFF));
}

}  // namespace
