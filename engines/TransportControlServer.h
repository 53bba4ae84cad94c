// TransportControlServer: the in-process coordinator of transport requests.
//
// Every start, stop, locate and record of the program's transport is a request (a
// TransAction) handed to the server's own thread, which translates each action
// against the current mode, drives the registered timebase and players, waits for the
// players' acknowledgements, runs scheduled and looped actions and publishes the
// transport state as studio-model parameters of the transport module. The newest
// request always wins: it interrupts every wait of the thread, and the completion of
// the request it replaces is failed.
//
// The server is made stopped and refuses every request ("TCS Not Ready - not
// started") until Start. A requester blocks in Transport until the thread has
// acknowledged its request (at most the acknowledgement time-out, 5 s); on a time-out
// the request is withdrawn, so that a request reported as failed is never carried
// out afterwards, and an acknowledgement that arrives late is ignored.
//
// Threads and locks: the main lock serialises requesters; the request lock guards the
// request being handed over; the acknowledgement lock guards the acknowledgement; the
// player-list lock guards the players and the masks and is never held during a wait
// (see docs/locking.md). Only the server's thread changes the mode, the sequence
// number, the running flag and the play and record times; other threads read them
// without a lock. Studio-model changes go through the post-it thread "TCSPostIt".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "actions/Actions.h"
#include "base/KriticalSection.h"
#include "base/PausableAutoThread.h"
#include "base/Ptr.h"
#include "base/SyncEvent.h"
#include "engines/PlayerList.h"
#include "engines/TransAction.h"
#include "engines/TransActionComplete.h"
#include "engines/VTimebase.h"
#include "mixer/IntParameterHandler.h"
#include "mixer/PostItThread.h"
#include "mixer/PtuParameterHandler.h"

class StudioModel;
class VPlayer;
class MinimalTimebase;
class TransportControlServer;

/// The server's worker thread "TCSThread".
class TcsThread : public PausableAutoThread {
 public:
  explicit TcsThread(TransportControlServer& server);
  ~TcsThread() override;
  bool WaitStarted(uint32_t ms) { return m_started.Wait(ms); }

 protected:
  void DoWork() override;
  void OnThreadStart() override { m_started.Set(); }
  uint32_t GetWorkInterval() override { return 0; }

 private:
  TransportControlServer& m_server;
  SyncEvent m_started{false};
};

class TransportControlServer : public ActionHandler {
 public:
  /// The waits of the server, in milliseconds.
  struct Timeouts {
    uint32_t acknowledgeMs = 5000;  // a requester's wait for its acknowledgement
    uint32_t playerMs = 10000;      // per wake-up, while players prepare
    uint32_t idleMs = 20000;        // the thread's wait with nothing to do
    uint32_t masterStopMs = 10000;  // per wake-up, for a moving master to stop
    uint32_t masterLockMs = 5000;   // per wake-up, for the timebase to lock to the master
    uint32_t startMs = 1000;        // Start's wait for the thread
  };

  /// 1 s and 2 s of PTU: the shortest preroll, and with video armed.
  static constexpr int64_t kOneSecondPtu = 14112000000000LL;
  static constexpr int64_t kTwoSecondsPtu = 2 * kOneSecondPtu;

  /// `model` null: the program's studio model; `dispatcher` null: the program's.
  explicit TransportControlServer(StudioModel* model = nullptr, Actions* dispatcher = nullptr);
  ~TransportControlServer() override;
  TransportControlServer(const TransportControlServer&) = delete;
  TransportControlServer& operator=(const TransportControlServer&) = delete;

  /// The program's server, made on first use.
  static TransportControlServer& Instance();

  /// Brings the server up (once); the timebase's current time.
  SAMPLE64 Start();
  /// Takes the server down; it may be started again.
  void Shutdown();
  bool IsStarted() const { return m_started.load(std::memory_order_acquire); }

  /// Hands a request to the server's thread; true when the thread acknowledged it in
  /// time. With `completion`, receives the request's completion.
  bool Transport(const TransAction& request, Ptr<TransActionComplete>* completion = nullptr);
  /// Nested pause of the transport and of every player.
  bool Pause();
  /// Undoes one Pause or StopAndLock; the last one resumes (at a time located during
  /// the pause, if any).
  bool UnPause();
  /// Stops the transport and pauses it, refusing while recording (and, with
  /// `requireStop`, while not stopped); `verb` (null: "do that") names what the
  /// caller wanted to do in the warnings shown when `warn` is set.
  bool StopAndLock(const char16_t* verb = nullptr, bool warn = true, bool requireStop = false);
  /// Sends a record pass from `start` to `stop` (undefined: open) with the preroll and
  /// postroll of the model.
  bool RecordSequence(SAMPLE64 start, SAMPLE64 stop, bool rehearse);
  /// Records the last recorded range again.
  bool RecordAgain(bool rehearse);
  void SetVelocity(int32_t velocity);
  void AdjustVelocity(int32_t delta);
  int32_t GetCurrentMode() const { return m_mode.load(std::memory_order_acquire); }
  bool GetStatus(TimebaseStatus& status);
  SAMPLE64 GetTime();

  /// Actions 300 "TransportMode", 301 "TransportPlayAgain" and 302 "TransportLoop".
  bool HandleAction(Ptr<Action> action) override;

  // Timebases and players.
  bool RegisterTimebase(VTimebase* timebase);
  void UnRegisterTimebase(VTimebase* timebase);
  VTimebase* GetTimebase() const { return m_timebase.load(std::memory_order_acquire); }
  bool AddPlayer(VPlayer* player);
  bool RemovePlayer(VPlayer* player);
  bool PutOnLine(VPlayer* player);
  bool TakeOffline(VPlayer* player);
  bool SetMaster(VPlayer* player);
  bool MasterOffline(VPlayer* player);
  /// A player's acknowledgement of the mode message `id`.
  void TransAck(VPlayer* player, uint32_t id, int32_t status);
  bool PlayerReport(VPlayer* player, const TimebaseStatus& status, const int64_t (&values)[6]);
  /// Sends the status to every player that wants positions.
  void PostPosition(const TimebaseStatus& status);
  void WakeServerThread() { m_wake.Set(); }

  // State, for the program's displays, tools and tests.
  uint32_t GetSequence() const { return m_sequence.load(std::memory_order_acquire); }
  bool IsTransportRunning() const { return m_running.load(std::memory_order_acquire); }
  VPlayer* GetMaster();
  std::size_t GetPlayerCount();
  uint32_t GetOnline9PinMask();
  int32_t GetPauseLevel() const { return m_pauseLevel.load(std::memory_order_acquire); }
  SAMPLE64 GetLastPlayStart() const { return Load(m_lastPlayStart); }
  SAMPLE64 GetLastRecordStart() const { return Load(m_lastRecordStart); }
  SAMPLE64 GetLastRecordStop() const { return Load(m_lastRecordStop); }
  void SetTimeouts(const Timeouts& timeouts);
  StudioModel& GetStudioModel() const { return *m_model; }

 private:
  friend class TcsThread;

  class IntHandler : public IntParameterHandler {
   public:
    char16_t* ParameterToText(int32_t parameter, int32_t value, char16_t* text) override;
    bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  };
  class PtuHandler : public PtuParameterHandler {
   public:
    explicit PtuHandler(TransportControlServer& server) : m_server(server) {}
    bool ValidatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override;
    bool ActuatePtuChange(int32_t module, int32_t channel, int32_t parameter, int64_t value) override;

   private:
    TransportControlServer& m_server;
  };

  static SAMPLE64 Load(const std::atomic<int64_t>& t) {
    const int64_t ptu = t.load(std::memory_order_acquire);
    return ptu == SAMPLE64::kUndefinedPtu ? SAMPLE64::Undefined() : SAMPLE64(PTU(ptu));
  }
  static void Store(std::atomic<int64_t>& t, const SAMPLE64& v) { t.store(v.GetPtu(), std::memory_order_release); }

  // The worker.
  void WorkerLoop();
  void TakeRequest();
  bool DoMode(TransAction& request);
  int32_t Translate(TransAction& request, int32_t mode, int32_t pos, int32_t& velocity, bool statusRunning,
                    bool& needPrepare, bool& postpone);
  bool WaitForMasterStopped(VTimebase& timebase);
  bool WaitForMasterLock(VTimebase& timebase);
  /// Waits until no bit of `bits` is in the mask; false on rejection, time-out, a new
  /// request or a pause of the thread.
  bool WaitForMask(uint32_t PlayerList::*mask, uint32_t bits);
  void ReportEngageFailure(int32_t mode, uint32_t sequence, uint32_t bits);
  void NoteRecordStart(const SAMPLE64& t);
  void NoteRecordStop(const SAMPLE64& t);
  /// Lets the requester of the request in hand go on; true when it was still waiting.
  bool ReleaseRequester();
  bool RequestPending() { return m_requestEvent.IsSet(); }
  bool ThreadAsked() { return !m_thread.IsLoopRunning() || m_thread.IsPauseRequested(); }
  bool ThreadReady() { return IsStarted() && m_thread.IsLoopRunning() && !m_thread.IsPauseRequested(); }

  // The hand-over.
  bool WaitForAcknowledge(uint64_t number, uint32_t ms);
  void Withdraw(uint64_t number);

  /// The registered players as they stand (players leave only through ShutDown, from
  /// their owners' threads, never while the transport is paused or resumed).
  std::vector<VPlayer*> CopyPlayers();
  // Players (player-list lock held).
  uint32_t PostMode(const TimebaseStatus& status, uint32_t sequence, const TransAction& request);
  uint32_t EngageMaster(const TimebaseStatus& status, uint32_t sequence, uint32_t bits);
  void EngagePlayers(const TimebaseStatus& status, uint32_t sequence, uint32_t bits);
  // Players (player-list lock not held).
  void PauseAllPlayers();
  void ResumeAllPlayers();
  // Players (player-list lock held).
  void Update9Pin(VPlayer& player);
  /// Clears the player's pending bits; true when one was set.
  bool ClearPending(uint32_t bit);
  static bool IsRegisteredLocked(const VPlayer& player);

  // The model.
  void PostInt(int32_t parameter, int32_t value);
  void PostPtu(int32_t parameter, int64_t value);
  int64_t GetPtu(int32_t parameter);
  bool IsVideoArmed();

  StudioModel* const m_model;
  Actions* const m_dispatcher;
  std::unique_ptr<MinimalTimebase> m_minimal;
  std::atomic<VTimebase*> m_timebase{nullptr};
  IntHandler m_intHandler;
  PtuHandler m_ptuHandler{*this};
  PostItThread m_postIt;

  std::atomic<bool> m_started{false};
  std::atomic<int32_t> m_mode{TM_NONE};
  std::atomic<uint32_t> m_sequence{0};
  std::atomic<bool> m_running{false};
  std::atomic<VPlayer*> m_master{nullptr};
  std::atomic<int32_t> m_pauseLevel{0};
  std::atomic<int32_t> m_pauseKind{0};
  std::atomic<int64_t> m_locateInPause{SAMPLE64::kUndefinedPtu};
  std::atomic<int64_t> m_lastPlayStart{SAMPLE64::kUndefinedPtu};
  std::atomic<int64_t> m_lastRecordStart{SAMPLE64::kUndefinedPtu};
  std::atomic<int64_t> m_lastRecordStop{SAMPLE64::kUndefinedPtu};
  bool m_nearPlay = false;  // the thread's own

  KriticalSection m_mainLock;
  std::mutex m_requestLock;  // the request being handed over and its number
  TransAction m_tranReq;
  Ptr<TransActionComplete> m_tranReqComplete;
  uint64_t m_tranReqNumber = 0;
  uint64_t m_requestCounter = 0;  // under the main lock
  SyncEvent m_requestEvent{false};

  std::mutex m_ackLock;  // the acknowledgement
  std::condition_variable m_ackChanged;
  bool m_ackSignalled = false;  // an acknowledgement waits to be taken
  uint64_t m_ackNumber = 0;     // the request it acknowledges
  bool m_acknowledged = true;   // the request in hand has been acknowledged
  uint64_t m_workNumber = 0;    // the request in hand

  SyncEvent m_wake{true};  // wakes the thread's waits
  TransAction m_local;     // the request in hand (the thread's own)
  Ptr<TransActionComplete> m_localComplete;

  std::mutex m_timeoutLock;
  Timeouts m_timeouts;

  PlayerList m_players;
  TcsThread m_thread{*this};
};
