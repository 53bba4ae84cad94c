#include "video/OverlayBlend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/FrameOperations.h"
#include "video/PixelConversion.h"

using videopixels::Sample10;
using videopixels::SetSample10;

TEST(OverlayBlendTest, LumaKeyAndKeyedBlendOfUyvy) {
  // Without a key: luma 20 blends with weight 48, luma 200 with 200, against 255 − w.
  const uint8_t overlay[] = {90, 20, 100, 200};
  uint8_t frame[] = {128, 100, 128, 100};
  BlendUYVY(overlay, frame, nullptr, 4);
  EXPECT_EQ(frame[0], (90 * 48 + 128 * 207) >> 8);
  EXPECT_EQ(frame[1], (20 * 48 + 100 * 207) >> 8);
  EXPECT_EQ(frame[2], (100 * 200 + 128 * 55) >> 8);
  EXPECT_EQ(frame[3], (200 * 200 + 100 * 55) >> 8);
  // With a key: both bytes of a pixel take its weight, against 256 − k.
  uint8_t frame2[] = {128, 100, 128, 100};
  const uint8_t key[] = {0, 255};
  BlendUYVY(overlay, frame2, key, 4);
  EXPECT_EQ(frame2[0], 128);
  EXPECT_EQ(frame2[1], 100);
  EXPECT_EQ(frame2[2], (100 * 255 + 128) >> 8);
  EXPECT_EQ(frame2[3], (200 * 255 + 100) >> 8);
}

TEST(OverlayBlendTest, TenBitBlendsClipLumaAndWidenUyvy) {
  uint8_t frame[16], overlay[16];
  for (int c = 0; c < 12; ++c) {
    SetSample10(frame, c, 1023);
    SetSample10(overlay, c, 1023);
  }
  const uint8_t key[6] = {255, 255, 128, 128, 0, 0};
  BlendYUV10OntoYUV10(overlay, frame, key, 6);
  for (int c = 0; c < 12; ++c) EXPECT_EQ(Sample10(frame, c), c & 1 ? 1008u : 1023u) << c;

  const uint8_t uyvy[12] = {100, 200, 100, 200, 100, 200, 100, 200, 100, 200, 100, 200};
  for (int c = 0; c < 12; ++c) SetSample10(frame, c, 0);
  BlendUYVYOntoYUV10(uyvy, frame, key, 6);
  for (int c = 0; c < 12; ++c) EXPECT_EQ(Sample10(frame, c), (uint32_t(uyvy[c]) * 4 * key[c / 2]) >> 8) << c;
}

TEST(OverlayBlendTest, PlacementRules) {
  const int fw = 8, fl = 4, pitch = fw * 2;
  const std::vector<uint8_t> overlay(4 * 2 * 3, 0x77);  // 4 × 3
  struct Case {
    int x, y;
    int firstColumn, columns;  // pixels written
    int firstLine, lines;
  } cases[] = {
      {-3, 0, 0, 2, 0, 3},   // −3 is −2: two pixels show
      {7, 0, 6, 2, 0, 3},    // 7 is 6: cut at the right edge
      {2, -2, 2, 4, 0, 1},   // lines above the frame skipped
      {2, 3, 2, 4, 3, 1},    // stops at the last line
      {8, 0, 0, 0, 0, 0},    // outside: nothing
      {-4, 0, 0, 0, 0, 0},   {0, -3, 0, 0, 0, 0}, {0, 4, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> frame(std::size_t(pitch) * fl, 0);
    CompositeOverlay(frame.data(), fw, fl, pitch, 16, overlay.data(), 4, 3, 8, 16, nullptr, 0, c.x, c.y);
    for (int line = 0; line < fl; ++line)
      for (int x = 0; x < fw; ++x) {
        const bool in = line >= c.firstLine && line < c.firstLine + c.lines && x >= c.firstColumn &&
                        x < c.firstColumn + c.columns;
        ASSERT_EQ(frame[line * pitch + x * 2], in ? 0x77 : 0) << c.x << "," << c.y << " at " << x << "," << line;
      }
  }
}

TEST(OverlayBlendTest, TenBitFramesTakeTenBitPlaces) {
  // A UYVY overlay placed into a 1280-wide 10-bit frame must land where it lands in the
  // UYVY frame that is then widened, the right edge included, and nothing may be
  // written past a line.
  std::mt19937 random(3);
  const int fw = 1280, fl = 6, ow = 100, ol = 4;
  std::vector<uint8_t> base(std::size_t(fw) * 2 * fl);
  for (auto& b : base) b = uint8_t(16 + random() % 200);
  std::vector<uint8_t> overlay(std::size_t(ow) * 2 * ol);
  for (auto& b : overlay) b = uint8_t(16 + random() % 200);
  const int pitch10 = CalculateYUV422Pitch(fw, 20);
  for (int x : {0, 2, 8, 604, 1210, 1276, -6}) {
    std::vector<uint8_t> uyvy = base;
    CompositeOverlay(uyvy.data(), fw, fl, fw * 2, 16, overlay.data(), ow, ol, ow * 2, 16, nullptr, 0, x, 1);
    std::vector<uint8_t> expected(std::size_t(pitch10) * fl), ten(std::size_t(pitch10) * fl);
    ConvertYUV422To10Bit(-1, fw, fl, uyvy.data(), expected.data(), -1, 0);
    ConvertYUV422To10Bit(-1, fw, fl, base.data(), ten.data(), -1, 0);
    CompositeOverlay(ten.data(), fw, fl, pitch10, 20, overlay.data(), ow, ol, ow * 2, 16, nullptr, 0, x, 1);
    EXPECT_EQ(ten, expected) << x;
    // A 10-bit overlay and a full key give the same picture.
    std::vector<uint8_t> overlay10(std::size_t(CalculateYUV422Pitch(ow, 20)) * ol);
    ConvertYUV422To10Bit(-1, ow, ol, overlay.data(), overlay10.data(), -1, 0);
    std::vector<uint8_t> key(std::size_t(ow) * ol, 255);
    ConvertYUV422To10Bit(-1, fw, fl, base.data(), ten.data(), -1, 0);
    CompositeOverlay(ten.data(), fw, fl, pitch10, 20, overlay10.data(), ow, ol, CalculateYUV422Pitch(ow, 20), 20,
                     key.data(), ow, x, 1);
    for (int line = 0; line < fl; ++line)
      for (int c = 0; c < fw * 2; ++c) {
        const uint32_t want = Sample10(expected.data() + line * pitch10, c);
        const uint32_t got = Sample10(ten.data() + line * pitch10, c);
        ASSERT_LE(want > got ? want - got : got - want, 4u) << x << " line " << line << " sample " << c;
      }
  }
}
