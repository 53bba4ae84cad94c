// BackgroundTaskProgressDisplay: the one progress display of the background task
// manager, handed to every job. It keeps the running job's percentage for the task
// window; texts are not shown and a job cannot be cancelled from it.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/VUI.h"

class BackgroundTaskProgressDisplay : public VProgressDisplay {
 public:
  const char* GetClassName() const override { return "BackgroundTaskProgressDisplay"; }

  /// A new run of `total` units (the text is ignored).
  void Start(int64_t total, const char16_t* message) override;
  /// A new stage of `stepSize` units: the position goes back to 0.
  void BeginStep(const char16_t* text, int64_t stepSize) override;
  void EndStep() override {}
  void SetProgressPosition(int64_t position) override;
  void AdvanceStepProgress(int64_t amount) override;
  void SetProgressText(const char16_t*) override {}
  bool IsCancelRequested() override { return false; }

  uint64_t GetJobTotal() const { return m_total.load(std::memory_order_relaxed); }
  uint64_t GetJobPosition() const { return m_position.load(std::memory_order_relaxed); }
  /// 0..100 (position × 100 / total, truncated; unchanged while the total is 0).
  int32_t GetJobPercentage() const { return m_percentage.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> m_total{0};
  std::atomic<uint64_t> m_position{0};
  std::atomic<int32_t> m_percentage{0};
};
