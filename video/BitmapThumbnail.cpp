/*
 * Saves and restores one thumbnail through a single Serialize method, whose storing and loading
 * halves must handle the same six numbers in the same order and widths. Storing writes zero sizes
 * when there is no bitmap or its sizes disagree with its row buffer. Loading ends with a new
 * bitmap, with none, or with an exception.
 */
#include "video/BitmapThumbnail.h"

#include "base/DynamicNames.h"
#include "base/Log.h"
#include "base/VArchive.h"
#include "base/VException.h"

namespace {
const DynamicNames g_bitmapThumbnailName("BitmapThumbnail", [] { return Ptr<VObject>(new BitmapThumbnail()); });

bool KnownDepth(int32_t bits) { return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32; }
}  // namespace

void BitmapThumbnail::Serialize(VArchive& archive) {
  if (archive.IsStoring()) {
    DeviceBitmap none;
    const DeviceBitmap& b = m_bitmap ? *m_bitmap : none;
    int32_t height = b.height;
    int32_t width = b.width;
    int32_t widthBytes = b.widthBytes;
    uint16_t bitsPerPixel = b.bitsPerPixel;
    uint16_t planes = b.planes;
    int32_t type = b.type;
    const int64_t bytes = int64_t(height) * widthBytes;
    // Only the three sizes are zeroed, and those are what the loading half tests. A bitmap whose
    // buffer is shorter than height × widthBytes is stored as missing, so the row write below
    // cannot run past its end.
    if (!m_bitmap || bytes <= 0 || bytes > int64_t(b.bits.size())) height = width = widthBytes = 0;
    archive.Archive(height);
    archive.Archive(width);
    archive.Archive(widthBytes);
    archive.Archive(bitsPerPixel);
    archive.Archive(planes);
    archive.Archive(type);
    if (height > 0) archive.ArchiveBytes(const_cast<uint8_t*>(b.bits.data()), int32_t(int64_t(height) * widthBytes));
    return;
  }
  int32_t height = 0;
  int32_t width = 0;
  int32_t widthBytes = 0;
  uint16_t bitsPerPixel = 0;
  uint16_t planes = 0;
  int32_t type = 0;
  archive.Archive(height);
  archive.Archive(width);
  archive.Archive(widthBytes);
  archive.Archive(bitsPerPixel);
  archive.Archive(planes);
  archive.Archive(type);
  // Dropped before the checks, so a load that throws or passes over the rows does not leave the
  // previous picture in place.
  m_bitmap.reset();
  if (height == 0 && width == 0 && widthBytes == 0) return;  // stored without a bitmap
  // Outside input: every number is checked before a row is read or memory is had.
  if (height <= 0 || width <= 0 || widthBytes <= 0 || !KnownDepth(bitsPerPixel) ||
      int64_t(widthBytes) < (int64_t(width) * bitsPerPixel + 7) / 8) {
    LogMessage("BitmapThumbnail::Serialize: Illegal size of thumbnail %d x %d, %d bytes a row, %d bits", height,
               width, widthBytes, int(bitsPerPixel));
    throw NonFatalException(__LINE__, "BitmapThumbnail", GetVersionString(), u"Illegal size of thumbnail");
  }
  const int64_t bytes = int64_t(height) * widthBytes;
  if (bytes > kMaxBytes) {
    LogMessage("BitmapThumbnail::Serialize: Illegal byte size of thumbnail");
    // Seeking past the rows leaves the archive at whatever follows this thumbnail, so loading can
    // go on.
    const int64_t position = archive.GetPosition();
    if (position < 0 || !archive.Seek(position + bytes)) {
      throw NonFatalException(__LINE__, "BitmapThumbnail", GetVersionString(), u"Illegal byte size of thumbnail");
    }
    return;
  }
  auto bitmap = std::make_shared<DeviceBitmap>();
  bitmap->width = width;
  bitmap->height = height;
  bitmap->widthBytes = widthBytes;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->planes = planes;
  bitmap->type = type;
  bitmap->bits.resize(std::size_t(bytes));
  archive.ArchiveBytes(bitmap->bits.data(), int32_t(bytes));
  // Set only once the rows are in; if reading them throws, the thumbnail stays empty.
  m_bitmap = std::move(bitmap);
}
