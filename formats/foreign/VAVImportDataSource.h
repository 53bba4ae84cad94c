// VAVImportDataSource: the interface through which the video import and the importer
// media sources read the frames and the sound of a foreign movie.
//
// Callers' order: construct; optionally SetKnownFormat; Open with a pixel format (0 UYVY,
// 1 10-bit 4:2:2, 5 BGR 24-bit, 6 BGRA 32-bit; the ImporterVideoSource tries 0 then 6);
// read the description; SetFrameRate when the rate is not known; StartAudioCapture when
// the sound is imported; SetFrameRange; then GetNextFrameVideo repeatedly or
// GetVideoFrameWanted for any frame, FrameConsumed after each; ImportAudio; Close.
//
// A returned frame stays valid until the next call on the same source; rows are
// top-down. Every source has its own decoder and buffers: two sources may be used on
// two threads at once, one thread per source.
#pragma once

#include <cstdint>
#include <string>

class VProgressDisplay;

/// The size rectangle of Open: the output width is `right`, the height `bottom`.
struct ImportRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class VAVImportDataSource {
 public:
  virtual ~VAVImportDataSource() = default;

  virtual int32_t GetNumFrames() = 0;
  virtual int32_t GetFramesRemaining() = 0;
  virtual bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) = 0;
  /// Copies the path (at most 260 units with the terminator).
  virtual bool GetFilename(char16_t* path) = 0;
  virtual void Close() {}
  virtual bool HasVideo() = 0;
  virtual bool HasAudio() = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetRowBytes() = 0;
  virtual const char* GetFormatName() = 0;
  virtual int32_t GetNativePixelFormat() = 0;
  virtual bool SupportsPixelFormat(int32_t pixelFormat) = 0;
  /// The next frame of the range in sequence; null at its end or on a failure.
  virtual const uint8_t* GetNextFrameVideo(int32_t pixelFormat) = 0;
  /// Frame `frame`; null when it cannot be had.
  virtual const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) = 0;
  virtual void FrameConsumed() {}
  virtual void SetFrameRange(int32_t first, int32_t last) = 0;
  virtual double GetFrameRate() = 0;
  virtual bool IsFrameRateKnown() { return true; }
  virtual void SetFrameRate(double rate) { (void)rate; }
  /// Writes the movie's sound as a WAV file at `path`.
  virtual bool ImportAudio(const char16_t* path, VProgressDisplay* progress) = 0;
  virtual bool StartAudioCapture(const char16_t* path) {
    (void)path;
    return false;
  }
  /// The value the frame buffers carry beside the format (0).
  virtual int32_t GetFormatVariant() { return 0; }
  virtual bool HasVariableFrameRate() { return false; }
  virtual void GetAudioRate(int32_t& numerator, int32_t& denominator) {
    numerator = 48000;
    denominator = 1;
  }
  virtual int32_t GetAudioChannels() { return 0; }
  virtual int32_t GetAudioBits() { return 16; }
  /// Sound samples for the importer audio source; base: none.
  virtual bool FillAudio(void* destination, int64_t start, int32_t count, int32_t channel) {
    (void)destination, (void)start, (void)count, (void)channel;
    return false;
  }
  virtual bool HasStartTimecode() { return false; }
  virtual int32_t GetStartTimecode() { return 0; }
  /// A format known beforehand: duration in seconds, rate, frames, no sound wanted,
  /// decoder preference.
  virtual void SetKnownFormat(double duration, double rate, int32_t frames, bool noAudio, bool preference) {
    (void)duration, (void)rate, (void)frames, (void)noAudio, (void)preference;
  }
  /// The frame numbers since the range was set that the file had no picture for; each
  /// was delivered as the picture before it.
  virtual int64_t GetRepeatedFrames() { return 0; }
  /// The last failure, for the caller's report.
  virtual std::string GetLastError() { return ""; }
};
