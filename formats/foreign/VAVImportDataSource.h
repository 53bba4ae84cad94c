// VAVImportDataSource: the interface through which the video import and the importer
// media sources read the frames and the sound of a foreign movie.
//
// Callers' order: construct; optionally SetKnownFormat; Open with a pixel format (0 UYVY,
// 1 10-bit 4:2:2, 5 BGR 24-bit, 6 BGRA 32-bit; the ImporterVideoSource tries 0 then 6);
// read the description; SetFrameRate when the rate is not known; SetAudioOutputFile when
// the sound is imported; SetRange; then GetNextFrameVideo repeatedly or
// GetVideoFrameWanted for any frame, FrameDone after each; FinishAudio; Close.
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
  /// The RGB to Y'CbCr choices of SetRgbToYCbCrAlgorithm.
  static constexpr int32_t kConvertAutomatic = 0;  // BT.601 up to 800 pixels wide, else BT.709
  static constexpr int32_t kConvert601 = 1;
  static constexpr int32_t kConvert709 = 2;

  virtual ~VAVImportDataSource() = default;

  /// Frames in the opened file.
  virtual int32_t GetNumFrames() { return 0; }
  /// Frames still to deliver in the range.
  virtual int32_t GetFramesLeft() { return 0; }
  /// With `size` every frame is delivered at size->right x size->bottom pixels.
  virtual bool Open(const char16_t* path, int32_t pixelFormat, const ImportRect* size, bool forPlayback) = 0;
  /// Copies the path (at most 260 units with the terminator); false (and an empty
  /// buffer) when there is none.
  virtual bool GetSourceFileName(char16_t* path) {
    if (path != nullptr) path[0] = 0;
    return false;
  }
  virtual void Close() {}
  virtual bool HasVideo() { return false; }
  virtual bool HasAudio() { return false; }
  virtual int32_t GetWidth() { return 0; }
  virtual int32_t GetHeight() { return 0; }
  /// Bytes of one line of a delivered frame.
  virtual int32_t GetBytesPerLine() { return 0; }
  /// The kind of source ("Quicktime Video", "Movie File", "Sequential Bitmap Files").
  virtual const char16_t* GetTypeName() { return u""; }
  virtual int32_t GetNativeFormat() = 0;
  virtual bool SupportsFormat(int32_t pixelFormat) {
    (void)pixelFormat;
    return false;
  }
  /// Whether GetVideoFrameWanted fetches frames by number.
  virtual bool CanSeek() { return false; }
  /// The next frame of the range in sequence; null at its end or on a failure.
  virtual const uint8_t* GetNextFrameVideo(int32_t pixelFormat) = 0;
  /// Frame `frame`; null when it cannot be had.
  virtual const uint8_t* GetVideoFrameWanted(int32_t frame, int32_t pixelFormat) {
    (void)frame, (void)pixelFormat;
    return nullptr;
  }
  /// The caller is done with the last frame.
  virtual void FrameDone() {}
  /// Frames `start` .. `end` - 1 are delivered, from `start` on; an end below the start
  /// gives an empty range.
  virtual void SetRange(int32_t start, int32_t end) = 0;
  virtual double GetFrameRate() { return 25.0; }
  /// Whether the file states its own rate (else the caller asks and calls SetFrameRate).
  virtual bool HasFrameRate() { return true; }
  virtual void SetFrameRate(double rate) { (void)rate; }
  /// Completes the WAV file named by SetAudioOutputFile, or writes the file's sound to
  /// `path` now.
  virtual bool FinishAudio(const char16_t* path, VProgressDisplay* progress) {
    (void)path, (void)progress;
    return false;
  }
  /// The sound is written by FinishAudio only, after the pictures.
  virtual bool ExportsAudioAfterVideo() { return false; }
  /// Names the WAV file that takes the sound while the pictures are read.
  virtual bool SetAudioOutputFile(const char16_t* path) {
    (void)path;
    return true;
  }
  virtual int32_t GetFieldDominance() { return 0; }
  /// The RGB to Y'CbCr conversion of 4:2:2 frames made from RGB pictures.
  virtual void SetRgbToYCbCrAlgorithm(int32_t algorithm) { m_rgbToYCbCr = algorithm; }
  int32_t GetRgbToYCbCrAlgorithm() const { return m_rgbToYCbCr; }
  virtual bool HasVariableFrameRate() { return false; }

  // What the importer media sources of the foreign-media paths ask beyond it.
  /// The value the frame buffers carry beside the format (0).
  virtual int32_t GetFormatVariant() { return 0; }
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

 protected:
  int32_t m_rgbToYCbCr = kConvertAutomatic;
};
