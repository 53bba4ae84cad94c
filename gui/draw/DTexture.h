// One texture: a surface the drawing device draws from, in the sizes the device takes.
// No Qt here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/draw/DSurface.h"

/// What the drawing device asks of texture sizes.
struct TextureCaps {
  bool powerOfTwo = false;
  bool square = false;
};

/// Reads a picture file into 32-bit pixels; false when it cannot. The GUI installs its
/// reader at start-up; without one no picture file is read.
using PictureReader = bool (*)(const std::string& path, PixelImage& picture);

class DTexture : public CRGB_Functions {
 public:
  DTexture() = default;
  explicit DTexture(std::shared_ptr<SurfaceMemory> surface) : m_surface(std::move(surface)) {}
  DTexture(const DTexture& other);
  DTexture& operator=(const DTexture& other);
  ~DTexture() override;

  static void SetDeviceCaps(TextureCaps caps);
  static TextureCaps GetDeviceCaps();

  static void SetPictureReader(PictureReader reader);
  static PictureReader GetPictureReader();

  void Attach(std::shared_ptr<SurfaceMemory> surface);
  void Release();
  bool CreateTexture(int width, int height, bool videoMemory, int format);
  /// A 32-bit texture with alpha of the bitmap's size, in video memory, the bitmap
  /// copied in at its top left.
  bool CreateTexture(const PixelImage& bitmap);
  /// A texture of a picture file's size with the picture copied in.
  bool CreateSurface(const std::string& fileName, bool videoMemory, int format);
  bool Lock(DSurface::LockInfo* out);
  bool Unlock();
  DXResult GetDC();
  PixelImage* DC() { return m_dc.get(); }
  DXResult ReleaseDC();
  /// Restores the surface when it reports it was lost.
  void RestoreIfLost();
  /// False without a surface.
  bool GetSurfaceDesc(DRect& size) const;

  // The surface drawing operations, on the texture's surface.
  bool BltSurface(const DSurface& source);
  bool BltSurface(const DSurface& source, DRect sourceRect, int x, int y, bool useColourKey);
  bool BltSurface(const DRect& sourceRect, const DSurface& source, const DRect& destRect);
  bool BltTexture(const DTexture& texture, int x, int y, int alphaSource, float angle);
  bool BltTexture(const DTexture& texture, int x, int y, const DRect& sourceRect, int alphaSource, float angle);
  bool BltTexture(const DTexture& texture, const DRect& destRect, const DRect& sourceRect, int alphaSource,
                  float angle, uint32_t colour);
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
  std::unique_ptr<PixelImage> m_dc;
  int m_keyPasses = 0;
};
