/*
 * Wraps a shared platform semaphore object with a holder name and turns an unsuccessful wait into
 * a logged exception. Grab, Release and WaitForAnySemaphore each copy the handle under
 * m_handleLock and work on the copy, so no wait runs with that lock held. Grab writes the holder
 * name once it has a count, and Release clears it before giving the count back. AutoSemaphore
 * keeps a flag that says whether its Grab succeeded, and its destructor returns a count only when
 * that flag is set. Create has to succeed before Grab can take anything.
 */
#include "base/Semaphore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/Log.h"
#include "base/VException.h"
#include "platform/WaitObjects.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

// Exception records of a failed grab name this source and these lines, whatever
// file and line raise them, so reports stay comparable.
constexpr const char* kRaiseSource = "AutoSemaphore";
constexpr int kTimedOutLine = 110;
constexpr int kFailedLine = 116;

// Passing the text as an argument to %s keeps percent signs in a holder or caller name from being
// read as format codes.
[[noreturn]] void RaiseGrabFailure(int line, const std::string& text) {
  LogMessage("%s", text.c_str());
  char16_t message[VException::kMessageLength];
  plat::NarrowToWide(text.c_str(), message, VException::kMessageLength);
  throw NonFatalException(line, kRaiseSource, GetVersionString(), message);
}

}  // namespace

Semaphore::Semaphore() = default;

// The result of Create is dropped here; HasHandle tells whether it worked.
Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const char* name) {
  Create(initialCount, maximumCount, name);
}

Semaphore::~Semaphore() { Close(); }

std::shared_ptr<plat::SemaphoreObject> Semaphore::Handle() const {
  std::lock_guard<std::mutex> hold(m_handleLock);
  return m_handle;
}

void Semaphore::SetHandle(std::shared_ptr<plat::SemaphoreObject> handle) {
  {
    std::lock_guard<std::mutex> hold(m_handleLock);
    m_handle.swap(handle);
  }
  // The old handle (now in `handle`) is let go after the lock.
}

bool Semaphore::HasHandle() const { return Handle() != nullptr; }

bool Semaphore::Create(int32_t initialCount, int32_t maximumCount, const char* name) {
  // Letting go first keeps this object's own reference from holding the old semaphore of the same
  // name live.
  SetHandle(nullptr);
  // Stored before the attempt, so the getters report the requested counts even when creation
  // fails.
  m_initialCount = initialCount;
  m_maximumCount = maximumCount;
  std::shared_ptr<plat::SemaphoreObject> made =
      plat::CreateSemaphoreObject(initialCount, maximumCount, name != nullptr ? name : "");
  if (!made) errno = EINVAL;
  const bool ok = made != nullptr;
  SetHandle(std::move(made));
  return ok;
}

bool Semaphore::Grab(uint32_t ms, const char* who) {
  if (who == nullptr) who = "";
  const std::shared_ptr<plat::SemaphoreObject> handle = Handle();
  if (!handle) {
    LogMessage("%s - ERROR, no semaphore HANDLE", who);
    return false;
  }
  bool taken = false;
  try {
    taken = handle->Wait(ms);
  } catch (const std::system_error& e) {
    // The system refused the wait itself (its mutex or condition variable failed).
    const std::string holder = GetHolder();
    RaiseGrabFailure(kFailedLine,
                     plat::FormatString("%s - failed to grab semaphore. Last error was %d.  Currently locked by %s",
                                        who, e.code().value(), holder.c_str()));
  }
  if (taken) {
    SetHolder(who);
    return true;
  }
  // Read after the wait has ended, so the text can be empty or name a later holder than the one
  // that blocked.
  const std::string holder = GetHolder();
  RaiseGrabFailure(kTimedOutLine,
                   plat::FormatString("%s - timed out trying to grab semaphore.  Time out length was %d.  "
                                      "Currently locked by %s",
                                      who, static_cast<int>(ms), holder.c_str()));
}

int Semaphore::Release() {
  const std::shared_ptr<plat::SemaphoreObject> handle = Handle();
  if (!handle) return 0;
  // The holder text is emptied before the count goes back, so it never wipes the
  // name of a thread that grabs the count at once.
  SetHolder(nullptr);
  return handle->Release(1) ? 1 : 0;
}

void Semaphore::Close() { SetHandle(nullptr); }

std::string Semaphore::GetHolder() const {
  std::lock_guard<std::mutex> hold(m_holderLock);
  return m_holder;
}

void Semaphore::SetHolder(const char* name) {
  std::lock_guard<std::mutex> hold(m_holderLock);
  if (name == nullptr) {
    m_holder[0] = 0;
    return;
  }
  // n stops at 127 at most, leaving index 127 for the terminator: a 200-character name keeps its
  // first 127.
  std::size_t n = 0;
  while (n < kHolderLength - 1 && name[n] != 0) ++n;
  std::memcpy(m_holder, name, n);
  m_holder[n] = 0;
}

std::shared_ptr<plat::Waitable> Semaphore::GetWaitable() const { return Handle(); }

AutoSemaphore::AutoSemaphore(Semaphore* semaphore, uint32_t ms, const char* who) : m_semaphore(semaphore) {
  if (m_semaphore != nullptr) m_held = m_semaphore->Grab(ms, who);
}

AutoSemaphore::~AutoSemaphore() {
  if (m_held && m_semaphore != nullptr && m_semaphore->HasHandle()) m_semaphore->Release();
}

bool AutoSemaphore::Grab(Semaphore* semaphore, uint32_t ms, const char* who) {
  m_semaphore = semaphore;
  // Cleared before the wait: if Grab throws, the destructor must not return a count that was never
  // taken.
  m_held = false;
  if (m_semaphore == nullptr) return false;
  m_held = m_semaphore->Grab(ms, who);
  return m_held;
}

bool AutoSemaphore::Release() {
  if (m_held && m_semaphore != nullptr && m_semaphore->HasHandle()) m_semaphore->Release();
  // With the flag down, a second Release or the destructor gives nothing back.
  m_held = false;
  return true;
}

int WaitForAnySemaphore(std::span<Semaphore* const> semaphores, uint32_t ms) {
  if (semaphores.empty() || semaphores.size() > plat::kMaxWaitObjects) return plat::kWaitFailed;
  // The references keep every semaphore's object alive for the whole wait.
  std::shared_ptr<plat::Waitable> held[plat::kMaxWaitObjects];
  plat::Waitable* objects[plat::kMaxWaitObjects];
  for (std::size_t i = 0; i < semaphores.size(); ++i) {
    if (semaphores[i] != nullptr) held[i] = semaphores[i]->GetWaitable();
    objects[i] = held[i].get();
    // One missing handle fails the whole call before any wait, so no count has been taken.
    if (objects[i] == nullptr) return plat::kWaitFailed;
  }
  return plat::WaitForAny(std::span<plat::Waitable* const>(objects, semaphores.size()), ms);
}
