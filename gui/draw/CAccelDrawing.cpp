#include "gui/draw/CAccelDrawing.h"

#include <algorithm>
#include <cmath>

#include "base/Log.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DXHelperFunctions.h"

namespace {
constexpr int kLineSpare = 8;
constexpr int kTriangleSpare = 6;
constexpr int kRecordSpare = 10;
constexpr int kTrianglePiece = 65535;
constexpr int kLinePiece = 65536;

ColourVertex Vertex(float x, float y, uint32_t colour, float z = 0.f) {
  ColourVertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.rhw = 1.f;
  v.colour = colour;
  return v;
}
}  // namespace

void CAccelDrawing::OwnedLock::Enter() {
  mutex.lock();
  if (depth++ == 0) owner.store(std::this_thread::get_id());
}

void CAccelDrawing::OwnedLock::Leave() {
  if (--depth == 0) owner.store(std::thread::id{});
  mutex.unlock();
}

CAccelDrawing::CAccelDrawing()
    : m_ownLines(new ColourVertex[kLineCapacity + kLineSpare]),
      m_ownTriangles(new ColourVertex[kTriangleCapacity + kTriangleSpare]),
      m_ownBlits(new BlitRecord[kBlitCapacity]) {
  m_points.reserve(kPointCapacity);
  EmptyBatches();
}

CAccelDrawing::~CAccelDrawing() = default;

void CAccelDrawing::EmptyBatches() {
  m_points.clear();
  m_lines = m_ownLines.get();
  m_triangles = m_ownTriangles.get();
  m_blits = m_ownBlits.get();
  m_lineCount = m_triangleCount = m_blitCount = 0;
  m_lineCapacity = kLineCapacity;
  m_triangleCapacity = kTriangleCapacity;
  m_blitCapacity = kBlitCapacity;
}

// ---- render target ----

int CAccelDrawing::SetRenderTarget(DSurface& surface, const DRect* viewport) {
  if (!surface.IsCreated()) {
    LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - Invaild surface pointer passed in");
    return 0;
  }
  const bool nested = m_targetLock.HeldByMe();
  m_targetLock.Enter();
  if (surface.Surface() == m_renderTarget) {
    const DRect wanted = viewport ? *viewport : m_targetRect;
    if (!(wanted == m_viewport)) m_viewport = wanted;
    if (nested) {
      ++m_targetNesting;
      return 2;
    }
    if (m_targetNesting != 0)
      LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - inSetRenderTarget equals %d, should be zero for a new lot "
                 "of SetRenderTarget's",
                 m_targetNesting);
    m_target.SetSurface(surface.Surface());
    m_targetNesting = 1;
    EmptyBatches();
    return 1;
  }
  if (!nested && m_targetNesting != 0)
    LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - inSetRenderTarget equals %d, should be zero for new surface",
               m_targetNesting);
  m_target.SetSurface(surface.Surface());
  ++m_targetNesting;
  m_renderTarget = surface.Surface();
  m_targetRect = DRect{0, 0, surface.Width(), surface.Height()};
  m_viewport = viewport ? *viewport : m_targetRect;
  EmptyBatches();
  return 1;
}

int CAccelDrawing::SetRenderTarget(DTexture& texture, const DRect* viewport) {
  DSurface surface(texture.Surface());
  return SetRenderTarget(surface, viewport);
}

void CAccelDrawing::RestoreRenderTarget() {
  if (m_recording) {
    m_recording = nullptr;
    EmptyBatches();
  }
  if (!m_targetLock.HeldByMe()) return;
  if (m_targetNesting == 1) m_target.ReleaseSurface();
  --m_targetNesting;
  m_targetLock.Leave();
}

bool CAccelDrawing::ClearViewport(int red, int green, int blue, const DRect* rect) {
  return ClearViewport((static_cast<uint32_t>(red & 0xFF) << 16) | (static_cast<uint32_t>(green & 0xFF) << 8) |
                           static_cast<uint32_t>(blue & 0xFF),
                       rect);
}

bool CAccelDrawing::ClearViewport(uint32_t colour, const DRect* rect) {
  PixelImage* target = m_target.Pixels();
  if (!target) {
    LogMessage("Failed to clear viewport\n");
    return false;
  }
  DRect r = rect ? *rect : m_viewport;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, target->Width());
  r.bottom = std::min(r.bottom, target->Height());
  if (r.IsEmpty()) return true;
  for (int y = r.top; y < r.bottom; ++y)
    softraster::FillPixels(target->Line(y) + r.left, static_cast<size_t>(r.right - r.left), colour);
  return true;
}

// ---- scenes and locks ----

int CAccelDrawing::BeginScene() {
  m_deviceLock.Enter();
  if (m_sceneNesting > 0) {
    ++m_sceneNesting;
    return 0;
  }
  if (int left = m_failBeginScenes.load(); left > 0 && m_failBeginScenes.compare_exchange_strong(left, left - 1)) {
    m_deviceLock.Leave();
    return kDDERR_GENERIC;
  }
  m_sceneNesting = 1;
  ++m_stats.scenes;
  return 0;
}

int CAccelDrawing::EndScene() {
  // No scene of this thread's open (a lock taken by LockDevice is not a scene).
  if (!m_deviceLock.HeldByMe() || m_sceneNesting <= 0) return kDDERR_GENERIC;
  --m_sceneNesting;
  m_deviceLock.Leave();
  return 0;
}

void CAccelDrawing::LockDevice() { m_deviceLock.Enter(); }

void CAccelDrawing::UnlockDevice() {
  if (m_deviceLock.HeldByMe()) m_deviceLock.Leave();
}

void CAccelDrawing::Pause3DDrawing(bool pause) {
  if (pause)
    m_targetLock.Enter();
  else if (m_targetLock.HeldByMe())
    m_targetLock.Leave();
}

void CAccelDrawing::SetAlphaSourceForTextures(int source) {
  if (source == m_alphaSource) return;
  if (source != 1 && source != 2) {
    LogMessage("CAccelDrawing_DirectX7::SetAlphaSourceForTextures - Invalid paramtere");
    return;
  }
  m_alphaSource = source;
}

RasterState CAccelDrawing::State(const SurfaceMemory* texture) const {
  RasterState s;
  s.target = m_renderTarget ? &m_renderTarget->pixels : nullptr;
  if (s.target) {
    s.clip = DRect{std::max(m_viewport.left, 0), std::max(m_viewport.top, 0),
                   std::min(m_viewport.right, s.target->Width()), std::min(m_viewport.bottom, s.target->Height())};
  }
  s.alphaBlend = m_alphaBlend;
  s.alphaSource = m_alphaSource;
  s.filter = m_filter;
  s.texture = texture ? &texture->pixels : nullptr;
  return s;
}

void CAccelDrawing::RasterLines(const ColourVertex* v, int count) {
  const RasterState s = State(nullptr);
  for (int i = 0; i + 1 < count; i += 2) softraster::Line(s, v[i], v[i + 1]);
  ++m_stats.drawCalls;
}

void CAccelDrawing::RasterTriangles(const ColourVertex* v, int count) {
  const RasterState s = State(nullptr);
  for (int i = 0; i + 2 < count; i += 3) softraster::Triangle(s, v[i], v[i + 1], v[i + 2]);
  ++m_stats.drawCalls;
}

void CAccelDrawing::RasterBlits(const BlitRecord* blits, int count) {
  for (int i = 0; i < count; ++i) {
    const BlitRecord& b = blits[i];
    if (b.alphaSource != 0) SetAlphaSourceForTextures(b.alphaSource);
    if (b.texture) m_texture = b.texture;
    const RasterState s = State(m_texture);
    softraster::TexturedTriangle(s, b.corners[0], b.corners[1], b.corners[2]);
    softraster::TexturedTriangle(s, b.corners[0], b.corners[2], b.corners[3]);
    ++m_stats.drawCalls;
    if (b.texture) m_texture = nullptr;
  }
}

// ---- points ----

void CAccelDrawing::AddPoint(DPoint p, uint32_t colour) {
  if (static_cast<int>(m_points.size()) >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  ColourVertex v = Vertex(static_cast<float>(p.x), static_cast<float>(p.y), colour);
  v.rhw = 0.f;
  m_points.push_back(v);
}

void CAccelDrawing::AddPoints(const DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0) return;
  count = std::min(count, kPointCapacity);
  if (static_cast<int>(m_points.size()) + count >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  for (int i = 0; i < count; ++i) AddPoint(points[i], colour);
}

void CAccelDrawing::AddPoints(const DPoint* points, int count, const uint32_t* colours) {
  if (!points || !colours || count <= 0) return;
  count = std::min(count, kPointCapacity);
  if (static_cast<int>(m_points.size()) + count >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  for (int i = 0; i < count; ++i) AddPoint(points[i], colours[i]);
}

bool CAccelDrawing::DrawPoints() {
  if (m_points.empty()) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawPoints: Failed to Begin Scene\n");
    ReportDirectXResult(r);
    return false;
  }
  const RasterState s = State(nullptr);
  for (const ColourVertex& v : m_points) softraster::Point(s, v);
  ++m_stats.drawCalls;
  EndScene();
  m_points.clear();
  return true;
}

// ---- lines ----

bool CAccelDrawing::EnsureLineRoom(int vertices) {
  const int spare = m_recording && m_recording->lines.recorded ? kRecordSpare : kLineSpare;
  if (m_lineCount >= m_lineCapacity || m_lineCount + vertices > m_lineCapacity + spare) DrawLines();
  return m_lineCount + vertices <= m_lineCapacity + spare;  // a failed flush drops the new line
}

void CAccelDrawing::PushLine(const ColourVertex& a, const ColourVertex& b) {
  if (!EnsureLineRoom(2)) return;
  m_lines[m_lineCount++] = a;
  m_lines[m_lineCount++] = b;
}

void CAccelDrawing::AddLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  PushLine(Vertex(float(x1), float(y1), colour), Vertex(float(x2), float(y2), colour));
}

void CAccelDrawing::AddLine(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) {
  PushLine(Vertex(float(p1.x), float(p1.y), colour1), Vertex(float(p2.x), float(p2.y), colour2));
}

void CAccelDrawing::AddThickLine(int x1, int y1, int x2, int y2, int thickness, uint32_t colour) {
  if (thickness <= 0) return;
  double slope;
  if (x1 == x2)
    slope = 0;
  else if (y1 == y2)
    slope = 999;
  else
    slope = double(x2 - x1) / double(y2 - y1);
  const bool steep = slope == 0 || (slope > -1 && slope < 1);
  for (int i = 1; i <= thickness; ++i) {
    const int k = (i % 2 == 1) ? -(i - 1) / 2 : i / 2;
    if (steep)
      AddLine(x1 + k, y1, x2 + k, y2, colour);
    else
      AddLine(x1, y1 + k, x2, y2 + k, colour);
  }
}

void CAccelDrawing::AddQuadOutline(DPointF p1, DPointF p2, DPointF p3, DPointF p4, uint32_t colour) {
  const DPointF p[4] = {p1, p2, p3, p4};
  for (int i = 0; i < 4; ++i)
    PushLine(Vertex(p[i].x, p[i].y, colour), Vertex(p[(i + 1) % 4].x, p[(i + 1) % 4].y, colour));
}

void CAccelDrawing::AddRectangleOutline(const DRect& r, uint32_t colour) {
  AddLine(r.left, r.top, r.right, r.top, colour);
  AddLine(r.right, r.top, r.right, r.bottom, colour);
  AddLine(r.right, r.bottom, r.left, r.bottom, colour);
  AddLine(r.left, r.bottom, r.left, r.top, colour);
}

void CAccelDrawing::AddRectangleOutline(DPoint c, int w, int h, uint32_t colour) {
  AddLine(c.x, c.y, c.x + w, c.y, colour);
  AddLine(c.x + w, c.y, c.x + w, c.y + h, colour);
  AddLine(c.x + w, c.y + h, c.x, c.y + h, colour);
  AddLine(c.x, c.y + h, c.x, c.y, colour);
}

void CAccelDrawing::AddPolygonOutline(const DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0) return;
  for (int i = 0; i + 1 < count; ++i) AddLine(points[i], points[i + 1], colour);
  AddLine(points[count - 1], points[0], colour);
}

bool CAccelDrawing::DrawLines() {
  if (m_lineCount == 0) return true;
  if (m_recording) {
    RecordBatches();
    return true;
  }
  if (BeginScene() != 0) {
    LogMessage("DrawLines: Failed to Begin Scene\n");
    return false;
  }
  RasterLines(m_lines, m_lineCount);
  EndScene();
  m_lineCount = 0;
  return true;
}

bool CAccelDrawing::DrawLineStrip(DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0 || count > kStripCapacity) return false;
  std::vector<uint32_t> colours(static_cast<size_t>(count), colour);
  return DrawLineStrip(points, count, colours.data());
}

bool CAccelDrawing::DrawLineStrip(DPoint* points, int count, const uint32_t* colours) {
  if (!points || !colours || count <= 0 || count > kStripCapacity) return false;
  points[count - 1].x += 1;  // so that the strip's own last pixel is drawn
  if (BeginScene() != 0) {
    LogMessage("DrawLineStrip: Failed to Begin Scene\n");
    return false;
  }
  const RasterState s = State(nullptr);
  for (int i = 0; i + 1 < count; ++i)
    softraster::Line(s, Vertex(float(points[i].x), float(points[i].y), colours[i]),
                     Vertex(float(points[i + 1].x), float(points[i + 1].y), colours[i + 1]));
  ++m_stats.drawCalls;
  EndScene();
  return true;
}

// ---- triangles ----

bool CAccelDrawing::EnsureTriangleRoom(int vertices) {
  const int spare = m_recording && m_recording->triangles.recorded ? kRecordSpare : kTriangleSpare;
  if (m_triangleCount >= m_triangleCapacity || m_triangleCount + vertices > m_triangleCapacity + spare)
    DrawTriangles();
  return m_triangleCount + vertices <= m_triangleCapacity + spare;
}

void CAccelDrawing::PushTriangle(const ColourVertex& a, const ColourVertex& b, const ColourVertex& c) {
  if (!EnsureTriangleRoom(3)) return;
  m_triangles[m_triangleCount++] = a;
  m_triangles[m_triangleCount++] = b;
  m_triangles[m_triangleCount++] = c;
}

void CAccelDrawing::AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t ca, uint32_t cb, uint32_t cc) {
  PushTriangle(Vertex(a.x, a.y, ca, a.z), Vertex(b.x, b.y, cb, b.z), Vertex(c.x, c.y, cc, c.z));
}

void CAccelDrawing::AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t ca, uint32_t cb, uint32_t cc) {
  PushTriangle(Vertex(float(a.x), float(a.y), ca), Vertex(float(b.x), float(b.y), cb),
               Vertex(float(c.x), float(c.y), cc));
}

void CAccelDrawing::FilledRectangle(const DRect& r, uint32_t colour) {
  const DPoint tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
  AddTriangle(tl, tr, br, colour);
  AddTriangle(tl, br, bl, colour);
}

void CAccelDrawing::FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4) {
  AddTriangle(p1, p2, p3, c1, c2, c3);
  AddTriangle(p1, p3, p4, c1, c3, c4);
}

void CAccelDrawing::FilledOutLineRectangle(const DRect& r, uint32_t fill, uint32_t border) {
  if (m_triangleCount + 12 > m_triangleCapacity + kTriangleSpare) DrawTriangles();
  FilledRectangle(r, border);
  FilledRectangle(DRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, fill);
}

void CAccelDrawing::FilledOutLineQuad(DPoint& p1, DPoint& p2, DPoint& p3, DPoint& p4, uint32_t fill, uint32_t border) {
  FilledQuad(p1, p2, p3, p4, border);
  p1.x += 1, p1.y += 1;
  p2.x -= 1, p2.y += 1;
  p3.x -= 1, p3.y -= 1;
  p4.x += 1, p4.y -= 1;
  FilledQuad(p1, p2, p3, p4, fill);
}

bool CAccelDrawing::DrawTriangles() {
  if (m_triangleCount == 0) return true;
  if (m_recording) {
    RecordBatches();
    return true;
  }
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawTriangles: Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  RasterTriangles(m_triangles, m_triangleCount);
  EndScene();
  m_triangleCount = 0;
  return true;
}

bool CAccelDrawing::DrawTriangleList(const ColourVertex* vertices, int count) {
  if (count <= 0 || !vertices) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawTriangleList: Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  RasterTriangles(vertices, count);
  EndScene();
  return true;
}

// ---- textures ----

void CAccelDrawing::TexturedRectangle(const DRect& r, const SurfaceMemory* texture, uint32_t colour, float tu0,
                                      float tv0, float tu1, float tv1) {
  if (texture) m_texture = texture;
  if (const int res = BeginScene(); res != 0) {
    LogMessage("TexturedRectangle: Failed to Begin Scene.  Error = %d\n", res);
    return;
  }
  auto corner = [&](int x, int y, float u, float v) {
    TexturedVertex t;
    t.x = float(x);
    t.y = float(y);
    t.diffuse = colour;
    t.u = u;
    t.v = v;
    return t;
  };
  const TexturedVertex tl = corner(r.left, r.top, tu0, tv0), tr = corner(r.right, r.top, tu1, tv0);
  const TexturedVertex br = corner(r.right, r.bottom, tu1, tv1), bl = corner(r.left, r.bottom, tu0, tv1);
  const RasterState s = State(m_texture);
  softraster::TexturedTriangle(s, tl, tr, br);
  softraster::TexturedTriangle(s, tl, br, bl);
  ++m_stats.drawCalls;
  if (texture) m_texture = nullptr;
  EndScene();
}

bool CAccelDrawing::QueueTextureBlt(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1,
                                    float tv1, int alphaSource, float angle, uint32_t colour) {
  const float left = float(dest.left) - 0.5f, top = float(dest.top) - 0.5f;
  const float right = float(dest.right) - 0.5f, bottom = float(dest.bottom) - 0.5f;
  if (m_blitCount >= m_blitCapacity) BltTexture();
  if (m_blitCount >= m_blitCapacity) return false;  // the flush failed: the new blit is dropped
  BlitRecord& b = m_blits[m_blitCount];
  const float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
  const float us[4] = {tu0, tu1, tu1, tu0}, vs[4] = {tv0, tv0, tv1, tv1};
  for (int i = 0; i < 4; ++i) {
    b.corners[i] = TexturedVertex{};
    b.corners[i].x = xs[i];
    b.corners[i].y = ys[i];
    b.corners[i].diffuse = colour;
    b.corners[i].u = us[i];
    b.corners[i].v = vs[i];
  }
  if (angle != 0.f) {
    const double cx = (double(b.corners[0].x) + b.corners[1].x) / 2, cy = (double(b.corners[0].y) + b.corners[2].y) / 2;
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    for (TexturedVertex& v : b.corners) {
      const double dx = v.x - cx, dy = v.y - cy;
      v.x = static_cast<float>(cx + dx * c - dy * s);
      v.y = static_cast<float>(cy + dx * s + dy * c);
    }
  }
  b.texture = texture.Surface().get();
  b.alphaSource = alphaSource;
  ++m_blitCount;
  return true;
}

bool CAccelDrawing::QueueTextureBlt(const DTexture& texture, const DRect& dest, const DRect& src, int alphaSource,
                                    float angle, uint32_t colour) {
  const float w = float(std::max(1, texture.Width())), h = float(std::max(1, texture.Height()));
  return QueueTextureBlt(texture, dest, src.left / w, src.top / h, src.right / w, src.bottom / h, alphaSource, angle,
                         colour);
}

bool CAccelDrawing::QueueTextureBlt(const DTexture& texture, int x, int y, const DRect& src, int alphaSource,
                                    float angle, uint32_t colour) {
  return QueueTextureBlt(texture, DRect{x, y, x + src.Width(), y + src.Height()}, src, alphaSource, angle, colour);
}

bool CAccelDrawing::QueueTextureBlt(const DTexture& texture, int x, int y, int alphaSource, float angle,
                                    uint32_t colour) {
  return QueueTextureBlt(texture, DRect{x, y, x + texture.Width(), y + texture.Height()}, 0.f, 0.f, 1.f, 1.f,
                         alphaSource, angle, colour);
}

bool CAccelDrawing::BltTexture() {
  if (m_recording) {
    RecordBatches();
    return true;
  }
  if (const int r = BeginScene(); r != 0) {
    LogMessage("CAccelDrawing_DirectX7::BltTexture - Failed to Begin Scene.  Error = %d\n", r);
    ReportDirectXResult(r);
    return false;
  }
  RasterBlits(m_blits, m_blitCount);
  EndScene();
  m_blitCount = 0;
  return true;
}

bool CAccelDrawing::DrawAll() {
  if (m_points.empty() && m_lineCount == 0 && m_triangleCount == 0 && m_blitCount == 0) return true;
  if (m_recording) {
    RecordBatches();
    return true;
  }
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawAll: Failed to Begin Scene\n");
    ReportDirectXResult(r);
    return false;
  }
  if (!m_points.empty()) {
    const RasterState s = State(nullptr);
    for (const ColourVertex& v : m_points) softraster::Point(s, v);
    ++m_stats.drawCalls;
    m_points.clear();
  }
  if (m_triangleCount) RasterTriangles(m_triangles, m_triangleCount);
  m_triangleCount = 0;
  if (m_lineCount) RasterLines(m_lines, m_lineCount);
  m_lineCount = 0;
  RasterBlits(m_blits, m_blitCount);
  m_blitCount = 0;
  EndScene();
  return true;
}

// ---- recording ----

void CAccelDrawing::BeginRecording(RecordedPrimitives& buffers) {
  m_recording = &buffers;
  auto prepare = [](auto& kind, int defaultCapacity, auto*& data, int& count, int& capacity, auto* own) {
    if (!kind.recorded) {
      data = own;
      count = 0;
      return;
    }
    kind.capacity = std::max(kind.capacity, defaultCapacity);
    kind.count = std::clamp(kind.count, 0, kind.capacity);
    kind.buffer.resize(static_cast<size_t>(kind.capacity) + kRecordSpare);
    data = kind.buffer.data();
    count = kind.count;
    capacity = kind.capacity;
  };
  prepare(buffers.lines, kLineCapacity, m_lines, m_lineCount, m_lineCapacity, m_ownLines.get());
  prepare(buffers.triangles, kTriangleCapacity, m_triangles, m_triangleCount, m_triangleCapacity, m_ownTriangles.get());
  prepare(buffers.blits, kBlitCapacity, m_blits, m_blitCount, m_blitCapacity, m_ownBlits.get());
}

void CAccelDrawing::RecordBatches() {
  RecordedPrimitives& r = *m_recording;
  auto record = [](auto& kind, auto*& data, int& count, int& capacity, bool isBlit, AccelStats& stats) {
    if (!kind.recorded) {
      count = 0;  // not recorded: dropped
      return;
    }
    if (count > 0) {
      if (count >= capacity) {
        capacity *= 2;
        kind.buffer.resize(static_cast<size_t>(capacity) + kRecordSpare);
        kind.capacity = capacity;
        data = kind.buffer.data();
        if (isBlit) stats.blitCapacityGrowth.push_back(capacity);
      }
      kind.count = count;
    } else {
      kind.count = 0;
    }
  };
  record(r.lines, m_lines, m_lineCount, m_lineCapacity, false, m_stats);
  record(r.triangles, m_triangles, m_triangleCount, m_triangleCapacity, false, m_stats);
  record(r.blits, m_blits, m_blitCount, m_blitCapacity, true, m_stats);
}

bool CAccelDrawing::DrawGivenBuffer(const RecordedPrimitives& buffers) {
  const int tri = buffers.triangles.recorded ? std::min<int>(buffers.triangles.count, int(buffers.triangles.buffer.size())) : 0;
  const int lines = buffers.lines.recorded ? std::min<int>(buffers.lines.count, int(buffers.lines.buffer.size())) : 0;
  const int blits = buffers.blits.recorded ? std::min<int>(buffers.blits.count, int(buffers.blits.buffer.size())) : 0;
  if (tri == 0 && lines == 0 && blits == 0) return true;
  if (BeginScene() != 0) {
    LogMessage("DrawPoints: Failed to Begin Scene\n");
    return false;
  }
  for (int first = 0; first < tri; first += kTrianglePiece) {
    const int n = std::min(kTrianglePiece, tri - first);
    RasterTriangles(buffers.triangles.buffer.data() + first, n);
    m_stats.pieces.push_back(n);
  }
  for (int first = 0; first < lines; first += kLinePiece) {
    const int n = std::min(kLinePiece, lines - first);
    RasterLines(buffers.lines.buffer.data() + first, n);
    m_stats.pieces.push_back(n);
  }
  RasterBlits(buffers.blits.buffer.data(), blits);
  EndScene();
  return true;
}

bool CAccelDrawing::DrawIndexedTriangleList(const ColourVertex* vertices, int vertexCount, const uint16_t* indices,
                                            int indexCount) {
  if (!vertices || !indices || indexCount <= 0) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawIndexedTriangleList: Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  // An index past the vertices would read outside the caller's array: that triangle is skipped.
  const RasterState s = State(nullptr);
  for (int i = 0; i + 2 < indexCount; i += 3) {
    if (indices[i] >= vertexCount || indices[i + 1] >= vertexCount || indices[i + 2] >= vertexCount) continue;
    softraster::Triangle(s, vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]);
  }
  ++m_stats.drawCalls;
  EndScene();
  return true;
}

void CAccelDrawing::ClippedRectangle(const DRect&, uint32_t, int) {
  LogMessage("CAccelDrawing_DirectX7::ClippedRectangle - not implemented");
}

bool CAccelDrawing::SetViewPort(int x, int y, int width, int height) {
  if (width < 0 || height < 0) {
    LogMessage("CAccelDrawing_DirectX7::SetViewPort - Failed in SetViewport with error of %d", kDDERR_GENERIC);
    return false;
  }
  m_viewport = DRect{x, y, x + width, y + height};
  return true;
}

void CAccelDrawing::SetUseZBuffer(bool on) {
  if (on == m_useZBuffer) return;
  m_useZBuffer = on;
  if (on) {
    LogMessage("\nCreating Z Buffer\n");
    LogMessage("Supports Z Bufferless hidden surface removal\n");
  }
}

bool CAccelDrawing::RenderBlt(const DTexture& texture) {
  if (!texture.Surface()) return false;
  m_alphaBlend = false;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("CAccelDrawing_DirectX7::RenderBlt - Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  auto corner = [](float x, float y, float u, float v) {
    TexturedVertex t;
    t.x = x;
    t.y = y;
    t.diffuse = 0xFFFFFFFF;
    t.u = u;
    t.v = v;
    return t;
  };
  // The texture's own size, centred on texel centres, at the viewport's top left.
  const float l = float(m_viewport.left) - 0.5f, t = float(m_viewport.top) - 0.5f;
  const float r = l + float(texture.Width()), b = t + float(texture.Height());
  RasterState s = State(texture.Surface().get());
  s.alphaSource = 2;
  softraster::TexturedTriangle(s, corner(l, t, 0, 0), corner(r, t, 1, 0), corner(r, b, 1, 1));
  softraster::TexturedTriangle(s, corner(l, t, 0, 0), corner(r, b, 1, 1), corner(l, b, 0, 1));
  ++m_stats.drawCalls;
  EndScene();
  return true;
}

void CAccelDrawing::TexturedTriangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour, DPointF uv1, DPointF uv2,
                                     DPointF uv3) {
  if (const int r = BeginScene(); r != 0) {
    LogMessage("TexturedRectangle: Failed to Begin Scene.  Error = %d\n", r);
    return;
  }
  auto vertex = [&](DPoint p, DPointF uv) {
    TexturedVertex t;
    t.x = float(p.x);
    t.y = float(p.y);
    t.diffuse = colour;
    t.u = uv.x;
    t.v = uv.y;
    return t;
  };
  softraster::TexturedTriangle(State(m_texture), vertex(p1, uv1), vertex(p2, uv2), vertex(p3, uv3));
  ++m_stats.drawCalls;
  EndScene();
}
