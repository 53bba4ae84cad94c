// MpegExportDataSource: the export sink that writes already coded MPEG-2 frames (D-10,
// 720 x 576 for code 11, 720 x 480 for code 12) one after the other into an elementary
// stream file; the picture half of the MXF sinks.
//
// With a null-pad threshold t, a frame longer than t loses trailing zero bytes down to
// t bytes (never fewer); a frame still longer than the maximum frame size is refused
// with 7 ("IMX Mpeg Export: Frame is too large").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/foreign/VAVExportDataSink.h"

class DFile;

class MpegExportDataSource : public VAVExportDataSink {
 public:
  MpegExportDataSource();
  ~MpegExportDataSource() override;

  bool Initialise(const char16_t* path, int32_t pixelFormat) override;
  void SetFrameSize(int32_t width, int32_t height) override;
  void GetFrameSize(int32_t* width, int32_t* height) override;
  int32_t GetFormat() override { return m_pixelFormat; }
  bool CapabilityFlag() override { return false; }
  bool SupportsAudio() override { return false; }
  int32_t NextAudio(const int16_t*, int32_t) override { return 0; }
  int32_t SetAudioFormat(int32_t channels, int32_t rate, double ms) override;
  void GetAudioFormat(int32_t* channels, int32_t* rate, double* ms, int32_t* bytes) override;
  bool Start(double rate, int32_t integerRate, FRAME firstFrame, bool dropFrame) override;
  int32_t NextFrame(const uint8_t* data, int32_t size, int32_t pixelFormat, int32_t width, int32_t height,
                    int32_t flag) override;
  void SetRangeKind(int32_t range) override { m_exportRange = range; }
  int32_t GetRangeKind() override { return m_exportRange; }
  bool Stop() override;
  void Abort() override;
  int32_t GetMaxAudioTracks() override { return 0; }
  bool OffersColourConversionChoice() override { return false; }
  virtual void SetMaxFrameBytes(int32_t bytes) { m_maxFrameSize = bytes; }   // 37
  virtual void SetPadTrimSize(int32_t bytes) { m_nullPadThreshold = bytes; }  // 38

  const std::u16string& GetPath() const { return m_path; }
  int64_t GetFramesWritten() const { return m_frames; }

 private:
  int32_t m_width = 720;
  int32_t m_height = 480;
  int32_t m_channels = 2;
  int32_t m_sampleRate = 48000;
  double m_bufferMs = 100;
  int32_t m_nullPadThreshold = 0;
  int32_t m_maxFrameSize = 0;
  int32_t m_pixelFormat = kExportD10_625;
  int32_t m_exportRange = 0;
  std::u16string m_path;
  std::unique_ptr<DFile> m_file;
  int64_t m_frames = 0;
};
