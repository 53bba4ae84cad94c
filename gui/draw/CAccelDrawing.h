// The drawing device every accelerated drawing goes through: render targets, scenes,
// four batches (points, lines, triangles, texture blits), immediate textured drawing and
// the recording of batches into a caller's buffers. This device draws with our own
// software rasteriser (SoftRaster), so its pixels are the same on every machine.
// No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/draw/DSurface.h"
#include "gui/draw/SoftRaster.h"

class DTexture;

struct DPoint {
  int x = 0, y = 0;
};
struct DPointF {
  float x = 0, y = 0;
};
struct DVertex3 {
  float x = 0, y = 0, z = 0;
};

/// One queued texture blit: four corners drawn as a fan.
struct BlitRecord {
  TexturedVertex corners[4];  // top-left, top-right, bottom-right, bottom-left
  const SurfaceMemory* texture = nullptr;  // kept alive by the caller until drawn
  int alphaSource = 0;
};

/// A drawer's recording: lines, triangles and blits, each a growable buffer.
struct RecordedPrimitives {
  template <typename T>
  struct Kind {
    std::vector<T> buffer;
    bool recorded = true;  // false: this kind is not recorded
    int capacity = 0;
    int count = 0;
  };
  Kind<ColourVertex> lines;
  Kind<ColourVertex> triangles;
  Kind<BlitRecord> blits;
};

/// What the device did, for tests and the --stats of the render tool.
struct AccelStats {
  int scenes = 0;             // device scenes begun (nested ones not counted)
  int drawCalls = 0;          // primitive draws issued
  std::vector<int> pieces;    // vertex counts of the pieces DrawGivenBuffer drew
  std::vector<int> blitCapacityGrowth;  // blit capacities reached while recording
};

class CAccelDrawing {
 public:
  static constexpr int kLineCapacity = 20000;
  static constexpr int kTriangleCapacity = 60000;
  static constexpr int kBlitCapacity = 2000;
  static constexpr int kPointCapacity = 5000;
  static constexpr int kStripCapacity = 2060;

  CAccelDrawing();
  virtual ~CAccelDrawing();
  CAccelDrawing(const CAccelDrawing&) = delete;
  CAccelDrawing& operator=(const CAccelDrawing&) = delete;

  virtual const char* GetClassName() const { return "CAccelDrawing"; }

  // Render target and viewport. SetRenderTarget: 0 failed, 1 made current, 2 nested.
  int SetRenderTarget(DSurface& surface, const DRect* viewport);
  int SetRenderTarget(DTexture& texture, const DRect* viewport);
  void RestoreRenderTarget();
  bool ClearViewport(int red, int green, int blue, const DRect* rect);
  bool ClearViewport(uint32_t colour, const DRect* rect);
  DRect GetViewport() const { return m_viewport; }
  int RenderTargetNesting() const { return m_targetNesting; }

  // Scenes and locks.
  int BeginScene();
  int EndScene();
  void LockDevice();
  void UnlockDevice();
  void Pause3DDrawing(bool pause);
  int SceneNesting() const { return m_sceneNesting; }
  /// Fault injection: the next `count` device scenes fail to begin.
  void FailNextBeginScenes(int count) { m_failBeginScenes = count; }

  // Render states.
  void SetUseAlphaBlend(bool on) { m_alphaBlend = on; }
  bool GetUseAlphaBlend() const { return m_alphaBlend; }
  void SetAlphaSourceForTextures(int source);
  int GetAlphaSource() const { return m_alphaSource; }
  void SetTextureFilter(int filter) { m_filter = filter; }
  int GetTextureFilter() const { return m_filter; }
  void SetTexture(const SurfaceMemory* texture) { m_texture = texture; }
  void ClearTexture() { m_texture = nullptr; }

  // Points.
  void AddPoint(DPoint p, uint32_t colour);
  void AddPoints(const DPoint* points, int count, uint32_t colour);
  void AddPoints(const DPoint* points, int count, const uint32_t* colours);
  bool DrawPoints();

  // Lines.
  void AddLine(int x1, int y1, int x2, int y2, uint32_t colour);
  void AddLine(DPoint p1, DPoint p2, uint32_t colour) { AddLine(p1.x, p1.y, p2.x, p2.y, colour); }
  void AddLine(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2);
  void AddThickLine(int x1, int y1, int x2, int y2, int thickness, uint32_t colour);
  void AddThickLine(DPoint p1, DPoint p2, int thickness, uint32_t colour) {
    AddThickLine(p1.x, p1.y, p2.x, p2.y, thickness, colour);
  }
  void AddQuadOutline(DPointF p1, DPointF p2, DPointF p3, DPointF p4, uint32_t colour);
  void AddRectangleOutline(const DRect& rect, uint32_t colour);
  void AddRectangleOutline(DPoint corner, int width, int height, uint32_t colour);
  void AddPolygonOutline(const DPoint* points, int count, uint32_t colour);
  bool DrawLines();
  bool DrawLineStrip(DPoint* points, int count, uint32_t colour);
  bool DrawLineStrip(DPoint* points, int count, const uint32_t* colours);

  // Triangles.
  void AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t ca, uint32_t cb, uint32_t cc);
  void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t ca, uint32_t cb, uint32_t cc);
  void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t colour) { AddTriangle(a, b, c, colour, colour, colour); }
  void FilledRectangle(const DRect& rect, uint32_t colour);
  void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4);
  void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) {
    FilledQuad(p1, p2, p3, p4, colour, colour, colour, colour);
  }
  void FilledOutLineRectangle(const DRect& rect, uint32_t fill, uint32_t border);
  void FilledOutLineQuad(DPoint& p1, DPoint& p2, DPoint& p3, DPoint& p4, uint32_t fill, uint32_t border);
  bool DrawTriangles();
  bool DrawTriangleList(const ColourVertex* vertices, int count);
  bool DrawIndexedTriangleList(const ColourVertex* vertices, int vertexCount, const uint16_t* indices,
                               int indexCount);
  void ClippedRectangle(const DRect&, uint32_t, int);

  // Viewport (x, y, width, height) and the Z buffer, which the software device does not
  // need: it removes nothing hidden, every primitive is drawn in order.
  bool SetViewPort(int x, int y, int width, int height);
  void SetUseZBuffer(bool on);
  bool GetUseZBuffer() const { return m_useZBuffer; }

  // Textured drawing.
  void TexturedRectangle(const DRect& rect, const SurfaceMemory* texture, uint32_t colour, float tu0 = 0,
                         float tv0 = 0, float tu1 = 1, float tv1 = 1);
  bool QueueTextureBlt(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1, float tv1,
                       int alphaSource, float angle, uint32_t colour);
  bool QueueTextureBlt(const DTexture& texture, const DRect& dest, const DRect& source, int alphaSource, float angle,
                       uint32_t colour);
  bool QueueTextureBlt(const DTexture& texture, int x, int y, const DRect& source, int alphaSource, float angle,
                       uint32_t colour);
  bool QueueTextureBlt(const DTexture& texture, int x, int y, int alphaSource, float angle, uint32_t colour);
  bool BltTexture();
  /// The whole texture over the whole viewport, alpha blending left off afterwards.
  bool RenderBlt(const DTexture& texture);
  /// A triangle with its own texture coordinates, drawn with the texture set.
  void TexturedTriangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour, DPointF uv1, DPointF uv2, DPointF uv3);

  // All batches in one scene: triangles, then lines over them, then blits over all.
  bool DrawAll();

  // Recording.
  void BeginRecording(RecordedPrimitives& buffers);
  bool IsRecording() const { return m_recording != nullptr; }
  bool DrawGivenBuffer(const RecordedPrimitives& buffers);

  // What is queued (for tests and --stats).
  int LineCount() const { return m_lineCount; }
  int TriangleCount() const { return m_triangleCount; }
  int BlitCount() const { return m_blitCount; }
  int PointCount() const { return static_cast<int>(m_points.size()); }
  int BlitCapacity() const { return m_blitCapacity; }
  const ColourVertex* Lines() const { return m_lines; }
  const ColourVertex* Triangles() const { return m_triangles; }
  const BlitRecord* Blits() const { return m_blits; }
  const AccelStats& Stats() const { return m_stats; }
  void ResetStats() { m_stats = AccelStats{}; }

 private:
  struct OwnedLock {
    std::recursive_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;  // touched only by the owner
    bool HeldByMe() const { return owner.load() == std::this_thread::get_id(); }
    void Enter();
    void Leave();
  };

  void EmptyBatches();
  void PushLine(const ColourVertex& a, const ColourVertex& b);
  void PushTriangle(const ColourVertex& a, const ColourVertex& b, const ColourVertex& c);
  bool EnsureLineRoom(int vertices);
  bool EnsureTriangleRoom(int vertices);
  void RecordBatches();
  RasterState State(const SurfaceMemory* texture) const;
  void RasterLines(const ColourVertex* v, int count);
  void RasterTriangles(const ColourVertex* v, int count);
  void RasterBlits(const BlitRecord* blits, int count);

  OwnedLock m_targetLock;
  OwnedLock m_deviceLock;
  std::shared_ptr<SurfaceMemory> m_renderTarget;  // the last target set
  DSurface m_target;                              // held while a level is set
  int m_targetNesting = 0;
  std::atomic<int> m_sceneNesting{0};
  std::atomic<int> m_failBeginScenes{0};
  DRect m_viewport;
  DRect m_targetRect;

  bool m_alphaBlend = true;
  bool m_useZBuffer = false;
  int m_alphaSource = 1;
  int m_filter = 2;
  const SurfaceMemory* m_texture = nullptr;

  std::vector<ColourVertex> m_points;
  std::unique_ptr<ColourVertex[]> m_ownLines;
  std::unique_ptr<ColourVertex[]> m_ownTriangles;
  std::unique_ptr<BlitRecord[]> m_ownBlits;
  ColourVertex* m_lines = nullptr;
  ColourVertex* m_triangles = nullptr;
  BlitRecord* m_blits = nullptr;
  int m_lineCount = 0, m_lineCapacity = kLineCapacity;
  int m_triangleCount = 0, m_triangleCapacity = kTriangleCapacity;
  int m_blitCount = 0, m_blitCapacity = kBlitCapacity;
  RecordedPrimitives* m_recording = nullptr;
  AccelStats m_stats;
};
