// The accelerated drawing interface every drawing of the program goes through: render
// targets, scenes, four batches (points, lines, triangles, texture blits), immediate
// textured drawing, vertex buffers and the recording of batches into a caller's buffers.
// This base has no state and no drawing of its own: an operation a device does not offer
// logs "...: Unsupported" or gives a plain default. CAccelDrawing_DirectX7 is the device
// that draws. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/VObject.h"
#include "gui/draw/SoftRaster.h"

class DTexture;
class DSurface;
class DVertexBuffer;
class DIndexBuffer;

struct DPoint {
  int x = 0, y = 0;
};
struct DPointF {
  float x = 0, y = 0;
};
struct DVertex3 {
  float x = 0, y = 0, z = 0;
};

/// A viewport in target pixels with its depth range.
struct DViewport {
  int x = 0, y = 0, width = 0, height = 0;
  float minZ = 0.f, maxZ = 1.f;
};

/// What a vertex-buffer draw draws.
enum DPrimitiveType {
  kPointList = 1,
  kLineList = 2,
  kLineStrip = 3,
  kTriangleList = 4,
  kTriangleStrip = 5,
  kTriangleFan = 6,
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

/// A lock that knows the thread holding it; re-entrant for that thread.
class DrawingLock {
 public:
  bool HeldByMe() const { return m_owner.load() == std::this_thread::get_id(); }
  void Enter();
  void Leave();

 private:
  std::recursive_mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // touched only by the owner
};

/// Reference-counted: held through Ptr<CAccelDrawing>.
class CAccelDrawing : public VObject {
 public:
  CAccelDrawing() = default;
  ~CAccelDrawing() override = default;
  CAccelDrawing(const CAccelDrawing&) = delete;
  CAccelDrawing& operator=(const CAccelDrawing&) = delete;

  const char* GetClassName() const override { return "CAccelDrawing"; }

  virtual bool ClearViewport(int red, int green, int blue, const DRect* rect) = 0;
  virtual bool ClearViewport(uint32_t colour, const DRect* rect) = 0;
  /// Makes the device of a kind: 2 hardware with transform and lighting, 1 hardware,
  /// anything else the software device.
  virtual bool Create(int kind) = 0;
  virtual bool ReleaseDevice() { return true; }
  virtual void GetCaps() = 0;
  /// 0 failed, 1 made current, 2 nested.
  virtual int SetRenderTarget(DTexture& texture, const DRect* viewport);
  virtual int SetRenderTarget(DSurface& surface, const DRect* viewport) = 0;
  virtual void RestoreRenderTarget() = 0;
  virtual bool GetViewPort(DViewport& viewport);
  virtual bool SetViewPort(const DViewport& viewport);
  virtual int BeginScene() { return 0; }
  virtual int EndScene() { return 0; }
  virtual void LockDevice(int /*ignored*/ = 0) {}
  virtual void UnlockDevice() {}
  virtual void RestoreZBuffer() = 0;
  virtual void Pause3DDrawing(bool pause);
  virtual void SetUseZBuffer(bool on);
  virtual void SetUseAlphaBlend(bool on);
  virtual void SetAlphaSourceForTextures(int source);
  virtual void SetEnableLighting(bool on);

  // Points.
  virtual void AddPoint(DPoint p, uint32_t colour) = 0;
  virtual void AddPoints(const DPoint* points, int count, const uint32_t* colours) = 0;
  virtual void AddPoints(const DPoint* points, int count, uint32_t colour) = 0;
  virtual bool DrawPoints() = 0;

  // Lines.
  virtual void AddThickLine(int x1, int y1, int x2, int y2, int thickness, uint32_t colour) = 0;
  virtual void AddLine(int x1, int y1, int x2, int y2, uint32_t colour) = 0;
  virtual void AddLine(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) = 0;
  virtual void AddThickLine(DPoint p1, DPoint p2, int thickness, uint32_t colour) = 0;
  virtual void AddLine(DPoint p1, DPoint p2, uint32_t colour) = 0;
  virtual void AddQuadOutline(DPointF p1, DPointF p2, DPointF p3, DPointF p4, uint32_t colour) = 0;
  virtual void AddRectangleOutline(const DRect& rect, uint32_t colour) = 0;
  virtual void AddRectangleOutline(DPoint corner, int width, int height, uint32_t colour) = 0;
  virtual void AddPolygonOutline(const DPoint* points, int count, uint32_t colour) = 0;
  virtual bool DrawLines() = 0;
  virtual bool DrawLineStrip(DPoint* points, int count, const uint32_t* colours) = 0;
  virtual bool DrawLineStrip(DPoint* points, int count, uint32_t colour) = 0;

  // Triangles.
  virtual void AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t ca, uint32_t cb, uint32_t cc) = 0;
  virtual void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t ca, uint32_t cb, uint32_t cc) = 0;
  virtual void AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t colour) = 0;
  virtual void AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t colour) = 0;
  virtual void FilledRectangle(const DRect& rect, uint32_t colour);
  virtual void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                          uint32_t c4) = 0;
  virtual void FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t colour) = 0;
  virtual void FilledOutLineRectangle(const DRect& rect, uint32_t fill, uint32_t border);
  virtual void FilledOutLineQuad(DPoint& p1, DPoint& p2, DPoint& p3, DPoint& p4, uint32_t fill,
                                 uint32_t border) = 0;
  virtual bool DrawTriangles() = 0;
  virtual bool DrawTriangleList(const ColourVertex* /*vertices*/, int /*count*/) { return false; }
  virtual bool DrawIndexedTriangleList(const ColourVertex* /*vertices*/, int /*vertexCount*/,
                                       const uint16_t* /*indices*/, int /*indexCount*/) {
    return false;
  }

  // Textures.
  virtual void SetTexture(const SurfaceMemory* /*texture*/) {}
  virtual void ClearTexture() {}
  virtual void SetTextureFilter(int /*filter*/) {}
  virtual int GetTextureFilter() const { return 0; }
  virtual void TexturedRectangle(const DRect& /*rect*/, const SurfaceMemory* /*texture*/, uint32_t /*colour*/) {}
  virtual void TexturedRectangle(const DRect& /*rect*/, const SurfaceMemory* /*texture*/, uint32_t /*colour*/,
                                 DPointF /*topLeftUV*/, DPointF /*bottomRightUV*/) {}
  virtual void TexturedRectangle(DPoint /*p1*/, DPoint /*p2*/, DPoint /*p3*/, DPoint /*p4*/,
                                 const SurfaceMemory* /*texture*/, uint32_t /*colour*/, DPointF /*topLeftUV*/,
                                 DPointF /*bottomRightUV*/) {}
  virtual void TexturedRectangle(DPoint /*p1*/, DPoint /*p2*/, DPoint /*p3*/, DPoint /*p4*/,
                                 const SurfaceMemory* /*texture*/, uint32_t /*colour*/) {}
  virtual void TexturedTriangle(DPoint /*p1*/, DPoint /*p2*/, DPoint /*p3*/, uint32_t /*colour*/, DPointF /*uv1*/,
                                DPointF /*uv2*/, DPointF /*uv3*/) {}
  virtual bool QueueTextureBlt(const DTexture& /*texture*/, const DRect& /*dest*/, float /*tu0*/, float /*tv0*/,
                               float /*tu1*/, float /*tv1*/, int /*alphaSource*/, float /*angle*/,
                               uint32_t /*colour*/) {
    return false;
  }
  virtual bool QueueTextureBlt(const DTexture& /*texture*/, const DRect& /*dest*/, const DRect& /*source*/,
                               int /*alphaSource*/, float /*angle*/, uint32_t /*colour*/) {
    return false;
  }
  virtual bool QueueTextureBlt(const DTexture& /*texture*/, int /*x*/, int /*y*/, const DRect& /*source*/,
                               int /*alphaSource*/, float /*angle*/, uint32_t /*colour*/) {
    return false;
  }
  virtual bool QueueTextureBlt(const DTexture& /*texture*/, int /*x*/, int /*y*/, int /*alphaSource*/,
                               float /*angle*/, uint32_t /*colour*/) {
    return false;
  }
  virtual bool BltTexture() { return false; }
  virtual bool RenderBlt(const DTexture& /*texture*/, int /*ignored*/ = 0) { return false; }

  // Vertex buffers.
  virtual bool DrawVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                                int ignored = 0);
  virtual bool DrawIndexedVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                                       int ignored, const DIndexBuffer& indices, int indexCount);
  virtual bool RenderVertexBufferOrthogonally(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                                              int ignored, float left, float top);

  /// Every batch in one scene: triangles, then lines over them, then blits over all.
  virtual bool DrawAll() { return true; }
  virtual void BeginRecording(RecordedPrimitives& /*buffers*/) {}
  virtual bool DrawGivenBuffer(const RecordedPrimitives& /*buffers*/) { return false; }
  /// The lock that makes one thread the owner of the render target (null: none).
  virtual DrawingLock* GetRenderTargetLock() { return nullptr; }
};
