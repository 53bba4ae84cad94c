#include "video/ThumbnailArray.h"

#include <filesystem>

#include "base/CheckedPtrCast.h"
#include "base/Log.h"
#include "base/VException.h"
#include "base/VList.h"
#include "platform/NativePath.h"
#include "runtime/FileArchive.h"

ThumbnailArray::ThumbnailArray() = default;
ThumbnailArray::~ThumbnailArray() = default;

void ThumbnailArray::AddImage(BitmapHandle bitmap) {
  if (!m_list) m_list = Ptr<VList<Ptr<VObject>>>(new VList<Ptr<VObject>>());
  if (!bitmap) {
    LogMessage("ThumbnailArray::AddImage - NULL bitmap passed in");
    return;
  }
  m_list->AddTail(Ptr<VObject>(new BitmapThumbnail(std::move(bitmap))));
}

int32_t ThumbnailArray::GetCount() const { return m_list ? m_list->GetCount() : 0; }

BitmapHandle ThumbnailArray::GetImage(int32_t index) const {
  // Without a list the index is out of range like any other.
  const VList<Ptr<VObject>> empty;
  const VList<Ptr<VObject>>& list = m_list ? *m_list : empty;
  const Ptr<BitmapThumbnail> thumbnail = CheckedPtrCast<BitmapThumbnail>(list[index]);
  return thumbnail ? thumbnail->GetBitmap() : BitmapHandle();
}

bool ThumbnailArray::Save(const char16_t* path) {
  if (!m_list || path == nullptr) return false;
  try {
    FileArchive archive;
    archive.Create(true, path);
    archive.AddObject(Ptr<VObject>(m_list));
    archive.StoreAll();
    return true;
  } catch (const VException&) {
    LogMessageW(u"Couldn't thumbnail file %s", path);
    return false;
  }
}

bool ThumbnailArray::Load(const char16_t* path) {
  if (path == nullptr) return false;
  std::error_code error;
  if (!std::filesystem::is_regular_file(plat::ToNativePath(path), error)) return false;
  try {
    FileArchive archive;
    archive.Create(false, path);
    const Ptr<VList<Ptr<VObject>>> list = CheckedPtrCast<VList<Ptr<VObject>>>(archive.GetNextObject());
    if (!list) return false;
    m_list = list;
    return true;
  } catch (const VException&) {
    return false;
  }
}
