// The drawing device of the display, under the name the program has always given it. It
// draws with our own software rasteriser (SoftRaster), so its pixels are the same on
// every machine: the software kind of device is the only one there is, and asking for a
// hardware kind fails as it does on a card without one.
//
// Two forms: the display device, made on a surface and then Created, which draws; and
// the recording device, made without one, which only records batches into a caller's
// buffers (BeginRecording) for a display device to draw later (DrawGivenBuffer).
// No Qt here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DMatrix.h"
#include "gui/draw/DSurface.h"

/// What the device did, for tests and the --stats of the render tool.
struct AccelStats {
  int scenes = 0;             // device scenes begun (nested ones not counted)
  int drawCalls = 0;          // primitive draws issued
  /// Vertex counts of the pieces DrawGivenBuffer drew: the first kPieceRecords of them, so
  /// that a display device replaying recordings every frame stops growing the list.
  static constexpr std::size_t kPieceRecords = 4096;
  std::vector<int> pieces;
  std::vector<int> blitCapacityGrowth;  // blit capacities reached while recording
};

class CAccelDrawing_DirectX7 final : public CAccelDrawing {
 public:
  static constexpr int kLineCapacity = 20000;
  static constexpr int kTriangleCapacity = 60000;
  static constexpr int kBlitCapacity = 2000;
  static constexpr int kPointCapacity = 5000;
  static constexpr int kStripCapacity = 2060;

  /// The recording device.
  CAccelDrawing_DirectX7();
  /// The display device on `surface`; see MakeDisplayDevice.
  explicit CAccelDrawing_DirectX7(const DSurface& surface);
  ~CAccelDrawing_DirectX7() override;

  /// A display device on `surface`, Created as `kind`; null (with the reason logged)
  /// without a display, without a surface or when the kind cannot be made.
  static Ptr<CAccelDrawing_DirectX7> MakeDisplayDevice(const DSurface& surface, int kind = 0);

  const char* GetClassName() const override { return "CAccelDrawing_DirectX7"; }

  bool ClearViewport(int red, int green, int blue, const DRect* rect) override;
  bool ClearViewport(uint32_t colour, const DRect* rect) override;
  bool Create(int kind) override;
  bool ReleaseDevice() override;
  void GetCaps() override;
  int SetRenderTarget(DTexture& texture, const DRect* viewport) override;
  int SetRenderTarget(DSurface& surface, const DRect* viewport) override;
  void RestoreRenderTarget() override;
  bool GetViewPort(DViewport& viewport) override;
  bool SetViewPort(const DViewport& viewport) override;
  int BeginScene() override;
  int EndScene() override;
  void LockDevice(int ignored = 0) override;
  void UnlockDevice() override;
  void RestoreZBuffer() override;
  void Pause3DDrawing(bool pause) override;
  void SetUseZBuffer(bool on) override;
  void SetUseAlphaBlend(bool on) override { m_alphaBlend = on; }
  void SetAlphaSourceForTextures(int source) override;
  void SetEnableLighting(bool on) override;

  void AddPoint(DPoint p, uint32_t colour) override;
  void AddPoints(const DPoint* points, int count, const uint32_t* colours) override;
  void AddPoints(const DPoint* points, int count, uint32_t colour) override;
  bool DrawPoints() override;

  void AddThickLine(int x1, int y1, int x2, int y2, int thickness, uint32_t colour) override;
  void AddLine(int x1, int y1, int x2, int y2, uint32_t colour) override;
  void AddLine(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) override;
  void AddThickLine(DPoint p1, DPoint p2, int thickness, uint32_t colour) override {
    AddThickLine(p1.x, p1.y, p2.x, p2.y, thickness, colour);
  }
  void AddLine(DPoint p1, DPoint p2, uint32_t colour) override { AddLine(p1.x, p1.y, p2.x, p2.y, colour); }
  void AddQuadOutline(DPointF p1, DPointF p2, DPointF p3, DPointF p4, uint32_t colour) override;
  void AddRectangleOutline(const DRect& rect, uint32_t colour) override;
  void AddRectangleOutline(DPoint corner, int width, int height, uint32_t colour) override;
  void AddPolygonOutline(const DPoint* points, int count, uint32_t colour) override;
  bool DrawLines() override;
  bool DrawLineStrip(DPoint* points, int count, const uint32_t* colours) override;
  bool DrawLineStrip(DPoint* points, int count, uint32_t colour) override;

  void AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t ca, uint32_t cb, uint32_t cc) override;
  void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t ca, uint32_t cb, uint32_t cc) override;
  void AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t colour) override {
    AddTriangle(a, b, c, colour, colour, colour);
  }
  void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t colour) override { AddTriangle(a, b, c, colour, colour, colour); }
  void FilledRectangle(const DRect& rect, uint32_t colour) override;
  void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                  uint32_t c4) override;
  void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) override {
    FilledQuad(p1, p2, p3, p4, colour, colour, colour, colour);
  }
  void FilledOutLineRectangle(const DRect& rect, uint32_t fill, uint32_t border) override;
  void FilledOutLineQuad(DPoint& p1, DPoint& p2, DPoint& p3, DPoint& p4, uint32_t fill, uint32_t border) override;
  bool DrawTriangles() override;
  bool DrawTriangleList(const ColourVertex* vertices, int count) override;
  bool DrawIndexedTriangleList(const ColourVertex* vertices, int vertexCount, const uint16_t* indices,
                               int indexCount) override;
  void ClippedRectangle(const DRect&, uint32_t, int);

  void SetTexture(const SurfaceMemory* texture) override { m_texture = texture; }
  void ClearTexture() override { m_texture = nullptr; }
  void SetTextureFilter(int filter) override { m_filter = filter; }
  int GetTextureFilter() const override { return m_filter; }
  void TexturedRectangle(const DRect& rect, const SurfaceMemory* texture, uint32_t colour) override;
  void TexturedRectangle(const DRect& rect, const SurfaceMemory* texture, uint32_t colour, DPointF topLeftUV,
                         DPointF bottomRightUV) override;
  void TexturedRectangle(DPoint p1, DPoint p2, DPoint p3, DPoint p4, const SurfaceMemory* texture, uint32_t colour,
                         DPointF topLeftUV, DPointF bottomRightUV) override;
  void TexturedRectangle(DPoint p1, DPoint p2, DPoint p3, DPoint p4, const SurfaceMemory* texture,
                         uint32_t colour) override;
  void TexturedTriangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour, DPointF uv1, DPointF uv2,
                        DPointF uv3) override;
  bool QueueTextureBlt(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1, float tv1,
                       int alphaSource, float angle, uint32_t colour) override;
  bool QueueTextureBlt(const DTexture& texture, const DRect& dest, const DRect& source, int alphaSource, float angle,
                       uint32_t colour) override;
  bool QueueTextureBlt(const DTexture& texture, int x, int y, const DRect& source, int alphaSource, float angle,
                       uint32_t colour) override;
  bool QueueTextureBlt(const DTexture& texture, int x, int y, int alphaSource, float angle, uint32_t colour) override;
  bool BltTexture() override;
  /// The whole texture over the whole viewport, through the projection and world
  /// transforms it sets; alpha blending is left off afterwards.
  bool RenderBlt(const DTexture& texture, int ignored = 0) override;

  bool DrawVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                        int ignored = 0) override;
  bool DrawIndexedVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count, int ignored,
                               const DIndexBuffer& indices, int indexCount) override;
  bool RenderVertexBufferOrthogonally(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                                      int ignored, float left, float top) override;

  bool DrawAll() override;
  void BeginRecording(RecordedPrimitives& buffers) override;
  bool DrawGivenBuffer(const RecordedPrimitives& buffers) override;
  DrawingLock* GetRenderTargetLock() override { return &m_targetLock; }

  // The device's own state, for tests and the render tool.
  bool IsCreated() const { return m_created; }
  bool IsRecording() const { return m_recording != nullptr; }
  int RenderTargetNesting() const { return m_targetNesting; }
  int SceneNesting() const { return m_sceneNesting; }
  /// Fault injection: the next `count` device scenes fail to begin.
  void FailNextBeginScenes(int count) { m_failBeginScenes = count; }
  DRect GetViewport() const { return m_viewport; }
  bool GetUseAlphaBlend() const { return m_alphaBlend; }
  int GetAlphaSource() const { return m_alphaSource; }
  bool GetUseZBuffer() const { return m_useZBuffer; }
  bool HasZBuffer() const { return !m_zBuffer.empty(); }
  bool GetEnableLighting() const { return m_lighting; }
  const DMatrix& GetWorldTransform() const { return m_world; }
  const DMatrix& GetProjectionTransform() const { return m_projection; }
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
  void EmptyBatches();
  void PushLine(const ColourVertex& a, const ColourVertex& b);
  void PushTriangle(const ColourVertex& a, const ColourVertex& b, const ColourVertex& c);
  bool EnsureLineRoom(int vertices);
  bool EnsureTriangleRoom(int vertices);
  void RecordBatches();
  bool CreateZBuffer();
  void ReturnToOuterTarget();
  RasterState State(const SurfaceMemory* texture) const;
  void RasterLines(const ColourVertex* v, int count);
  void RasterTriangles(const ColourVertex* v, int count);
  void RasterBlits(const BlitRecord* blits, int count);
  void TexturedQuad(const TexturedVertex corners[4], const SurfaceMemory* texture);
  /// A vertex of a buffer in target pixels: pre-transformed layouts as they are, the
  /// others through the world, view and projection transforms and the viewport.
  /// A point through a transform and the viewport into target pixels.
  TexturedVertex Project(const DMatrix& transform, float x, float y, float z) const;
  TexturedVertex TargetVertex(const DVertexBuffer& buffer, int index, const DMatrix& transform) const;
  void RasterPrimitives(DPrimitiveType type, const TexturedVertex* v, int count, const SurfaceMemory* texture);

  DrawingLock m_targetLock;
  DrawingLock m_deviceLock;
  bool m_display = false;   // made on a surface (false: the recording device)
  bool m_created = false;   // Create succeeded and ReleaseDevice has not run
  int m_kind = -1;
  std::shared_ptr<SurfaceMemory> m_renderTarget;  // the last target set
  DSurface m_target;                              // held while a level is set
  int m_targetNesting = 0;
  std::atomic<int> m_sceneNesting{0};
  std::atomic<int> m_failBeginScenes{0};
  DRect m_viewport;
  DRect m_targetRect;
  float m_minZ = 0.f, m_maxZ = 1.f;
  /// An outer pass's target, kept while a nested pass draws on another surface (a
  /// surface blit inside a frame) and set again when that pass ends.
  struct OuterTarget {
    int level = 0;  // the nesting the outer pass returns to
    std::shared_ptr<SurfaceMemory> target;
    DRect targetRect, viewport;
    float minZ = 0.f, maxZ = 1.f;
  };
  std::vector<OuterTarget> m_outer;

  bool m_alphaBlend = true;
  bool m_useZBuffer = false;
  bool m_lighting = true;
  int m_alphaSource = 0;
  int m_filter = 2;
  const SurfaceMemory* m_texture = nullptr;
  std::vector<float> m_zBuffer;  // one depth a pixel of the render target, while in use
  DMatrix m_world, m_view, m_projection;

  std::vector<ColourVertex> m_points;
  std::unique_ptr<ColourVertex[]> m_ownLines;
  std::unique_ptr<ColourVertex[]> m_ownTriangles;
  std::unique_ptr<BlitRecord[]> m_ownBlits;
  ColourVertex* m_lines = nullptr;
  ColourVertex* m_triangles = nullptr;
  BlitRecord* m_blits = nullptr;
  int m_lineCount = 0, m_lineCapacity = 0;
  int m_triangleCount = 0, m_triangleCapacity = 0;
  int m_blitCount = 0, m_blitCapacity = 0;
  RecordedPrimitives* m_recording = nullptr;
  AccelStats m_stats;
};
