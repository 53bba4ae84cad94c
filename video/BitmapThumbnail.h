// BitmapThumbnail: one small picture of a video frame, kept as a device bitmap and
// stored in an object archive (the ".thumb" file beside a project lists them).
//
// Archived body, in order: height, width, bytes per row (32-bit each), bits per pixel,
// planes (16-bit each), the bitmap type (32-bit, 0), then height × bytes-per-row bytes
// of rows, top row first. A thumbnail without a bitmap stores zeros and no rows.
//
// Reading checks the numbers before it reads any row: sizes that are negative, rows
// too short for the width, or a depth that is not 1, 4, 8, 16, 24 or 32 bits stop the
// archive with an error (their rows cannot be passed over); rows that together exceed
// 10,485,759 bytes are passed over, logged, and the thumbnail stays without a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/VObject.h"

/// A device bitmap: rows of `widthBytes` bytes (a multiple of 4), top row first; at
/// 32 bits a pixel the bytes are B, G, R, unused.
struct DeviceBitmap {
  int32_t width = 0;
  int32_t height = 0;
  int32_t widthBytes = 0;
  uint16_t bitsPerPixel = 0;
  uint16_t planes = 1;
  int32_t type = 0;
  std::vector<uint8_t> bits;

  /// Bytes of one row of `width` pixels at `bitsPerPixel`, padded to 4 bytes.
  static int32_t RowBytes(int32_t width, int32_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }
  /// A black bitmap of 32 bits a pixel (sizes checked by the caller).
  static std::shared_ptr<DeviceBitmap> Black32(int32_t width, int32_t height) {
    auto bitmap = std::make_shared<DeviceBitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = 32;
    bitmap->widthBytes = RowBytes(width, 32);
    bitmap->bits.assign(std::size_t(bitmap->widthBytes) * std::size_t(height), 0);
    return bitmap;
  }
};
using BitmapHandle = std::shared_ptr<DeviceBitmap>;

class BitmapThumbnail : public VObject {
 public:
  /// The most row bytes a stored thumbnail may have.
  static constexpr int64_t kMaxBytes = 0x9FFFFF;

  BitmapThumbnail() = default;
  explicit BitmapThumbnail(BitmapHandle bitmap) : m_bitmap(std::move(bitmap)) {}

  const char* GetClassName() const override { return "BitmapThumbnail"; }
  void Serialize(VArchive& archive) override;

  const BitmapHandle& GetBitmap() const { return m_bitmap; }
  bool SetBitmap(BitmapHandle bitmap) {
    m_bitmap = std::move(bitmap);
    return true;
  }

 private:
  BitmapHandle m_bitmap;
};
