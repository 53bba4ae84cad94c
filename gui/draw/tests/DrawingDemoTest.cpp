#include "gui/draw/DrawingDemo.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/draw/Assets.h"
#include "gui/draw/testing/GuiTest.h"

// The demo's picture, drawn offscreen, matches its reviewed picture. Text is antialiased
// by FreeType, whose versions may move edge pixels a little: a small channel tolerance and
// a share of 0.5 % of the pixels are allowed.
TEST(DrawingDemo, MatchesItsReviewedPicture) {
  DrawingDemo demo(QString::fromUtf8(BuiltAssetFolder()) + "/Guix");
  demo.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&demo));
  const QImage picture = demo.grab().toImage();
  EXPECT_EQ(picture.size(), QSize(DrawingDemo::kWidth, DrawingDemo::kHeight));
  const PictureCheckResult r = CheckPicture(picture, ORVIX_TEST_DATA_DIR "/goldens/drawing-demo.png",
                                            GuiPictureFolder("gui_draw"), "drawing-demo", {8, 0.005});
  EXPECT_TRUE(r.matches) << r.message.toStdString();
}
