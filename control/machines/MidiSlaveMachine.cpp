#include "control/machines/MidiSlaveMachine.h"

#include <cstring>

#include "base/Log.h"
#include "control/card/SinglePortConnection.h"

namespace {

constexpr int32_t kMidiSource = 4;
constexpr int32_t kActivityTicks = 4;

}  // namespace

MidiSlaveMachine::MidiSlaveMachine() {
  SetDeviceType(kDeviceType);
  SetName(u"MIDI Master");
}

MidiSlaveMachine::~MidiSlaveMachine() {
  if (m_port) m_port->SetReceiveCallback(nullptr, nullptr);
}

void MidiSlaveMachine::SetConnection(VConnection* connection) {
  if (m_port) m_port->SetReceiveCallback(nullptr, nullptr);
  m_port = nullptr;
  if (connection && std::strcmp(connection->GetClassName(), "SinglePortConnection") == 0) {
    m_port = static_cast<SinglePortConnection*>(connection);
    m_port->EnableMidiSyncMode();
  }
  VMachine::SetConnection(connection);
  if (connection) connection->SetReceiveCallback(&MidiSlaveMachine::OnByte, this);
}

void MidiSlaveMachine::OnByte(void* data, uint8_t byte) { static_cast<MidiSlaveMachine*>(data)->TakeByte(byte); }

bool MidiSlaveMachine::IsTrackArmed(int32_t track) {
  return track >= 0 && track < 64 && ((m_armed.load() >> track) & 1) != 0;
}

void MidiSlaveMachine::TakeByte(uint8_t byte) {
  using Kind = plat::MidiReceiver::Kind;
  plat::MidiReceiver::Event e;
  {
    std::lock_guard<std::mutex> lock(m_parserLock);
    e = m_receiver.Take(byte);
  }
  if (byte == 0xFE) m_activity.store(kActivityTicks);
  const Ptr<VMachine> self(this);
  switch (e.kind) {
    case Kind::kOverflow:
      LogMessage("MMC Read overflow.");
      break;
    case Kind::kMmcCommand: {
      int32_t command = 0;
      switch (e.command) {
        case 1: case 7: case 9: command = 6; break;   // stop, record exit, pause
        case 2: case 3: command = 7; break;           // play, deferred play
        case 4: command = 11; break;
        case 5: command = 12; break;
        case 6: command = 8; break;                    // record strobe
        default:
          LogMessage("Unknown MMC Comand -- %d", e.command);
          return;
      }
      PostMachineRequest(self, command, kMidiSource);
      break;
    }
    case Kind::kLocate: {
      SAMPLE64 t;
      t.SetHMSF(e.time.hours & 0x1F, e.time.minutes, e.time.seconds, e.time.frames, e.subframes, 0);
      PostLocateRequest(self, kMidiSource, t);
      break;
    }
    case Kind::kRecordReady:
      m_armed.store(e.tracks);
      break;
    case Kind::kUnknownSysEx:
      LogMessage("Unknown MMC Command");
      break;
    default:
      break;
  }
}

void MidiSlaveMachine::FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) {
  (void)masterTime;
  IncrementPlayhead(msTime, tick);
  if (m_port) {
    int32_t h = 0, m = 0, s = 0, f = 0, sub = 0, samples = 0;
    GetCurrentTime().GetHMSF(&h, &m, &s, &f, &sub, &samples);
    m_port->SetMidiSyncLocate(uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(f));
  }
  const int32_t a = m_activity.load();
  if (a > 0) m_activity.store(a - 1);
}
