// MxfDvFile: DV picture essence inside an MXF file, read as a DV stream whose frames
// the MXF reader places. When every edit unit has one size and they follow each other,
// offsets are computed from the first; otherwise each is asked of the reader.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "video/DifVideoSource.h"
#include "video/MxfFileReaderBase.h"

class MxfDvFile : public DifVideoSource {
 public:
  MxfDvFile();
  ~MxfDvFile() override;
  const char* GetClassName() const override { return "MxfDvFile"; }

  /// Opens the DV picture track (`track` and `essence`, or with -1 the first picture
  /// track) of the MXF file at `path` through the reader in `reader` (created and opened
  /// when needed, and kept there for the caller); false (logged) when it holds no DV.
  bool OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReaderBase>& reader, int32_t track = -1, int32_t essence = -1);

  /// The file offset of a frame: the native computation for a plain DV file, computed
  /// for a constant edit-unit size, else asked of the reader; 0 when it cannot be placed.
  int64_t GetFrameOffset(int32_t frame) const override;
  /// False (logged) for a frame the reader cannot place; else as a DV stream.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// Frames are read several at a time only when they lie back to back.
  bool AllowReadAhead() override;

  /// The edit units' one size, 0 when they differ.
  int64_t GetEditUnitSize() const { return m_editUnitSize; }
  /// Every frame has the DV frame size and they lie back to back: offsets are
  /// computed and the reader is let go.
  bool IsFramesContiguous() const { return m_framesContiguous; }
  /// Offset of edit unit 1 minus that of edit unit 0 (0 for a single frame).
  int64_t GetFrameStride() const { return m_frameStride; }
  bool HasReader() const { return bool(m_reader); }

 private:
  Ptr<MxfFileReaderBase> m_reader;
  int32_t m_track = -1;
  int32_t m_essence = -1;
  bool m_plainFile = true;
  int64_t m_editUnitSize = 0;
  int64_t m_dataStart = 0;
  int64_t m_frameStride = 0;
  bool m_framesContiguous = false;
};
