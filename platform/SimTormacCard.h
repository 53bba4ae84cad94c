// The simulated PCI communications card the comm-card driver serves: a PLX 9050 bridge
// (vendor 0x10B5, device 0x9050) with its PCI configuration space and its 128-byte
// local configuration window (interrupt control and status at 0x4C), and the card's
// 4,096-byte register window:
//
//   16 x n + 0..7   UART channel n (n = 0..11), 16550 registers in order
//   0x08, 0x09      board set-up registers
//   0x0A            board revision register (read)
//   0x0C..0x0F      the four ports of the ICS 2008 timecode chip
//   0x18            tri-level sync control and status
//
// Other bytes of the window read back what was written.
//
// The ICS 2008 timecode chip: port 2 selects a register and port 3 reads or writes it
// (the LTC digit blocks 0x80 and 0x88 and the divisor pair 0xB6/0xB7 advance the
// selection on every access, so eight or two accesses walk them). Port 0 written sets
// the chip's interrupts: bit 3 a received LTC frame, bit 4 an LTC frame to send, bit 5
// the video line; port 0 read gives the causes pending (bit 0 LTC frame read, bit 1 LTC
// frame to write, bit 2 video line, bit 6 hardware timer) and clears them. Port 1 reads
// the video status: bit 6 the field phase (1 = field one), bit 5 video present.
// - The video line comes at every field edge of the video reference (FieldClock) that
//   the bi-level sync carries.
// - Received LTC: frames given as digits, a running source of digits that yields one
//   frame at every field one, or LTC audio (a field's worth decoded at every field);
//   each frame lands in registers 0x80..0x87 and raises cause bit 0.
// - Sent LTC: while register 0x34 has bit 7 (the generator runs), every field one sends
//   the digits in 0x88..0x8F and raises cause bit 1 for the next frame's.
// - The hardware timer runs while register 0x3C holds 0x27 and 0x3D has bit 7: cause
//   bit 6 every millisecond.
// The tri-level detector (0x18): bit 0 written enables it; at every field edge the
// tri-level sync carries it sets bit 1 (pending, cleared by writing the register with
// bit 1 clear), bit 2 (locked: video present) and bit 3 (second field).
//
// One level-triggered interrupt line: asserted while PLX interrupt control has the PCI
// enable (0x40) and either local interrupt 1 enabled (0x01) and some UART's interrupt
// output up, or local interrupt 2 enabled (0x08) and a timecode-chip cause or a tri-level
// interrupt pending. The listener is told whenever the line may have risen.
//
// The UARTs' back ends are served by an I/O thread (Start/Stop) that waits on their
// descriptors, or by Pump from a caller that steps the card. The video reference and
// the timer run on a clock thread of the card's own in real time (clock_nanosleep to
// each edge), or from the caller's time through AdvanceTime. All register access is
// under one lock: the card may be read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FieldClock.h"
#include "platform/LtcAudio.h"
#include "platform/LtcDecoder.h"
#include "platform/LtcFrame.h"
#include "platform/Uart16550.h"
#include "platform/UartBackEnd.h"

namespace plat {

/// A resource the card's start request carries.
struct CardResource {
  enum class Kind { kInterrupt, kMemory, kBusNumber };
  Kind kind = Kind::kMemory;
  uint32_t level = 0, vector = 0, affinity = 0;  // interrupt
  uint32_t length = 0;                            // memory range
  uint32_t bus = 0;                               // bus number
};

class SimTormacCard {
 public:
  static constexpr int kChannels = 12;
  static constexpr uint32_t kWindowSize = 4096;
  static constexpr uint32_t kPlxSize = 128;
  static constexpr uint32_t kBuses = 4;
  static constexpr uint16_t kVendorId = 0x10B5;
  static constexpr uint16_t kDeviceId = 0x9050;

  SimTormacCard();
  ~SimTormacCard();
  SimTormacCard(const SimTormacCard&) = delete;
  SimTormacCard& operator=(const SimTormacCard&) = delete;

  // --- The board, before the driver starts it. ---
  /// The PCI subsystem id: 0xD022 (a comm card of the accepted revision) by default.
  void SetSubsystemId(uint16_t id);
  /// Where the card sits: bus 0..3, device 0..31, function 0..7.
  void SetPciLocation(uint32_t bus, uint32_t device, uint32_t function);
  /// What the board revision register 0x0A reads (2 by default).
  void SetBoardRevisionRegister(uint8_t value);
  /// The resources of the start request: interrupt level 11, the 128- and 4096-byte ranges.
  std::vector<CardResource> Resources() const;
  void SetResources(std::vector<CardResource> resources);
  /// A UART whose scratch register does not hold its value.
  void SetScratchFault(int channel, bool on);

  // --- PCI configuration space, as the HAL's bus-data read gives it. ---
  /// Bytes read: 0 for a bus that does not exist, 2 (vendor 0xFFFF) for an empty slot.
  /// `slotNumber` is device in bits 0-4, function in bits 5-7.
  uint32_t ReadPciConfig(uint32_t bus, uint32_t slotNumber, uint32_t offset, uint8_t* out, uint32_t length);

  // --- The windows. ---
  uint8_t ReadRegister(uint32_t offset);
  void WriteRegister(uint32_t offset, uint8_t value);
  uint32_t ReadPlx(uint32_t offset);
  void WritePlx(uint32_t offset, uint32_t value);

  // --- The interrupt line. ---
  bool InterruptAsserted();
  /// Called (no lock of the card held) whenever the line may have risen.
  void SetInterruptListener(std::function<void()> listener);

  // --- Channels. ---
  /// The back end of a channel's line (replaces and closes the one before).
  void AttachChannel(int channel, std::unique_ptr<UartBackEnd> backEnd);
  /// The back end, or null (owned by the card).
  UartBackEnd* ChannelBackEnd(int channel);
  /// The path a peer opens for a channel ("" for unconnected and memory lines).
  std::string ChannelPath(int channel);
  /// The line settings of a channel's UART, as "DIVISOR 8O1".
  std::string LineSettings(int channel);

  // --- The timecode chip. ---
  void SetVideoStatus(uint8_t value);
  uint8_t TimecodeRegister(uint8_t reg);
  /// The causes pending, without clearing them.
  uint8_t TimecodeCauses();
  /// One LTC frame received, as its eight digits (frame units first; flags in the tens
  /// digits as the frame carries them).
  void ReceiveLtcDigits(const std::array<uint8_t, 8>& digits);
  /// A running LTC source: `start`, then one frame on at every field one; none stops it.
  void SetLtcDigitSource(std::optional<LtcFrame> start, const LtcRate& rate);
  /// LTC heard as audio, a field's worth decoded at every field (null: none).
  void SetLtcAudioInput(std::unique_ptr<LtcAudioInput> input, const LtcRate& rate);
  /// The digits of the LTC frame the chip sent last, and how many it has sent.
  std::array<uint8_t, 8> LastSentLtc();
  uint64_t LtcFramesSent();
  /// Told (card lock held) of every LTC frame the chip sends.
  void SetLtcSentObserver(std::function<void(const std::array<uint8_t, 8>&)> observer);

  // --- The video reference. ---
  enum class FieldClockMode { kOff, kStepped, kRealTime };
  /// Off (no reference, the default), stepped by AdvanceTime, or in real time on the
  /// card's clock thread while the card runs (Start).
  void SetFieldClock(FieldClockMode mode);
  /// Fields a second as a ratio (50/1, 60000/1001).
  void SetFieldRate(int64_t numerator, int64_t denominator);
  void SetPhaseScript(std::vector<FieldScriptEntry> script);
  void SetFieldJitter(int64_t maxUs, uint32_t seed);
  /// Serves every field edge, timer tick and source frame due by `nowNs` (nanoseconds of
  /// the monotonic clock); the stepped clock starts at the first call.
  void AdvanceTime(int64_t nowNs);
  /// The time of the next field edge (INT64_MAX when none is coming).
  int64_t NextFieldNs();
  /// Field edges served so far.
  uint64_t FieldsServed();
  /// Told (no card lock held) of each field edge served, on the thread that served it.
  void SetFieldObserver(std::function<void(const FieldEdge&)> observer);

  // --- Serving the lines. ---
  /// Moves bytes between every UART and its back end, then tells the listener.
  void Pump();
  /// Hands the bytes waiting in the transmit FIFOs to the back ends (the line's own
  /// shifting), then tells the listener; what arrives is left for Pump.
  void Flush();
  /// Serves the lines on a thread of its own until Stop.
  void Start();
  void Stop();

 private:
  bool AssertedLocked() const;
  void NotifyLine();
  void IoThread();
  void ClockThread();
  void Wake();
  uint8_t ReadTimecodePortLocked(uint32_t port);
  void WriteTimecodePortLocked(uint32_t port, uint8_t value);
  void TimerCheckLocked();
  /// Serves what is due by `nowNs`; true when a cause was raised.
  bool AdvanceLocked(int64_t nowNs, std::vector<FieldEdge>* served);
  void FieldLocked(const FieldEdge& edge);
  void LtcReceivedLocked(const std::array<uint8_t, 8>& digits);
  void LtcAudioLocked();
  int64_t NowLocked() const;

  mutable std::mutex m_lock;
  std::array<Uart16550, kChannels> m_uarts;
  std::array<std::unique_ptr<UartBackEnd>, kChannels> m_backEnds;
  std::array<uint8_t, kWindowSize> m_window{};
  std::array<uint8_t, kPlxSize> m_plx{};
  std::array<uint8_t, 256> m_config{};
  std::array<uint8_t, 256> m_ics{};
  uint8_t m_icsSelected = 0;
  uint8_t m_icsControl = 0;  // port 0 as written
  uint8_t m_icsCauses = 0;
  uint8_t m_videoStatus = 0;
  uint8_t m_triLevelSetup = 0;  // 0x18 as written, status bits apart
  bool m_triLevelPending = false, m_triLevelLocked = false, m_triLevelSecond = false;
  bool m_timerActive = false;
  int64_t m_timerNextNs = 0;

  FieldClockMode m_fieldMode = FieldClockMode::kOff;
  FieldClock m_fields;
  int64_t m_nowNs = 0;  // the caller's time (stepped)
  bool m_stepStarted = false;
  uint64_t m_fieldsServed = 0;
  std::function<void(const FieldEdge&)> m_fieldObserver;  // guarded by m_listenerLock
  std::optional<LtcFrame> m_ltcSource;
  LtcRate m_ltcSourceRate;
  std::unique_ptr<LtcAudioInput> m_ltcAudio;
  std::unique_ptr<LtcDecoder> m_ltcDecoder;
  double m_ltcAudioOwed = 0;
  std::vector<float> m_ltcAudioBuffer;
  std::vector<LtcDecodedFrame> m_ltcDecoded;
  std::array<uint8_t, 8> m_ltcSent{};
  uint64_t m_ltcSentCount = 0;
  std::function<void(const std::array<uint8_t, 8>&)> m_ltcObserver;
  uint8_t m_revisionRegister = 2;
  uint32_t m_bus = 1, m_device = 4, m_function = 0;
  std::vector<CardResource> m_resources;

  std::mutex m_listenerLock;
  std::function<void()> m_listener;

  std::atomic<bool> m_running{false};
  int m_wake = -1;
  std::thread m_io;
  std::thread m_clock;
};

}  // namespace plat
