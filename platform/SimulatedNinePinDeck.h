// SimulatedNinePinDeck: a Sony 9-pin VTR on one end of a serial line, for tests and
// the developer tool. It keeps a transport model (tape position, commanded speed on
// the 9-pin log law, servo lock after a set number of frames at play speed, tape
// ends), answers requests as a deck does (status bytes, time data, device type, Ack)
// and can be switched into faults: silent, slow (replies after 45 ms), bad checksum,
// a 20 ms pause inside each reply, oversized replies.
//
// It opens a serial device or a pty end (a host-card channel's pty in process, one
// end of a socat pair) or makes a pty of its own; a thread serves the line in real
// time. Every message received is kept with its receive time.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

class SimulatedNinePinDeck {
 public:
  enum class Fault { kNone, kSilent, kSlow, kBadChecksum, kSplitReply, kOversized };
  struct Options {
    int32_t deviceType = 0x2025;
    int32_t fps = 25;
    bool speedModel = true;      ///< false: the tape moves at the commanded speed at once
    int32_t servoLockFrames = 10;
    int64_t startFrame = 0;
    int64_t tapeEndFrame = int64_t(24) * 3600 * 25 - 1;
    double windSpeed = 50.0;     ///< times play, for cue-up, fast forward and rewind
  };
  struct Received {
    int64_t stampUs;  ///< steady clock, microseconds
    std::vector<uint8_t> bytes;
  };

  explicit SimulatedNinePinDeck(const Options& options);
  SimulatedNinePinDeck() : SimulatedNinePinDeck(Options()) {}
  ~SimulatedNinePinDeck();
  SimulatedNinePinDeck(const SimulatedNinePinDeck&) = delete;
  SimulatedNinePinDeck& operator=(const SimulatedNinePinDeck&) = delete;

  /// Opens a serial device or pty end (raw, 38400 8O1) and starts serving it.
  bool Open(const std::string& path);
  /// Makes a pty and serves its master side; `path` receives the device to open.
  bool OpenPty(std::string* path);
  void Close();

  void SetFault(Fault fault) { m_fault.store(fault); }
  static bool ParseFault(const std::string& text, Fault* fault);

  std::vector<Received> GetReceived();
  void ClearReceived();
  /// Called on the deck's thread for every message received and every reply sent.
  using Trace = void (*)(void* data, bool sent, int64_t stampUs, const uint8_t* bytes, int count);
  void SetTrace(Trace trace, void* data);

  // The transport model.
  int64_t GetFrame();
  double GetSpeed();
  bool IsServoLocked();
  bool IsCued();

 private:
  void Serve();
  void Advance(int64_t nowUs);
  void Message(const std::vector<uint8_t>& m, int64_t nowUs);
  void Reply(std::vector<uint8_t> body);
  void Status(uint8_t out[16]);
  void TimeBcd(uint8_t out[4]);

  const Options m_options;
  int m_fd = -1;
  int m_heldSlave = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<Fault> m_fault{Fault::kNone};
  std::mutex m_lock;
  std::vector<Received> m_received;
  Trace m_trace = nullptr;
  void* m_traceData = nullptr;
  // Transport (under the lock).
  double m_position = 0;       // frames
  double m_speed = 0;          // times play, as the tape moves
  double m_target = 0;         // commanded speed
  bool m_stopped = true, m_playing = false, m_cueing = false, m_cued = false, m_ff = false, m_rew = false;
  bool m_var = false, m_jog = false, m_shuttle = false;
  double m_cueTarget = 0;
  int64_t m_lastUs = 0;
  double m_atPlayFrames = 0;
  bool m_editOn = false;
  uint8_t m_editPreset[7] = {};
};

}  // namespace plat
