/*
 * Wraps a platform event so that it can be closed while other threads use it. Operations copy the
 * shared handle under m_handleLock and act on that copy after the lock is released, so a long wait
 * does not hold up Set or Close.
 */
#include "base/SyncEvent.h"

#include <vector>

#include "platform/WaitObjects.h"

SyncEvent::SyncEvent(bool autoReset)
    : m_handle(plat::CreateEventObject(autoReset, false)), m_autoReset(autoReset) {}

SyncEvent::~SyncEvent() = default;

std::shared_ptr<plat::EventObject> SyncEvent::Handle() const {
  std::lock_guard<std::mutex> hold(m_handleLock);
  return m_handle;
}

void SyncEvent::Set() {
  if (const auto handle = Handle()) handle->Set();
}

void SyncEvent::Reset() {
  if (const auto handle = Handle()) handle->Reset();
}

bool SyncEvent::Wait(uint32_t ms) {
  const auto handle = Handle();
  return handle ? handle->Wait(ms) : false;
}

bool SyncEvent::IsSet() { return Wait(0); }

bool SyncEvent::HasHandle() const { return Handle() != nullptr; }

void SyncEvent::Close() {
  // Declared outside the locked block, so that if this is the last reference, the object is
  // destroyed after the mutex is released.
  std::shared_ptr<plat::EventObject> closed;
  {
    std::lock_guard<std::mutex> hold(m_handleLock);
    closed.swap(m_handle);
  }
}

std::shared_ptr<plat::Waitable> SyncEvent::GetWaitable() const { return Handle(); }

int WaitForAnyEvent(std::span<SyncEvent* const> events, uint32_t ms) {
  if (events.empty() || events.size() > plat::kMaxWaitObjects) return plat::kWaitFailed;
  // The references keep every event's object alive for the whole wait.
  std::shared_ptr<plat::Waitable> held[plat::kMaxWaitObjects];
  plat::Waitable* objects[plat::kMaxWaitObjects];
  // A null pointer or a closed event ends the call with kWaitFailed before any wait begins.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] != nullptr) held[i] = events[i]->GetWaitable();
    objects[i] = held[i].get();
    if (objects[i] == nullptr) return plat::kWaitFailed;
  }
  return plat::WaitForAny(std::span<plat::Waitable* const>(objects, events.size()), ms);
}
