/*
 * Keeps one shared pauser behind a mutex and ties its begin, wait and end calls to an object's
 * lifetime.
 */
#include "engines/MachineControlPause.h"

#include <mutex>

#include "base/Log.h"

namespace {
std::mutex g_pauserLock;
std::shared_ptr<MachineControlPauser> g_pauser;
}  // namespace

void SetMachineControlPauser(std::shared_ptr<MachineControlPauser> pauser) {
  std::lock_guard<std::mutex> lock(g_pauserLock);
  g_pauser = std::move(pauser);
}

std::shared_ptr<MachineControlPauser> GetMachineControlPauser() {
  std::lock_guard<std::mutex> lock(g_pauserLock);
  return g_pauser;
}

// Holds its own reference, so the destructor ends the wait on the pauser that began it, even if
// another is installed meanwhile.
MachineControlPause::MachineControlPause(bool logSuccess) : m_pauser(GetMachineControlPauser()) {
  if (!m_pauser) return;
  m_pauser->BeginPauseWait();
  m_paused = m_pauser->WaitForPause();
  if (!m_paused) {
    LogMessage("ERROR: halvard.WaitForPause returned false");
  } else if (logSuccess) {
    LogMessage("halvard.WaitForPause returned true");
  }
}

MachineControlPause::~MachineControlPause() {
  // Needed after a failed wait too, since BeginPauseWait had already run.
  if (m_pauser) m_pauser->EndPauseWait();
}
