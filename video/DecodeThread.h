// DecodeThread: the one thread of the process that decodes the next frame of a
// compressed file while the current one is shown.
//
// A source schedules one job at a time; the thread runs it and sets the job's
// completion event. The job holds the memory it reads and writes, so a source may go
// while its job still runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/DynamicBuffer.h"
#include "base/PausableAutoThread.h"
#include "base/Ptr.h"
#include "base/RunningStatistics.h"
#include "base/SyncEvent.h"

class VDecompressor;

/// Memory a decode job reads from and writes into, with its completion event.
struct DecodeAheadState {
  DynamicBuffer compressed[2];  // used in turn
  std::vector<uint8_t> decoded;
  SyncEvent done{false};
  std::atomic<bool> succeeded{false};
};

struct DecodeJob {
  Ptr<VDecompressor> decompressor;
  std::shared_ptr<DecodeAheadState> state;
  int32_t source = 0;  // which compressed buffer of the state
  int32_t size = 0;
  int32_t pitch = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frame = 0;
};

class DecodeThread : public PausableAutoThread {
 public:
  DecodeThread();
  ~DecodeThread() override;

  /// The process's thread, made and started by its first user.
  static DecodeThread& Shared();

  /// Takes the job; false when a job is still running.
  bool Schedule(const DecodeJob& job);
  bool IsIdle() { return m_idle.IsSet(); }
  bool WaitIdle(uint32_t ms) { return m_idle.Wait(ms); }

 protected:
  void DoWork() override;
  uint32_t GetWorkInterval() override { return 1000; }

 private:
  std::mutex m_lock;
  SyncEvent m_idle{false};
  DecodeJob m_job;
  bool m_hasJob = false;
  RunningStatistics m_times;  // the thread's own
};
