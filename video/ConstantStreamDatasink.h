// ConstantStreamDatasink: the writer of uncompressed native video files (".vmu").
//
// Open writes nothing but positions the file at the data offset; every stored frame is
// appended as one whole frame stride; Close writes the header with the final frame
// count. With a sector size the file is written unbuffered: the data offset and the
// stride are whole sectors, and each frame goes out of one sector-aligned block.
//
// Frames are written in the caller's thread, except on a network volume: there a ring
// of 96 frame slots takes them and a writer thread drains it, and a store waits for a
// free slot (at most 94 are queued) no longer than its time-out. One thread stores
// into a sink at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/store/MediaGuid.h"
#include "video/GenericVideoDatasink.h"
#include "video/VmuHeader.h"

class DFile;
struct SinkMetadata;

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
  /// The same, with an iXML chunk of the metadata at offset 512 when the data offset
  /// leaves room for it (files written with sectors larger than 512 bytes).
  bool CloseWithMetadata(const SinkMetadata* metadata) override;
  /// Closes and deletes the file.
  void Abort() override;
  const char16_t* GetFileName() override { return m_fileName.c_str(); }

  /// Queues frames for the writer thread whatever the volume (set before Open): for a
  /// volume that is slow without being a network one, and for tests.
  void SetThreaded(bool on) { m_forceThreaded = on; }
  bool IsThreaded() const { return m_threaded; }
  /// Holds the writer thread (true) or lets it drain the ring again (false).
  void HoldWriter(bool hold);

  static constexpr int32_t kRingSlots = 96;
  static constexpr int32_t kMaxQueued = kRingSlots - 2;

  const MediaGuid& GetMediaGuid() const { return m_guid; }
  int32_t GetFramesStored() const { return m_header.frameCount; }
  const VmuHeader& GetHeader() const { return m_header; }

 private:
  class WriterThread;
  friend class WriterThread;

  bool WriteFrame(const uint8_t* data, int32_t sourcePitch, int32_t lines);
  /// Writes queued frames until the ring is empty or the writer is held.
  void DrainRing();
  /// Lets the writer finish the ring (up to `ms`), then stops it.
  void StopWriter(uint32_t ms);

  std::u16string m_fileName;
  MediaGuid m_guid;
  VmuHeader m_header;
  int32_t m_sectorSize = 0;
  int32_t m_lineLength = 0;
  std::unique_ptr<DFile> m_file;
  uint8_t* m_block = nullptr;  // one stride, sector-aligned
  std::size_t m_blockSize = 0;

  bool m_forceThreaded = false;
  bool m_threaded = false;
  std::vector<std::vector<uint8_t>> m_ring;
  std::atomic<int64_t> m_in{0};
  std::atomic<int64_t> m_out{0};
  std::atomic<bool> m_hold{false};
  std::atomic<bool> m_writeFailed{false};
  std::unique_ptr<WriterThread> m_writer;
};
