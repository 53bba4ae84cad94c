// The time-critical half of the comm-card driver: it stamps every video field from the
// card's video-line (bi-level) or tri-level interrupt, keeps the field counter and its
// history in the shared buffer and repairs a skipped field, reads and writes LTC
// through the timecode chip, parses MIDI timecode and machine-control messages into
// captured times, sends 9-pin time-sense requests and MIDI timecode quarter-frames at
// field edges, and advances the timecode of emulated 9-pin machines once a frame.
//
// It runs in the interrupt routine (Interrupt, MidiByte: the interrupt lock is held),
// in its DPCs (LTC read, LTC write, video line, MIDI notify), and on the timer (the odd
// quarter-frames, each sent by a one-shot at its due time). The LTC records and the
// MIDI times to send have their own locks; what the interrupt writes changes only under
// the interrupt lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "driver/TormacDefs.h"

namespace tormac {

class TormacDriver;
struct Dpc;

class TimecodeEngine {
 public:
  explicit TimecodeEngine(TormacDriver& driver);
  ~TimecodeEngine();

  /// The hardware start: MIDI records, sync enables and histories as at power-up.
  void Start();
  /// The hardware set-up forgets the last tri-level time.
  void ClearTriLevelTime();

  // --- The interrupt routine (interrupt lock held). ---
  /// The timecode and tri-level parts; true when the chip or the detector had a cause.
  bool Interrupt();
  /// One byte received on a channel in MIDI mode 5 (record 0) or 6 (record 1).
  void MidiByte(int channel, int record, uint8_t byte);
  /// Forgets a channel's half-parsed MIDI message (its mode changed).
  void ResetParser(int channel);

  // --- The timer. ---
  /// Sends the odd quarter-frames that are due (the 10 ms tick and the one-shot).
  void OddPieces();

  // --- Requests. ---
  void LtcReadRecord(uint8_t* out24);
  void LtcWriteRecord(const uint8_t* in24);
  /// IOCTL_GETSETMIDISYNC on a 16-byte buffer whose record index (byte 0) is 0 or 1.
  void MidiSync(uint8_t* io);
  /// The sync enables of IOCTL_TM_SET_TRILEVEL (bit 8 bi-level, bit 9 tri-level).
  void SetSyncEnables(bool biLevel, bool triLevel);
  /// Consecutive video-line interrupts with the same phase.
  uint8_t UnchangedPhaseCount();
  /// The program wrote ICS register `reg` (0x3C, 0x3D are its video-line set-up).
  void ProgramWroteRegister(uint8_t reg, uint8_t value);
  /// Milliseconds of the last video-line interrupt (0 before the first).
  int64_t LastVsyncMilliseconds() const { return m_lastVsyncMs.load(); }

  /// Told (on the DPC thread) of each field the video-line DPC counts: the counter after
  /// it, the interrupt's counter in nanoseconds and the field-one flag.
  using FieldObserver = std::function<void(uint32_t counter, int64_t interruptNs, bool fieldOne)>;
  void SetFieldObserver(FieldObserver observer);
  /// Fields the interrupt stamped but the DPC never counted (its queue was full).
  uint64_t FieldsLost() const { return m_fieldsLost.load(); }

 private:
  struct MidiRecord;
  struct FieldStamp {
    uint64_t stamp = 0;  // milliseconds, bit 62 field one
    int64_t counterNs = 0;
    bool locked = false;
  };
  static constexpr int kFieldQueue = 16;

  // Interrupt side.
  void VideoLine(uint8_t status, int64_t ms, int64_t us, int64_t ns);
  void TriLevel(uint8_t value, int64_t ms, int64_t us, int64_t ns);
  void Record(uint64_t stamp, bool phase, bool locked, int64_t us, int64_t ns);
  void HardwareTimer();
  void MidiMessage(int channel, MidiRecord& m);
  void QuarterFrame(int channel, MidiRecord& m, uint8_t byte);
  /// A captured MIDI time into the channel's capture and received-message records.
  void CaptureMidi(int channel, const uint8_t* time, bool quarterFrame, uint32_t counter, int64_t ms);

  // DPCs.
  void LtcReadDpc();
  void LtcWriteDpc();
  void VideoLineDpc();
  void Field(const FieldStamp& f);
  void FieldOne();
  void FieldTwo();
  void MidiGenerators(bool fieldOne);

  TormacDriver& m_driver;
  std::unique_ptr<Dpc> m_ltcReadDpc, m_ltcWriteDpc, m_videoLineDpc;
  std::array<std::unique_ptr<Dpc>, 2> m_midiNotifyDpc;

  // Video sync (interrupt side).
  uint8_t m_lastPhase = 0, m_unchangedPhase = 0;
  bool m_locked = false;
  int64_t m_previousVsyncMs = 0;
  int64_t m_lastTriLevelMs = 0;
  std::atomic<int64_t> m_lastVsyncMs{0};
  std::array<int64_t, 10> m_historyUs{};
  std::array<uint8_t, 10> m_historyPhase{};
  uint32_t m_historyCounter = 0;
  int64_t m_intervalUs = 0;  // the span of the last ten interrupts
  std::atomic<bool> m_biLevel{true}, m_triLevel{false};
  std::array<FieldStamp, kFieldQueue> m_fields{};
  int m_fieldHead = 0, m_fieldCount = 0;
  std::atomic<uint64_t> m_fieldsLost{0};

  // The hardware timer test and the program's video-line registers it borrows.
  std::atomic<uint32_t> m_timerCountdown{0};
  bool m_timerBorrowed = false;   // guarded by the driver's ICS lock, as are the two below
  uint8_t m_program3C = 0, m_program3D = 0;

  // LTC.
  std::mutex m_ltcReadLock, m_ltcWriteLock;
  std::array<uint8_t, kLtcRecordSize> m_ltcRead{}, m_ltcWrite{};

  // MIDI timecode.
  std::unique_ptr<MidiRecord[]> m_midi;
  std::array<uint8_t, kChannels> m_parserState{};  // interrupt side: 0 idle, 1 quarter-frame, 2 SysEx

  std::mutex m_observerLock;
  FieldObserver m_observer;
};

}  // namespace tormac
