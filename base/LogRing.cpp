#include "base/LogRing.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/DebugEmptyerThread.h"
#include "base/KriticalSection.h"
#include "base/Log.h"
#include "base/VException.h"
#include "platform/DebugOutput.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"

namespace {

constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kRingMask = kLogRingBytes - 1;
static_assert((kLogRingBytes & kRingMask) == 0, "the ring size is a power of two");

// Process-wide state of the ring. Lock order (docs/locking.md): control, drain,
// listener, ring, then the log lock.
struct RingState {
  KriticalSection control;   // StartDebugBuffering / StopDebugBuffering
  KriticalSection drain;     // the one reader of the ring at a time
  KriticalSection listener;  // the listener and its calls
  KriticalSection ring;      // writers of the ring
  std::atomic<bool> buffered{false};
  char* bytes = nullptr;  // changed only with both drain and ring held
  std::atomic<uint32_t> writePos{0};  // published end of data
  std::atomic<uint32_t> readPos{0};   // first byte not yet emptied
  bool wrapped = false;               // a write has passed the end (ring lock)
  bool wakeSent = false;              // the writer thread was woken for this fill (ring lock)
  std::atomic<uint64_t> droppedPending{0};
  std::atomic<uint64_t> droppedTotal{0};
  DebugEmptyerThread* thread = nullptr;  // set under control and ring; read under either
  DebugListener listenerFn = nullptr;    // listener lock
  uint32_t listenerPos = 0;              // listener lock
  bool listenerFresh = false;            // listener lock
};

RingState& Ring() {
  static RingState* state = new RingState;  // never destroyed: lines may come from exit handlers
  return *state;
}

uint32_t Used(uint32_t write, uint32_t read) { return (write - read) & kRingMask; }

void CopyIn(char* ring, uint32_t at, const char* src, uint32_t n) {
  const uint32_t first = std::min(n, kLogRingBytes - at);
  std::memcpy(ring + at, src, first);
  if (first < n) std::memcpy(ring, src + first, n - first);
}

void CopyOut(const char* ring, uint32_t at, char* dst, uint32_t n) {
  const uint32_t first = std::min(n, kLogRingBytes - at);
  std::memcpy(dst, ring + at, first);
  if (first < n) std::memcpy(dst + first, ring, n - first);
}

void PutInt32(char* at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const char* at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

// Appends a finished line (which ends in CR LF). Returns false when buffered mode is
// off; true when the entry was taken or dropped.
bool AppendEntry(int mode, int flagIndex, const char* line, std::size_t length) {
  RingState& r = Ring();
  if (!r.buffered.load(std::memory_order_acquire)) return false;
  // Bound the text: with its terminator at most 1,024 bytes; a longer line keeps
  // 1,021 bytes (never ending inside a UTF-8 sequence), then CR LF.
  char cut[kLogEntryTextBytes];
  if (length + 1 > kLogEntryTextBytes) {
    std::size_t keep = kLogEntryTextBytes - 3;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(cut, line, keep);
    cut[keep] = '\r';
    cut[keep + 1] = '\n';
    line = cut;
    length = keep + 2;
  }
  const uint32_t need = kHeaderBytes + static_cast<uint32_t>(length) + 1;
  bool moved = false;
  {
    AutoLockCS hold(&r.ring);
    // Checked again under the lock: StopDebugBuffering switches the mode off while it
    // holds this lock, so every entry taken before that is complete when it drains.
    if (!r.buffered.load(std::memory_order_acquire)) return false;
    if (r.bytes == nullptr) {
      plat::DebugOutput("WriteDebugIntoBuffer ERROR");
      r.droppedPending.fetch_add(1, std::memory_order_relaxed);
      r.droppedTotal.fetch_add(1, std::memory_order_relaxed);
      return true;
    }
    const uint32_t w = r.writePos.load(std::memory_order_relaxed);
    const uint32_t read = r.readPos.load(std::memory_order_acquire);
    const uint32_t room = kLogRingBytes - 1 - Used(w, read);
    if (need > room) {
      r.droppedPending.fetch_add(1, std::memory_order_relaxed);
      r.droppedTotal.fetch_add(1, std::memory_order_relaxed);
      if (r.thread != nullptr && !r.wakeSent) {
        r.wakeSent = true;
        r.thread->WakeToDrain();
      }
      return true;
    }
    char header[kHeaderBytes];
    PutInt32(header, mode);
    PutInt32(header + 4, flagIndex);
    CopyIn(r.bytes, w, header, kHeaderBytes);
    const uint32_t textAt = (w + kHeaderBytes) & kRingMask;
    CopyIn(r.bytes, textAt, line, static_cast<uint32_t>(length));
    r.bytes[(textAt + length) & kRingMask] = 0;
    if (w + need >= kLogRingBytes) r.wrapped = true;
    moved = r.writePos.load(std::memory_order_relaxed) != w;
    r.writePos.store((w + need) & kRingMask, std::memory_order_release);
    // Past half full, wake the writer thread instead of letting it sleep its interval.
    if (!r.wakeSent && Used(w + need, read) > kLogRingBytes / 2 && r.thread != nullptr) {
      r.wakeSent = true;
      r.thread->WakeToDrain();
    }
  }
  if (moved) throw NonFatalException(__LINE__, "VDebug", GetVersionString(), u"Debug error");
  return true;
}

bool SeamWriter(int mode, int flagIndex, const char* line, std::size_t length) {
  return AppendEntry(mode, flagIndex, line, length);
}

void WriteDroppedReport(uint64_t dropped) {
  char text[kLogEntryTextBytes];
  plat::Format(text, sizeof text, "WriteDebugIntoBuffer - log ring full, %I64u lines dropped",
               static_cast<unsigned long long>(dropped));
  char prefix[100] = {};
  if (GetLogTimestamps()) logdetail::BuildTimePrefix(prefix, sizeof prefix, text);
  AutoLockCS hold(logdetail::LogLock());
  plat::DebugOutput(prefix);
  plat::DebugOutput(text);
  plat::DebugOutput("\r\n");
  logdetail::WriteDebugLogLineLocked(prefix, text, false);
}

// Hands the drained span [from, to) to the listener. Caller holds the drain lock;
// the span is not yet released to writers.
void FeedListener(uint32_t from, uint32_t to) {
  RingState& r = Ring();
  AutoLockCS hold(&r.listener);
  if (r.listenerFn == nullptr) return;
  if (r.listenerFresh) {
    r.listenerFresh = false;
    bool wrapped;
    std::vector<char> history;
    {
      AutoLockCS ring(&r.ring);
      wrapped = r.wrapped;
      // The part already emptied may be reused by writers at any moment, so a late
      // listener's history is copied under the ring lock.
      if (!wrapped) history.assign(r.bytes, r.bytes + from);
    }
    if (!wrapped && !history.empty()) r.listenerFn(history.data(), history.size());
    r.listenerPos = from;
  }
  if (r.listenerPos != from) r.listenerPos = from;  // the listener only sees entries whole
  if (from == to) return;
  if (from < to) {
    r.listenerFn(r.bytes + from, to - from);
  } else {
    r.listenerFn(r.bytes + from, kLogRingBytes - from);
    if (to > 0) r.listenerFn(r.bytes, to);
  }
  r.listenerPos = to;
}

// Drains every complete entry; returns true when any was drained. Caller holds the
// drain lock. With `owner` given, stops early (after a whole entry) once the owner's
// loop is asked to end, so stopping the writer thread never waits for a full ring;
// the caller that stops it drains the rest.
bool DrainLocked(const PausableAutoThread* owner = nullptr) {
  RingState& r = Ring();
  bool drained = false;
  if (r.bytes != nullptr) {
    const uint32_t start = r.readPos.load(std::memory_order_relaxed);
    const uint32_t end = r.writePos.load(std::memory_order_acquire);
    if (start != end) {
      drained = true;
      const bool toFile = IsDebugLogOpen();
      uint32_t pos = start;
      char line[kLogEntryTextBytes + 1];
      while (pos != end) {
        if (owner != nullptr && !owner->IsLoopRunning()) break;
        const uint32_t left = Used(end, pos);
        char header[kHeaderBytes];
        bool intact = left > kHeaderBytes;
        uint32_t n = 0;
        if (intact) {
          CopyOut(r.bytes, pos, header, kHeaderBytes);
          // Copy up to the terminator, never past the line buffer or the published end.
          const uint32_t textAt = (pos + kHeaderBytes) & kRingMask;
          const uint32_t limit = std::min<uint32_t>(kLogEntryTextBytes, left - kHeaderBytes);
          while (n < limit && r.bytes[(textAt + n) & kRingMask] != 0) {
            line[n] = r.bytes[(textAt + n) & kRingMask];
            ++n;
          }
          intact = n < limit;
        }
        if (!intact) {
          // Cannot happen while writers respect the read position; never read garbage.
          plat::DebugOutput("DebugEmptyerThread - damaged log ring entry, rest of the ring skipped\r\n");
          pos = end;
          break;
        }
        line[n] = 0;
        const int mode = GetInt32(header);
        {
          AutoLockCS hold(logdetail::LogLock());
          if (mode == 1 || mode == 2) plat::DebugOutput(line);
          if ((mode == 1 || mode == 3) && toFile) {
            // The entry ends in CR LF; the file gets the line as direct output writes it.
            std::size_t body = n;
            if (body >= 2 && line[body - 2] == '\r' && line[body - 1] == '\n') body -= 2;
            line[body] = 0;
            logdetail::WriteDebugLogLineLocked("", line, false);
          }
        }
        pos = (pos + kHeaderBytes + n + 1) & kRingMask;
      }
      FeedListener(start, pos);
      {
        AutoLockCS hold(&r.ring);
        r.readPos.store(pos, std::memory_order_release);
        r.wakeSent = false;
      }
    }
  }
  if (const uint64_t dropped = r.droppedPending.exchange(0, std::memory_order_relaxed)) {
    WriteDroppedReport(dropped);
    drained = true;
  }
  return drained;
}

std::string NarrowPath(const char16_t* path) { return plat::Utf16ToUtf8(plat::WideView(path)); }

}  // namespace

namespace logdetail {
uint32_t LogRingWritePosition() { return Ring().writePos.load(std::memory_order_acquire); }

void DrainLogRing() {
  AutoLockCS hold(&Ring().drain);
  DrainLocked();
}
}  // namespace logdetail

DebugEmptyerThread::DebugEmptyerThread() : PausableAutoThread("DebugEmptyerThread", -15) {}

DebugEmptyerThread::~DebugEmptyerThread() { Stop(); }

void DebugEmptyerThread::Flush(bool stopWhenAsked) {
  AutoLockCS hold(&Ring().drain);
  if (DrainLocked(stopWhenAsked ? this : nullptr) && IsDebugLogOpen()) {
    m_dirty = true;
    m_quietPasses = 0;
  }
}

void DebugEmptyerThread::StopAndFlush() {
  Stop();
  Flush();
  Flush();
  AutoLockCS hold(logdetail::LogLock());
  logdetail::FlushDebugLogLocked();
}

void DebugEmptyerThread::Run() {
  if (!IsDebugBuffering()) return;
  Flush(true);
  AutoLockCS hold(&Ring().drain);
  if (!m_dirty) return;
  if (m_quietPasses < 10) {
    ++m_quietPasses;
    return;
  }
  {
    AutoLockCS log(logdetail::LogLock());
    logdetail::FlushDebugLogLocked();
  }
  m_dirty = false;
  m_quietPasses = 0;
}

void StartDebugBuffering(bool on) {
  RingState& r = Ring();
  AutoLockCS control(&r.control);
  if (on && r.bytes == nullptr) {
    AutoLockCS drain(&r.drain);
    AutoLockCS ring(&r.ring);
    r.bytes = new (std::nothrow) char[kLogRingBytes];
    r.writePos.store(0);
    r.readPos.store(0);
    r.wrapped = false;
  }
  if (r.thread == nullptr) {
    auto* thread = new DebugEmptyerThread;
    AutoLockCS ring(&r.ring);
    r.thread = thread;
  }
  logdetail::SetRingWriter(&SeamWriter);
  r.buffered.store(on, std::memory_order_release);
  r.thread->Start();
}

void StopDebugBuffering() {
  RingState& r = Ring();
  AutoLockCS control(&r.control);
  DebugEmptyerThread* thread;
  {
    AutoLockCS ring(&r.ring);
    r.buffered.store(false, std::memory_order_release);
    thread = r.thread;
    r.thread = nullptr;
  }
  if (thread != nullptr) {
    thread->StopAndFlush();
    delete thread;
  } else {
    logdetail::DrainLogRing();
  }
  AutoLockCS drain(&r.drain);
  logdetail::DrainLogRing();  // anything the thread's drain left (drops report)
  AutoLockCS listener(&r.listener);
  AutoLockCS ring(&r.ring);
  delete[] r.bytes;
  r.bytes = nullptr;
  r.writePos.store(0);
  r.readPos.store(0);
  r.wrapped = false;
  r.listenerPos = 0;
}

bool IsDebugBuffering() { return Ring().buffered.load(std::memory_order_acquire); }

void PauseDebugFlushing(bool resume) {
  RingState& r = Ring();
  AutoLockCS control(&r.control);
  if (r.thread == nullptr) return;
  if (resume) {
    r.thread->Start();
  } else {
    r.thread->Pause(0);
  }
}

void FlushDebugBuffer() {
  RingState& r = Ring();
  AutoLockCS control(&r.control);
  if (r.thread == nullptr) return;
  const bool paused = r.thread->Pause(1000);
  if (paused && r.thread->IsLoopRunning()) {
    r.thread->Flush();
    AutoLockCS log(logdetail::LogLock());
    logdetail::FlushDebugLogLocked();
  }
}

int64_t GetDebugLogPosition() {
  FlushDebugBuffer();
  int64_t offset;
  {
    AutoLockCS log(logdetail::LogLock());
    offset = logdetail::DebugLogOffsetLocked();
  }
  PauseDebugFlushing(true);
  return offset;
}

bool CopyDebugLog(int64_t offset, int64_t length, const char16_t* destination, bool append, const char* text1,
                  const char* text2, const char* text3) {
  FlushDebugBuffer();
  bool ok = true;
  std::FILE* source = nullptr;
  std::FILE* target = nullptr;
  const std::string logPath = NarrowPath(GetDebugLogPath());
  source = std::fopen(plat::ToNativePath(plat::WideView(GetDebugLogPath())).c_str(), "rb");
  if (source == nullptr) {
    LogMessage("Error cant open %s", logPath.c_str());
    ok = false;
  } else {
    const std::u16string dest = destination != nullptr ? std::u16string(destination) : std::u16string();
    target = std::fopen(plat::ToNativePath(dest).c_str(), append ? "ab" : "wb");
    if (target == nullptr) {
      LogMessage("Error cant open destination: %s", plat::Utf16ToUtf8(dest).c_str());
      ok = false;
    }
  }
  if (ok) {
    const std::string destName = NarrowPath(destination);
    const std::string dashes(62, '-');
    char date[32], time[32];
    const std::time_t now = static_cast<std::time_t>(CurrentClock().WallSeconds());
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%m/%d/%y", &tm);
    std::strftime(time, sizeof time, "%H:%M:%S", &tm);
    std::string banner = "\r\n" + dashes + "\r\n";
    banner += plat::FormatString("Log file written %s %s %s\r\n", date, time,
                                 plat::Utf16ToUtf8(plat::WideView(GetVersionString())).c_str());
    for (const char* t : {text1, text2, text3}) {
      if (t != nullptr && *t != 0) banner += std::string(t) + "\r\n";
    }
    banner += dashes + "\r\n";
    auto put = [&](const char* data, std::size_t n) {
      if (std::fwrite(data, 1, n, target) != n) {
        LogMessage("Error writing to %s", destName.c_str());
        ok = false;
      }
    };
    put(banner.data(), banner.size());
    if (fseeko(source, static_cast<off_t>(offset), SEEK_SET) == 0) {
      char piece[1024];
      int64_t left = length;
      while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(left, sizeof piece));
        const std::size_t got = std::fread(piece, 1, want, source);
        if (got == 0) break;
        put(piece, got);
        left -= static_cast<int64_t>(got);
      }
    }
  }
  PauseDebugFlushing(true);
  if (source != nullptr) std::fclose(source);
  if (target != nullptr && std::fclose(target) != 0) {
    LogMessage("Error writing to %s", NarrowPath(destination).c_str());
    ok = false;
  }
  return ok;
}

void SetDebugListener(DebugListener listener) {
  RingState& r = Ring();
  AutoLockCS hold(&r.listener);
  r.listenerFn = listener;
  r.listenerFresh = listener != nullptr;
}

bool WriteDebugIntoBuffer(const char* prefix, const char* text, int mode, int flagIndex) {
  char line[kLogEntryTextBytes + 2];
  const int n = plat::Format(line, sizeof line, "%s%s\r\n", prefix != nullptr ? prefix : "",
                             text != nullptr ? text : "");
  std::size_t length = std::strlen(line);
  if (n >= static_cast<int>(sizeof line)) {
    // Cut: AppendEntry bounds it again and puts the line end back.
    length = sizeof line - 1;
  }
  return AppendEntry(mode, flagIndex, line, length);
}

uint64_t GetDebugLinesDropped() { return Ring().droppedTotal.load(std::memory_order_relaxed); }
