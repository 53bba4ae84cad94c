/*
 * Keeps the state time sources share and leaves the actual clock to derived classes. GetStatus and
 * GetTime first call CheckReset, which carries out a pending reset; a new timebase starts with one
 * pending. They hold the status lock while calling it, so that lock must let its owner enter
 * again. Lock status and event bits are left under the event lock, then the server's thread is
 * woken.
 */
#include "engines/VTimebase.h"

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "engines/TransAction.h"
#include "engines/TransportControlServer.h"

VTimebase::VTimebase(TransportControlServer* server)
    : m_server(server != nullptr ? server : &TransportControlServer::Instance()) {}

VTimebase::~VTimebase() {
  if (!IsShutDown()) {
    LogMessage("VTimebase::ShutDown() not called before destructor!");
    VTimebase::ShutDown();
  }
}

void VTimebase::ShutDown() {
  if (m_shutDown.exchange(true, std::memory_order_acq_rel)) return;
  debugflags::TcsDebug.Debug("%s by %s", "VTimebase::ShutDown", GetClassName());
  Unregister();
}

void VTimebase::SetMasterPlayer(VPlayer* master) {
  AutoLockCS lock(m_statusLock);
  m_master.store(master, std::memory_order_release);
}

void VTimebase::SetVelocity(int32_t velocity, bool relative) {
  AutoLockCS lock(m_statusLock);
  if (m_mode < TM_JOG || m_mode > TM_REWIND) return;
  // The sum is formed in 64 bits, so 2147483647 plus 10000 reaches the clamp intact instead of
  // overflowing. While a reset is pending only this value changes; the refresh and scaling are
  // skipped.
  m_status.velocity = relative ? ClampTransportVelocity(int64_t(m_status.velocity) + velocity)
                               : ClampTransportVelocity(velocity);
  if (!IsResetPending()) {
    Refresh();
    m_scaledVelocity = Velocity(m_status.velocity).Scale(m_velocityScale);
  }
}

int32_t VTimebase::WaitScheduled(uint32_t, int32_t, TimebaseStatus&, SyncEvent*) { return -1; }

bool VTimebase::PlayerReport(VPlayer*, const TimebaseStatus&, const int64_t (&)[6]) { return false; }

// InitTimebase has to call ClearResetPending itself; until it does, each further call runs it
// again. The answer is false even when it has just succeeded, so GetStatus then skips Refresh and
// copies the status as InitTimebase left it.
bool VTimebase::CheckReset() {
  AutoLockCS lock(m_statusLock);
  if (!IsResetPending()) return true;
  m_timing[0] = 0;
  m_timing[1] = 0;
  m_timing[2] = kOneHourPtu;
  if (!InitTimebase()) LogMessage("%s::InitTimebase() failed", GetClassName());
  return false;
}

void VTimebase::Reset() {
  AutoLockCS lock(m_statusLock);
  LogMessage("Reset %s", GetClassName());
  m_resetPending.store(true, std::memory_order_release);
  CheckReset();
}

bool VTimebase::GetStatus(TimebaseStatus& status) {
  AutoLockCS lock(m_statusLock);
  if (CheckReset()) Refresh();
  status = m_status;
  return !IsResetPending();
}

SAMPLE64 VTimebase::GetTime() {
  AutoLockCS lock(m_statusLock);
  if (CheckReset()) return GetLiveTime();
  return m_status.currentTime;
}

int32_t VTimebase::GetVelocity() {
  AutoLockCS lock(m_statusLock);
  return m_status.velocity;
}

int32_t VTimebase::GetTimebaseMode() {
  AutoLockCS lock(m_statusLock);
  return m_mode;
}

void VTimebase::SetTimebaseMode(int32_t mode) {
  AutoLockCS lock(m_statusLock);
  m_mode = mode;
}

int64_t VTimebase::GetTimingField(int index) {
  AutoLockCS lock(m_statusLock);
  return index >= 0 && index < 3 ? m_timing[index] : 0;
}

void VTimebase::SetLockStatus(const TimebaseStatus& status) {
  {
    AutoLockCS lock(m_eventLock);
    m_lockStatus = status;
    m_lockStatusValid = true;
  }
  m_server->WakeServerThread();
}

bool VTimebase::GetLockStatus(TimebaseStatus& status) {
  AutoLockCS lock(m_eventLock);
  if (!m_lockStatusValid) return false;
  status = m_lockStatus;
  // False can also mean a valid status that is not locked; `status` has been filled in that case.
  return status.running;
}

void VTimebase::ClearLockStatus() {
  AutoLockCS lock(m_eventLock);
  m_lockStatusValid = false;
}

void VTimebase::PostEvents(int32_t bits) {
  {
    AutoLockCS lock(m_eventLock);
    // Bits add up until taken: posting 1 and then 4 yields 5, and posting the same bit twice
    // yields it once.
    m_events |= bits;
  }
  m_server->WakeServerThread();
}

int32_t VTimebase::TakeEvents() {
  AutoLockCS lock(m_eventLock);
  const int32_t bits = m_events;
  m_events = 0;
  return bits;
}

bool VTimebase::Register() { return m_server->RegisterTimebase(this); }

void VTimebase::Unregister() { m_server->UnRegisterTimebase(this); }
