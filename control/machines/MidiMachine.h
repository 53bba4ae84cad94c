// MidiMachine ("MIDI Slave"): the program drives a MIDI device (a hard-disk recorder)
// with MMC on a comm-card MIDI channel and follows the MIDI timecode it sends back,
// which the card captures per field. It plays while timecode runs; when timecode
// pauses, a "Not Protools" device is flywheeled for up to 16 fields while the card
// still reports it running, a "Protools" device stops at once and is located back to
// where it started playing.
#pragma once

#include <array>
#include <atomic>
#include <functional>

#include "engines/VMachine.h"
#include "platform/CommCardDevice.h"

class SinglePortConnection;

class MidiMachine : public VMachine {
 public:
  static constexpr int64_t kDeviceType = 0xFF00FF;
  /// The card's data of the machine's channel: its port block and channel data.
  using CardData = std::function<void(plat::CardTimecodeBlock** block, plat::CardChannelData** data)>;
  using Sender = std::function<bool(const uint8_t* bytes, int count)>;

  MidiMachine();
  ~MidiMachine() override;

  const char* GetClassName() const override { return "MIDI Slave"; }
  const char* GetTypeName() const override { return "MIDI Slave"; }
  std::u16string GetFacePlateFile() override { return u"MIDIMachine.gix"; }
  void SetConnection(VConnection* connection) override;
  bool Play() override { return SendMMCCommand(2); }
  bool Stop() override { return SendMMCCommand(1); }
  bool FastForward() override { return SendMMCCommand(4); }
  bool Rewind() override { return SendMMCCommand(5); }
  bool Record(const SAMPLE64& inTime) override;
  bool Locate(const SAMPLE64& target) override;
  bool ArmPresetTracks(bool on) override;
  bool IsTrackArmed(int32_t track) override;
  bool IsPlaying() override { return m_receiving.load(); }
  bool IsStopped() override { return !m_receiving.load(); }
  bool IsReceivingTimecode() override { return m_activity.load() > 0; }
  int GetDetectedFrameRate() override { return m_detectedRate.load(); }
  int GetDetectedDropFrame() override { return m_detectedRate.load() ? int(m_detectedDrop.load()) : -1; }
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;

  virtual bool SendMMCCommand(int command);
  /// The MIDI timecode the card handed over last (after each complete run of quarter
  /// frames, or a full frame or locate), and how many it has handed over.
  struct ReceivedTimecode {
    int hours = 0, minutes = 0, seconds = 0, frames = 0;
    bool running = false;
    uint32_t count = 0;
  };
  ReceivedTimecode GetReceivedTimecode() const;
  /// Where the card's data and the bytes sent go (tests; the connection by default).
  void SetCardData(CardData data, Sender sender);

 private:
  bool SendBytes(const std::vector<uint8_t>& bytes);
  /// The channel's timecode handler, on the card's receive thread.
  static void OnTimecode(void* data, int hours, int minutes, int seconds, int frames, bool running);

  SinglePortConnection* m_port = nullptr;
  CardData m_cardData;
  Sender m_sender;
  std::atomic<bool> m_receiving{false};
  std::array<int32_t, 16> m_history{};
  SAMPLE64 m_lastPosition{int64_t(0)};
  SAMPLE64 m_playStart{int64_t(0)};
  std::atomic<uint64_t> m_armedSent{0};
  int64_t m_runningCount = 0;
  std::atomic<int32_t> m_activity{0};
  int32_t m_lastActivity = 0;
  std::atomic<int32_t> m_detectedRate{0};
  std::atomic<bool> m_detectedDrop{false};
  int32_t m_loggedRate = 0;  // the rate heard last (fps x 2 + drop), machine-control thread
  int m_flywheelLogs = 0;
  // hours, minutes, seconds, frames a byte each from the top, then the running flag in
  // bit 31 and the count below it.
  std::atomic<uint64_t> m_received{0};
};
