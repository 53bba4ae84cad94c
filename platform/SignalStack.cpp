/*
 * Maps memory for alternate signal stacks and registers it with sigaltstack, for one scope or for
 * good. A per-thread flag records that a stack is in place, so a further request on that thread
 * changes nothing, and a process-wide switch decides whether unforced scopes act.
 */
#include "platform/SignalStack.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>

namespace plat {
namespace {

std::atomic<bool> g_enabled{false};
thread_local bool t_hasStack = false;

void* MapStack() {
  void* p = ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool UseStack(void* memory) {
  stack_t st{};
  st.ss_sp = memory;
  st.ss_size = kSignalStackSize;
  st.ss_flags = 0;
  return ::sigaltstack(&st, nullptr) == 0;
}

}  // namespace

void EnableThreadSignalStacks(bool on) { g_enabled.store(on, std::memory_order_release); }

bool ThreadSignalStacksEnabled() { return g_enabled.load(std::memory_order_acquire); }

ScopedSignalStack::ScopedSignalStack(bool force) {
  if (t_hasStack || !(force || ThreadSignalStacksEnabled())) return;
  m_memory = MapStack();
  if (m_memory == nullptr) return;
  if (!UseStack(m_memory)) {
    ::munmap(m_memory, kSignalStackSize);
    m_memory = nullptr;
    return;
  }
  t_hasStack = true;
}

ScopedSignalStack::~ScopedSignalStack() {
  // Null also for a nested scope, which must leave the outer stack in place.
  if (m_memory == nullptr) return;
  stack_t off{};
  // Disabled before the unmapping; otherwise a signal in between would run its handler on memory
  // that is gone.
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(m_memory, kSignalStackSize);
  t_hasStack = false;
}

bool InstallPermanentSignalStack() {
  if (t_hasStack) return true;
  void* memory = MapStack();
  if (memory == nullptr) return false;
  if (!UseStack(memory)) {
    ::munmap(memory, kSignalStackSize);
    return false;
  }
  t_hasStack = true;
  return true;
}

}  // namespace plat
