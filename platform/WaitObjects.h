// Waitable objects: events and counting semaphores with single waits and
// wait-for-any, the way the program's threads hand work to each other.
//
// Each object has its own mutex and condition variable. A thread waiting on several
// objects at once registers a waiter record with each of them before it first tries
// to take one, so a signal that arrives between the try and the sleep is never lost.
// Taking an object ("consuming" it) means: for an auto-reset event, resetting it; for
// a semaphore, decrementing its count; a manual-reset event is not changed by a wait.
//
// Objects are shared through std::shared_ptr: a wait (Wait, WaitForAny) holds a
// reference to each of its objects for its whole duration, so closing a handle while
// another thread waits on it is safe; the object goes when the last wait has ended.
// (The caller must hold a reference when it starts the wait.)
//
// Named objects live in an in-process name table: creating an object with a name that
// already names a live object of the same kind opens that object.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace plat {

/// A time-out that never ends.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
/// Results of WaitForAny besides an index.
constexpr int kWaitTimedOut = -1;
constexpr int kWaitFailed = -2;
/// The most objects one WaitForAny takes.
constexpr std::size_t kMaxWaitObjects = 64;

struct MultiWaiter;

class Waitable : public std::enable_shared_from_this<Waitable> {
 public:
  virtual ~Waitable();
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;

  /// Waits up to `ms` milliseconds (kInfinite: no limit) and takes the object.
  /// True when taken, false on time-out.
  bool Wait(uint32_t ms);
  /// Takes the object if it is signalled now, without waiting.
  bool TryTake();

 protected:
  Waitable() = default;
  /// Takes the object when signalled; called with m_mutex held.
  virtual bool TryTakeLocked() = 0;
  /// Tells waiters that the object became signalled; called with m_mutex held.
  /// `wakeAll` wakes every single waiter, otherwise up to `count` of them.
  void NotifyLocked(bool wakeAll, int count);

  std::mutex m_mutex;

 private:
  friend int WaitForAny(std::span<Waitable* const> objects, uint32_t ms);
  std::condition_variable m_cv;
  std::vector<MultiWaiter*> m_multi;  // waiters of WaitForAny, guarded by m_mutex
};

class EventObject final : public Waitable {
 public:
  EventObject(bool autoReset, bool initiallySet);
  /// Signals the event: a manual-reset event releases every waiter and stays set; an
  /// auto-reset event releases exactly one waiter (or stays set until one comes).
  void Set();
  void Reset();
  /// Whether the event is set now, without taking it.
  bool IsSet();
  bool IsAutoReset() const { return m_autoReset; }

 private:
  bool TryTakeLocked() override;
  const bool m_autoReset;
  bool m_set;
};

class SemaphoreObject final : public Waitable {
 public:
  SemaphoreObject(int32_t initialCount, int32_t maximumCount);
  /// Adds `count` to the semaphore. Fails (false, count unchanged) when the count
  /// would pass the maximum or `count` is not positive. `previous` receives the
  /// count before the call when given.
  bool Release(int32_t count = 1, int32_t* previous = nullptr);
  int32_t Count();
  int32_t Maximum() const { return m_maximum; }

 private:
  bool TryTakeLocked() override;
  int32_t m_count;
  const int32_t m_maximum;
};

/// Creates an event, or opens the live event of that name (an empty name: unnamed).
/// Null when the name belongs to a semaphore.
std::shared_ptr<EventObject> CreateEventObject(bool autoReset, bool initiallySet, const std::string& name = {});
/// Creates a semaphore, or opens the live one of that name (its counts are then
/// unchanged). Null when the counts are invalid (maximum < 1, initial outside
/// 0..maximum) or the name belongs to an event.
std::shared_ptr<SemaphoreObject> CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount,
                                                       const std::string& name = {});

/// Waits until any of `objects` can be taken, takes the one with the lowest index
/// among those signalled and only that one, and returns its index. kWaitTimedOut
/// after `ms` milliseconds; kWaitFailed for an empty list, more than
/// kMaxWaitObjects objects or a null entry.
int WaitForAny(std::span<Waitable* const> objects, uint32_t ms);

}  // namespace plat
