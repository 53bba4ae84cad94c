// MachineControlGroup: the machine rack. Up to 32 machines, one of them the timecode
// master, with the face plate of each, the rack's frame and sample rate, record-in and
// record-out times, a preroll time and the group transport (preroll, wait, roll,
// drop-in record). ProcessTick runs once per video field on the machine-control
// thread: on one field every machine follows the master's time, on the other the
// machines run their own services, chasing machines chase the master, the rack judges
// its lock and performs the drop-in steps.
//
// Threads: every other operation runs on the GUI thread. One rack lock serialises the
// slot table, master election, rate changes and the tick (recursive: a machine's
// request made inside a tick may re-enter the group). Nothing is destroyed under it: a
// removed machine's last handle and its face plate are dropped after it is released,
// and the rack's own requests (stop after a pass, stop on bad sync) are posted after
// the tick has released it. Order: rack lock, then a machine's chase lock, then its
// position lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/Ptr.h"
#include "base/VObject.h"
#include "engines/VMachine.h"

/// What the rack knows of a face plate (the GUI's machine dialog implements it).
class MachineFacePlate {
 public:
  virtual ~MachineFacePlate() = default;
  virtual void SetMachine(const Ptr<VMachine>& machine, int slot) { (void)machine, (void)slot; }
  virtual void SetSlot(int slot) { (void)slot; }
  virtual void SetCorrectedDisplay(bool on) { (void)on; }
  virtual void Show() {}
  virtual void Refresh() {}
};

class MachineControlGroup : public VObject {
 public:
  static constexpr int kSlots = 32;
  static constexpr int32_t kLockedTicks = 25;
  static constexpr int32_t kDeviceTypePoll = 30;
  static constexpr int32_t kRecordWindowFrames = 5;
  static constexpr int32_t kSyncCheckFrames = 3;
  static constexpr int32_t kSyncCheckLockedTicks = 9;
  static constexpr int64_t kFrameQueryWaitMs = 5000;
  enum State : int32_t {
    kNormal = 0, kPrerolling = 1, kPrerollRecord = 2, kWaitRecord = 3, kRolling = 4, kLimbo = 5,
    kPrerollRoll = 6, kWaitRoll = 7,
  };
  /// Asks the main frame's video cache for a frame count at a position.
  using FrameQuery = int32_t (*)(void* data, const SAMPLE64& position);

  MachineControlGroup();
  ~MachineControlGroup() override;
  const char* GetClassName() const override { return "MachineControlGroup"; }

  // --- Slots. ---
  /// The first free slot, or -1 ("Out of machines... sorry") with the machine released.
  int AddMachine(const Ptr<VMachine>& machine, std::unique_ptr<MachineFacePlate> facePlate = nullptr);
  void RemoveMachine(int slot);
  Ptr<VMachine> GetMachine(int slot);
  int GetMachineCount();
  /// The slot holding `machine`, or -1.
  int FindSlot(const VMachine* machine);
  /// The face plate of a slot, or null (the rack keeps it; GUI thread).
  MachineFacePlate* GetFacePlate(int slot);
  /// Gives a slot holding a machine a new face plate; the old one goes once the rack's
  /// lock is released (GUI thread).
  void ReplaceFacePlate(int slot, std::unique_ptr<MachineFacePlate> plate);

  // --- Timecode master. ---
  bool SetTimecodeMaster(int slot);
  int GetMasterIndex();
  Ptr<VMachine> GetMaster();
  int CountMasters();
  void ResetMasterReferences();
  Ptr<VMachine> GetOwnMachine();
  void SetOwnMachine(const Ptr<VMachine>& machine);

  // --- Rates and settings. ---
  void SetFrameRate(int32_t numerator, int32_t denominator, bool drop);
  void GetFrameRate(int32_t* numerator, int32_t* denominator, bool* drop);
  void SetSampleRate(int32_t numerator, int32_t denominator);
  void SetCorrectedDisplay(bool on);
  bool IsCorrectedDisplay() const { return m_correctedDisplay.load(); }
  void SetName(const std::u16string& name);
  std::u16string GetName();
  int32_t GetMasterMode() const { return m_masterMode.load(); }
  void SetMasterMode(int32_t mode);
  void SetRecordIn(const SAMPLE64& t);
  void SetRecordOut(const SAMPLE64& t);
  SAMPLE64 GetRecordIn();
  SAMPLE64 GetRecordOut();
  void SetPrerollTime(const SAMPLE64& t);
  SAMPLE64 GetPrerollTime();
  void SetPlayDelay(float seconds);
  /// The post-roll of an ADR pass in seconds (a negative or non-finite value is 0).
  void SetPostroll(float seconds);
  float GetPostroll();
  /// Whether the current ADR cue is armed for recording.
  void SetAdrArmed(bool on) { m_adrArmed.store(on); }
  bool IsAdrArmed() const { return m_adrArmed.load(); }
  void ArmDropIn(bool on);
  bool IsDropInArmed() const { return m_dropInArmed.load(); }
  bool IsSyncAborted() const { return m_syncAbort.load(); }
  bool IsChanged() const { return m_changed.load(); }
  void SetChanged(bool on) { m_changed.store(on); }
  bool GetSwapFieldParity() const { return m_swapFieldParity.load(); }
  void SetSwapFieldParity(bool on) { m_swapFieldParity.store(on); }
  bool IsLocked() const { return m_lockedTicks.load() > kLockedTicks; }
  int32_t GetLockedTicks() const { return m_lockedTicks.load(); }
  bool IsStoppedAfterRecord() const { return m_stoppedAfterRecord.load(); }
  void ClearStoppedAfterRecord() { m_stoppedAfterRecord.store(false); }
  int32_t GetMaxRecordDelay();
  bool AreRecordStatesIdle();
  void ClearRecordStates();
  int32_t GetRecordState(int slot);
  int32_t GetState() const { return m_state.load(); }
  void SetState(int32_t state) { m_state.store(state); }
  SAMPLE64 GetPrerollPoint();

  // --- Group transport. ---
  void PrerollAll();
  void StartRecordPreroll(bool playAfter);
  void SetFrameQuery(FrameQuery query, void* data);
  /// The per-field routine. `referenceValid` and `field` come from the video reference;
  /// without a valid reference the group alternates the two duties itself.
  void ProcessTick(bool referenceValid, bool field, int32_t refNumerator, int32_t refDenominator, bool refDrop,
                   uint8_t refFlag, int64_t msTime, int32_t tick);

  /// The video reference of the last tick: valid, and its rate and flag.
  bool IsReferenceValid() const { return m_referenceValid.load(); }
  void GetReferenceRate(int32_t* numerator, int32_t* denominator, bool* drop, uint8_t* flag);

  /// The master time of the last processed field (for displays and the tool).
  SAMPLE64 GetLastMasterTime();

 private:
  int MasterIndexLocked();
  void RefreshFacePlate(int slot);
  void PrerollMachines(const SAMPLE64& point);
  bool DropInSteps(const Ptr<VMachine>& master, const SAMPLE64& masterTime, bool allLocked, Ptr<VMachine>* postStopTo);

  std::recursive_mutex m_rackLock;
  std::array<Ptr<VMachine>, kSlots> m_machines;
  std::array<std::unique_ptr<MachineFacePlate>, kSlots> m_facePlates;
  std::array<int32_t, kSlots> m_recordStates{};
  std::atomic<bool> m_referenceValid{false};
  std::atomic<int32_t> m_state{kNormal};
  int64_t m_waitStart = 0;
  SAMPLE64 m_prerollTime;
  int32_t m_refNumerator = 25, m_refDenominator = 1;
  bool m_refDrop = false;
  float m_playDelay = 0.05f;
  float m_postroll = 0.0f;
  std::atomic<bool> m_adrArmed{false};
  uint8_t m_refFlag = 0;
  std::atomic<bool> m_stoppedAfterRecord{false};
  int32_t m_masterIndex = -1;
  int32_t m_pollCounter = 0;
  int32_t m_parityCounter = 0;
  std::u16string m_name = u"New Rack";
  std::atomic<int32_t> m_masterMode{0};
  int32_t m_frameNumerator = 25, m_frameDenominator = 1;
  bool m_drop = false;
  int32_t m_sampleNumerator = 48000, m_sampleDenominator = 1;
  SAMPLE64 m_recordIn{int64_t(0)};
  SAMPLE64 m_recordOut{int64_t(0)};
  std::atomic<bool> m_dropInArmed{false};
  std::atomic<bool> m_syncAbort{false};
  std::atomic<bool> m_changed{false};
  std::atomic<bool> m_swapFieldParity{false};
  Ptr<VMachine> m_ownMachine;
  std::atomic<bool> m_correctedDisplay{false};
  SAMPLE64 m_prerollPoint{int64_t(0)};
  std::atomic<int32_t> m_lockedTicks{0};
  FrameQuery m_frameQuery = nullptr;
  void* m_frameQueryData = nullptr;
  SAMPLE64 m_lastMasterTime{int64_t(0)};
};

/// The state callback the group installs on each machine it takes.
void HandleMachineRequest(void* group, const MachineRequest& request);
/// Carries out one command on one machine.
void ExecuteMachineRequest(MachineControlGroup& group, const Ptr<VMachine>& machine, int32_t command, int32_t value,
                           int32_t valueHigh, const SAMPLE64& time, int32_t source);
/// Restarts the process-wide master activity timer (tests and the rack window).
void RestartMasterActivityTimer();
