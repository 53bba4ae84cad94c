// ConstantSizeVideoSource: the reader of uncompressed native video files (".vmu").
//
// SetFilename opens the file unbuffered, checks its header and describes the pictures;
// a file whose data offset is not a whole number of 512-byte sectors is read buffered
// (with a log line and a user warning). Frames are read unbuffered through a
// sector-aligned block of the source's own, so a frame of any size is read whole. Every
// clip of the media shares the one source, so the frame cache's workers and the
// thumbnails read it from several threads: reads take the source's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/store/VVideoSource.h"
#include "video/VmuHeader.h"

class DFile;

class ConstantSizeVideoSource : public VVideoSource {
 public:
  ConstantSizeVideoSource();
  ~ConstantSizeVideoSource() override;

  const char* GetClassName() const override { return "ConstantSizeVideoSource"; }

  /// Opens and checks the file at a path of the program's form; false (logged) when
  /// it cannot be read, is not a ".vmu" file, holds no frame or describes frames its
  /// length cannot hold.
  bool SetFilename(const char16_t* path) override;
  /// Reads the open file from now on through the media server at `host`, where it is
  /// `remoteFolder`\name.ext (the local file stays the fallback); the header is read
  /// again through the server. False without a media server service or an open file.
  bool OpenRemote(Ptr<VObject> client, const char16_t* host, const char16_t* remoteFolder) override;
  bool GetFilename(char16_t* path) override;
  bool IsOpen() override;
  FRAME GetNumFrames() override;
  /// The frame stride.
  int32_t GetFrameSizeBytes() override;
  /// Fills `buffer` with frame `frame` in the buffer's own pixel format (UYVY and the
  /// 10-bit layout are converted into each other, 24-bit RGB widened to 32), at most
  /// its lines and width; with `headerOnly` only the description.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// One frame stride of raw file bytes; true when all of it was read.
  bool ReadFrameData(FRAME frame, void* destination) override;

  bool IsUnbuffered() const { return m_directReadable; }
  /// The file offset of a frame: the data offset and the frame's strides after it.
  virtual int64_t GetFrameOffset(int32_t frame) const {
    return m_header.dataOffset + int64_t(frame) * m_header.frameStride;
  }
  const VmuHeader& GetHeader() const { return m_header; }

 protected:
  /// `count` bytes from `offset` of the file into `destination` (under the read lock).
  bool ReadRange(int64_t offset, uint8_t* destination, std::size_t count);

  /// The file at `path`, through the media server when OpenRemote named one.
  std::unique_ptr<DFile> OpenMediaFile(const char16_t* path, uint32_t flags);

  std::unique_ptr<DFile> m_file;
  std::u16string m_fileName;
  std::u16string m_serverHost;    // empty: read locally
  std::u16string m_serverFolder;
  VmuHeader m_header;
  bool m_unbufferedFile = false;
  bool m_directReadable = false;
  int32_t m_compressedFrameSize = 0;
  int32_t m_truncationWarnings = 0;
  std::vector<uint8_t> m_scratch;
  uint8_t* m_bounce = nullptr;  // sector-aligned
  std::size_t m_bounceSize = 0;
  /// Held over a read: the file position, the bounce block and the scratch frame.
  std::recursive_mutex m_readLock;
};

/// The same frames inside a file region that another object has opened (an essence
/// container): the file is reached through that object's handle, and its owner gives
/// the frame geometry.
class CDCIVideoSource : public ConstantSizeVideoSource {
 public:
  const char* GetClassName() const override { return "CDCIVideoSource"; }

  /// Opens the file of `handle` for reading; frame 0 starts at `dataOffset`. True.
  bool AttachEssence(int handle, int64_t dataOffset);
  /// The frames of the region: uncompressed, `lineBytes` a line, `frameStride` apart.
  /// False for sizes a picture cannot have.
  bool SetGeometry(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t lineBytes, int32_t isYuv,
                   int32_t frameStride, int32_t frameCount);
};
