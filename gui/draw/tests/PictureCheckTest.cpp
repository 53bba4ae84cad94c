/*
 * Checks CheckPicture by saving small one-colour pictures into a temporary folder and comparing
 * altered copies with them. The first two tests hold ORVIX_UPDATE_GOLDENS at "0" through the scope
 * guard, since a run started with updating on could rewrite the golden instead of comparing. The
 * last test switches the variable from "1" to "0" and reads the golden back after each call.
 */
#include "gui/draw/PictureCheck.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace {

QImage Solid(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

/// Sets ORVIX_UPDATE_GOLDENS for one test, whatever the run was started with.
class UpdateGoldens {
 public:
  explicit UpdateGoldens(const char* value) {
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    if (const char* before = std::getenv("ORVIX_UPDATE_GOLDENS")) m_before = before;
    setenv("ORVIX_UPDATE_GOLDENS", value, 1);
  }
  ~UpdateGoldens() {
    // An empty m_before stands for "was not set", so a variable that was set but empty ends up
    // unset.
    if (m_before.empty()) unsetenv("ORVIX_UPDATE_GOLDENS"); else setenv("ORVIX_UPDATE_GOLDENS", m_before.c_str(), 1);
  }
  // Leaves m_before alone, so the destructor still restores the value from before the test.
  void Set(const char* value) { setenv("ORVIX_UPDATE_GOLDENS", value, 1); }

 private:
  std::string m_before;
};

}  // namespace

TEST(PictureCheck, ToleranceDecidesPerChannelAndShareOfPixels) {
  UpdateGoldens off("0");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString golden = dir.filePath("golden.png");
  ASSERT_TRUE(Solid(10, 10, 0xFF808080).save(golden));

  QImage twoOff = Solid(10, 10, 0xFF808080);
  twoOff.setPixel(3, 3, 0xFF828080);  // one pixel, red 2 off
  // Starts from twoOff, so six pixels differ in all: the red one and five blue ones.
  QImage fiveOff = twoOff;
  for (int x = 0; x < 5; ++x) fiveOff.setPixel(x, 9, 0xFF808085);  // five more, blue 5 off
  QImage alphaOff = Solid(10, 10, 0x80808080);

  struct Case {
    const char* what;
    const QImage& actual;
    PictureTolerance tolerance;
    bool matches;
    long long differing;
    int largest;
  };
  // With 100 pixels, each one is a share of 0.01. Only pixels beyond the channel tolerance count
  // as differing, while largest is reported even within it: 2 off with tolerance 2 gives 0 and 2.
  // Both limits are inclusive, so six pixels pass at 0.06.
  const Case cases[] = {
      {"the same picture", Solid(10, 10, 0xFF808080), {0, 0.0}, true, 0, 0},
      {"one pixel off, strict", twoOff, {0, 0.0}, false, 1, 2},
      {"one pixel off within the channel tolerance", twoOff, {2, 0.0}, true, 0, 2},
      {"one pixel off within the share", twoOff, {0, 0.01}, true, 1, 2},
      {"six pixels off, share of one in a hundred", fiveOff, {1, 0.01}, false, 6, 5},
      {"six pixels off within both", fiveOff, {1, 0.06}, true, 6, 5},
      {"alpha counts", alphaOff, {16, 0.5}, false, 100, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case writes under the same name, so the alpha case must stay last for the diff check
    // below.
    const PictureCheckResult r = CheckPicture(c.actual, golden, dir.filePath("out"), "case", c.tolerance);
    EXPECT_EQ(r.matches, c.matches) << r.message.toStdString();
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.largest, c.largest);
    EXPECT_FALSE(r.rewritten);
  }
  // The three pictures are left for looking at.
  for (const char* suffix : {"actual", "golden", "diff"}) {
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString("out/case-%1.png").arg(suffix)))) << suffix;
  }
  const QImage diff(dir.filePath("out/case-diff.png"));
  EXPECT_EQ(qRed(diff.pixel(0, 0)), 255);  // the alpha case: every pixel marked
}

TEST(PictureCheck, AMissingOrDifferentlySizedPictureFailsWithAReason) {
  UpdateGoldens off("0");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The widest tolerance, so the pixel comparison cannot be what fails here.
  PictureCheckResult r = CheckPicture(Solid(4, 4, 0xFF000000), dir.filePath("none.png"), dir.path(), "a", {255, 1.0});
  EXPECT_FALSE(r.matches);
  EXPECT_TRUE(r.message.contains("no reviewed picture")) << r.message.toStdString();
  ASSERT_TRUE(Solid(4, 5, 0xFF000000).save(dir.filePath("g.png")));
  r = CheckPicture(Solid(4, 4, 0xFF000000), dir.filePath("g.png"), dir.path(), "b", {255, 1.0});
  EXPECT_FALSE(r.matches);
  EXPECT_EQ(r.message.toStdString(), "size 4x4, reviewed picture 4x5");
}

// Reviewed pictures change only on request.
TEST(PictureCheck, GoldensAreRewrittenOnlyWhenAskedFor) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The goldens folder does not exist yet; the rewrite has to create it.
  const QString golden = dir.filePath("goldens/new.png");
  UpdateGoldens update("1");
  PictureCheckResult r = CheckPicture(Solid(3, 3, 0xFF112233), golden, dir.filePath("out"), "n", {});
  EXPECT_TRUE(r.rewritten);
  EXPECT_TRUE(r.matches);
  EXPECT_EQ(QImage(golden).pixel(2, 2), 0xFF112233u);
  update.Set("0");
  EXPECT_FALSE(UpdateGoldensRequested());
  r = CheckPicture(Solid(3, 3, 0xFF445566), golden, dir.filePath("out"), "n", {});
  EXPECT_FALSE(r.rewritten);
  EXPECT_FALSE(r.matches);
  EXPECT_EQ(QImage(golden).pixel(2, 2), 0xFF112233u);
}
