// One drawing surface: 32-bit pixels in memory, shared between the DSurface and
// DTexture objects that refer to it. It blits other surfaces, fills, locks and keeps its
// colour key. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "gui/draw/CRGB_Functions.h"
#include "gui/draw/DXHelperFunctions.h"
#include "runtime/PixelImage.h"

struct DRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return left >= right || top >= bottom; }
  bool operator==(const DRect&) const = default;
};

struct DColourKey {
  uint32_t low = 0, high = 0;
};

/// The memory of one surface; shared by every object that refers to it.
struct SurfaceMemory {
  PixelImage pixels;
  int kind = 0;
  bool hasKey = false;
  DColourKey key;
  /// Set when the display takes the surface's memory away (a change of display mode);
  /// Restore gives it back, and the owner draws its content again.
  std::atomic<bool> lost{false};
};

/// The surface kinds CreateSurface knows.
enum DSurfaceKind { kOffscreen = 0, kRenderTarget = 1, kSystemMemory = 2, kYuv = 3, kAlpha32 = 4, kOverlay = 5 };

class CAccelDrawing;
class DTexture;

class DSurface : public CRGB_Functions {
 public:
  DSurface() = default;
  explicit DSurface(std::shared_ptr<SurfaceMemory> surface);
  DSurface(const DSurface& other);
  DSurface& operator=(const DSurface& other);
  ~DSurface() override;

  void SetSurface(std::shared_ptr<SurfaceMemory> surface);
  void ReleaseSurface();
  const std::shared_ptr<SurfaceMemory>& Surface() const { return m_surface; }
  bool IsCreated() const { return m_surface != nullptr; }
  int Width() const { return m_surface ? m_surface->pixels.Width() : 0; }
  int Height() const { return m_surface ? m_surface->pixels.Height() : 0; }
  PixelImage* Pixels() { return m_surface ? &m_surface->pixels : nullptr; }

  bool CreateSurface(int width, int height, int kind);
  /// Whether the surface can be read: false without a surface.
  bool UpdateDescription() const { return m_surface != nullptr; }
  /// The whole source at (0, 0), cut to the smaller of the two sizes.
  bool BltSurface(const DSurface& source);
  /// Part of the source at a point, optionally skipping colour-keyed pixels.
  bool BltSurface(const DSurface& source, DRect sourceRect, int x, int y, bool useColourKey);
  /// A rectangle onto a rectangle; stretches when the sizes differ.
  bool BltSurface(const DRect& sourceRect, const DSurface& source, const DRect& destRect);

  struct BlitRecord {
    DRect source;
    DRect dest;
    const DSurface* surface = nullptr;
  };
  bool DrawBltArray(const BlitRecord* blits, int count);

  /// Draws a texture through the process-wide drawing device.
  bool BltTexture(const DTexture& texture, int x, int y, int alphaSource, float angle);
  bool BltTexture(const DTexture& texture, int x, int y, const DRect& sourceRect, int alphaSource, float angle);
  bool BltTexture(const DTexture& texture, const DRect& destRect, const DRect& sourceRect, int alphaSource,
                  float angle, uint32_t colour);

  struct LockInfo {
    int pitch = 0;
    uint32_t* bits = nullptr;
  };
  bool Lock(LockInfo* out);
  bool Unlock();
  bool Fill(uint32_t colour, const DRect* rect);
  void GetRect(DRect& rect) const;

  /// The drawing context of the surface, for drawing on it with the GUI's painter: 0 and
  /// the context held (or kept, when one is held already), else the failure.
  DXResult GetDC();
  /// The pixels behind the held context; null while none is held.
  PixelImage* DC() { return m_dc.get(); }
  /// Gives the context back; 0 when none was held.
  DXResult ReleaseDC();
  /// kDDERR_SURFACELOST when the surface's memory was taken away, else 0.
  DXResult IsLost() const;
  /// Restores a lost surface: its result, or 0 when it was not lost.
  DXResult RestoreIfLost();
  virtual bool SetColourKey(const DColourKey& key);
  virtual bool GetColourKey(DColourKey& key) const;

 private:
  bool BltTexture(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1, float tv1,
                  int alphaSource, float angle, uint32_t colour);

  std::shared_ptr<SurfaceMemory> m_surface;
  std::unique_ptr<PixelImage> m_dc;
  bool m_locked = false;
};
