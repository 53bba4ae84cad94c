// EffectsThread: one processing thread of the effects manager. It sleeps until the
// bridge signals a block, runs its effects on it in list order and takes part in the
// manager's block synchronisation. It never waits on a lock: when its list is being
// changed it leaves the block to the effects' own dry channels and only reports in.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Ptr.h"
#include "base/VObject.h"
#include "effects/Effect.h"

class Effects;
class SoftwareAudioBridge;

class EffectsThread : public VObject {
 public:
  /// Threshold of the late-block report: the block period at 48 kHz plus 4 ms.
  static int64_t MissedThresholdMs(int32_t blockSize) { return blockSize / 48 + 4; }

  /// How the worker waits for a block once the blocks come at a steady pace.
  enum class BlockWake {
    kOnSignal,   ///< sleeps until the block is signalled
    kEarly,      ///< wakes kEarlyNs before the block is due and sleeps on for it, so
                 ///< that its processor has just been awake when the block comes
    kEarlySpin,  ///< wakes as kEarly and spins for the block (at most kEarlyNs past it)
  };
  static constexpr int64_t kEarlyNs = 150000;

  /// `realTime`: the worker asks for SCHED_FIFO (and runs at normal priority where it
  /// is refused).
  EffectsThread(SoftwareAudioBridge& bridge, Effects& owner, int32_t index, bool realTime = true,
                BlockWake wake = BlockWake::kOnSignal);
  /// Stops the worker and waits at most 5 s for it.
  ~EffectsThread() override;
  const char* GetClassName() const override { return "EffectsThread"; }

  /// Inserts before the first effect with handle -1 (position -1), else appends.
  bool AddEffect(const Ptr<Effect>& effect, int32_t position);
  /// Puts `effects` at the end of the list in their order (they must be on this thread).
  void Reorder(const std::vector<Effect*>& effects);
  bool RemoveEffect(int32_t handle);
  Effect* FindEffect(int32_t handle);
  int32_t GetNumEffects();
  /// Whether the list holds an effect, without the lock.
  bool HasEffects() const { return m_count.load(std::memory_order_acquire) > 0; }
  std::vector<Ptr<Effect>> GetEffects();
  void SetBlockSize();
  int32_t GetIndex() const { return m_index; }
  /// Load in percent over `elapsed` 100 ns units of wall time, from the worker's CPU clock.
  void MeasureLoad(int64_t elapsed);
  float GetLoad() const { return m_load.load(); }
  void SetLoadForTest(float load) { m_load.store(load); }
  /// Blocks this worker took part in.
  uint64_t GetBlocks() const { return m_blocks.load(); }
  /// Computes a load from two CPU-time readings in 100 ns units, as MeasureLoad does.
  static float LoadFrom(uint64_t previous, uint64_t now, int64_t elapsed, int32_t cores);

 private:
  void Run();
  void ProcessBlock();

  SoftwareAudioBridge& m_bridge;
  Effects& m_owner;
  const int32_t m_index;
  const bool m_realTime;
  const BlockWake m_wake;
  KriticalSection m_lock;
  std::vector<Ptr<Effect>> m_effects;
  std::atomic<int32_t> m_count{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_ended{false};
  std::thread m_worker;
  std::atomic<uint64_t> m_cpuClock{0};  // clockid_t of the worker, once it runs
  std::atomic<bool> m_haveClock{false};
  uint64_t m_previousCpu = 0;
  std::atomic<float> m_load{0.0f};
  std::atomic<uint64_t> m_blocks{0};
};
