// MIDI timecode and MIDI machine control as bytes: the eight quarter-frame messages of
// a frame (F1 0n dd, two per video frame at 25 fps over four frames... one quarter of a
// frame apart), the full-frame message, the MMC messages the program sends, and a
// receiver that assembles what arrives on a MIDI input: quarter frames into a time
// after a complete run of eight in order, full-frame and MMC locate messages, other MMC
// commands, the record-ready bitmap and active sensing. A SysEx longer than 50 bytes is
// dropped before a byte is stored past its buffer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace plat {

/// The rate code of MIDI timecode (bits 5-6 of the hours): 0 24, 1 25, 2 29.97 df, 3 30.
int MtcRateCode(int fps, bool drop);
/// Frames per second (24, 25, 30) and drop flag of a rate code.
void MtcRateOf(int code, int* fps, bool* drop);

struct MtcTime {
  uint8_t hours = 0, minutes = 0, seconds = 0, frames = 0;
  int rateCode = 1;
};

/// The eight quarter frames of `time` (two bytes each: F1, piece << 4 | nibble).
std::array<uint8_t, 16> MtcQuarterFrames(const MtcTime& time);
/// F0 7F 7F 01 01 hh mm ss ff F7, the rate code in the hours.
std::vector<uint8_t> MtcFullFrame(const MtcTime& time);

// MMC messages the program sends (device 7F, all devices).
std::vector<uint8_t> MmcCommand(uint8_t command, uint8_t device = 0x7F);
std::vector<uint8_t> MmcLocate(uint8_t hours, uint8_t minutes, uint8_t seconds, uint8_t frames, uint8_t subframes,
                               uint8_t device = 0x7F);
/// The track record-ready message: tracks 0 and 1 in r0 bits 5 and 6, then seven tracks a
/// byte from track 2 (r1 bit 0) up to track 29.
std::vector<uint8_t> MmcRecordReady(uint64_t tracks, uint8_t device = 0x7F);

class MidiReceiver {
 public:
  static constexpr std::size_t kSysExLimit = 50;
  enum class Kind {
    kNone,
    kQuarterFrameTime,  // a run of eight quarter frames completed: `time`, running
    kFullFrame,         // a full-frame message: `time`, not running
    kLocate,            // MMC locate: `time` (hours from the low five bits), subframes
    kMmcCommand,        // MMC command `command`, from `device`
    kRecordReady,       // MMC track record-ready: `tracks`
    kOverflow,          // a SysEx too long: dropped ("MMC Read overflow.")
    kUnknownSysEx,
  };
  struct Event {
    Kind kind = Kind::kNone;
    MtcTime time;
    uint8_t subframes = 0;
    uint8_t command = 0;
    uint8_t device = 0;
    uint64_t tracks = 0;
  };

  /// One received byte; an event when it completed something.
  Event Take(uint8_t byte);
  /// Active-sensing bytes (FE) seen.
  int32_t GetActiveSensing() const { return m_activeSensing; }

 private:
  Event SysEx();

  std::array<uint8_t, kSysExLimit> m_sysex{};
  std::size_t m_length = 0;
  bool m_inSysEx = false;
  bool m_overflowed = false;
  bool m_quarterStatus = false;  // an F1 came: its data byte next
  std::array<uint8_t, 8> m_pieces{};
  int m_nextPiece = 0;           // the piece a run in order expects next
  int32_t m_activeSensing = 0;
};

}  // namespace plat
