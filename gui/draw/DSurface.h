// One drawing surface: 32-bit pixels in memory, shared between the DSurface and
// DTexture objects that refer to it. It blits other surfaces, fills, locks and keeps its
// colour key. No Qt here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
  /// The bits per pixel the surface stands for: the display's depth when it was made
  /// (16, 24 or 32), 32 for a surface with an alpha byte. The pixels in memory are always
  /// 0xAARRGGBB; the depth decides how fills are given and how the surface is saved.
  int depth = 32;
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
class QRegion;
struct Bitmap;
struct TextRecord;
using FontHandle = std::shared_ptr<const struct LogicalFont>;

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

  // Pictures, regions, text and export.
  /// The size (and depth, when asked) from a bitmap file's header; false, logged, for a
  /// file that cannot be opened or is not a bitmap of a size it can hold.
  static bool GetBmpDimensions(const std::string& path, int* bitsPerPixel, int& width, int& height);
  static bool GetTargaDimensions(const std::string& path, int* bitsPerPixel, int& width, int& height);
  /// The size of a picture file: ".bmp" and ".tga" (in any case) from their headers, or,
  /// when `bitmap` is given, a bitmap file loaded whole. False for other files and for a
  /// picture without pixels.
  static bool GetImageSize(int* bitsPerPixel, std::shared_ptr<Bitmap>* bitmap, const std::string& name, int& width,
                           int& height);
  /// Copies a bitmap onto the surface at (x, y): stretched to the surface's size, or at
  /// its own size.
  bool CopyBmp(const Bitmap* bitmap, int x, int y, bool stretch);
  /// Loads a picture file scaled to the surface's size onto it.
  bool LoadPicture(const std::string& name);
  bool CopyImageToSurface(const Bitmap* bitmap, const std::string& name, bool fixAlpha);
  /// A surface of a picture file's size with the picture on it.
  bool CreateSurface(const std::string& fileName);
  /// The opaque part of {0, 0, rect width, rect height} of `bitmap`: one rectangle per run
  /// of kept pixels. True when at least one pixel was cut out; the region is then the
  /// rest, else the whole rectangle.
  static bool CreateRegion(QRegion& region, const Bitmap* bitmap, uint32_t colour, const DRect& rect, bool useAlpha);
  /// The region builder of the picture textures: over the bitmap's own size, or over
  /// `regionRect` with the picture `name` loaded again at that size, or over width x height.
  static bool CreateRegion(const Bitmap* bitmap, const DRect* regionRect, const std::string& name, QRegion& region,
                           uint32_t colour, bool useAlpha, int width, int height);
  /// Text at a point, or in a rectangle with DrawText format flags (DT_...), through
  /// the painter on the surface's pixels. Positions left of or above the surface clip.
  bool DrawText(const std::u16string& text, const FontHandle& font, int x, int y, uint32_t colour);
  bool DrawText(const std::u16string& text, const FontHandle& font, const DRect& rect, uint32_t background,
                uint32_t colour, bool transparent, uint32_t formatFlags, int renderingHint);
  /// Draws the records in order; stops with false at a record without a font.
  bool DrawTextArray(const TextRecord* records, int count);
  /// Sets the alpha byte of every pixel of a 32-bit surface to 255.
  bool SetSurfaceAlphaColour();
  /// Writes the surface as a Windows bitmap: 24 bits (8 for an 8-bit surface).
  bool SaveSurface(const std::string& path);
  int Depth() const { return m_surface ? m_surface->depth : 0; }

 private:
  bool BltTexture(const DTexture& texture, const DRect& dest, float tu0, float tv0, float tu1, float tv1,
                  int alphaSource, float angle, uint32_t colour);

  std::shared_ptr<SurfaceMemory> m_surface;
  std::unique_ptr<PixelImage> m_dc;
  bool m_locked = false;
};
