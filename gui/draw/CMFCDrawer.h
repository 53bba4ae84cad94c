// The drawer of ordinary windows: draws with the window's painter. It has no pictures,
// line strips or triangles (those log that they are not supported and draw nothing), and
// ignores alpha: colours reach the painter opaque.
#pragma once

#include "gui/draw/VDrawer.h"

class CMFCDrawer : public VDrawer {
 public:
  CMFCDrawer() = default;
  ~CMFCDrawer() override;

  /// 0xAARRGGBB as a Windows colour value 0x00BBGGRR (alpha dropped).
  static uint32_t ToColorRef(uint32_t argb);

  DrawerTarget GetTarget() override { return DrawerTarget{m_painter, nullptr}; }
  bool SetCurrentSurface(const DrawerTarget& target, const DRect* viewport) override;
  void ReleaseSurface() override;
  bool FillArea(uint32_t colour, const DRect* rect) override;
  bool ClearTarget() override;

  bool DrawText(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour, VFont* font,
                bool transparent, uint32_t formatFlags) override;
  bool DrawText(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour, VFont* font,
                bool transparent) override;
  bool DrawTextInRect(const std::u16string& text, const DRect& rect, uint32_t background, uint32_t colour,
                      const FontHandle& font, bool transparent, uint32_t formatFlags) override;
  bool TextOut(const std::u16string& text, int x, int y, uint32_t background, uint32_t colour, const FontHandle& font,
               bool transparent) override;

  bool LoadBMPSurface(const std::string& name) override;
  bool CopyBmp(const Bitmap* bitmap, int x, int y) override;
  bool SaveSurfaceAsBMP(const std::string& path) override;

  void SetPixel(int x, int y, uint32_t colour) override;
  void SetPixels(const DPoint* points, int count, const uint32_t* colours) override;
  void SetPixels(const DPoint* points, int count, uint32_t colour) override;
  bool DrawPoints() override { return true; }
  void Line(int x1, int y1, int x2, int y2, int width, uint32_t colour) override;
  void Line(int x1, int y1, int x2, int y2, uint32_t colour) override { Line(x1, y1, x2, y2, 1, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour1, uint32_t /*colour2*/) override {
    Line(p1.x, p1.y, p2.x, p2.y, 1, colour1);
  }
  void Line(DPoint p1, DPoint p2, int width, uint32_t colour) override { Line(p1.x, p1.y, p2.x, p2.y, width, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour) override { Line(p1.x, p1.y, p2.x, p2.y, 1, colour); }
  void Rectangle(const DRect& rect, uint32_t colour) override;
  void Rectangle(int x, int y, int width, int height, uint32_t colour) override {
    Rectangle(DRect{x, y, x + width, y + height}, colour);
  }
  void ClippedRectangle(const DRect& rect, const DRect& clip, uint32_t colour) override;
  void Polyline(const DPoint* points, int count, uint32_t colour) override;
  bool DrawLines() override { return true; }
  bool DrawLineStrip(const DPoint* points, int count, const uint32_t* colours) override;
  bool DrawLineStrip(const DPoint* points, int count, uint32_t colour) override;
  void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t c1, uint32_t c2, uint32_t c3) override;
  void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour) override;
  void FillRect(const DRect& rect, uint32_t colour) override;
  void FillRect(int x, int y, int width, int height, uint32_t colour) override;
  void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                uint32_t c4) override;
  void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) override;
  void FillRectWithBorder(const DRect& rect, uint32_t fill, uint32_t border) override;
  void FillQuadWithBorder(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t fill, uint32_t border) override;
  bool DrawTriangles() override { return true; }

  /// The pen of the current line operation: width 1 the plain pen in `colour`, any
  /// other width a pen of its own; ReleasePen puts the previous pen back.
  void SetPen(uint32_t colour, int width);
  void ReleasePen();

 private:
  void Outline(const DPoint* points, int count, uint32_t colour);
  QPainter* m_painter = nullptr;
  bool m_penSaved = false;
};
