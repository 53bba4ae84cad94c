/*
 * Runs one decode at a time in the background. Schedule stores a job and clears the idle event
 * under the lock; DoWork copies the job, decodes with the lock released, then publishes the
 * outcome and sets idle again, which lets the next Schedule succeed.
 */
#include "video/DecodeThread.h"

#include "base/DebugFlags.h"
#include "base/Log.h"
#include "base/PerformanceTimer.h"
#include "video/VCompressor.h"

// The event is built clear, and Schedule refuses work while it is clear, so it has to be set
// before the first job.
DecodeThread::DecodeThread() : PausableAutoThread("DecodeThread", 0) { m_idle.Set(); }

DecodeThread::~DecodeThread() { Stop(); }

DecodeThread& DecodeThread::Shared() {
  static DecodeThread* thread = [] {
    // Lives to the end of the process: sources of any lifetime may use it.
    DecodeThread* t = new DecodeThread();
    t->Start();
    return t;
  }();
  return *thread;
}

bool DecodeThread::Schedule(const DecodeJob& job) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_idle.IsSet()) return false;
  m_idle.Reset();
  m_job = job;
  m_hasJob = true;
  Wake();
  return true;
}

void DecodeThread::DoWork() {
  DecodeJob job;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_idle.IsSet() || !m_hasJob) return;
    // The copy's shared_ptr keeps the buffers alive through the decode, and a Schedule call
    // meanwhile returns false at once instead of blocking.
    job = m_job;
  }
  const bool valid = job.decompressor && job.state && job.size > 0 && job.pitch > 0 && job.width > 0 &&
                     job.height > 0 && job.source >= 0 && job.source < 2 &&
                     job.state->compressed[job.source].GetCapacity() >= job.size &&
                     job.state->decoded.size() >= std::size_t(job.pitch) * std::size_t(job.height);
  bool ok = false;
  if (!valid) {
    LogMessage("SERIOUS error = invalid parameters for DecodeThread: resetting");
  } else {
    PerformanceTimer timer;
    ok = job.decompressor->Decompress(job.state->compressed[job.source].GetData(), job.size, job.state->decoded.data(),
                                      job.pitch, job.width, job.height);
    m_times.Add(int32_t(timer.ElapsedMilliseconds()));
    if (debugflags::CompressedVideoTiming.IsOn())
      LogMessage("ASYNC %d JDEcode Time %d avg: %d %d max %d ", job.frame, m_times.GetLast(), m_times.GetAverage(),
                 m_times.GetSmoothed(), m_times.GetMaximum());
  }
  std::lock_guard<std::mutex> hold(m_lock);
  if (job.state) {
    // Stored before the event is set, so a woken waiter reads this job's outcome. A rejected job
    // also arrives here, with false, and still releases its waiter.
    job.state->succeeded.store(ok);
    job.state->done.Set();
  }
  m_job = DecodeJob();
  m_hasJob = false;
  m_idle.Set();
}
