// CaptureSource: a live input of pictures and sound. Once configured and run, it hands
// every captured video frame and every captured block of interleaved PCM audio to the
// callbacks, each with its capture time in 100-ns units of the source's clock (0 at
// Run). Callbacks come from the source's own thread (or from the caller of Pump for a
// simulated source driven by hand); they must not call back into the source.
//
// Two sources: a simulated one that decodes a media file through libavformat and
// libavcodec and paces it by a clock the caller gives, with an audio clock that may run
// fast or slow and frames a test can drop; and an ALSA capture device (sound only).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct CaptureAudioFormat {
  int32_t channels = 2;
  int32_t rate = 48000;
  int32_t bits = 16;
};

struct CaptureVideoFormat {
  uint32_t subtype = 0;  ///< four-character code ("UYVY", "YUY2"); 0 without pictures
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;
};

struct CaptureStatistics {
  int64_t framesCaptured = 0;
  int64_t framesDropped = 0;
};

/// The four-character code of `text` (four characters).
constexpr uint32_t FourCC(const char* text) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

using CaptureVideoCallback = std::function<void(uint8_t* bytes, int32_t length, int64_t time)>;
using CaptureAudioCallback = std::function<void(const uint8_t* samples, int32_t length, int64_t time)>;

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  /// Opens the source for the audio format and the frame rate (frames a second as a
  /// rational pair); false with `error`.
  virtual bool Open(const CaptureAudioFormat& audio, int32_t rateNumerator, int32_t rateDenominator,
                    std::string& error) = 0;
  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
  virtual void SetCallbacks(CaptureVideoCallback video, CaptureAudioCallback audio) = 0;
  /// Starts (true) or stops (false) delivering.
  virtual bool Run(bool run) = 0;
  virtual bool IsRunning() const = 0;
  virtual CaptureStatistics GetStatistics() const = 0;
  virtual CaptureVideoFormat GetVideoFormat() const = 0;
  /// The capture clock now, in 100-ns units since Run; 0 while stopped.
  virtual int64_t GetClock() const = 0;
  /// A short name for messages.
  virtual std::string Name() const = 0;
};

/// Nanoseconds on a monotonic clock the caller chooses.
using CaptureClock = std::function<int64_t()>;

struct SimCaptureOptions {
  std::string file;             ///< a media file with a picture and/or a sound stream
  CaptureClock clock;           ///< null: the steady clock
  bool ownThread = true;        ///< false: nothing moves until Pump is called
  double audioClockHz = 0;      ///< the rate the sound is really captured at (0: as opened)
  int32_t audioBlockFrames = 480;
  /// How long after its capture time a picture is delivered (ns; a card hands a frame
  /// over once it has been captured whole).
  int64_t videoDelayNs = 0;
  /// Called with each frame number before it is delivered; true drops the frame (it
  /// is counted as dropped and never delivered).
  std::function<bool(int64_t frame)> dropFrame;
  /// How late each frame is delivered (ns), in place of videoDelayNs when given.
  std::function<int64_t(int64_t frame)> frameDelayNs;
  /// Which streams of the file are captured.
  bool pictures = true;
  bool sound = true;
  /// The layout of the delivered pictures: "UYVY" (rows top first, two bytes a pixel,
  /// rounded up to four bytes), "RGB3" (blue, green, red; rows bottom first, each a
  /// multiple of four bytes) or "RGB5" (RGB 5:5:5 in 16-bit words; rows bottom first, the
  /// width made even); and their size (0: the file's).
  uint32_t pictureSubtype = FourCC("UYVY");
  int32_t pictureWidth = 0;
  int32_t pictureHeight = 0;
};

class SimCaptureSource : public CaptureSource {
 public:
  /// Delivers everything due by the clock now; false once the file is used up.
  virtual bool Pump() = 0;
  /// The decoded sound of the whole file, interleaved 16-bit, as delivered.
  virtual const std::vector<int16_t>& Samples() const = 0;
};

std::unique_ptr<SimCaptureSource> CreateSimCaptureSource(SimCaptureOptions options);
/// An ALSA capture device ("default", "hw:0"...); sound only.
std::unique_ptr<CaptureSource> CreateAlsaCaptureSource(const std::string& device);

}  // namespace plat
