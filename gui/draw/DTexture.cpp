#include "gui/draw/DTexture.h"

#include <atomic>
#include <mutex>

#include "base/Log.h"

namespace {
std::mutex& TextureLock() {
  static std::mutex lock;
  return lock;
}
std::atomic<bool> g_powerOfTwo{false};
std::atomic<bool> g_square{false};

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
  if (surface != m_surface) m_surface = std::move(surface);
}

void DTexture::Release() {
  std::lock_guard<std::mutex> hold(TextureLock());
  m_surface.reset();
}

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
  Attach(std::move(memory));
  return true;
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
