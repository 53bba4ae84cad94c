// MxfMpegFile: IMX (intra-only MPEG-2) picture essence inside an MXF file, read as a
// compressed video source. The MXF reader gives each frame's (edit unit's) byte offset
// and size; when the frames all have one size and follow each other, offsets are
// computed instead, and otherwise each frame's offset and size are asked once and kept.
// Frames decode through the process's shared MpegDecompressor.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/Ptr.h"
#include "video/GenericCompressedFormatVideoSource.h"
#include "video/MxfFileReaderBase.h"

class MxfMpegFile : public GenericCompressedFormatVideoSource {
 public:
  MxfMpegFile();
  ~MxfMpegFile() override;
  const char* GetClassName() const override { return "MxfMpegFile"; }

  /// Opens the picture track (`track` and `essence`, or with -1 the first picture track)
  /// of the MXF file at `path` through the reader in `reader` (created and opened when
  /// needed, and kept there for the caller); false (logged) when the track cannot be read
  /// as IMX.
  bool OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReaderBase>& reader, int32_t track = -1, int32_t essence = -1);
  /// The stored size and file offset of a frame: its own, from the fixed layout or the
  /// reader; 0 for a frame outside the file, -1 when the reader cannot place it.
  int32_t GetCompressedFrameSize(int32_t frame, int64_t* offset) override;

  bool IsFixedLayout() const { return m_fixedLayout; }
  int64_t GetFirstOffset() const { return m_firstOffset; }
  int64_t GetEndOfData() const { return m_endOfData; }

 private:
  struct Placement {
    std::atomic<int64_t> offset{0};  // 0: not yet known
    std::atomic<int64_t> size{0};
  };

  Ptr<MxfFileReaderBase> m_reader;
  int32_t m_track = -1;
  int32_t m_essence = -1;
  int32_t m_frameCount = 0;
  bool m_fixedLayout = false;
  int64_t m_firstOffset = 0;
  int64_t m_firstSize = 0;
  int64_t m_stride = 0;
  int64_t m_endOfData = 0;
  std::unique_ptr<Placement[]> m_placements;
};
