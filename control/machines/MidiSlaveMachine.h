// MidiSlaveMachine ("MIDI Master"): an MMC controller drives the program. MMC received
// on its comm-card MIDI channel becomes machine requests to the rack (stop, play,
// fast forward, rewind, record, locate, the record-ready tracks); its position is
// emulated from speed and handed to the card every field as the time of the MIDI
// timecode the card sends.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engines/VMachine.h"
#include "platform/MidiTimecode.h"

class SinglePortConnection;

class MidiSlaveMachine : public VMachine {
 public:
  static constexpr int64_t kDeviceType = 0xFF00FE;

  MidiSlaveMachine();
  ~MidiSlaveMachine() override;

  const char* GetClassName() const override { return "MIDI Master"; }
  const char* GetTypeName() const override { return "MIDI Master"; }
  std::u16string GetFacePlateFile() override { return u"MIDIMachine.gix"; }
  void SetConnection(VConnection* connection) override;
  bool IsTrackArmed(int32_t track) override;
  bool IsReceivingTimecode() override { return m_activity.load() > 0; }
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;

  /// One received byte (the connection's receive callback).
  void TakeByte(uint8_t byte);

 private:
  static void OnByte(void* data, uint8_t byte);

  SinglePortConnection* m_port = nullptr;
  std::mutex m_parserLock;
  plat::MidiReceiver m_receiver;
  std::atomic<uint64_t> m_armed{0};
  std::atomic<int32_t> m_activity{0};
};
