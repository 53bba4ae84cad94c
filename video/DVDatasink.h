// DVDatasink: records or renders video into a raw DV stream file (".dif").
//
// Frames arrive already DV-compressed (passed on as they are, whatever the DV
// flavour, as long as every frame of the file has one size) or as UYVY (or RGB)
// pictures, which are resized to the file's picture size when needed and encoded.
// Encoded bytes collect in two write buffers of 8,192,000 bytes that a writer thread
// writes whenever one is full, unbuffered on a local volume. Close writes the rest,
// the last write rounded up to whole 4096-byte blocks, then cuts the file back to its
// whole frames, and can hide an iXML text in the file's audio (only where that audio
// holds no recorded sound).
//
// A frame that cannot be encoded or stored is refused and not counted; a write error
// ends the recording: the next store that needs a free buffer fails.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/RunningStatistics.h"
#include "base/SyncEvent.h"
#include "media/store/MediaGuid.h"
#include "video/GenericVideoDatasink.h"

class DFile;
class DVENC4;
struct SinkMetadata;

class DVDatasink : public GenericVideoDatasink {
 public:
  static constexpr int32_t kWriteBufferSize = 8192000;
  static constexpr int32_t kBlock = 4096;

  DVDatasink();
  explicit DVDatasink(const char16_t* folder);
  ~DVDatasink() override;
  const char* GetClassName() const override { return "DVDatasink"; }

  /// `fieldOrder` is the colour-space flag (0 RGB, 1 Y'CbCr) and `format` the
  /// compression kind, which must be 1.
  bool Open(const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t linePitch,
            int32_t fieldOrder, int32_t format, const MediaGuid& guid, int32_t flags, int32_t sectorSize) override;
  /// Creates the file at a path of the program's form (null: the folder and the name
  /// of `guid`). False (logged), with no file left behind, on failure.
  bool OpenFile(const char16_t* path, const FrameRate& rate, int32_t width, int32_t height, int32_t bitsPerPixel,
                int32_t isYuv, int32_t compression, const MediaGuid& guid);
  bool StoreVideoFrameBuffer(const Ptr<VVideoFrameBuffer>& frame, int32_t mode, int32_t timeoutMs) override;
  bool Close(int32_t flags) override;
  /// Close, hiding an iXML text (PROJECT from the project, TAKE and NOTE from the
  /// take) in the file's audio.
  bool CloseWithMetadata(const SinkMetadata* metadata) override;
  void Abort() override;
  const char16_t* GetFileName() override { return m_fileName.c_str(); }
  const MediaGuid& GetMediaGuid() const { return m_guid; }

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  bool IsPal() const { return m_pal != 0; }
  int64_t GetFramesStored() const { return m_framesStored; }
  /// Holds the writer thread (true) or lets it write again (false).
  void HoldWriter(bool hold) { m_holdWriter.store(hold); }

 private:
  bool Append(const uint8_t* data, int32_t count);
  void WriterLoop();
  void StopWriter();

  std::timed_mutex m_lock;
  std::u16string m_fileName;
  MediaGuid m_guid;
  std::unique_ptr<DFile> m_file;
  std::unique_ptr<DVENC4> m_encoder;
  int32_t m_width = 720;
  int32_t m_height = 576;
  int32_t m_pal = 1;
  int32_t m_frameSize = 0;  // of the first frame stored; every frame has it
  int64_t m_framesStored = 0;
  uint8_t* m_buffers[2] = {nullptr, nullptr};
  std::atomic<int32_t> m_fill[2] = {0, 0};
  int m_current = 0;
  std::thread m_writer;
  SyncEvent m_dataReady{true};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_error{false};
  std::atomic<bool> m_holdWriter{false};
  RunningStatistics m_encodeTimes;
  RunningStatistics m_writeTimes;  // the writer's; read once it has ended
  std::vector<uint8_t> m_resized;
  std::vector<uint8_t> m_converted;
};
