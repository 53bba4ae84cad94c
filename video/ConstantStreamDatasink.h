// ConstantStreamDatasink: the writer of uncompressed native video files (".vmu").
//
// Open writes nothing but positions the file at the data offset; every stored frame is
// appended as one whole frame stride; Close writes the header with the final frame
// count. With a sector size the file is written unbuffered: the data offset and the
// stride are whole sectors, and each frame goes out of one sector-aligned block.
// Frames are written in the caller's thread. One thread uses a sink at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/store/MediaGuid.h"
#include "video/GenericVideoDatasink.h"
#include "video/VmuHeader.h"

class DFile;

class ConstantStreamDatasink : public GenericVideoDatasink {
 public:
  ConstantStreamDatasink();
  explicit ConstantStreamDatasink(const char16_t* folder);
  ~ConstantStreamDatasink() override;

  const char* GetClassName() const override { return "ConstantStreamDatasink"; }

  /// The file of `guid` in the sink's folder: `linePitch` bytes per line,
  /// `fieldOrder` the colour space flag (1 Y'CbCr), `format` the compression code (0),
  /// `sectorSize` 0 for buffered writes, else the sector of unbuffered ones.
  bool Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t linePitch,
            int32_t fieldOrder, int32_t format, const MediaGuid& guid, int32_t flags, int32_t sectorSize) override;
  /// The same at a path of the program's form (null: the sink's folder and the name of
  /// `guid`).
  bool OpenFile(const char16_t* path, const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel,
                int32_t lineBytes, int32_t isYuv, int32_t compression, const MediaGuid& guid, int32_t sectorSize);
  /// Appends the frame in `frame` (its lines `bufferLineLength` bytes apart).
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t mode, int32_t timeoutMs) override;
  /// Writes the header and closes the file; the device records it.
  bool Close(int32_t flags) override;
  /// Closes and deletes the file.
  void Abort() override;
  const char16_t* GetFileName() override { return m_fileName.c_str(); }

  const MediaGuid& GetMediaGuid() const { return m_guid; }
  int32_t GetFramesStored() const { return m_header.frameCount; }
  const VmuHeader& GetHeader() const { return m_header; }

 private:
  bool WriteFrame(const uint8_t* data, int32_t sourcePitch, int32_t lines);

  std::u16string m_fileName;
  MediaGuid m_guid;
  VmuHeader m_header;
  int32_t m_sectorSize = 0;
  int32_t m_lineLength = 0;
  std::unique_ptr<DFile> m_file;
  uint8_t* m_block = nullptr;  // one stride, sector-aligned
  std::size_t m_blockSize = 0;
};
