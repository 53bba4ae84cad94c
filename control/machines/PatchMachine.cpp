#include "control/machines/PatchMachine.h"

#include <cstring>

#include "base/Log.h"
#include "control/card/MultiPortCommProcessor.h"
#include "control/card/SinglePortConnection.h"

namespace {
constexpr int kPatchTimeoutLogEvery = 10;
}  // namespace

PatchMachine::PatchMachine() : NinePinMasterMachine(false) { SetName(u"Patch"); }

PatchMachine::~PatchMachine() {
  VConnection* second = m_second.exchange(nullptr);
  if (second == nullptr) return;
  second->SetReceiveCallback(nullptr, nullptr);
  VConnection* first = GetConnection();
  if (IsPort(first) && IsPort(second)) {
    PciCommsCard().UnpatchPorts(static_cast<SinglePortConnection*>(first)->GetChannel(),
                                static_cast<SinglePortConnection*>(second)->GetChannel());
  }
  second->Close();
  delete second;
}

bool PatchMachine::IsPort(VConnection* connection) {
  return connection != nullptr && std::strcmp(connection->GetClassName(), "SinglePortConnection") == 0;
}

void PatchMachine::SetConnection(VConnection* connection) {
  VConnection* old = GetConnection();
  if (old != nullptr && old != connection) old->SetReceiveCallback(nullptr, nullptr);
  VMachine::SetConnection(connection);
  if (connection == nullptr) return;
  connection->SetReceiveCallback(&PatchMachine::ReceivePort0, this);
  // The card catches the time data on the port; it answers nothing itself.
  if (IsPort(connection)) static_cast<SinglePortConnection*>(connection)->SetKernelReply(false, 0);
}

void PatchMachine::SetSecondConnection(VConnection* connection) {
  VConnection* old = m_second.exchange(connection);
  if (old != nullptr && old != connection) {
    old->SetReceiveCallback(nullptr, nullptr);
    old->Close();
    delete old;
  }
  if (connection == nullptr) return;
  connection->SetReceiveCallback(&PatchMachine::ReceivePort1, this);
  if (IsPort(connection)) static_cast<SinglePortConnection*>(connection)->SetKernelReply(false, 0);
}

VConnection* PatchMachine::ReleaseSecondConnection() {
  VConnection* second = m_second.exchange(nullptr);
  if (second != nullptr) second->SetReceiveCallback(nullptr, nullptr);
  if (m_activePort.load() == 1) m_activePort.store(0);
  return second;
}

void PatchMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  (void)masterTime;
  VConnection* second = m_second.load();
  ReadKernelTimecodeOf(m_activePort.load() == 1 && second != nullptr ? second : GetConnection(), tick, msTime);
}

void PatchMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)tick, (void)msTime, (void)masterTime;
}

void PatchMachine::SendCommand(int32_t action, int32_t count, const uint8_t* data) {
  (void)action, (void)count, (void)data;
}

void PatchMachine::SendReply(int32_t kind, const uint8_t* message, int length) {
  (void)kind, (void)message, (void)length;
}

void PatchMachine::ReceivePortByte(int port, uint8_t byte) {
  if (port < 0 || port > 1) return;
  NinePinReceiver& r = m_port[port];
  const int length = r.Take(byte, kPatchTimeoutLogEvery);
  if (length > 0) PacketReceived(port, r.bytes, length, r);
}

void PatchMachine::PacketReceived(int port, const uint8_t* packet, int length, NinePinReceiver& receiver) {
  NotifyObserver(port == 1, packet, length);
  const bool good = ninepin::Checksum(packet, length - 1) == packet[length - 1];
  if (!good) LogMessage("********* Bad Sony CheckSum");
  const int index = ninepin::FindCommand(packet[0], packet[1]);
  if (index < 0) {
    if (m_unknown++ % 200 == 0) {
      LogMessage("Unknown Sony packet received %x %x %s", packet[0], packet[1], good ? "good" : "bad");
    }
    return;
  }
  const NinePinCommand& entry = ninepin::Commands()[index];
  const int count = packet[0] & 0x0F;
  if (count < ninepin::RequiredDataCount(index)) return;
  if (entry.receiveAction == 32 && count >= 2) {
    const int32_t type = packet[2] * 256 + packet[3];
    LogMessage("Patch: Detected machine on port %d is %x %x %x", port, packet[2], packet[3], type);
    SetDeviceType(type);
  } else if (entry.receiveAction == 31) {
    m_activePort.store(port);
  }
  if (entry.replyKind != 0) {
    const int64_t us = receiver.packetTime.ElapsedMicroseconds();
    if (us > 4000) LogMessage("*** Time Sense, time = %d, t2=%d", int(us), int(receiver.packet.ElapsedMicroseconds()));
  }
}
