// Semaphore: a counting semaphore that remembers who holds it, and AutoSemaphore,
// its scoped holder.
//
// Grab turns a time-out into a logged and thrown NonFatalException that names the
// current holder, so a stuck hand-off shows who is blocking whom. The holder text is
// a diagnostic hint only: with a count above one it names the latest grabber.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace plat {
class SemaphoreObject;
class Waitable;
}  // namespace plat

class Semaphore {
 public:
  static constexpr std::size_t kHolderLength = 128;

  Semaphore();
  /// Calls Create with the same arguments.
  Semaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
  ~Semaphore();
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  /// Closes any handle it has, stores the counts and creates the semaphore (a named one
  /// opens the live semaphore of that name). True when a handle was obtained.
  bool Create(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
  /// Takes one count within `ms` milliseconds (0xFFFFFFFF: no limit) and records
  /// `who` as the holder. Without a handle: logs and returns false. A time-out or a
  /// failed wait logs and throws NonFatalException; nothing is then held and the
  /// holder text is unchanged.
  bool Grab(uint32_t ms, const char* who);
  /// Returns one count and empties the holder text. Non-zero on success; 0 without a
  /// handle or when the count would pass the maximum.
  int Release();
  void Close();

  std::string GetHolder() const;
  /// Copies at most 127 characters of `name` (null empties it).
  void SetHolder(const char* name);

  bool HasHandle() const;
  int32_t GetInitialCount() const { return m_initialCount; }
  int32_t GetMaximumCount() const { return m_maximumCount; }
  /// The waitable object under the semaphore (null without a handle), for plat::WaitForAny.
  std::shared_ptr<plat::Waitable> GetWaitable() const;

 private:
  std::shared_ptr<plat::SemaphoreObject> Handle() const;
  void SetHandle(std::shared_ptr<plat::SemaphoreObject> handle);

  int32_t m_initialCount = 0;
  int32_t m_maximumCount = 0;
  // Each operation works on its own reference to the handle, so Close or Create
  // while another thread grabs leaves that grab on the object it began with.
  mutable std::mutex m_handleLock;  // guards the handle itself, not the semaphore
  std::shared_ptr<plat::SemaphoreObject> m_handle;
  mutable std::mutex m_holderLock;  // keeps readers of the hint from seeing torn text
  char m_holder[kHolderLength] = {};
};

/// Holds one count of a semaphore for a scope.
class AutoSemaphore {
 public:
  AutoSemaphore() = default;
  /// Grabs `semaphore`; an exception from Grab leaves the constructor, nothing held.
  AutoSemaphore(Semaphore* semaphore, uint32_t ms, const char* who);
  ~AutoSemaphore();
  AutoSemaphore(const AutoSemaphore&) = delete;
  AutoSemaphore& operator=(const AutoSemaphore&) = delete;

  /// For a default-constructed holder: grabs `semaphore` and returns Grab's result.
  bool Grab(Semaphore* semaphore, uint32_t ms, const char* who);
  /// Returns the count when held (once only) and empties the holder text; true.
  bool Release();
  bool IsHeld() const { return m_held; }

 private:
  Semaphore* m_semaphore = nullptr;
  bool m_held = false;
};

/// Waits until one of `semaphores` has a count, takes one count of the lowest such
/// index only and returns the index; -1 on time-out; -2 when a semaphore has no
/// handle or the list is empty or longer than 64. The holder text is not changed.
int WaitForAnySemaphore(std::span<Semaphore* const> semaphores, uint32_t ms);
