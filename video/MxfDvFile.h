// MxfDvFile: DV picture essence inside an MXF file, read as a DV stream whose frames
// the MXF reader places. When every edit unit has one size and they follow each other,
// offsets are computed from the first; otherwise each is asked of the reader.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "video/DifVideoSource.h"
#include "video/MxfFileReader.h"

class MxfDvFile : public DifVideoSource {
 public:
  MxfDvFile();
  ~MxfDvFile() override;
  const char* GetClassName() const override { return "MxfDvFile"; }

  /// Opens the DV picture track (`track` and `essence`, or with -1 the first picture
  /// track) of the MXF file at `path` through the reader in `reader` (created and opened
  /// when needed, and kept there for the caller); false (logged) when it holds no DV.
  bool OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReader>& reader, int32_t track = -1, int32_t essence = -1);

  /// The file offset of a frame: the native computation for a plain DV file, computed
  /// for a constant edit-unit size, else asked of the reader; 0 when it cannot be placed.
  int64_t GetFrameOffset(int32_t frame) const override;
  /// False (logged) for a frame the reader cannot place; else as a DV stream.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// Frames are read several at a time only when they lie back to back.
  bool AllowReadAhead() override;

  /// The edit units' one size, 0 when they differ.
  int64_t GetEditUnitSize() const { return m_editUnitSize; }

 private:
  Ptr<MxfFileReader> m_reader;
  int32_t m_track = -1;
  int32_t m_essence = -1;
  bool m_plainFile = true;
  int64_t m_editUnitSize = 0;
  int64_t m_dataStart = 0;
};
