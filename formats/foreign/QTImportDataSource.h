// QTImportDataSource: the import data source for QuickTime and MPEG-4 movies, over one
// QuickTimeFile. It keeps a frame range and hands out frames in the pixel format the
// caller asks for. With the debug switch "Quicktime" / "Do Async" on, the frame after
// each request is decoded ahead on the process-wide QuicktimeDecodeThread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/QuickTimeFile.h"
#include "formats/foreign/QuicktimeDecodeThread.h"
#include "formats/foreign/VAVImportDataSource.h"

class QTImportDataSource : public VAVImportDataSource {
 public:
  QTImportDataSource();
  ~QTImportDataSource() override;

  int32_t GetNumFrames() override;
  int32_t GetFramesLeft() override;
  bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) override;
  bool GetSourceFileName(char16_t* path) override;
  bool HasVideo() override { return m_attributes == 1 || m_attributes == 2; }
  bool HasAudio() override { return m_attributes == 1 || m_attributes == 3; }
  int32_t GetWidth() override { return m_width; }
  int32_t GetHeight() override { return m_height; }
  int32_t GetBytesPerLine() override;
  const char16_t* GetTypeName() override { return u"Quicktime Video"; }
  int32_t GetNativeFormat() override { return 6; }
  bool SupportsFormat(int32_t pixelFormat) override;
  const uint8_t* GetNextFrameVideo(int32_t pixelFormat) override;
  const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) override;
  void FrameDone() override { m_file->ReleaseFrame(); }
  void SetRange(int32_t first, int32_t end) override;
  bool CanSeek() override { return true; }
  bool ExportsAudioAfterVideo() override { return true; }
  double GetFrameRate() override { return m_file->frameRate; }
  bool FinishAudio(const char16_t* path, VProgressDisplay* progress) override;
  bool HasVariableFrameRate() override { return m_file->usingAverageDuration; }
  bool HasStartTimecode() override { return m_file->hasStartTimecode; }
  int32_t GetStartTimecode() override { return m_file->startTimecodeFrame; }
  void GetAudioRate(int32_t& numerator, int32_t& denominator) override;
  int32_t GetAudioChannels() override;
  int64_t GetRepeatedFrames() override { return m_file->Reader().RepeatCount(); }
  std::string GetLastError() override { return m_file->LastError(); }

  QuickTimeFile& File() { return *m_file; }
  /// Turns the read-ahead on or off for this process (the "Do Async" switch).
  static void SetAsync(bool on);
  static bool IsAsync();

 private:
  const uint8_t* Decode(int32_t frame, bool keep10Bit);

  std::unique_ptr<QuickTimeFile> m_file;
  int m_attributes = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  uint32_t m_currentFrame = 0;
  uint32_t m_rangeEnd = 0;
  int32_t m_bitsPerPixel = 16;
  std::u16string m_fileName;
  // Read-ahead: two buffers, the current result in one and the frame after it being
  // decoded into the other.
  std::vector<uint8_t> m_buffers[2];
  int m_resultBuffer = 0;
  int32_t m_pendingFrame = -1;
  DecodeDone m_done;
  std::shared_ptr<QuicktimeDecodeThread> m_decodeThread;
};
