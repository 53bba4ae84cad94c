// VideoOutputDevice: a video output card that exists only in software.
//
// The card has a clock of its own (a reference clock in 100 ns units), which runs from
// the host's monotonic clock at a rate the caller may set a little off (the drift of a
// real card's crystal, in parts per million). While the card runs it takes one picture
// per frame period from its video feed, in order, and the sound of that frame from its
// audio feed (16-bit interleaved PCM at 48 kHz), and hands both to its sink. Frames are
// due at whole frame periods of card time since the run started, so the number of frames
// shown follows the card's clock, not the host's.
//
// The feeds are the program's output pins; they own the ring of play and jog buffers
// and decide which buffer goes out next. The card never copies a picture: the sink
// sees the feed's buffer for the length of its call.
//
// Two ways to drive delivery: Service() delivers every frame that is due at the clock's
// present time (tests and tools under a simulated clock call it as they advance the
// clock), or StartThread() runs a delivery thread that sleeps until each frame is due.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <condition_variable>
#include <vector>

namespace plat {

/// What the card plays: picture raster and layout, frame rate, sound channels.
struct VideoOutputFormat {
  int32_t width = 720;
  int32_t height = 576;
  /// 16: 8-bit 4:2:2 (UYVY); 20: 10-bit 4:2:2 ("v210").
  int32_t bitDepth = 16;
  int32_t rateNumerator = 25;
  int32_t rateDenominator = 1;
  int32_t audioChannels = 2;
  static constexpr int32_t kAudioRate = 48000;
};

/// One picture handed to the card.
struct VideoOutputFrame {
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  int64_t start = 0;  ///< sample times, 100 ns units of stream time
  int64_t stop = 0;
};

/// The program's video output pin as the card sees it.
class VideoOutputFeed {
 public:
  virtual ~VideoOutputFeed() = default;
  /// A run starts (the first frame follows).
  virtual void OnStartPlay() = 0;
  /// The next picture; false when there is none to show (the card repeats its last).
  virtual bool NextFrame(VideoOutputFrame& frame) = 0;
};

/// The program's audio output pin as the card sees it.
class AudioOutputFeed {
 public:
  virtual ~AudioOutputFeed() = default;
  virtual void OnStartPlay() = 0;
  /// Fills `samples` frames of `channels` interleaved 16-bit samples.
  virtual void NextAudio(int16_t* buffer, int32_t samples, int32_t channels) = 0;
};

/// Where the card's output goes.
class VideoOutputSink {
 public:
  virtual ~VideoOutputSink() = default;
  virtual bool Open(const VideoOutputFormat& format, std::string& error) = 0;
  /// Frame `index` of the output (counted since Open) shown at card time `cardTime`.
  virtual bool WriteFrame(int64_t index, int64_t cardTime, const VideoOutputFrame& frame) = 0;
  virtual bool WriteAudio(const int16_t* samples, int32_t count, int32_t channels) = 0;
  /// Finishes the output; false when it could not be completed.
  virtual bool Close(std::string& error) = 0;
};

/// Keeps what the card showed: output index, card time, frame size and, through the
/// reader given, a number read from the picture (a frame barcode), -1 when none.
class NullVideoSink : public VideoOutputSink {
 public:
  struct Record {
    int64_t index;
    int64_t cardTime;
    std::size_t size;
    int64_t code;
  };
  using Reader = std::function<int64_t(const VideoOutputFrame&, const VideoOutputFormat&)>;

  explicit NullVideoSink(Reader reader = Reader()) : m_reader(std::move(reader)) {}
  bool Open(const VideoOutputFormat& format, std::string& error) override;
  bool WriteFrame(int64_t index, int64_t cardTime, const VideoOutputFrame& frame) override;
  bool WriteAudio(const int16_t* samples, int32_t count, int32_t channels) override;
  bool Close(std::string& error) override;

  std::vector<Record> Records() const;
  /// Every sound sample written, interleaved.
  std::vector<int16_t> Audio() const;
  VideoOutputFormat Format() const;

 private:
  Reader m_reader;
  mutable std::mutex m_lock;
  VideoOutputFormat m_format;
  std::vector<Record> m_records;
  std::vector<int16_t> m_audio;
};

class VideoOutputDevice {
 public:
  /// Nanoseconds of the host's monotonic clock.
  using HostClock = std::function<int64_t()>;
  enum class State { kStopped, kPaused, kRunning };

  explicit VideoOutputDevice(HostClock clock);
  ~VideoOutputDevice();
  VideoOutputDevice(const VideoOutputDevice&) = delete;
  VideoOutputDevice& operator=(const VideoOutputDevice&) = delete;

  /// The card's clock runs `ppm` parts per million fast (negative: slow). The clock
  /// keeps its present reading; only its rate from now on changes.
  void SetDrift(double ppm);
  double GetDrift() const;
  /// The card's reference clock, 100 ns units since the device was made.
  int64_t ReferenceTime() const;
  /// Stream time of the current run (card time since Run), 0 while not running.
  int64_t StreamTime() const;

  /// The output latency the card reports, in frames: how far ahead of the engine the
  /// program starts the ring and how far behind it the synchronisation holds the card.
  /// −1 says "as the driver release says" (the program's table per driver class). The
  /// simulated card shows a picture in the frame it takes it: 0, the default.
  void SetLatencyFrames(int32_t frames);
  int32_t GetLatencyFrames() const;

  void SetFormat(const VideoOutputFormat& format);
  VideoOutputFormat GetFormat() const;
  /// Feeds and sink (not owned; they must outlive their use or be replaced first).
  void SetFeeds(VideoOutputFeed* video, AudioOutputFeed* audio);
  /// Opens the sink with the present format. False with `error`.
  bool SetSink(VideoOutputSink* sink, std::string& error);
  /// Closes the sink in use (if any) and forgets it.
  bool CloseSink(std::string& error);

  /// Starts a run: stream time 0 now; the first frame is due at once.
  void Run();
  /// Shows one picture from the video feed and holds it.
  void Pause();
  void Stop();
  State GetState() const;

  /// Delivers every frame due by the present card time; the number delivered.
  int32_t Service();
  /// Frames shown since the sink was opened.
  int64_t FramesShown() const;

  /// A thread that calls Service at each frame's time; StopThread joins it.
  void StartThread();
  void StopThread();

 private:
  int64_t CardTimeLocked() const;
  int64_t FrameTime(int64_t n) const;
  void DeliverLocked(int64_t cardTime);

  HostClock m_clock;
  mutable std::mutex m_lock;
  VideoOutputFormat m_format;
  double m_ppm = 0.0;
  int32_t m_latencyFrames = 0;
  int64_t m_hostBase = 0;  // host time at which the card time below was read
  int64_t m_cardBase = 0;
  VideoOutputFeed* m_video = nullptr;
  AudioOutputFeed* m_audio = nullptr;
  VideoOutputSink* m_sink = nullptr;
  State m_state = State::kStopped;
  int64_t m_runStart = 0;  // card time of Run
  int64_t m_runFrames = 0;
  int64_t m_shown = 0;
  std::vector<int16_t> m_sound;
  std::thread m_thread;
  std::condition_variable m_wake;
  bool m_quit = false;
};

}  // namespace plat
