#include "gui/draw/QtPixels.h"

#include <gtest/gtest.h>

#include <QPainter>

// A QImage view draws straight into the picture's own memory, and the pixels read back
// the same on both sides with straight (not premultiplied) alpha.
TEST(QtPixels, QPainterDrawsIntoThePictureWithoutACopy) {
  PixelImage image(8, 4);
  QImage view = QImageView(image);
  ASSERT_FALSE(view.isNull());
  EXPECT_EQ(view.format(), QImage::Format_ARGB32);
  EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(image.Bits()));
  {
    QPainter painter(&view);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(2, 1, 3, 2), QColor(255, 64, 1, 0x80));
  }
  EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(image.Bits()));  // never detached
  // Straight alpha: red stays 0xFF at half alpha (a premultiplied layout would hold 0x80).
  EXPECT_EQ(image.Pixel(2, 1), 0x80FF4001u);
  EXPECT_EQ(image.Pixel(4, 2), 0x80FF4001u);
  EXPECT_EQ(image.Pixel(1, 1), 0u);
  EXPECT_EQ(image.Pixel(5, 1), 0u);
  image.SetPixel(0, 3, 0x11223344);
  EXPECT_EQ(view.pixel(0, 3), 0x11223344u);
}

TEST(QtPixels, AQImageSharesItsPixelsOnlyInTheSameLayout) {
  QImage argb(5, 3, QImage::Format_ARGB32);
  argb.fill(0xFF0000FF);
  PixelImage view = PixelImageView(argb);
  ASSERT_FALSE(view.IsNull());
  EXPECT_EQ(reinterpret_cast<const uchar*>(view.Bits()), argb.constBits());
  EXPECT_EQ(view.BytesPerLine(), argb.bytesPerLine());
  view.SetPixel(4, 2, 0x7F010203);
  EXPECT_EQ(argb.pixel(4, 2), 0x7F010203u);

  // Other layouts are refused rather than misread.
  for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                                      QImage::Format_RGBA8888, QImage::Format_RGB888}) {
    QImage other(5, 3, format);
    EXPECT_TRUE(PixelImageView(other).IsNull()) << format;
  }
  QImage null;
  EXPECT_TRUE(PixelImageView(null).IsNull());
  PixelImage nullPicture;
  EXPECT_TRUE(QImageView(nullPicture).isNull());
}

TEST(QtPixels, AReadOnlyViewDetachesWhenPaintedOn) {
  PixelImage image(2, 2);
  image.Fill(0xFF102030);
  const PixelImage& constant = image;
  QImage view = QImageView(constant);
  EXPECT_EQ(view.pixel(1, 1), 0xFF102030u);
  view.setPixel(1, 1, 0xFFFFFFFF);
  EXPECT_EQ(image.Pixel(1, 1), 0xFF102030u);
}
