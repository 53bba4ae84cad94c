// ThumbnailArray: the thumbnails of a project's video locators, written beside the
// project (".thumb", an object archive whose one root is the list of thumbnails) and
// read back with its project information.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "video/BitmapThumbnail.h"

template <typename T>
class VList;

class ThumbnailArray : public VObject {
 public:
  ThumbnailArray();
  ~ThumbnailArray() override;

  const char* GetClassName() const override { return "ThumbnailArray"; }

  /// Appends a thumbnail owning `bitmap`; a null bitmap is logged and not added.
  void AddImage(BitmapHandle bitmap);
  /// 0 without a list.
  int32_t GetCount() const;
  /// The bitmap of the index-th thumbnail (null for a thumbnail without one). An index
  /// outside 0 … count − 1 raises the list's NonFatalException, also before any image.
  BitmapHandle GetImage(int32_t index) const;
  /// False without a list or when the file cannot be written (the old file stays).
  bool Save(const char16_t* path);
  /// False when the file does not exist or cannot be read as a list of thumbnails.
  bool Load(const char16_t* path);

 private:
  Ptr<VList<Ptr<VObject>>> m_list;
};
