/*
 * Checks the text raster and the burn-in glyphs by looking at bytes rather than at pictures. The
 * raster tests cover font lookup, sizes and fitting; the font tests create glyphs, draw them into
 * small frames filled with a known value and compare what changed. A font has to be given its
 * glyphs by Create or LoadFromBitmap before it draws. The same glyph is read in 16, 20 and 32 bits
 * a pixel, so the tests also tie these layouts to each other.
 */
#include "video/BurninFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "video/PixelConversion.h"
#include "video/TextRaster.h"

namespace {

// Total coverage of one glyph, 0 when it is empty. The sum runs in int, as the start value 0 is
// one, so it does not wrap at 255.
int AlphaSum(const BurninFont& font, int index) {
  const uint8_t* a = font.GlyphAlpha(index);
  return std::accumulate(a, a + font.GetWidth() * font.GetHeight(), 0);
}

}  // namespace

// The result depends on the machine: it needs Liberation Sans and DejaVu Sans installed and chosen
// by fontconfig. Only the file name is looked for, so the font folder may differ.
TEST(TextRasterTest, FindsTheStandInFacesThroughFontconfig) {
  const std::string arial = TextRaster::ResolveFontFile("Arial", 400);
  EXPECT_NE(arial.find("LiberationSans-Regular"), std::string::npos) << arial;
  const std::string tahoma = TextRaster::ResolveFontFile("Tahoma", 700);
  EXPECT_NE(tahoma.find("DejaVuSans-Bold"), std::string::npos) << tahoma;
}

TEST(TextRasterTest, RefusesPicturesItCannotHold) {
  TextRaster raster;
  EXPECT_FALSE(raster.Create(0, 10, 24));
  EXPECT_FALSE(raster.Create(10, -1, 24));
  EXPECT_FALSE(raster.Create(10, 10, 16));
  EXPECT_FALSE(raster.Create(100000, 10, 32));
  EXPECT_TRUE(raster.Create(81, 3, 24));
  EXPECT_EQ(raster.GetPitch(), 244);  // 243 rounded up to 4 bytes
}

TEST(TextRasterTest, FitFontGivesAShortTextALargerFontThanALongOne) {
  TextRaster raster;
  ASSERT_TRUE(raster.Create(720, 60, 24));
  const int shortText = raster.FitFont(u"Yes", 0.8);
  const int longText = raster.FitFont(u"This is a much longer line of dialogue for the actor", 0.8);
  EXPECT_GT(shortText, longText);
  EXPECT_LE(shortText, 60);
  int w = 0;
  int h = 0;
  raster.SetFont(longText);
  raster.MeasureText(u"This is a much longer line of dialogue for the actor", &w, &h);
  // The text may take 0.8 of the 720 pixel width, which is 576.
  EXPECT_LE(w, 576);
}

TEST(TextRasterTest, TextStaysInsideThePictureAtAnyPosition) {
  TextRaster raster;
  ASSERT_TRUE(raster.Create(20, 10, 32));
  ASSERT_TRUE(raster.SetFont(40));
  // The y values are -50, -2, 0, 7 and 250, so the text starts outside the 20 × 10 picture on
  // either side as well as within it.
  for (int x : {-100, -5, 0, 15, 500}) EXPECT_TRUE(raster.DrawText(u"0123456789", x, x / 2, 0xFFFFFF));
}

TEST(BurninFontTest, PadsTheTenBitWidthToWholeGroupsOfSix) {
  struct Case {
    int width;
    int padded;
    int rowBytes20;
  };
  // Six pixels take 16 bytes in v210. A width of 7 needs two groups, so 12 pixels and 32 bytes; 16
  // needs three, so 18 pixels and 48 bytes. The other formats keep the true width.
  for (const Case c : {Case{7, 12, 32}, Case{12, 12, 32}, Case{16, 18, 48}, Case{1, 6, 16}}) {
    BurninFont font;
    ASSERT_TRUE(font.Create(c.width, 10, 18)) << c.width;
    EXPECT_EQ(font.GetPaddedWidth(), c.padded) << c.width;
    EXPECT_EQ(font.GetRowBytes(20), c.rowBytes20) << c.width;
    EXPECT_EQ(font.GetRowBytes(16), c.width * 2);
    EXPECT_EQ(font.GetRowBytes(32), c.width * 4);
    EXPECT_EQ(font.GetAdvance(20), c.padded);
  }
}

TEST(BurninFontTest, RefusesGlyphsItDoesNotHaveAndWritesNothing) {
  std::vector<uint8_t> frame(64 * 2 * 40, 0x55);
  const std::vector<uint8_t> before = frame;
  BurninFont empty;
  EXPECT_FALSE(empty.DrawGlyph(frame.data(), 128, 16, 0, 0, 0, 0, 64, 40));
  BurninFont font;
  ASSERT_TRUE(font.Create(16, 28, 18));
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 16, 18, 0, 0, 0, 64, 40));  // index = count
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 16, -1, 0, 0, 0, 64, 40));
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 24, 0, 0, 0, 0, 64, 40));  // no such format
  // 50 + 16 = 66 is beyond the width of 64; below, 13 + 28 = 41 is beyond the 40 lines. A glyph
  // that does not fit is refused whole, not clipped.
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 16, 0, 50, 0, 0, 64, 40));  // past the right edge
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 16, 0, 0, 13, 0, 64, 40));  // past the last line
  EXPECT_FALSE(font.DrawGlyph(frame.data(), 128, 16, 0, -2, 0, 0, 64, 40));
  EXPECT_EQ(frame, before);
  // The last place that fits: 48 + 16 = 64 and 12 + 28 = 40.
  EXPECT_TRUE(font.DrawGlyph(frame.data(), 128, 16, 0, 48, 12, 0, 64, 40));
  EXPECT_NE(frame, before);
}

TEST(BurninFontTest, GlyphSeventeenIsEmptyAndHigherOnesAreQuestionMarks) {
  BurninFont font;
  // Twenty glyphs, so that 18 and 19 both exist and can be compared.
  ASSERT_TRUE(font.Create(24, 42, 20));
  ASSERT_TRUE(font.HasAlpha());
  for (int i = 0; i < 17; ++i) EXPECT_GT(AlphaSum(font, i), 0) << i;
  EXPECT_EQ(AlphaSum(font, 17), 0);
  EXPECT_GT(AlphaSum(font, 18), 0);
  EXPECT_EQ(0, std::memcmp(font.GlyphData(32, 18), font.GlyphData(32, 19), 24 * 42 * 4));
  // Guards the comparison above: it would also hold if all glyphs were alike.
  EXPECT_NE(0, std::memcmp(font.GlyphData(32, 18), font.GlyphData(32, 8), 24 * 42 * 4));
  // Every glyph is white over a black shadow: the brightest luma is near white and
  // the empty glyph is black throughout.
  const uint8_t* one = font.GlyphData(16, 1);
  uint8_t brightest = 0;
  // Odd bytes are luma in this 8-bit layout, even ones chroma.
  for (int i = 1; i < 24 * 42 * 2; i += 2) brightest = std::max(brightest, one[i]);
  EXPECT_GE(brightest, 230);
  const uint8_t* blank = font.GlyphData(16, 17);
  for (int i = 1; i < 24 * 42 * 2; i += 2) ASSERT_EQ(blank[i], 16);
}

TEST(BurninFontTest, TenBitGlyphsStartAtTheGroupHoldingX) {
  BurninFont font;
  ASSERT_TRUE(font.Create(16, 28, 18));
  const int width = 96;
  const int pitch = CalculateYUV422Pitch(width, 20);
  // Zero marks untouched bytes: even a black pixel is written as luma 64 and chroma 512, so a
  // group that was drawn cannot stay all zero.
  std::vector<uint8_t> frame(std::size_t(pitch) * 40, 0);
  ASSERT_TRUE(font.DrawGlyph(frame.data(), pitch, 20, 0, 13, 2, 0, width, 40));
  // Pixels 12 to 29 (three groups, bytes 32 to 79) of lines 2 … 29 were written.
  for (int line = 0; line < 40; ++line) {
    const uint8_t* row = frame.data() + line * pitch;
    const bool inside = line >= 2 && line < 30;
    EXPECT_TRUE(std::all_of(row, row + 32, [](uint8_t b) { return b == 0; })) << line;
    EXPECT_EQ(std::any_of(row + 32, row + 80, [](uint8_t b) { return b != 0; }), inside) << line;
    EXPECT_TRUE(std::all_of(row + 80, row + pitch, [](uint8_t b) { return b == 0; })) << line;
  }
  // The 10-bit glyph is the 8-bit one widened: every luma sample four times larger
  // (255 is first taken to 254), the padding black.
  const uint8_t* g8 = font.GlyphData(16, 0);
  const uint8_t* g10 = font.GlyphData(20, 0);
  for (int row = 0; row < 28; ++row) {
    // 36 samples are the 18 padded pixels, chroma and luma in turn. Samples 0 to 31 are the 16
    // real pixels, 32 to 35 the two pixels of padding. An 8-bit luma of 16 becomes 64.
    for (int sample = 0; sample < 36; ++sample) {
      const uint32_t v10 = videopixels::Sample10(g10 + row * 48, sample);
      const uint32_t expected = sample < 32 ? uint32_t(sample & 1 ? videopixels::ClipLuma8(g8[row * 32 + sample])
                                                                  : g8[row * 32 + sample]) << 2
                                            : (sample & 1 ? 64u : 512u);
      ASSERT_EQ(v10, expected) << row << " " << sample;
    }
  }
}

TEST(BurninFontTest, MixAndKeyBlendTheGlyphWithThePicture) {
  BurninFont font;
  ASSERT_TRUE(font.Create(16, 28, 18));
  std::vector<uint8_t> grey(64 * 2 * 28);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = i % 2 ? 100 : 128;
  std::vector<uint8_t> mixed = grey;
  ASSERT_TRUE(font.DrawGlyph(mixed.data(), 128, 16, 8, 0, 0, 1, 64, 28));
  const uint8_t* g = font.GlyphData(16, 8);
  for (int row = 0; row < 28; ++row) {
    for (int b = 0; b < 32; ++b) {
      // Mode 1 is the plain average. The tolerance lets a half round either way: 235 over 100
      // gives 167.5, so 167 or 168 passes.
      ASSERT_NEAR(mixed[row * 128 + b], (g[row * 32 + b] + grey[row * 128 + b]) / 2.0, 0.51);
    }
  }
  std::vector<uint8_t> keyed = grey;
  ASSERT_TRUE(font.DrawGlyph(keyed.data(), 128, 16, 8, 0, 0, 2, 64, 28));
  const uint8_t* a = font.GlyphAlpha(8);
  // Only luma is compared, since a chroma sample serves two pixels whose coverage may differ.
  for (int row = 0; row < 28; ++row) {
    for (int x = 0; x < 16; ++x) {
      // Uncovered pixels keep the picture; fully covered ones take the glyph.
      if (a[row * 16 + x] == 0) {
        ASSERT_EQ(keyed[row * 128 + x * 2 + 1], 100);
      }
      if (a[row * 16 + x] == 255) {
        ASSERT_NEAR(keyed[row * 128 + x * 2 + 1], g[row * 32 + x * 2 + 1], 1);
      }
    }
  }
  // Clearing zero-fills in mode 0 only.
  std::vector<uint8_t> cleared = grey;
  EXPECT_TRUE(font.ClearGlyph(1, 0, cleared.data(), 128, 16, 0, 64, 28));
  EXPECT_EQ(cleared, grey);
  EXPECT_TRUE(font.ClearGlyph(0, 2, cleared.data(), 128, 16, 0, 64, 28));
  // The glyph cell starts at pixel 2, byte 4, and is 16 pixels or 32 bytes wide. Bytes 3 and 36
  // are therefore its neighbours on either side and must keep their values.
  EXPECT_EQ(cleared[4], 0);
  EXPECT_EQ(cleared[3], grey[3]);
  EXPECT_EQ(cleared[36], grey[36]);
}

TEST(BurninFontTest, LoadsGlyphsStackedInAPicture) {
  const int width = 8;
  const int count = 3;
  const int height = 5 * count;
  std::vector<uint8_t> picture(std::size_t(width) * 4 * height);
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &picture[(row * width + x) * 4];
      // Integer division gives each glyph of five rows one grey: 0, 100 and 200. Alpha rises by 30
      // a pixel, so pixel 3 has 90.
      p[0] = p[1] = p[2] = uint8_t(row / 5 * 100);
      p[3] = uint8_t(x * 30);
    }
  }
  BurninFont font;
  EXPECT_FALSE(font.LoadFromBitmap(picture.data(), width, height, width * 4, 16, count));
  ASSERT_TRUE(font.LoadFromBitmap(picture.data(), width, height, width * 4, 32, count));
  EXPECT_EQ(font.GetHeight(), 5);
  EXPECT_TRUE(font.HasAlpha());
  EXPECT_EQ(font.GlyphAlpha(2)[3], 90);
  EXPECT_EQ(font.GlyphData(32, 2)[0], 200);
  // The same bytes read as 24-bit: 32 / 3 gives 10 pixels, 30 bytes within the pitch of 32.
  // Loading again replaces the glyphs, and the alpha of the first load must go with them.
  ASSERT_TRUE(font.LoadFromBitmap(picture.data(), width * 4 / 3, height, width * 4, 24, count));
  EXPECT_FALSE(font.HasAlpha());
}
