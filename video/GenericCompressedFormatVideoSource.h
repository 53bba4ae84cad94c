// GenericCompressedFormatVideoSource: the reader of compressed native video files
// (".vmj" JPEG frames, ".vmh" Huffyuv frames), and JPEGVideoSource and
// HuffmanVideoSource, which give it its decompressor.
//
// The frame index turns a frame number into a file offset and a size, so one frame is
// reached with one seek. Reads go through a process-wide cache of 256 KiB file blocks
// with read-ahead (and, for files on network drives, the compressed-media disk cache),
// and the next frame is decoded on the shared decode thread while the current one is
// shown. All compressed sources share one lock around the block cache, the reads and
// the scheduling of decodes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/DynamicBuffer.h"
#include "media/store/VVideoSource.h"
#include "video/CompressedVideoHeader.h"

class DFile;
class VDecompressor;
struct DecodeAheadState;

class GenericCompressedFormatVideoSource : public VVideoSource {
 public:
  static constexpr int64_t kCacheBlock = 262144;
  static constexpr int32_t kCacheBlocks = 48;
  /// The largest stored frame read whole: what the block cache holds wherever the
  /// frame starts (47 blocks). Larger frames are cut, with a log line.
  static constexpr int32_t kMaxFrameBytes = int32_t(kCacheBlock) * (kCacheBlocks - 1);
  static constexpr int32_t kMaxSide = 8192;
  /// Play rate of normal forward play, in 1/10000.
  static constexpr int32_t kNormalPlay = 10000;

  GenericCompressedFormatVideoSource();
  ~GenericCompressedFormatVideoSource() override;

  /// Opens the file at a path of the program's form and reads its header and index;
  /// false (logged) when it cannot be read or describes what no file can hold.
  bool SetFilename(const char16_t* path) override;
  /// Reads the open file from now on through the media server at `host`, where it is
  /// `remoteFolder`\name.ext (the local file stays the fallback); the header and index
  /// are read again through the server. False without a media server service or an
  /// open file.
  bool OpenRemote(Ptr<VObject> client, const char16_t* host, const char16_t* remoteFolder) override;
  bool GetFilename(char16_t* path) override;
  bool IsOpen() override;
  FRAME GetNumFrames() override;
  /// width x height x 2: the size of a decoded picture.
  int32_t GetFrameSizeBytes() override;
  /// Fills `buffer` with frame `frame`: the stored bytes into a compressed buffer,
  /// else the decoded picture in the buffer's pixel format (UYVY or the 10-bit
  /// layout), at most its lines and width. False for a frame outside the file.
  bool FillVideoFrameBuffer(Ptr<VVideoFrameBuffer> buffer, FRAME frame, bool headerOnly) override;
  /// The stored bytes of one frame, up to the frame size.
  bool ReadFrameData(FRAME frame, void* destination) override;
  /// The compression quality of the file's header (what "MJPEG" is shown with).
  int32_t GetFormatParameter() override { return m_header.quality; }

  /// The play rate the next fills read ahead for (10000: normal forward play).
  void SetPlayRate(int32_t rate) { m_playRate = rate; }
  /// Whether the decode-ahead thread is used (default true).
  void SetDecodeAhead(bool on) { m_useDecodeThread = on; }
  /// Reads as from a network drive, through the compressed-media disk cache, whatever
  /// the volume (set after SetFilename): for volumes slow without being network ones,
  /// and for tests.
  void SetNetworkDrive(bool on) { m_onNetworkDrive = on; }

  /// Reads the stored bytes of one frame into `buffer`; `size` gets their count.
  bool ReadCompressedFrame(int32_t frame, DynamicBuffer& buffer, bool playing, int32_t* size);
  /// The stored size of a frame and its file offset; 0 (logged) for a frame outside
  /// the file, -1 for an index that gives no size.
  virtual int32_t GetCompressedFrameSize(int32_t frame, int64_t* offset);
  /// Whether a frame is stored raw (Huffyuv files only).
  bool IsRawFrame(int32_t frame);
  bool IsIntraOnly() { return true; }
  bool IsUnbuffered() const;

  const CompressedVideoHeader& GetHeader() const { return m_header; }
  /// Frames handed over from the decode thread, and frames decoded in the caller.
  int64_t GetAsyncFrames() const { return m_asyncFrames; }
  int64_t GetSyncFrames() const { return m_syncFrames; }

 protected:
  /// Whether bit 31 of an index entry marks a raw frame.
  virtual bool UsesRawBit() const { return false; }
  /// Called once the header is read, before the file is used.
  virtual void OnHeaderRead() {}
  /// Takes a file opened by a subclass that finds its frames itself (through its own
  /// GetCompressedFrameSize): `header` gives the picture, the frame count, and in
  /// dataOffset and indexOffset the span of the file that holds the frames.
  void AdoptFile(std::unique_ptr<DFile> file, const std::u16string& path, const CompressedVideoHeader& header);
  /// Replaces the picture format and frame span of the file in use.
  void SetHeader(const CompressedVideoHeader& header);

  Ptr<VDecompressor> m_decompressor;
  CompressedVideoHeader m_header;

 private:
  uint32_t EntryOffset(int32_t frame) const;
  bool LoadBlocks(int64_t firstBlock, int64_t blocks);
  bool DecodeInto(VVideoFrameBuffer& b, const uint8_t* data, int32_t size, bool raw);
  void CopyPicture(VVideoFrameBuffer& b, const uint8_t* picture);

  std::unique_ptr<DFile> m_file;
  std::u16string m_fileName;
  std::u16string m_serverHost;  // empty: read locally
  std::u16string m_serverFolder;
  std::vector<uint32_t> m_index;
  bool m_onNetworkDrive = false;
  uint64_t m_serial = 0;  // this opening's identity in the block cache
  int32_t m_playRate = kNormalPlay;
  bool m_useDecodeThread = true;
  int64_t m_calls = 0;
  int32_t m_decodedAhead = -1;
  int32_t m_jobSource = -1;  // the compressed buffer our last scheduled job reads
  int32_t m_fetchedSize = 0;
  std::shared_ptr<DecodeAheadState> m_ahead;
  DynamicBuffer m_frameBytes;
  std::vector<uint8_t> m_scratch;
  int64_t m_asyncFrames = 0;
  int64_t m_syncFrames = 0;
  int32_t m_waitFlagLogs = 0;
  int32_t m_wantedLogs = 0;
};

class JPEGVideoSource : public GenericCompressedFormatVideoSource {
 public:
  JPEGVideoSource();
  const char* GetClassName() const override { return "JPEGVideoSource"; }
  int32_t GetQuality() const { return m_header.quality; }
};

class HuffmanVideoSource : public GenericCompressedFormatVideoSource {
 public:
  HuffmanVideoSource();
  const char* GetClassName() const override { return "HuffmanVideoSource"; }

 protected:
  bool UsesRawBit() const override;
  void OnHeaderRead() override;
};
