// The software rasteriser behind the drawing device: lines without their last pixel,
// Gouraud-shaded and textured triangles sampled at whole-pixel centres with the top-left
// fill rule, diffuse colour times texture, alpha from the diffuse colour or the texture,
// source-alpha blending and an optional Z buffer. The same input gives the same pixels on every machine.
// No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gui/draw/DSurface.h"

struct ColourVertex {
  float x = 0, y = 0, z = 0, rhw = 1.f;
  uint32_t colour = 0;
};

struct TexturedVertex {
  float x = 0, y = 0, z = 0, rhw = 1.f;
  uint32_t diffuse = 0;
  uint32_t specular = 0;
  float u = 0, v = 0;
};

struct RasterState {
  PixelImage* target = nullptr;
  DRect clip;                   // the viewport, already inside the target
  bool alphaBlend = true;       // source alpha over inverse source alpha
  int alphaSource = 1;          // 1 diffuse alpha, 2 texture alpha
  int filter = 2;               // 1 nearest texel, 2 linear
  const PixelImage* texture = nullptr;
  bool textureColourOnly = false;  // the texel's colour as it is, not times the diffuse colour
  /// The Z buffer (one depth a target pixel, `depthPitch` apart), or null: with one, a
  /// pixel is drawn only when its depth is at most the stored one, which it replaces.
  float* depth = nullptr;
  int depthPitch = 0;
};

namespace softraster {
/// A line from a to b; the pixel at b is not drawn. Colours run from a's to b's.
void Line(const RasterState& state, const ColourVertex& a, const ColourVertex& b);
/// A Gouraud-shaded triangle.
void Triangle(const RasterState& state, const ColourVertex& a, const ColourVertex& b, const ColourVertex& c);
/// A textured triangle (plain Gouraud when the state has no texture).
void TexturedTriangle(const RasterState& state, const TexturedVertex& a, const TexturedVertex& b,
                      const TexturedVertex& c);
/// A textured quad: the triangles (a, b, c) and (a, c, d). An upright rectangle on whole or
/// half pixels whose texels fall one to a pixel on pixel centres (a plain blit) is copied or
/// blended row by row; it gives the same pixels as the two triangles would.
void TexturedQuad(const RasterState& state, const TexturedVertex& a, const TexturedVertex& b,
                  const TexturedVertex& c, const TexturedVertex& d);
/// The row-by-row path of TexturedQuad alone: false (nothing drawn) when the quad is not a
/// plain blit.
bool TexturedBlit(const RasterState& state, const TexturedVertex corners[4]);
/// A plain blit worked out for its state: the target rows y0..y1 (none when it draws
/// nothing) and columns x0..x1 it covers, from texel (tx, ty).
struct BlitPlan {
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0, tx = 0, ty = 0;
  uint32_t diffuse = 0;
  /// A texture one texel high: every row reads that row (the triangles sample it alone
  /// whatever their texture coordinates down the rows), as a shade of one colour is drawn.
  bool oneRow = false;
};
/// TexturedBlit in two steps: false (nothing planned) when the quad is not a plain blit;
/// then its rows from rowFrom up to rowTo only. A pixel of a plain blit depends on its own
/// destination pixel alone, so several blits may be drawn a band of rows at a time.
bool PlanTexturedBlit(const RasterState& state, const TexturedVertex corners[4], BlitPlan& plan);
void DrawTexturedBlit(const RasterState& state, const BlitPlan& plan, int rowFrom, int rowTo);
/// Several planned plain blits onto one target, in drawing order, drawn together a row at
/// a time: the pixels those blits drawn one after another give, each target pixel written
/// once and the blits under one that decides it whole (a copy, or texels opaque there)
/// not read. False (nothing drawn) for one blit, more than 64, another target, a blit
/// that changes the texels' colours or blends by the diffuse alpha, or a processor
/// without AVX2: they are drawn one by one then.
bool DrawTexturedBlitsTogether(const RasterState* states, const BlitPlan* plans, int count);
/// A colour quad: the triangles (a, b, c) and (a, c, d). An upright rectangle of one colour
/// is filled or blended row by row, giving the same pixels as the two triangles.
void ColourQuad(const RasterState& state, const ColourVertex& a, const ColourVertex& b, const ColourVertex& c,
                const ColourVertex& d);
/// The row-by-row path of ColourQuad alone: false (nothing drawn) when the quad is not an
/// upright rectangle of one colour.
bool FlatRectangle(const RasterState& state, const ColourVertex corners[4]);
/// The row-by-row path of ColourQuad for an upright rectangle whose colours change across
/// its rows alone (an edge shadow's fade): each column's colour worked out once. False
/// (nothing drawn) for any other quad, or where the two triangles would not give every
/// column one colour.
bool FadedRectangle(const RasterState& state, const ColourVertex corners[4]);
/// One point.
void Point(const RasterState& state, const ColourVertex& p);
/// Sets `count` pixels to `colour` (through the C library's vectorised wide-character
/// fill where wchar_t is 32 bits).
void FillPixels(uint32_t* pixels, size_t count, uint32_t colour);
/// Blends one pixel value over another as the device does.
uint32_t Blend(uint32_t source, uint32_t dest);
}  // namespace softraster
