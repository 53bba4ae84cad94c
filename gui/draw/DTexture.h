// One texture: a surface the drawing device draws from, in the sizes the device takes.
// No Qt here.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/draw/DSurface.h"

/// What the drawing device asks of texture sizes.
struct TextureCaps {
  bool powerOfTwo = false;
  bool square = false;
};

class DTexture : public CRGB_Functions {
 public:
  DTexture() = default;
  explicit DTexture(std::shared_ptr<SurfaceMemory> surface) : m_surface(std::move(surface)) {}
  DTexture(const DTexture& other);
  DTexture& operator=(const DTexture& other);
  ~DTexture() override;

  static void SetDeviceCaps(TextureCaps caps);
  static TextureCaps GetDeviceCaps();

  void Attach(std::shared_ptr<SurfaceMemory> surface);
  void Release();
  bool CreateTexture(int width, int height, bool videoMemory, int format);
  bool SetSourceColourKey(const DColourKey& key);
  bool Fill(uint32_t colour, const DRect* rect);
  bool GetRect(DRect& rect) const;

  const std::shared_ptr<SurfaceMemory>& Surface() const { return m_surface; }
  int Width() const { return m_surface ? m_surface->pixels.Width() : 0; }
  int Height() const { return m_surface ? m_surface->pixels.Height() : 0; }
  PixelImage* Pixels() { return m_surface ? &m_surface->pixels : nullptr; }
  /// How many times the colour-key pass walked the pixels (for tests and --stats).
  int KeyPasses() const { return m_keyPasses; }

 private:
  std::shared_ptr<SurfaceMemory> m_surface;
  int m_keyPasses = 0;
};
