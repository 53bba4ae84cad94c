#include "gui/draw/DSurface.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "base/SDebug.h"
#include "gui/draw/CAccelDrawing.h"
#include "gui/draw/DTexture.h"
#include "gui/draw/SoftRaster.h"

namespace {
SDebug g_surfaceCreation("Surface Creation", "If enabled there will a debug for each surface created");

std::mutex& SurfaceLock() {
  static std::mutex lock;
  return lock;
}

bool Inside(const DRect& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height;
}

// Copies a rectangle of equal size; colour-keyed pixels (RGB within the key range) are skipped.
void CopyRect(const PixelImage& from, int sx, int sy, PixelImage& to, int dx, int dy, int w, int h,
              const SurfaceMemory* keyed) {
  // Cut to both pictures so that no read or write leaves them.
  if (sx < 0) { dx -= sx; w += sx; sx = 0; }
  if (sy < 0) { dy -= sy; h += sy; sy = 0; }
  if (dx < 0) { sx -= dx; w += dx; dx = 0; }
  if (dy < 0) { sy -= dy; h += dy; dy = 0; }
  w = std::min({w, from.Width() - sx, to.Width() - dx});
  h = std::min({h, from.Height() - sy, to.Height() - dy});
  if (w <= 0 || h <= 0) return;
  for (int y = 0; y < h; ++y) {
    const uint32_t* s = from.Line(sy + y) + sx;
    uint32_t* d = to.Line(dy + y) + dx;
    if (!keyed) {
      std::memmove(d, s, static_cast<size_t>(w) * 4);
      continue;
    }
    const uint32_t low = keyed->key.low & 0xFFFFFF, high = keyed->key.high & 0xFFFFFF;
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = s[x] & 0xFFFFFF;
      if (rgb >= low && rgb <= high) continue;
      d[x] = s[x];
    }
  }
}
}  // namespace

DSurface::DSurface(std::shared_ptr<SurfaceMemory> surface) {
  std::lock_guard<std::mutex> hold(SurfaceLock());
  m_surface = std::move(surface);
}

DSurface::DSurface(const DSurface& other) : CRGB_Functions() {
  std::lock_guard<std::mutex> hold(SurfaceLock());
  m_surface = other.m_surface;
}

DSurface& DSurface::operator=(const DSurface& other) {
  if (this != &other && m_surface != other.m_surface) {
    std::lock_guard<std::mutex> hold(SurfaceLock());
    m_dc.reset();
    m_surface = other.m_surface;
  }
  return *this;
}

DSurface::~DSurface() { ReleaseSurface(); }

void DSurface::SetSurface(std::shared_ptr<SurfaceMemory> surface) {
  std::lock_guard<std::mutex> hold(SurfaceLock());
  if (surface == m_surface) return;
  m_dc.reset();  // the context belongs to the surface let go of
  m_surface = std::move(surface);
}

void DSurface::ReleaseSurface() {
  std::lock_guard<std::mutex> hold(SurfaceLock());
  m_dc.reset();
  m_surface.reset();
  m_locked = false;
}

bool DSurface::CreateSurface(int width, int height, int kind) {
  int depth = GetDisplayDepth();
  const long long size = kind == kAlpha32 ? 4LL * width * height : 1LL * width * (depth / 8) * height;
  if (!HasDirectDraw()) {
    LogMessage("DSurface::CreateSurface - Need a direcct draw device");
    return false;
  }
  ReleaseSurface();
  if (width <= 0 || height <= 0) return false;
  if (kind < 0 || kind > kOverlay) {
    LogMessage("DSurface::CreateSurface - Invalid flag passed to CreateSurface\n");
    return false;
  }
  if (kind == kYuv || kind == kOverlay) {
    // The software display has no YUV or overlay surfaces.
    LogMessage(kind == kYuv ? "DSurface::CreateSurface - CreateSurface YUV (%d,%d) failed\n"
                            : "DSurface::CreateSurface - CreateSurface Overlay (%d,%d) failed\n",
               width, height);
    return false;
  }
  auto memory = std::make_shared<SurfaceMemory>();
  memory->pixels = PixelImage(width, height);
  memory->kind = kind;
  memory->depth = kind == kAlpha32 || depth == 0 ? 32 : depth;
  if (memory->pixels.IsNull()) {
    LogMessage("DSurface::CreateSurface - CreateSurface(%d,%d) failed\n", width, height);
    return false;
  }
  char line[128];
  std::snprintf(line, sizeof line,
                kind == kSystemMemory ? "CreateSurface(%d,%d) allocated in system memory (%d bytes)"
                : kind == kAlpha32    ? "CreateSurface 32bit(%d,%d) created in video memory (%d bytes)"
                                      : "CreateSurface(%d,%d) created in video memory (%d bytes)",
                width, height, static_cast<int>(std::min<long long>(size, INT32_MAX)));
  g_surfaceCreation.Debug("%s", line);
  SetSurface(std::move(memory));
  return true;
}

bool DSurface::BltSurface(const DSurface& source) {
  if (!m_surface || !source.m_surface) return false;
  const int w = std::min(source.Width(), Width()), h = std::min(source.Height(), Height());
  if (w <= 0 || h <= 0) return false;
  CopyRect(source.m_surface->pixels, 0, 0, m_surface->pixels, 0, 0, w, h, nullptr);
  return true;
}

bool DSurface::BltSurface(const DSurface& source, DRect src, int x, int y, bool useColourKey) {
  if (!m_surface || !source.m_surface) return false;
  if (src.IsEmpty()) return true;
  if (x < 0) {
    src.left = -x;
    x = 0;
  }
  if (y < 0) {
    src.top = -y;
    y = 0;
  }
  if (src.IsEmpty()) return true;
  const SurfaceMemory* keyed = useColourKey && source.m_surface->hasKey ? source.m_surface.get() : nullptr;
  CopyRect(source.m_surface->pixels, src.left, src.top, m_surface->pixels, x, y, src.Width(), src.Height(), keyed);
  return true;
}

bool DSurface::BltSurface(const DRect& src, const DSurface& source, const DRect& dst) {
  if (!m_surface || !source.m_surface) return false;
  if (src.IsEmpty() || dst.IsEmpty()) return true;
  if (!Inside(src, source.Width(), source.Height())) {
    LogMessage("DSurface::BltSurface - srcRect not within source surface");
    return false;
  }
  if (!Inside(dst, Width(), Height())) {
    LogMessage("DSurface::BltSurface - dstRect not within destination surface. dstRect(%d, %d, %d, %d), "
               "destSurfaceRect(%d, %d, %d, %d)",
               dst.left, dst.top, dst.right, dst.bottom, 0, 0, Width(), Height());
    return false;
  }
  const PixelImage& from = source.m_surface->pixels;
  PixelImage& to = m_surface->pixels;
  if (src.Width() == dst.Width() && src.Height() == dst.Height()) {
    CopyRect(from, src.left, src.top, to, dst.left, dst.top, src.Width(), src.Height(), nullptr);
    return true;
  }
  // Stretch: each destination pixel takes the source pixel under its centre.
  const int64_t sw = src.Width(), sh = src.Height(), dw = dst.Width(), dh = dst.Height();
  if (from.Bits() == to.Bits()) {
    PixelImage copy = from.Copy();
    DSurface temp(std::make_shared<SurfaceMemory>());
    temp.m_surface->pixels = std::move(copy);
    return BltSurface(src, temp, dst);
  }
  for (int64_t y = 0; y < dh; ++y) {
    const int sy = src.top + static_cast<int>((2 * y + 1) * sh / (2 * dh));
    const uint32_t* s = from.Line(sy);
    uint32_t* d = to.Line(dst.top + static_cast<int>(y)) + dst.left;
    for (int64_t x = 0; x < dw; ++x) d[x] = s[src.left + static_cast<int>((2 * x + 1) * sw / (2 * dw))];
  }
  return true;
}

bool DSurface::DrawBltArray(const BlitRecord* blits, int count) {
  if (!m_surface) return false;
  for (int i = 0; blits && i < count; ++i)
    if (blits[i].surface) BltSurface(blits[i].source, *blits[i].surface, blits[i].dest);
  return true;
}

bool DSurface::BltTexture(const DTexture& texture, int x, int y, int alphaSource, float angle) {
  const DRect dest{x, y, x + texture.Width(), y + texture.Height()};
  return BltTexture(texture, dest, 0.f, 0.f, 1.f, 1.f, alphaSource, angle, 0xFFFFFFFF);
}

bool DSurface::BltTexture(const DTexture& texture, int x, int y, const DRect& s, int alphaSource, float angle) {
  const DRect dest{x, y, x + s.Width(), y + s.Height()};
  const float w = static_cast<float>(std::max(1, texture.Width())), h = static_cast<float>(std::max(1, texture.Height()));
  return BltTexture(texture, dest, s.left / w, s.top / h, s.right / w, s.bottom / h, alphaSource, angle, 0xFFFFFFFF);
}

bool DSurface::BltTexture(const DTexture& texture, const DRect& dest, const DRect& s, int alphaSource, float angle,
                          uint32_t colour) {
  const float w = static_cast<float>(std::max(1, texture.Width())), h = static_cast<float>(std::max(1, texture.Height()));
  return BltTexture(texture, dest, s.left / w, s.top / h, s.right / w, s.bottom / h, alphaSource, angle, colour);
}

bool DSurface::BltTexture(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1, float tv1,
                          int alphaSource, float angle, uint32_t colour) {
  Ptr<CAccelDrawing> accel = GetAccelDrawing();
  if (!accel) return false;
  const int level = accel->SetRenderTarget(*this, nullptr);
  if (level == 0) {
    LogMessage("DSurface::BltTexture - Failed to in SetRenderTarget");
    return false;
  }
  accel->QueueTextureBlt(texture, dest, tu0, tv0, tu1, tv1, alphaSource, angle, colour);
  if (level == 1) accel->BltTexture();
  accel->RestoreRenderTarget();
  return true;
}

bool DSurface::Lock(LockInfo* out) {
  if (!m_surface) return false;
  if (m_surface->lost) {
    ReportDirectXResult(kDDERR_SURFACELOST);
    return false;
  }
  m_locked = true;
  if (out) {
    out->pitch = m_surface->pixels.BytesPerLine();
    out->bits = m_surface->pixels.Bits();
  }
  return true;
}

bool DSurface::Unlock() {
  if (!m_surface) return false;
  m_locked = false;
  return true;
}

bool DSurface::Fill(uint32_t colour, const DRect* rect) {
  if (!m_surface) return false;
  PixelImage& p = m_surface->pixels;
  DRect r = rect ? *rect : DRect{0, 0, p.Width(), p.Height()};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, p.Width());
  r.bottom = std::min(r.bottom, p.Height());
  if (r.IsEmpty()) return true;
  // The colour comes in the surface's own format.
  if (m_surface->depth == 16) colour = UnpackDisplayPixel(colour);
  for (int y = r.top; y < r.bottom; ++y)
    softraster::FillPixels(p.Line(y) + r.left, static_cast<size_t>(r.right - r.left), colour);
  return true;
}

void DSurface::GetRect(DRect& rect) const { rect = DRect{0, 0, Width(), Height()}; }

bool DSurface::SetColourKey(const DColourKey& key) {
  if (!m_surface) return false;
  m_surface->key = key;
  m_surface->hasKey = true;
  return true;
}

bool DSurface::GetColourKey(DColourKey& key) const {
  if (!m_surface || !m_surface->hasKey) return false;
  key = m_surface->key;
  return true;
}

DXResult DSurface::GetDC() {
  if (!m_surface) {
    LogMessage("DSurface::GetDC - Surface not created yet");
    return 0;
  }
  if (m_dc) return 0;
  if (m_surface->lost) return kDDERR_SURFACELOST;
  PixelImage& p = m_surface->pixels;
  m_dc = std::make_unique<PixelImage>(PixelImage::Wrap(p.Bits(), p.Width(), p.Height(), p.BytesPerLine()));
  return 0;
}

DXResult DSurface::ReleaseDC() {
  if (!m_dc) return 0;
  m_dc.reset();
  return 0;
}

DXResult DSurface::IsLost() const { return m_surface && m_surface->lost ? kDDERR_SURFACELOST : 0; }

DXResult DSurface::RestoreIfLost() {
  if (IsLost() != kDDERR_SURFACELOST) return 0;
  m_surface->lost = false;
  return 0;
}
