// QuickTimeFileWriter: a new QuickTime movie with one picture track, coded frame by
// frame, and optionally one sound track of 16-bit little-endian PCM ('sowt') or µ-law
// ('ulaw'), through libavformat's QuickTime muxer and libavcodec's encoders.
//
// Calling order (the QuickTime export sink's): Open, CreateVideoTrack, CreateSoundTrack
// when there is sound, then CompressNextFrame and WriteSamples as the export goes on,
// then CloseVideoTrack, CloseSoundTrack, Close and, for a streaming file, MakeStreaming.
// The tracks are made before the first frame or block of sound: the movie's header is
// begun then.
//
// The picture's codec is chosen by its four-character code: '2vuy' (8-bit 4:2:2,
// lossless), 'mjpa' and 'jpeg' (Motion JPEG), 'dvc ' (DV25) and 'dv5p' (DV50; both
// 720 x 576 or 720 x 480) and 'apch' (ProRes 422 HQ). The source frames are '2vuy'
// (UYVY), '24BG' (24-bit BGR) or 'BGRA' (32-bit), top row first. The picture track counts
// time at the exact frame rate: 30000/1001 gives a time scale of 30000 and frames of
// 1001 units, 24000/1001 frames of 1001 units of 1/24000 s, 25 frames of 1/25 s.
//
// The movie is written beside its path and takes its place when Close has written it
// whole; Close answers false otherwise, and nothing is put in place. MakeStreaming
// rewrites the closed movie with its header first into a file of its own beside it and
// puts that in the movie's place only when it was written completely.
#pragma once

#include <cstdint>
#include <string>

#include "formats/foreign/MovieWriter.h"
#include "formats/foreign/QuickTimeFile.h"

/// A four-character code as QuickTime writes it: the first character in the high byte.
constexpr uint32_t QuickTimeCode(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint32_t(uint8_t(text[3]));
}

/// One compressor of the list the export options show (264 bytes).
struct QuickTimeCompressorEntry {
  uint32_t codecType = 0;
  char name[256] = {};
  uint8_t lossless = 0;
  uint8_t alignment[3] = {};
};
static_assert(sizeof(QuickTimeCompressorEntry) == 264);

/// The frame rectangle: width = right, height = bottom.
struct QuickTimeRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class QuickTimeFileWriter : public QuickTimeCreator {
 public:
  static constexpr int32_t kMaxCompressors = 64;
  /// QuickTime's codec qualities: 0 (lowest) to 1023 (codecMaxQuality).
  static constexpr int32_t kMaxQuality = 1023;

  QuickTimeFileWriter();
  ~QuickTimeFileWriter() override;

  /// `path`: the native path of the new movie.
  bool Open(const std::string& path);
  bool CreateVideoTrack(uint32_t codecType, int32_t quality, int32_t keyFrameInterval, uint32_t pixelFormat,
                        double frameRate, const QuickTimeRect& rect);
  /// `data`: the frame's rows of right x bits / 8 bytes, top row first.
  bool CompressNextFrame(const uint8_t* data, int32_t bitsPerPixel);
  bool CloseVideoTrack();
  bool CreateSoundTrack(int32_t sampleRate, int32_t channels, bool compress);
  bool WriteSamples(const int16_t* data, int64_t frames);
  bool CloseSoundTrack();
  bool Close();
  bool MakeStreaming();
  /// Fills up to 64 entries; the index of the last entry filled, -1 when none.
  static int32_t GetCompressorList(QuickTimeCompressorEntry* table);
  /// Drops what was written; the path stays as it was before Open.
  void Discard();

  const std::string& GetPath() const { return m_path; }
  /// The picture track's time scale and one frame's duration in it.
  int32_t GetVideoTimeScale() const { return m_videoTimeScale; }
  int32_t GetFrameDuration() const { return m_frameDuration; }
  int64_t GetFrameIndex() const { return m_frameIndex; }
  bool HasSoundTrack() const { return m_soundTrack; }
  const std::string& LastError() const { return m_error; }

 private:
  bool Fail(const char* message);
  bool Begin();

  MovieWriter m_writer;
  std::string m_path;
  std::string m_error;
  bool m_open = false;
  bool m_begun = false;
  bool m_closed = false;
  bool m_videoTrack = false;
  bool m_soundTrack = false;
  int32_t m_sourceBits = 0;
  QuickTimeRect m_frameRect;
  double m_frameRate = 0.0;
  int32_t m_videoTimeScale = 0;
  int32_t m_frameDuration = 0;
  int64_t m_frameIndex = 0;
  int32_t m_sampleRate = 0;
  int32_t m_bytesPerSample = 2;
  int32_t m_channels = 0;
  bool m_compressAudio = false;
};
