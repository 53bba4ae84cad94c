#include "base/SyncEvent.h"

#include <vector>

#include "platform/WaitObjects.h"

SyncEvent::SyncEvent(bool autoReset)
    : m_handle(plat::CreateEventObject(autoReset, false)), m_autoReset(autoReset) {}

SyncEvent::~SyncEvent() = default;

void SyncEvent::Set() {
  if (m_handle) m_handle->Set();
}

void SyncEvent::Reset() {
  if (m_handle) m_handle->Reset();
}

bool SyncEvent::Wait(uint32_t ms) { return m_handle ? m_handle->Wait(ms) : false; }

bool SyncEvent::IsSet() { return Wait(0); }

void SyncEvent::Close() { m_handle.reset(); }

plat::Waitable* SyncEvent::GetWaitable() const { return m_handle.get(); }

int WaitForAnyEvent(std::span<SyncEvent* const> events, uint32_t ms) {
  if (events.empty() || events.size() > plat::kMaxWaitObjects) return plat::kWaitFailed;
  plat::Waitable* objects[plat::kMaxWaitObjects];
  for (std::size_t i = 0; i < events.size(); ++i) {
    objects[i] = events[i] != nullptr ? events[i]->GetWaitable() : nullptr;
    if (objects[i] == nullptr) return plat::kWaitFailed;
  }
  return plat::WaitForAny(std::span<plat::Waitable* const>(objects, events.size()), ms);
}
