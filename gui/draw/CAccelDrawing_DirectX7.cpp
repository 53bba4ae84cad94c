/*
 * Draws points, lines, triangles and textured blits in software, behind an interface shaped like a
 * Direct3D 7 device. Add and Queue methods collect primitives in batches; the Draw methods and
 * BltTexture open a scene, take a snapshot of the drawing state with State() and hand the batch to
 * the softraster functions. SetRenderTarget and RestoreRenderTarget bracket a pass and hold the
 * target lock between them, while BeginScene and EndScene hold the device lock. While recording,
 * the batch pointers lead into a RecordedPrimitives object instead of the device's own arrays, and
 * DrawGivenBuffer later draws what was kept there. Target, viewport, depth range and alpha
 * settings are read when a batch is drawn, not when a primitive is queued.
 */
#include "gui/draw/CAccelDrawing_DirectX7.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/Log.h"
#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DIndexBuffer.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/DVertexBuffer.h"
#include "gui/draw/DXHelperFunctions.h"

namespace {
// Extra vertices allocated past a batch's nominal capacity, so that a primitive begun below the
// limit may end a little beyond it. EnsureLineRoom and EnsureTriangleRoom count on exactly this
// much room behind the device's own arrays.
constexpr int kLineSpare = 8;
constexpr int kTriangleSpare = 6;
// The same margin for recorded buffers. BeginRecording and RecordBatches size those buffers as
// capacity plus this value, and the room checks use it while the kind is being recorded.
constexpr int kRecordSpare = 10;
// Largest run of vertices DrawGivenBuffer passes on at once. It has to be a multiple of 3 so that
// no triangle is cut between two pieces: 65535 is 21845 triangles. The line piece has to be even
// for the same reason.
constexpr int kTrianglePiece = 65535;
constexpr int kLinePiece = 65536;

// Builds a vertex already in target coordinates: rhw is 1 and no transform is applied later. The
// default z of 0 is the opposite end of the depth range from the 1 that fills a new Z buffer.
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

// Allocates no arrays, so the batch pointers are null and the room checks refuse lines and
// triangles until BeginRecording supplies buffers.
CAccelDrawing_DirectX7::CAccelDrawing_DirectX7() { EmptyBatches(); }

// Allocates the batches but makes no usable device yet: m_created is set by Create, and BeginScene
// fails until then.
CAccelDrawing_DirectX7::CAccelDrawing_DirectX7(const DSurface& surface)
    : m_display(true),
      m_ownLines(new ColourVertex[kLineCapacity + kLineSpare]),
      m_ownTriangles(new ColourVertex[kTriangleCapacity + kTriangleSpare]),
      m_ownBlits(new BlitRecord[kBlitCapacity]) {
  // Both checks log and let construction go on, since a constructor has no result to return.
  // MakeDisplayDevice tests the same two conditions itself before it hands out a device.
  if (!CRGB_Functions::HasDirectDraw())
    LogMessage("Invalid LPDIRECTDRAW7 pointer passed to Create.  CAccelDrawing Create failed\n");
  if (!surface.IsCreated())
    LogMessage("Invalid surface passed to Create.  CAccelDrawing Create failed\nMust be of type LPDIRECTDRAWSURFACE7\n");
  m_renderTarget = surface.Surface();
  EmptyBatches();
}

CAccelDrawing_DirectX7::~CAccelDrawing_DirectX7() { ReleaseDevice(); }

// Returns a device on which Create has succeeded, or null. A kind that Create refuses also gives
// null, and the unfinished device is destroyed here.
Ptr<CAccelDrawing_DirectX7> CAccelDrawing_DirectX7::MakeDisplayDevice(const DSurface& surface, int kind) {
  if (!CRGB_Functions::HasDirectDraw() || !surface.IsCreated()) {
    CAccelDrawing_DirectX7 logOnly(surface);  // logs why no device results
    return nullptr;
  }
  Ptr<CAccelDrawing_DirectX7> device(new CAccelDrawing_DirectX7(surface));
  if (!device->Create(kind)) return nullptr;
  return device;
}

// Discards whatever is queued without drawing it and points the batches back at the device's own
// arrays. Callers that still want the queued primitives must flush first. It also has to run after
// the own arrays change or a recording ends, because the batch pointers would otherwise keep
// leading to the old memory.
void CAccelDrawing_DirectX7::EmptyBatches() {
  m_points.clear();
  m_lines = m_ownLines.get();
  m_triangles = m_ownTriangles.get();
  m_blits = m_ownBlits.get();
  m_lineCount = m_triangleCount = m_blitCount = 0;
  // Without arrays of its own (the recording device, or a released one) nothing is queued.
  m_lineCapacity = m_lines ? kLineCapacity : 0;
  m_triangleCapacity = m_triangles ? kTriangleCapacity : 0;
  m_blitCapacity = m_blits ? kBlitCapacity : 0;
}

// ---- creation and release ----

bool CAccelDrawing_DirectX7::Create(int kind) {
  if (!m_display || !CRGB_Functions::HasDirectDraw()) {
    LogMessage("Couldn't query the Direct3D3 interface\n");
    return false;
  }
  // The software device is the only kind there is: asking for hardware fails as on a
  // card without it, and the display window goes on to the next kind.
  if (kind == 2) {
    LogMessage("Failed to setup the Direct3D TnL HAL device.\nTry using the HAL device\n\n");
    return false;
  }
  if (kind == 1) {
    LogMessage("Failed to setup the Direct3D HAL device.\n");
    ReportDirectXResult(kDDERR_GENERIC);
    return false;
  }
  // A device without a surface to draw on is refused here, so the size taken from m_renderTarget
  // below can be read without a further test.
  if (!m_renderTarget) {
    LogMessage("\n\nCAccelDrawing_DirectX7::Create - Software emulation failed.\n");
    ReportDirectXResult(kDDERR_INVALIDPARAMS);
    return false;
  }
  LogMessage("Software emulated 3D Device created successfully\n");
  m_kind = kind;
  // Must be set before the Z buffer step below, because CreateZBuffer gives up while m_created is
  // false.
  m_created = true;
  m_targetRect = DRect{0, 0, m_renderTarget->pixels.Width(), m_renderTarget->pixels.Height()};
  m_viewport = m_targetRect;
  m_minZ = 0.f;
  m_maxZ = 1.f;
  // A failed Z buffer does not fail the device. State() compares the buffer's size with the
  // target's and leaves depth out when they differ.
  if (m_useZBuffer) {
    if (CreateZBuffer())
      LogMessage("*** Z Buffer created successfully ***\n\n");
    else
      LogMessage("CAccelDrawing_DirectX7::Create - Failed to Create Z Buffer\n");
    LogMessage("\n***** Z Buffer enabled *****");
  }
  if (m_alphaBlend) {
    SetAlphaSourceForTextures(1);
    LogMessage("\n***** Alpha channel enabled *****");
  }
  SetTextureFilter(2);
  // AddPoint empties the list once it holds kPointCapacity points, so with this reservation the
  // vector does not have to move its storage while points are added.
  m_points.reserve(kPointCapacity + 1);
  return true;
}

// Can be called more than once, and the destructor calls it too. Afterwards m_created is false, so
// BeginScene refuses and nothing more is drawn.
bool CAccelDrawing_DirectX7::ReleaseDevice() {
  m_target.ReleaseSurface();
  m_outer.clear();
  m_recording = nullptr;
  m_ownLines.reset();
  m_ownTriangles.reset();
  m_ownBlits.reset();
  // Has to follow the resets above: it copies the now null array pointers into the batch pointers
  // and sets the capacities to 0, so later Add and Queue calls are refused instead of writing to
  // freed memory.
  EmptyBatches();
  m_zBuffer.clear();
  m_zBuffer.shrink_to_fit();
  m_created = false;
  return true;
}

void CAccelDrawing_DirectX7::GetCaps() {
  if (!m_created) LogMessage("Error: retrieving hardware capabilities\n");
}

// Makes one float per target pixel, row after row, each set to the far value 1. A 640 by 480
// target gets 307200 entries. On failure the buffer is left empty, so depth values that belonged
// to an earlier target cannot be used with the present one.
bool CAccelDrawing_DirectX7::CreateZBuffer() {
  LogMessage("\nCreating Z Buffer\n");
  m_zBuffer.clear();
  if (!m_renderTarget || !m_created) {
    LogMessage("CAccelDrawing_DirectX7::CreateZBuffer - Couldn't create a ZBuffer surface");
    return false;
  }
  // One factor is widened before the product is taken, so that a large surface does not overflow
  // int.
  const size_t size = static_cast<size_t>(m_renderTarget->pixels.Width()) * m_renderTarget->pixels.Height();
  // Running out of memory is reported as an ordinary failure rather than passed on as an
  // exception; drawing then goes on without depth.
  try {
    m_zBuffer.assign(size, 1.f);
  } catch (const std::bad_alloc&) {
    LogMessage("CAccelDrawing_DirectX7::CreateZBuffer - Couldn't create a ZBuffer surface");
    LogMessage("CAccelDrawing_DirectX7::CreateZBuffer - Out of video memory");
    m_zBuffer.clear();
    return false;
  }
  return true;
}

void CAccelDrawing_DirectX7::RestoreZBuffer() {
  // The software Z buffer is plain memory: it is never lost.
}

// The flag stays on even when the buffer cannot be made. Switched on before Create, it is refused
// a buffer here and Create allocates one once the device exists.
void CAccelDrawing_DirectX7::SetUseZBuffer(bool on) {
  if (on == m_useZBuffer) return;
  m_useZBuffer = on;
  // Clearing alone would keep the vector's storage, so shrink_to_fit is there to ask for the
  // memory back.
  if (!on) {
    m_zBuffer.clear();
    m_zBuffer.shrink_to_fit();
    return;
  }
  if (CreateZBuffer())
    LogMessage("*** Z Buffer created successfully ***\n\n");
  else
    LogMessage("Failed to Create Z Buffer\n");
}

void CAccelDrawing_DirectX7::SetEnableLighting(bool on) {
  // Every vertex this device draws is pre-transformed or carries its own colour, so the
  // lighting state is kept but changes no pixel.
  m_lighting = on;
}

// The viewport is kept as edges and given out as a corner and a size: left 10 and right 110 come
// back as x 10 and width 100. On failure the caller's structure is left as it was.
bool CAccelDrawing_DirectX7::GetViewPort(DViewport& viewport) {
  if (!m_created) {
    LogMessage("CAccelDrawing_DirectX7::GetViewPort - Failed in GetViewport with error of %d", kDDERR_GENERIC);
    ReportDirectXResult(kDDERR_GENERIC);
    return false;
  }
  viewport = DViewport{m_viewport.left, m_viewport.top, m_viewport.Width(), m_viewport.Height(), m_minZ, m_maxZ};
  return true;
}

// Refuses negative sizes and any depth range outside 0 to 1 or in reverse order. The depth test is
// written as a negated whole so that a NaN, which fails every comparison, is refused too. The
// rectangle may reach past the target, since State() cuts it to the target when drawing.
bool CAccelDrawing_DirectX7::SetViewPort(const DViewport& v) {
  if (!m_created || v.width < 0 || v.height < 0 || !(v.minZ >= 0.f && v.minZ <= v.maxZ && v.maxZ <= 1.f)) {
    LogMessage("CAccelDrawing_DirectX7::SetViewPort - Failed in SetViewport with error of %d", kDDERR_INVALIDPARAMS);
    ReportDirectXResult(kDDERR_INVALIDPARAMS);
    return false;
  }
  m_viewport = DRect{v.x, v.y, v.x + v.width, v.y + v.height};
  m_minZ = v.minZ;
  m_maxZ = v.maxZ;
  return true;
}

// ---- render target ----

int CAccelDrawing_DirectX7::SetRenderTarget(DSurface& surface, const DRect* viewport) {
  // Returns 0 on failure, with no lock kept by this call. A result of 1 means that a pass on this
  // surface has begun with empty batches, and 2 that the surface was already the target of this
  // thread's pass, whose batches are kept. After 1 or 2 the target lock stays held, and the same
  // thread owes one RestoreRenderTarget.
  if (!surface.IsCreated()) {
    LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - Invaild surface pointer passed in");
    return 0;
  }
  if (!m_display || !CRGB_Functions::HasDirectDraw()) {
    LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - TestCooperativeLevel failed");
    return 0;
  }
  // Must be read before Enter, because afterwards the lock is held by this thread in every case
  // and an outer pass could no longer be told from a first one.
  const bool nested = m_targetLock.HeldByMe();
  m_targetLock.Enter();
  if (surface.Surface() == m_renderTarget) {
    const DRect wanted = viewport ? *viewport : m_targetRect;
    if (!(wanted == m_viewport)) m_viewport = wanted;
    // A nested call on the same surface adds one level and one lock entry. The target and the
    // queued primitives are left alone, so inner and outer code share one batch.
    if (nested) {
      ++m_targetNesting;
      return 2;
    }
    if (m_targetNesting != 0)
      LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - inSetRenderTarget equals %d, should be zero for a new lot "
                 "of SetRenderTarget's",
                 m_targetNesting);
    // RestoreRenderTarget releases m_target at the end of an outermost pass, so it is set again
    // here even though the surface has not changed. The nesting count starts afresh at 1, whatever
    // it held.
    m_target.SetSurface(surface.Surface());
    m_targetNesting = 1;
    EmptyBatches();
    return 1;
  }
  if (!nested && m_targetNesting != 0)
    LogMessage("CAccelDrawing_DirectX7::SetRenderTarget - inSetRenderTarget equals %d, should be zero for new surface",
               m_targetNesting);
  // Holding the lock is not proof of an open pass, since Pause3DDrawing takes the same lock. The
  // nesting count must be above 0 as well before there is an outer target worth saving.
  if (nested && m_targetNesting > 0 && m_renderTarget) {
    // A pass inside a pass on another surface: what the outer pass queued is drawn on
    // its own target now, and that target is set again when the inner pass ends, so
    // neither pass loses primitives or draws on the other's surface.
    DrawAll();
    // The level is saved before the count is raised below. ReturnToOuterTarget compares the two to
    // tell when the inner pass is over.
    m_outer.push_back(OuterTarget{m_targetNesting, m_renderTarget, m_targetRect, m_viewport, m_minZ, m_maxZ});
  }
  m_target.SetSurface(surface.Surface());
  ++m_targetNesting;
  m_renderTarget = surface.Surface();
  if (m_useZBuffer) {  // the Z buffer goes with the target it was made for
    if (CreateZBuffer())
      LogMessage("*** Z Buffer created successfully ***\n\n");
    else
      LogMessage("Failed to Create Z Buffer\n");
  }
  // A lost surface is restored before anything is drawn on it, together with the application's
  // other surfaces.
  if (surface.IsLost() == kDDERR_SURFACELOST) {
    LogMessage("SetRenderTarget - Surface was lost, attempting to restore surface");
    surface.RestoreIfLost();
    RestoreAllSurfaces();
  }
  // Undoes the steps above. The nesting count must drop before ReturnToOuterTarget, which compares
  // it with the saved level, and m_target is released when no pass remains. Leaving the lock comes
  // last, so that no other thread sees the state half restored.
  if (!m_created) {
    LogMessage("Failed to Set Render Target");
    ReportDirectXResult(kDDERR_GENERIC);
    m_renderTarget.reset();
    --m_targetNesting;
    ReturnToOuterTarget();
    if (m_targetNesting == 0) m_target.ReleaseSurface();
    m_targetLock.Leave();
    return 0;
  }
  // A new target starts with the whole surface as its rectangle and the full depth range. Viewport
  // settings of the previous target do not carry over, though an outer pass has its own saved in
  // m_outer.
  m_targetRect = DRect{0, 0, surface.Width(), surface.Height()};
  m_viewport = viewport ? *viewport : m_targetRect;
  m_minZ = 0.f;
  m_maxZ = 1.f;
  EmptyBatches();
  return 1;
}

// The temporary DSurface may go when this returns, because the members are given the underlying
// surface from Surface() and not the DSurface object.
int CAccelDrawing_DirectX7::SetRenderTarget(DTexture& texture, const DRect* viewport) {
  DSurface surface(texture.Surface());
  return SetRenderTarget(surface, viewport);
}

// Ends a recording, a render pass, or both. Each successful SetRenderTarget needs one call from
// the same thread, because one level and one lock entry are given back each time.
void CAccelDrawing_DirectX7::RestoreRenderTarget() {
  if (m_recording) {
    // Turns the batch pointers away from the caller's buffers. Their counts were last written by
    // RecordBatches, so primitives queued since the last flush are not counted in them; a
    // recording should therefore end with DrawAll before this call.
    m_recording = nullptr;
    EmptyBatches();
  }
  // A thread that only recorded, without setting a target, holds no target lock and has nothing
  // more to undo.
  if (!m_targetLock.HeldByMe()) return;
  // Nested levels keep the surface; it is let go when the outermost pass ends.
  if (m_targetNesting == 1) m_target.ReleaseSurface();
  --m_targetNesting;
  ReturnToOuterTarget();
  m_targetLock.Leave();
}

// Takes up the outer pass again when the nesting has fallen back to the level it was saved at.
// With a pass on A at level 1 and an inner one on B at level 2, the saved level is 1, so the
// restore that brings the count from 2 to 1 puts A back. A nested pass on the same surface saves
// nothing, and this does nothing for it.
void CAccelDrawing_DirectX7::ReturnToOuterTarget() {
  if (m_outer.empty() || m_outer.back().level != m_targetNesting) return;
  // Moved out before pop_back, which destroys the element that back() refers to.
  OuterTarget outer = std::move(m_outer.back());
  m_outer.pop_back();
  EmptyBatches();  // the inner pass flushed what it wanted drawn
  m_renderTarget = outer.target;
  m_target.SetSurface(outer.target);
  m_targetRect = outer.targetRect;
  m_viewport = outer.viewport;
  m_minZ = outer.minZ;
  m_maxZ = outer.maxZ;
  // The saved entry holds no depth values. The outer pass gets a new buffer of its target's size,
  // filled with 1 again.
  if (m_useZBuffer && !CreateZBuffer()) LogMessage("Failed to Create Z Buffer\n");
}

// Packs the channels as 0x00RRGGBB, with the top byte left at 0: 255, 128, 0 becomes 0x00FF8000.
// Each channel is cut to its low 8 bits, so 256 counts as 0 and not as full intensity.
bool CAccelDrawing_DirectX7::ClearViewport(int red, int green, int blue, const DRect* rect) {
  return ClearViewport((static_cast<uint32_t>(red & 0xFF) << 16) | (static_cast<uint32_t>(green & 0xFF) << 8) |
                           static_cast<uint32_t>(blue & 0xFF),
                       rect);
}

// Writes straight to the pixels of m_target, without a scene and without touching the batches.
// Primitives queued before the clear are therefore drawn over it at the next flush.
bool CAccelDrawing_DirectX7::ClearViewport(uint32_t colour, const DRect* rect) {
  PixelImage* target = m_target.Pixels();
  if (!target || !m_created) {
    LogMessage("Failed to clear viewport\n");
    return false;
  }
  // A given rectangle replaces the viewport and is not cut to it, so it may clear pixels outside
  // the viewport. It is cut to the target, as the fill below does no bounds check: columns -5 to
  // 20 become 0 to 20. If nothing remains, the clear counts as done.
  DRect r = rect ? *rect : m_viewport;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, target->Width());
  r.bottom = std::min(r.bottom, target->Height());
  if (r.IsEmpty()) return true;
  for (int y = r.top; y < r.bottom; ++y)
    softraster::FillPixels(target->Line(y) + r.left, static_cast<size_t>(r.right - r.left), colour);
  // Depth is reset to 1 over the same rectangle, but only when the buffer belongs to the surface
  // being cleared and has its size. Otherwise the row arithmetic would run past the vector or
  // touch another target's depth.
  if (m_useZBuffer && m_target.Surface() == m_renderTarget &&
      m_zBuffer.size() == static_cast<size_t>(target->Width()) * target->Height()) {
    for (int y = r.top; y < r.bottom; ++y)
      std::fill_n(m_zBuffer.begin() + static_cast<std::ptrdiff_t>(y) * target->Width() + r.left, r.right - r.left,
                  1.f);
  }
  return true;
}

// ---- scenes and locks ----

int CAccelDrawing_DirectX7::BeginScene() {
  // Returns 0 with the device lock held, or an error with the lock given back, so EndScene is owed
  // only after a 0.
  if (!m_created) return kDDERR_GENERIC;  // no device: nothing can be drawn
  m_deviceLock.Enter();
  // The lock is already held here, so a nesting count above 0 can only come from this same thread.
  // Inner scenes just add a level, which lets a flush run inside a scene the caller has opened.
  if (m_sceneNesting > 0) {
    ++m_sceneNesting;
    return 0;
  }
  // A positive m_failBeginScenes makes that many outermost scenes fail: a value of 2 refuses the
  // next two. The exchange succeeds only if the value is still the one read, so a number stored by
  // another thread in between is not overwritten, and this scene then begins normally.
  if (int left = m_failBeginScenes.load(); left > 0 && m_failBeginScenes.compare_exchange_strong(left, left - 1)) {
    m_deviceLock.Leave();
    return kDDERR_GENERIC;
  }
  m_sceneNesting = 1;
  ++m_stats.scenes;
  return 0;
}

int CAccelDrawing_DirectX7::EndScene() {
  // No scene of this thread's open (a lock taken by LockDevice is not a scene).
  if (!m_deviceLock.HeldByMe() || m_sceneNesting <= 0) return kDDERR_GENERIC;
  // Lowered while the lock is still held, since the count is shared by all threads that use the
  // device.
  --m_sceneNesting;
  m_deviceLock.Leave();
  return 0;
}

// Keeps other threads out of BeginScene without opening a scene. The argument is not used.
void CAccelDrawing_DirectX7::LockDevice(int) { m_deviceLock.Enter(); }

// A call without a matching LockDevice on this thread does nothing, so it cannot give back a lock
// held by another thread.
void CAccelDrawing_DirectX7::UnlockDevice() {
  if (m_deviceLock.HeldByMe()) m_deviceLock.Leave();
}

// Pausing takes the target lock, so other threads wait in SetRenderTarget until the thread that
// paused resumes. The pausing thread itself can still enter.
void CAccelDrawing_DirectX7::Pause3DDrawing(bool pause) {
  if (pause)
    m_targetLock.Enter();
  else if (m_targetLock.HeldByMe())
    m_targetLock.Leave();
}

// Accepts 1 or 2. Another value is logged and the previous source stays in force.
void CAccelDrawing_DirectX7::SetAlphaSourceForTextures(int source) {
  if (source == m_alphaSource) return;
  if (source != 1 && source != 2) {
    LogMessage("CAccelDrawing_DirectX7::SetAlphaSourceForTextures - Invalid paramtere");
    return;
  }
  m_alphaSource = source;
}

namespace {
// Compares exactly, without a tolerance: the corners looked for are repeated copies of one vertex.
// Colour and depth count too, because a quad has room for only one vertex at a shared corner.
bool AccelSameColourVertex(const ColourVertex& a, const ColourVertex& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.rhw == b.rhw && a.colour == b.colour;
}

// True when the vertices all lie left of, right of, above or below the clip's pixel
// centres, so that no triangle or quad on them draws a pixel: a long list (the pegged
// range's thousands of clips) is mostly outside the columns being drawn.
template <typename... V>
bool AccelOutsideClip(const DRect& clip, const V&... v) {
  // Pixel centres lie on whole coordinates, so with a right edge of 100 the last column is 99 and
  // vertices all beyond 99 can be skipped. Every vertex must lie beyond the same edge. A shape
  // that passes a corner of the clip may still go to the rasteriser, which costs time but loses no
  // pixels.
  return ((v.x < clip.left) && ...) || ((v.x > clip.right - 1) && ...) || ((v.y < clip.top) && ...) ||
         ((v.y > clip.bottom - 1) && ...);
}
}  // namespace

// Collects what the rasteriser needs into one snapshot. It holds plain pointers to the target's
// pixels, the texture's pixels and the Z buffer, so it must be built anew after any of these
// changes and not kept beyond the drawing call.
RasterState CAccelDrawing_DirectX7::State(const SurfaceMemory* texture) const {
  RasterState s;
  s.target = m_renderTarget ? &m_renderTarget->pixels : nullptr;
  if (s.target) {
    // The viewport is stored as it was given, so this is where it is cut to the target and the
    // rasteriser is kept from writing outside the pixels.
    s.clip = DRect{std::max(m_viewport.left, 0), std::max(m_viewport.top, 0),
                   std::min(m_viewport.right, s.target->Width()), std::min(m_viewport.bottom, s.target->Height())};
  }
  s.alphaBlend = m_alphaBlend;
  s.alphaSource = m_alphaSource == 1 ? 1 : 2;  // none set yet: the stage's own default, the texture's
  // Depth is used only when there is one entry for each target pixel. A buffer that could not be
  // made is empty and fails this test, which leaves depth out of the state.
  if (m_useZBuffer && s.target && m_zBuffer.size() == static_cast<size_t>(s.target->Width()) * s.target->Height()) {
    s.depth = const_cast<float*>(m_zBuffer.data());
    s.depthPitch = s.target->Width();
  }
  s.filter = m_filter;
  s.texture = texture ? &texture->pixels : nullptr;
  return s;
}

// Takes the vertices in pairs; an odd one at the end is ignored. Like the other Raster functions
// it expects the caller to have a scene open, and it counts as one draw call however long the list
// is.
void CAccelDrawing_DirectX7::RasterLines(const ColourVertex* v, int count) {
  const RasterState s = State(nullptr);
  for (int i = 0; i + 1 < count; i += 2) softraster::Line(s, v[i], v[i + 1]);
  ++m_stats.drawCalls;
}

void CAccelDrawing_DirectX7::RasterTriangles(const ColourVertex* v, int count) {
  const RasterState s = State(nullptr);
  for (int i = 0; i + 2 < count;) {
    // A rectangle given as two triangles on a diagonal, (a, b, c) then (a, c, d), goes as one quad.
    if (i + 5 < count && AccelSameColourVertex(v[i + 3], v[i]) && AccelSameColourVertex(v[i + 4], v[i + 2])) {
      // The fourth and fifth vertices repeat a and c, so the sixth is the missing corner d.
      // FilledRectangle queues tl, tr, br, tl, br, bl, which arrives here as the quad tl, tr, br,
      // bl.
      if (!AccelOutsideClip(s.clip, v[i], v[i + 1], v[i + 2], v[i + 5]))
        softraster::ColourQuad(s, v[i], v[i + 1], v[i + 2], v[i + 5]);
      i += 6;
      continue;
    }
    if (!AccelOutsideClip(s.clip, v[i], v[i + 1], v[i + 2])) softraster::Triangle(s, v[i], v[i + 1], v[i + 2]);
    i += 3;
  }
  ++m_stats.drawCalls;
}

void CAccelDrawing_DirectX7::RasterBlits(const BlitRecord* blits, int count) {
  // Plain blits one after another are drawn a band of rows at a time, each of them over a
  // band before the next band, so that the target's rows stay in the cache from one layer
  // to the next (the frame's back texture, then the surfaces over it). A plain blit's pixel
  // depends on its own destination pixel alone: the pixels are those of one blit after
  // another. Any other blit draws whole, after the ones before it.
  constexpr int kGroup = 64, kBandRows = 32;
  // The two arrays run in parallel: states[k] belongs to plans[k]. Each blit keeps its own state,
  // so a later change of texture or alpha source does not reach the blits already planned.
  RasterState states[kGroup];
  softraster::BlitPlan plans[kGroup];
  // The row range starts inside out, so the first plan's rows replace both values. If no plan has
  // any rows, top stays above bottom and the band loop does not run.
  int planned = 0, top = INT32_MAX, bottom = INT32_MIN;
  const auto drawPlanned = [&] {
    if (planned == 1) {
      softraster::DrawTexturedBlit(states[0], plans[0], plans[0].y0, plans[0].y1);
    } else if (!softraster::DrawTexturedBlitsTogether(states, plans, planned)) {
      // Covers the rows of all plans together. Rows 10 to 80 give bands starting at 10, 42 and 74,
      // and within a band the blits keep their queue order, so later ones still land on top.
      for (int band = top; band < bottom; band += kBandRows)
        for (int k = 0; k < planned; ++k) softraster::DrawTexturedBlit(states[k], plans[k], band, band + kBandRows);
    }
    planned = 0;
    top = INT32_MAX, bottom = INT32_MIN;
  };
  for (int i = 0; i < count; ++i) {
    const BlitRecord& b = blits[i];
    // A source of 0 keeps the current setting. Any other valid one stays in force after this blit,
    // also for later drawing.
    if (b.alphaSource != 0) SetAlphaSourceForTextures(b.alphaSource);
    // The state is taken between binding and unbinding, so it keeps this blit's texture after
    // m_texture is null again. A blit without a texture uses whatever is bound at that moment.
    if (b.texture) m_texture = b.texture;
    const RasterState s = State(m_texture);
    ++m_stats.drawCalls;
    if (b.texture) m_texture = nullptr;
    softraster::BlitPlan plan;
    // (A blit that reads the target it draws on goes whole, in its turn.)
    if (s.texture != s.target && softraster::PlanTexturedBlit(s, b.corners, plan)) {
      // The arrays hold kGroup blits, so a full group is drawn before the next one is stored.
      if (planned == kGroup) drawPlanned();
      states[planned] = s;
      plans[planned++] = plan;
      if (plan.y0 < plan.y1) top = std::min(top, plan.y0), bottom = std::max(bottom, plan.y1);
      continue;
    }
    // The blits planned so far come earlier in the queue and must be on the target before this
    // one, which may overlap them or read the target's pixels.
    drawPlanned();
    softraster::TexturedQuad(s, b.corners[0], b.corners[1], b.corners[2], b.corners[3]);
  }
  drawPlanned();
}

// ---- points ----

void CAccelDrawing_DirectX7::AddPoint(DPoint p, uint32_t colour) {
  if (!m_created) {  // the point buffer is the device's
    LogMessage("Points: Failed to lock points vertex buffer\n");
    return;
  }
  // The list is cleared even after DrawPoints because a failed scene leaves the points in place.
  // Without that, a device that cannot draw would let the list grow without limit.
  if (static_cast<int>(m_points.size()) >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  ColourVertex v = Vertex(static_cast<float>(p.x), static_cast<float>(p.y), colour);
  v.rhw = 0.f;
  m_points.push_back(v);
}

// Makes room for the whole group first, so that the points stay together in one batch. One call
// takes at most kPointCapacity points, and any beyond that are left out.
void CAccelDrawing_DirectX7::AddPoints(const DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0) return;
  if (!m_created) {
    LogMessage("Points: Failed to lock points vertex buffer\n");
    return;
  }
  count = std::min(count, kPointCapacity);
  if (static_cast<int>(m_points.size()) + count >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  for (int i = 0; i < count; ++i) AddPoint(points[i], colour);
}

// Works like the version with one colour, but reads a colour for each point, so both arrays need
// at least count entries.
void CAccelDrawing_DirectX7::AddPoints(const DPoint* points, int count, const uint32_t* colours) {
  if (!points || !colours || count <= 0) return;
  if (!m_created) {
    LogMessage("Points: Failed to lock point vertex buffer\n");
    return;
  }
  count = std::min(count, kPointCapacity);
  if (static_cast<int>(m_points.size()) + count >= kPointCapacity) {
    DrawPoints();
    m_points.clear();
  }
  for (int i = 0; i < count; ++i) AddPoint(points[i], colours[i]);
}

// If the scene cannot be opened the points stay queued for another try. There is no recording
// branch here, as RecordBatches deals with lines, triangles and blits.
bool CAccelDrawing_DirectX7::DrawPoints() {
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

bool CAccelDrawing_DirectX7::EnsureLineRoom(int vertices) {
  // Flushes when the batch has reached its nominal capacity or the new vertices would pass the
  // spare room, then tells whether they fit. The spare must match the array in use, hence the two
  // values. With a capacity of 100, a line pushed at 98 fills the batch to 100 and the next one
  // causes a flush first.
  if (!m_lines) return false;
  const int spare = m_recording && m_recording->lines.recorded ? kRecordSpare : kLineSpare;
  if (m_lineCount >= m_lineCapacity || m_lineCount + vertices > m_lineCapacity + spare) DrawLines();
  return m_lineCount + vertices <= m_lineCapacity + spare;  // a failed flush drops the new line
}

// Stores both ends or neither. That keeps the count even, which RasterLines relies on when it
// pairs the vertices.
void CAccelDrawing_DirectX7::PushLine(const ColourVertex& a, const ColourVertex& b) {
  if (!EnsureLineRoom(2)) return;
  m_lines[m_lineCount++] = a;
  m_lines[m_lineCount++] = b;
}

void CAccelDrawing_DirectX7::AddLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  PushLine(Vertex(float(x1), float(y1), colour), Vertex(float(x2), float(y2), colour));
}

void CAccelDrawing_DirectX7::AddLine(DPoint p1, DPoint p2, uint32_t colour1, uint32_t colour2) {
  PushLine(Vertex(float(p1.x), float(p1.y), colour1), Vertex(float(p2.x), float(p2.y), colour2));
}

// Builds the thickness from parallel lines one pixel apart, placed alternately on either side of
// the given one. A thickness of 0 or less draws nothing.
void CAccelDrawing_DirectX7::AddThickLine(int x1, int y1, int x2, int y2, int thickness, uint32_t colour) {
  if (thickness <= 0) return;
  // This is the change in x for each step in y, the inverse of the usual slope. The two cases that
  // need no division get fixed values: 0 for a vertical line and 999 for a horizontal one, which
  // only has to lie outside -1 to 1.
  double slope;
  if (x1 == x2)
    slope = 0;
  else if (y1 == y2)
    slope = 999;
  else
    slope = double(x2 - x1) / double(y2 - y1);
  // Lines nearer to vertical are thickened sideways and the others up and down, since a shift
  // along the line's own direction would add little width. An exact diagonal has a slope of 1 or
  // -1 and is shifted in y.
  const bool steep = slope == 0 || (slope > -1 && slope < 1);
  for (int i = 1; i <= thickness; ++i) {
    // The offsets run 0, 1, -1, 2, -2 and so on. Thickness 3 covers -1 to 1, while thickness 4
    // covers -1 to 2, so an even thickness has its extra line on the positive side.
    const int k = (i % 2 == 1) ? -(i - 1) / 2 : i / 2;
    if (steep)
      AddLine(x1 + k, y1, x2 + k, y2, colour);
    else
      AddLine(x1, y1 + k, x2, y2 + k, colour);
  }
}

void CAccelDrawing_DirectX7::AddQuadOutline(DPointF p1, DPointF p2, DPointF p3, DPointF p4, uint32_t colour) {
  const DPointF p[4] = {p1, p2, p3, p4};
  // The remainder takes the last side from the fourth corner back to the first.
  for (int i = 0; i < 4; ++i)
    PushLine(Vertex(p[i].x, p[i].y, colour), Vertex(p[(i + 1) % 4].x, p[(i + 1) % 4].y, colour));
}

// The sides run head to tail, so each corner is the start of one line. They lie on the right and
// bottom coordinates themselves: for a rectangle from 0 to 10, the far sides are at column 10 and
// row 10.
void CAccelDrawing_DirectX7::AddRectangleOutline(const DRect& r, uint32_t colour) {
  AddLine(r.left, r.top, r.right, r.top, colour);
  AddLine(r.right, r.top, r.right, r.bottom, colour);
  AddLine(r.right, r.bottom, r.left, r.bottom, colour);
  AddLine(r.left, r.bottom, r.left, r.top, colour);
}

// Here c is the corner the outline starts from, and w and h are added to it, so the far sides lie
// at c.x + w and c.y + h.
void CAccelDrawing_DirectX7::AddRectangleOutline(DPoint c, int w, int h, uint32_t colour) {
  AddLine(c.x, c.y, c.x + w, c.y, colour);
  AddLine(c.x + w, c.y, c.x + w, c.y + h, colour);
  AddLine(c.x + w, c.y + h, c.x, c.y + h, colour);
  AddLine(c.x, c.y + h, c.x, c.y, colour);
}

// Joins each point to the next and the last to the first, so callers need not repeat the first
// point. Two points give the same line in both directions, and a single point gives a line of no
// length.
void CAccelDrawing_DirectX7::AddPolygonOutline(const DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0) return;
  for (int i = 0; i + 1 < count; ++i) AddLine(points[i], points[i + 1], colour);
  AddLine(points[count - 1], points[0], colour);
}

// An empty batch succeeds without a scene. While recording nothing is drawn: RecordBatches stores
// the state of all kinds, not just the lines. If the scene fails, the batch is kept for the next
// flush.
bool CAccelDrawing_DirectX7::DrawLines() {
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

bool CAccelDrawing_DirectX7::DrawLineStrip(DPoint* points, int count, uint32_t colour) {
  if (!points || count <= 0 || count > kStripCapacity) return false;
  std::vector<uint32_t> colours(static_cast<size_t>(count), colour);
  return DrawLineStrip(points, count, colours.data());
}

// Draws at once instead of queueing, so lines added earlier and not yet flushed end up on top of
// the strip. A single point is accepted but gives no line.
bool CAccelDrawing_DirectX7::DrawLineStrip(DPoint* points, int count, const uint32_t* colours) {
  if (!points || !colours || count <= 0 || count > kStripCapacity) return false;
  // This writes to the caller's own array and is not undone, so a strip passed in a second time
  // has its last point moved a second time.
  points[count - 1].x += 1;  // so that the strip's own last pixel is drawn
  if (!m_created) {  // the strip buffer is the device's
    LogMessage("Points: Failed to lock line strip vertex buffer\n");
    return false;
  }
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

bool CAccelDrawing_DirectX7::EnsureTriangleRoom(int vertices) {
  // The triangle counterpart of EnsureLineRoom. The spare matters when the capacity is not a
  // multiple of 3: with 100, a triangle pushed at 99 ends at 102, beyond the nominal limit but
  // inside the allocation.
  if (!m_triangles) return false;
  const int spare = m_recording && m_recording->triangles.recorded ? kRecordSpare : kTriangleSpare;
  if (m_triangleCount >= m_triangleCapacity || m_triangleCount + vertices > m_triangleCapacity + spare)
    DrawTriangles();
  return m_triangleCount + vertices <= m_triangleCapacity + spare;
}

// Stores all three corners or none, so the batch stays a whole number of triangles and
// RasterTriangles cannot join corners of different ones.
void CAccelDrawing_DirectX7::PushTriangle(const ColourVertex& a, const ColourVertex& b, const ColourVertex& c) {
  if (!EnsureTriangleRoom(3)) return;
  m_triangles[m_triangleCount++] = a;
  m_triangles[m_triangleCount++] = b;
  m_triangles[m_triangleCount++] = c;
}

void CAccelDrawing_DirectX7::AddTriangle(DVertex3 a, DVertex3 b, DVertex3 c, uint32_t ca, uint32_t cb, uint32_t cc) {
  PushTriangle(Vertex(a.x, a.y, ca, a.z), Vertex(b.x, b.y, cb, b.z), Vertex(c.x, c.y, cc, c.z));
}

void CAccelDrawing_DirectX7::AddTriangle(DPoint a, DPoint b, DPoint c, uint32_t ca, uint32_t cb, uint32_t cc) {
  PushTriangle(Vertex(float(a.x), float(a.y), ca), Vertex(float(b.x), float(b.y), cb),
               Vertex(float(c.x), float(c.y), cc));
}

// The vertex order matters: both triangles start at the top left and share the bottom right
// corner, the pattern that RasterTriangles turns into one quad.
void CAccelDrawing_DirectX7::FilledRectangle(const DRect& r, uint32_t colour) {
  const DPoint tl{r.left, r.top}, tr{r.right, r.top}, br{r.right, r.bottom}, bl{r.left, r.bottom};
  AddTriangle(tl, tr, br, colour);
  AddTriangle(tl, br, bl, colour);
}

// Shared corners are passed with the same colour in both triangles. They therefore compare equal
// in RasterTriangles, and the four colours are spread over a single quad.
void CAccelDrawing_DirectX7::FilledQuad(DPoint p1, DPoint p2, DPoint p3, DPoint p4, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4) {
  AddTriangle(p1, p2, p3, c1, c2, c3);
  AddTriangle(p1, p3, p4, c1, c3, c4);
}

void CAccelDrawing_DirectX7::FilledOutLineRectangle(const DRect& r, uint32_t fill, uint32_t border) {
  // The border and the fill take 12 vertices, two rectangles of two triangles each. The batch is
  // flushed beforehand if that many would not fit even with the spare.
  if (m_triangles && m_triangleCount + 12 > m_triangleCapacity + kTriangleSpare) DrawTriangles();
  FilledRectangle(r, border);
  // The fill must come after the border, because it is painted over it and leaves one pixel of
  // border on each side: a rectangle from 0 to 10 is filled from 1 to 9.
  FilledRectangle(DRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, fill);
}

// Expects the corners in the order top left, top right, bottom right, bottom left, since each is
// moved one pixel inwards on that assumption. The points are references, so the caller's corners
// are left at the inner quad after the call.
void CAccelDrawing_DirectX7::FilledOutLineQuad(DPoint& p1, DPoint& p2, DPoint& p3, DPoint& p4, uint32_t fill, uint32_t border) {
  FilledQuad(p1, p2, p3, p4, border);
  p1.x += 1, p1.y += 1;
  p2.x -= 1, p2.y += 1;
  p3.x -= 1, p3.y -= 1;
  p4.x += 1, p4.y -= 1;
  FilledQuad(p1, p2, p3, p4, fill);
}

// Works as DrawLines does: a recording stores all kinds, and a failed scene keeps the batch.
bool CAccelDrawing_DirectX7::DrawTriangles() {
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

// Draws the caller's vertices at once and leaves the device's own batch alone, so triangles queued
// earlier appear over these when they are flushed. No vertices, or a null pointer, counts as
// success.
bool CAccelDrawing_DirectX7::DrawTriangleList(const ColourVertex* vertices, int count) {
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

void CAccelDrawing_DirectX7::TexturedQuad(const TexturedVertex c[4], const SurfaceMemory* texture) {
  // With a null texture the quad is drawn with whatever m_texture is already bound.
  if (texture) m_texture = texture;
  if (const int res = BeginScene(); res != 0) {
    LogMessage("TexturedRectangle: Failed to Begin Scene.  Error = %d\n", res);
    return;
  }
  const RasterState s = State(m_texture);
  softraster::TexturedQuad(s, c[0], c[1], c[2], c[3]);
  ++m_stats.drawCalls;
  // Unbinds only what this call bound, so a texture set beforehand is still there after a call
  // that passed null.
  if (texture) m_texture = nullptr;
  EndScene();
}

namespace {
// Corners top-left, top-right, bottom-right, bottom-left with the texture coordinates of
// the top-left and bottom-right corners spread over them.
void Corners(TexturedVertex out[4], const DPoint p[4], uint32_t colour, DPointF uv0, DPointF uv1) {
  // In this corner order u changes between the first and second corner and v between the second
  // and third. That is why the two tables differ although both hold each value twice.
  const float us[4] = {uv0.x, uv1.x, uv1.x, uv0.x}, vs[4] = {uv0.y, uv0.y, uv1.y, uv1.y};
  for (int i = 0; i < 4; ++i) {
    out[i] = TexturedVertex{};
    out[i].x = float(p[i].x);
    out[i].y = float(p[i].y);
    out[i].diffuse = colour;
    out[i].u = us[i];
    out[i].v = vs[i];
  }
}
}  // namespace

// Coordinates from 0 to 1 spread the whole texture over the rectangle, whatever its size in
// pixels.
void CAccelDrawing_DirectX7::TexturedRectangle(const DRect& r, const SurfaceMemory* texture, uint32_t colour) {
  TexturedRectangle(r, texture, colour, DPointF{0, 0}, DPointF{1, 1});
}

void CAccelDrawing_DirectX7::TexturedRectangle(const DRect& r, const SurfaceMemory* texture, uint32_t colour,
                                               DPointF uv0, DPointF uv1) {
  TexturedRectangle(DPoint{r.left, r.top}, DPoint{r.right, r.top}, DPoint{r.right, r.bottom},
                    DPoint{r.left, r.bottom}, texture, colour, uv0, uv1);
}

void CAccelDrawing_DirectX7::TexturedRectangle(DPoint p1, DPoint p2, DPoint p3, DPoint p4,
                                               const SurfaceMemory* texture, uint32_t colour, DPointF uv0,
                                               DPointF uv1) {
  const DPoint p[4] = {p1, p2, p3, p4};
  TexturedVertex corners[4];
  Corners(corners, p, colour, uv0, uv1);
  TexturedQuad(corners, texture);
}

void CAccelDrawing_DirectX7::TexturedRectangle(DPoint p1, DPoint p2, DPoint p3, DPoint p4,
                                               const SurfaceMemory* texture, uint32_t colour) {
  TexturedRectangle(p1, p2, p3, p4, texture, colour, DPointF{0, 0}, DPointF{1, 1});
}

bool CAccelDrawing_DirectX7::QueueTextureBlt(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1,
                                    float tv1, int alphaSource, float angle, uint32_t colour) {
  // The edges move back half a pixel because pixel centres lie on whole coordinates. A destination
  // from 10 to 20 becomes 9.5 to 19.5 and covers the centres 10 to 19. With a texture 10 wide, the
  // centre of its first texel, 0.5, then falls exactly on column 10, so an unscaled blit copies
  // texels without blending neighbours.
  const float left = float(dest.left) - 0.5f, top = float(dest.top) - 0.5f;
  const float right = float(dest.right) - 0.5f, bottom = float(dest.bottom) - 0.5f;
  if (!m_blits) return false;
  // While blits are being recorded this doubles the buffer instead of emptying it, and the storage
  // may move. The record's address must therefore be taken after this call and not before.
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
    // The centre is worked out from the corners before any of them is moved, in double precision
    // to keep rounding small.
    const double cx = (double(b.corners[0].x) + b.corners[1].x) / 2, cy = (double(b.corners[0].y) + b.corners[2].y) / 2;
    const double c = std::cos(double(angle)), s = std::sin(double(angle));
    for (TexturedVertex& v : b.corners) {
      // Turns each corner about the centre by an angle in radians. Since y grows downwards, a
      // positive angle turns clockwise on the screen: at a quarter turn, a point 5 to the right of
      // the centre moves to 5 below it.
      const double dx = v.x - cx, dy = v.y - cy;
      v.x = static_cast<float>(cx + dx * c - dy * s);
      v.y = static_cast<float>(cy + dx * s + dy * c);
    }
  }
  // The record keeps a plain pointer, so the texture's surface has to stay alive until the batch
  // is drawn. For a recorded blit that means until the last DrawGivenBuffer that uses it.
  b.texture = texture.Surface().get();
  b.alphaSource = alphaSource;
  ++m_blitCount;
  return true;
}

bool CAccelDrawing_DirectX7::QueueTextureBlt(const DTexture& texture, const DRect& dest, const DRect& src, int alphaSource,
                                    float angle, uint32_t colour) {
  // Source pixels become fractions of the texture, so column 16 of a texture 64 wide is 0.25. The
  // lower limit of 1 prevents a division by zero when the texture has no size.
  const float w = float(std::max(1, texture.Width())), h = float(std::max(1, texture.Height()));
  return QueueTextureBlt(texture, dest, src.left / w, src.top / h, src.right / w, src.bottom / h, alphaSource, angle,
                         colour);
}

// The destination takes the size of the source rectangle, so the texels are drawn one to one.
bool CAccelDrawing_DirectX7::QueueTextureBlt(const DTexture& texture, int x, int y, const DRect& src, int alphaSource,
                                    float angle, uint32_t colour) {
  return QueueTextureBlt(texture, DRect{x, y, x + src.Width(), y + src.Height()}, src, alphaSource, angle, colour);
}

bool CAccelDrawing_DirectX7::QueueTextureBlt(const DTexture& texture, int x, int y, int alphaSource, float angle,
                                    uint32_t colour) {
  return QueueTextureBlt(texture, DRect{x, y, x + texture.Width(), y + texture.Height()}, 0.f, 0.f, 1.f, 1.f,
                         alphaSource, angle, colour);
}

// Draws the queued blits in their queue order. As with lines and triangles, a failed scene leaves
// them queued, and QueueTextureBlt then has no room for another once the batch is full.
bool CAccelDrawing_DirectX7::BltTexture() {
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

// Draws everything in one scene and in a fixed order of points, triangles, lines and blits,
// whatever order they were added in. Callers that need a line under a triangle must flush between
// the two. If the scene fails, nothing is removed from the batches.
bool CAccelDrawing_DirectX7::DrawAll() {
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

void CAccelDrawing_DirectX7::BeginRecording(RecordedPrimitives& buffers) {
  // From here until RestoreRenderTarget the batches live in the caller's object. It must outlive
  // the recording, and its buffers must not be resized from outside, because the batch pointers
  // lead into them.
  m_recording = &buffers;
  auto prepare = [](auto& kind, int defaultCapacity, auto*& data, int& count, int& capacity, auto* own) {
    // A kind that is not recorded goes back to the device's own array, if there is one, and
    // RecordBatches later drops its contents.
    if (!kind.recorded) {
      data = own;
      count = 0;
      return;
    }
    // Repairs the stored values before they are used: the capacity is raised to at least the
    // default and the count is brought within it. The buffer is then sized with the spare that the
    // room checks count on. Recording goes on after the primitives already counted, so a caller
    // who wants a fresh list must set the count to 0 first.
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

// The flush used while recording. Recorded primitives stay where they are and the running count is
// not reset, so later ones are added behind them. It requires m_recording to be set, which its
// callers test.
void CAccelDrawing_DirectX7::RecordBatches() {
  RecordedPrimitives& r = *m_recording;
  auto record = [](auto& kind, auto*& data, int& count, int& capacity, bool isBlit, AccelStats& stats) {
    if (!kind.recorded) {
      count = 0;  // not recorded: dropped
      return;
    }
    if (count > 0) {
      // A full buffer is doubled so that the primitive which caused the flush finds room: a
      // capacity of 1000 becomes 2000, with 2010 elements allocated. The resize may move the
      // storage, so the batch pointer has to be fetched again or the next push would write to
      // freed memory.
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

// Draws recorded primitives on the current target without changing them, so the same recording can
// be drawn again. The order is triangles, lines, blits, the same as in DrawAll.
bool CAccelDrawing_DirectX7::DrawGivenBuffer(const RecordedPrimitives& buffers) {
  // The count is limited to the elements the buffer really holds, and a kind that was not recorded
  // counts as empty.
  const int tri = buffers.triangles.recorded ? std::min<int>(buffers.triangles.count, int(buffers.triangles.buffer.size())) : 0;
  const int lines = buffers.lines.recorded ? std::min<int>(buffers.lines.count, int(buffers.lines.buffer.size())) : 0;
  const int blits = buffers.blits.recorded ? std::min<int>(buffers.blits.count, int(buffers.blits.buffer.size())) : 0;
  if (tri == 0 && lines == 0 && blits == 0) return true;
  if (BeginScene() != 0) {
    LogMessage("DrawPoints: Failed to Begin Scene\n");
    return false;
  }
  // Of 150000 vertices the pieces are 65535, 65535 and 18930. RasterTriangles looks for quads
  // within one piece, so a rectangle whose two triangles fall on either side of a cut is drawn as
  // separate triangles.
  for (int first = 0; first < tri; first += kTrianglePiece) {
    const int n = std::min(kTrianglePiece, tri - first);
    RasterTriangles(buffers.triangles.buffer.data() + first, n);
    if (m_stats.pieces.size() < AccelStats::kPieceRecords) m_stats.pieces.push_back(n);
  }
  for (int first = 0; first < lines; first += kLinePiece) {
    const int n = std::min(kLinePiece, lines - first);
    RasterLines(buffers.lines.buffer.data() + first, n);
    if (m_stats.pieces.size() < AccelStats::kPieceRecords) m_stats.pieces.push_back(n);
  }
  RasterBlits(buffers.blits.buffer.data(), blits);
  EndScene();
  return true;
}

// Draws at once from the caller's arrays, past the batch. Indices are taken in threes, and one or
// two left over at the end are ignored.
bool CAccelDrawing_DirectX7::DrawIndexedTriangleList(const ColourVertex* vertices, int vertexCount, const uint16_t* indices,
                                            int indexCount) {
  if (!vertices || !indices || indexCount <= 0) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("DrawIndexedTriangleList: Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  // An index past the vertices would read outside the caller's array: that triangle is skipped.
  const RasterState s = State(nullptr);
  // Tests all three indices of the triangle starting at i. They are unsigned, so an upper limit is
  // enough.
  const auto valid = [&](int i) {
    return indices[i] < vertexCount && indices[i + 1] < vertexCount && indices[i + 2] < vertexCount;
  };
  for (int i = 0; i + 2 < indexCount;) {
    if (!valid(i)) {
      i += 3;
      continue;
    }
    // A rectangle given as two triangles on a diagonal, (a, b, c) then (a, c, d), goes as one quad.
    const ColourVertex &a = vertices[indices[i]], &b = vertices[indices[i + 1]], &c = vertices[indices[i + 2]];
    // Comparing indices is sufficient here, as equal indices mean the same vertex. The indices 0,
    // 1, 2, 0, 2, 3 become the quad 0, 1, 2, 3. If the second triangle has an index out of range,
    // the first is drawn alone and the second skipped on the next turn.
    if (i + 5 < indexCount && valid(i + 3) && indices[i + 3] == indices[i] && indices[i + 4] == indices[i + 2]) {
      const ColourVertex& d = vertices[indices[i + 5]];
      if (!AccelOutsideClip(s.clip, a, b, c, d)) softraster::ColourQuad(s, a, b, c, d);
      i += 6;
      continue;
    }
    if (!AccelOutsideClip(s.clip, a, b, c)) softraster::Triangle(s, a, b, c);
    i += 3;
  }
  ++m_stats.drawCalls;
  EndScene();
  return true;
}

void CAccelDrawing_DirectX7::ClippedRectangle(const DRect&, uint32_t, int) {
  LogMessage("CAccelDrawing_DirectX7::ClippedRectangle - not implemented");
}

// Draws the texture over the whole viewport through the device's matrices. The projection, the
// world matrix and the blending flag it sets stay changed after the call, even when the scene
// fails.
bool CAccelDrawing_DirectX7::RenderBlt(const DTexture& texture, int /*ignored*/) {
  if (!texture.Surface()) return false;
  const float w = float(texture.Width()), h = float(texture.Height());
  // Six lit vertices over the unit square, scaled to the texture's size and moved half a
  // texel so that texel centres fall on pixel centres, projected onto the viewport.
  struct Lit {
    float x, y, u, v;
  };
  const Lit quad[6] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {1, -1, 1, 1}, {-1, 1, 0, 0}, {1, -1, 1, 1}, {-1, -1, 0, 1}};
  m_projection = DMatrix::OrthoLH(w, h, 0.f, 100.f);
  // The shift follows the scaling, so it is half a texel and not half the quad. With a texture and
  // a viewport both 200 wide and no view transform, the quad's left and right edges come out at
  // -0.5 and 199.5, which centres texel 0 on column 0.
  m_world = DMatrix::Scaling(w / 2, h / 2, 1.f) * DMatrix::Translation(-0.5f, 0.5f, 0.f);
  m_alphaBlend = false;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("CAccelDrawing_DirectX7::RenderBlt - Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  const DMatrix transform = m_world * m_view * m_projection;
  TexturedVertex v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = Project(transform, quad[i].x, quad[i].y, 0.f);
    v[i].diffuse = 0xFFFFFFFF;
    v[i].u = quad[i].u;
    v[i].v = quad[i].v;
  }
  // The texture's colour alone (not times the diffuse colour); alpha from the alpha source.
  RasterState s = State(texture.Surface().get());
  s.textureColourOnly = true;
  softraster::TexturedTriangle(s, v[0], v[1], v[2]);
  softraster::TexturedTriangle(s, v[3], v[4], v[5]);
  ++m_stats.drawCalls;
  EndScene();
  return true;
}

// Turns a point into target coordinates: transform, divide by w, then map -1 to 1 onto the
// viewport. In a viewport from 0 to 200, a clip x of 0 lands on 100. The y axis is reversed
// because clip space grows upwards and rows grow downwards.
TexturedVertex CAccelDrawing_DirectX7::Project(const DMatrix& transform, float x, float y, float z) const {
  double clip[4];
  transform.Apply(x, y, z, clip);
  // A w of 0 is treated as 1, so the divisions below cannot be by zero.
  const double w = clip[3] != 0 ? clip[3] : 1.0;
  TexturedVertex out;
  out.x = static_cast<float>(m_viewport.left + (1.0 + clip[0] / w) * m_viewport.Width() / 2.0);
  out.y = static_cast<float>(m_viewport.top + (1.0 - clip[1] / w) * m_viewport.Height() / 2.0);
  // Scales depth into the viewport's own range, so a range of 0.5 to 1 puts a clip depth of 0 at
  // 0.5.
  out.z = static_cast<float>(m_minZ + clip[2] / w * (double(m_maxZ) - m_minZ));
  out.rhw = static_cast<float>(1.0 / w);
  return out;
}

// Converts one stored vertex to the form the rasteriser takes. Formats with an rhw are already in
// target coordinates and ignore the transform, while the others go through Project. The index is
// not checked here, so callers must have tested the range first.
TexturedVertex CAccelDrawing_DirectX7::TargetVertex(const DVertexBuffer& buffer, int index,
                                                    const DMatrix& transform) const {
  const unsigned char* at = buffer.Data() + static_cast<size_t>(index) * buffer.Stride();
  TexturedVertex out;
  switch (buffer.Format()) {
    case kFvfXyzRhwDiffuse: {
      ColourVertex c;
      // Copied byte by byte, because the buffer is raw memory with a stride of its own and reading
      // it through a typed pointer would assume an alignment and type it may not have.
      std::memcpy(&c, at, sizeof c);
      out.x = c.x, out.y = c.y, out.z = c.z, out.rhw = c.rhw, out.diffuse = c.colour;
      break;
    }
    case kFvfTexturedVertex:
      std::memcpy(&out, at, sizeof out);
      break;
    case kFvfXyzDiffuse: {
      DXyzVertex c;
      std::memcpy(&c, at, sizeof c);
      out = Project(transform, c.x, c.y, c.z);
      out.diffuse = c.colour;
      break;
    }
    case kFvfLitVertex: {
      DLitVertex c;
      std::memcpy(&c, at, sizeof c);
      out = Project(transform, c.x, c.y, c.z);
      out.diffuse = c.diffuse;
      out.specular = c.specular;
      out.u = c.u;
      out.v = c.v;
      break;
    }
    // A format not listed gives a default vertex.
    default:
      break;
  }
  return out;
}

void CAccelDrawing_DirectX7::RasterPrimitives(DPrimitiveType type, const TexturedVertex* v, int count,
                                              const SurfaceMemory* texture) {
  const RasterState s = State(texture);
  // Points and lines are drawn untextured, so only position and diffuse colour are kept for them.
  auto colour = [](const TexturedVertex& t) {
    ColourVertex c;
    c.x = t.x, c.y = t.y, c.z = t.z, c.rhw = t.rhw, c.colour = t.diffuse;
    return c;
  };
  switch (type) {
    case kPointList:
      for (int i = 0; i < count; ++i) softraster::Point(s, colour(v[i]));
      break;
    case kLineList:
      for (int i = 0; i + 1 < count; i += 2) softraster::Line(s, colour(v[i]), colour(v[i + 1]));
      break;
    case kLineStrip:
      for (int i = 0; i + 1 < count; ++i) softraster::Line(s, colour(v[i]), colour(v[i + 1]));
      break;
    case kTriangleList:
      // Lists take separate groups of vertices, while strips advance by one and share them: 6
      // vertices make 2 triangles in a list and 4 in a strip. The loop limits ignore an incomplete
      // primitive at the end.
      for (int i = 0; i + 2 < count; i += 3) softraster::TexturedTriangle(s, v[i], v[i + 1], v[i + 2]);
      break;
    case kTriangleStrip:
      for (int i = 0; i + 2 < count; ++i) softraster::TexturedTriangle(s, v[i], v[i + 1], v[i + 2]);
      break;
    case kTriangleFan:
      // Each triangle of a fan uses the first vertex: four vertices give 0, 1, 2 and 0, 2, 3.
      for (int i = 1; i + 1 < count; ++i) softraster::TexturedTriangle(s, v[0], v[i], v[i + 1]);
      break;
  }
  ++m_stats.drawCalls;
}

// Draws count vertices from first with the bound texture and the present matrices. An empty
// request or a buffer that was not created counts as success.
bool CAccelDrawing_DirectX7::DrawVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first, int count,
                                              int /*ignored*/) {
  if (count <= 0 || !buffer.IsCreated()) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("CAccelDrawing_DirectX7::DrawVertexBuffer - Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  // A range reaching past the buffer, or a primitive type there is not, is refused as
  // the device refuses it; nothing outside the buffer is read.
  if (first < 0 || count > buffer.VertexCount() - first || type < kPointList || type > kTriangleFan) {
    // The range is tested by subtraction, since first + count could overflow. In a buffer of 100,
    // a first of 90 leaves 10, so a count of 20 is refused.
    LogMessage("CAccelDrawing_DirectX7::DrawVertexBuffer - Failed in call to DrawPrimitiveVB.  Error = %d\n",
               kDDERR_INVALIDPARAMS);
    // The scene is open by now, so the refusal must close it as well, or the device lock would
    // stay held.
    EndScene();
    return false;
  }
  const DMatrix transform = m_world * m_view * m_projection;
  std::vector<TexturedVertex> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) v[i] = TargetVertex(buffer, first + i, transform);
  RasterPrimitives(type, v.data(), count, m_texture);
  EndScene();
  return true;
}

bool CAccelDrawing_DirectX7::DrawIndexedVertexBuffer(DPrimitiveType type, const DVertexBuffer& buffer, int first,
                                                     int count, int /*ignored*/, const DIndexBuffer& indices,
                                                     int indexCount) {
  if (count <= 0 || indexCount <= 0 || !buffer.IsCreated()) return true;
  if (const int r = BeginScene(); r != 0) {
    LogMessage("CAccelDrawing_DirectX7::DrawVertexBuffer - Failed to Begin Scene.  Error = %d\n", r);
    return false;
  }
  // Besides the vertex range, the index count is held to the size of an index buffer, because the
  // loops below read that many entries.
  if (!indices.IsCreated() || first < 0 || count > buffer.VertexCount() - first || indexCount > DIndexBuffer::kIndices ||
      type < kPointList || type > kTriangleFan) {
    LogMessage("CAccelDrawing_DirectX7::DrawVertexBuffer - Failed in call to DrawPrimitiveVB.  Error = %d\n",
               kDDERR_INVALIDPARAMS);
    EndScene();
    return false;
  }
  const DMatrix transform = m_world * m_view * m_projection;
  // The whole range is converted once in advance, so a vertex used by several indices is not
  // transformed again for each use.
  std::vector<TexturedVertex> range(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) range[i] = TargetVertex(buffer, first + i, transform);
  // Indices count from the first vertex; one past the range would read outside it, so
  // the primitives that use it are left out.
  const uint16_t* index = indices.Indices();
  std::vector<TexturedVertex> v;
  v.reserve(static_cast<size_t>(indexCount));
  // Vertices that belong together when a list is filtered below. Strips and fans do not reach that
  // loop.
  const int per = type == kPointList ? 1 : (type == kLineList || type == kLineStrip) ? 2 : 3;
  const bool list = type == kPointList || type == kLineList || type == kTriangleList;
  bool bad = false;
  for (int i = 0; i < indexCount; ++i) bad = bad || index[i] >= count;
  if (!bad || !list) {
    if (bad) {  // strips and fans share vertices: one bad index spoils them all
      LogMessage("CAccelDrawing_DirectX7::DrawVertexBuffer - Failed in call to DrawPrimitiveVB.  Error = %d\n",
                 kDDERR_INVALIDPARAMS);
      EndScene();
      return false;
    }
    for (int i = 0; i < indexCount; ++i) v.push_back(range[index[i]]);
  } else {
    // Leaves out whole primitives, because dropping a single vertex would shift all that follow
    // into the wrong groups. With 4 vertices and the triangle indices 0, 1, 2, 0, 9, 3, the second
    // triangle goes and the first is drawn.
    for (int i = 0; i + per <= indexCount; i += per) {
      bool ok = true;
      for (int k = 0; k < per; ++k) ok = ok && index[i + k] < count;
      if (ok)
        for (int k = 0; k < per; ++k) v.push_back(range[index[i + k]]);
    }
  }
  RasterPrimitives(type, v.data(), static_cast<int>(v.size()), m_texture);
  EndScene();
  return true;
}

// Draws with one unit to a pixel, so that the point (left, top) of the buffer's space falls on the
// viewport's corner. This gives a scrolled view without changing the vertices. Vertices stored
// with an rhw are not moved by it, as TargetVertex leaves them untransformed.
bool CAccelDrawing_DirectX7::RenderVertexBufferOrthogonally(DPrimitiveType type, const DVertexBuffer& buffer,
                                                            int first, int count, int ignored, float left,
                                                            float top) {
  const float width = float(m_viewport.Width()), height = float(m_viewport.Height());
  // An empty viewport would give the projection a width or height of zero to divide by, and a
  // scroll position that is not finite would spread to every vertex.
  if (width <= 0 || height <= 0 || !std::isfinite(left) || !std::isfinite(top)) {
    LogMessage("CAccelDrawing_DirectX7::RenderVertexBufferOrthogonally - Failed in SetTransform with error of %d",
               kDDERR_INVALIDPARAMS);
    ReportDirectXResult(kDDERR_INVALIDPARAMS);
    return false;
  }
  // Passing top + height as the bottom edge makes y grow downwards, as rows do. With left at 50
  // and a viewport 300 wide, x 50 falls on the left edge and x 200 in the middle, provided the
  // view matrix adds nothing.
  m_projection = DMatrix::OrthoOffCenterLH(left, left + width, top + height, top, 0.f, 1.f);
  // The scrolled space maps (left, top) to the viewport's corner only with no world
  // transform of its own (a RenderBlt before leaves its own in place).
  m_world = DMatrix::Identity();
  if (!DrawVertexBuffer(type, buffer, first, count, ignored)) {
    LogMessage("CAccelDrawing_DirectX7::RenderVertexBufferOrthogonally - Failed in DrawVertexBuffer");
    return false;
  }
  return true;
}

// Draws one triangle at once with the bound texture. The corners are used as given, without the
// half pixel shift that QueueTextureBlt applies.
void CAccelDrawing_DirectX7::TexturedTriangle(DPoint p1, DPoint p2, DPoint p3, uint32_t colour, DPointF uv1, DPointF uv2,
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
