// PatchMachine: joins two comm-card ports so that a controller on one talks straight
// to a VTR on the other (the card echoes the bytes both ways), while the machine
// listens to the traffic on both to learn the VTR's device type, which port is
// active (the one that time data came from last) and the timecode the card catches.
// Each port has its own receiver: two patch machines never share a packet.
#pragma once

#include <atomic>

#include "control/machines/NinePinMasterMachine.h"

class PatchMachine : public NinePinMasterMachine {
 public:
  PatchMachine();
  ~PatchMachine() override;

  const char* GetClassName() const override { return "PatchMachine"; }
  const char* GetTypeName() const override { return "Patch"; }
  std::u16string GetFacePlateFile() override { return u"PatchMachine.gix"; }
  void SetConnection(VConnection* connection) override;
  /// The second port; the machine owns it from here on (closed and deleted with it)
  /// unless its owner takes it back with ReleaseSecondConnection first.
  void SetSecondConnection(VConnection* connection);
  /// Stops listening on the second port and hands it back, neither closed nor deleted
  /// (the rack that connected the port releases it on the card).
  VConnection* ReleaseSecondConnection();
  VConnection* GetSecondConnection() { return m_second.load(); }
  int GetActivePort() const { return m_activePort.load(); }

  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;
  void SendCommand(int32_t action, int32_t count, const uint8_t* data) override;
  void SendReply(int32_t kind, const uint8_t* message, int length) override;
  bool ArmPresetTracks(bool on) override { return VMachine::ArmPresetTracks(on); }
  void RequestDeviceType() override {}

  /// One byte heard on port 0 or 1.
  void ReceivePortByte(int port, uint8_t byte);

 private:
  static void ReceivePort0(void* data, uint8_t byte) { static_cast<PatchMachine*>(data)->ReceivePortByte(0, byte); }
  static void ReceivePort1(void* data, uint8_t byte) { static_cast<PatchMachine*>(data)->ReceivePortByte(1, byte); }
  void PacketReceived(int port, const uint8_t* packet, int length, NinePinReceiver& receiver);
  static bool IsPort(VConnection* connection);

  std::atomic<VConnection*> m_second{nullptr};
  std::atomic<int> m_activePort{0};
  NinePinReceiver m_port[2];
  int m_unknown = 0;
};
