// NinePinSlaveMachine ("9PinMaster"): an external edit controller drives the program
// as if it were a Sony 9-pin VTR. Each recognised command carries a slave action that
// the machine posts through its state callback for the rack to carry out; the
// program's transport calls the machine's transport operations, which only record the
// new state and refresh the reply data the card answers the controller from (kernel
// mode 1, the default) or that the machine answers with itself (kernel mode 0).
//
// ADR points the controller sets go into a ten-entry ring (AdrPointQueue) that the
// main frame's timer empties.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/RequestQueue.h"
#include "control/machines/NinePinMasterMachine.h"

class SinglePortConnection;

/// The ADR points an edit controller set: ten entries, nine usable (a full ring drops
/// the new point with "Q overflow with %d").
class AdrPointQueue : public RequestQueue<SAMPLE64, 10> {
 public:
  static constexpr int kEntries = kSlots;
};

/// The process-wide ADR point queue.
AdrPointQueue& TheAdrPointQueue();

class NinePinSlaveMachine : public NinePinMasterMachine {
 public:
  /// The device type a slave the rack adds answers with ("Betacam BVW-40P").
  static constexpr int64_t kEmulatedDeviceType = 0x2101;

  NinePinSlaveMachine();
  ~NinePinSlaveMachine() override;

  const char* GetClassName() const override { return "9PinMaster"; }
  void SetConnection(VConnection* connection) override;
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;

  bool Locate(const SAMPLE64& target) override;
  bool Play() override;
  bool Stop() override;
  bool Record(const SAMPLE64& inTime) override;
  bool StopRecord(const SAMPLE64& outTime) override { return VMachine::StopRecord(outTime); }
  bool ReversePlay() override;
  bool Jog(int32_t speed) override;
  bool Shuttle(int32_t speed) override;
  bool Varispeed(int32_t speed) override;
  bool FastForward() override;
  bool Rewind() override;
  bool Eject() override { return true; }
  bool IsTapeOut() override { return false; }
  bool IsLocal() override { return false; }
  bool IsIndicator8() override { return false; }
  bool IsServoLocked() override { return true; }
  bool IsStopped() override { return VMachine::IsStopped(); }
  bool IsRewinding() override { return VMachine::IsRewinding(); }
  bool IsFastForwarding() override { return VMachine::IsFastForwarding(); }
  bool IsForward() override { return VMachine::IsForward(); }
  bool IsJogging() override { return VMachine::IsJogging(); }
  bool IsShuttling() override { return VMachine::IsShuttling(); }
  bool IsRecording() override { return VMachine::IsRecording(); }
  bool IsVarispeed() override { return VMachine::IsVarispeed(); }
  bool IsEjecting() override { return false; }
  bool IsStandby() override { return false; }
  bool IsCueing() override { return false; }
  bool IsPlaying() override { return GetMode() == kModePlay && GetSpeed() == 10000; }
  bool IsCued() override;
  bool IsIndicator1() override { return false; }
  bool IsIndicator2() override { return false; }
  bool IsIndicator5() override { return false; }
  bool IsIndicator6() override { return false; }
  bool IsIndicator9() override { return false; }
  bool IsIndicator10() override { return false; }
  bool IsIndicator11() override { return false; }
  bool IsTimedOut() override { return false; }
  void RequestDeviceType() override {}

  void SetEditPresetTrack(int32_t track, bool on, bool apply = false) override;
  void SetRecordPresetTrack(int32_t track, bool on, bool apply = false) override;
  void SetPresetFlag(bool on, bool apply = false) override;
  bool ArmPresetTracks(bool on) override;
  bool IsRecordPresetTrack(int32_t track) override;
  bool IsTrackArmed(int32_t track) override;
  bool GetPresetFlag() override;
  bool IsMachineTrackPreset(int32_t track) override;
  void CopySettingsFrom(VMachine& other) override;
  void SetReportedDeviceType(int64_t type) override;
  int64_t GetReportedDeviceType() override { return GetDeviceType(); }

  uint8_t GetEditPresetStatusByte() override;
  uint8_t GetArmedTracksNibble() override;
  void HandleMessage(int32_t action, const uint8_t* message, int length) override;
  /// Carries out a controller's command (its slave action).
  void HandleSlaveAction(int32_t action, const uint8_t* message, int length);
  /// Refreshes the reply data the card answers the controller from; `tick` -1: now.
  void UpdateKernelReplyData(int64_t msTime, int32_t tick);

  /// The machine whose track arming mirrors the controller's edit preset.
  void SetTargetMachine(const Ptr<VMachine>& machine);
  Ptr<VMachine> GetTargetMachine();
  void SetCuePoint(const SAMPLE64& t);
  SAMPLE64 GetCuePoint();
  /// A controller's edit preset with bit 7 of its second byte pushes an undefined ADR point.
  void SetTrapFlag(bool on) { m_trap.store(on); }
  bool IsAutoMode() const { return m_autoMode.load(); }

 private:
  SinglePortConnection* m_reply = nullptr;
  std::mutex m_targetLock;
  Ptr<VMachine> m_target;
  SAMPLE64 m_cuePoint = SAMPLE64::Undefined();  // under the target lock
  std::atomic<bool> m_trap{false};
  std::atomic<bool> m_autoMode{false};
  std::atomic<uint8_t> m_recordPresetByte{0};
  std::atomic<uint8_t> m_extraPresetFlags{0};
  std::atomic<uint32_t> m_playStartTick{0};
};
