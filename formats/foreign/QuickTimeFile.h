// QuickTimeCreator and QuickTimeFile: QuickTime and MPEG-4 movies read through the mov
// demuxer of libavformat.
//
// QuickTimeCreator keeps the process-wide record of the movie library's users; the
// initialisation always succeeds (version 7). QuickTimeFile is one movie opened for
// reading: its tracks, frame count and rate (snapped to the NTSC and film rates), picture
// size, codec family and start timecode. Frames come out in the pixel format given to
// Open; for DV50, DVCPRO HD, Motion JPEG A, IMX and the two Blackmagic 4:2:2 layouts the
// sample is read straight from the file at the offset the demuxer's index gives. Each
// file has its own decoder; a returned frame stays valid until the next call on the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/foreign/MovieReader.h"

class VProgressDisplay;

class QuickTimeCreator {
 public:
  QuickTimeCreator();
  virtual ~QuickTimeCreator();
  QuickTimeCreator(const QuickTimeCreator&) = delete;
  QuickTimeCreator& operator=(const QuickTimeCreator&) = delete;

  static bool IsInitialised();
  static int MajorVersion();
  static int UserCount();
  /// Clears the shutting-down flag (program start) so that a resident user is kept.
  static void SetRunning();
};

/// Called at program exit: drops the resident user.
void ShutdownQuickTime();

/// QuickTime four-character pixel formats.
constexpr uint32_t kQt2vuy = 0x32767579;
constexpr uint32_t kQt24BG = 0x32344247;
constexpr uint32_t kQtBGRA = 0x42475241;

class QuickTimeFile : public QuickTimeCreator {
 public:
  QuickTimeFile();
  ~QuickTimeFile() override;

  /// Opens `path` (a program path); the attributes (1 video and sound, 2 video, 3 sound),
  /// 0 on failure (logged). `targetRect` gives an output size for converted frames.
  int Open(const char16_t* path, uint32_t pixelFormat, const int32_t* targetRect);
  /// The pixels of `frame` in the format given to Open (with `keep10Bit` the packed
  /// samples of a 10-bit movie); valid until the next call; null on failure (logged).
  const uint8_t* ExportFrameFromMovieToBuffer(unsigned frame, bool keep10Bit);
  void ReleaseFrame() {}
  /// Writes the movie's sound to a WAV file at `path` (every sound track, side by side).
  bool ExportAudioFromMovieToFile(const char16_t* path, VProgressDisplay* progress);

  /// The rate rules of the movie import: 29.95 < r < 29.98 is 30000/1001, 23.96 < r <
  /// 23.98 is 24000/1001, 24.95 < r < 25.05 is 25 (bounds excluded).
  static double SnapFrameRate(double rate);

  int width = 0;
  int height = 0;
  double frameRate = 0.0;
  int numFrames = 0;
  double durationPerSample = 0.0;
  int rowBytes = 0;
  bool is10Bit = false;
  bool usingAverageDuration = false;
  bool hasStartTimecode = false;
  int startTimecodeFrame = 0;
  int attributes = 0;
  bool directRead = false;
  bool isDv50 = false;
  bool isDvcproHd = false;
  bool isMotionJpegA = false;
  bool isMpegImx = false;
  int soundTrackCount = 0;
  std::u16string codecName;

  MovieReader& Reader() { return m_reader; }
  const std::string& LastError() const { return m_error; }

 private:
  const uint8_t* Fail(const std::string& text);

  MovieReader m_reader;
  uint32_t m_pixelFormat = kQt2vuy;
  int m_outWidth = 0;
  int m_outHeight = 0;
  std::vector<uint8_t> m_frameBuffer;
  std::string m_error;
};
