// DebugEmptyerThread: the writer thread of the log ring (see LogRing.h).
//
// Every 200 ms, or when woken, it drains the ring to the debugger channel and the
// debug log; after ten quiet passes it flushes the debug log, so output reaches the
// disk in batches, at the latest about two seconds after the last line of a burst.
#pragma once

#include <cstdint>

#include "base/PausableAutoThread.h"

class DebugEmptyerThread : public PausableAutoThread {
 public:
  DebugEmptyerThread();
  ~DebugEmptyerThread() override;

  /// Drains the ring up to its current end (on the calling thread); with
  /// `stopWhenAsked`, gives up early once the thread is being stopped.
  void Flush(bool stopWhenAsked = false);
  /// Stops the thread and drains the ring twice on the calling thread.
  void StopAndFlush();
  /// Asks the loop to drain now instead of at its next interval.
  void WakeToDrain() { Wake(); }

 protected:
  void DoWork() override { Run(); }
  uint32_t GetWorkInterval() override { return 200; }
  uint32_t GetPausedInterval() override { return 1000; }

 private:
  void Run();

  // Written only by the drain, which is serialised by the ring's drain lock.
  bool m_dirty = false;
  uint32_t m_quietPasses = 0;
};
