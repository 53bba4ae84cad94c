// A drawer that records what it is asked to draw, for the timeline drawing tests (no
// Qt, so the thread-stress program builds it under the thread sanitizer too).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "gui/draw/VDrawer.h"

struct RecordedOp {
  std::string kind;  // fill, line, text, picture, tri, rect, pixel, border
  DRect rect;        // fills, text, pictures; lines as (x1, y1, x2, y2)
  uint32_t colour = 0;
  uint32_t second = 0;  // a border's colour
  std::u16string text;
  std::string name;
};

class RecordingDrawer : public VDrawer {
 public:
  std::vector<RecordedOp> ops;
  std::function<void()> onFill;  // run after every fill (edits during a pass)
  bool record = true;

  int Count(const std::string& kind) const {
    int n = 0;
    for (const RecordedOp& op : ops) n += op.kind == kind ? 1 : 0;
    return n;
  }
  bool HasText(const std::u16string& text) const {
    for (const RecordedOp& op : ops)
      if (op.kind == "text" && op.text == text) return true;
    return false;
  }
  bool HasPicture(const std::string& suffix) const {
    for (const RecordedOp& op : ops)
      if (op.kind == "picture" && op.name.size() >= suffix.size() &&
          op.name.compare(op.name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    return false;
  }

  DrawerTarget GetTarget() override { return {}; }
  bool SetCurrentSurface(const DrawerTarget&, const DRect*) override { return true; }
  void ReleaseSurface() override {}
  bool FillArea(uint32_t colour, const DRect* rect) override {
    Add("fill", rect ? *rect : DRect{}, colour);
    return true;
  }
  bool ClearTarget() override {
    Add("clear", DRect{}, 0);
    return true;
  }
  bool DrawText(const std::u16string& text, const DRect& rect, uint32_t, uint32_t colour, VFont*, bool,
                uint32_t) override {
    AddText(text, rect, colour);
    return true;
  }
  bool DrawText(const std::u16string& text, int x, int y, uint32_t, uint32_t colour, VFont*, bool) override {
    AddText(text, DRect{x, y, x, y}, colour);
    return true;
  }
  bool DrawTextInRect(const std::u16string& text, const DRect& rect, uint32_t, uint32_t colour, const FontHandle&,
                      bool, uint32_t) override {
    AddText(text, rect, colour);
    return true;
  }
  bool TextOut(const std::u16string& text, int x, int y, uint32_t, uint32_t colour, const FontHandle&,
               bool) override {
    AddText(text, DRect{x, y, x, y}, colour);
    return true;
  }
  bool LoadBMPSurface(const std::string&) override { return false; }
  bool CopyBmp(const Bitmap*, int, int) override { return false; }
  bool SaveSurfaceAsBMP(const std::string&) override { return false; }
  bool BltPicture(const std::string& name, DRect dest, bool) override {
    if (record) {
      RecordedOp op{"picture", dest, 0, 0, {}, name};
      ops.push_back(op);
    }
    return true;
  }
  int GetPictureSize(const std::string&, int& width, int& height) override {
    width = 10;
    height = 10;
    return 1;
  }
  void SetPixel(int x, int y, uint32_t colour) override { Add("pixel", DRect{x, y, x, y}, colour); }
  void SetPixels(const DPoint*, int, const uint32_t*) override {}
  void SetPixels(const DPoint*, int, uint32_t) override {}
  bool DrawPoints() override { return true; }
  void Line(int x1, int y1, int x2, int y2, int, uint32_t colour) override { Line(x1, y1, x2, y2, colour); }
  void Line(int x1, int y1, int x2, int y2, uint32_t colour) override { Add("line", DRect{x1, y1, x2, y2}, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour1, uint32_t) override { Line(p1.x, p1.y, p2.x, p2.y, colour1); }
  void Line(DPoint p1, DPoint p2, int, uint32_t colour) override { Line(p1.x, p1.y, p2.x, p2.y, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour) override { Line(p1.x, p1.y, p2.x, p2.y, colour); }
  void Rectangle(const DRect& rect, uint32_t colour) override { Add("rect", rect, colour); }
  void Rectangle(int x, int y, int width, int height, uint32_t colour) override {
    Add("rect", DRect{x, y, x + width, y + height}, colour);
  }
  void ClippedRectangle(const DRect& rect, const DRect&, uint32_t colour) override { Add("rect", rect, colour); }
  void Polyline(const DPoint*, int, uint32_t) override {}
  bool DrawLines() override { return true; }
  bool DrawLineStrip(const DPoint*, int, const uint32_t*) override { return true; }
  bool DrawLineStrip(const DPoint*, int, uint32_t) override { return true; }
  void Triangle(DPoint p1, DPoint, DPoint, uint32_t, uint32_t, uint32_t) override { Add("tri", DRect{p1.x, p1.y, p1.x, p1.y}, 0); }
  void Triangle(DPoint p1, DPoint, DPoint, uint32_t colour) override { Add("tri", DRect{p1.x, p1.y, p1.x, p1.y}, colour); }
  void FillRect(const DRect& rect, uint32_t colour) override { Add("fill", rect, colour); }
  void FillRect(int x, int y, int width, int height, uint32_t colour) override {
    Add("fill", DRect{x, y, x + width, y + height}, colour);
  }
  void FillQuad(DPoint, DPoint, DPoint, DPoint, uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void FillQuad(DPoint, DPoint, DPoint, DPoint, uint32_t) override {}
  void FillRectWithBorder(const DRect& rect, uint32_t fill, uint32_t border) override {
    if (record) {
      RecordedOp op{"border", rect, fill, border, {}, {}};
      ops.push_back(op);
    }
    if (onFill) onFill();
  }
  void FillQuadWithBorder(DPoint, DPoint, DPoint, DPoint, uint32_t, uint32_t) override {}
  bool DrawTriangles() override { return true; }

 private:
  void Add(const char* kind, const DRect& rect, uint32_t colour) {
    if (record) {
      RecordedOp op;
      op.kind = kind;
      op.rect = rect;
      op.colour = colour;
      ops.push_back(op);
    }
    if (onFill && std::string(kind) == "fill") onFill();
  }
  void AddText(const std::u16string& text, const DRect& rect, uint32_t colour) {
    if (!record) return;
    RecordedOp op;
    op.kind = "text";
    op.rect = rect;
    op.colour = colour;
    op.text = text;
    ops.push_back(op);
  }
};
