// The driver card: the comm card of the program's machine control when the setting
// "Card" of section "Machine Control" is "tormac". It is the simulated PCI card with
// the comm-card driver in front of it, opened as the device "\\.\Tormac": every call of
// the card interface builds its request buffer and goes through the driver's
// device-control routine with its code, so the sizes, checks and statuses are the
// driver's. Transmit and memory-sharing requests stay pending in the driver until they
// complete or are cancelled; the named events are the driver's, opened by name.
//
// The card runs in the program's process; the shared block is the program's memory,
// which the driver uses only while the memory-sharing request is pending.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "driver/TmRequest.h"
#include "driver/TormacDriver.h"
#include "platform/CommCardDevice.h"
#include "platform/SimTormacCard.h"

namespace tormac {

/// The device path that names the driver card.
constexpr const char* kTormacDevicePath = "\\\\.\\Tormac";

/// The card-interface result of a driver status (0 done, 997 pending, 87 invalid
/// parameter, 995 cancelled, ...).
int CardResultOfStatus(NTSTATUS status);

class TormacCommCard : public plat::CommCardDevice {
 public:
  explicit TormacCommCard(TormacDriver::Options options = {});
  ~TormacCommCard() override;

  // --- Set-up, before Open. ---
  /// A channel's line: "" (unconnected), "pty" (a pty made by the card) or a serial
  /// device path. False (with `error`) when the line cannot be made.
  bool SetChannel(int channel, const std::string& what, std::string* error = nullptr);
  /// Joins two channels' lines in memory: what one sends, the other receives.
  bool SetLoopback(int a, int b);
  /// A scripted peer on a channel (owned by the card).
  plat::ScriptedUartPeer* AttachScripted(int channel);
  /// The path of a channel's line ("" for unconnected and memory lines).
  std::string ChannelPath(int channel) { return m_card.ChannelPath(channel); }
  /// The path of a pty the card made for a channel ("" for other lines).
  std::string PtyPath(int channel);

  plat::SimTormacCard& Card() { return m_card; }
  TormacDriver& Driver() { return m_driver; }
  uint64_t Handle() const { return m_handle; }

  // --- CommCardDevice. ---
  bool Open() override;
  void Close() override;
  bool IsOpen() const override;
  int StartService() override;
  int RegisterRead(const plat::CardTransferBlock& in, uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int RegisterWrite(const plat::CardTransferBlock& in) override;
  int Transmit(const plat::CardTransferBlock& in, uint32_t inSize) override;
  int Receive(const uint8_t* in, uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int CreateEvents() override;
  int SetDebug(bool on, uint32_t mask) override;
  int GetVersion(uint8_t* out, uint32_t outSize, uint32_t* returned) override;
  int SetReadNotify(int32_t channel, int32_t mode) override;
  int ShareMemory(plat::CardSharedBlock* block, uint32_t size) override;
  void CancelMemoryShare() override;
  bool WaitMemoryShareEnded(uint32_t ms) override;
  int TimecodeRead(uint8_t port, uint8_t* value) override;
  int TimecodeWrite(const plat::CardTransferBlock& in, uint32_t* returned) override;
  int LtcWrite(const uint8_t* digits, uint32_t* returned) override;
  int VideoModeExchange(uint8_t* io) override;
  int SetEcho(uint8_t* io) override;
  int MidiSync(uint8_t* io) override;
  int SetTriLevelSync(uint32_t word) override;
  std::shared_ptr<plat::CardEvent> OpenEvent(const std::string& name) override;

  /// One request through the device-control routine; the result, the byte count and
  /// (for buffered requests) the output in `out`.
  int Control(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t* returned);

 private:
  plat::SimTormacCard m_card;
  TormacDriver m_driver;
  mutable std::mutex m_lock;
  bool m_open = false;
  uint64_t m_handle = 0;
  RequestPtr m_share;
};

/// Makes the setting "Card" = "tormac" open the driver card, its channels from the
/// settings "Channel 0".."Channel 11" (a device path, "pty" or empty). Called by the
/// program at start-up.
void RegisterTormacCard();

}  // namespace tormac
