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
// Other bytes of the window read back what was written. The ICS 2008 is a register
// file here: port 2 selects a register, port 3 reads or writes it (the LTC digit
// blocks 0x80 and 0x88 and the divisor pair 0xB6/0xB7 advance the selection on every
// access, so eight or two accesses walk them); port 1 reads the video status.
//
// One level-triggered interrupt line: asserted while PLX interrupt control has the PCI
// enable (0x40) and local interrupt 1 enabled (0x01) and some UART's interrupt output
// is up. The listener is told whenever the line may have risen.
//
// The UARTs' back ends are served by an I/O thread (Start/Stop) that waits on their
// descriptors, or by Pump from a caller that steps the card. All register access is
// under one lock: the card may be read from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  void Wake();

  mutable std::mutex m_lock;
  std::array<Uart16550, kChannels> m_uarts;
  std::array<std::unique_ptr<UartBackEnd>, kChannels> m_backEnds;
  std::array<uint8_t, kWindowSize> m_window{};
  std::array<uint8_t, kPlxSize> m_plx{};
  std::array<uint8_t, 256> m_config{};
  std::array<uint8_t, 256> m_ics{};
  uint8_t m_icsSelected = 0;
  uint8_t m_videoStatus = 0;
  uint8_t m_revisionRegister = 2;
  uint32_t m_bus = 1, m_device = 4, m_function = 0;
  std::vector<CardResource> m_resources;

  std::mutex m_listenerLock;
  std::function<void()> m_listener;

  std::atomic<bool> m_running{false};
  int m_wake = -1;
  std::thread m_io;
};

}  // namespace plat
