// The rasteriser's row-by-row path for plain blits: every quad it takes must come out pixel
// for pixel as the two textured triangles draw it, and the quads it turns down are left to them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gui/draw/SoftRaster.h"

namespace {

uint32_t BlitTestNoise(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Texels with every kind of alpha the blend treats apart: none, full, and in between.
void BlitTestFillTexture(PixelImage& p, uint32_t seed, bool keyed) {
  static const uint32_t kAlphas[] = {0x00, 0xFF, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0xFF};
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) {
      const uint32_t n = BlitTestNoise(seed);
      uint32_t alpha = kAlphas[n % 8] << 24;
      if (n % 16 == 15) alpha = (n >> 8) & 0xFF000000u;
      // A keyed texture: the key colour is opaque magenta, its texels with the alpha cleared.
      if (keyed) alpha = (n % 3 == 0) ? 0 : 0xFF000000u;
      p.Line(y)[x] = keyed && alpha == 0 ? 0x00FF00FFu : alpha | (n & 0xFFFFFFu);
    }
}

void BlitTestFillTarget(PixelImage& p, uint32_t seed) {
  for (int y = 0; y < p.Height(); ++y)
    for (int x = 0; x < p.Width(); ++x) p.Line(y)[x] = BlitTestNoise(seed);
}

struct SoftRasterBlitCase {
  std::string name;
  int textureW, textureH;
  DRect src;             // texels
  int destX, destY;      // where the source's top-left texel lands
  DRect clip;            // inside the 40 x 30 target unless the case says otherwise
  bool alphaBlend = true;
  int alphaSource = 2;
  uint32_t diffuse = 0xFFFFFFFF;
  bool colourOnly = false;
  int filter = 2;
  bool wholePixelCorners = false;  // corners on pixel centres with texture coordinates moved half a texel
  bool otherDiagonalOrder = false; // the corners given top-left, bottom-left, bottom-right, top-right
  bool keyed = false;
  int targetW = 40, targetH = 30;
  int destH = 0;  // the rows the source is drawn over, when not its own height
};

// The corners as the device queues a blit: at the destination less half a pixel, the
// texture coordinates at the source's texel edges.
void BlitTestCorners(const SoftRasterBlitCase& c, TexturedVertex out[4]) {
  const float w = float(c.textureW), h = float(c.textureH);
  const float shift = c.wholePixelCorners ? 0.f : 0.5f, uvShift = c.wholePixelCorners ? 0.5f : 0.f;
  const float l = float(c.destX) - shift, t = float(c.destY) - shift;
  const float r = l + float(c.src.Width()), b = t + float(c.destH > 0 ? c.destH : c.src.Height());
  const float u0 = (float(c.src.left) + uvShift) / w, u1 = (float(c.src.right) + uvShift) / w;
  const float v0 = (float(c.src.top) + uvShift) / h, v1 = (float(c.src.bottom) + uvShift) / h;
  const float xs[4] = {l, r, r, l}, ys[4] = {t, t, b, b}, us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
  static const int kOrder[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
  for (int i = 0; i < 4; ++i) {
    const int k = kOrder[c.otherDiagonalOrder ? 1 : 0][i];
    out[i] = TexturedVertex{};
    out[i].x = xs[k];
    out[i].y = ys[k];
    out[i].u = us[k];
    out[i].v = vs[k];
    out[i].diffuse = c.diffuse;
  }
}

RasterState BlitTestState(const SoftRasterBlitCase& c, PixelImage& target, const PixelImage& texture) {
  RasterState s;
  s.target = &target;
  s.clip = c.clip;
  s.alphaBlend = c.alphaBlend;
  s.alphaSource = c.alphaSource;
  s.filter = c.filter;
  s.texture = &texture;
  s.textureColourOnly = c.colourOnly;
  return s;
}

TEST(SoftRasterBlitTest, PlainBlitsGiveTheTrianglesPixels) {
  const DRect full{0, 0, 40, 30};
  std::vector<SoftRasterBlitCase> cases = {
      {"opaque copy", 16, 12, DRect{0, 0, 16, 12}, 5, 4, full, false},
      {"alpha blend", 16, 12, DRect{0, 0, 16, 12}, 5, 4, full},
      {"keyed", 16, 12, DRect{0, 0, 16, 12}, 3, 2, full},
      {"odd sizes and a source inside the texture", 7, 5, DRect{3, 1, 6, 4}, 11, 9, full},
      {"off the left and top edges", 16, 12, DRect{0, 0, 16, 12}, -5, -7, full},
      {"off the right and bottom edges", 17, 13, DRect{0, 0, 17, 13}, 31, 22, full},
      {"inside a viewport", 33, 21, DRect{1, 2, 32, 20}, 2, 1, DRect{7, 5, 29, 17}},
      {"tinted, diffuse alpha", 9, 9, DRect{0, 0, 9, 9}, 4, 4, full, true, 1, 0x80FF8040},
      {"tinted, texture alpha", 9, 9, DRect{0, 0, 9, 9}, 4, 4, full, true, 2, 0xC0406080},
      {"tinted, no blending", 9, 9, DRect{0, 0, 9, 9}, 4, 4, full, false, 2, 0xC0406080},
      {"texture colour alone, diffuse alpha", 9, 9, DRect{0, 0, 9, 9}, 4, 4, full, true, 1, 0x60FFFFFF, true},
      {"nearest texel", 15, 11, DRect{2, 2, 13, 9}, 6, 6, full, true, 2, 0xFFFFFFFF, false, 1},
      {"whole-pixel corners", 15, 11, DRect{0, 0, 15, 11}, 6, 6, full},
      {"corners in the other order", 15, 11, DRect{0, 0, 15, 11}, 6, 6, full},
      {"a wide texture", 4096, 6, DRect{4057, 0, 4096, 6}, 0, 3, DRect{0, 0, 40, 12}},
      {"a tall texture", 6, 4096, DRect{0, 4071, 6, 4096}, 10, 0, DRect{0, 0, 40, 25}},
      // Rows long enough for the tint's runs of eight, with a few pixels after them.
      {"wide tinted rows, diffuse alpha", 37, 6, DRect{0, 0, 37, 6}, 1, 3, full, true, 1, 0x80FF8040},
      {"wide tinted rows, texture alpha", 37, 6, DRect{0, 0, 37, 6}, 2, 20, full, true, 2, 0xC0406080},
      {"wide tinted rows, no blending", 37, 6, DRect{0, 0, 37, 6}, 1, 11, full, false, 2, 0x01FF00FE},
  };
  cases[2].keyed = true;
  cases[12].wholePixelCorners = true;
  cases[13].otherDiagonalOrder = true;
  // A texture one texel high drawn down many rows (a shade of one colour): every row reads it.
  const std::vector<SoftRasterBlitCase> stretched = {
      {"one texel row down the rows", 40, 1, DRect{0, 0, 40, 1}, 0, 0, full},
      {"one texel row, part of it, cut by a viewport", 48, 1, DRect{5, 0, 36, 1}, 3, 2, DRect{6, 4, 30, 25}},
      {"one texel row, tinted, diffuse alpha", 40, 1, DRect{0, 0, 33, 1}, 2, 1, full, true, 1, 0x80FF8040},
      {"one texel row, nearest texel, no blending", 40, 1, DRect{1, 0, 38, 1}, 1, 5, full, false, 2, 0xFFFFFFFF,
       false, 1},
  };
  for (SoftRasterBlitCase c : stretched) {
    c.destH = 23;
    cases.push_back(c);
  }
  uint32_t seed = 0x9E3779B9u;
  for (const SoftRasterBlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage texture(c.textureW, c.textureH);
    BlitTestFillTexture(texture, seed += 7919, c.keyed);
    PixelImage fast(c.targetW, c.targetH), general(c.targetW, c.targetH);
    BlitTestFillTarget(fast, seed);
    BlitTestFillTarget(general, seed);
    TexturedVertex q[4];
    BlitTestCorners(c, q);
    ASSERT_TRUE(softraster::TexturedBlit(BlitTestState(c, fast, texture), q)) << "the row path turned it down";
    const RasterState s = BlitTestState(c, general, texture);
    softraster::TexturedTriangle(s, q[0], q[1], q[2]);
    softraster::TexturedTriangle(s, q[0], q[2], q[3]);
    int differ = 0;
    for (int y = 0; y < c.targetH; ++y)
      for (int x = 0; x < c.targetW; ++x)
        if (fast.Line(y)[x] != general.Line(y)[x] && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << fast.Line(y)[x] << " against "
                        << general.Line(y)[x];
    EXPECT_EQ(differ, 0);
  }
}

TEST(SoftRasterBlitTest, ScaledTurnedOrDepthTestedQuadsAreLeftToTheTriangles) {
  PixelImage texture(8, 8);
  BlitTestFillTexture(texture, 12345, false);
  PixelImage target(32, 32);
  std::vector<float> depth(32 * 32, 1.f);
  const SoftRasterBlitCase plain{"", 8, 8, DRect{0, 0, 8, 8}, 4, 4, DRect{0, 0, 32, 32}};
  const auto declines = [&](const char* name, auto change, bool withDepth) {
    SCOPED_TRACE(name);
    TexturedVertex q[4];
    BlitTestCorners(plain, q);
    change(q);
    RasterState s = BlitTestState(plain, target, texture);
    if (withDepth) s.depth = depth.data(), s.depthPitch = 32;
    BlitTestFillTarget(target, 99);
    PixelImage before(32, 32);
    BlitTestFillTarget(before, 99);
    EXPECT_FALSE(softraster::TexturedBlit(s, q));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(target.Line(y)[x], before.Line(y)[x]);
    // The quad call still draws it, through the triangles.
    softraster::TexturedQuad(s, q[0], q[1], q[2], q[3]);
    bool drawn = false;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) drawn = drawn || target.Line(y)[x] != before.Line(y)[x];
    EXPECT_TRUE(drawn);
  };
  declines("scaled twice", [](TexturedVertex* q) { q[1].x = q[2].x = q[0].x + 16; }, false);
  declines("half a texel off", [](TexturedVertex* q) { for (int i = 0; i < 4; ++i) q[i].u += 0.5f / 8; }, false);
  declines("a quarter pixel off", [](TexturedVertex* q) { for (int i = 0; i < 4; ++i) q[i].x += 0.25f; }, false);
  declines("turned", [](TexturedVertex* q) { q[1].y += 1; q[2].y += 1; }, false);
  declines("shaded corners", [](TexturedVertex* q) { q[2].diffuse = 0xFF808080; }, false);
  declines("mirrored", [](TexturedVertex* q) { std::swap(q[0].u, q[1].u); std::swap(q[2].u, q[3].u); }, false);
  declines("depth tested", [](TexturedVertex*) {}, true);
}

struct SoftRasterRectCase {
  std::string name;
  float left, top, right, bottom;
  uint32_t colour;
  bool alphaBlend = true;
  bool otherDiagonalOrder = false;
  DRect clip{0, 0, 40, 30};
};

TEST(SoftRasterBlitTest, FlatRectanglesGiveTheTrianglesPixels) {
  std::vector<SoftRasterRectCase> cases = {
      {"whole pixels, blended", 3, 4, 17, 21, 0xA0FFD000},
      {"whole pixels, opaque", 3, 4, 17, 21, 0xFF4080FF},
      {"no blending, translucent colour", 3, 4, 17, 21, 0x204080FF, false},
      {"half pixels", 2.5f, 3.5f, 9.5f, 12.5f, 0x80102030},
      {"fractions of a pixel", 2.375f, 3.75f, 19.125f, 7.00390625f, 0x80102030},
      {"scrolled far off and back", 1003.5f - 1000.f, 1.f, 2.5f + 13.f, 29.f, 0xC0FFFFFF},
      {"a single pixel", 5, 5, 6, 6, 0x90FF00FF},
      {"thinner than a pixel", 5.25f, 5, 5.75f, 9, 0x90FF00FF},
      {"fully transparent", 1, 1, 30, 20, 0x00FFFFFF},
      {"off every edge", -7.5f, -3.25f, 45.5f, 33, 0x70336699},
      {"inside a viewport", 0, 0, 40, 30, 0x70336699, true, false, DRect{6, 5, 31, 22}},
      {"corners in the other order", 4.5f, 2, 33, 17.5f, 0x70336699, true, true},
  };
  // Every row length up to two runs of eight and a few over, several rows high (the
  // rectangle path takes its rows in runs of eight or four, the last run overlapping).
  for (int width = 1; width <= 37; ++width)
    cases.push_back({"blended, " + std::to_string(width) + " wide", 2.25f, 1.5f, 2.25f + float(width), 7.5f,
                     0xA0000000u | (0x10305u * uint32_t(width))});
  cases.push_back({"blended, 35 wide", 1, 3, 36, 27, 0x61E0C0A0});
  uint32_t seed = 0x2545F491u;
  for (const SoftRasterRectCase& c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage fast(40, 30), general(40, 30);
    BlitTestFillTarget(fast, seed += 104729);
    BlitTestFillTarget(general, seed);
    const float xs[4] = {c.left, c.right, c.right, c.left}, ys[4] = {c.top, c.top, c.bottom, c.bottom};
    static const int kOrder[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
    ColourVertex q[4];
    for (int i = 0; i < 4; ++i) {
      const int k = kOrder[c.otherDiagonalOrder ? 1 : 0][i];
      q[i] = ColourVertex{xs[k], ys[k], 0.f, 1.f, c.colour};
    }
    RasterState s;
    s.alphaBlend = c.alphaBlend;
    s.clip = c.clip;
    s.target = &fast;
    ASSERT_TRUE(softraster::FlatRectangle(s, q)) << "the row path turned it down";
    s.target = &general;
    softraster::Triangle(s, q[0], q[1], q[2]);
    softraster::Triangle(s, q[0], q[2], q[3]);
    int differ = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (fast.Line(y)[x] != general.Line(y)[x] && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << fast.Line(y)[x] << " against "
                        << general.Line(y)[x];
    EXPECT_EQ(differ, 0);
  }
}

TEST(SoftRasterBlitTest, FadesAcrossARowGiveThePixelsOfTheDepthTestedPath) {
  // A triangle whose colour changes across its rows alone works each column's colour out
  // once; with a Z buffer (every depth passing) each pixel is worked out on its own. The
  // two must agree, blended or not, on whole and fractional corners.
  struct Fade {
    std::string name;
    float l, t, r, b;
    uint32_t left, right;
    bool blend;
    bool down = false;  // the colours run from the top to the bottom instead
  };
  const std::vector<Fade> fades = {
      {"the edge shadow", 0, 0, 10, 29, 0xC8000000, 0, true},
      {"the other edge", 30, 0, 40, 29, 0, 0xC8000000, true},
      {"a colour fade, not blended", 2, 3, 37, 26, 0xFF102030, 0x80F0E0D0, false},
      {"fractional corners", 1.25f, 0.5f, 33.75f, 28.125f, 0x20FF0000, 0xF000FF80, true},
      {"a fade down the rows", 3, 2, 36, 28, 0xE0FF0000, 0x300000FF, true, true},
  };
  uint32_t seed = 0x1B873593u;
  for (const Fade& f : fades) {
    SCOPED_TRACE(f.name);
    PixelImage fast(40, 30), general(40, 30);
    BlitTestFillTarget(fast, seed += 7919);
    BlitTestFillTarget(general, seed);
    std::vector<float> depth(40 * 30, 1.f);
    // Two triangles of a quad as the device splits it, corners left to right.
    const ColourVertex a{f.l, f.t, 0.f, 1.f, f.left}, b{f.r, f.t, 0.f, 1.f, f.down ? f.left : f.right},
        c{f.r, f.b, 0.f, 1.f, f.right}, d{f.l, f.b, 0.f, 1.f, f.down ? f.right : f.left};
    RasterState s;
    s.alphaBlend = f.blend;
    s.clip = DRect{0, 0, 40, 30};
    s.target = &fast;
    softraster::Triangle(s, a, b, c);
    softraster::Triangle(s, a, c, d);
    s.target = &general;
    s.depth = depth.data(), s.depthPitch = 40;
    softraster::Triangle(s, a, b, c);
    softraster::Triangle(s, a, c, d);
    int differ = 0, drawn = 0;
    PixelImage before(40, 30);
    BlitTestFillTarget(before, seed);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        drawn += general.Line(y)[x] != before.Line(y)[x];
        if (fast.Line(y)[x] != general.Line(y)[x] && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << fast.Line(y)[x] << " against "
                        << general.Line(y)[x];
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(drawn, 100);
  }
}

TEST(SoftRasterBlitTest, RectanglesFadedAcrossTheirRowsGiveTheTrianglesPixels) {
  // An upright rectangle whose colours change from its left edge to its right one is laid
  // a row at a time with each column's colour worked out once; the two triangles it stands
  // for must give the same pixels, and the quads the row path turns down still get them.
  struct FadedCase {
    std::string name;
    float l, t, r, b;
    uint32_t left, right;
    bool blend = true;
    bool taken = true;  // the row path draws it
    DRect clip{0, 0, 40, 30};
    bool otherDiagonalOrder = false;
    bool down = false;  // the colours run from the top to the bottom instead
  };
  const std::vector<FadedCase> cases = {
      {"the left edge shadow", 0, 0, 10, 29, 0xC8000000, 0},
      {"the right edge shadow", 30, 0, 40, 29, 0, 0xC8000000},
      {"a colour fade, not blended", 2, 3, 37, 26, 0xFF102030, 0x80F0E0D0, false},
      {"fractional corners", 1.25f, 0.5f, 33.75f, 28.125f, 0x20FF0000, 0xF000FF80},
      {"half pixels, every channel", 3.5f, 1.5f, 20.5f, 27.5f, 0x01FE7F80, 0xFE0180FF},
      {"cut by a viewport", 0, 0, 40, 30, 0xC8000000, 0x10FFFFFF, true, true, DRect{7, 4, 29, 21}},
      {"a corner of a viewport", 0, 0, 40, 30, 0xC8000000, 0x10FFFFFF, true, true, DRect{1, 25, 6, 30}},
      {"off every edge", -6.5f, -2, 47, 35.25f, 0x90400000, 0x30004000},
      {"corners in the other order", 4, 2, 33, 17.5f, 0xA0FF8000, 0x4000FFFF, true, true, DRect{0, 0, 40, 30}, true},
      {"a single column", 5, 2, 6, 20, 0xC8000000, 0},
      {"a fade down the rows", 3, 2, 36, 28, 0xE0FF0000, 0x300000FF, true, false, DRect{0, 0, 40, 30}, false, true},
      {"a tenth of a pixel off", 2.1f, 2, 30.1f, 20, 0xE0FF0000, 0x300000FF, true, false},
  };
  uint32_t seed = 0x68E31DA4u;
  for (const FadedCase& f : cases) {
    SCOPED_TRACE(f.name);
    PixelImage quad(40, 30), triangles(40, 30), before(40, 30);
    BlitTestFillTarget(quad, seed += 6151);
    BlitTestFillTarget(triangles, seed);
    BlitTestFillTarget(before, seed);
    ColourVertex q[4] = {{f.l, f.t, 0.f, 1.f, f.left},
                         {f.r, f.t, 0.f, 1.f, f.down ? f.left : f.right},
                         {f.r, f.b, 0.f, 1.f, f.right},
                         {f.l, f.b, 0.f, 1.f, f.down ? f.right : f.left}};
    if (f.otherDiagonalOrder) std::swap(q[1], q[3]);
    RasterState s;
    s.alphaBlend = f.blend;
    s.clip = f.clip;
    s.target = &quad;
    EXPECT_EQ(softraster::FadedRectangle(s, q), f.taken);
    if (!f.taken) {
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(quad.Line(y)[x], before.Line(y)[x]) << "drawn when turned down";
    }
    BlitTestFillTarget(quad, seed);
    softraster::ColourQuad(s, q[0], q[1], q[2], q[3]);
    s.target = &triangles;
    softraster::Triangle(s, q[0], q[1], q[2]);
    softraster::Triangle(s, q[0], q[2], q[3]);
    int differ = 0, drawn = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        drawn += triangles.Line(y)[x] != before.Line(y)[x];
        if (quad.Line(y)[x] != triangles.Line(y)[x] && differ++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << quad.Line(y)[x] << " against "
                        << triangles.Line(y)[x];
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(drawn, 10);
  }
}

TEST(SoftRasterBlitTest, ShadedTurnedOrUnevenRectanglesAreLeftToTheTriangles) {
  PixelImage target(32, 32);
  std::vector<float> depth(32 * 32, 1.f);
  const auto declines = [&](const char* name, auto change, bool withDepth) {
    SCOPED_TRACE(name);
    const float xs[4] = {4, 20, 20, 4}, ys[4] = {3, 3, 19, 19};
    ColourVertex q[4];
    for (int i = 0; i < 4; ++i) q[i] = ColourVertex{xs[i], ys[i], 0.f, 1.f, 0xC0804020};
    change(q);
    RasterState s;
    s.target = &target;
    s.clip = DRect{0, 0, 32, 32};
    if (withDepth) s.depth = depth.data(), s.depthPitch = 32;
    BlitTestFillTarget(target, 7);
    PixelImage before(32, 32);
    BlitTestFillTarget(before, 7);
    EXPECT_FALSE(softraster::FlatRectangle(s, q));
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(target.Line(y)[x], before.Line(y)[x]);
    softraster::ColourQuad(s, q[0], q[1], q[2], q[3]);
    bool drawn = false;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) drawn = drawn || target.Line(y)[x] != before.Line(y)[x];
    EXPECT_TRUE(drawn);
  };
  declines("shaded", [](ColourVertex* q) { q[2].colour = 0xC0000000; }, false);
  declines("turned", [](ColourVertex* q) { q[1].y += 2; }, false);
  declines("a tenth of a pixel off", [](ColourVertex* q) { for (int i = 0; i < 4; ++i) q[i].x += 0.1f; }, false);
  declines("corners as a strip", [](ColourVertex* q) { std::swap(q[2], q[3]); }, false);
  declines("depth tested", [](ColourVertex*) {}, true);
}

TEST(SoftRasterBlitTest, BlendRoundsEveryChannelAsTheFormulaDoes) {
  // Every source alpha, source and destination value, the alpha channel among them.
  int wrong = 0;
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t sc = 0; sc < 256; ++sc)
      for (uint32_t dc = 0; dc < 256; ++dc) {
        const uint32_t src = (a << 24) | (sc * 0x010101u), dst = (dc << 24) | (dc * 0x010101u);
        const auto channel = [&](uint32_t sv, uint32_t dv) { return (sv * a + dv * (255 - a) + 127) / 255; };
        const uint32_t c = channel(sc, dc);
        const uint32_t want = a == 255 ? src : a == 0 ? dst : (channel(a, dc) << 24) | (c * 0x010101u);
        if (softraster::Blend(src, dst) != want && wrong++ < 3)
          ADD_FAILURE() << std::hex << src << " over " << dst << ": " << softraster::Blend(src, dst) << " not " << want;
      }
  EXPECT_EQ(wrong, 0);
}

TEST(SoftRasterBlitTest, RowPathsBlendEveryAlphaSourceAndDestinationAsTheSinglePixelBlendDoes) {
  // Texels of every alpha and channel value over targets of every channel value (the
  // alpha channel among them), and one colour of every alpha and value over rows of them:
  // the row paths' arithmetic holds up to the largest sums.
  PixelImage texture(256, 256), target(256, 256), rows(256, 2);
  int wrong = 0;
  for (uint32_t a = 0; a < 256; ++a) {
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        texture.Line(y)[x] = (a << 24) | (uint32_t(y) * 0x010101u);
        target.Line(y)[x] = uint32_t(x) * 0x01010101u;
      }
    SoftRasterBlitCase c{"every value", 256, 256, DRect{0, 0, 256, 256}, 0, 0, DRect{0, 0, 256, 256}};
    c.targetW = 256, c.targetH = 256;
    TexturedVertex q[4];
    BlitTestCorners(c, q);
    ASSERT_TRUE(softraster::TexturedBlit(BlitTestState(c, target, texture), q));
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        const uint32_t want = softraster::Blend(texture.Line(y)[x], uint32_t(x) * 0x01010101u);
        if (target.Line(y)[x] != want && wrong++ < 3)
          ADD_FAILURE() << std::hex << texture.Line(y)[x] << " over " << x << ": " << target.Line(y)[x] << " not "
                        << want;
      }
    for (uint32_t v = 0; v < 256; ++v) {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) rows.Line(y)[x] = uint32_t(x) * 0x01010101u;
      const uint32_t colour = (a << 24) | (v * 0x010101u);
      const ColourVertex r[4] = {{0, 0, 0, 1, colour}, {256, 0, 0, 1, colour}, {256, 2, 0, 1, colour},
                                 {0, 2, 0, 1, colour}};
      RasterState st;
      st.target = &rows;
      st.clip = DRect{0, 0, 256, 2};
      st.alphaBlend = true;
      ASSERT_TRUE(softraster::FlatRectangle(st, r));
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
          const uint32_t want = softraster::Blend(colour, uint32_t(x) * 0x01010101u);
          if (rows.Line(y)[x] != want && wrong++ < 3)
            ADD_FAILURE() << std::hex << colour << " over " << x << ": " << rows.Line(y)[x] << " not " << want;
        }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(SoftRasterBlitTest, RowsBlendEachPixelAsTheSinglePixelBlendDoes) {
  // Every texel alpha across a row (the row paths take sixteen, eight and four pixels at a time),
  // over a noisy target; and one translucent colour over rows of every length up to 19.
  PixelImage texture(259, 40), target(259, 40), before(259, 40);
  uint32_t seed = 0x68E31DA4u;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 259; ++x) {
      // The lower rows in runs of clear, opaque and mixed texels, as long as the widest run
      // the rows take at once and longer.
      const uint32_t run = uint32_t(x / (13 + y)) % 3, noise = BlitTestNoise(seed);
      const uint32_t alpha = y < 20 ? uint32_t(x % 256) : run == 0 ? 0u : run == 1 ? 255u : noise >> 24;
      texture.Line(y)[x] = (alpha << 24) | (noise & 0xFFFFFFu);
    }
  BlitTestFillTarget(target, seed);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 259; ++x) before.Line(y)[x] = target.Line(y)[x];
  SoftRasterBlitCase c{"every alpha", 259, 40, DRect{0, 0, 259, 40}, 0, 0, DRect{0, 0, 259, 40}};
  c.targetW = 259, c.targetH = 40;
  TexturedVertex q[4];
  BlitTestCorners(c, q);
  ASSERT_TRUE(softraster::TexturedBlit(BlitTestState(c, target, texture), q));
  int wrong = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 259; ++x) {
      const uint32_t want = softraster::Blend(texture.Line(y)[x], before.Line(y)[x]);
      if (target.Line(y)[x] != want && wrong++ < 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << target.Line(y)[x] << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
  // The same texels with an opaque diffuse alpha in place of their own: their colours as
  // they are, opaque.
  c.alphaSource = 1;
  BlitTestCorners(c, q);
  ASSERT_TRUE(softraster::TexturedBlit(BlitTestState(c, target, texture), q));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 259; ++x) {
      const uint32_t want = 0xFF000000u | (texture.Line(y)[x] & 0xFFFFFFu);
      if (target.Line(y)[x] != want && wrong++ < 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << target.Line(y)[x] << " not " << want;
    }
  EXPECT_EQ(wrong, 0);
  for (int width = 1; width <= 19; ++width) {
    PixelImage rows(20, 1);
    BlitTestFillTarget(rows, seed += 31);
    uint32_t old[20];
    for (int x = 0; x < 20; ++x) old[x] = rows.Line(0)[x];
    const uint32_t colour = 0x5A000000u | (BlitTestNoise(seed) & 0xFFFFFFu);
    const ColourVertex r[4] = {{0, 0, 0, 1, colour}, {float(width), 0, 0, 1, colour}, {float(width), 1, 0, 1, colour},
                               {0, 1, 0, 1, colour}};
    RasterState st;
    st.target = &rows;
    st.clip = DRect{0, 0, 20, 1};
    ASSERT_TRUE(softraster::FlatRectangle(st, r));
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(rows.Line(0)[x], x < width ? softraster::Blend(colour, old[x]) : old[x]) << width << " at " << x;
  }
}

}  // namespace

TEST(SoftRasterBlitTest, BlitsDrawnTogetherGiveThePixelsOfOneAfterAnother) {
  // Layers as a frame stacks them (an opaque back picture, pieces blended by their texels'
  // alpha, a copy in between), overlapping at every offset a run of eight pixels can take,
  // over rows some of them leave out: drawn together, every pixel as drawn one by one.
  PixelImage textures[4] = {PixelImage(90, 40), PixelImage(90, 40), PixelImage(90, 40), PixelImage(90, 40)};
  uint32_t seed = 0x2545F491u;
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 90; ++x) {
        // Runs of clear, opaque and mixed texels, as long as a run of eight and longer.
        const uint32_t run = uint32_t((x + 3 * k) / (5 + y % 11)) % 3, noise = BlitTestNoise(seed);
        const uint32_t alpha = run == 0 ? 0u : run == 1 ? 255u : noise >> 24;
        textures[k].Line(y)[x] = (alpha << 24) | (noise & 0xFFFFFFu);
      }
  struct Layer {
    int texture;
    DRect src;
    int destX, destY;
    int alphaSource;
    bool alphaBlend;
    uint32_t diffuse;
  };
  std::vector<std::vector<Layer>> stacks = {
      {{0, DRect{0, 0, 64, 30}, 0, 0, 1, true, 0xFFFFFFFF}, {1, DRect{3, 0, 64, 30}, 0, 0, 2, true, 0xFFFFFFFF},
       {2, DRect{0, 2, 61, 30}, 3, 0, 2, true, 0xFFFFFFFF}},
      {{0, DRect{0, 0, 64, 30}, 0, 0, 1, false, 0x80FFFFFF}, {1, DRect{5, 4, 42, 21}, 7, 9, 2, true, 0xFFFFFFFF},
       {2, DRect{0, 0, 13, 30}, 50, 0, 2, false, 0xFFFFFFFF}, {3, DRect{1, 1, 60, 5}, 1, 20, 2, true, 0xFFFFFFFF},
       {3, DRect{0, 10, 64, 12}, 0, 12, 2, true, 0xFFFFFFFF}},
      {{1, DRect{0, 0, 9, 30}, 2, 0, 2, true, 0xFFFFFFFF}, {2, DRect{4, 3, 70, 17}, 0, 3, 2, true, 0xFFFFFFFF},
       {3, DRect{0, 0, 64, 30}, 0, 0, 2, true, 0xFFFFFFFF}, {1, DRect{8, 8, 40, 30}, 17, 8, 2, true, 0xFFFFFFFF},
       {2, DRect{0, 0, 64, 30}, 0, 0, 2, true, 0xFFFFFFFF}, {0, DRect{2, 2, 31, 9}, 30, 20, 2, true, 0xFFFFFFFF}},
  };
  // A frame's layers with a band of rows over each track, as many as a flush may hold
  // (bands of one to three rows, some touching, some with rows between, at columns that
  // move from band to band).
  std::vector<Layer> banded = {{0, DRect{0, 0, 64, 30}, 0, 0, 1, true, 0xFFFFFFFF},
                               {1, DRect{0, 0, 40, 30}, 0, 0, 2, true, 0xFFFFFFFF},
                               {2, DRect{40, 0, 64, 30}, 40, 0, 2, true, 0xFFFFFFFF},
                               {3, DRect{0, 0, 64, 30}, 0, 0, 2, true, 0xFFFFFFFF}};
  for (int band = 0, y = 0; banded.size() < 64 && y < 30; ++band) {
    const int rows = 1 + band % 3, left = band % 13, right = 64 - band % 7;
    banded.push_back({band % 4, DRect{left, y, right, std::min(y + rows, 30)}, left, y, 2, true, 0xFFFFFFFF});
    y += rows + (band % 4 == 3 ? 1 : 0);
    if (y >= 30 && banded.size() < 60) y = band % 5;  // more bands over the rows again
  }
  stacks.push_back(banded);
  int s = 0;
  for (const std::vector<Layer>& stack : stacks) {
    SCOPED_TRACE(s++);
    PixelImage together(64, 30), alone(64, 30);
    BlitTestFillTarget(together, seed);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 64; ++x) alone.Line(y)[x] = together.Line(y)[x];
    std::vector<RasterState> states;
    std::vector<softraster::BlitPlan> plans;
    for (const Layer& l : stack) {
      SoftRasterBlitCase c{"layer", 90, 40, l.src, l.destX, l.destY, DRect{0, 0, 64, 30}};
      c.alphaSource = l.alphaSource;
      c.alphaBlend = l.alphaBlend;
      c.diffuse = l.diffuse;
      TexturedVertex q[4];
      BlitTestCorners(c, q);
      RasterState alonestate = BlitTestState(c, alone, textures[l.texture]);
      softraster::BlitPlan plan;
      ASSERT_TRUE(softraster::PlanTexturedBlit(alonestate, q, plan));
      softraster::DrawTexturedBlit(alonestate, plan, plan.y0, plan.y1);
      states.push_back(BlitTestState(c, together, textures[l.texture]));
      plans.push_back(plan);
    }
    if (!softraster::DrawTexturedBlitsTogether(states.data(), plans.data(), int(states.size())))
      GTEST_SKIP() << "not drawn together on this processor";
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 64; ++x)
        if (together.Line(y)[x] != alone.Line(y)[x] && wrong++ < 3)
          ADD_FAILURE() << x << "," << y << std::hex << ": " << together.Line(y)[x] << " not " << alone.Line(y)[x];
    EXPECT_EQ(wrong, 0);
  }
  // A blit that changes the texels' colours is drawn one by one, not together.
  PixelImage target(64, 30);
  SoftRasterBlitCase c{"tinted", 90, 40, DRect{0, 0, 64, 30}, 0, 0, DRect{0, 0, 64, 30}};
  c.diffuse = 0xFF8040C0;
  TexturedVertex q[4];
  BlitTestCorners(c, q);
  const RasterState states[2] = {BlitTestState(c, target, textures[0]), BlitTestState(c, target, textures[1])};
  softraster::BlitPlan plans[2];
  ASSERT_TRUE(softraster::PlanTexturedBlit(states[0], q, plans[0]));
  plans[1] = plans[0];
  EXPECT_FALSE(softraster::DrawTexturedBlitsTogether(states, plans, 2));
}
