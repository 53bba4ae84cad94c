// Alternate signal stacks, so that a crash report can still be written when a thread
// has run out of its own stack.
//
// Once the crash reporter asks for them (EnableThreadSignalStacks), every thread that
// OsThread starts gets its own alternate stack for the time it runs; the reporter
// gives the thread that installs it one as well.
#pragma once

#include <cstddef>

namespace plat {

/// The size of each thread's alternate stack.
constexpr std::size_t kSignalStackSize = 256 * 1024;

/// Turns alternate stacks for new threads on or off.
void EnableThreadSignalStacks(bool on);
bool ThreadSignalStacksEnabled();

/// Gives the calling thread an alternate signal stack while it lives in scope (when
/// stacks are enabled, or always with `force`); the previous one comes back after.
class ScopedSignalStack {
 public:
  explicit ScopedSignalStack(bool force = false);
  ~ScopedSignalStack();
  ScopedSignalStack(const ScopedSignalStack&) = delete;
  ScopedSignalStack& operator=(const ScopedSignalStack&) = delete;

 private:
  void* m_memory = nullptr;
};

/// Gives the calling thread an alternate stack that is never released (the program's
/// main thread). False when the system refused it.
bool InstallPermanentSignalStack();

}  // namespace plat
