// MovieReader: one foreign movie read through libavformat and libavcodec.
//
// A reader owns its demuxer, its decoder and a small cache of the frames around the last
// request, so two readers never share state and may run on two threads. Frames are
// numbered from the picture stream's time: frame = rate x time + 0.5. A request is served
// from the cache, by decoding on from the last frame (sequential reading, or a jump of
// less than a GOP), or after a seek to the key frame before it. A frame number the file
// has no picture for (a gap of a variable-rate file) repeats the frame before it and is
// counted.
//
// For the codecs a movie file stores one picture per sample in (DV, Motion JPEG A, IMX,
// 8-bit and 10-bit 4:2:2), ReadStoredFrame reads the sample straight from the file at
// the offset and size the demuxer's index gives.
//
// Everything read from the file is checked before use: picture sizes, sample offsets
// and sizes are bounded, and a failure leaves a message in LastError().
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
class DFile;

/// What the codec of the picture stream is, as far as the importers care.
enum class MovieCodecFamily { Other, Dv25, Dv50, DvcproHd, MotionJpegA, MpegImx, Uyvy8, V210, Mpeg2, H264, Raw };

const char* MovieCodecFamilyName(MovieCodecFamily family);

/// One sound stream of a movie.
struct MovieSoundStream {
  int index = -1;  // stream index in the file
  int channels = 0;
  int rate = 0;
  int bits = 0;  // of the stored samples (0 for compressed sound)
  std::string codec;
};

/// The pixel layouts a frame is delivered in (the import data sources' codes).
enum MoviePixelFormat : int32_t { kMovieUyvy = 0, kMovie10Bit = 1, kMovieBgr24 = 5, kMovieBgra = 6 };

class MovieReader {
 public:
  MovieReader();
  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  /// Opens the movie at the native path `path`; false with LastError() set.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return m_format != nullptr; }
  const std::string& LastError() const { return m_error; }
  const std::string& GetPath() const { return m_path; }

  // Description -----------------------------------------------------------------------
  bool HasVideo() const { return m_video >= 0; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  /// Frames per second as a fraction; 0/0 when the file gives none.
  int RateNumerator() const { return m_rateNum; }
  int RateDenominator() const { return m_rateDen; }
  double Rate() const { return m_rateDen > 0 ? double(m_rateNum) / m_rateDen : 0.0; }
  bool IsRateKnown() const { return m_rateNum > 0 && m_rateDen > 0; }
  int64_t FrameCount() const { return m_frameCount; }
  double DurationSeconds() const { return m_duration; }
  /// The picture samples do not all last the same time.
  bool HasVariableRate() const { return m_variableRate; }
  bool HasStartTimecode() const { return m_hasTimecode; }
  /// The start timecode as a frame count at the nominal rate, and as text.
  int64_t StartTimecodeFrame() const { return m_timecodeFrame; }
  const std::string& StartTimecodeText() const { return m_timecodeText; }
  /// The four-character tag of the picture samples ("2vuy", "dvh5", "dvsd"...), "" when none.
  const std::string& CodecTag() const { return m_codecTag; }
  /// The decoder's name ("dvvideo", "mpeg2video"...).
  const std::string& CodecName() const { return m_codecName; }
  MovieCodecFamily Family() const { return m_family; }
  /// 10 for 10-bit 4:2:2 samples, else 8.
  int BitsPerComponent() const { return m_family == MovieCodecFamily::V210 ? 10 : 8; }
  /// The file holds one picture per sample and its index gives each sample's place:
  /// ReadStoredFrame works.
  bool CanReadStored() const { return m_canReadStored; }
  const std::vector<MovieSoundStream>& SoundStreams() const { return m_sounds; }
  /// The demuxer's name ("mov,mp4,m4a,3gp,3g2,mj2", "avi"...).
  std::string FormatName() const;

  // Pictures ----------------------------------------------------------------------------
  /// The decoded picture of frame `n` (0 <= n < FrameCount()), valid until the next call
  /// on this reader; null with LastError() set.
  const AVFrame* DecodeFrame(int64_t n);
  /// Frame `n` converted to `format` (10-bit: the stored samples of a 10-bit movie, else
  /// converted from 8-bit) with rows of `pitch` bytes into `destination` of `capacity`
  /// bytes; false with LastError() set.
  bool ConvertFrame(int64_t n, MoviePixelFormat format, uint8_t* destination, int64_t capacity, int pitch);
  /// The stored bytes of picture sample `n`, valid until the next call; null with
  /// LastError() set. `size` receives the count.
  const uint8_t* ReadStoredFrame(int64_t n, int64_t* size);
  /// How many requested frame numbers the file had no picture for (each served by the
  /// frame before it) since the last ResetRepeatCount.
  int64_t RepeatCount() const { return m_repeats; }
  void ResetRepeatCount() { m_repeats = 0; }
  /// How many seeks the reader made (for tests of the access pattern).
  int64_t SeekCount() const { return m_seeks; }

 private:
  struct Cached {
    int64_t number = -1;
    AVFrame* frame = nullptr;
  };
  bool Fail(const std::string& text);
  void DescribeVideo();
  void DescribeTimecode();
  int64_t NumberOf(const AVFrame* frame) const;
  bool SeekBefore(int64_t n, int attempt);
  /// Decodes the next picture into m_frame; 0 a picture, 1 the end, -1 an error.
  int DecodeNext();
  const AVFrame* FromCache(int64_t n) const;
  void Remember(int64_t number, const AVFrame* frame);
  void ClearCache();
  const AVFrame* DecodeStored(int64_t n);

  std::string m_path;
  std::string m_error;
  AVFormatContext* m_format = nullptr;
  AVCodecContext* m_codec = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
  int m_video = -1;
  bool m_drained = false;
  int m_width = 0;
  int m_height = 0;
  int m_rateNum = 0;
  int m_rateDen = 0;
  int64_t m_frameCount = 0;
  double m_duration = 0.0;
  bool m_variableRate = false;
  bool m_hasTimecode = false;
  int64_t m_timecodeFrame = 0;
  std::string m_timecodeText;
  std::string m_codecTag;
  std::string m_codecName;
  MovieCodecFamily m_family = MovieCodecFamily::Other;
  bool m_canReadStored = false;
  int64_t m_startPts = 0;
  std::vector<MovieSoundStream> m_sounds;

  // The decoding position: the number of the last picture decoded (-1 none).
  int64_t m_position = -1;
  std::deque<Cached> m_cache;
  int64_t m_repeats = 0;
  int64_t m_seeks = 0;

  // Stored samples.
  std::unique_ptr<DFile> m_direct;
  AVCodecContext* m_storedCodec = nullptr;
  std::vector<uint8_t> m_storedBlock;
  AVFrame* m_storedFrame = nullptr;
  int64_t m_fileSize = 0;

  // Conversion: one context for the source's pixels and the layout asked for, whose
  // slices run on several threads, and the caller's memory wrapped as its target.
  bool Convert(const AVFrame* frame, int target, uint8_t* destination, int64_t capacity, int pitch);
  struct SwsContext* m_sws = nullptr;
  int m_swsSource = -1;
  int m_swsTarget = -1;
  int m_swsRange = -1;
  AVFrame* m_target = nullptr;
  std::vector<uint8_t> m_scratch;
};
