/*
 * Carries transport requests from callers to one worker thread, which drives the timebase in force
 * and the registered players. Transport puts a request into a single slot, wakes the worker and
 * blocks until it is acknowledged or times out. WorkerLoop empties the slot and has DoMode run the
 * actions in turn: prepare and set the timebase, post the mode to the players, collect their
 * answers, engage. m_mainLock is held by the requester for the whole wait, so the worker must not
 * take it. m_requestLock guards the slot, m_ackLock the acknowledgement and m_players.lock the
 * player list with its bit masks.
 */
#include "engines/TransportControlServer.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "actions/ActionArguments.h"
#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/MinimalTimebase.h"
#include "engines/VPlayer.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "platform/WinFormat.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

using namespace studio;

namespace {

constexpr int32_t kTransportModeAction = 300;
constexpr int32_t kTransportPlayAgainAction = 301;
constexpr int32_t kTransportLoopAction = 302;
// Start and Shutdown both walk these lists, so an id added here is registered and unregistered
// alike. The integer parameters are the exception: Start registers them one by one, and a new one
// must be added there too.
constexpr int32_t kActionsHandled[] = {kTransportModeAction, kTransportPlayAgainAction, kTransportLoopAction};
constexpr int32_t kIntParameters[] = {TRANSPORT_MODE, TRANSPORT_VELOCITY, LOOP_IN_PROGRESS, JOG_GEAR_EXPONENT};
constexpr int32_t kPtuParameters[] = {FROM_TIME, TO_TIME, REC_IN_TIME, REC_OUT_TIME, PREROLL, POSTROLL};
constexpr int32_t kDefaultJogGearExponent = 10;
// In units of 1/10000 of play speed, 10000 is normal play and 100000 is ten times play speed, the
// first speed of fast forward and rewind.
constexpr int32_t kPlayVelocity = 10000;
constexpr int32_t kWindVelocity = 100000;
// Shuttle speeds from 9000 to 11000 count as close enough to play for the near-play engage.
constexpr int32_t kNearPlayWindow = 1000;
constexpr uint32_t kPlayerPauseMs = 2000;
constexpr uint32_t kThreadPauseMs = 5000;
constexpr int32_t kScheduledWaitValue = 7777;

const SDebug& Tcs() { return debugflags::TcsDebug; }

/// A hold on a section that can be dropped and taken again within its scope.
class SectionHold {
 public:
  explicit SectionHold(KriticalSection& section) : m_section(section) { Lock(); }
  ~SectionHold() { Unlock(); }
  SectionHold(const SectionHold&) = delete;
  SectionHold& operator=(const SectionHold&) = delete;
  // Lock and Unlock may be repeated: m_held turns a second call into nothing. DoMode relies on
  // this, since it drops the section around its waits and may return at a point where it is not
  // held.
  void Lock() {
    if (!m_held) m_section.Lock();
    m_held = true;
  }
  void Unlock() {
    if (m_held) m_section.Unlock();
    m_held = false;
  }

 private:
  KriticalSection& m_section;
  bool m_held = false;
};

void CopyText(char16_t* text, const char* value) {
  int i = 0;
  // Stops one unit short of kTextUnits, which leaves room for the terminator; longer text is cut
  // off. Each byte is widened as it stands, so this suits plain ASCII names and digits.
  for (; value[i] != 0 && i < IntParameterHandler::kTextUnits - 1; ++i) text[i] = char16_t(value[i]);
  text[i] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The worker thread.

TcsThread::TcsThread(TransportControlServer& server) : PausableAutoThread("TCSThread", 0), m_server(server) {}

// The thread has to end here, while the object is still a TcsThread: DoWork is virtual and must
// not be called once this part is destroyed.
TcsThread::~TcsThread() { Stop(); }

void TcsThread::DoWork() { m_server.WorkerLoop(); }

// ---------------------------------------------------------------------------
// Construction and life cycle.

TransportControlServer::TransportControlServer(StudioModel* model, Actions* dispatcher)
    : m_model(model != nullptr ? model : &StudioModel::Instance()),
      m_dispatcher(dispatcher != nullptr ? dispatcher : &Actions::GetInstance()),
      m_minimal(new MinimalTimebase(this)),
      m_postIt("TCSPostIt", 64, m_model) {
  // The minimal timebase is in force until another one registers, so GetTimebase has an object to
  // return from the start.
  m_timebase.store(m_minimal.get(), std::memory_order_release);
}

TransportControlServer::~TransportControlServer() {
  Shutdown();
  m_thread.Pause(0);
  // The worker may be asleep in one of its waits. The wake lets it notice the pause request, so
  // that Stop does not have to sit out a timeout.
  WakeServerThread();
  m_thread.Stop();
  // The post-it queue stops after the worker, because the worker posts parameter changes to it.
  m_postIt.Stop();
  m_timebase.store(m_minimal.get(), std::memory_order_release);
  m_minimal->ShutDownQuietly();  // it goes with the server: nothing to unregister from
}

TransportControlServer& TransportControlServer::Instance() {
  // Held by a pointer that is never deleted, so no destructor runs at program exit while other
  // threads may still call in.
  static TransportControlServer* server = new TransportControlServer();  // lives as long as the program
  return *server;
}

SAMPLE64 TransportControlServer::Start() {
  AutoLockCS main(m_mainLock);
  // A second Start skips the setup and just returns the current time.
  if (!IsStarted()) {
    m_started.store(true, std::memory_order_release);
    Tcs().Debug("TransportControlServer::Start");
    for (int32_t id : kActionsHandled) m_dispatcher->RegisterHandler(id, this);
    m_model->RegisterIntParameterHandler(TRANSPORT_MODE, &m_intHandler);
    PostInt(TRANSPORT_MODE, TM_STOP);
    m_model->RegisterIntParameterHandler(TRANSPORT_VELOCITY, &m_intHandler);
    m_model->RegisterIntParameterHandler(LOOP_IN_PROGRESS, &m_intHandler);
    m_model->RegisterIntParameterHandler(JOG_GEAR_EXPONENT, &m_intHandler);
    // Zero means that no exponent has been set. A value already in the model is kept, otherwise
    // the default of 10 goes in, which lies within the 1 to 20 that ValidateChange accepts.
    if (m_model->GetIntParameter(MT_TCS, 0, JOG_GEAR_EXPONENT) == 0) {
      m_model->SetIntParameterValue(MT_TCS, 0, JOG_GEAR_EXPONENT, kDefaultJogGearExponent, 0, true);
    }
    for (int32_t parameter : kPtuParameters) m_model->RegisterPtuParameterHandler(parameter, &m_ptuHandler);
    m_postIt.Start();
    m_thread.Start();
    uint32_t startMs;
    {
      // The timeout is copied out so that the lock is not held during the wait. The other waits do
      // the same, which lets SetTimeouts return at once.
      std::lock_guard<std::mutex> lock(m_timeoutLock);
      startMs = m_timeouts.startMs;
    }
    m_thread.WaitStarted(startMs);
  }
  return GetTime();
}

void TransportControlServer::Shutdown() {
  AutoLockCS main(m_mainLock);
  if (!IsStarted()) return;
  // Three steps: ask for the pause without waiting, wake the worker so it leaves its current wait,
  // then wait up to five seconds for it to stop. Without the wake it could sleep on through its
  // idle time or a wait for players.
  m_thread.Pause(0);
  WakeServerThread();
  if (!m_thread.Pause(kThreadPauseMs)) LogMessage("TransportControlServer::Shutdown TCSThread did not pause");
  m_postIt.Pause(kThreadPauseMs);
  {
    // A request nobody took is not carried out when the server starts again.
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (m_tranReqComplete) m_tranReqComplete->Signal(false);
    m_tranReqComplete = nullptr;
    m_tranReq = TransAction();
    m_requestEvent.Reset();
  }
  m_started.store(false, std::memory_order_release);
  for (int32_t id : kActionsHandled) {
    // The handler is removed only while it is still this server; another object may have
    // registered for the id since.
    if (m_dispatcher->GetHandler(id) == this) m_dispatcher->UnregisterHandler(id);
  }
  for (int32_t parameter : kIntParameters) m_model->UnregisterIntParameterHandler(parameter, &m_intHandler);
  for (int32_t parameter : kPtuParameters) m_model->UnregisterPtuParameterHandler(parameter, &m_ptuHandler);
}

void TransportControlServer::SetTimeouts(const Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(m_timeoutLock);
  m_timeouts = timeouts;
}

// ---------------------------------------------------------------------------
// The hand-over.

bool TransportControlServer::Transport(const TransAction& request, Ptr<TransActionComplete>* completion) {
  // Held until the answer is in, so requests go through one at a time. Pause, UnPause, StopAndLock
  // and RecordAgain call Transport while holding it already, so the section must allow re-entry by
  // the same thread.
  AutoLockCS main(m_mainLock);
  if (completion != nullptr) *completion = nullptr;
  if (!ThreadReady()) {
    LogMessage("TCS Not Ready - not started");
    return false;
  }
  // Validate looks at the actions from curAction on, so curAction has to be 0 for the whole
  // request to be checked.
  if (!request.Validate() || request.curAction != 0) {
    LogMessage("%s malformed TransAction curAction %d nAction %d", "TransportControlServer::Transport",
               request.curAction, request.nAction);
    return false;
  }
  // While paused no request reaches the worker, but the time of a first action with pos Locate is
  // remembered, and UnPause goes there. The last such time wins. The caller still gets false.
  if (m_pauseLevel.load(std::memory_order_acquire) != 0) {
    if (request.actions[0].pos == TP_LOCATE) {
      Store(m_locateInPause, request.actions[0].time);
      Tcs().Debug("TCS Not Ready - located in pause to %S", request.actions[0].time.ToString());
    } else {
      LogMessage("TCS Not Ready - paused");
    }
    return false;
  }
  Tcs().Debug("%s %s", "TransportControlServer::Transport", TransModeName(request.actions[0].mode));
  // The request waits as long as the timeout in force when it is handed over: a change
  // while the thread already works on it is for the next request.
  uint32_t acknowledgeMs;
  {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    acknowledgeMs = m_timeouts.acknowledgeMs;
  }
  // Any new request ends a running loop, so the flag is cleared here. HandleAction sets it again
  // once its loop request has been accepted.
  PostInt(LOOP_IN_PROGRESS, 0);
  {
    std::lock_guard<std::mutex> lock(m_ackLock);
    // An acknowledgement left over from a request that timed out must not be taken for an answer
    // to this one.
    if (m_ackSignalled) {
      m_ackSignalled = false;
      LogMessage("Stale TranReq.ack consumed");
    }
  }
  Ptr<TransActionComplete> complete;
  if (completion != nullptr) complete = new TransActionComplete;
  // The number ties the acknowledgement to this request. m_mainLock is held, so no two requests
  // get the same one.
  const uint64_t number = ++m_requestCounter;
  {
    // Request, completion, number and event change together under the lock, so TakeRequest cannot
    // see a mixture of two requests. The slot holds a single request: one that is still in it is
    // replaced and its completion fails.
    std::lock_guard<std::mutex> lock(m_requestLock);
    if (m_tranReqComplete) m_tranReqComplete->Signal(false);  // never taken: superseded
    m_tranReq = request;
    m_tranReqComplete = complete;
    m_tranReqNumber = number;
    m_requestEvent.Set();
  }
  WakeServerThread();

  if (WaitForAcknowledge(number, acknowledgeMs)) {
    // An acknowledgement says that the worker has dealt with the first action or is far enough
    // along with it, not that the request succeeded. The mode is therefore read back from the
    // server rather than taken from the request.
    const int32_t mode = GetCurrentMode();
    PostInt(TRANSPORT_MODE, mode);
    if (mode == TM_SHUTTLE) PostInt(TRANSPORT_VELOCITY, GetTimebase()->GetVelocity());
    if (completion != nullptr) *completion = complete;
    return true;
  }
  // The request is withdrawn before the user is warned, so that it does not start to run after the
  // failure was reported.
  Withdraw(number);
  UserWarning(u"Transport Control Timeout");
  PostInt(TRANSPORT_MODE, GetCurrentMode());
  return false;
}

bool TransportControlServer::WaitForAcknowledge(uint64_t number, uint32_t ms) {
  // The deadline is fixed once, so stale acknowledgements do not prolong the wait. If 6 arrives
  // after 200 ms while 7 is awaited with a limit of 1000 ms, 6 is consumed and 800 ms remain for
  // 7.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(m_ackLock);
  for (;;) {
    if (!m_ackChanged.wait_until(lock, deadline, [this] { return m_ackSignalled; })) return false;
    m_ackSignalled = false;
    if (m_ackNumber == number) return true;
    // An acknowledgement of a request whose requester gave up: not ours.
    LogMessage("Stale TranReq.ack consumed");
  }
}

void TransportControlServer::Withdraw(uint64_t number) {
  {
    // Covers the case that the worker has already taken the request: marking it acknowledged makes
    // ReleaseRequester do nothing. If the worker has not taken it, the empty request below
    // replaces it in the slot. The two locks are taken one after the other, never nested.
    std::lock_guard<std::mutex> lock(m_ackLock);
    // The thread must not acknowledge the withdrawn request any more.
    if (m_workNumber == number) m_acknowledged = true;
  }
  std::lock_guard<std::mutex> lock(m_requestLock);
  if (m_tranReqComplete) m_tranReqComplete->Signal(false);
  // An empty request in its place: taking it ends whatever the thread still does for
  // the withdrawn one and fails that one's completion.
  m_tranReq = TransAction();
  m_tranReqComplete = nullptr;
  m_tranReqNumber = number;
  m_requestEvent.Set();
  WakeServerThread();
}

bool TransportControlServer::ReleaseRequester() {
  std::lock_guard<std::mutex> lock(m_ackLock);
  // Releases the requester at most once per request, however many stages of DoMode call this. The
  // result tells whether this very call did it, which callers use to log a late release or to
  // decide who posts the new mode.
  if (m_acknowledged) return false;
  m_acknowledged = true;
  m_ackSignalled = true;
  m_ackNumber = m_workNumber;
  m_ackChanged.notify_all();
  return true;
}

// ---------------------------------------------------------------------------
// The worker.

void TransportControlServer::WorkerLoop() {
  uint32_t idleMs;
  while (!ThreadAsked()) {
    if (RequestPending()) {
      TakeRequest();
    } else {
      // With no new request, the worker goes on with the next action of the current one. A result
      // of -1 means there is none left, and the worker sleeps until it is woken or the idle time
      // is over.
      const int32_t next = m_local.GetNextActionIndex();
      if (next < 0) {
        {
          std::lock_guard<std::mutex> lock(m_timeoutLock);
          idleMs = m_timeouts.idleMs;
        }
        m_wake.Wait(idleMs);
        continue;
      }
      m_local.curAction = next;
    }
    // An empty request has no action to run. GetNextActionIndex then gives -1 on the next round,
    // so the worker goes idle.
    if (m_local.nAction == 0) continue;  // withdrawn
    if (DoMode(m_local)) {
      // DoMode normally releases the requester itself. This catches a path that did not, so the
      // requester never has to wait for its timeout after the work is done.
      if (ReleaseRequester()) LogMessage("ACK WAS PENDING after DoMode");
      // Success is signalled once the last action is engaged. With three actions that is at
      // curAction 2. A postponed recording has grown to two actions by now, so its completion
      // waits for the recording itself.
      if (m_local.nAction == m_local.curAction + 1 && m_localComplete) {
        m_localComplete->Signal(true);
        m_localComplete = nullptr;
      }
    } else {
      if (ReleaseRequester()) LogMessage("ACK WAS PENDING after DoMode error");
      // The count is saved before it is zeroed: zero ends the request, while the saved count
      // decides whether a stop is needed.
      const int32_t actions = m_local.nAction;
      m_local.nAction = 0;
      // A script that fails halfway could leave the transport rolling, so it is stopped. A single
      // action gets no such stop, and neither does a script that a newer request interrupted,
      // since that request decides what comes next.
      if (actions > 1 && !RequestPending()) {
        // With m_running still true, Translate would treat a Stop in mode Stop as already in force
        // and skip it.
        m_running.store(false, std::memory_order_release);
        TransAction stop(TM_STOP, TP_HERE);
        DoMode(stop);
      }
      if (m_localComplete) {
        m_localComplete->Signal(false);
        m_localComplete = nullptr;
      }
    }
  }
  // The loop is ending, so an unfinished request fails, and clearing m_local keeps a later run
  // from continuing it.
  if (m_localComplete) {
    m_localComplete->Signal(false);
    m_localComplete = nullptr;
  }
  m_local = TransAction();
}

void TransportControlServer::TakeRequest() {
  // Taking a request ends the one before it. If its completion is still here, its last action was
  // never engaged, so it fails.
  if (m_localComplete) {
    m_localComplete->Signal(false);  // replaced by a newer request
    m_localComplete = nullptr;
  }
  uint64_t number;
  {
    std::lock_guard<std::mutex> lock(m_requestLock);
    m_local = m_tranReq;
    m_localComplete = m_tranReqComplete;
    m_tranReqComplete = nullptr;
    number = m_tranReqNumber;
    // The reset happens under the same lock as the copy. Done later, it could wipe out the event
    // of a request handed over in between.
    m_requestEvent.Reset();
  }
  {
    std::lock_guard<std::mutex> lock(m_ackLock);
    m_workNumber = number;
    // An empty request comes from Withdraw, whose requester has stopped waiting, so it counts as
    // acknowledged from the start.
    m_acknowledged = m_local.nAction == 0;
  }
  if (m_localComplete) {
    if (m_local.nAction <= 1) {
      LogMessage("WARNING: TransActionComplete received for unsequenced TransAction");
    } else {
      Tcs().Debug("TransActionComplete received");
    }
  }
}

bool TransportControlServer::DoMode(TransAction& request) {
  // LOOP is only a marker, so the action behind it is carried out in the same call. After a
  // LOOPEND the worker comes back to this marker and repeats the part from here.
  if (request.Current().mode == TM_LOOP) {
    if (request.curAction + 1 >= request.nAction) {
      LogMessage("Faulty transport loop");
      return false;
    }
    ++request.curAction;
  }
  VTimebase& tb = *GetTimebase();
  TimebaseStatus status;
  tb.GetStatus(status);
  const int32_t requested = request.Current().mode;
  const int32_t pos = request.Current().pos;
  const SAMPLE64 time = (pos == TP_LOCATE || pos == TP_SCHEDULE) ? request.Current().time : SAMPLE64();
  Tcs().Debug("%s %s %s %S", "TransportControlServer::DoMode", TransModeName(requested), TransPosName(pos),
              time.ToString());

  int32_t velocity = status.velocity;
  bool needPrepare = true;
  bool postpone = false;
  // Translate answers with the mode to set (above 0), with 0 when nothing remains to be done, or
  // with -1 for a request that cannot be carried out. In the last two cases the requester is
  // released at once.
  const int32_t translated = Translate(request, requested, pos, velocity, status.running, needPrepare, postpone);
  if (translated <= 0) {
    ReleaseRequester();
    return translated == 0;
  }
  if (translated != requested) {
    if (request.nAction > 1) {
      LogMessage("WARNING Translated action[%d] %s to %s", request.curAction, TransModeName(requested),
                 TransModeName(translated));
    }
    // The entry is rewritten because PostMode hands the request to the players, who must see the
    // mode that is really set, such as Play for a Jump during Play.
    request.Current().mode = translated;
  }
  const int32_t newMode = translated;
  const int32_t current = GetCurrentMode();

  // Held while the old answers are discarded and the timebase is prepared and set. It is dropped
  // for each wait below, because players need it to acknowledge, register or leave.
  SectionHold players(m_players.lock);
  m_players.acceptPending = 0;
  m_players.readyPending = 0;
  m_players.rejected = 0;
  bool masterWasMoving = false;
  if (needPrepare) {
    // Only a change out of fast forward or rewind at the current position asks the timebase to
    // keep the motion going. A located change does not.
    const bool keepMoving = (current == TM_FASTFWD || current == TM_REWIND) && pos == TP_HERE;
    tb.Prepare(pos, &status, false, keepMoving);
    masterWasMoving = !tb.IsStopped();
  }
  if (RequestPending()) return false;  // a newer request already waits: this one is over

  // A new number for each mode change. TransAck compares it, so that an answer to an earlier
  // change is dropped.
  const uint32_t sequence = m_sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
  m_running.store(false, std::memory_order_release);
  // Locating while recording ends one take and starts another, so a Record that is not at the
  // current position counts both as an end and as a start.
  const bool recordStarts = newMode == TM_RECORD && (current != TM_RECORD || pos != TP_HERE);
  const bool recordEnds = current == TM_RECORD && (newMode != TM_RECORD || pos != TP_HERE);
  const bool rehearseEnds = current == TM_REHEARSE && (newMode != TM_REHEARSE || pos != TP_HERE);

  TimebaseStatus reached;
  if (pos == TP_SCHEDULE) {
    // The scheduled time may be far off, so the requester is released before the wait instead of
    // running into its timeout.
    if (ReleaseRequester()) LogMessage("ACK WAS PENDING for scheduled %s", TransModeName(newMode));
    reached = status;
    const bool set = tb.SetMode(newMode, sequence, TP_SCHEDULE, time, velocity, reached);
    players.Unlock();
    if (!set) {
      LogMessage("SetTimebase Error");
      return false;
    }
    for (;;) {
      // 0 means the time was reached and -1 that the wait failed. Any other value sends the loop
      // round again, after a look for a newer request or a pause of the thread.
      const int32_t wait = tb.WaitScheduled(sequence, kScheduledWaitValue, reached, &m_wake);
      if (wait == 0) break;
      if (wait == -1) return false;
      if (RequestPending() || ThreadAsked()) {
        // When interrupted, the action is given up, unless the cancel succeeds and the wait still
        // reports 0. In that case the mode change is carried through and recorded.
        const bool cancelled = tb.CancelScheduled();
        if (!cancelled || tb.WaitScheduled(sequence, 0, reached, nullptr) != 0) return false;
        break;
      }
    }
    // From here on the status of the moment the schedule was reached counts, so the record stop
    // time is the scheduled one and not the time the action was read.
    status = reached;
    if (recordEnds) NoteRecordStop(status.currentTime);
    players.Lock();
    m_mode.store(newMode, std::memory_order_release);
    PostInt(TRANSPORT_MODE, newMode);
  } else {
    if (masterWasMoving) {
      players.Unlock();
      // A moving master may need a while to stop. The new mode is stored first because the
      // released requester reads it at once, and the requester is let go so that it does not time
      // out.
      m_mode.store(newMode, std::memory_order_release);
      ReleaseRequester();
      if (!WaitForMasterStopped(tb)) return false;
      // The position has changed while the master ran out, so the status from before the wait is
      // replaced.
      tb.GetStatus(status);
      players.Lock();
    }
    if (!tb.SetMode(newMode, sequence, pos, time, velocity, status)) {
      LogMessage("SetTimebase Error");
      return false;
    }
    m_mode.store(newMode, std::memory_order_release);
    if (recordEnds) NoteRecordStop(status.currentTime);
    // A requester released here posts the mode itself in Transport. If it was released earlier, or
    // this is a later action of a script, the worker has to post it.
    if (!ReleaseRequester()) PostInt(TRANSPORT_MODE, newMode);
  }

  // The lock must still be held, so that a quick player cannot answer before the pending masks are
  // filled in.
  const uint32_t sent = PostMode(status, sequence, request);
  players.Unlock();

  // Each addressed player has to accept and then report ready. With no player online, sent is 0
  // and both waits succeed at once.
  if (!WaitForMask(&PlayerList::acceptPending, sent) || !WaitForMask(&PlayerList::readyPending, sent)) {
    // A newer request is no fault of the players, so the user gets no warning for it.
    if (!RequestPending()) ReportEngageFailure(newMode, sequence, sent);
    AutoLockCS relock(m_players.lock);
    m_players.acceptPending = 0;
    m_players.readyPending = 0;
    for (VPlayer* p : m_players.players) p->m_preparing.store(false, std::memory_order_release);
    return false;
  }

  if (!tb.Engage(newMode, sequence, status, m_nearPlay)) return m_running.load(std::memory_order_acquire);
  if (pos == TP_SCHEDULE) status = reached;
  // Keeps the place where playback was really started. Play that follows a recording or rehearsal,
  // or that comes from a Jump, does not move it, so play again returns to the earlier start.
  if (GetCurrentMode() == TM_PLAY && !recordEnds && !rehearseEnds && requested != TM_JUMP) {
    Store(m_lastPlayStart, status.currentTime);
  }

  uint32_t masterBit;
  {
    AutoLockCS relock(m_players.lock);
    // The master is engaged first, and the others only after the timebase reports a lock to it. A
    // result of 0 means there is no master to wait for, and all players are then engaged together
    // below.
    masterBit = EngageMaster(status, sequence, sent);
  }
  if (masterBit != 0 && IsMovingMode(GetCurrentMode()) && !status.running) {
    if (!WaitForMasterLock(tb)) return false;
  }
  {
    AutoLockCS relock(m_players.lock);
    // The master's bit is taken out so that it is not engaged twice.
    EngagePlayers(status, sequence, sent & ~masterBit);
  }

  m_running.store(true, std::memory_order_release);
  if (recordStarts) {
    NoteRecordStart(status.currentTime);
  } else if (postpone) {
    // Translate turned the recording into Play. The recording now follows as an extra action one
    // second later: if Play engaged at 10:00:00, the request becomes Play, then Record scheduled
    // for 10:00:01, and the worker picks that up as its next action.
    SAMPLE64 at = status.currentTime;
    at.AddPtu(kOneSecondPtu);
    if (!request.InsertScheduledAction(requested, at)) {
      LogMessage("FAILED to postpone %s at %S", TransModeName(requested), at.ToString());
      m_running.store(false, std::memory_order_release);
    } else {
      Tcs().Debug("Postponed %s until %S", TransModeName(requested), at.ToString());
    }
  }
  return m_running.load(std::memory_order_acquire);
}

int32_t TransportControlServer::Translate(TransAction& request, int32_t mode, int32_t pos, int32_t& velocity,
                                          bool statusRunning, bool& needPrepare, bool& postpone) {
  const int32_t current = GetCurrentMode();
  m_nearPlay = false;
  // The mode is in force already, so a repeated Play or Stop needs nothing. Repeating a wind
  // doubles its speed instead, from 100000 to 200000 to 400000, up to the clamp. Clearing
  // needPrepare keeps the doubled value from being reset further down.
  if (mode == current && pos == TP_HERE && m_running.load(std::memory_order_acquire)) {
    if (mode != TM_FASTFWD && mode != TM_REWIND) return 0;
    velocity = ClampTransportVelocity(int64_t(velocity) * 2);
    // The doubling is done in 64 bits, so it cannot overflow before the clamp.
    needPrepare = false;
  } else if (pos == TP_SCHEDULE && !IsMovingMode(current)) {
    // A scheduled time is reached only if time advances, so the current mode has to be Play,
    // Record or Rehearse.
    LogMessage("Cannot schedule in %s", TransModeName(current));
    return -1;
  }

  int32_t result = mode;
  switch (mode) {
    case TM_PAUSE:
      Tcs().Debug("TCS Pause");
      // The result 0 ends DoMode without a mode change: the current mode stays as it is while the
      // players' threads are paused.
      GetTimebase()->Prepare(TP_HERE, nullptr, true, false);
      PauseAllPlayers();
      return 0;
    case TM_UNPAUSE: {
      Tcs().Debug("TCS Unpause");
      // Kind 2 comes from Pause and makes the timebase start afresh. Kind 1 comes from
      // StopAndLock, where the transport was stopped first, and needs no reset.
      if (m_pauseKind.load(std::memory_order_acquire) > 1) GetTimebase()->Reset();
      m_pauseKind.store(0, std::memory_order_release);
      ResumeAllPlayers();
      // Leaving a pause is carried out as a Stop. With pos Locate it stops at the time that was
      // asked for during the pause.
      result = TM_STOP;
      velocity = 0;
      needPrepare = false;
      break;
    }
    case TM_JUMP:
      if (pos != TP_LOCATE) {
        LogMessage("Jump invalid TransPos %d", pos);
        return -1;
      }
      // A jump keeps the kind of motion: Jog stays Jog, Shuttle keeps its speed, and Play, Record
      // and Rehearse go on as Play, so a jump never continues a recording. From the other modes it
      // is a Stop at the new place.
      if (current == TM_JOG) {
        velocity = 0;
        return TM_JOG;
      }
      if (current == TM_SHUTTLE) return TM_SHUTTLE;
      if (IsMovingMode(current)) {
        velocity = kPlayVelocity;
        return TM_PLAY;
      }
      velocity = 0;
      return TM_STOP;
    case TM_STOP:
      if (pos == TP_SCHEDULE) needPrepare = false;
      velocity = 0;
      break;
    case TM_JOG:
      velocity = 0;
      break;
    case TM_SHUTTLE:
      // Shuttle entered from Play carries on at play speed; from any other mode it starts at a
      // standstill.
      velocity = current == TM_PLAY ? kPlayVelocity : 0;
      break;
    case TM_FASTFWD:
    case TM_REWIND: {
      const bool forward = mode == TM_FASTFWD;
      // A wind command against the direction of a shuttle only turns it round: Rewind at 5000
      // gives -5000. The transport stays in Shuttle, so no mode change follows.
      if (current == TM_SHUTTLE && (forward ? velocity < 0 : velocity > 0)) {
        velocity = ClampTransportVelocity(-int64_t(velocity));
        GetTimebase()->SetVelocity(velocity, false);
        PostInt(TRANSPORT_VELOCITY, GetTimebase()->GetVelocity());
        return 0;
      }
      if (needPrepare) velocity = forward ? kWindVelocity : -kWindVelocity;
      break;
    }
    case TM_PLAY:
      if (pos != TP_LOCATE && IsMovingMode(current)) {
        // If the timebase already runs, it is not prepared again, so changing between Play, Record
        // and Rehearse does not interrupt the motion.
        needPrepare = !statusRunning;
      } else if (current == TM_SHUTTLE && pos == TP_HERE && velocity >= kPlayVelocity - kNearPlayWindow &&
                 velocity <= kPlayVelocity + kNearPlayWindow) {
        // Play asked for during a shuttle at nearly play speed. The flag is passed to the
        // timebase's Engage; it is cleared at the top of each call, so it does not leak into the
        // next action.
        m_nearPlay = true;
      }
      velocity = kPlayVelocity;
      break;
    case TM_RECORD:
    case TM_REHEARSE:
      if (pos != TP_LOCATE && IsMovingMode(current)) {
        needPrepare = !statusRunning;
      } else {
        bool ninePinOnline;
        {
          AutoLockCS players(m_players.lock);
          ninePinOnline = m_players.online9Pin != 0;
        }
        // Starting to record from a standstill or a new position with video armed and a 9-pin
        // player online is put off: the transport plays first, and DoMode adds the recording a
        // second later. A script of several actions is run as written, with a warning.
        if ((ninePinOnline && IsVideoArmed()) || debugflags::TestPostponeDropin().IsOn()) {
          if (request.nAction > 1) {
            UserWarning(u"Recording video with no preroll - sync not reliable");
          } else {
            Tcs().Debug("Postpone Record %s from %s", TransModeName(current), TransPosName(pos));
            result = TM_PLAY;
            postpone = true;
          }
        }
      }
      velocity = kPlayVelocity;
      break;
    default:
      LogMessage("TransMode %s (%d) unimplemented", TransModeName(mode), mode);
      return -1;
  }
  // The check uses the mode as requested, not the translated one.
  if (pos == TP_SCHEDULE && !IsSchedulableMode(mode)) {
    LogMessage("Cannot schedule %s", TransModeName(mode));
    return -1;
  }
  return result;
}

bool TransportControlServer::WaitForMasterStopped(VTimebase& timebase) {
  uint32_t ms;
  {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    ms = m_timeouts.masterStopMs;
  }
  Tcs().Debug("TCS Waiting for timebase to report master stopped...");
  // The flag is tested again after a wait runs out, so a stop reported at the last moment is not a
  // timeout. The limit starts anew with each wake. A newer request or a pause of the thread ends
  // the wait without a warning.
  while (!timebase.IsStopped()) {
    if (RequestPending() || ThreadAsked()) return false;
    if (!m_wake.Wait(ms) && !timebase.IsStopped()) {
      UserWarning(u"Timeout waiting for master to Stop");
      return false;
    }
  }
  return true;
}

bool TransportControlServer::WaitForMasterLock(VTimebase& timebase) {
  uint32_t ms;
  {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    ms = m_timeouts.masterLockMs;
  }
  Tcs().Debug("TCS Waiting for timebase lock to master...");
  for (;;) {
    TimebaseStatus lock;
    if (timebase.GetLockStatus(lock)) {
      Tcs().Debug("TCS Locked at %S", lock.currentTime.ToString());
      return true;
    }
    if (RequestPending() || ThreadAsked()) return false;
    if (!m_wake.Wait(ms)) {
      // The lock may have come just as the wait ran out. The next round then fetches the status
      // again and returns through the normal path.
      if (timebase.GetLockStatus(lock)) continue;
      UserWarning(u"Cannot Lock to Master");
      return false;
    }
  }
}

bool TransportControlServer::WaitForMask(uint32_t PlayerList::*mask, uint32_t bits) {
  uint32_t ms;
  {
    std::lock_guard<std::mutex> lock(m_timeoutLock);
    ms = m_timeouts.playerMs;
  }
  for (;;) {
    {
      AutoLockCS players(m_players.lock);
      // The mask argument selects the accept or the ready answers. Bits disappear when TransAck
      // gets an answer or when a player leaves, so a departing player does not hold up the rest.
      if ((m_players.*mask & bits) == 0) return true;
      // A rejecting player keeps its pending bits, so this test ends the wait at once rather than
      // after the timeout.
      if ((m_players.rejected & bits) != 0) return false;
    }
    if (RequestPending()) return false;
    if (!m_wake.Wait(ms)) {
      AutoLockCS players(m_players.lock);
      return (m_players.*mask & bits) == 0 && (m_players.rejected & bits) == 0;
    }
    if (ThreadAsked()) return false;
  }
}

void TransportControlServer::ReportEngageFailure(int32_t mode, uint32_t sequence, uint32_t bits) {
  LogMessage("TCS - Failed to Engage %s id %u", TransModeName(mode), sequence);
  std::vector<std::u16string> warnings;
  {
    AutoLockCS players(m_players.lock);
    for (VPlayer* p : m_players.players) {
      const uint32_t bit = p->GetBit();
      if ((bit & bits) == 0) continue;
      // A rejection is only logged. The user is warned about players that gave no final answer,
      // with the reason each one offers.
      if ((m_players.rejected & bit) != 0) {
        LogMessage(" Rejected: %s", p->GetClassName());
      } else if (((m_players.acceptPending | m_players.readyPending) & bit) != 0) {
        const std::string reason = p->GetNotReadyReason();
        warnings.push_back(plat::FormatWString(u"Cannot %S - %S: %S", TransModeName(mode), p->GetClassName(),
                                               reason.empty() ? "Not ready" : reason.c_str()));
      }
    }
    // The wait is over before the user hears of it: an answer that comes after the warning is stale.
    m_players.acceptPending = 0;
    m_players.readyPending = 0;
    for (VPlayer* p : m_players.players) p->m_preparing.store(false, std::memory_order_release);
  }
  // Shown after the lock is released, so a warning does not keep the players from acknowledging or
  // leaving.
  for (const std::u16string& text : warnings) UserWarning(u"%s", text.c_str());
}

void TransportControlServer::NoteRecordStart(const SAMPLE64& t) {
  Store(m_lastRecordStart, t);
  // An undefined stop marks a recording that is still going on; RecordAgain looks for exactly
  // this.
  Store(m_lastRecordStop, SAMPLE64::Undefined());
  LogMessage("LAST REC START %S", t.ToString());
}

void TransportControlServer::NoteRecordStop(const SAMPLE64& t) {
  Store(m_lastRecordStop, t);
  LogMessage("LAST REC STOP  %S", t.ToString());
  const SAMPLE64 start = GetLastRecordStart();
  // The in and out times are published as a pair, and only when the start of the recording is
  // known.
  if (start.IsDefined()) {
    PostPtu(REC_IN_TIME, start.GetPtu());
    PostPtu(REC_OUT_TIME, t.GetPtu());
  }
}

// ---------------------------------------------------------------------------
// Pause and lock.

bool TransportControlServer::Pause() {
  AutoLockCS main(m_mainLock);
  if (!m_thread.IsLoopRunning() || !IsStarted()) {
    LogMessage("%s server not running", "TransportControlServer::Pause");
    return false;
  }
  if (m_pauseLevel.load(std::memory_order_acquire) == 0) {
    LogMessage("TCS Pause");
    Store(m_locateInPause, SAMPLE64::Undefined());
    // Must come before the level is raised, since Transport turns requests away while the level is
    // not 0. Nested pauses skip this and only count.
    Transport(TransAction(TM_PAUSE, TP_HERE));
  }
  // Also replaces kind 1 when Pause is called on top of StopAndLock, so the timebase is reset in
  // the end.
  m_pauseKind.store(2, std::memory_order_release);
  m_pauseLevel.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

bool TransportControlServer::UnPause() {
  AutoLockCS main(m_mainLock);
  if (!m_thread.IsLoopRunning() || !IsStarted()) {
    LogMessage("TransportControlServer::UnPause server not running");
    return false;
  }
  // An unpause without a matching pause changes nothing, so the level does not go below zero.
  if (m_pauseLevel.load(std::memory_order_acquire) <= 0) return true;
  // fetch_sub returns the old level. From level 2 that makes 2 - 1 = 1, so another holder still
  // wants the pause and nothing is sent. From level 1 it makes 0, and the transport is released.
  if (m_pauseLevel.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) return true;
  const SAMPLE64 locate = Load(m_locateInPause);
  const int32_t kind = m_pauseKind.load(std::memory_order_acquire);
  if (locate.IsDefined()) {
    LogMessage("TCS Unpause level %d locate %S", kind, locate.ToString());
    // Cleared before the request goes out, so the position is used once and does not turn up again
    // after a later pause.
    Store(m_locateInPause, SAMPLE64::Undefined());
    return Transport(TransAction(TM_UNPAUSE, TP_LOCATE, locate));
  }
  LogMessage("TCS Unpause level %d", kind);
  return Transport(TransAction(TM_UNPAUSE, TP_HERE));
}

bool TransportControlServer::StopAndLock(const char16_t* verb, bool warn, bool requireStop) {
  AutoLockCS main(m_mainLock);
  if (verb == nullptr || verb[0] == 0) verb = u"do that";
  if (!m_thread.IsLoopRunning() || !IsStarted()) {
    LogMessage("TransportControlServer::StopAndLock server not running");
    return false;
  }
  // The checks and the stop are needed only by the first holder. If the server is already paused
  // or locked, the call just adds a level, and each success has to be matched by one UnPause.
  if (m_pauseLevel.load(std::memory_order_acquire) == 0) {
    const int32_t mode = GetCurrentMode();
    // Recording is refused whatever requireStop says. Without requireStop, any other mode is
    // simply stopped.
    if (mode == TM_RECORD) {
      if (warn) UserWarning(u"Cannot %s while recording", verb);
      return false;
    }
    if (mode != TM_STOP && requireStop) {
      if (warn) UserWarning(u"Cannot %s when transport not in Stop", verb);
      return false;
    }
    if (!Transport(TransAction(TM_STOP, TP_HERE))) {
      LogMessage("TransportControlServer::StopAndLock Stop failed");
      if (warn) UserWarning(u"Transport error, cannot stop");
      return false;
    }
    Store(m_locateInPause, SAMPLE64::Undefined());
    if (!Transport(TransAction(TM_PAUSE, TP_HERE))) {
      LogMessage("TransportControlServer::StopAndLock Pause failed");
      if (warn) UserWarning(u"Transport error, cannot pause");
      return false;
    }
    // Kind 1 tells the later unpause that the timebase need not be reset.
    m_pauseKind.store(1, std::memory_order_release);
    LogMessage("TCS stopped and locked");
  } else if (m_pauseKind.load(std::memory_order_acquire) == 2) {
    LogMessage("TransportControlServer::StopAndLock WARNING while paused!");
  }
  m_pauseLevel.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

// ---------------------------------------------------------------------------
// Record sequences and velocity.

bool TransportControlServer::RecordSequence(SAMPLE64 start, SAMPLE64 stop, bool rehearse) {
  const int32_t mode = rehearse ? TM_REHEARSE : TM_RECORD;
  if (start.IsUndefined()) return false;
  TransAction request;
  SAMPLE64 preroll = start;
  preroll.SubtractPtu(GetPtu(PREROLL));
  // If the subtraction gives no earlier time, as with a preroll of 0, recording starts directly at
  // the located start. Otherwise the transport plays up to it.
  if (!(preroll < start)) {
    request.AddAction(mode, TP_LOCATE, start);
  } else {
    request.AddAction(TM_PLAY, TP_LOCATE, preroll);
    request.AddAction(mode, TP_SCHEDULE, start);
  }
  // Without a stop time the script ends with the recording, which then runs until another request
  // arrives.
  if (stop.IsDefined()) {
    // The distance is signed, so this refuses a stop before the start as well as a take shorter
    // than one frame.
    if (SignedPtuDistance(start, stop) < g_pTimeDomain->GetPtuPerFrame()) {
      UserMessage(u"Invalid record start/stop times");
      return false;
    }
    SAMPLE64 postroll = stop;
    postroll.AddPtu(GetPtu(POSTROLL));
    if (postroll > stop) {
      // With start 10:00, stop 10:30, preroll 5 s and postroll 2 s the script is Play located at
      // 9:55, Record at 10:00, Play at 10:30 and Stop at 10:32. With no postroll, Stop takes the
      // place of Play at 10:30.
      request.AddAction(TM_PLAY, TP_SCHEDULE, stop);
      request.AddAction(TM_STOP, TP_SCHEDULE, postroll);
    } else {
      request.AddAction(TM_STOP, TP_SCHEDULE, stop);
    }
  }
  request.Dump("RecordSequence");
  return Transport(request);
}

bool TransportControlServer::RecordAgain(bool rehearse) {
  // Held across both requests, so nobody else's request gets between the stop and the new take.
  AutoLockCS main(m_mainLock);
  const SAMPLE64 start = GetLastRecordStart();
  if (start.IsUndefined()) {
    UserMessage(u"No record start time");
    return false;
  }
  // No stop time means that the last take is not finished. A Stop is sent so that DoMode notes
  // one, and the call is refused if there is still none afterwards.
  if (GetLastRecordStop().IsUndefined()) {
    if (!Transport(TransAction(TM_STOP, TP_HERE)) || GetLastRecordStop().IsUndefined()) {
      UserMessage(u"No record stop time");
      return false;
    }
  }
  return RecordSequence(start, GetLastRecordStop(), rehearse);
}

void TransportControlServer::SetVelocity(int32_t velocity) {
  GetTimebase()->SetVelocity(velocity, false);
  // The value is read back, so the displayed velocity is the one the timebase reports and not the
  // one asked for.
  PostInt(TRANSPORT_VELOCITY, GetTimebase()->GetVelocity());
}

void TransportControlServer::AdjustVelocity(int32_t delta) {
  GetTimebase()->SetVelocity(delta, true);
  PostInt(TRANSPORT_VELOCITY, GetTimebase()->GetVelocity());
}

bool TransportControlServer::GetStatus(TimebaseStatus& status) { return GetTimebase()->GetStatus(status); }

SAMPLE64 TransportControlServer::GetTime() { return GetTimebase()->GetTime(); }

// ---------------------------------------------------------------------------
// Actions.

bool TransportControlServer::HandleAction(Ptr<Action> action) {
  try {
    switch (action->GetActionId()) {
      case kTransportModeAction: {
        const auto& args = GetActionArguments<kTransportModeAction>(*action);
        const int32_t mode = args.GetParam1();
        const SAMPLE64 time = args.GetParam2();
        // An undefined time stands for the current position.
        if (time.IsUndefined()) return Transport(TransAction(mode, TP_HERE));
        return Transport(TransAction(mode, TP_LOCATE, time));
      }
      case kTransportPlayAgainAction: {
        const SAMPLE64 start = GetLastPlayStart();
        if (start.IsUndefined()) return false;
        return Transport(TransAction(TM_PLAY, TP_LOCATE, start));
      }
      case kTransportLoopAction: {
        const SAMPLE64 from(PTU(GetPtu(FROM_TIME)));
        const SAMPLE64 to(PTU(GetPtu(TO_TIME)));
        // As for a record sequence, a span below one frame is refused, including one that runs
        // backwards.
        if (SignedPtuDistance(from, to) < g_pTimeDomain->GetPtuPerFrame()) {
          UserMessage(u"Invalid Loop From/To Times");
          return false;
        }
        SAMPLE64 in = from;
        in.SubtractPtu(GetPtu(PREROLL));
        SAMPLE64 out = to;
        out.AddPtu(GetPtu(POSTROLL));
        TransAction request;
        // With from 1:00, to 1:10, preroll 5 s and postroll 2 s, each round plays from 0:55 and
        // stops at 1:12. LOOPEND then leads back to LOOP, and Play locates to 0:55 again.
        request.AddAction(TM_LOOP, TP_HERE);
        request.AddAction(TM_PLAY, TP_LOCATE, in);
        request.AddAction(TM_STOP, TP_SCHEDULE, out);
        request.AddAction(TM_LOOPEND, TP_HERE);
        if (!Transport(request)) return false;
        // Only after Transport has succeeded, because Transport itself sets this flag to 0.
        PostInt(LOOP_IN_PROGRESS, 1);
        return true;
      }
      default:
        return false;
    }
  } catch (const ActionException& e) {
    // A failure to handle the action's arguments is logged and answered with false instead of
    // being thrown at the dispatcher.
    LogMessageW(u"TransportControlServer::HandleAction %s", e.GetMessage());
    return false;
  }
}

// ---------------------------------------------------------------------------
// Parameter handlers.

char16_t* TransportControlServer::IntHandler::ParameterToText(int32_t parameter, int32_t value, char16_t* text) {
  switch (parameter) {
    case TRANSPORT_MODE:
      CopyText(text, TransModeName(value));
      break;
    case LOOP_IN_PROGRESS:
    case JOG_GEAR_EXPONENT:
      CopyText(text, std::to_string(value).c_str());
      break;
    default:
      CopyText(text, "?");
      break;
  }
  return text;
}

bool TransportControlServer::IntHandler::ValidateChange(int32_t module, int32_t, int32_t parameter, int32_t value) {
  if (module != MT_TCS) return true;
  // Of the server's own integer parameters only the jog gear exponent passes, from 1 to 20. Mode,
  // velocity and the loop flag report the server's state and are refused here.
  return parameter == JOG_GEAR_EXPONENT && value >= 1 && value <= 20;
}

bool TransportControlServer::PtuHandler::ValidatePtuChange(int32_t, int32_t, int32_t parameter, int64_t) {
  // The record in and out times are missing from the list because NoteRecordStop sets them.
  return parameter == PREROLL || parameter == POSTROLL || parameter == FROM_TIME || parameter == TO_TIME;
}

bool TransportControlServer::PtuHandler::ActuatePtuChange(int32_t, int32_t, int32_t parameter, int64_t value) {
  // With video armed the preroll must be at least two seconds, and 0 is refused too. Otherwise
  // preroll and postroll may be 0 or one second and more: 1.5 s passes only without video, 0.5 s
  // never.
  if (parameter == PREROLL && m_server.IsVideoArmed()) return value >= kTwoSecondsPtu;
  if (parameter == PREROLL || parameter == POSTROLL) return value == 0 || value >= kOneSecondPtu;
  return true;
}

void TransportControlServer::PostInt(int32_t parameter, int32_t value) {
  m_postIt.PostIntParameter(MT_TCS, 0, parameter, value, &m_intHandler);
}

void TransportControlServer::PostPtu(int32_t parameter, int64_t value) {
  m_postIt.PostPtuParameter(MT_TCS, 0, parameter, value, &m_ptuHandler);
}

int64_t TransportControlServer::GetPtu(int32_t parameter) { return m_model->GetPtuParameter(MT_TCS, 0, parameter); }

bool TransportControlServer::IsVideoArmed() { return m_model->GetIntParameter(MT_VIDEO_TRACK, 0, ARM) != 0; }

// ---------------------------------------------------------------------------
// Timebases and players.

bool TransportControlServer::RegisterTimebase(VTimebase* timebase) {
  if (timebase == nullptr) return false;
  AutoLockCS players(m_players.lock);
  Tcs().Debug("RegisterTimebase %s", timebase->GetClassName());
  // Registering the timebase already in force does not reset it. A new one is told the current
  // master before its reset.
  if (timebase != GetTimebase()) {
    m_timebase.store(timebase, std::memory_order_release);
    timebase->SetMasterPlayer(m_master.load(std::memory_order_acquire));
    timebase->Reset();
  }
  return true;
}

void TransportControlServer::UnRegisterTimebase(VTimebase* timebase) {
  AutoLockCS players(m_players.lock);
  Tcs().Debug("UnRegisterTimebase %s", timebase != nullptr ? timebase->GetClassName() : "");
  // Only the timebase in force can be taken out, and the minimal one then takes over, so the
  // server is not left without a timebase.
  if (timebase != nullptr && timebase == GetTimebase() && timebase != m_minimal.get()) {
    m_timebase.store(m_minimal.get(), std::memory_order_release);
    LogMessage("Using %s", m_minimal->GetClassName());
  }
}

bool TransportControlServer::AddPlayer(VPlayer* player) {
  if (player == nullptr) return false;
  AutoLockCS lock(m_players.lock);
  if (IsRegisteredLocked(*player)) return true;
  // Each player owns one bit in the 32-bit masks, which limits their number. A result of 0 means
  // that none is free.
  const uint32_t bit = m_players.TakeBit();
  if (bit == 0) {
    LogMessage("TCS: TOO MANY VPlayers");
    return false;
  }
  std::vector<VPlayer*>& list = m_players.players;
  // Keeps the list in order: the engine in front, then masters, then the rest. A master added to
  // engine, master, player goes in at index 2. PostMode and EngagePlayers serve the players in
  // this order.
  auto at = list.end();
  if (player->IsEngine()) {
    at = list.begin();
  } else if (player->IsMaster()) {
    at = list.begin();
    while (at != list.end() && ((*at)->IsEngine() || (*at)->IsMaster())) ++at;
  }
  list.insert(at, player);
  player->m_bit.store(bit, std::memory_order_release);
  Update9Pin(*player);
  LogMessage("TCS: Add %s%s%s%s", player->GetClassName(), player->IsMaster() ? " master" : "",
             player->IsOnline() ? " online" : "", player->IsNinePin() ? " 9pin" : "");
  return true;
}

bool TransportControlServer::RemovePlayer(VPlayer* player) {
  if (player == nullptr) return false;
  bool wake = false;
  {
    AutoLockCS lock(m_players.lock);
    // The master role is given up before the registration check, so the timebase does not keep a
    // pointer to a player that is leaving, even if it has no bit.
    if (player->IsMaster() && m_master.load(std::memory_order_acquire) == player) {
      m_master.store(nullptr, std::memory_order_release);
      GetTimebase()->SetMasterPlayer(nullptr);
      player->m_online.store(false, std::memory_order_release);
    }
    if (!IsRegisteredLocked(*player)) return false;
    std::vector<VPlayer*>& list = m_players.players;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == player) {
        list.erase(it);
        break;
      }
    }
    player->ClearMailboxes();
    // The bit is read before it is set to 0 below, because it is needed to clear the player from
    // each mask. A bit left behind would count for the next player that gets it.
    const uint32_t bit = player->GetBit();
    m_players.FreeBit(bit);
    m_players.online9Pin &= ~bit;
    wake = ClearPending(bit);
    m_players.rejected &= ~bit;
    player->m_bit.store(0, std::memory_order_release);
    LogMessage("TCS: Remove %s", player->GetClassName());
  }
  // The worker may be waiting for this player's answer and has to look at the masks again.
  if (wake) WakeServerThread();
  return true;
}

bool TransportControlServer::PutOnLine(VPlayer* player) {
  AutoLockCS lock(m_players.lock);
  if (!IsRegisteredLocked(*player)) {
    LogMessage("%s not registered", player->GetClassName());
    return false;
  }
  player->m_online.store(true, std::memory_order_release);
  Update9Pin(*player);
  Tcs().Debug("PutOnLine %s %s", player->GetClassName(), player->IsOnline() ? "okay" : "error");
  return player->IsOnline();
}

bool TransportControlServer::TakeOffline(VPlayer* player) {
  bool wake = false;
  {
    AutoLockCS lock(m_players.lock);
    if (!player->IsOnline()) return true;
    if (player->IsEngine()) {
      LogMessage("Cannot take Engine offline yet");
      return false;
    }
    player->m_online.store(false, std::memory_order_release);
    m_players.online9Pin &= ~player->GetBit();
    player->m_preparing.store(false, std::memory_order_release);
    // An offline player is not expected to answer, so a wait for it ends here.
    wake = ClearPending(player->GetBit());
    Tcs().Debug("TakeOffline %s", player->GetClassName());
  }
  if (wake) WakeServerThread();
  return true;
}

bool TransportControlServer::SetMaster(VPlayer* player) {
  SAMPLE64 time;
  {
    AutoLockCS lock(m_players.lock);
    if (!IsRegisteredLocked(*player)) {
      LogMessage("%s not registered", player->GetClassName());
      return false;
    }
    if (player->IsOnline()) return true;
    VPlayer* master = m_master.load(std::memory_order_acquire);
    // There is one master at a time, and the old one has to be taken offline before another can
    // take over.
    if (master != nullptr && master != player) {
      LogMessage("Must take %s offline first!", master->GetClassName());
      return false;
    }
    m_master.store(player, std::memory_order_release);
    GetTimebase()->SetMasterPlayer(player);
    player->m_online.store(true, std::memory_order_release);
    Update9Pin(*player);
    TimebaseStatus status;
    player->GetStatus(status);
    time = status.currentTime;
    Tcs().Debug("Master %s online %s", player->GetClassName(), player->IsOnline() ? "okay" : "error");
  }
  // Sent after the player lock is released: the worker needs that lock in DoMode, and holding it
  // here would block the worker until the request timed out. The Stop locates the transport to the
  // master's position.
  Transport(TransAction(TM_STOP, TP_LOCATE, time));
  return true;
}

bool TransportControlServer::MasterOffline(VPlayer* player) {
  {
    AutoLockCS lock(m_players.lock);
    if (!player->IsOnline()) return true;
    if (m_master.load(std::memory_order_acquire) == player) {
      m_master.store(nullptr, std::memory_order_release);
      GetTimebase()->SetMasterPlayer(nullptr);
    }
    player->m_online.store(false, std::memory_order_release);
    m_players.online9Pin &= ~player->GetBit();
    ClearPending(player->GetBit());
    LogMessage("Master %s offline", player->GetClassName());
  }
  // Wakes the worker whether or not an answer was pending, since it may be waiting for this master
  // to stop or to lock.
  WakeServerThread();
  return true;
}

void TransportControlServer::TransAck(VPlayer* player, uint32_t id, int32_t status) {
  {
    AutoLockCS lock(m_players.lock);
    player->m_preparing.store(false, std::memory_order_release);
    const uint32_t bit = player->GetBit();
    // An answer counts only if it carries the number of the latest mode change and the player
    // still owes a ready. After a timeout the masks are empty, so late answers end here.
    if (id != GetSequence() || bit == 0 || (m_players.readyPending & bit) == 0) {
      LogMessage("Stale TransAck from %s id:%u status:%d", player->GetClassName(), id, status);
      return;
    }
    switch (status) {
      case VPlayer::kRejected:
        LogMessage("TransAck REJECTED by %s id:%u", player->GetClassName(), id);
        // The pending bits stay set on purpose: WaitForMask tests them first and would otherwise
        // take a rejection for success.
        m_players.rejected |= bit;
        break;
      case VPlayer::kAccepted:
        m_players.acceptPending &= ~bit;
        player->m_preparing.store(true, std::memory_order_release);
        Tcs().Debug("TransAck Accepted from %s id:%u", player->GetClassName(), id);
        break;
      case VPlayer::kReady:
        // Ready includes accepted, so a player may answer with Ready alone.
        m_players.acceptPending &= ~bit;
        m_players.readyPending &= ~bit;
        Tcs().Debug("TransAck Ready from %s id:%u", player->GetClassName(), id);
        break;
      default:
        LogMessage("Stale TransAck from %s id:%u status:%d", player->GetClassName(), id, status);
        return;
    }
  }
  WakeServerThread();
}

bool TransportControlServer::PlayerReport(VPlayer* player, const TimebaseStatus& status,
                                          const int64_t (&values)[6]) {
  return GetTimebase()->PlayerReport(player, status, values);
}

uint32_t TransportControlServer::PostMode(const TimebaseStatus& status, uint32_t sequence,
                                          const TransAction& request) {
  uint32_t bits = 0;
  std::vector<VPlayer*> woken;
  // Called with the player lock held. Each online player gets the mode in its own mailbox, under
  // its own lock, with the position and the times of the actions converted to player time.
  for (VPlayer* p : m_players.players) {
    if (!p->IsOnline()) continue;
    p->m_preparing.store(false, std::memory_order_release);
    {
      AutoLockCS lock(p->m_lock);
      // An engage message left from an earlier mode must not be obeyed now, and a position from
      // before the new time is out of date.
      p->m_engage.full = false;
      if (p->m_position.full && p->m_position.status.currentTime < status.currentTime) {
        p->m_position.full = false;
      }
      p->m_mode.full = true;
      p->m_mode.status = status;
      p->m_mode.status.position = p->ToPlayerTime(status.position);
      p->m_mode.sequence = sequence;
      p->m_mode.request = request;
      for (int32_t i = 0; i < request.nAction && i < TransAction::kMaxActions; ++i) {
        TransActionEntry& entry = p->m_mode.request.actions[i];
        if (entry.pos == TP_LOCATE || entry.pos == TP_SCHEDULE) entry.time = p->ToPlayerTime(entry.time);
      }
    }
    bits |= p->GetBit();
    woken.push_back(p);
  }
  m_players.acceptPending = bits;
  m_players.readyPending = bits;
  m_players.rejected = 0;
  // Players are woken after all mailboxes and masks are complete.
  for (VPlayer* p : woken) p->Wake();
  return bits;
}

uint32_t TransportControlServer::EngageMaster(const TimebaseStatus& status, uint32_t sequence, uint32_t bits) {
  VPlayer* master = m_master.load(std::memory_order_acquire);
  if (master == nullptr || !master->IsOnline()) return 0;
  const uint32_t bit = master->GetBit();
  // The master has to be among the players addressed by this mode change and must have finished
  // answering. With 0, DoMode skips the wait for the master lock.
  if ((bit & bits) == 0 || ((m_players.acceptPending | m_players.readyPending) & bit) != 0) return 0;
  {
    AutoLockCS lock(master->m_lock);
    master->m_engage.full = true;
    master->m_engage.status = status;
    master->m_engage.status.position = master->ToPlayerTime(status.position);
    master->m_engage.value = sequence;
  }
  master->Wake();
  return bit;
}

void TransportControlServer::EngagePlayers(const TimebaseStatus& status, uint32_t sequence, uint32_t bits) {
  const uint32_t pending = m_players.acceptPending | m_players.readyPending;
  for (VPlayer* p : m_players.players) {
    const uint32_t bit = p->GetBit();
    // Skips players that went offline since the mode was posted, that were not addressed by it, or
    // that still owe an answer.
    if (!p->IsOnline() || (bit & bits) == 0 || (bit & pending) != 0) continue;
    {
      AutoLockCS lock(p->m_lock);
      if (p->m_position.full && p->m_position.status.currentTime < status.currentTime) {
        p->m_position.full = false;
      }
      p->m_engage.full = true;
      p->m_engage.status = status;
      p->m_engage.status.position = p->ToPlayerTime(status.position);
      p->m_engage.value = sequence;
    }
    p->Wake();
  }
}

void TransportControlServer::PostPosition(const TimebaseStatus& status) {
  AutoLockCS players(m_players.lock);
  for (VPlayer* p : m_players.players) {
    if (!p->WantsPositions()) continue;
    {
      AutoLockCS lock(p->m_lock);
      // The mailbox holds one position, so a player that is slow to read gets the latest and
      // misses those in between.
      p->m_position.full = true;
      p->m_position.status = status;
      p->m_position.status.position = p->ToPlayerTime(status.position);
    }
    p->Wake();
  }
}

std::vector<VPlayer*> TransportControlServer::CopyPlayers() {
  AutoLockCS lock(m_players.lock);
  return m_players.players;
}

void TransportControlServer::PauseAllPlayers() {
  // Without the player-list lock: a player's thread may be acknowledging just now.
  for (VPlayer* p : CopyPlayers()) p->PauseThread();
}

void TransportControlServer::ResumeAllPlayers() {
  for (VPlayer* p : CopyPlayers()) p->ResumeThread();
}

void TransportControlServer::Update9Pin(VPlayer& player) {
  const uint32_t bit = player.GetBit();
  if (player.IsOnline() && player.IsNinePin()) {
    m_players.online9Pin |= bit;
  } else {
    m_players.online9Pin &= ~bit;
  }
}

bool TransportControlServer::ClearPending(uint32_t bit) {
  // Tells the caller whether an answer was still expected, and so whether the worker needs a wake.
  const bool was = ((m_players.acceptPending | m_players.readyPending) & bit) != 0;
  m_players.acceptPending &= ~bit;
  m_players.readyPending &= ~bit;
  return was;
}

// AddPlayer gives the bit and RemovePlayer takes it back under the player lock, so a bit other
// than 0 means that the player is in the list.
bool TransportControlServer::IsRegisteredLocked(const VPlayer& player) { return player.GetBit() != 0; }

VPlayer* TransportControlServer::GetMaster() { return m_master.load(std::memory_order_acquire); }

std::size_t TransportControlServer::GetPlayerCount() {
  AutoLockCS lock(m_players.lock);
  return m_players.players.size();
}

uint32_t TransportControlServer::GetOnline9PinMask() {
  AutoLockCS lock(m_players.lock);
  return m_players.online9Pin;
}
