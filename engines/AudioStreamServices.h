// AudioStreamServices: the output device of the ring engine. It owns the ring device
// and opens it for the engine's rate: the simulated device when the engine runs
// without a sound device ("-NSD"), else the ALSA device stored as "Audio Engine" /
// "AlsaDevice" ("default" when none is stored). With "-NSD" and a file named by
// "Audio Engine" / "SimulatedOutputFile", the simulated device keeps what it plays in
// that WAV file (32-bit float, stereo; only the frames played, from each start of the
// device to its stop), so that play-out can be checked from outside. A factory given
// at construction chooses the device instead (tests, the play tool).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/RingOutput.h"

class AudioStreamServices {
 public:
  using Factory = std::function<std::unique_ptr<plat::RingOutput>()>;

  explicit AudioStreamServices(Factory factory = {});
  ~AudioStreamServices();
  AudioStreamServices(const AudioStreamServices&) = delete;
  AudioStreamServices& operator=(const AudioStreamServices&) = delete;

  /// Opens the device for `rate` samples a second, two channels and a ring of
  /// `frames` frames. True at once when it is open.
  bool Initialize(uint32_t rate, uint32_t frames);
  plat::RingOutput* GetDevice() { return m_device.get(); }

  /// The device the settings and the command line choose.
  static std::unique_ptr<plat::RingOutput> CreateDefaultDevice();

 private:
  Factory m_factory;
  std::unique_ptr<plat::RingOutput> m_device;
};
