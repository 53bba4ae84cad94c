// Where the host card's LTC is heard and sent: an audio input read a field at a time
// and an audio output written a frame at a time, one channel of float samples. The
// input is a WAV file or a FIFO carrying a WAV stream (tests), an ALSA capture device or
// a JACK port; the output a WAV file, an ALSA playback device or a JACK port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace plat {

class LtcAudioInput {
 public:
  virtual ~LtcAudioInput() = default;
  virtual double GetSampleRate() const = 0;
  /// Up to `count` samples; fewer (0) at the end of a file. Never blocks longer than a
  /// device period.
  virtual std::size_t Read(float* out, std::size_t count) = 0;
  /// Samples the input holds back: how long before the last sample Read gave it was
  /// heard (0 for a file).
  virtual double GetLatencySamples() const { return 0; }
  /// Times a live input lost samples: it ran dry, or dropped what it held too long, or
  /// had no room for what the server delivered, or the server skipped cycles (0 for a
  /// file).
  virtual uint64_t GetDropouts() const { return 0; }
  /// Of those, the times the server reported a late cycle (an xrun). A synchronous
  /// server waits for its clients, so a late cycle there loses nothing.
  virtual uint64_t GetXruns() const { return 0; }
  /// Waits until a Read of `count` samples is served from what has been heard, for up to
  /// `timeoutMs`: a reader paced by the input's own clock (a JACK server) rather than by
  /// the wall clock. False when the time ran out or the input is gone; true at once for
  /// an input without a clock of its own (a file).
  virtual bool WaitUntilHeld(std::size_t count, int timeoutMs) {
    (void)count;
    (void)timeoutMs;
    return true;
  }
};

class LtcAudioOutput {
 public:
  virtual ~LtcAudioOutput() = default;
  virtual double GetSampleRate() const = 0;
  virtual bool Write(const float* samples, std::size_t count) = 0;
  /// Completes the output (a WAV file gets its sizes); false when it could not.
  virtual bool Close() = 0;
  /// Times a live output played silence for want of samples, or found no room for a
  /// write in time (the samples are lost), or the server skipped cycles, before it was
  /// closed (0 for a file).
  virtual uint64_t GetDropouts() const { return 0; }
  /// Of those, the times the server reported a late cycle (an xrun), as for an input.
  virtual uint64_t GetXruns() const { return 0; }
};

/// A WAV file or FIFO: 8-, 16-, 24- or 32-bit PCM or 32-bit float, the first channel.
/// Null with `error` set when it cannot be opened or its header is not one of these.
std::unique_ptr<LtcAudioInput> OpenLtcWavInput(const std::string& path, std::string* error);
/// A 16-bit mono WAV file written beside `path` and renamed over it by Close; a path
/// that exists and is not a regular file is refused.
std::unique_ptr<LtcAudioOutput> CreateLtcWavOutput(const std::string& path, int sampleRate, std::string* error);
/// An ALSA capture or playback device ("default", "hw:1,0"), mono float at `sampleRate`.
std::unique_ptr<LtcAudioInput> OpenLtcAlsaInput(const std::string& device, int sampleRate, std::string* error);
std::unique_ptr<LtcAudioOutput> OpenLtcAlsaOutput(const std::string& device, int sampleRate, std::string* error);
/// A port of a JACK client of its own on `server` (empty: the default one), at the
/// server's rate, connected from or to the port `other` ("system:capture_1"; empty
/// leaves it for others to connect); `portName` gets the port's own full name.
std::unique_ptr<LtcAudioInput> OpenLtcJackInput(const std::string& server, const std::string& other,
                                                std::string* portName, std::string* error);
std::unique_ptr<LtcAudioOutput> OpenLtcJackOutput(const std::string& server, const std::string& other,
                                                  std::string* portName, std::string* error);
/// The input or output a setting names: "alsa:DEV", "jack:PORT" (or "jack:" alone), or
/// a WAV file (or FIFO) path; `sampleRate` for ALSA and a WAV output.
std::unique_ptr<LtcAudioInput> OpenLtcInputByName(const std::string& name, int sampleRate, std::string* error);
std::unique_ptr<LtcAudioOutput> OpenLtcOutputByName(const std::string& name, int sampleRate, std::string* error);

}  // namespace plat
