#include "base/AutoLockCS.h"

#include "platform/DebugOutput.h"

AutoLockCS::AutoLockCS(KriticalSection* section, bool tryOnly) : m_section(section) {
  if (section == nullptr) {
    plat::DebugOutput(" AutoLockCS given a null pointer\n");
    return;
  }
  if (!section->IsWellFormed()) {
    plat::DebugOutput(" AutoLockCS given malformed KriticalSection\n");
    return;
  }
  if (tryOnly) {
    m_held = section->TryLock();
  } else {
    m_held = true;
    section->Lock();
  }
}

void AutoLockCS::Unlock() {
  if (m_held && m_section != nullptr && m_section->IsWellFormed()) m_section->Unlock();
  m_held = false;
}
