#include "gui/draw/CPictureTexture.h"

#include <map>
#include <mutex>
#include <vector>

#include "base/Log.h"
#include "gui/draw/BitmapFile.h"

namespace {

struct Store {
  std::mutex lock;  // pictures are made on the GUI thread and looked up by drawers anywhere
  std::map<std::string, Ptr<CPictureTexture>> cache;  // ordered by name, byte for byte
  std::vector<Ptr<CPictureTexture>> table;            // at most kTableSize - 1 numbered pictures
};

Store& Pictures() {
  static Store* store = new Store;  // lives to the end of the process
  return *store;
}

}  // namespace

const QRegion* CPictureTexture::FindRegion(int width, int height) const {
  for (int i = 0; i < kRegions; ++i)
    if (m_regions[i] && m_regionRects[i].Width() == width && m_regionRects[i].Height() == height)
      return m_regions[i].get();
  return nullptr;
}

void CPictureTexture::KeepRegion(const QRegion& region, const DRect& rect) {
  int slot = 0;
  while (slot < kRegions && m_regions[slot]) ++slot;
  if (slot == kRegions) slot = 0;
  m_regions[slot] = std::make_unique<QRegion>(region);
  m_regionRects[slot] = rect;
}

std::shared_ptr<SurfaceMemory> GetSurfaceDetailsMakeRegion(CPictureTexture& picture, const DRect* rect, int& width,
                                                           int& height, QRegion* region, const uint32_t* colour) {
  if (region) {
    const DRect size = rect ? *rect : DRect{0, 0, picture.Width(), picture.Height()};
    if (const QRegion* kept = picture.FindRegion(size.Width(), size.Height())) {
      *region = *kept;
    } else {
      const BitmapHandle bitmap = LoadBitmapFile(picture.FileName(), size.Width(), size.Height());
      if (!bitmap) {
        LogMessage("GetSurfaceDetailsMakeRegion - Failed to reload bitmap for region %s", picture.FileName().c_str());
        return nullptr;
      }
      if (!DSurface::CreateRegion(*region, bitmap.get(), colour ? *colour : 0, size, false))
        LogMessage("GetSurfaceDetailsMakeRegion - Failed to create region for %s", picture.FileName().c_str());
      picture.KeepRegion(*region, size);
    }
  }
  width = picture.Width();
  height = picture.Height();
  return picture.Texture().Surface();
}

std::shared_ptr<SurfaceMemory> CreatePictureTexture(const DRect* rect, const std::string& fileName, int& width,
                                                    int& height, QRegion* region, const uint32_t* colour,
                                                    int& number) {
  Store& store = Pictures();
  std::unique_lock<std::mutex> hold(store.lock);
  const auto cached = store.cache.find(fileName);
  if (cached != store.cache.end()) {
    Ptr<CPictureTexture> picture = cached->second;
    hold.unlock();
    number = picture->Index();
    return GetSurfaceDetailsMakeRegion(*picture, rect, width, height, region, colour);
  }
  Ptr<CPictureTexture> picture(new CPictureTexture(fileName));
  if (!picture->m_texture.CreateSurface(fileName, true, 4)) {
    LogMessage("CreatePictureTexture - failed to create texture %s", fileName.c_str());
    return nullptr;
  }
  picture->m_width = picture->m_texture.Width();
  picture->m_height = picture->m_texture.Height();
  if (region) {
    const DRect size = rect ? *rect : DRect{0, 0, picture->m_width, picture->m_height};
    DSurface::CreateRegion(nullptr, &size, fileName, *region, colour ? *colour : 0, false, 0, 0);
    picture->KeepRegion(*region, size);
  }
  width = picture->m_width;
  height = picture->m_height;
  if (static_cast<int>(store.table.size()) < CPictureTexture::kTableSize - 1) {
    picture->m_index = static_cast<int>(store.table.size());
    store.table.push_back(picture);
  }
  store.cache.emplace(fileName, picture);
  number = picture->m_index;
  return picture->m_texture.Surface();
}

Ptr<CPictureTexture> FindPictureTexture(int number) {
  Store& store = Pictures();
  std::lock_guard<std::mutex> hold(store.lock);
  if (number < 0 || number >= static_cast<int>(store.table.size())) return nullptr;
  return store.table[static_cast<size_t>(number)];
}

std::shared_ptr<SurfaceMemory> GetPictureSurface(int number, int& width, int& height) {
  const Ptr<CPictureTexture> picture = FindPictureTexture(number);
  if (!picture) return nullptr;
  return GetSurfaceDetailsMakeRegion(*picture, nullptr, width, height, nullptr, nullptr);
}

void RestorePictureTextures() {
  Store& store = Pictures();
  std::vector<Ptr<CPictureTexture>> pictures;
  {
    std::lock_guard<std::mutex> hold(store.lock);
    for (const auto& [name, picture] : store.cache) pictures.push_back(picture);
  }
  for (const Ptr<CPictureTexture>& picture : pictures) {
    picture->Texture().RestoreIfLost();
    if (picture->Texture().Surface()) DSurface(picture->Texture().Surface()).LoadPicture(picture->FileName());
  }
}

int PictureTextureCount() {
  Store& store = Pictures();
  std::lock_guard<std::mutex> hold(store.lock);
  return static_cast<int>(store.cache.size());
}

void ReleasePictureTextures() {
  Store& store = Pictures();
  std::lock_guard<std::mutex> hold(store.lock);
  store.cache.clear();
  store.table.clear();
}
