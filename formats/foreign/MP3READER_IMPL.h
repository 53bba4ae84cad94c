// MP3READER_IMPL: one open MPEG audio file, decoded to 16-bit interleaved PCM by
// libmpg123 on a thread of the reader's own.
//
// The caller posts one request at a time (a read, a seek or the close) and waits for
// the thread to answer it. The open finds the first audio frame after any ID3v2 tag,
// scans the whole file once for libmpg123's frame index, and so knows the exact
// length in samples (gapless: the encoder's delay and padding are left out, as the
// LAME tag gives them) and seeks to any sample frame, constant or variable bit rate.
//
// Error codes are those of MP3RW_IMPL (MP3RW_IMPL::GetErrorText).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct mpg123_handle_struct;
class MP3RW_IMPL;
struct Mp3BufferedInput;

class MP3READER_IMPL {
 public:
  /// The reader's states.
  enum State : int32_t {
    kStarting = 0,
    kReady = 1,
    kReadRequested = 2,
    kSeekRequested = 3,
    kCloseRequested = 4,
    kOpenFailed = 5,
    kThreadEnded = 6
  };

  /// A reader of the native `path`, not started. `anyLayer` lets Layer I and II streams
  /// through; otherwise only Layer III opens.
  MP3READER_IMPL(MP3RW_IMPL* owner, std::string path, bool anyLayer);
  /// Closes the reader when it was not closed.
  virtual ~MP3READER_IMPL();
  MP3READER_IMPL(const MP3READER_IMPL&) = delete;
  MP3READER_IMPL& operator=(const MP3READER_IMPL&) = delete;

  /// Starts the thread and waits for the open; false when it failed (GetLastError).
  bool Start();

  virtual int32_t GetSampleRate();
  virtual int32_t GetChannels();
  /// Always 2.
  virtual int32_t GetBytesPerSample();
  /// Always 0.
  virtual int32_t GetFormatFlags();
  /// The first frame's bit rate in bits per second.
  virtual int32_t GetBitRate();
  /// Interleaved samples of the whole file (frames x channels).
  virtual int64_t GetLengthInSamples();
  virtual int32_t GetLastError();
  /// Moves to sample frame `position`; false past the end or on a failure.
  virtual bool Seek(int64_t position);
  /// Up to `count` interleaved samples (no more than `bufferBytes` / 2) from the
  /// current position; fewer at the end of the file. A decode failure ends the read
  /// with the samples decoded before it and sets error 11.
  virtual int32_t Read(int32_t count, void* buffer, int32_t bufferBytes);
  /// Ends the thread and closes the file; true when the thread closed it.
  virtual bool Close();

  /// The MPEG layer (1 to 3) of the first frame.
  int32_t GetLayer() const { return m_layer; }
  /// Byte offset of the first audio frame in the file.
  int64_t GetFirstFrameOffset() const { return m_firstFrameOffset; }
  int32_t GetState();

 private:
  void ThreadMain();
  bool OpenStream();
  int32_t ReadOnThread(int16_t* buffer, int32_t count);
  bool SeekOnThread(int64_t position);
  bool CloseStream();
  /// Waits until the thread is ready (or ended); false when the open failed.
  bool WaitUntilReady(std::unique_lock<std::mutex>& lock);

  MP3RW_IMPL* m_owner;
  std::string m_path;
  bool m_anyLayer;
  mpg123_handle_struct* m_handle = nullptr;
  int m_fd = -1;
  // The decoder reads the file through a buffer of its own: its frame-sized reads
  // would otherwise each be a call into the system, twice per frame.
  std::unique_ptr<Mp3BufferedInput> m_input;

  // Set by the open, read-only afterwards.
  int32_t m_rate = 0;
  int32_t m_channels = 0;
  int32_t m_bitRate = 0;
  int32_t m_layer = 0;
  int64_t m_frames = 0;
  int64_t m_firstFrameOffset = 0;
  // The reader thread's own.
  int64_t m_positionSamples = 0;  // interleaved samples delivered since the start
  bool m_formatBroken = false;

  std::mutex m_lock;
  std::condition_variable m_requestEvent;
  std::condition_variable m_doneEvent;
  int32_t m_state = kStarting;
  int32_t m_error = 0;
  int32_t m_requestCount = 0;
  int16_t* m_requestBuffer = nullptr;
  int32_t m_readResult = 0;
  int64_t m_seekPosition = 0;
  bool m_seekResult = false;
  bool m_closeResult = false;
  bool m_closed = false;
  std::thread m_thread;
};
