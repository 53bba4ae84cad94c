// NinePinMasterMachine ("9PinSlave"): the program drives a tape or disk recorder over
// the Sony 9-pin protocol on a channel of the comm card. It queues transport commands
// and sends one per field (never within 11 ms of the previous send), polls status and
// asks for timecode once per frame, decodes the replies into its status flags and
// reports transport changes to the rack; its position comes from the time replies the
// card catches on its channel.
//
// The same class with its master flag cleared is the base of the 9-pin slave (an edit
// controller drives the program) and of the patch machine: they share its framing,
// command table, replies and status coding.
//
// Threads: ReceiveByte runs on the card's receive thread; ProcessVsync,
// FollowMasterTime and the polling on the machine-control thread; transport commands
// come from the GUI thread and the rack. The command queue has its own lock; the
// receive buffer and stopwatches belong to the receive thread; the status bytes are
// atomics written by the receive thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "base/PerformanceTimer.h"
#include "control/machines/NinePinCommandTable.h"
#include "engines/VMachine.h"
#include "platform/CommCardDevice.h"

/// The card sends the time requests of 9-pin masters itself (off at start; the
/// developer diagnostics switch it).
extern std::atomic<bool> g_permitDriverTimecodeSense;

/// The machine's queue of commands waiting to be sent: 50 slots, one kept free.
class NinePinCommandQueue {
 public:
  static constexpr int kSlots = 50;
  static constexpr int kMaxData = 32;
  struct Entry {
    int32_t action = 0;
    uint8_t data[kMaxData] = {};
    int32_t count = 0;
  };
  /// Pushes at the tail; false (logged "Q overflow with %d") when full.
  bool Push(const Entry& entry, const std::u16string& machineName);
  /// Pushes at the head (sent next).
  bool PushFirst(const Entry& entry, const std::u16string& machineName);
  bool Pop(Entry* entry);
  bool PeekLast(Entry* entry);
  bool DropLast();
  /// Drops motion commands from the tail back to the first other command.
  void PurgeMotionCommands();
  void Clear();
  int Count();

 private:
  std::mutex m_lock;
  std::array<Entry, kSlots> m_slots{};
  int m_head = 0;
  int m_tail = 0;
};

/// The receiving side of one 9-pin line: the message being assembled and its
/// stopwatches. Each machine (and each port of a patch machine) has its own.
struct NinePinReceiver {
  uint8_t bytes[ninepin::kMaxMessage] = {};
  int count = 0;
  PerformanceTimer interByte;
  PerformanceTimer packet;
  PerformanceTimer packetTime;
  int timeouts = 0;
  /// Takes one byte; the length of the message it completes (then in `bytes`), else 0.
  /// `logEvery` rate-limits the pause message.
  int Take(uint8_t byte, int logEvery = 1);
};

class NinePinMasterMachine : public VMachine {
 public:
  static constexpr int64_t kSendGapUs = 11000;      ///< least time between two sends
  static constexpr int64_t kReplyTimeoutMs = 40;    ///< a reply later than this times the machine out
  static constexpr int64_t kByteGapUs = 15000;      ///< a longer pause inside a message discards it
  static constexpr int64_t kTimeSenseWindowMs = 9;  ///< time requests only while the field is this young
  static constexpr int32_t kTimedOutTicks = 20;     ///< device type asked every this many ticks while timed out

  NinePinMasterMachine();
  ~NinePinMasterMachine() override;

  const char* GetClassName() const override { return "9PinSlave"; }
  const char* GetTypeName() const override { return m_master ? "Sony 9-Pin Slave" : "Sony 9-Pin Master"; }
  bool IsMasterInstance() const { return m_master; }
  void SetConnection(VConnection* connection) override;
  bool IsTimedOut() override { return m_timedOut.load(); }
  std::u16string GetFacePlateFile() override;

  // --- Status, from the device's status data. ---
  bool IsMachineTrackPreset(int32_t track) override;
  bool IsTrackArmed(int32_t track) override;
  bool GetPresetFlag() override { return Bit(5, 4) && SonyStandard(); }
  bool IsIndicator1() override { return Bit(5, 5) && SonyStandard(); }
  bool IsIndicator2() override { return Bit(5, 6) && SonyStandard(); }
  bool IsIndicator5() override { return Bit(8, 0); }
  bool IsIndicator6() override { return Bit(8, 6); }
  bool IsIndicator8() override { return Bit(0, 4); }
  bool IsIndicator9() override { return Bit(13, 7); }
  bool IsIndicator10() override { return Bit(8, 4); }
  bool IsIndicator11() override { return Bit(8, 5); }
  bool IsTapeOut() override { return Bit(0, 5); }
  bool IsLocal() override { return Bit(0, 0); }
  bool IsServoLocked() override { return Bit(2, 7); }
  bool IsStopped() override { return Bit(1, 5); }
  bool IsRewinding() override { return Bit(1, 3); }
  bool IsFastForwarding() override { return Bit(1, 2); }
  bool IsPlaying() override { return Bit(1, 0); }
  bool IsJogging() override { return Bit(2, 4); }
  bool IsShuttling() override { return Bit(2, 5); }
  bool IsEjecting() override { return Bit(1, 4); }
  bool IsStandby() override { return Bit(1, 7); }
  bool IsCueing() override { return Bit(4, 0); }
  bool IsCued() override { return Bit(2, 0); }
  bool IsVarispeed() override { return Bit(2, 3); }
  bool IsForward() override { return GetSpeed() >= 0; }
  bool IsRecording() override { return GetMode() == kModeRecord; }
  void RequestDeviceType() override;
  bool ArmPresetTracks(bool on) override;

  // --- Per-field service. ---
  void ProcessVsync(int64_t msTime, int32_t tick, const SAMPLE64& masterTime) override;
  void FollowMasterTime(int32_t tick, int64_t msTime, const SAMPLE64& masterTime) override;
  /// Chases only once the deck's time is known (after the first frame caught since a
  /// cue-up, a locate, a time-out or a new connection): nothing is commanded on a guess.
  void ChaseTo(const SAMPLE64& masterTime, const Ptr<VMachine>& master, int64_t msTime, int32_t tick) override;

  // --- Transport. ---
  bool Record(const SAMPLE64& inTime) override;
  bool StopRecord(const SAMPLE64& outTime) override;
  bool Play() override;
  bool ReversePlay() override;
  bool Jog(int32_t speed) override;
  bool Shuttle(int32_t speed) override;
  bool Varispeed(int32_t speed) override;
  bool Stop() override;
  bool Locate(const SAMPLE64& target) override;
  bool Eject() override;
  bool FastForward() override;
  bool Rewind() override;

  // --- The 9-pin family's own operations. ---
  /// Frames and sends the entry of send action `action` with `count` data bytes.
  virtual void SendCommand(int32_t action, int32_t count, const uint8_t* data);
  int GetFieldsSincePlay();
  virtual uint8_t GetEditPresetStatusByte();
  virtual uint8_t GetArmedTracksNibble();
  virtual void GetEditPresetData(uint8_t out[7]);
  /// Acts on a received message (its receive action).
  virtual void HandleMessage(int32_t action, const uint8_t* message, int length);
  /// A slave's answer to a received message; nothing for a master instance.
  virtual void SendReply(int32_t kind, const uint8_t* message, int length);
  /// Encodes this machine's state as the 16 status bytes of a status reply.
  virtual void EncodeStatus(uint8_t out[16]);
  /// Decodes 16 (or fewer) status bytes into the flags and reports transport changes.
  void DecodeStatus(const uint8_t* data, int count);
  void DecodeEditPreset(const uint8_t* data, int count);
  void TraceMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

  /// One received byte (the connection's receive callback).
  void ReceiveByte(uint8_t byte);
  static void ReceiveCallback(void* data, uint8_t byte) { static_cast<NinePinMasterMachine*>(data)->ReceiveByte(byte); }

  // --- Queue. ---
  bool QueueCommand(int32_t action, const uint8_t* data = nullptr, int32_t count = 0);
  bool QueueCommandFirst(int32_t action, const uint8_t* data = nullptr, int32_t count = 0);
  void PurgeMotionCommands() { m_queue.PurgeMotionCommands(); }
  int GetQueuedCommandCount() { return m_queue.Count(); }
  bool PeekLastCommand(NinePinCommandQueue::Entry* entry) { return m_queue.PeekLast(entry); }

  /// The field count of the card's vsync service (frames), for the play start field.
  using FrameCountSource = std::function<uint32_t()>;
  void SetFrameCountSource(FrameCountSource source) { m_frameCount = std::move(source); }
  /// The one-frame step of the last kernel time read (x 10000).
  int32_t GetLastStep() const { return m_lastStep.load(); }
  void SetSendTrace(bool on) { m_sendTrace.store(on); }
  void SetReceiveTrace(bool on) { m_receiveTrace.store(on); }
  /// Every message sent and every complete message received, with the direction (tests,
  /// tool); a patch machine reports the port instead (true: port 1).
  using MessageObserver = std::function<void(bool sent, const uint8_t* bytes, int count)>;
  void SetMessageObserver(MessageObserver observer);

 protected:
  explicit NinePinMasterMachine(bool master);
  bool Bit(int byte, int bit) const { return (m_status[size_t(byte)].load() >> bit) & 1; }
  bool SonyStandard() { return GetSettings().trackLayout == 0; }
  void SetStatusByte(int byte, uint8_t value) { m_status[size_t(byte)].store(value); }
  /// Sends bytes on the connection (and tells the observer).
  bool SendBytes(const uint8_t* bytes, int count);
  /// The machine's integer frame rate and drop flag.
  void MachineFrameRate(int32_t* fps, bool* drop);
  /// The frame of a time at the machine's rate, and back.
  int64_t FrameOf(const SAMPLE64& t);
  bool DecodeTime(const uint8_t* bcd, SAMPLE64* t);
  void EncodeTime(const SAMPLE64& t, uint8_t out[4]);
  void ReadKernelTimecode(int32_t tick, int64_t msTime);
  void PollStep();
  void TimeSenseStep(int32_t tick, int64_t stamp);
  void LeaveRecord() { StopRecord(SAMPLE64::Undefined()); }
  uint32_t VsyncFrameCount();
  /// A whole message arrived (a master or slave instance); `receiver` timed it.
  void MessageReceived(const uint8_t* message, int length, NinePinReceiver& receiver);
  void NotifyObserver(bool sent, const uint8_t* bytes, int count);
  /// The kernel port block of a connection on the comm card, or null.
  static plat::CardTimecodeBlock* KernelBlockOf(VConnection* connection);
  /// Position and speed from the time the card caught on `connection`'s channel.
  void ReadKernelTimecodeOf(VConnection* connection, int32_t tick, int64_t msTime);

 private:
  const bool m_master;
  NinePinCommandQueue m_queue;
  std::atomic<bool> m_timedOut{false};
  std::atomic<bool> m_awaitingReply{false};
  std::atomic<int64_t> m_replySentMs{0};
  int32_t m_timedOutTicks = 0;  // machine-control thread
  int32_t m_pollCount = 0;
  std::array<std::atomic<uint8_t>, 16> m_status{};
  std::atomic<uint64_t> m_editPresetSet{0};
  std::atomic<uint64_t> m_armedTrackSet{0};
  std::atomic<int32_t> m_lastDeviceType{0};
  std::atomic<bool> m_deviceTypeChanged{true};
  std::atomic<bool> m_stoppedReportArmed{false};
  // Receive thread.
  NinePinReceiver m_receiver;
  SAMPLE64 m_lastTimeReplyPosition = SAMPLE64::Undefined();
  int m_unknownCount = 0;
  // Sending (vsync and GUI threads).
  std::mutex m_sendLock;
  PerformanceTimer m_timeSense;
  PerformanceTimer m_lastSend;
  PerformanceTimer m_lastCommand;
  std::atomic<bool> m_anySent{false};
  std::atomic<bool> m_lastWasCueUp{false};
  SAMPLE64 m_lastLocateTarget = SAMPLE64::Undefined();  // under the send lock
  int m_identicalLocates = 0;
  int m_lateTimeSense = 0;
  // Kernel time (machine-control thread).
  std::array<int32_t, 16> m_history{};
  std::atomic<bool> m_historySeeded{false};  // cleared by a locate, a time-out or a new connection
  VConnection* m_historyConnection = nullptr;  // the line the history was caught on
  std::atomic<int32_t> m_lastStep{0};
  int32_t m_previousStep = 0;
  std::atomic<uint32_t> m_playStartField{0};
  Ptr<VMachine> m_ltcMachine;
  std::atomic<bool> m_sendTrace{false};
  std::atomic<bool> m_receiveTrace{false};
  FrameCountSource m_frameCount;
  std::mutex m_observerLock;
  MessageObserver m_observer;
};
