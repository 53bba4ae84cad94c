// VTimebase: the one time source of the transport.
//
// The transport control server tells its current timebase every new mode, reads its
// position and velocity, lets it wait for scheduled times and learns from it when a
// master machine has stopped or the timebase has locked to it. A concrete timebase
// (the engine's clock, a machine's timecode) fills the required operations; the base
// keeps the status, the reset logic, the lock status and the event bits.
//
// Locks: the status lock guards the status, the velocity, the mode and the reset
// flag; the event lock guards the lock status and the event bits. Neither is held
// while the server is called.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/KriticalSection.h"
#include "runtime/Sample64.h"

class SyncEvent;
class TransportControlServer;
class VPlayer;

/// What a timebase reports: a 32-byte value copied whole.
struct TimebaseStatus {
  SAMPLE64 position;
  int64_t secondTime = 0;
  SAMPLE64 currentTime;  // the transport time
  int32_t velocity = 0;  // 1/10000 of the normal play rate
  bool running = false;
  uint8_t reserved[3] = {};
};
static_assert(sizeof(TimebaseStatus) == 32, "a timebase status is 32 bytes");

class VTimebase {
 public:
  /// One hour of PTU: the value a reset gives the third timing field.
  static constexpr int64_t kOneHourPtu = 50803200000000000LL;

  /// `server` null: the program's transport control server.
  explicit VTimebase(TransportControlServer* server = nullptr);
  /// Repairs a missing ShutDown (logged).
  virtual ~VTimebase();
  VTimebase(const VTimebase&) = delete;
  VTimebase& operator=(const VTimebase&) = delete;

  virtual const char* GetClassName() const { return "VTimeBase"; }
  /// Once only: unregisters from the server.
  virtual void ShutDown();
  virtual void SetMasterPlayer(VPlayer* master);
  /// In timebase modes Jog to Rewind only: the velocity becomes `velocity`, or the
  /// old one plus it when relative (clamped either way).
  virtual void SetVelocity(int32_t velocity, bool relative);

  /// Brings a reset timebase into use; true when it is ready.
  virtual bool InitTimebase() = 0;
  /// The time the source shows now.
  virtual SAMPLE64 GetLiveTime() = 0;
  /// Brings the status up to date.
  virtual void Refresh() = 0;
  /// Gets ready for a new mode (`status` may be null; `pause` for a transport pause).
  virtual void Prepare(int32_t pos, const TimebaseStatus* status, bool pause, bool keepMoving) = 0;
  /// False while a master machine is still moving.
  virtual bool IsStopped() { return !m_masterMoving.load(std::memory_order_acquire); }
  /// Takes a new mode; `status` in: the status the server has, out: the status after
  /// the change (for a scheduled mode, the status expected at the scheduled time).
  virtual bool SetMode(int32_t mode, uint32_t sequence, int32_t pos, SAMPLE64 time, int32_t velocity,
                       TimebaseStatus& status) = 0;
  /// Waits for the scheduled time of the mode of `sequence`: 0 when reached (with the
  /// status then in `reached`), -1 on failure, anything else when the wait was cut
  /// short (by `wake`, or after a while) and should be repeated. Without `wake`
  /// (after CancelScheduled) it only answers whether the time had been reached: 0 only
  /// then, for the mode is carried out when it answers 0.
  virtual int32_t WaitScheduled(uint32_t sequence, int32_t value, TimebaseStatus& reached, SyncEvent* wake);
  /// Withdraws a scheduled mode; true when that went without a problem.
  virtual bool CancelScheduled() { return true; }
  /// Starts the mode of `sequence` moving.
  virtual bool Engage(int32_t mode, uint32_t sequence, const TimebaseStatus& status, bool nearPlay) = 0;
  /// A player's report (its status in timebase time and six values of its own).
  virtual bool PlayerReport(VPlayer* player, const TimebaseStatus& status, const int64_t (&values)[6]);

  /// True when no reset is pending; otherwise re-initialises the timebase and
  /// answers false.
  bool CheckReset();
  /// Marks a reset pending and tries to carry it out.
  void Reset();
  /// Copies the status (refreshed first when no reset is pending); true when no reset
  /// is pending.
  bool GetStatus(TimebaseStatus& status);
  /// The live time, or the status's time while a reset is pending.
  SAMPLE64 GetTime();
  int32_t GetVelocity();
  int32_t GetTimebaseMode();

  /// The lock status: how the timebase stands against the master (running byte:
  /// locked). Setting it wakes the server's thread.
  void SetLockStatus(const TimebaseStatus& status);
  /// Copies a valid lock status out and returns its locked byte; false without one.
  bool GetLockStatus(TimebaseStatus& status);
  void ClearLockStatus();
  /// ORs event bits in and wakes the server's thread.
  void PostEvents(int32_t bits);
  /// The pending event bits, cleared.
  int32_t TakeEvents();

  /// Makes this the server's timebase.
  bool Register();
  void Unregister();
  bool IsShutDown() const { return m_shutDown.load(std::memory_order_acquire); }
  /// Marks the timebase shut down without unregistering: for the server's own
  /// timebase, which goes with the server.
  void ShutDownQuietly() { m_shutDown.store(true, std::memory_order_release); }
  bool IsResetPending() const { return m_resetPending.load(std::memory_order_acquire); }
  TransportControlServer& GetServer() const { return *m_server; }

 protected:
  /// Timing fields a reset starts again.
  int64_t GetTimingField(int index);
  void SetTimebaseMode(int32_t mode);
  void SetMasterMoving(bool moving) { m_masterMoving.store(moving, std::memory_order_release); }
  VPlayer* GetMasterPlayer() const { return m_master.load(std::memory_order_acquire); }
  /// Clears the reset flag (for InitTimebase).
  void ClearResetPending() { m_resetPending.store(false, std::memory_order_release); }

  TransportControlServer* const m_server;
  TimebaseStatus m_status;  // guarded by m_statusLock
  KriticalSection m_statusLock;

 private:
  int32_t m_mode = 0;
  int64_t m_velocityScale = 1;
  int64_t m_scaledVelocity = 0;
  std::atomic<bool> m_resetPending{true};
  std::atomic<bool> m_masterMoving{false};
  std::atomic<VPlayer*> m_master{nullptr};
  TimebaseStatus m_lockStatus;
  bool m_lockStatusValid = false;
  int64_t m_timing[3] = {0, 0, kOneHourPtu};
  int32_t m_events = 0;
  KriticalSection m_eventLock;
  std::atomic<bool> m_shutDown{false};
};
