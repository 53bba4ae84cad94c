// GenericCompressedFormatFileSink: the writer of compressed native video files (".vmj"
// JPEG frames, ".vmh" Huffyuv frames), and JpegDataSink and HuffmanDataSink, which
// give it its compressor.
//
// Three stages run side by side so that none stalls the caller: an encode thread
// compresses queued frames (a ring of up to 48 uncompressed frames), the compressed
// bytes are appended to one of two write buffers of 8,192,000 bytes, and a writer
// thread writes each full buffer to the file, in the order they filled, unbuffered on
// a local volume. Close writes the last bytes, the frame index and the final header.
//
// A store waits for a free ring slot no longer than its time-out; appending waits for
// a full write buffer to be written no longer than the append time-out. A failed write
// or an append that timed out ends the recording: every later store fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Semaphore.h"
#include "base/SyncEvent.h"
#include "media/store/MediaGuid.h"
#include "video/CompressedVideoHeader.h"
#include "video/GenericVideoDatasink.h"

class DFile;
class VCompressor;
struct SinkMetadata;

class GenericCompressedFormatFileSink : public GenericVideoDatasink {
 public:
  static constexpr int32_t kWriteBufferSize = 8192000;
  static constexpr int32_t kMaxRingSlots = 48;
  static constexpr int32_t kDefaultAppendTimeoutMs = 10000;
  /// The ring the JPEG and Huffyuv sinks start with.
  static constexpr int32_t kDefaultRingSlots = 20;

  GenericCompressedFormatFileSink();
  explicit GenericCompressedFormatFileSink(const char16_t* folder);
  ~GenericCompressedFormatFileSink() override;

  /// The file of `guid` in the sink's folder (see OpenFile).
  bool Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t linePitch,
            int32_t fieldOrder, int32_t format, const MediaGuid& guid, int32_t flags, int32_t sectorSize) override;
  /// Creates the file at a path of the program's form (null: the sink's folder and the
  /// name of `guid`) for 8-bit UYVY pictures of width x height; `isYuv` must be 1 and
  /// `compression` the sink's own kind. False (logged), with no file left behind,
  /// when the file or the compressor cannot be set up.
  bool OpenFile(const char16_t* path, const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel,
                int32_t isYuv, int32_t compression, const MediaGuid& guid, int32_t flags);
  /// Queues (or, without a ring, compresses and appends) one picture, its lines
  /// `bufferLineLength` bytes apart. `timeoutMs` bounds the wait for a ring slot
  /// (-1: 2000 ms).
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t mode, int32_t timeoutMs) override;
  bool Close(int32_t flags) override;
  /// Close, with an iXML chunk of the metadata in the header block.
  bool CloseWithMetadata(const SinkMetadata* metadata) override;
  /// Stops the threads, closes and deletes the file.
  void Abort() override;
  const char16_t* GetFileName() override { return m_fileName.c_str(); }

  /// Frames queued for the encode thread (0: compress in the caller); at most 48.
  int32_t SetUncompressedBufferCount(int32_t count);
  /// How long an append waits for a full write buffer to be written.
  void SetAppendTimeout(int32_t ms) { m_appendTimeoutMs = ms; }
  /// Holds the writer thread (true) or lets it write again (false).
  void HoldWriter(bool hold) { m_holdWriter.store(hold); }
  /// Full write buffers written so far.
  int32_t GetBuffersWritten() const { return m_buffersWritten.load(); }
  /// The recording has failed: every later store fails.
  bool HasFailed() const { return m_failed.load(); }

  const MediaGuid& GetMediaGuid() const { return m_guid; }
  const CompressedVideoHeader& GetHeader() const { return m_header; }
  int32_t GetFramesStored() const { return m_header.frameCount; }

 protected:
  /// Makes the sink's compressor for the next file; null when it cannot be had.
  virtual Ptr<VCompressor> MakeCompressor() = 0;
  /// The file name of `guid` (no folder).
  virtual std::u16string MakeFileName(const MediaGuid& guid) = 0;
  /// Whether the last frame the compressor gave back is the raw picture.
  virtual bool LastFrameWasRaw() { return false; }
  /// The first log word of this kind ("JDS" or "HDS") and the name in its messages.
  virtual const char* GetLogPrefix() const = 0;
  virtual const char* GetKindName() const = 0;
  /// Total compressed bytes must stay below 2^limitBits (the index counts in 256s).
  virtual int GetTotalLimitBits() const = 0;
  /// Header fields of the kind (quality, codec mark).
  virtual void FillKindHeader(CompressedVideoHeader& header) = 0;

  /// Finishes a file still open; the kinds call it from their destructors, while the
  /// threads may still call their operations.
  void CloseIfOpen();

  Ptr<VCompressor> m_compressor;

 private:
  class EncodeThread;
  friend class EncodeThread;

  bool CompressAndAppend(const uint8_t* picture);
  bool AddIndexEntry(int32_t storedSize, bool raw);
  bool Append(const uint8_t* data, int64_t count);
  void WriterLoop();
  void EncodeQueued();
  void FlushAndStopThreads();
  bool WriteHeader(DFile& file, const SinkMetadata* metadata);
  bool ProcessFileAfterClosing(const SinkMetadata* metadata);
  void Fail(const char* message);
  /// Takes the sink's lock; false (logged) when it is not had within 10 s.
  bool Grab(AutoSemaphore& hold, const char* who);

  Semaphore m_lock{1, 1};  // taken for at most 10 s
  std::u16string m_fileName;
  MediaGuid m_guid;
  CompressedVideoHeader m_header;
  std::vector<uint32_t> m_index;
  std::unique_ptr<DFile> m_file;
  bool m_unbuffered = false;
  int64_t m_pictureBytes = 0;

  // The two write buffers (4096-aligned), their fill counts and the buffer being
  // filled; the writer takes a buffer only when it is full, in turn.
  uint8_t* m_buffers[2] = {nullptr, nullptr};
  std::atomic<int32_t> m_fill[2] = {0, 0};
  int m_current = 0;
  std::thread m_writer;
  SyncEvent m_dataReady{true};
  std::atomic<bool> m_stopWriter{false};
  std::atomic<bool> m_writeError{false};
  std::atomic<bool> m_holdWriter{false};
  std::atomic<int32_t> m_buffersWritten{0};
  std::atomic<int32_t> m_writeMs{0};  // smoothed time of one buffer write
  int32_t m_appendTimeoutMs = kDefaultAppendTimeoutMs;

  // The ring of uncompressed frames.
  int32_t m_slots = 0;
  std::vector<std::vector<uint8_t>> m_ring;
  std::atomic<int64_t> m_in{0};
  std::atomic<int64_t> m_out{0};
  std::unique_ptr<EncodeThread> m_encoder;

  std::atomic<bool> m_failed{false};
  int64_t m_framesEncoded = 0;
};

class JpegDataSink : public GenericCompressedFormatFileSink {
 public:
  JpegDataSink() { SetUncompressedBufferCount(kDefaultRingSlots); }
  explicit JpegDataSink(const char16_t* folder) : GenericCompressedFormatFileSink(folder) {
    SetUncompressedBufferCount(kDefaultRingSlots);
  }
  ~JpegDataSink() override { CloseIfOpen(); }
  const char* GetClassName() const override { return "JpegDataSink"; }
  /// The JPEG quality of the next file (1 to 100; default 50).
  void SetQuality(int32_t quality) { m_quality = quality; }
  void SetFormatValue(int32_t value) override { SetQuality(value); }

 protected:
  Ptr<VCompressor> MakeCompressor() override;
  std::u16string MakeFileName(const MediaGuid& guid) override;
  const char* GetLogPrefix() const override { return "JDS"; }
  const char* GetKindName() const override { return "jpeg"; }
  int GetTotalLimitBits() const override { return 40; }
  void FillKindHeader(CompressedVideoHeader& header) override { header.quality = m_quality; }

 private:
  int32_t m_quality = 50;
};

class HuffmanDataSink : public GenericCompressedFormatFileSink {
 public:
  HuffmanDataSink() { SetUncompressedBufferCount(kDefaultRingSlots); }
  explicit HuffmanDataSink(const char16_t* folder) : GenericCompressedFormatFileSink(folder) {
    SetUncompressedBufferCount(kDefaultRingSlots);
  }
  ~HuffmanDataSink() override { CloseIfOpen(); }
  const char* GetClassName() const override { return "HuffmanDataSink"; }

 protected:
  Ptr<VCompressor> MakeCompressor() override;
  std::u16string MakeFileName(const MediaGuid& guid) override;
  bool LastFrameWasRaw() override;
  const char* GetLogPrefix() const override { return "HDS"; }
  const char* GetKindName() const override { return "huff"; }
  int GetTotalLimitBits() const override { return 39; }
  void FillKindHeader(CompressedVideoHeader& header) override;
};
