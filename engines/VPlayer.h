// VPlayer: anything that follows the transport (an engine, a machine, a master).
//
// A registered player owns one bit of the transport control server's masks and a
// thread of its own. The server sends it mode, engage and position messages through
// three one-deep mailboxes and wakes its thread; the thread takes one message at a
// time, mode first, and the player answers each mode message with an acknowledgement:
// Accepted when it needs more time (its thread then calls Service every 100 ms until
// it acknowledges again), Ready when it can be engaged, Rejected when it cannot
// follow. Every time the server sends is shifted by the player's offset, and every
// time the player reports is shifted back.
//
// Locks: the player lock guards the mailboxes. The server takes it inside its
// player-list lock; the player's thread never holds it while it calls the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/KriticalSection.h"
#include "base/PausableAutoThread.h"
#include "base/SyncEvent.h"
#include "engines/TransAction.h"
#include "engines/VTimebase.h"

class TransportControlServer;
class DefaultPlayerThread;

/// A mode message: the status, the sequence number and the whole request.
struct PlayerModeMessage {
  bool full = false;
  TimebaseStatus status;
  uint32_t sequence = 0;
  TransAction request;
};
/// An engage message: the status and the sequence number.
struct PlayerEngageMessage {
  bool full = false;
  TimebaseStatus status;
  uint32_t value = 0;
};
/// A position message: the status.
struct PlayerPositionMessage {
  bool full = false;
  TimebaseStatus status;
};

class VPlayer {
 public:
  /// Acknowledgements of a mode message.
  enum AckStatus : int32_t { kRejected = 0, kAccepted = 1, kReady = 2 };

  /// `thread` null: the player makes and owns a DefaultPlayerThread when its thread
  /// is first started, paused at once when `startPaused`. `server` null: the
  /// program's transport control server.
  explicit VPlayer(PausableAutoThread* thread = nullptr, bool startPaused = false,
                   TransportControlServer* server = nullptr);
  /// Repairs a missing ShutDown (logged; shown too when the thread still runs).
  virtual ~VPlayer();
  VPlayer(const VPlayer&) = delete;
  VPlayer& operator=(const VPlayer&) = delete;

  virtual const char* GetClassName() const { return "VPlayer"; }
  /// The thread's body: handles messages until the thread is asked to pause or stop.
  virtual void Run();
  /// Periodic work while preparing.
  virtual void Service() {}
  virtual bool IsMaster() const { return false; }
  virtual bool IsNinePin() const { return false; }
  virtual bool IsEngine() const { return false; }
  virtual bool PutOnLine();
  virtual bool TakeOffline();
  /// Default: PrepareMode, then Ready.
  virtual void OnModeMessage(const PlayerModeMessage& message);
  virtual void OnEngageMessage(const PlayerEngageMessage&) {}
  virtual void OnPositionMessage(const PlayerPositionMessage&) {}
  /// Why the player is not ready (empty: the server says "Not ready").
  virtual std::string GetNotReadyReason() const { return std::string(); }
  virtual void PrepareMode(const PlayerModeMessage&) {}
  virtual void OnThreadStarted() {}
  virtual void OnThreadEnding(bool) {}

  bool Register();
  bool Unregister();
  /// Acknowledges the mode message of `sequence`.
  void Ack(uint32_t sequence, int32_t status);
  /// The timebase status with the offset added to the position.
  bool GetStatus(TimebaseStatus& status);
  SAMPLE64 ToPlayerTime(const SAMPLE64& t) const;
  SAMPLE64 FromPlayerTime(const SAMPLE64& t) const;
  /// Passes a report (in player time) to the timebase.
  bool ReportToTimebase(const TimebaseStatus& status, const int64_t (&values)[6]);

  void Wake() { m_wake.Set(); }
  /// Clears the mailboxes and pauses the thread (2 s hand-shake).
  bool PauseThread();
  void ResumeThread();
  /// Starts the thread when it does not run; true when it started within 1 s.
  bool StartThread();
  /// Clears the mailboxes and stops the thread.
  void StopThread();
  /// Once: leaves the server and stops an owned thread.
  void ShutDown();

  uint32_t GetBit() const { return m_bit.load(std::memory_order_acquire); }
  bool IsOnline() const { return m_online.load(std::memory_order_acquire); }
  bool IsPreparing() const { return m_preparing.load(std::memory_order_acquire); }
  bool IsShutDown() const { return m_shutDown.load(std::memory_order_acquire); }
  SAMPLE64 GetOffset() const;
  void SetOffset(const SAMPLE64& offset);
  bool WantsPositions() const { return m_wantsPositions.load(std::memory_order_acquire); }
  void SetWantsPositions(bool wants) { m_wantsPositions.store(wants, std::memory_order_release); }
  TransportControlServer& GetServer() const { return *m_server; }

 private:
  friend class TransportControlServer;

  void ClearMailboxes();
  /// Takes the highest-priority message; its kind (0 none, 1 mode, 2 engage, 3 position).
  int TakeMessage(PlayerModeMessage& mode, PlayerEngageMessage& engage, PlayerPositionMessage& position);
  bool ThreadAsked() const;
  void StopOwnedThread();

  TransportControlServer* const m_server;
  std::atomic<uint32_t> m_bit{0};
  std::atomic<int64_t> m_offsetPtu{0};
  std::atomic<bool> m_online{false};
  std::atomic<bool> m_preparing{false};
  std::atomic<bool> m_wantsPositions{false};
  std::atomic<bool> m_shutDown{false};

  PlayerModeMessage m_mode;  // the mailboxes, guarded by m_lock
  PlayerEngageMessage m_engage;
  PlayerPositionMessage m_position;
  KriticalSection m_lock;

  PausableAutoThread* m_thread;  // the given thread, or the owned one once made
  std::unique_ptr<DefaultPlayerThread> m_ownedThread;
  const bool m_ownsThread;
  const bool m_startPaused;
  SyncEvent m_wake{true};
};

/// The thread a player makes for itself: runs the player's Run.
class DefaultPlayerThread : public PausableAutoThread {
 public:
  DefaultPlayerThread(VPlayer& player, bool startPaused);
  ~DefaultPlayerThread() override;
  /// Waits for the thread to have started (and paused itself when asked to).
  bool WaitStarted(uint32_t ms) { return m_started.Wait(ms); }

 protected:
  void DoWork() override { m_player.Run(); }
  void OnThreadStart() override;
  uint32_t GetWorkInterval() override { return 0; }

 private:
  VPlayer& m_player;
  const bool m_startPaused;
  SyncEvent m_started{false};
};
