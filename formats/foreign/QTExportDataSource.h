// QTExportDataSource: the export sink that writes a QuickTime movie through
// QuickTimeFileWriter.
//
// The QuickTime export options set the codec type, quality and key-frame interval, the
// compress-audio choice (µ-law instead of 16-bit PCM) and the streaming option
// (SetStreamingCompatible), and read the compressor list through the sink. Frames come in the code
// given to Initialise (0 UYVY, 5 BGR 24-bit, 6 BGRA 32-bit) at the frame size set.
//
// A sound track that cannot be made fails the export at SetAudioFormat (non-zero),
// and a failed write of sound fails NextAudio: a movie never goes out silent by
// accident. Stop finishes the movie; HasFailed tells when it could not (or when the
// streaming rewrite failed, the movie then staying as first written). Abort drops what
// was written.
//
// The process-wide sink is made by the export options when there is none (GetInstance)
// and deleted when they are done (DeleteInstance).
#pragma once

#include <cstdint>

#include "formats/foreign/QuickTimeFileWriter.h"
#include "formats/foreign/VAVExportDataSink.h"

class QTExportDataSource : public VAVExportDataSink {
 public:
  QTExportDataSource();
  ~QTExportDataSource() override;

  /// The process-wide sink; made when `create` and there is none (else null).
  static QTExportDataSource* GetInstance(bool create);
  static void DeleteInstance();

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override;
  void GetFrameSize(int32_t* width, int32_t* height) override;
  int32_t GetFormat() override { return m_pixelFormat; }
  bool CapabilityFlag() override { return true; }
  bool SupportsAudio() override { return true; }
  int32_t NextAudio(const int16_t* samples, int32_t values) override;
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override;
  void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) override;
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override;
  void SetStreamingCompatible(bool streaming) override { m_streaming = streaming ? 1 : 0; }
  void Abort() override;
  bool HasFailed() override { return m_failed; }

  /// The export options' video compression: codec type, QuickTime quality (0..1023),
  /// key-frame interval (at least 1).
  void SetVideoCompression(uint32_t codecType, int32_t quality, int32_t keyFrameInterval);
  void SetCompressAudio(bool compress) { m_compressAudio = compress ? 1 : 0; }
  static int32_t GetCompressorList(QuickTimeCompressorEntry* table) {
    return QuickTimeFileWriter::GetCompressorList(table);
  }
  QuickTimeFileWriter& GetWriter() { return m_writer; }

 private:
  QuickTimeFileWriter m_writer;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_streaming = 0;
  uint32_t m_codecType = 0;
  int32_t m_quality = 0;
  int32_t m_keyFrameInterval = 1;
  int32_t m_compressAudio = 0;
  int32_t m_channels = 0;
  int32_t m_sampleRate = 0;
  double m_bufferMs = 0.0;
  int32_t m_bytesPerBuffer = 0;
  int32_t m_exportRange = 0;
  int32_t m_pixelFormat = 0;
  bool m_soundTrackCreated = false;
  bool m_failed = false;
};
