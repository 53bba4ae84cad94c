#include "control/machines/MidiMachine.h"

#include <cstring>

#include "base/Log.h"
#include "control/card/SinglePortConnection.h"
#include "platform/MidiTimecode.h"
#include "runtime/TimeDomain.h"

namespace {

constexpr int32_t kMidiSource = 4;
constexpr int32_t kFreshFields = 8;
constexpr int32_t kFlywheelFields = 16;

std::string Text(const SAMPLE64& t) {
  std::string out;
  for (const char16_t* p = t.ToString(); *p; ++p) out.push_back(char(*p));
  return out;
}

}  // namespace

MidiMachine::MidiMachine() {
  SetDeviceType(kDeviceType);
  SetName(u"MIDI  Slave");
}

MidiMachine::~MidiMachine() {
  if (m_port) m_port->DetachMidiMachine();
}

void MidiMachine::SetConnection(VConnection* connection) {
  // The channel's timecode handler names this machine: it goes before the connection.
  if (m_port) m_port->DetachMidiMachine();
  m_port = connection && std::strcmp(connection->GetClassName(), "SinglePortConnection") == 0
               ? static_cast<SinglePortConnection*>(connection)
               : nullptr;
  if (m_port) m_port->AttachMidiMachine(&MidiMachine::OnTimecode, this);
  VMachine::SetConnection(connection);
}

void MidiMachine::OnTimecode(void* data, int hours, int minutes, int seconds, int frames, bool running) {
  auto* self = static_cast<MidiMachine*>(data);
  const uint64_t before = self->m_received.load();
  const uint64_t count = ((before & 0x7FFFFFFFu) + 1) & 0x7FFFFFFFu;
  const uint64_t packed = uint64_t(hours & 0xFF) << 56 | uint64_t(minutes & 0xFF) << 48 |
                          uint64_t(seconds & 0xFF) << 40 | uint64_t(frames & 0xFF) << 32 |
                          (running ? uint64_t(1) << 31 : 0) | count;
  self->m_received.store(packed);
}

MidiMachine::ReceivedTimecode MidiMachine::GetReceivedTimecode() const {
  const uint64_t v = m_received.load();
  ReceivedTimecode t;
  t.hours = int(v >> 56 & 0xFF), t.minutes = int(v >> 48 & 0xFF), t.seconds = int(v >> 40 & 0xFF);
  t.frames = int(v >> 32 & 0xFF);
  t.running = (v >> 31 & 1) != 0;
  t.count = uint32_t(v & 0x7FFFFFFFu);
  return t;
}

void MidiMachine::SetCardData(CardData data, Sender sender) {
  m_cardData = std::move(data);
  m_sender = std::move(sender);
}

bool MidiMachine::SendBytes(const std::vector<uint8_t>& bytes) {
  if (m_sender) return m_sender(bytes.data(), int(bytes.size()));
  VConnection* c = GetConnection();
  return c != nullptr && c->Send(bytes.data(), int(bytes.size()));
}

bool MidiMachine::SendMMCCommand(int command) {
  if (!m_sender && GetConnection() == nullptr) return false;
  LogMessage("MidiMachine::SendMMCCommand %d", command);
  return SendBytes(plat::MmcCommand(uint8_t(command)));
}

bool MidiMachine::Record(const SAMPLE64& inTime) {
  (void)inTime;
  return IsPlaying() && SendMMCCommand(6);
}

bool MidiMachine::Locate(const SAMPLE64& target) {
  if (!m_sender && GetConnection() == nullptr) return false;
  int32_t h = 0, m = 0, s = 0, f = 0, sub = 0, samples = 0;
  target.GetHMSF(&h, &m, &s, &f, &sub, &samples);
  LogMessage("MidiMachine::Locate to %s", Text(target).c_str());
  SendBytes(plat::MmcLocate(uint8_t(h), uint8_t(m), uint8_t(s), uint8_t(f), uint8_t(sub)));
  return true;
}

bool MidiMachine::ArmPresetTracks(bool on) {
  SetRehearse(false);
  uint64_t tracks = 0;
  if (on) {
    for (int t = 0; t < 64; ++t) tracks |= IsRecordPresetTrack(t) ? uint64_t(1) << t : 0;
  }
  m_armedSent.store(tracks);
  SendBytes(plat::MmcRecordReady(tracks));
  UpdateArmState(on);
  LogMessage("MidiMachine::ArmPresetTracks %d", on ? 1 : 0);
  return true;
}

bool MidiMachine::IsTrackArmed(int32_t track) {
  return track >= 0 && track < 64 && ((m_armedSent.load() >> track) & 1) != 0;
}

void MidiMachine::ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) {
  plat::CardTimecodeBlock* block = nullptr;
  plat::CardChannelData* data = nullptr;
  if (m_cardData) m_cardData(&block, &data);
  else if (m_port) block = m_port->GetKernelPortBlock(), data = m_port->GetKernelChannelData();
  const bool wasReceiving = m_receiving.load();
  bool receiving = false;
  const bool protools = GetSettings().midiDeviceKind == 0;
  if (block != nullptr) {
    const int32_t lastField = block->caughtCount;
    const bool running = data != nullptr && data->midiRunning != 0;
    if (lastField == 0) {
      std::lock_guard<std::recursive_mutex> lock(PositionLock());
      SetReportedPosition(SAMPLE64(int64_t(0)), 0, 0);
    } else if (lastField < tick - kFreshFields) {
      if (running && !protools && lastField > tick - kFlywheelFields) {
        if (m_flywheelLogs++ % 4 == 0) LogMessage("Midi Flywheel");
        receiving = true;
        std::lock_guard<std::recursive_mutex> lock(PositionLock());
        SetReportedPosition(SAMPLE64(FRAME(tick / 2 - block->frameOffset)), msTime, tick);
      }
    } else {
      const FRAME frame = wasReceiving ? FRAME(tick / 2 - block->frameOffset) : FRAME(block->caughtFrame);
      receiving = running;
      if (data != nullptr) {
        m_detectedRate.store(data->midiRate);
        m_detectedDrop.store(data->midiDrop != 0);
        // Timecode at another rate than the project's is counted frame for frame at the
        // project's: said once for each rate the device changes to.
        const FrameRate project = CurrentTimeDomain().GetFrameRate();
        const int32_t heard = data->midiRate * 2 + (data->midiDrop != 0 ? 1 : 0);
        if (data->midiRate != 0 && heard != m_loggedRate &&
            (data->midiRate != project.GetRoundedRate() || (data->midiDrop != 0) != project.IsDropFrame())) {
          LogMessage("MIDI timecode arrives at %d fps%s, the project runs at %d fps%s", int(data->midiRate),
                     data->midiDrop != 0 ? " drop frame" : "", int(project.GetRoundedRate()),
                     project.IsDropFrame() ? " drop frame" : "");
        }
        m_loggedRate = heard;
      }
      std::lock_guard<std::recursive_mutex> lock(PositionLock());
      SetReportedPosition(SAMPLE64(frame), msTime, tick);
    }
  }
  const SAMPLE64 position = GetReportedTime();
  m_history[size_t((tick / 2) % 16)] = FRAME(position).GetValue();
  if (receiving) {
    ++m_runningCount;
    const int32_t back = m_history[size_t(((tick / 2) + 12) % 16)];
    SetSpeedOnly(FRAME::Distance(FRAME(position), FRAME(back)) * 10000 / 4);
    if (m_runningCount > 4 && FRAME(position.ToNearestFrame()) != FRAME(m_lastPosition) + 1) {
      LogMessage("MTC playing - but did not increment 1 frame %s. Should be %s", Text(position).c_str(),
                 Text(SAMPLE64(FRAME(m_lastPosition) + 1)).c_str());
    }
  } else {
    SetSpeedOnly(0);
    m_runningCount = 0;
  }
  const Ptr<VMachine> self(this);
  if (receiving != wasReceiving) {
    m_receiving.store(receiving);
    if (receiving) {
      LogMessage("MIDI : Going into Play at %s", Text(position).c_str());
      m_playStart = GetCurrentTime();
      SetTransport(kModePlay, 10000);
      PostMachineReport(self, 7, kMidiSource);
    } else {
      LogMessage("MIDI Stopping : at %s. Should we move back to %s", Text(position).c_str(),
                 Text(m_playStart).c_str());
      SetTransport(kModeStop, 0);
      PostMachineReport(self, 6, kMidiSource);
      if (protools) PostLocateRequest(self, kMidiSource, m_playStart);
    }
  } else if (!receiving && position != m_lastPosition) {
    PostMachineReport(self, 1, kMidiSource, GetCurrentTime());
  }
  m_lastPosition = position;
  VMachine::ProcessVsync(msTime, tick, masterTime);
  if (data != nullptr) {
    if (data->activeSensing != m_lastActivity) m_activity.store(4);
    const int32_t a = m_activity.load();
    if (a > 0) m_activity.store(a - 1);
    m_lastActivity = data->activeSensing;
  }
}
