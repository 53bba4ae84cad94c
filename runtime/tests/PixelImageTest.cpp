#include "runtime/PixelImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The pixel layout is the one QImage's Format_ARGB32 uses: one native 32-bit word,
// 0xAARRGGBB, so on this little-endian machine the bytes in memory run B, G, R, A.
TEST(PixelImage, PixelsAreNativeArgbWordsWithStraightAlpha) {
  PixelImage image(3, 2);
  ASSERT_FALSE(image.IsNull());
  EXPECT_EQ(image.BytesPerLine(), 12);
  EXPECT_EQ(image.Pixel(2, 1), 0u);  // new pictures are transparent black
  const uint32_t half = MakeArgb(0x80, 0xFF, 0x40, 0x01);
  EXPECT_EQ(half, 0x80FF4001u);
  image.SetPixel(1, 0, half);
  uint8_t bytes[4];
  std::memcpy(bytes, image.Line(0) + 1, 4);
  EXPECT_EQ(bytes[0], 0x01);  // blue
  EXPECT_EQ(bytes[1], 0x40);  // green
  EXPECT_EQ(bytes[2], 0xFF);  // red: not premultiplied by the alpha of 0x80
  EXPECT_EQ(bytes[3], 0x80);
  EXPECT_EQ(AlphaOf(half), 0x80u);
  EXPECT_EQ(RedOf(half), 0xFFu);
  EXPECT_EQ(GreenOf(half), 0x40u);
  EXPECT_EQ(BlueOf(half), 0x01u);
}

TEST(PixelImage, AWrappedBufferIsWrittenInPlaceAndCopiesAreIndependent) {
  // 2 x 3 pixels in lines of 4 pixels: the padding is never touched.
  std::vector<uint32_t> memory(12, 0xDEADBEEF);
  PixelImage view = PixelImage::Wrap(memory.data(), 2, 3, 16);
  ASSERT_FALSE(view.IsNull());
  EXPECT_FALSE(view.OwnsPixels());
  view.Fill(0xFF102030);
  view.SetPixel(1, 2, 0x01020304);
  EXPECT_EQ(memory[0], 0xFF102030u);
  EXPECT_EQ(memory[1], 0xFF102030u);
  EXPECT_EQ(memory[2], 0xDEADBEEFu);
  EXPECT_EQ(memory[3], 0xDEADBEEFu);
  EXPECT_EQ(memory[9], 0x01020304u);
  EXPECT_EQ(memory[10], 0xDEADBEEFu);

  PixelImage copy = view.Copy();
  EXPECT_TRUE(copy.OwnsPixels());
  EXPECT_EQ(copy.BytesPerLine(), 8);
  copy.SetPixel(0, 0, 0);
  EXPECT_EQ(memory[0], 0xFF102030u);
  EXPECT_EQ(copy.Pixel(1, 2), 0x01020304u);
}

TEST(PixelImage, BadSizesGiveANullPictureAndOutsidePixelsAreIgnored) {
  uint32_t one = 0;
  struct Case {
    int width, height, bytesPerLine;
    bool badSize;  // refused for a picture of its own too
  };
  const Case cases[] = {{0, 1, 4, true},  {1, 0, 4, true},  {-5, 5, 20, true},
                        {PixelImage::kMaxSide + 1, 1, 0, true},  {1, PixelImage::kMaxSide + 1, 4, true},
                        {2, 1, 4, false},  // lines shorter than the width
                        {1, 1, 6, false}};  // lines not whole pixels
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " / " << c.bytesPerLine);
    EXPECT_TRUE(PixelImage::Wrap(&one, c.width, c.height, c.bytesPerLine).IsNull());
    EXPECT_EQ(PixelImage(c.width, c.height).IsNull(), c.badSize);
  }
  EXPECT_TRUE(PixelImage::Wrap(nullptr, 1, 1, 4).IsNull());
  // A hostile size allocates nothing (2^15+1 squared pixels would be 4 GB).
  EXPECT_TRUE(PixelImage(PixelImage::kMaxSide + 1, PixelImage::kMaxSide + 1).IsNull());

  PixelImage image(2, 2);
  image.SetPixel(-1, 0, 1);
  image.SetPixel(2, 0, 1);
  image.SetPixel(0, 2, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(image.Pixel(x, y), 0u);
  EXPECT_EQ(image.Pixel(5, 5), 0u);
  PixelImage null;
  null.Fill(7);
  EXPECT_TRUE(null.Copy().IsNull());
}
