// VideoOutputFileSink: the output card's picture and sound written to a file through
// libavformat: uncompressed 8-bit 4:2:2 ("2vuy") or 10-bit 4:2:2 (v210) pictures, one a
// frame, with the card's sound as 16-bit PCM at 48 kHz. The container follows the file
// name (.mov, .nut, .mkv, .avi). The file is written under a temporary name beside
// the target and renamed over it only when Close succeeds, so a failed write never
// leaves a half-written file in place of a good one.
#pragma once

#include <cstdint>
#include <string>

#include "platform/VideoOutputDevice.h"

struct AVFormatContext;
struct AVPacket;

class VideoOutputFileSink : public plat::VideoOutputSink {
 public:
  explicit VideoOutputFileSink(std::string path);
  ~VideoOutputFileSink() override;
  VideoOutputFileSink(const VideoOutputFileSink&) = delete;
  VideoOutputFileSink& operator=(const VideoOutputFileSink&) = delete;

  bool Open(const plat::VideoOutputFormat& format, std::string& error) override;
  bool WriteFrame(int64_t index, int64_t cardTime, const plat::VideoOutputFrame& frame) override;
  bool WriteAudio(const int16_t* samples, int32_t count, int32_t channels) override;
  bool Close(std::string& error) override;

  int64_t FramesWritten() const { return m_frames; }
  /// The first write error, empty when none.
  const std::string& WriteError() const { return m_writeError; }

 private:
  void Abandon();

  std::string m_path;
  std::string m_temp;
  plat::VideoOutputFormat m_format;
  AVFormatContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  int32_t m_frameBytes = 0;
  int64_t m_frames = 0;
  int64_t m_samples = 0;
  std::string m_writeError;
  std::string m_black;
};
