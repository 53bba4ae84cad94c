/*
 * Decodes one MPEG audio file to 16-bit interleaved PCM on a dedicated thread that owns the
 * libmpg123 handle. Start launches the thread and waits while it opens and scans the file. Seek
 * and Read then fill the request fields, change m_state under m_lock and sleep until the thread
 * sets it back to kReady. Start must come before any request, and Close, or the destructor, ends
 * the thread and releases the file.
 */
#include "formats/foreign/MP3READER_IMPL.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "formats/foreign/MP3RW_IMPL.h"

namespace {

// libmpg123 needs no set-up since 1.27; older libraries want mpg123_init once.
void InitialiseMpg123Once() {
  static const int done = [] {
    mpg123_init();
    return 0;
  }();
  (void)done;
}

}  // namespace

/// The file as libmpg123 reads it: positioned reads served from a 64 kB buffer.
struct Mp3BufferedInput {
  static constexpr size_t kBufferBytes = 65536;
  int fd = -1;
  int64_t position = 0;    // where the decoder reads next
  int64_t bufferAt = 0;    // file offset of buffer[0]
  size_t buffered = 0;     // bytes valid in the buffer
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);

  // Loops because a request may straddle the end of the buffer. A short count means the end of the
  // file, or an error after some bytes; -1 is returned when the error comes before the first byte.
  static mpg123_ssize_t Read(void* handle, void* destination, size_t bytes) {
    auto* in = static_cast<Mp3BufferedInput*>(handle);
    auto* to = static_cast<uint8_t*>(destination);
    size_t total = 0;
    while (total < bytes) {
      const int64_t end = in->bufferAt + int64_t(in->buffered);
      if (in->position >= in->bufferAt && in->position < end) {
        const size_t n = std::min(bytes - total, size_t(end - in->position));
        std::memcpy(to + total, in->buffer.data() + (in->position - in->bufferAt), n);
        total += n;
        in->position += int64_t(n);
        continue;
      }
      // A long read goes straight to the caller; a short one fills the buffer first.
      const bool direct = bytes - total >= kBufferBytes;
      const ssize_t got = direct ? ::pread(in->fd, to + total, bytes - total, off_t(in->position))
                                 : ::pread(in->fd, in->buffer.data(), kBufferBytes, off_t(in->position));
      if (got < 0) {
        if (errno == EINTR) continue;
        return total > 0 ? mpg123_ssize_t(total) : -1;
      }
      if (got == 0) break;
      // A direct read leaves the buffer and its file range valid; a buffered one goes round the
      // loop again to be copied out.
      if (direct) {
        total += size_t(got);
        in->position += got;
      } else {
        in->bufferAt = in->position;
        in->buffered = size_t(got);
      }
    }
    return mpg123_ssize_t(total);
  }

  // Moves the position alone: pread takes its offset from there, and a target still inside the
  // buffered range needs no new read. A position past the end is accepted and reads as end of
  // file.
  static off_t Seek(void* handle, off_t offset, int whence) {
    auto* in = static_cast<Mp3BufferedInput*>(handle);
    int64_t base = 0;
    if (whence == SEEK_CUR) {
      base = in->position;
    } else if (whence == SEEK_END) {
      struct stat status {};
      if (::fstat(in->fd, &status) != 0) return -1;
      base = status.st_size;
    } else if (whence != SEEK_SET) {
      return -1;
    }
    const int64_t target = base + int64_t(offset);
    if (target < 0) return -1;
    in->position = target;
    return off_t(target);
  }
};

MP3READER_IMPL::MP3READER_IMPL(MP3RW_IMPL* owner, std::string path, bool anyLayer)
    : m_owner(owner), m_path(std::move(path)), m_anyLayer(anyLayer) {}

MP3READER_IMPL::~MP3READER_IMPL() {
  if (!m_closed) Close();
}

// Returns once OpenStream has finished, so the whole file has been scanned by then. When no thread
// could be made, m_closed is set so that Close and the destructor do not wait for a state change
// that would never come.
bool MP3READER_IMPL::Start() {
  try {
    m_thread = std::thread([this] { ThreadMain(); });
  } catch (...) {
    m_closed = true;
    return false;
  }
  std::unique_lock<std::mutex> lock(m_lock);
  m_doneEvent.wait(lock, [this] { return m_state != kStarting; });
  return m_state == kReady;
}

int32_t MP3READER_IMPL::GetState() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

// No lock is needed for the stream values: OpenStream writes them before the state leaves
// kStarting, and Start sees that change under the lock. They read 0 after a failed open.
int32_t MP3READER_IMPL::GetSampleRate() { return m_rate; }
int32_t MP3READER_IMPL::GetChannels() { return m_channels; }
int32_t MP3READER_IMPL::GetBytesPerSample() { return 2; }
int32_t MP3READER_IMPL::GetFormatFlags() { return 0; }
int32_t MP3READER_IMPL::GetBitRate() { return m_bitRate; }
int64_t MP3READER_IMPL::GetLengthInSamples() { return m_frames * m_channels; }

int32_t MP3READER_IMPL::GetLastError() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_error;
}

// The two end states must stop the wait as well, or a call on a reader that failed to open or was
// closed would sleep for good.
bool MP3READER_IMPL::WaitUntilReady(std::unique_lock<std::mutex>& lock) {
  m_doneEvent.wait(lock, [this] { return m_state == kReady || m_state == kThreadEnded || m_state == kOpenFailed; });
  return m_state == kReady;
}

// Positions are sample frames here, while Read counts interleaved samples. The first wait lets an
// earlier request finish, the second waits for the answer to this one.
bool MP3READER_IMPL::Seek(int64_t position) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (!WaitUntilReady(lock)) return false;
  m_seekPosition = position;
  m_state = kSeekRequested;
  m_requestEvent.notify_one();
  if (!WaitUntilReady(lock)) return false;
  return m_seekResult;
}

// Returns 0 at the end of the file as well as for unusable arguments. The reader thread writes
// straight into the caller's buffer while this call blocks. With `count` 1,000 and `bufferBytes`
// 1,501 the request is cut to 750 samples.
int32_t MP3READER_IMPL::Read(int32_t count, void* buffer, int32_t bufferBytes) {
  if (count <= 0 || buffer == nullptr || bufferBytes < 2) return 0;
  std::unique_lock<std::mutex> lock(m_lock);
  if (!WaitUntilReady(lock)) return 0;
  m_requestCount = std::min(count, bufferBytes / 2);
  m_requestBuffer = static_cast<int16_t*>(buffer);
  m_state = kReadRequested;
  m_requestEvent.notify_one();
  if (!WaitUntilReady(lock)) return 0;
  return m_readResult;
}

// A failed open must be closed too, since its thread still waits for kCloseRequested; the result
// is then false. The lock is released before the join because the thread needs it to leave. A
// second call returns false at once.
bool MP3READER_IMPL::Close() {
  if (m_closed) return false;
  bool ready = false;
  {
    std::unique_lock<std::mutex> lock(m_lock);
    ready = WaitUntilReady(lock);
    m_state = kCloseRequested;
    m_requestEvent.notify_one();
  }
  if (m_thread.joinable()) m_thread.join();
  m_closed = true;
  std::lock_guard<std::mutex> lock(m_lock);
  return ready && m_closeResult;
}

// Every use of the decoder handle happens on this thread. The state keeps the request's value
// while the work runs, so WaitUntilReady holds callers back until the result is stored.
void MP3READER_IMPL::ThreadMain() {
  const bool opened = OpenStream();
  std::unique_lock<std::mutex> lock(m_lock);
  if (!opened) {
    m_state = kOpenFailed;
    m_doneEvent.notify_all();
    m_requestEvent.wait(lock, [this] { return m_state == kCloseRequested; });
    lock.unlock();
    CloseStream();
    lock.lock();
    m_state = kThreadEnded;
    m_doneEvent.notify_all();
    return;
  }
  m_state = kReady;
  m_doneEvent.notify_all();
  for (;;) {
    m_requestEvent.wait(lock, [this] { return m_state != kReady; });
    if (m_state == kCloseRequested) break;
    if (m_state == kReadRequested) {
      // The caller waits while the thread decodes; the buffer stays its own.
      int16_t* buffer = m_requestBuffer;
      const int32_t count = m_requestCount;
      // Unlocked for the work because ReadOnThread takes m_lock itself to record an error, and a
      // std::mutex cannot be locked twice by one thread.
      lock.unlock();
      const int32_t result = ReadOnThread(buffer, count);
      lock.lock();
      m_readResult = result;
    } else if (m_state == kSeekRequested) {
      const int64_t position = m_seekPosition;
      lock.unlock();
      const bool result = SeekOnThread(position);
      lock.lock();
      m_seekResult = result;
    }
    m_state = kReady;
    m_doneEvent.notify_all();
  }
  lock.unlock();
  const bool closed = CloseStream();
  lock.lock();
  m_closeResult = closed;
  m_state = kThreadEnded;
  m_doneEvent.notify_all();
}

// A failure returns with whatever was opened still in place; ThreadMain passes it to CloseStream
// when the close is requested.
bool MP3READER_IMPL::OpenStream() {
  InitialiseMpg123Once();
  const auto fail = [this](int32_t code, const char* why) {
    LogMessage("MP3 reader: %s: %s", m_path.c_str(), why);
    std::lock_guard<std::mutex> lock(m_lock);
    m_error = code;
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_error = 0;
  }
  // Only regular files: a device or pipe would block the reader or never end.
  struct stat status {};
  if (::stat(m_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return fail(MP3RW_IMPL::kCannotOpen, "not a regular file");
  m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0) return fail(MP3RW_IMPL::kCannotOpen, "cannot open the file");

  int result = MPG123_OK;
  m_handle = mpg123_new(nullptr, &result);
  if (m_handle == nullptr) return fail(MP3RW_IMPL::kMemory, "cannot make a decoder");
  mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  // Every rate and channel count the stream has, as 16-bit signed samples only.
  mpg123_format_none(m_handle);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);

  // The handle keeps a pointer to this input, so the input must outlive it. The null clean-up
  // callback leaves the descriptor for CloseStream to close.
  m_input = std::make_unique<Mp3BufferedInput>();
  m_input->fd = m_fd;
  if (mpg123_replace_reader_handle(m_handle, &Mp3BufferedInput::Read, &Mp3BufferedInput::Seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(m_handle, m_input.get()) != MPG123_OK) {
    return fail(MP3RW_IMPL::kCannotOpen, mpg123_strerror(m_handle));
  }
  long rate = 0;
  int channels = 0;
  int encoding = 0;
  if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels < 1 ||
      channels > 2) {
    return fail(MP3RW_IMPL::kBadSyntax, "no MPEG audio frame");
  }
  mpg123_frameinfo info{};
  if (mpg123_info(m_handle, &info) != MPG123_OK) return fail(MP3RW_IMPL::kBadSyntax, "no frame header");
  if (!m_anyLayer && info.layer != 3) return fail(MP3RW_IMPL::kBadSyntax, "not a Layer III stream");
  m_firstFrameOffset = std::max<off_t>(0, mpg123_framepos(m_handle));
  // One pass over the file builds the frame index: exact length and seeks, whatever
  // the bit-rate mode.
  if (mpg123_scan(m_handle) != MPG123_OK) return fail(MP3RW_IMPL::kReadError, mpg123_strerror(m_handle));
  // The length counts PCM sample frames, not MPEG frames. The scan has to come first for it to be
  // exact, and the seek to 0 puts the decoder where m_positionSamples starts.
  const off_t frames = mpg123_length(m_handle);
  if (frames < 0) return fail(MP3RW_IMPL::kBadSyntax, "no length");
  if (mpg123_seek(m_handle, 0, SEEK_SET) < 0) return fail(MP3RW_IMPL::kReadError, mpg123_strerror(m_handle));
  m_rate = int32_t(rate);
  m_channels = channels;
  m_bitRate = info.bitrate > 0 ? int32_t(info.bitrate) * 1000 : 0;
  m_layer = int32_t(info.layer);
  m_frames = int64_t(frames);
  return true;
}

int32_t MP3READER_IMPL::ReadOnThread(int16_t* buffer, int32_t count) {
  // Never past the length the open found, nor on after the stream changed its format
  // (until the next seek): a damaged file gives no more samples than it claims.
  if (m_formatBroken) return 0;
  // With 1,000 stereo frames the file has 2,000 samples; at position 1,900 a request for 512 is
  // cut to 100.
  count = int32_t(std::min<int64_t>(count, std::max<int64_t>(0, m_frames * m_channels - m_positionSamples)));
  int32_t delivered = 0;
  while (delivered < count) {
    size_t done = 0;
    const int result = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(buffer + delivered),
                                   size_t(count - delivered) * 2, &done);
    // Counted before the result is looked at, as a call that ends or fails may still have
    // delivered bytes.
    delivered += int32_t(done / 2);
    if (result == MPG123_DONE) break;
    if (result == MPG123_NEW_FORMAT) {
      long rate = 0;
      int channels = 0;
      int encoding = 0;
      mpg123_getformat(m_handle, &rate, &channels, &encoding);
      if (rate != m_rate || channels != m_channels) {
        // The stream changes format: what follows is not this medium's sound.
        LogMessage("MP3 reader: %s changes format after %lld frames", m_path.c_str(),
                   static_cast<long long>(mpg123_tell(m_handle)));
        std::lock_guard<std::mutex> lock(m_lock);
        m_error = MP3RW_IMPL::kCannotDecodeFrame;
        m_formatBroken = true;
        break;
      }
      continue;
    }
    if (result != MPG123_OK) {
      LogMessage("MP3 reader: %s: %s", m_path.c_str(), mpg123_strerror(m_handle));
      std::lock_guard<std::mutex> lock(m_lock);
      m_error = MP3RW_IMPL::kCannotDecode;
      break;
    }
    if (done == 0) break;
  }
  m_positionSamples += delivered;
  return delivered;
}

bool MP3READER_IMPL::SeekOnThread(int64_t position) {
  // A position equal to m_frames is allowed and makes the next reads return 0; a refused one
  // leaves the decoder where it was.
  if (position < 0 || position > m_frames) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_error = MP3RW_IMPL::kIllegalParameter;
    return false;
  }
  const off_t at = mpg123_seek(m_handle, off_t(position), SEEK_SET);
  std::lock_guard<std::mutex> lock(m_lock);
  if (at < 0) {
    m_error = MP3RW_IMPL::kReadError;
    m_positionSamples = m_frames * m_channels;  // reads answer nothing until a seek lands
    return false;
  }
  m_positionSamples = int64_t(at) * m_channels;
  m_formatBroken = false;
  m_error = 0;
  return true;
}

// Copes with a partly opened stream, and answers true when there was no handle. m_input goes after
// the handle that refers to it.
bool MP3READER_IMPL::CloseStream() {
  bool closed = true;
  if (m_handle != nullptr) {
    closed = mpg123_close(m_handle) == MPG123_OK;
    mpg123_delete(m_handle);
    m_handle = nullptr;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  m_input.reset();
  return closed;
}
