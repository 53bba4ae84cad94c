// QuicktimeDecodeThread: the one worker that decodes the next frame of a QuickTime
// source ahead of time, while the caller uses the current one.
//
// A source schedules one job at a time (refused while another job runs or waits) and
// waits until the thread is idle before it touches its file again, so the file is never
// used by two threads at once. A job whose frame cannot be had reports failure, and
// its destination is not taken for the frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class QuickTimeFile;

/// Set by the decode thread when a job ends.
struct DecodeDone {
  std::mutex lock;
  std::condition_variable changed;
  bool set = false;
  bool ok = false;
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    set = false;
    ok = false;
  }
  bool IsSet() {
    std::lock_guard<std::mutex> hold(lock);
    return set;
  }
};

class QuicktimeDecodeThread {
 public:
  QuicktimeDecodeThread();
  ~QuicktimeDecodeThread();
  QuicktimeDecodeThread(const QuicktimeDecodeThread&) = delete;
  QuicktimeDecodeThread& operator=(const QuicktimeDecodeThread&) = delete;

  const char* GetClassName() const { return "QuicktimeDecodeThread"; }
  /// The process-wide thread, made on first use.
  static std::shared_ptr<QuicktimeDecodeThread> Instance();

  /// Queues the decode of `frame` of `file` into `destination`; false while busy or
  /// when a parameter is missing (logged).
  bool Schedule(QuickTimeFile* file, int32_t frame, uint8_t* destination, int32_t pitch, int32_t width,
                int32_t height, bool keep10Bit, DecodeDone* done);
  /// Waits up to `ms` for no job to be scheduled; true when idle.
  bool WaitIdle(int ms);
  int64_t JobsDone() const { return m_jobsDone; }

 private:
  void Run();

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_idle = true;
  bool m_stop = false;
  QuickTimeFile* m_file = nullptr;
  int32_t m_frame = 0;
  uint8_t* m_destination = nullptr;
  int32_t m_pitch = 0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_keep10Bit = false;
  DecodeDone* m_done = nullptr;
  int64_t m_jobsDone = 0;
  std::thread m_thread;
};
