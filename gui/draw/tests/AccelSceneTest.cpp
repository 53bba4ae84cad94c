/*
 * Runs text scenes through AccelScene and checks three outcomes: the finished picture against a
 * stored image, a line of the statistics, and the error text of scenes that must fail. Scenes of
 * the first two kinds are read from the test data folder, while the failing ones are written
 * inline. Each scene runs in a fresh AccelScene, so nothing carries over from the one before.
 */
#include "gui/draw/AccelScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/draw/QtPixels.h"
#include "gui/draw/testing/GuiTest.h"

namespace {

// A file that does not open yields empty text, not an error, so a misspelt name shows up only when
// the scene is run.
std::string ReadScene(const std::string& name) {
  std::filesystem::path path(ORVIX_TEST_DATA_DIR);
  path /= "scenes";
  path /= name;
  path += ".scene";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The device's pictures are our own arithmetic: they equal the reviewed ones exactly.
TEST(AccelScene, ScenesEqualTheirReviewedPicturesExactly) {
  for (const char* name : {"thick-lines", "quarter-turn", "fill-after-line", "depth-order", "textured-corners",
                           "render-blt-viewport", "scrolled-buffers", "picture-texture"}) {
    SCOPED_TRACE(name);
    AccelScene scene;
    scene.SetFolder(std::string(ORVIX_TEST_DATA_DIR) + "/scenes");
    // A scene that fails to run ends the whole test, because Picture() is dereferenced next; a
    // picture that merely differs lets the remaining scenes run.
    ASSERT_TRUE(scene.Run(ReadScene(name))) << scene.Error();
    const QImage picture = QImageView(*scene.Picture());
    const PictureCheckResult result =
        CheckPicture(picture, QString(ORVIX_TEST_DATA_DIR) + "/goldens/scene-" + name + ".png",
                     GuiPictureFolder("AccelScene"), QString("scene-") + name, PictureTolerance{0, 0.0});
    EXPECT_TRUE(result.matches) << result.message.toStdString();
  }
}

TEST(AccelScene, StatsShowGrowthPiecesAndTextureSizes) {
  struct Case {
    const char* scene;
    const char* line;
  };
  // Each side of a texture grows to the next power of two: 300 to 512 and 20 to 32. The two
  // replayed pieces add up to 100000.
  const Case cases[] = {
      {"blit-capacity", "blit capacity: 2000 -> 4000"},
      {"replay-in-batches", "replayed pieces: 65535 + 34465"},
      {"texture-pow2", "texture wide: 300x20 -> 512x32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scene);
    AccelScene scene;
    ASSERT_TRUE(scene.Run(ReadScene(c.scene))) << scene.Error();
    const std::vector<std::string> stats = scene.Stats();
    // The line may stand anywhere in the statistics but must match as a whole.
    EXPECT_NE(std::find(stats.begin(), stats.end(), c.line), stats.end()) << testing::PrintToString(stats);
  }
  // The recorded blits are drawn when replayed.
  AccelScene scene;
  ASSERT_TRUE(scene.Run(ReadScene("blit-capacity")));
  EXPECT_EQ(scene.Picture()->Pixel(2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(scene.Picture()->Pixel(6, 6), 0xFF000000u);
}

TEST(AccelScene, BadScenesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"line 0 0 1 1 FFFFFF\n", "line 1: the first command must be size"},
      {"size 0 5\n", "line 1: size W H, 1 to 4096"},
      {"size 99999 99999\n", "line 1: size W H, 1 to 4096"},
      {"size 4 4\nstrip FFFFFF 0 0 1 x\n", "line 2: bad strip point"},
      {"size 4 4\nblit nope 0 0 1 0\n", "line 2: blit: unknown texture"},
      {"size 4 4\nfill 0 0 4 GG\n", "line 2: fill L T R B COLOUR"},
      {"size 4 4\nrepeat 200001 draw\n", "line 2: repeat N COMMAND ..."},
      {"size 4 4\nwobble\n", "line 2: unknown command 'wobble'"},
      {"size 4 4\npicture p no-such-file.bmp\n", "line 2: cannot read the picture no-such-file.bmp"},
      {"size 4 4\nvbuffer spirals 0 0 FFFFFF 1 1 2 2\n", "line 2: vbuffer TYPE LEFT TOP COLOUR X1 Y1 ..."},
      {"size 4 4\nvbuffer lines 0 0 FFFFFF 1 1 2\n", "line 2: vbuffer TYPE LEFT TOP COLOUR X1 Y1 ..."},
      {"size 4 4\ntexture t 2 2\ntexquad t 0 0 1 0 1 1 0 1 FFFFFF 0 0 1\n",
       "line 3: texquad NAME X1 Y1 X2 Y2 X3 Y3 X4 Y4 COLOUR [TU0 TV0 TU1 TV1]"},
      {"size 4 4\nviewport 0 0 -1 4\n", "line 2: viewport failed"},
      {"# nothing\n", "the scene has no size line"},
  };
  for (const Case& c : cases) {
    AccelScene scene;
    EXPECT_FALSE(scene.Run(c.text)) << c.text;
    EXPECT_EQ(scene.Error(), c.error);
    EXPECT_EQ(scene.Picture(), nullptr);
  }
}

}  // namespace
