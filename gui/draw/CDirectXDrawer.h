// The drawer on a surface, through the drawing device. Direct: every call goes to the
// device given at construction, pointed at the target surface. Buffered: the drawer
// records all geometry with a recording device of its own and queues its fills, and
// nothing reaches the target until ReleaseSurface replays the pass in a fixed order:
// fills, geometry (triangles, lines, texture blits), picture blits, then text on top.
// Text drawn with a font handle and picture blits are queued in both modes and drawn
// when the surface is released; texture-font text and texture pictures go through the
// device at once. A buffered drawer holds its lock from SetCurrentSurface to
// ReleaseSurface, so one pass at a time fills it, from any thread.
#pragma once

#include <mutex>
#include <vector>

#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/VDrawer.h"

class CDirectXDrawer : public VDrawer, public CRGB_Functions {
 public:
  /// Text records kept while flushes fail; beyond this the oldest are dropped.
  static constexpr int kMaxQueuedText = 10000;

  CDirectXDrawer(Ptr<CAccelDrawing> device, bool buffered);
  ~CDirectXDrawer() override;

  const char* GetClassName() const override { return "CDirectXDrawer"; }

  DrawerTarget GetTarget() override { return DrawerTarget{nullptr, m_target.Surface()}; }
  bool SetCurrentSurface(const DrawerTarget& target, const DRect* viewport) override;
  void ReleaseSurface() override;
  bool FillArea(uint32_t colour, const DRect* rect) override;
  bool ClearTarget() override { return FillArea(GetBackgroundColour(), nullptr); }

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
  bool BltImage(int index, DRect dest) override;
  bool BltImage(const std::string& name, DRect dest) override;
  bool BltPicture(int index, DRect dest, bool transparent) override;
  bool BltPicture(const std::string& name, DRect dest, bool transparent) override;
  int GetPictureSize(const std::string& name, int& width, int& height) override;

  void SetPixel(int x, int y, uint32_t colour) override { m_current->AddPoint(DPoint{x, y}, colour); }
  void SetPixels(const DPoint* points, int count, const uint32_t* colours) override {
    m_current->AddPoints(points, count, colours);
  }
  void SetPixels(const DPoint* points, int count, uint32_t colour) override { m_current->AddPoints(points, count, colour); }
  bool DrawPoints() override { return m_current->DrawPoints(); }
  void Line(int x1, int y1, int x2, int y2, int width, uint32_t colour) override {
    m_current->AddThickLine(x1, y1, x2, y2, width, colour);
  }
  void Line(int x1, int y1, int x2, int y2, uint32_t colour) override { m_current->AddLine(x1, y1, x2, y2, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) override {
    m_current->AddLine(p1, p2, colour1, colour2);
  }
  void Line(DPoint p1, DPoint p2, int width, uint32_t colour) override { m_current->AddThickLine(p1, p2, width, colour); }
  void Line(DPoint p1, DPoint p2, uint32_t colour) override { m_current->AddLine(p1, p2, colour); }
  void Rectangle(const DRect& rect, uint32_t colour) override { m_current->AddRectangleOutline(rect, colour); }
  void Rectangle(int x, int y, int width, int height, uint32_t colour) override {
    m_current->AddRectangleOutline(DPoint{x, y}, width, height, colour);
  }
  void ClippedRectangle(const DRect& rect, const DRect& clip, uint32_t colour) override;
  /// A closed outline (the window drawer's polyline stays open).
  void Polyline(const DPoint* points, int count, uint32_t colour) override {
    m_current->AddPolygonOutline(points, count, colour);
  }
  bool DrawLines() override { return m_current->DrawLines(); }
  bool DrawLineStrip(const DPoint* points, int count, const uint32_t* colours) override;
  bool DrawLineStrip(const DPoint* points, int count, uint32_t colour) override;
  void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t c1, uint32_t c2, uint32_t c3) override {
    m_current->AddTriangle(p1, p2, p3, c1, c2, c3);
  }
  void Triangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour) override { m_current->AddTriangle(p1, p2, p3, colour); }
  void FillRect(const DRect& r, uint32_t colour) override {
    m_current->FilledQuad(DPoint{r.left, r.top}, DPoint{r.right, r.top}, DPoint{r.right, r.bottom},
                          DPoint{r.left, r.bottom}, colour);
  }
  void FillRect(int x, int y, int width, int height, uint32_t colour) override {
    FillRect(DRect{x, y, x + width, y + height}, colour);
  }
  void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                uint32_t c4) override {
    m_current->FilledQuad(p1, p2, p3, p4, c1, c2, c3, c4);
  }
  void FillQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) override {
    m_current->FilledQuad(p1, p2, p3, p4, colour);
  }
  void FillRectWithBorder(const DRect& r, uint32_t fill, uint32_t border) override {
    FillQuadWithBorder(DPoint{r.left, r.top}, DPoint{r.right, r.top}, DPoint{r.right, r.bottom},
                       DPoint{r.left, r.bottom}, fill, border);
  }
  /// The device moves the corners it is given inwards: it gets copies, never the caller's.
  void FillQuadWithBorder(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t fill, uint32_t border) override {
    m_current->FilledOutLineQuad(p1, p2, p3, p4, fill, border);
  }
  bool DrawTriangles() override { return m_current->DrawTriangles(); }

  /// Draws the queued text onto the target; on failure the queue is kept for the next pass.
  bool DrawAllText();
  /// Draws the queued picture blits onto the target.
  bool DrawAllBlts();
  /// Records this pass into the caller's buffers instead of replaying it at release.
  void RecordInto(RecordedPrimitives& buffers);
  /// Draws a recording made with RecordInto on the current device.
  bool DrawRecording(const RecordedPrimitives& buffers);
  /// Empties the recording, the fills and the picture blits (the text stays).
  void ResetRecording();

  bool IsBuffered() const { return m_buffered; }
  int QueuedTextCount() const { return static_cast<int>(m_texts.size()); }
  int QueuedFillCount() const { return static_cast<int>(m_fills.size()); }
  int QueuedBlitCount() const { return static_cast<int>(m_blits.size()); }
  CAccelDrawing& CurrentDevice() { return *m_current; }
  /// Fault injection: the next `count` text flushes fail.
  void FailNextTextFlushes(int count) { m_failTextFlushes = count; }

 private:
  struct FillRecord {
    uint32_t colour = 0;
    bool hasRect = false;
    DRect rect;
  };
  struct QueuedBlit {
    DRect source;
    DRect dest;
    DSurface surface;
  };
  void QueueText(TextRecord record);
  bool QueuePictureBlt(const std::shared_ptr<SurfaceMemory>& surface, int width, int height, const DRect& dest);
  bool QueueTexturePicture(const std::shared_ptr<SurfaceMemory>& surface, int width, int height, const DRect& dest,
                           bool transparent);

  Ptr<CAccelDrawing> m_given;
  DSurface m_target;
  Ptr<CAccelDrawing> m_own;
  RecordedPrimitives m_buffers;
  Ptr<CAccelDrawing> m_current;
  bool m_buffered;
  std::vector<TextRecord> m_texts;
  std::vector<QueuedBlit> m_blits;
  DRect m_viewport;
  std::recursive_mutex m_lock;
  bool m_locked = false;
  std::vector<FillRecord> m_fills;
  bool m_recordingForCaller = false;
  bool m_targetSet = false;  // direct mode: the given device is pointed at the target
  int m_failTextFlushes = 0;
};
