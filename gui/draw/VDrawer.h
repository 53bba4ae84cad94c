// The drawing interface of the timeline views, scrollers, panels and a few dialogs: one
// target at a time (SetCurrentSurface ... ReleaseSurface), filled areas, text, pictures,
// pixels, lines, rectangles, line strips, triangles and quads. Two drawers implement it:
// CMFCDrawer with the painter of an ordinary window, CDirectXDrawer on a surface through
// the drawing device. Coordinates are target pixels, x right, y down; colours 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/VObject.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DSurface.h"
#include "gui/draw/TextRecord.h"

class QPainter;
class VFont;
struct Bitmap;

/// What a drawer draws on: a painter (the window drawer) or a surface (the surface drawer).
struct DrawerTarget {
  QPainter* painter = nullptr;
  std::shared_ptr<SurfaceMemory> surface;
};

class VDrawer : public VObject {
 public:
  const char* GetClassName() const override { return "VDrawer"; }

  void SetBackgroundColour(uint32_t colour) { m_background = colour; }
  uint32_t GetBackgroundColour() const { return m_background; }

  virtual DrawerTarget GetTarget() = 0;
  /// Makes `target` current until ReleaseSurface; `viewport` null for the whole target.
  virtual bool SetCurrentSurface(const DrawerTarget& target, const DRect* viewport) = 0;
  virtual void ReleaseSurface() = 0;
  /// Fills `rect`, or the whole target when null.
  virtual bool FillArea(uint32_t colour, const DRect* rect) = 0;
  /// Fills the whole target with the background colour.
  virtual bool ClearTarget() = 0;
  virtual void Update() {}

  virtual bool DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                        VFont* font, bool transparent, uint32_t formatFlags) = 0;
  virtual bool DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour, VFont* font,
                        bool transparent) = 0;
  /// Text with a font handle (null: the default font) in a rectangle with DT_ flags.
  virtual bool DrawTextInRect(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                              const FontHandle& font, bool transparent, uint32_t formatFlags) = 0;
  virtual bool TextOut(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour,
                       const FontHandle& font, bool transparent) = 0;

  virtual bool LoadBMPSurface(const std::string& name) = 0;
  virtual bool CopyBmp(const Bitmap* bitmap, int x, int y) = 0;
  virtual bool SaveSurfaceAsBMP(const std::string& path) = 0;
  virtual bool BltImage(int index, DRect dest) { (void)index, (void)dest; return false; }
  virtual bool BltImage(const std::string& name, DRect dest) { (void)name, (void)dest; return false; }
  virtual bool BltPicture(int index, DRect dest, bool transparent) { (void)index, (void)dest, (void)transparent; return false; }
  virtual bool BltPicture(const std::string& name, DRect dest, bool transparent) {
    (void)name, (void)dest, (void)transparent;
    return false;
  }
  /// Loads the picture when needed and gives its size and picture number; −1 here.
  virtual int GetPictureSize(const std::string& name, int& width, int& height) {
    (void)name, (void)width, (void)height;
    return -1;
  }

  virtual void SetPixel(int x, int y, uint32_t colour) = 0;
  virtual void SetPixels(const DPoint* points, int count, const uint32_t* colours) = 0;
  virtual void SetPixels(const DPoint* points, int count, uint32_t colour) = 0;
  virtual bool DrawPoints() = 0;
  virtual void Line(int x1, int y1, int x2, int y2, int width, uint32_t colour) = 0;
  virtual void Line(int x1, int y1, int x2, int y2, uint32_t colour) = 0;
  virtual void Line(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) = 0;
  virtual void Line(DPoint p1, DPoint p2, int width, uint32_t colour) = 0;
  virtual void Line(DPoint p1, DPoint p2, uint32_t colour) = 0;
  virtual void Rectangle(const DRect& rect, uint32_t colour) = 0;
  virtual void Rectangle(int x, int y, int width, int height, uint32_t colour) = 0;
  /// The outline of `rect` with each edge cut to `clip`.
  virtual void ClippedRectangle(const DRect& rect, const DRect& clip, uint32_t colour) = 0;
  virtual void Polyline(const DPoint* points, int count, uint32_t colour) = 0;
  virtual bool DrawLines() = 0;
  virtual bool DrawLineStrip(const DPoint* points, int count, const uint32_t* colours) = 0;
  virtual bool DrawLineStrip(const DPoint* points, int count, uint32_t colour) = 0;
  virtual void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t c1, uint32_t c2, uint32_t c3) = 0;
  virtual void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour) = 0;
  virtual void FillRect(const DRect& rect, uint32_t colour) = 0;
  virtual void FillRect(int x, int y, int width, int height, uint32_t colour) = 0;
  /// A quad shaded between its corners, clockwise from the top left.
  virtual void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4) = 0;
  virtual void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) = 0;
  virtual void FillRectWithBorder(const DRect& rect, uint32_t fill, uint32_t border) = 0;
  virtual void FillQuadWithBorder(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t fill, uint32_t border) = 0;
  virtual bool DrawTriangles() = 0;

  /// Cuts a horizontal or vertical line to the rectangle (inclusive on all sides): false,
  /// the points unchanged, for a slanted line or one wholly outside; else the ends are
  /// clamped in place and true.
  static bool ClipLine(DPoint& p1, DPoint& p2, int left, int top, int right, int bottom);

 private:
  uint32_t m_background = 0;
};
