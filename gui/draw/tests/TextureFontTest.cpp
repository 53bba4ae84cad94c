// The texture font, the picture textures and the offscreen text buffers.
#include <gtest/gtest.h>

#include <QRegion>

#include <cmath>
#include <string>

#include "base/tests/LogCapture.h"
#include "gui/draw/BitmapFile.h"
#include "gui/draw/CAccelDrawing_DirectX7.h"
#include "gui/draw/CDXFont.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/OffscreenBuffer.h"
#include "gui/draw/QtPixels.h"
#include "platform/tests/ScopedTempFolder.h"
#include "video/TextRaster.h"

namespace {

class TextureFont : public ::testing::Test {
 protected:
  void SetUp() override {
    CRGB_Functions::SetDirectDraw(true);
    CRGB_Functions::StorePixelFormatData(32, 0xFF0000, 0xFF00, 0xFF);
    ASSERT_TRUE(m_target.CreateSurface(200, 100, kRenderTarget));
    m_device = CAccelDrawing_DirectX7::MakeDisplayDevice(m_target);
    ASSERT_NE(m_device, nullptr);
    CRGB_Functions::SetAccelDrawing(m_device);
    ASSERT_EQ(m_device->SetRenderTarget(m_target, nullptr), 1);
  }
  void TearDown() override {
    m_device->RestoreRenderTarget();
    CRGB_Functions::SetAccelDrawing(nullptr);
  }
  // The destination rectangles of the blits queued so far.
  std::vector<DRect> Queued() const {
    std::vector<DRect> out;
    for (int i = 0; i < m_device->BlitCount(); ++i) {
      const TexturedVertex* c = m_device->Blits()[i].corners;
      out.push_back(DRect{int(std::lround(c[0].x + 0.5f)), int(std::lround(c[0].y + 0.5f)),
                          int(std::lround(c[2].x + 0.5f)), int(std::lround(c[2].y + 0.5f))});
    }
    return out;
  }
  void Forget() {
    m_device->DrawAll();
  }

  DSurface m_target;
  Ptr<CAccelDrawing_DirectX7> m_device;
};

TEST_F(TextureFont, DigitsFontHoldsTheBlockTheSpaceAndTheDigitsAndGrowsOnUse) {
  CDXFont font(9, 600, true);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  EXPECT_EQ(font.AtlasWidth(), 128);
  EXPECT_EQ(font.AtlasHeight(), 128);
  EXPECT_EQ(font.GlyphCount(), 11);
  EXPECT_TRUE(font.HasGlyph(u'7'));
  EXPECT_FALSE(font.HasGlyph(u':'));
  // The white block at the top left, the rest transparent until glyphs are drawn.
  EXPECT_EQ(font.Atlas().Pixels()->Pixel(2, 2), 0xFFFFFFFFu);
  EXPECT_TRUE(font.DrawText(u"12:30", 0, 0, 0, 0xFFFF0000, true, 1.0, 1.0));
  EXPECT_EQ(font.GlyphCount(), 12);
  EXPECT_TRUE(font.HasGlyph(u':'));
  EXPECT_EQ(Queued().size(), 5u);
  // Glyph cells hold white with alpha 254 at most.
  uint32_t most = 0;
  const PixelImage& atlas = *font.Atlas().Pixels();
  for (int y = 5; y < atlas.Height(); ++y)
    for (int x = 0; x < atlas.Width(); ++x)
      if (atlas.Pixel(x, y) != 0) most = std::max(most, atlas.Pixel(x, y));
  EXPECT_EQ(most, 0xFEFFFFFFu);
}

TEST_F(TextureFont, PointTextAdvancesByGlyphsAndStartsNewLinesAtTheStart) {
  CDXFont font(9, 400, false);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  EXPECT_EQ(font.GlyphCount(), 95);
  int w = 0, h = 0, lineHeight = 0, width1 = 0;
  const std::u16string line = u"AB";
  ASSERT_TRUE(font.GetTextExtent(&line, width1, lineHeight));
  const std::u16string two = u"AB\nA\x01" u"B";
  ASSERT_TRUE(font.GetTextExtent(&two, w, h));
  EXPECT_EQ(w, width1);  // the control character counts nothing
  EXPECT_EQ(h, 2 * lineHeight);
  EXPECT_FALSE(font.GetTextExtent(nullptr, w, h));
  ASSERT_TRUE(font.DrawText(two, 10, 20, 0, 0xFFFFFFFF, true, 1.0, 1.0));
  const std::vector<DRect> q = Queued();
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].left, 10);
  EXPECT_EQ(q[0].top, 20);
  EXPECT_EQ(q[1].left, q[0].right);
  EXPECT_EQ(q[2].left, 10);
  EXPECT_EQ(q[2].top, 20 + lineHeight);
  EXPECT_EQ(q[3].left, q[2].right);  // \x01 was passed over
  Forget();
  // With a background box first, the size of the text, from the white block.
  ASSERT_TRUE(font.DrawText(line, 0, 0, 0xFF0000FF, 0xFFFFFFFF, false, 2.0, 2.0));
  const std::vector<DRect> boxed = Queued();
  ASSERT_EQ(boxed.size(), 3u);
  EXPECT_EQ(boxed[0], (DRect{0, 0, width1, lineHeight}));
  EXPECT_EQ(boxed[1].Width(), 2 * q[0].Width());
  Forget();
}

TEST_F(TextureFont, RectangleTextAlignsStopsAtTheRightEdgeAndNeedsALine) {
  CDXFont font(9, 400, false);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  const std::u16string text = u"Hello";
  int w = 0, h = 0;
  ASSERT_TRUE(font.GetTextExtent(&text, w, h));
  struct Case {
    uint32_t flags;
    int left, top;
  } cases[] = {{DT_RIGHT, 100 - w, 0}, {DT_CENTER, (100 - w) / 2, 0}, {0, 0, 0}, {DT_VCENTER, 0, (50 - h) / 2},
               {DT_BOTTOM, 0, 50 - h}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    ASSERT_TRUE(font.DrawText(text, DRect{0, 0, 100, 50}, 0, 0xFFFFFFFF, true, 1.0, 1.0, c.flags));
    const std::vector<DRect> q = Queued();
    ASSERT_EQ(q.size(), 5u);
    EXPECT_EQ(q[0].left, c.left);
    EXPECT_EQ(q[0].top, c.top);
    Forget();
  }
  // A glyph that would pass the right edge ends the string there.
  ASSERT_TRUE(font.DrawText(u"HHHHHHHHHHHHHHHHHHHH", DRect{0, 0, 30, 50}, 0, 0xFFFFFFFF, true, 1.0, 1.0, 0));
  const std::vector<DRect> cut = Queued();
  ASSERT_FALSE(cut.empty());
  EXPECT_LE(cut.back().right, 30);
  EXPECT_LT(cut.size(), 20u);
  Forget();
  // A rectangle lower than one line gets its box and no text (pixels against pixels).
  ASSERT_TRUE(font.DrawText(text, DRect{0, 0, 100, h - 1}, 0xFF000000, 0xFFFFFFFF, false, 1.0, 1.0, 0));
  EXPECT_EQ(Queued().size(), 1u);
  Forget();
  CDXFont unmade(9, 400, false);
  LogCapture log;
  EXPECT_FALSE(unmade.DrawText(*m_device, text, 0, 0, 0, 0, true, 1.0, 1.0));
  EXPECT_TRUE(log.Contains("CDXFont::DrawText - texture not created yet"));
}

TEST_F(TextureFont, AFullAtlasRefusesNewCharactersAndKeepsDrawingItsOwn) {
  CDXFont font(9, 400, true);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  LogCapture log;
  std::u16string many;
  for (char16_t c = 0xC0; c < 0x1C0; ++c) many += c;
  font.DrawText(many, 0, 0, 0, 0xFFFFFFFF, true, 1.0, 1.0);
  EXPECT_TRUE(log.Contains("CDXFont::AddCharacter - There is no more room on the texture"));
  EXPECT_TRUE(log.Contains("CDXFont::DrawText - Unsupported character"));
  const int held = font.GlyphCount();
  EXPECT_GT(held, 11);
  EXPECT_LT(held, 11 + 256);
  Forget();
  ASSERT_TRUE(font.DrawText(u"0123", 0, 0, 0, 0xFFFFFFFF, true, 1.0, 1.0));
  EXPECT_EQ(Queued().size(), 4u);
  EXPECT_EQ(font.GlyphCount(), held);
  Forget();
}

TEST_F(TextureFont, GlyphsReachTheTargetInTheirColour) {
  CDXFont font(12, 700, false);
  ASSERT_TRUE(font.Initialise(Ptr<CAccelDrawing>(m_device)));
  m_target.Fill(0xFF000000, nullptr);
  ASSERT_TRUE(font.DrawText(u"II", 5, 5, 0, 0xFFFF0000, true, 1.0, 1.0));
  m_device->DrawAll();
  int red = 0, other = 0;
  const PixelImage& p = *m_target.Pixels();
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const uint32_t c = p.Pixel(x, y) & 0xFFFFFF;
      if (c == 0) continue;
      if ((c & 0xFFFF) == 0) ++red;
      else ++other;
    }
  EXPECT_GT(red, 10);
  EXPECT_EQ(other, 0);
}

// Picture textures: one load a file name, regions kept by size.
class PictureTextures : public TextureFont {
 protected:
  void SetUp() override {
    TextureFont::SetUp();
    ReleasePictureTextures();
    m_reader = DTexture::GetPictureReader();
    DTexture::SetPictureReader(&ReadPictureFile);
    PixelImage picture(8, 4);
    picture.Fill(0xFFFF00FF);
    picture.SetPixel(1, 1, 0xFFFFFFFF);
    picture.SetPixel(6, 2, 0xFFFFFFFF);
    m_file = (m_folder / "shape.bmp").string();
    QImageView(picture).save(QString::fromStdString(m_file), "BMP");
  }
  void TearDown() override {
    ReleasePictureTextures();
    DTexture::SetPictureReader(m_reader);
    TextureFont::TearDown();
  }
  ScopedTempFolder m_folder{"orvix-picture-textures"};
  std::string m_file;
  PictureReader m_reader = nullptr;
};

TEST_F(PictureTextures, OneTexturePerNameAndRegionsKeptBySize) {
  int w = 0, h = 0, n1 = -2, n2 = -2;
  const auto first = CreatePictureTexture(nullptr, m_file, w, h, nullptr, nullptr, n1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(w * 10 + h, 84);
  const auto again = CreatePictureTexture(nullptr, m_file, w, h, nullptr, nullptr, n2);
  EXPECT_EQ(first, again);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(PictureTextureCount(), 1);
  int width = 0, height = 0;
  EXPECT_EQ(GetPictureSurface(n1, width, height), first);
  EXPECT_EQ(GetPictureSurface(999, width, height), nullptr);
  // A region at the picture's size and one at double size, the same shape.
  const uint32_t key = 0xFF00FF;
  QRegion small, large;
  const DRect twice{5, 5, 21, 13};
  ASSERT_NE(CreatePictureTexture(nullptr, m_file, w, h, &small, &key, n2), nullptr);
  EXPECT_EQ(small, QRegion(1, 1, 1, 1) + QRegion(6, 2, 1, 1));
  ASSERT_NE(CreatePictureTexture(&twice, m_file, w, h, &large, &key, n2), nullptr);
  EXPECT_EQ(large, QRegion(2, 2, 2, 2) + QRegion(12, 4, 2, 2));
  // The same size elsewhere comes from the kept region, even once the file is gone.
  std::filesystem::rename(m_file, m_file + ".away");
  QRegion moved;
  const DRect elsewhere{100, 100, 116, 108};
  ASSERT_NE(CreatePictureTexture(&elsewhere, m_file, w, h, &moved, &key, n2), nullptr);
  EXPECT_EQ(moved, large);
  // A new size needs the file: without it the request fails.
  const DRect other{0, 0, 4, 2};
  LogCapture log;
  EXPECT_EQ(CreatePictureTexture(&other, m_file, w, h, &moved, &key, n2), nullptr);
  EXPECT_TRUE(log.Contains("GetSurfaceDetailsMakeRegion - Failed to reload bitmap for region"));
  std::filesystem::rename(m_file + ".away", m_file);
}

TEST_F(PictureTextures, ElevenSizesReplaceTheFirstAndNamesAreExact) {
  int w = 0, h = 0, n = -2;
  const uint32_t key = 0xFF00FF;
  QRegion region;
  CPictureTexture* picture = nullptr;
  for (int size = 1; size <= 11; ++size) {
    const DRect rect{0, 0, 8 * size, 4 * size};
    ASSERT_NE(CreatePictureTexture(&rect, m_file, w, h, &region, &key, n), nullptr);
  }
  picture = FindPictureTexture(n).get();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->FindRegion(8, 4), nullptr);
  EXPECT_NE(picture->FindRegion(88, 44), nullptr);
  EXPECT_NE(picture->FindRegion(16, 8), nullptr);
  // A name differing in letter case is a picture of its own; a missing one is tried again.
  const std::string upper = (m_folder / "SHAPE.bmp").string();
  std::filesystem::copy_file(m_file, upper);
  int n2 = -2;
  ASSERT_NE(CreatePictureTexture(nullptr, upper, w, h, nullptr, nullptr, n2), nullptr);
  EXPECT_NE(n2, n);
  const std::string later = (m_folder / "later.bmp").string();
  LogCapture log;
  EXPECT_EQ(CreatePictureTexture(nullptr, later, w, h, nullptr, nullptr, n2), nullptr);
  EXPECT_TRUE(log.Contains("CreatePictureTexture - failed to create texture"));
  std::filesystem::copy_file(m_file, later);
  EXPECT_NE(CreatePictureTexture(nullptr, later, w, h, nullptr, nullptr, n2), nullptr);
  EXPECT_EQ(PictureTextureCount(), 3);
}

TEST_F(PictureTextures, RestoreLoadsEveryPictureAgain) {
  int w = 0, h = 0, n = -2;
  const auto surface = CreatePictureTexture(nullptr, m_file, w, h, nullptr, nullptr, n);
  ASSERT_NE(surface, nullptr);
  surface->pixels.Fill(0);
  surface->lost = true;
  RestorePictureTextures();
  EXPECT_FALSE(surface->lost);
  EXPECT_EQ(surface->pixels.Pixel(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(surface->pixels.Pixel(0, 0), 0xFFFF00FFu);
}

// Offscreen text buffers on the video text raster.
TEST(OffscreenBuffer, FitFontKeepsTheLargestSizeThatFits) {
  OffscreenBuffer buffer;
  LogCapture log;
  buffer.FitFont(u"Word", 0.5);
  EXPECT_TRUE(log.Contains("ERROR no hdc"));
  ASSERT_TRUE(buffer.Create(300, 100, 32));
  buffer.FitFont(u"Word", 0.5);
  const int fitted = buffer.FontHeight();
  ASSERT_GT(fitted, 1);
  ASSERT_LT(fitted, 199);
  TextRaster probe;
  ASSERT_TRUE(probe.Create(300, 100, 32));
  int w = 0, h = 0;
  ASSERT_TRUE(probe.SetFont(fitted));
  probe.MeasureText(u"Word", &w, &h);
  EXPECT_LE(w, 150);
  EXPECT_LE(h, 100);
  ASSERT_TRUE(probe.SetFont(fitted + 1));
  probe.MeasureText(u"Word", &w, &h);
  EXPECT_TRUE(w > 150 || h > 100);
}

TEST(OffscreenBuffer, WeightsCentringAndTheColourRule) {
  OffscreenBuffer buffer;
  struct Case {
    int kind, weight;
  } cases[] = {{1, 500}, {2, 600}, {3, 700}, {0, 400}, {7, 400}};
  for (const Case& c : cases) {
    buffer.CreateFont(c.kind, 20);
    EXPECT_EQ(buffer.FontWeight(), c.weight);
  }
  ASSERT_TRUE(buffer.Create(200, 60, 32));
  EXPECT_FALSE(OffscreenBuffer().DrawTextGDI(u"x", nullptr, 0xFFFFFFFF));
  buffer.CreateFont(0, 24);
  ASSERT_TRUE(buffer.DrawTextGDI(u"Centre", nullptr, 0xFFFFFFFF));
  // Inked columns and rows of the bottom-up picture, and the strongest coverage.
  TextRaster& raster = *buffer.Raster();
  int left = 1000, right = -1, top = 1000, bottom = -1;
  unsigned most = 0;
  for (int y = 0; y < raster.GetHeight(); ++y)
    for (int x = 0; x < raster.GetWidth(); ++x) {
      const uint8_t* p = raster.GetLine(y) + 4 * x;
      if (p[3] == 0) continue;
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      most = std::max<unsigned>(most, p[3]);
    }
  ASSERT_GE(right, left);
  EXPECT_NEAR((left + right) / 2.0, 100, 4);
  EXPECT_NEAR((top + bottom) / 2.0, 30, 5);
  EXPECT_EQ(most, 0xFEu);
  // Centred text on its dark box, cut at the rectangle given.
  buffer.Clear();
  ASSERT_TRUE(buffer.DrawCentredText(10, 10, 60, 30, u"WWWWWWWWWW"));
  const uint8_t* outside = raster.GetLine(5) + 4 * 5;
  EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
  const uint8_t* boxed = raster.GetLine(20) + 4 * 11;
  EXPECT_NE(boxed[3], 0);
  for (int y = 0; y < raster.GetHeight(); ++y) {
    const uint8_t* p = raster.GetLine(y) + 4 * 75;
    EXPECT_EQ(p[0] | p[1] | p[2], 0) << y;
  }
  EXPECT_TRUE(buffer.Destroy());
  EXPECT_EQ(buffer.Raster(), nullptr);
}

}  // namespace
