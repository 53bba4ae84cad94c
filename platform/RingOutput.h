// RingOutput: a looping output device with a play cursor. The device plays a ring of
// interleaved 32-bit float frames; the writer appends frames behind what is still to be
// played and reads the cursor to know how far the device has got.
//
// Counts are whole frames since Open, 64-bit, never wrapping: `played` is how many the
// device has consumed, `written` how many were handed to it. While written - played >
// 0 the device has data queued; when the cursor catches up with the writer the device
// under-runs: it plays silence, counts the event, and the next write lands at the
// cursor (played == written again), so a writer that keeps its own frame count in step
// with `written` always knows which frame it is writing.
//
// Two devices: ALSA (libasound) and a simulated device whose cursor moves with a clock
// the caller gives and which hands what it consumed to a sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

struct RingStatus {
  uint64_t played = 0;
  uint64_t written = 0;
  uint64_t underruns = 0;  ///< under-run events since Open
};

class RingOutput {
 public:
  virtual ~RingOutput() = default;
  /// Opens the device for `rate` frames a second of `channels` channels and a ring of
  /// about `frames` frames (BufferFrames tells what was granted). False with `error`.
  virtual bool Open(uint32_t rate, uint32_t channels, uint32_t frames, std::string& error) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint32_t BufferFrames() const = 0;
  virtual uint32_t Channels() const = 0;
  /// Starts playing what is queued; the cursor moves from here on.
  virtual bool Start() = 0;
  /// Stops at once and drops what is queued (written becomes played).
  virtual bool Stop() = 0;
  virtual bool IsRunning() const = 0;
  /// The cursor and the counts; false when the device cannot tell.
  virtual bool GetStatus(RingStatus& status) = 0;
  /// Appends up to `frames` frames (interleaved); returns how many were taken (never
  /// more than the free space), or -1 on a device error.
  virtual int64_t Write(const float* interleaved, uint32_t frames) = 0;
  /// A short name for messages ("sim", "alsa:default").
  virtual std::string Name() const = 0;
};

/// Nanoseconds on a monotonic clock the caller chooses.
using RingClock = std::function<int64_t()>;
/// Receives every frame the simulated device consumed, in order (interleaved).
using RingSink = std::function<void(const float* interleaved, uint32_t frames)>;

/// The simulated device: its cursor advances with `clock` at the opened rate.
std::unique_ptr<RingOutput> CreateSimRingOutput(RingClock clock, RingSink sink);
/// An ALSA playback device ("default", "null", "hw:0"...).
std::unique_ptr<RingOutput> CreateAlsaRingOutput(const std::string& device);

}  // namespace plat
