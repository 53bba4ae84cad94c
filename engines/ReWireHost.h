// ReWireHost: the engine as a ReWire mixer application. ReWire device applications
// (synthesisers, sequencers) render into the engine's play buffer in step with the
// engine's position, tempo, time signature and loop.
//
// Positions are musical: 15,360 pulses per quarter note (PPQ15360), derived from the
// engine's sample time through the tempo (thousandths of a beat per minute). The ReWire
// mixer itself is reached through ReWireMixerInterface; this system has none
// (UnavailableReWireMixer), so opening answers "not available" and the engine plays
// without ReWire. The host keeps its musical position all the same.
//
// Threads: Render runs on the engine's service thread; Idle, CanClose, Open and
// Shutdown on the GUI thread. One lock guards the host.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/Sample64.h"

/// The drive parameters handed to a device for one render.
struct ReWireDriveParams {
  int32_t position = 0;      ///< PPQ15360
  int32_t frames = 0;
  int32_t playMode = 0;      ///< 0 stopped, 1 playing, 2 playing from a new position
  int32_t tempo = 120000;    ///< thousandths of a beat per minute
  int16_t signatureNumerator = 4;
  int16_t signatureDenominator = 4;
  int32_t loopStart = 0;
  int32_t loopEnd = 0;
  bool loopOn = false;
};

/// A request a device sent back from a render.
struct ReWireEvent {
  enum Type : int32_t {
    kMidi = 10, kLocate = 11, kSignature = 12, kTempo = 13, kLoop = 14, kPlay = 15, kStop = 16,
  };
  int32_t type = 0;
  int32_t a = 0;  ///< locate position, tempo, signature numerator, loop start
  int32_t b = 0;  ///< signature denominator, loop end
  int32_t c = 0;  ///< loop on
};

struct ReWireDeviceInfo {
  std::string name;
  int32_t maxEvents = 0;
};

/// The ReWire mixer calls. Result 1 is success everywhere.
class ReWireMixerInterface {
 public:
  static constexpr int32_t kOk = 1;
  static constexpr int32_t kAnotherMixer = 7;
  static constexpr int32_t kNotAvailable = 1000;

  virtual ~ReWireMixerInterface() = default;
  virtual int32_t Open(int32_t rate, int32_t maxFrames) = 0;
  virtual int32_t Close() = 0;
  virtual int32_t GetDeviceCount(int32_t& count) = 0;
  virtual int32_t GetDeviceInfo(int32_t index, ReWireDeviceInfo& info) = 0;
  virtual int32_t OpenDevice(int32_t index, int32_t& handle) = 0;
  virtual int32_t CloseDevice(int32_t handle) = 0;
  /// Renders `params.frames` frames of channels 0 and 1 into `left` and `right`, and
  /// appends the device's requests to `events`.
  virtual int32_t DriveAudio(int32_t handle, const ReWireDriveParams& params, float* left, float* right,
                             std::vector<ReWireEvent>& events) = 0;
  virtual int32_t Idle() = 0;
  virtual int32_t IsCloseOK(bool& ok) = 0;
};

/// The mixer of a system without ReWire: nothing opens.
class UnavailableReWireMixer : public ReWireMixerInterface {
 public:
  int32_t Open(int32_t, int32_t) override { return kNotAvailable; }
  int32_t Close() override { return kNotAvailable; }
  int32_t GetDeviceCount(int32_t& count) override { return count = 0, kNotAvailable; }
  int32_t GetDeviceInfo(int32_t, ReWireDeviceInfo&) override { return kNotAvailable; }
  int32_t OpenDevice(int32_t, int32_t&) override { return kNotAvailable; }
  int32_t CloseDevice(int32_t) override { return kNotAvailable; }
  int32_t DriveAudio(int32_t, const ReWireDriveParams&, float*, float*, std::vector<ReWireEvent>&) override {
    return kNotAvailable;
  }
  int32_t Idle() override { return kNotAvailable; }
  int32_t IsCloseOK(bool& ok) override { return ok = true, kNotAvailable; }
};

class ReWireHost {
 public:
  static constexpr int32_t kPpq = 15360;
  static constexpr int32_t kMaxFrames = 441000;
  static constexpr const char16_t* kNotAvailableText = u"ReWire is not available on this system";

  /// `mixer` null: the system's (none).
  explicit ReWireHost(std::unique_ptr<ReWireMixerInterface> mixer = nullptr);
  ~ReWireHost();
  ReWireHost(const ReWireHost&) = delete;
  ReWireHost& operator=(const ReWireHost&) = delete;

  bool ReWireOpen(int32_t rate);
  void ReWireShutdown();
  /// Mixes the devices into `buffer` (interleaved 16-bit stereo, `frames` frames) for
  /// the engine time `time`; null buffer: only the position moves. Returns 0, or the
  /// device error that ended the call.
  int32_t ReWireRender(int16_t* buffer, int32_t frames, const SAMPLE64& time);
  void ReWireIdle();
  bool ReWireCanClose();
  int32_t ReWireGetDeviceCount();
  bool IsOpen();

  /// The musical position (PPQ15360) of `samples` at `tempo` (1/1000 bpm) and `rate`.
  static int64_t SamplesToPpq(double samples, int32_t tempo, int32_t rate);
  /// The next position after `frames` frames, wrapped into an active loop.
  static int64_t Advance(int64_t position, int32_t frames, const ReWireDriveParams& params, int32_t rate);

  /// The drive parameters the next render hands out (position, tempo, loop...).
  ReWireDriveParams GetDriveParams();
  void SetTempo(int32_t tempo);
  void SetLoop(int32_t start, int32_t end, bool on);
  void SetSampleRate(int32_t rate);
  bool GetRepositionFlag();

 private:
  void CloseLocked();

  std::mutex m_lock;
  std::unique_ptr<ReWireMixerInterface> m_mixer;
  bool m_open = false;
  std::vector<ReWireDeviceInfo> m_devices;
  std::vector<int32_t> m_handles;
  std::vector<uint8_t> m_inUse;
  std::vector<ReWireEvent> m_events;
  ReWireDriveParams m_params;
  int64_t m_position = 0;
  bool m_reposition = false;
  bool m_locateRequested = false;
  int32_t m_requestedLocate = 0;
  int32_t m_rate = 48000;
  std::vector<float> m_left;
  std::vector<float> m_right;
  bool m_havePrevious = false;
  SAMPLE64 m_lastTime;
  int32_t m_lastFrames = 0;
};
