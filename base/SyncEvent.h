// SyncEvent: an event that threads set, reset and wait on.
//
// Events are unnamed and start non-signalled; manual-reset unless made auto-reset.
// A manual-reset event stays set until reset and releases every waiter; an auto-reset
// event releases one waiter and resets itself. The object owns its handle. Every
// operation tolerates a missing handle (after Close): Set and Reset then do nothing
// and both waits answer false.
//
// The handle is made at construction. Close may be called while other threads use
// the event: each operation works on its own reference to the handle, so a wait in
// progress runs to its time-out (or a signal it was already given) on the object it
// began with, and later operations find no handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace plat {
class EventObject;
class Waitable;
}  // namespace plat

class SyncEvent {
 public:
  explicit SyncEvent(bool autoReset = false);
  ~SyncEvent();
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;

  void Set();
  void Reset();
  /// Waits up to `ms` milliseconds (0xFFFFFFFF: no limit); true when the wait ends
  /// with the event signalled (an auto-reset event is then taken).
  bool Wait(uint32_t ms);
  /// A wait of 0 ms.
  bool IsSet();

  bool IsAutoReset() const { return m_autoReset; }
  bool HasHandle() const;
  /// Closes the handle; later calls behave as for a missing handle.
  void Close();
  /// The waitable object under the event (null without a handle), for plat::WaitForAny.
  std::shared_ptr<plat::Waitable> GetWaitable() const;

 private:
  std::shared_ptr<plat::EventObject> Handle() const;

  mutable std::mutex m_handleLock;  // guards the handle itself, not the event
  std::shared_ptr<plat::EventObject> m_handle;
  bool m_autoReset;
};

/// Waits until one of `events` is signalled and returns the lowest such index,
/// taking only that event; -1 on time-out; -2 when an event has no handle or the
/// list is empty or longer than 64.
int WaitForAnyEvent(std::span<SyncEvent* const> events, uint32_t ms);
