#include "gui/draw/DTexture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "base/Log.h"
#include "base/SDebug.h"
#include "gui/draw/CAccelDrawing.h"

namespace {
std::mutex& TextureLock() {
  static std::mutex lock;
  return lock;
}
std::atomic<bool> g_powerOfTwo{false};
std::atomic<bool> g_square{false};
std::atomic<PictureReader> g_pictureReader{nullptr};
SDebug g_textureCreation("Texture Creation", "Debug for each texture created", 0, false, false, SDebug::kDefault,
                         SDebug::kSavedOnly);

int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}
}  // namespace

DTexture::DTexture(const DTexture& other) : CRGB_Functions() {
  std::lock_guard<std::mutex> hold(TextureLock());
  m_surface = other.m_surface;
}

DTexture& DTexture::operator=(const DTexture& other) {
  if (this != &other && m_surface != other.m_surface) {
    std::lock_guard<std::mutex> hold(TextureLock());
    m_dc.reset();
    m_surface = other.m_surface;
  }
  return *this;
}

DTexture::~DTexture() { Release(); }

void DTexture::SetDeviceCaps(TextureCaps caps) {
  g_powerOfTwo = caps.powerOfTwo;
  g_square = caps.square;
}

TextureCaps DTexture::GetDeviceCaps() { return TextureCaps{g_powerOfTwo, g_square}; }

void DTexture::Attach(std::shared_ptr<SurfaceMemory> surface) {
  std::lock_guard<std::mutex> hold(TextureLock());
  if (surface == m_surface) return;
  m_dc.reset();
  m_surface = std::move(surface);
}

void DTexture::Release() {
  std::lock_guard<std::mutex> hold(TextureLock());
  m_dc.reset();
  m_surface.reset();
}

void DTexture::SetPictureReader(PictureReader reader) { g_pictureReader = reader; }
PictureReader DTexture::GetPictureReader() { return g_pictureReader; }

bool DTexture::CreateTexture(int width, int height, bool /*videoMemory*/, int format) {
  if (!HasDirectDraw()) {
    LogMessage("DTexture::CreateTexture - Need a direcct draw device");
    return false;
  }
  if (!GetAccelDrawing()) {
    LogMessage("DTexture::CreateTexture - Need a Direct3D device");
    return false;
  }
  Release();
  if (width < 1 || height < 1) return false;
  if (g_powerOfTwo) {
    const int w = NextPowerOfTwo(width), h = NextPowerOfTwo(height);
    if (w != width || h != height)
      LogMessage("Texture dimensions had to be a power of two. New width = %d, new height = %d", w, h);
    width = w;
    height = h;
  }
  if (g_square) {
    LogMessage("DTexture::CreateTexture - Texture dimensions had to be square, yuk!");
    width = height = std::max(width, height);
    LogMessage("\t\tnew width = %d, new height = %d", width, height);
  }
  if (format < 0 || format > 6) {
    LogMessage("DTexture::CreateTexture - format is an unknown pixel format");
    return false;
  }
  if (format >= 5) {  // the software device takes no YUV textures
    LogMessage("DTexture::CreateTexture - Could not find desired format");
    return false;
  }
  auto memory = std::make_shared<SurfaceMemory>();
  memory->pixels = PixelImage(width, height);
  if (memory->pixels.IsNull()) {
    LogMessage("DTexture::CreateTexture - Failed to create texture. Error = %d", static_cast<int>(0x8007000E));
    return false;
  }
  memory->kind = format;
  g_textureCreation.Debug("CreateTexture(%d,%d) created using (%d bytes)memory\n", width, height,
                          static_cast<int>(std::min<long long>(1LL * (GetDisplayDepth() / 8) * width * height,
                                                               INT32_MAX)));
  Attach(std::move(memory));
  return true;
}

bool DTexture::CreateTexture(const PixelImage& bitmap) {
  if (bitmap.IsNull()) return false;
  if (!CreateTexture(bitmap.Width(), bitmap.Height(), true, 4)) return false;
  PixelImage& to = m_surface->pixels;
  for (int y = 0; y < bitmap.Height(); ++y)
    std::memcpy(to.Line(y), bitmap.Line(y), static_cast<size_t>(bitmap.Width()) * 4);
  return true;
}

bool DTexture::CreateSurface(const std::string& fileName, bool videoMemory, int format) {
  if (!GetAccelDrawing()) {
    LogMessage("DTexture::CreateTexture - Need a Direct3D device");
    return false;
  }
  if (fileName.empty()) {
    LogMessage("DTexture::CreateSurface - NULL filnename given");
    return false;
  }
  PixelImage picture;
  const PictureReader reader = g_pictureReader;
  if (!reader || !reader(fileName, picture) || picture.IsNull()) {
    LogMessage("DTexture::CreateTexture - getImageSize failed");
    return false;
  }
  if (!CreateTexture(picture.Width(), picture.Height(), videoMemory, format)) {
    LogMessage("DTexture::CreateTexture - failed to create texture\n");
    return false;
  }
  PixelImage& to = m_surface->pixels;
  for (int y = 0; y < picture.Height(); ++y)
    std::memcpy(to.Line(y), picture.Line(y), static_cast<size_t>(picture.Width()) * 4);
  return true;
}

bool DTexture::Lock(DSurface::LockInfo* out) {
  if (!m_surface) return false;
  DSurface surface(m_surface);
  return surface.Lock(out);
}

bool DTexture::Unlock() { return m_surface != nullptr; }

DXResult DTexture::GetDC() {
  if (!m_surface) {
    LogMessage("DTexture::GetDC - Surface not created yet");
    return 0;
  }
  if (m_dc) return 0;
  if (m_surface->lost) return kDDERR_SURFACELOST;
  PixelImage& p = m_surface->pixels;
  m_dc = std::make_unique<PixelImage>(PixelImage::Wrap(p.Bits(), p.Width(), p.Height(), p.BytesPerLine()));
  return 0;
}

DXResult DTexture::ReleaseDC() {
  m_dc.reset();
  return 0;
}

void DTexture::RestoreIfLost() {
  if (m_surface) m_surface->lost = false;
}

bool DTexture::GetSurfaceDesc(DRect& size) const {
  size = DRect{0, 0, Width(), Height()};
  return m_surface != nullptr;
}

bool DTexture::BltSurface(const DSurface& source) { return DSurface(m_surface).BltSurface(source); }

bool DTexture::BltSurface(const DSurface& source, DRect sourceRect, int x, int y, bool useColourKey) {
  return DSurface(m_surface).BltSurface(source, sourceRect, x, y, useColourKey);
}

bool DTexture::BltSurface(const DRect& sourceRect, const DSurface& source, const DRect& destRect) {
  return DSurface(m_surface).BltSurface(sourceRect, source, destRect);
}

bool DTexture::BltTexture(const DTexture& texture, int x, int y, int alphaSource, float angle) {
  return DSurface(m_surface).BltTexture(texture, x, y, alphaSource, angle);
}

bool DTexture::BltTexture(const DTexture& texture, int x, int y, const DRect& sourceRect, int alphaSource,
                          float angle) {
  return DSurface(m_surface).BltTexture(texture, x, y, sourceRect, alphaSource, angle);
}

bool DTexture::BltTexture(const DTexture& texture, const DRect& destRect, const DRect& sourceRect, int alphaSource,
                          float angle, uint32_t colour) {
  return DSurface(m_surface).BltTexture(texture, destRect, sourceRect, alphaSource, angle, colour);
}

bool DTexture::SetSourceColourKey(const DColourKey& key) {
  if (!m_surface) return false;
  if (m_surface->hasKey && m_surface->key.high == key.high) return true;
  if (!m_surface->hasKey) {
    m_surface->hasKey = true;
    m_surface->key = key;
  }
  // The key colour becomes fully transparent for blending as well as for keyed blits.
  const uint32_t keyColour = key.low | 0xFF000000u;
  PixelImage& p = m_surface->pixels;
  for (int y = 0; y < p.Height(); ++y) {
    uint32_t* line = p.Line(y);
    for (int x = 0; x < p.Width(); ++x)
      if (line[x] == keyColour) line[x] &= 0x00FFFFFFu;
  }
  ++m_keyPasses;
  return true;
}

bool DTexture::Fill(uint32_t colour, const DRect* rect) {
  if (!m_surface) return false;
  DSurface surface(m_surface);
  return surface.Fill(colour, rect);
}

bool DTexture::GetRect(DRect& rect) const {
  rect = DRect{0, 0, Width(), Height()};
  return m_surface != nullptr;
}
