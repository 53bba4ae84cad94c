// MxfDvFile: DV picture essence inside an MXF file. The MXF reader gives each frame's
// (edit unit's) offset; when every edit unit has one size and they follow each other,
// offsets are computed from the first. Frames are served as stored into compressed
// buffers, or decoded through the DV decompressor the source is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/Ptr.h"
#include "video/ConstantSizeVideoSource.h"
#include "video/MxfFileReader.h"
#include "video/VCompressor.h"

class MxfDvFile : public ConstantSizeVideoSource {
 public:
  MxfDvFile();
  ~MxfDvFile() override;
  const char* GetClassName() const override { return "MxfDvFile"; }

  /// Opens the DV picture track (`track` and `essence`, or with -1 the first picture
  /// track) of the MXF file at `path` through the reader in `reader` (created and opened
  /// when needed); false (logged) when it holds no DV frames of a known size.
  bool OpenFromMxfFile(const char16_t* path, Ptr<MxfFileReader>& reader, int32_t track = -1, int32_t essence = -1);
  /// The decoder of the frames for pictures that are not compressed buffers.
  void SetDecompressor(Ptr<VDecompressor> decompressor) { m_decompressor = decompressor; }

  /// The file offset of a frame: computed for a constant edit-unit size, else asked of
  /// the reader; 0 when the reader cannot place it.
  int64_t GetFrameOffset(int32_t frame);
  /// The edit units' one size, 0 when they differ.
  int64_t GetEditUnitSize() const { return m_editUnitSize; }
  int32_t GetDvFrameSize() const { return m_frameSize; }
  /// DV25 (1) or DV50 (5).
  int32_t GetCompression() const { return m_header.compression; }

  /// A compressed buffer gets the stored frame; any other the decoded UYVY picture.
  /// False (logged) when the frame cannot be placed, read or decoded.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// The stored DV frame.
  bool ReadFrameData(FRAME frame, void* destination) override;
  int32_t GetFrameSizeBytes() override { return m_frameSize; }

 private:
  bool ReadFrame(int32_t frame);

  Ptr<MxfFileReader> m_reader;
  Ptr<VDecompressor> m_decompressor;
  int32_t m_track = -1;
  int32_t m_essence = -1;
  int64_t m_editUnitSize = 0;
  int64_t m_dataStart = 0;
  int32_t m_frameSize = 0;
  std::vector<uint8_t> m_frame;
};
