// CommsCardDriver: the program's one access object for the communications card. It
// opens the card the settings name, wraps every request the program makes of it,
// opens the card's named events, shares the memory block with it and programs the
// UARTs, the timecode chip, the vsync line and the MIDI timecode capture.
//
// Settings, section "Machine Control": "Card" is "host" (the default: the host card of
// serial ports and ptys), "none", or a card the program registered (RegisterCard: the
// driver card "tormac" lies above this library); "Channel 0".."Channel 11" name each
// channel: a serial device path, "pty", or empty for unconnected.
//
// Every call checks for a closed card first; failures are logged, never thrown (except
// an oversized transmit), and answered with false, 0 or nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CommCardDevice.h"

class CommsCardDriver {
 public:
  CommsCardDriver();
  ~CommsCardDriver();

  /// Makes the setting "Card" = `kind` open the card `factory` makes.
  using CardFactory = std::function<std::unique_ptr<plat::CommCardDevice>()>;
  static void RegisterCard(const std::string& kind, CardFactory factory);

  /// Uses `device` at the next OpenDevice in place of the one the settings name
  /// (tests and orvix-tool).
  void InstallDevice(std::unique_ptr<plat::CommCardDevice> device);
  plat::CommCardDevice* Device() { return m_device.get(); }

  bool OpenDevice();
  void StartDriver();
  void CloseDevice();
  bool IsPresent() const { return m_present.load(); }

  // --- Requests. ---
  bool RegRead(int channel, int reg, int count, uint8_t* out);
  bool RegWrite(uint8_t value, int channel, int reg);
  /// The count taken; throws "Illegal tx buffer size" above 8192.
  int TxWrite(int count, const uint8_t* data, int channel);
  int RxRead(int size, int channel, uint8_t* out);
  bool CreateNotificationEvent();
  bool ReadVersion(int* version, int* revision);
  bool SetReadNotify(int channel, int mode);
  bool StartMemorySharing(plat::CardSharedBlock* block);
  void StopMemorySharing();
  bool IsMemoryShared() const { return m_sharing.load(); }
  bool WriteTimecodePort(uint8_t port, uint8_t value);
  bool WriteLtc(const uint8_t* digits);
  void CommsCardSetDriverDebug(bool on, uint32_t mask);
  bool SetEcho(int32_t mode, int from, int to);

  // --- UARTs. ---
  void SetBaudRate(int channel, int rate);
  void SetParity(int channel, int kind);
  void SetOneStopBit(int channel);
  void SetWordLength8(int channel);
  void SetReceiveInterrupt(int channel);
  void SetTransmitInterrupt(int channel);

  // --- Timecode chip and LTC. ---
  void InitLtc(int mode, double rate);
  void SetLtcDivisor(double rate);
  void StartLtc();
  void StopLtc();
  void StopTimecodeChip();
  bool IsLtcRunning() const { return m_ltcRunning.load(); }

  // --- Vsync. ---
  bool CommsCardSetVsyncLine(int line, uint8_t fieldFlag);
  bool CommsCardStartVsyncEvents(bool enable, uint8_t fieldFlag, bool triLevel, double frameRate);
  std::shared_ptr<plat::CardEvent> GetVsyncEvent() const { return m_vsyncEvent; }
  uint8_t GetVsyncFieldFlag() const { return m_vsyncFieldFlag; }
  bool GetTriLevel() const { return m_triLevel; }
  void SetCustomVsyncLine(int line) { m_customVsyncLine = line; }

  // --- MIDI timecode. ---
  std::shared_ptr<plat::CardEvent> OpenMidiSyncEvent(int channel);
  bool EnableMidiSync(int channel);
  bool SetMidiSyncMode(int channel, bool on);
  bool SetMidiSyncLocate(uint8_t d, uint8_t c, int channel, uint8_t b, uint8_t a);
  struct MidiSyncData {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool running = false;
  };
  bool GetMidiSyncData(int channel, MidiSyncData* data);

  // --- Events. ---
  std::shared_ptr<plat::CardEvent> GetPortEvent(int channel);
  std::shared_ptr<plat::CardEvent> GetReceiveEvent() const { return m_receiveEvent; }

 private:
  static uint8_t LtcModeByte(int mode, uint8_t flag);
  bool TimecodeRegister(uint8_t reg, uint8_t value);
  bool MidiSyncRequest(uint8_t* block);

  std::unique_ptr<plat::CommCardDevice> m_device;
  std::unique_ptr<plat::CommCardDevice> m_installed;
  std::atomic<bool> m_present{false};
  std::atomic<bool> m_sharing{false};
  std::atomic<bool> m_opened{false};
  std::atomic<bool> m_closed{false};
  std::mutex m_eventLock;  // guards the event handles below
  std::shared_ptr<plat::CardEvent> m_receiveEvent;
  std::shared_ptr<plat::CardEvent> m_timecodeEvent;
  std::shared_ptr<plat::CardEvent> m_portEvents[plat::kCardChannels];
  std::shared_ptr<plat::CardEvent> m_midiEvents[2];
  std::shared_ptr<plat::CardEvent> m_vsyncEvent;
  uint8_t m_vsyncFieldFlag = 0;
  int m_customVsyncLine = -1;
  bool m_triLevel = false;
  std::atomic<bool> m_ltcRunning{false};
  int m_ltcMode = 0;
  uint8_t m_ltcUserFlag = 0;
};

/// The process-wide access object.
CommsCardDriver& TheCommsCardDriver();
