/*
 * Decodes movie frames on one background thread that holds at most one job. Schedule fills the job
 * fields and clears m_idle; Run takes them, copies the decoded frame to the destination, reports
 * through the optional DecodeDone and sets m_idle again. One mutex guards the fields, and one
 * condition variable carries both the new-job and the idle signal.
 */
#include "formats/foreign/QuicktimeDecodeThread.h"

#include <chrono>
#include <cstring>

#include "base/Log.h"
#include "formats/foreign/QuickTimeFile.h"

// The thread starts at once, so m_thread must be initialised after the members that Run uses.
QuicktimeDecodeThread::QuicktimeDecodeThread() : m_thread([this] { Run(); }) {}

QuicktimeDecodeThread::~QuicktimeDecodeThread() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stop = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

std::shared_ptr<QuicktimeDecodeThread> QuicktimeDecodeThread::Instance() {
  static std::mutex lock;
  static std::shared_ptr<QuicktimeDecodeThread> thread;
  std::lock_guard<std::mutex> hold(lock);
  if (!thread) thread = std::make_shared<QuicktimeDecodeThread>();
  return thread;
}

bool QuicktimeDecodeThread::Schedule(QuickTimeFile* file, int32_t frame, uint8_t* destination, int32_t pitch,
                                     int32_t width, int32_t height, bool keep10Bit, DecodeDone* done) {
  if (file == nullptr || destination == nullptr || pitch <= 0 || width <= 0 || height <= 0) {
    LogMessage("SERIOUS error = invalid parameters for DecodeThread: resetting");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // There is no queue: a busy thread refuses the job, and the caller can try again, for instance
    // after WaitIdle.
    if (!m_idle) return false;
    m_idle = false;
    m_file = file;
    m_frame = frame;
    m_destination = destination;
    m_pitch = pitch;
    m_width = width;
    m_height = height;
    m_keep10Bit = keep10Bit;
    m_done = done;
  }
  m_changed.notify_all();
  return true;
}

bool QuicktimeDecodeThread::WaitIdle(int ms) {
  std::unique_lock<std::mutex> hold(m_lock);
  return m_changed.wait_for(hold, std::chrono::milliseconds(ms), [this] { return m_idle; });
}

void QuicktimeDecodeThread::Run() {
  std::unique_lock<std::mutex> hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [this] { return m_stop || !m_idle; });
    if (m_stop) return;
    QuickTimeFile* file = m_file;
    const int32_t frame = m_frame;
    uint8_t* destination = m_destination;
    // The frame is copied as one block, so the pitch must equal that of the exported frame: 3840 x
    // 1080 is 4147200 bytes.
    const size_t bytes = size_t(m_pitch) * size_t(m_height);
    const bool keep10Bit = m_keep10Bit;
    DecodeDone* done = m_done;
    hold.unlock();
    // The job runs outside the lock; its source does not touch the file meanwhile.
    const uint8_t* source = file->ExportFrameFromMovieToBuffer(unsigned(frame), keep10Bit);
    if (source != nullptr) std::memcpy(destination, source, bytes);
    // Held from here to the next wait, so a Schedule call from a waiter that done has woken cannot
    // still see this job as running.
    hold.lock();
    if (done != nullptr) {
      std::lock_guard<std::mutex> mark(done->lock);
      done->set = true;
      done->ok = source != nullptr;
      done->changed.notify_all();
    }
    ++m_jobsDone;
    m_file = nullptr;
    m_destination = nullptr;
    m_done = nullptr;
    m_idle = true;
    m_changed.notify_all();
  }
}
