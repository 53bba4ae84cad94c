// MovieWriter: one movie file written through libavformat and libavcodec, the writing
// counterpart of MovieReader. The AVI and QuickTime export writers use it.
//
// A writer holds one muxer, at most one picture stream and one sound stream, each with
// its own encoder. Frames come in the export's layouts (8-bit UYVY, 24-bit BGR or
// 32-bit BGRA, rows packed and top row first) and are converted to the encoder's pixel
// layout; sound comes as 16-bit interleaved samples. Picture time stamps count frames at
// the exact rate given (30000/1001 stays 30000/1001), sound time stamps count samples.
//
// The file is written beside its target under a name of its own and put in the target's
// place by Finish only when the trailer was written: a failed or abandoned export leaves
// the target as it was. A target that exists and is not a regular file is refused.
//
// Threads: the picture and the sound may be written from two threads (one each); the
// muxer is guarded by a lock of the writer's own. Open, AddVideo, AddAudio, Begin and
// Finish are called from one thread before and after them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/FrameRate.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

struct MovieVideoSettings {
  /// The libavcodec encoder ("rawvideo", "mjpeg", "huffyuv", "dvvideo", "prores_ks").
  std::string encoder;
  /// The encoder's pixel layout by libavutil's name ("bgra", "yuvj422p", ...).
  std::string pixels;
  /// The four-character code to store; 0 leaves the muxer's own.
  uint32_t tag = 0;
  int32_t width = 0;
  int32_t height = 0;
  FrameRate rate{25, 1};
  /// The layout of the frames given: 0 UYVY, 5 BGR 24-bit, 6 BGRA 32-bit.
  int32_t sourceFormat = 6;
  /// 0 (smallest) to 1 (best); below 0 the encoder's default.
  double quality = -1.0;
  /// Frames between key frames; 0 the encoder's default.
  int32_t keyFrameInterval = 0;
  /// An encoder option ("profile" of prores_ks) and its value; empty for none.
  std::string optionName;
  std::string optionValue;
};

struct MovieAudioSettings {
  /// "pcm_s16le" or "pcm_mulaw".
  std::string encoder = "pcm_s16le";
  uint32_t tag = 0;
  int32_t rate = 48000;
  int32_t channels = 2;
};

/// "mjpa" as the number a muxer stores (first character in the low byte).
constexpr uint32_t MovieTag(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

class MovieWriter {
 public:
  MovieWriter();
  ~MovieWriter();
  MovieWriter(const MovieWriter&) = delete;
  MovieWriter& operator=(const MovieWriter&) = delete;

  /// Starts a movie for the native path `target` in the muxer `format` ("avi", "mov").
  bool Open(const std::string& target, const char* format);
  bool AddVideo(const MovieVideoSettings& settings);
  bool AddAudio(const MovieAudioSettings& settings);
  /// Sets a muxer option ("movflags"...), before Begin.
  void SetMuxerOption(const char* name, const char* value);
  /// Writes the header; frames and sound may follow.
  bool Begin();
  /// One frame of the picture stream, rows `pitch` bytes apart (at least the packed row).
  bool WriteVideo(const uint8_t* frame, int32_t pitch);
  /// `frames` sample frames of 16-bit interleaved sound.
  bool WriteAudio(const int16_t* samples, int64_t frames);
  /// Flushes the encoders, writes the trailer and puts the file in the target's place.
  bool Finish();
  /// Closes and deletes what was written; the target stays as it was.
  void Discard();

  bool IsOpen() const { return m_format != nullptr; }
  bool HasVideo() const { return m_video.codec != nullptr; }
  bool HasAudio() const { return m_audio.codec != nullptr; }
  int64_t GetFramesWritten() const { return m_video.count; }
  int64_t GetSamplesWritten() const { return m_audio.count; }
  const std::string& GetTarget() const { return m_target; }
  /// The last failure ("" when none).
  std::string LastError() const;

  /// Whether libavcodec has the encoder and the muxer `format` accepts what it codes.
  static bool CanEncode(const char* format, const char* encoder);
  /// A new empty file beside `target` ("<name>-XXXXXX.part"), "" when none can be made.
  static std::string MakeTempBeside(const std::string& target);
  /// Whether `target` may be written: it does not exist or is a regular file (a link is
  /// followed). False with the reason in `why`.
  static bool CanReplace(const std::string& target, std::string* why);

 private:
  struct Stream {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t count = 0;  // frames (picture) or sample frames (sound) sent
  };
  bool Fail(const std::string& text);
  bool FailAv(const char* what, int code);
  bool Drain(Stream& s, bool flush);
  void FreeStream(Stream& s);
  void Close();

  mutable std::mutex m_lock;  // the muxer, the error text
  std::string m_target;
  std::string m_temp;
  std::string m_error;
  AVFormatContext* m_format = nullptr;
  struct AVDictionary* m_options = nullptr;
  bool m_headerWritten = false;
  Stream m_video;
  Stream m_audio;
  MovieVideoSettings m_videoSettings;
  int32_t m_sourcePixels = -1;  // AVPixelFormat of the frames given
  SwsContext* m_sws = nullptr;
  int32_t m_audioChannels = 0;
};
