/*
 * Passes frame pointers from a producer to one writer through a ring: queue_buffer advances m_in,
 * FillBuffer advances m_out, and equal indices mean empty. End state, stream time and the lent
 * status belong to the stream lock, the entries and the format to the ring lock. FillBuffer alone
 * takes both, stream lock first, so the order cannot invert.
 */
#include "formats/foreign/VIDSRCSTREAM.h"

#include <algorithm>
#include <cstring>

#include "base/DebugFlags.h"
#include "base/Log.h"

namespace {

/// Bytes of a bottom-up DIB of the header's picture: rows padded to 4 bytes.
int32_t VideoQueueDibSize(const ExportBitmapHeader& h) {
  // 322 pixels of 24 bits are 7,728 bits: (7,728 + 31) / 32 = 242 words, or 968 bytes for 966
  // bytes of pixels.
  const int64_t row = (int64_t(h.width) * h.bitCount + 31) / 32 * 4;
  return int32_t(row * (h.height < 0 ? -int64_t(h.height) : int64_t(h.height)));
}

}  // namespace

VIDSRCSTREAM::VIDSRCSTREAM() {
  m_header.sizeImage = VideoQueueDibSize(m_header);
  LogMessage("Bitmap size %d", m_header.sizeImage);
}

VIDSRCSTREAM::~VIDSRCSTREAM() { LogMessage("Destroying source stream"); }

void VIDSRCSTREAM::GetFormat(ExportBitmapHeader* header) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  if (header != nullptr) *header = m_header;
}

// The header is stored as given; sizeImage is computed only for the default format in the
// constructor, so the caller fills it in.
void VIDSRCSTREAM::SetFormat(const ExportBitmapHeader& header) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  m_header = header;
}

void VIDSRCSTREAM::SetFrameTime(int64_t duration) {
  std::lock_guard<std::mutex> hold(m_ringLock);
  m_frameDuration = duration;
}

int64_t VIDSRCSTREAM::GetFrameTime() {
  std::lock_guard<std::mutex> hold(m_ringLock);
  return m_frameDuration;
}

int32_t VIDSRCSTREAM::queue_buffer(const uint8_t* buffer, std::atomic<uint8_t>* status, int32_t length) {
  {
    std::lock_guard<std::mutex> hold(m_ringLock);
    if (buffer == nullptr) LogMessage("VideoExportDirectShowFilter::queue_buffer: ending: Nulld buf = %d", m_in);
    // One slot stays free, since a completely filled ring would look empty. With m_in at 19 and
    // m_out at 0, next wraps to 0 and the entry is refused before its status is touched.
    const int32_t next = m_in + 1 == kRingEntries ? 0 : m_in + 1;
    if (next == m_out) return kRingFull;
    // Set under the ring lock, before m_in makes the entry visible, so kWritten cannot come first.
    // Nothing in this class clears the bits again.
    if (status != nullptr) status->fetch_or(kQueued, std::memory_order_acq_rel);
    m_frames[m_in] = buffer;
    m_frameLengths[m_in] = length;
    m_status[m_in] = status;
    debugflags::AviExportVideo.Debug("Vid: Queue buffer: %d add %p", m_in, static_cast<const void*>(buffer));
    m_in = next;
  }
  m_dataEvent.Set();
  return 0;
}

// Can block for as long as FillBuffer waits for a frame.
bool VIDSRCSTREAM::IsActive() {
  std::lock_guard<std::mutex> hold(m_streamLock);
  return !m_ended;
}

void VIDSRCSTREAM::OnThreadCreate() {
  std::lock_guard<std::mutex> hold(m_streamLock);
  m_streamTime = 0;
}

int32_t VIDSRCSTREAM::QueuedCount() {
  std::lock_guard<std::mutex> hold(m_ringLock);
  // Adding the ring size keeps the difference positive after a wrap: in 2, out 18 gives 4. A
  // queued end marker counts too.
  return (m_in - m_out + kRingEntries) % kRingEntries;
}

void VIDSRCSTREAM::Cancel() {
  // The flag is stored before the signal, so the woken writer sees it. No lock is taken, because a
  // waiting FillBuffer holds the stream lock.
  m_cancelled.store(true);
  m_dataEvent.Set();
}

int32_t VIDSRCSTREAM::FillBuffer(ExportSample& sample) {
  std::lock_guard<std::mutex> stream(m_streamLock);
  if (m_ended) return kExportStreamEnded;
  const uint8_t* frame = nullptr;
  int32_t length = 0;
  std::atomic<uint8_t>* status = nullptr;
  int64_t duration = 0;
  for (;;) {
    // Tested before the ring, so a cancel leaves frames that are still queued unwritten.
    if (m_cancelled.load()) {
      m_ended = true;
      return kExportStreamEnded;
    }
    {
      std::lock_guard<std::mutex> ring(m_ringLock);
      debugflags::AviExportVideo.Debug("Vloop 1... out:%d in %d, frames_[out_] = %p", m_out, m_in,
                                       static_cast<const void*>(m_frames[m_out]));
      if (m_in != m_out) {
        frame = m_frames[m_out];
        length = m_frameLengths[m_out];
        status = m_status[m_out];
        duration = m_frameDuration;
        if (frame == nullptr) {
          // The end marker stays in the ring.
          LogMessage("2:Stream ended: out = %d", m_out);
          m_ended = true;
          return kExportStreamEnded;
        }
        debugflags::AviExportVideo.Debug("Write buffer %d [%d] %p %d", m_out, m_in, static_cast<const void*>(frame),
                                         length);
        // The slot may be refilled from here on, so the entry was copied to locals first. The
        // frame's bytes stay reserved by its status, not by the slot.
        m_out = m_out + 1 == kRingEntries ? 0 : m_out + 1;
        debugflags::AviExportVideo.Debug("out now %d", m_out);
        break;
      }
    }
    debugflags::AviExportVideo.Debug("Vloop 2a...");
    m_dataEvent.Wait(500);
    debugflags::AviExportVideo.Debug("Vloop 2b...");
  }
  if (sample.data != nullptr) {
    // A negative length is raised to 0; as a size_t it would become a huge count.
    const int32_t n = std::max(0, std::min(sample.size, length));
    std::memcpy(sample.data, frame, size_t(n));
    if (status != nullptr) status->fetch_or(kWritten, std::memory_order_acq_rel);
  } else {
    // Lent until ReleaseSample: the sink keeps its hands off while the status is kQueued.
    sample.data = const_cast<uint8_t*>(frame);
    sample.size = length;
    sample.actualLength = length;
    // Only one lent frame is remembered, so ReleaseSample must come before the next FillBuffer
    // that lends.
    m_lent = status;
  }
  sample.start = m_streamTime;
  m_streamTime += duration;
  sample.end = m_streamTime;
  sample.syncPoint = true;
  return kExportSampleFilled;
}

// Takes the status out under the lock, so a second call, or one after a copied frame, does
// nothing.
void VIDSRCSTREAM::ReleaseSample() {
  std::atomic<uint8_t>* status = nullptr;
  {
    std::lock_guard<std::mutex> stream(m_streamLock);
    status = m_lent;
    m_lent = nullptr;
  }
  if (status != nullptr) status->fetch_or(kWritten, std::memory_order_acq_rel);
}
