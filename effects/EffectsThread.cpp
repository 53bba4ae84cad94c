/*
 * Runs one worker that sleeps on its bridge event, processes its effects in list order for each
 * block handed over, and reports the block done through the owner. The list is shared with the
 * threads that edit it under m_lock; the worker only tries that lock, so an edit may cost its
 * effects a block but never makes the worker wait. Workers are numbered from 1, their bridge
 * events from 0. The load is measured from outside, through the CPU clock the worker publishes
 * when it starts.
 */
#include "effects/EffectsThread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "base/AutoLockCS.h"
#include "base/DebugFlags.h"
#include "base/Log.h"
#include "effects/Effects.h"
#include "engines/SoftwareAudioBridge.h"

namespace {
// Shared by all workers, so the gap checked in ProcessBlock is the time since any of them last
// woke; -1 means none has yet.
std::atomic<int64_t> g_previousBlockMs{-1};
int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

EffectsThread::EffectsThread(SoftwareAudioBridge& bridge, Effects& owner, int32_t index, bool realTime,
                             BlockWake wake)
    : m_bridge(bridge), m_owner(owner), m_index(index), m_realTime(realTime), m_wake(wake) {
  m_worker = std::thread([this] { Run(); });
}

EffectsThread::~EffectsThread() {
  // Set before the event is stopped, so that the worker, once woken, finds the flag and leaves its
  // loop.
  m_stop.store(true);
  if (BridgeThreadEvent* event = m_bridge.GetThreadEvent(m_index - 1)) event->Stop();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // std::thread has no join with a time limit, so the end is polled through m_ended, which Run
  // sets as its last step.
  while (!m_ended.load() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (m_ended.load()) {
    m_worker.join();
  } else {
    LogMessage("EffectsThread[%d]: the worker did not end within 5 s and is left", m_index);
    m_worker.detach();
  }
  if (BridgeThreadEvent* event = m_bridge.GetThreadEvent(m_index - 1)) event->Restart();
  AutoLockCS lock(m_lock);
  m_effects.clear();
  m_count.store(0);
}

void EffectsThread::Run() {
  pthread_setname_np(pthread_self(), "EffectsThread");
  if (m_realTime) {
    sched_param param{};
    // On Linux the highest FIFO priority is 99, which gives 89 and leaves ten levels above the
    // workers.
    param.sched_priority = std::max(1, sched_get_priority_max(SCHED_FIFO) - 10);
    // Without the right to real-time scheduling the thread runs at normal priority.
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
  }
  clockid_t clock;
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
    m_cpuClock.store(uint64_t(clock));
    // Set after the clock id, so a MeasureLoad on another thread that sees the flag also sees a
    // valid id.
    m_haveClock.store(true);
  }
  BridgeThreadEvent* event = m_bridge.GetThreadEvent(m_index - 1);
  // From 0, so that a block signalled before this thread got here is still seen; a
  // wake-up with no block with the effects does nothing.
  uint32_t seen = 0;
  int64_t lastHandOver = 0;
  int64_t interval = 0;  // between the last two blocks this worker had, when steady
  while (event != nullptr && !m_stop.load(std::memory_order_acquire)) {
    uint32_t now = seen;
    if (m_wake != BlockWake::kOnSignal && interval > 0) {
      // A processor woken from idle can take far longer to run the worker than the
      // block itself takes: be awake shortly before the block that is due.
      const int64_t due = lastHandOver + interval;
      if (due - kEarlyNs > SteadyNowNs()) now = event->WaitUntil(seen, due - kEarlyNs);
      // Spins only until kEarlyNs past the due time. If the block is later still, the plain wait
      // below takes over, so a stopped stream does not keep a processor busy.
      if (now == seen && m_wake == BlockWake::kEarlySpin) now = event->SpinUntil(seen, due + kEarlyNs);
    }
    if (now == seen) now = event->Wait(seen);
    seen = now;
    if (m_stop.load(std::memory_order_acquire) || event->IsStopped()) break;
    const int64_t handed = m_bridge.GetLastHandOverNs();
    const int64_t gap = handed - lastHandOver;
    // Only a plausible period is trusted for the next wait. Hand-overs at 100 ms and 121 ms give
    // 21 ms, if that is at least 4 * kEarlyNs, so the next is due at 142 ms. A gap of 80 ms counts
    // as a pause and gives 0, and the next wait is the plain one.
    interval = lastHandOver > 0 && gap >= 4 * kEarlyNs && gap <= 50000000 ? gap : 0;
    lastHandOver = handed;
    ProcessBlock();
  }
  m_ended.store(true);
}

void EffectsThread::ProcessBlock() {
  if (debugflags::AudioBridge.IsOn()) {
    const int64_t now = NowMs();
    const int64_t previous = g_previousBlockMs.exchange(now);
    if (previous >= 0 && now - previous > MissedThresholdMs(m_owner.GetBlockSize())) {
      LogMessage("FX Thread[%d]::Interrupt Missed: (time since last= %ld ms", m_index, long(now - previous));
    }
  }
  // A thread left out of the block (it had no effects when the block was handed over)
  // does not report in for it.
  const bool mine = m_index >= 1 && m_index <= 32 && (m_bridge.GetBlockThreadMask() & (1u << (m_index - 1))) != 0;
  // The two masks count differently: worker 3 is bit 2 (0x4) in the bridge's mask but bit 3 (0x8)
  // in HasProcessed. The last test keeps a second wake-up from processing the same block twice.
  if (!m_bridge.IsBlockPending() || !mine || m_owner.HasProcessed(m_index)) {
    sched_yield();
    return;
  }
  m_owner.PreProcess();
  // When the list is being edited the effects miss this block, but PostProcess below still reports
  // the worker, so the block's completion does not depend on the lock.
  if (m_lock.TryLock()) {
    for (const Ptr<Effect>& effect : m_effects) effect->Process();
    m_lock.Unlock();
  }
  m_blocks.fetch_add(1, std::memory_order_relaxed);
  m_owner.PostProcess(m_index);
}

// Position is not an index. With -1 the effect goes before the first one whose handle is -1:
// handles 5, 9, -1 become 5, 9, new, -1. Any other value, or no such effect, appends it.
bool EffectsThread::AddEffect(const Ptr<Effect>& effect, int32_t position) {
  effect->SetThreadIndex(m_index);
  {
    AutoLockCS lock(m_lock);
    auto at = m_effects.end();
    if (position == -1) {
      at = std::find_if(m_effects.begin(), m_effects.end(), [](const Ptr<Effect>& e) { return e->GetHandle() == -1; });
    }
    m_effects.insert(at, effect);
    m_count.store(int32_t(m_effects.size()), std::memory_order_release);
  }
  m_owner.RefreshThreadMask();
  return true;
}

// Moves the named effects to the end in the given order and leaves the rest as they were: A B C D
// with order C, A becomes B D C A. Effects not on this thread are skipped. The count does not
// change, so the thread mask needs no refresh.
void EffectsThread::Reorder(const std::vector<Effect*>& order) {
  AutoLockCS lock(m_lock);
  std::vector<Ptr<Effect>> moved;
  for (Effect* e : order) {
    auto it = std::find_if(m_effects.begin(), m_effects.end(), [e](const Ptr<Effect>& p) { return p.get() == e; });
    if (it == m_effects.end()) continue;
    moved.push_back(*it);
    m_effects.erase(it);
  }
  m_effects.insert(m_effects.end(), moved.begin(), moved.end());
}

bool EffectsThread::RemoveEffect(int32_t handle) {
  Ptr<Effect> gone;  // released after the lock
  {
    AutoLockCS lock(m_lock);
    auto it = std::find_if(m_effects.begin(), m_effects.end(),
                           [handle](const Ptr<Effect>& e) { return e->GetHandle() == handle; });
    if (it == m_effects.end()) return false;
    // This reference keeps the effect alive past the erase; if it is the last one, the destruction
    // happens without the lock and cannot make the worker skip blocks.
    gone = *it;
    m_effects.erase(it);
    m_count.store(int32_t(m_effects.size()), std::memory_order_release);
  }
  m_owner.RefreshThreadMask();
  return true;
}

// The pointer carries no reference and the lock is gone on return, so it is good only while
// something else keeps the effect alive.
Effect* EffectsThread::FindEffect(int32_t handle) {
  AutoLockCS lock(m_lock);
  for (const Ptr<Effect>& e : m_effects) {
    if (e->GetHandle() == handle) return e.get();
  }
  return nullptr;
}

int32_t EffectsThread::GetNumEffects() {
  AutoLockCS lock(m_lock);
  return int32_t(m_effects.size());
}

std::vector<Ptr<Effect>> EffectsThread::GetEffects() {
  AutoLockCS lock(m_lock);
  return m_effects;
}

void EffectsThread::SetBlockSize() {
  // Held for the whole pass, so the worker cannot process an effect whose buffers are being
  // renewed.
  AutoLockCS lock(m_lock);
  for (const Ptr<Effect>& e : m_effects) e->RefreshBuffers();
}

// Percentage of all processors together, with times in 100 ns units: 10,000,000 of CPU time (1 s)
// in 20,000,000 elapsed (2 s) on 4 cores is 12.5. A clock that went backwards gives a negative
// difference, reported as 0.
float EffectsThread::LoadFrom(uint64_t previous, uint64_t now, int64_t elapsed, int32_t cores) {
  if (elapsed <= 0 || cores <= 0) return 0.0f;
  const int64_t delta = int64_t(now - previous);
  const double load = double(delta) * 100.0 / (double(elapsed) * double(cores));
  return load < 0.0 ? 0.0f : float(load);
}

// Leaves the last load in place while the worker has not published its clock or when the clock
// cannot be read.
void EffectsThread::MeasureLoad(int64_t elapsed) {
  if (!m_haveClock.load()) return;
  timespec ts{};
  if (clock_gettime(clockid_t(m_cpuClock.load()), &ts) != 0) return;
  const uint64_t now = uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100ull;
  // hardware_concurrency may return 0 when the number is unknown; LoadFrom would then report no
  // load at all.
  const int32_t cores = int32_t(std::max(1u, std::thread::hardware_concurrency()));
  m_load.store(LoadFrom(m_previousCpu, now, elapsed, cores));
  m_previousCpu = now;
}
