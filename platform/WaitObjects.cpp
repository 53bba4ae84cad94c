/*
 * Lets threads signal events and semaphores and take them, singly or as the first ready one of a
 * list. Set and Release change the state under the object's mutex and call NotifyLocked, which
 * wakes single waiters through m_cv and flags the registered MultiWaiters. A wake-up is only a
 * hint: the waiter must still succeed in TryTakeLocked, as another thread may have taken the
 * object first. Named creation goes through one table of weak references, so a name keeps no
 * object alive.
 */
#include "platform/WaitObjects.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <variant>

namespace plat {

// A thread inside WaitForAny. Objects that become signalled raise `signalled` under
// the waiter's own mutex; lock order: object mutex, then waiter mutex.
struct MultiWaiter {
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

Waitable::~Waitable() = default;

void Waitable::NotifyLocked(bool wakeAll, int count) {
  // This may wake more threads than can take the object; those whose TryTakeLocked fails go back
  // to sleep.
  if (wakeAll || count > 1) {
    m_cv.notify_all();
  } else {
    m_cv.notify_one();
  }
  // Each registered waiter is flagged whatever `count` says, because it may end up taking another
  // of its objects.
  for (MultiWaiter* w : m_multi) {
    std::lock_guard<std::mutex> hold(w->mutex);
    w->signalled = true;
    w->cv.notify_one();
  }
}

bool Waitable::TryTake() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return TryTakeLocked();
}

bool Waitable::Wait(uint32_t ms) {
  // The reference outlives the lock below: when the owners have let go during the
  // wait, the object is destroyed here, after its mutex is released.
  const std::shared_ptr<Waitable> keep = weak_from_this().lock();
  std::unique_lock<std::mutex> hold(m_mutex);
  if (TryTakeLocked()) return true;
  if (ms == 0) return false;
  if (ms == kInfinite) {
    // The predicate itself takes the object, so once the wait returns true nothing more may be
    // taken.
    m_cv.wait(hold, [this] { return TryTakeLocked(); });
    return true;
  }
  return m_cv.wait_until(hold, Deadline(ms), [this] { return TryTakeLocked(); });
}

int WaitForAny(std::span<Waitable* const> objects, uint32_t ms) {
  if (objects.empty() || objects.size() > kMaxWaitObjects) return kWaitFailed;
  for (Waitable* o : objects) {
    if (o == nullptr) return kWaitFailed;
  }
  // Fast path: something is signalled already.
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->TryTake()) return static_cast<int>(i);
  }
  if (ms == 0) return kWaitTimedOut;

  // Every object stays alive until this wait has unregistered from it.
  std::shared_ptr<Waitable> keep[kMaxWaitObjects];
  for (std::size_t i = 0; i < objects.size(); ++i) keep[i] = objects[i]->weak_from_this().lock();
  // Lives on this stack while the objects point to it, so every way out of the loop below must
  // reach registerAll(false).
  MultiWaiter waiter;
  auto registerAll = [&](bool add) {
    for (Waitable* o : objects) {
      // Only one object mutex is held at a time, so two threads listing the same objects in
      // different orders cannot deadlock.
      std::lock_guard<std::mutex> hold(o->m_mutex);
      if (add) {
        o->m_multi.push_back(&waiter);
      } else {
        // Removes one entry per pass, which matches an object listed twice: it was also added
        // twice.
        auto it = std::find(o->m_multi.begin(), o->m_multi.end(), &waiter);
        if (it != o->m_multi.end()) o->m_multi.erase(it);
      }
    }
  };
  registerAll(true);
  // Fixed once, so wake-ups that take nothing do not extend the time-out. For kInfinite the value
  // is not used.
  const Clock::time_point deadline = Deadline(ms == kInfinite ? 0 : ms);
  int result = kWaitTimedOut;
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(waiter.mutex);
      // Cleared before the objects are tried: a signal during the scan raises it again and the
      // wait below returns at once. Clearing it after the scan would lose that signal.
      waiter.signalled = false;
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (objects[i]->TryTake()) {
        result = static_cast<int>(i);
        break;
      }
    }
    if (result != kWaitTimedOut) break;
    std::unique_lock<std::mutex> hold(waiter.mutex);
    if (ms == kInfinite) {
      waiter.cv.wait(hold, [&] { return waiter.signalled; });
    } else if (!waiter.cv.wait_until(hold, deadline, [&] { return waiter.signalled; })) {
      // TryTake locks an object's mutex, which must not happen while the waiter's is held:
      // NotifyLocked takes them in the opposite order.
      hold.unlock();
      // One last look: a signal may have come just as the time ran out.
      for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->TryTake()) {
          result = static_cast<int>(i);
          break;
        }
      }
      break;
    }
  }
  registerAll(false);
  return result;
}

EventObject::EventObject(bool autoReset, bool initiallySet) : m_autoReset(autoReset), m_set(initiallySet) {}

void EventObject::Set() {
  std::lock_guard<std::mutex> hold(m_mutex);
  // Signals do not add up: two calls before any wait let only one waiter through an auto-reset
  // event.
  if (m_set) return;
  m_set = true;
  NotifyLocked(!m_autoReset, 1);
}

void EventObject::Reset() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_set = false;
}

bool EventObject::IsSet() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_set;
}

bool EventObject::TryTakeLocked() {
  if (!m_set) return false;
  // Test and reset happen under the same lock, so one Set satisfies one take.
  if (m_autoReset) m_set = false;
  return true;
}

SemaphoreObject::SemaphoreObject(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount), m_maximum(maximumCount) {}

bool SemaphoreObject::Release(int32_t count, int32_t* previous) {
  std::lock_guard<std::mutex> hold(m_mutex);
  if (previous != nullptr) *previous = m_count;
  // Compares with the room left, so no sum can overflow. With maximum 10 and count 8, Release(3)
  // adds nothing, since 3 > 2; `previous` still receives 8.
  if (count <= 0 || count > m_maximum - m_count) return false;
  m_count += count;
  NotifyLocked(false, count);
  return true;
}

int32_t SemaphoreObject::Count() {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_count;
}

bool SemaphoreObject::TryTakeLocked() {
  if (m_count <= 0) return false;
  --m_count;
  return true;
}

namespace {

struct NameTable {
  std::mutex mutex;
  std::map<std::string, std::variant<std::weak_ptr<EventObject>, std::weak_ptr<SemaphoreObject>>> names;
};

NameTable& Names() {
  static NameTable* table = new NameTable;  // never destroyed: objects may outlive statics
  return *table;
}

template <class T, class Make>
std::shared_ptr<T> CreateNamed(const std::string& name, Make make, bool& wrongKind) {
  wrongKind = false;
  NameTable& t = Names();
  // Held from lookup to insertion, so two threads creating the same name at once get the same
  // object.
  std::lock_guard<std::mutex> hold(t.mutex);
  auto it = t.names.find(name);
  if (it != t.names.end()) {
    if (auto* weak = std::get_if<std::weak_ptr<T>>(&it->second)) {
      // An object found alive is returned as it is; the caller's creation arguments are ignored.
      if (auto live = weak->lock()) return live;
    } else {
      // The name belongs to the other kind; it counts only while that object lives.
      const bool live = std::visit([](auto& w) { return !w.expired(); }, it->second);
      if (live) {
        wrongKind = true;
        return nullptr;
      }
    }
  }
  std::shared_ptr<T> made = make();
  // Also replaces an entry whose object is gone, of either kind.
  t.names[name] = std::weak_ptr<T>(made);
  return made;
}

}  // namespace

std::shared_ptr<EventObject> CreateEventObject(bool autoReset, bool initiallySet, const std::string& name) {
  auto make = [&] { return std::make_shared<EventObject>(autoReset, initiallySet); };
  if (name.empty()) return make();
  bool wrongKind = false;
  return CreateNamed<EventObject>(name, make, wrongKind);
}

std::shared_ptr<SemaphoreObject> CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount,
                                                       const std::string& name) {
  // Checked before the name, so invalid counts give null even when a live semaphore has that name.
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  auto make = [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); };
  if (name.empty()) return make();
  bool wrongKind = false;
  return CreateNamed<SemaphoreObject>(name, make, wrongKind);
}

}  // namespace plat
