// Picture textures: each picture file is loaded once into a texture, kept for the whole
// run in a cache keyed by its file name (exactly as given, letter case included) and in
// a numbered table, and handed out as the texture's surface with its size. A picture
// that shapes a window also gives the window's region at a size; up to ten regions a
// picture are kept, so resizing between a few sizes does not load the file again.
#pragma once

#include <QRegion>

#include <array>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "gui/draw/DTexture.h"

class CPictureTexture : public VObject {
 public:
  static constexpr int kRegions = 10;
  static constexpr int kTableSize = 1000;

  explicit CPictureTexture(std::string fileName) : m_fileName(std::move(fileName)) {}
  const char* GetClassName() const override { return "CPictureTexture"; }

  const std::string& FileName() const { return m_fileName; }
  DTexture& Texture() { return m_texture; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Index() const { return m_index; }
  /// The kept region made for a rectangle of this size, or null.
  const QRegion* FindRegion(int width, int height) const;
  /// Keeps a copy of a region: in the first empty slot, or in place of region 0.
  void KeepRegion(const QRegion& region, const DRect& rect);

 private:
  friend std::shared_ptr<SurfaceMemory> CreatePictureTexture(const DRect*, const std::string&, int&, int&, QRegion*,
                                                             const uint32_t*, int&);
  std::string m_fileName;
  DTexture m_texture;
  int m_width = 0;
  int m_height = 0;
  int m_index = -1;
  std::array<std::unique_ptr<QRegion>, kRegions> m_regions;
  std::array<DRect, kRegions> m_regionRects;
};

/// The surface of the picture `fileName`, loaded on first use; its size and number
/// (−1 once the table holds 999 pictures). With `region`, the picture's region at the
/// rectangle's size (or its own), without the pixels of `colour`. Null, logged, when
/// the picture cannot be loaded; it is tried again on the next request.
std::shared_ptr<SurfaceMemory> CreatePictureTexture(const DRect* rect, const std::string& fileName, int& width,
                                                    int& height, QRegion* region, const uint32_t* colour,
                                                    int& number);
/// A cached picture's surface and size, and its region for the rectangle's size (a
/// kept one when there is one, else made from the file).
std::shared_ptr<SurfaceMemory> GetSurfaceDetailsMakeRegion(CPictureTexture& picture, const DRect* rect, int& width,
                                                           int& height, QRegion* region, const uint32_t* colour);
/// The surface of picture `number`; null when there is no such picture.
std::shared_ptr<SurfaceMemory> GetPictureSurface(int number, int& width, int& height);
/// The picture of `number`, or null.
Ptr<CPictureTexture> FindPictureTexture(int number);
/// Restores every cached picture and loads its file into it again.
void RestorePictureTextures();
/// How many pictures the cache holds.
int PictureTextureCount();
/// Empties the cache and the table (at exit, and between tests).
void ReleasePictureTextures();
