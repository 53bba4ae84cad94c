/*
 * Carries a player's side of the exchange with the server: its thread takes messages in Run, and
 * the handlers answer through the server pointer. Between messages the thread sleeps on the wake
 * event, so a message or pause request has to be in place before the wake. An owned thread is made
 * on first start, and shutting down, which takes effect once, leaves a thread given from outside
 * running.
 */
#include "engines/VPlayer.h"

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/TransportControlServer.h"
#include "runtime/VUI.h"

namespace {
constexpr uint32_t kPauseHandshakeMs = 2000;
constexpr uint32_t kStartWaitMs = 1000;
constexpr uint32_t kPreparingWaitMs = 100;
constexpr uint32_t kIdleWaitMs = 5000;
}  // namespace

DefaultPlayerThread::DefaultPlayerThread(VPlayer& player, bool startPaused)
    : PausableAutoThread(player.GetClassName(), 0), m_player(player), m_startPaused(startPaused) {}

// Stopping belongs here rather than in a base destructor, because the running thread calls the
// DoWork override, which is gone once this object is destroyed.
DefaultPlayerThread::~DefaultPlayerThread() { Stop(); }

void DefaultPlayerThread::OnThreadStart() {
  debugflags::TcsDebug.Debug("%s thread started %s", m_player.GetClassName(), m_startPaused ? "paused" : "");
  if (m_startPaused) Pause(0);
  m_started.Set();
}

VPlayer::VPlayer(PausableAutoThread* thread, bool startPaused, TransportControlServer* server)
    : m_server(server != nullptr ? server : &TransportControlServer::Instance()),
      m_thread(thread),
      m_ownsThread(thread == nullptr),
      m_startPaused(startPaused) {}

VPlayer::~VPlayer() {
  if (!IsShutDown()) {
    static constexpr const char* kText = "VPlayer::ShutDown() not called before destructor!";
    LogMessage("%s", kText);
    if (m_thread != nullptr && m_thread->IsLoopRunning()) UserWarning(u"%S", kText);
    ShutDown();
  }
}

void VPlayer::Run() {
  OnThreadStarted();
  PlayerModeMessage mode;
  PlayerEngageMessage engage;
  PlayerPositionMessage position;
  while (!ThreadAsked()) {
    switch (TakeMessage(mode, engage, position)) {
      case 1:
        OnModeMessage(mode);
        continue;
      case 2:
        OnEngageMessage(engage);
        continue;
      case 3:
        OnPositionMessage(position);
        continue;
      default:
        break;
    }
    // Reached only when the mailboxes were found empty, since a handled message loops back to the
    // top. The flag is read once so that Service and the wait length agree.
    const bool preparing = IsPreparing();
    if (preparing) Service();
    m_wake.Wait(preparing ? kPreparingWaitMs : kIdleWaitMs);
  }
  OnThreadEnding(true);
}

bool VPlayer::ThreadAsked() const {
  return m_thread == nullptr || !m_thread->IsLoopRunning() || m_thread->IsPauseRequested();
}

// Copies under the lock, so the handler runs on the copy after release. With a mode and an engage
// message waiting, the first call returns 1 and the next 2, unless another mode arrives in
// between.
int VPlayer::TakeMessage(PlayerModeMessage& mode, PlayerEngageMessage& engage, PlayerPositionMessage& position) {
  AutoLockCS lock(m_lock);
  if (m_mode.full) {
    mode = m_mode;
    m_mode.full = false;
    return 1;
  }
  if (m_engage.full) {
    engage = m_engage;
    m_engage.full = false;
    return 2;
  }
  if (m_position.full) {
    position = m_position;
    m_position.full = false;
    return 3;
  }
  return 0;
}

void VPlayer::ClearMailboxes() {
  AutoLockCS lock(m_lock);
  m_mode.full = false;
  m_engage.full = false;
  m_position.full = false;
}

bool VPlayer::PutOnLine() { return m_server->PutOnLine(this); }

bool VPlayer::TakeOffline() { return m_server->TakeOffline(this); }

void VPlayer::OnModeMessage(const PlayerModeMessage& message) {
  PrepareMode(message);
  Ack(message.sequence, kReady);
}

bool VPlayer::Register() { return m_server->AddPlayer(this); }

bool VPlayer::Unregister() { return m_server->RemovePlayer(this); }

void VPlayer::Ack(uint32_t sequence, int32_t status) { m_server->TransAck(this, sequence, status); }

bool VPlayer::GetStatus(TimebaseStatus& status) {
  const bool ok = m_server->GetStatus(status);
  status.position = ToPlayerTime(status.position);
  return ok;
}

SAMPLE64 VPlayer::GetOffset() const { return SAMPLE64(PTU(m_offsetPtu.load(std::memory_order_acquire))); }

void VPlayer::SetOffset(const SAMPLE64& offset) { m_offsetPtu.store(offset.GetPtu(), std::memory_order_release); }

// With an offset of 500 PTU, 1000 becomes 1500 here and FromPlayerTime turns 1500 back into 1000.
// An undefined time passes unchanged, so it stays recognisable.
SAMPLE64 VPlayer::ToPlayerTime(const SAMPLE64& t) const { return t.IsUndefined() ? t : t + GetOffset(); }

SAMPLE64 VPlayer::FromPlayerTime(const SAMPLE64& t) const { return t.IsUndefined() ? t : t - GetOffset(); }

bool VPlayer::ReportToTimebase(const TimebaseStatus& status, const int64_t (&values)[6]) {
  TimebaseStatus inTimebase = status;
  inTimebase.position = FromPlayerTime(status.position);
  return m_server->PlayerReport(this, inTimebase, values);
}

bool VPlayer::PauseThread() {
  ClearMailboxes();
  if (m_thread == nullptr) return true;
  // The request comes before the wake: a thread woken first could find nothing to do and sleep
  // again for up to 5 s, outlasting the 2 s hand-shake below.
  m_thread->Pause(0);
  Wake();
  return m_thread->Pause(kPauseHandshakeMs);
}

void VPlayer::ResumeThread() {
  if (m_thread != nullptr) m_thread->Start();
}

bool VPlayer::StartThread() {
  if (m_thread != nullptr && m_thread->IsLoopRunning()) return true;
  if (m_ownsThread && !m_ownedThread) {
    m_ownedThread = std::make_unique<DefaultPlayerThread>(*this, m_startPaused);
    m_thread = m_ownedThread.get();
  }
  if (m_thread == nullptr) return false;
  m_thread->Start();
  return m_ownedThread ? m_ownedThread->WaitStarted(kStartWaitMs) : true;
}

void VPlayer::StopThread() {
  ClearMailboxes();
  if (m_thread == nullptr) return;
  m_thread->Pause(0);
  Wake();
  m_thread->Stop();
}

void VPlayer::StopOwnedThread() {
  if (!m_ownedThread) return;
  StopThread();
  // Cleared before the object is destroyed, so m_thread is not left pointing at a dead thread.
  m_thread = nullptr;
  m_ownedThread.reset();
}

void VPlayer::ShutDown() {
  if (m_shutDown.exchange(true, std::memory_order_acq_rel)) return;
  debugflags::TcsDebug.Debug("%s by %s", "VPlayer::ShutDown", GetClassName());
  m_server->RemovePlayer(this);
  StopOwnedThread();
}
