#include "base/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "base/AutoLockCS.h"
#include "base/Clock.h"
#include "base/KriticalSection.h"
#include "base/PerformanceTimer.h"
#include "platform/DebugOutput.h"
#include "platform/DriveTable.h"
#include "platform/NativePath.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "base/VException.h"

namespace {

constexpr std::size_t kLineBytes = 1024;
constexpr std::size_t kPrefixBytes = 100;
constexpr std::size_t kTooLong = 1023;

struct LogStart {
  int64_t clockMs;
  int64_t wallSeconds;
};

struct LogState {
  KriticalSection lock;
  std::FILE* permanent = nullptr;
  std::FILE* debug = nullptr;
  char16_t debugPath[260] = {};
  std::atomic<bool> timestamps{false};
  // The start of the log's clock, published whole by the first time-stamped line:
  // a line on another thread sees either no start or a complete one.
  std::atomic<const LogStart*> start{nullptr};
  std::atomic<int64_t> lastLineMs{0};
  std::atomic<logdetail::RingWriter> ring{nullptr};
};

// Built on first use and never destroyed, so lines logged by static destructors
// still find it.
LogState& State() {
  static LogState* state = new LogState;
  return *state;
}

// Writes text with every "\n" as CR LF, as a text-mode stream of the original does.
void WriteTextMode(std::FILE* f, const char* text) {
  const char* run = text;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      std::fwrite(run, 1, static_cast<std::size_t>(p - run), f);
      std::fwrite("\r\n", 1, 2, f);
      run = p + 1;
    }
  }
  std::fwrite(run, 1, std::strlen(run), f);
}

std::FILE* OpenNative(const char16_t* path, const char* mode) {
  const std::string native = plat::ToNativePath(plat::WideView(path));
  return std::fopen(native.c_str(), mode);
}

void FormatClock(const char* fmt, char* out, std::size_t cap, int64_t wallSeconds) {
  const std::time_t t = static_cast<std::time_t>(wallSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (std::strftime(out, cap, fmt, &tm) == 0 && cap > 0) out[0] = 0;
}

void NowDateTime(char* date, char* time, std::size_t cap) {
  const int64_t now = CurrentClock().WallSeconds();
  FormatClock("%m/%d/%y", date, cap, now);
  FormatClock("%H:%M:%S", time, cap, now);
}

void WriteLine(const char* prefix, const char* text, std::size_t textLen) {
  LogState& s = State();
  if (logdetail::RingWriter ring = s.ring.load(std::memory_order_acquire)) {
    char line[kPrefixBytes + kLineBytes + 2];
    const std::size_t pl = std::strlen(prefix);
    std::memcpy(line, prefix, pl);
    std::memcpy(line + pl, text, textLen);
    line[pl + textLen] = '\r';
    line[pl + textLen + 1] = '\n';
    if (ring(1, 0, line, pl + textLen + 2)) return;
  }
  AutoLockCS hold(&s.lock);
  if (*prefix) plat::DebugOutput(prefix);
  plat::DebugOutput(text);
  plat::DebugOutput("\r\n");
  logdetail::WriteDebugLogLineLocked(prefix, text);
}

}  // namespace

namespace logdetail {

KriticalSection* LogLock() { return &State().lock; }

void SetRingWriter(RingWriter writer) { State().ring.store(writer, std::memory_order_release); }

bool WriteToRing(int mode, int flagIndex, const char* line, std::size_t length) {
  RingWriter ring = State().ring.load(std::memory_order_acquire);
  return ring != nullptr && ring(mode, flagIndex, line, length);
}

void WriteDebugLogLineLocked(const char* prefix, const char* text, bool flush) {
  LogState& s = State();
  if (s.debug == nullptr) return;
  WriteTextMode(s.debug, prefix);
  WriteTextMode(s.debug, text);
  std::fwrite("\r\n", 1, 2, s.debug);
  if (flush) std::fflush(s.debug);
}

void FlushDebugLogLocked() {
  LogState& s = State();
  if (s.debug != nullptr) std::fflush(s.debug);
}

int64_t DebugLogOffsetLocked() {
  LogState& s = State();
  if (s.debug == nullptr) return 0;
  const off_t at = ftello(s.debug);
  return at < 0 ? 0 : static_cast<int64_t>(at);
}

void WriteDebugLogRawLocked(const char* bytes, std::size_t length) {
  LogState& s = State();
  if (s.debug == nullptr) return;
  std::fwrite(bytes, 1, length, s.debug);
  std::fflush(s.debug);
}

bool AppendPermanentLog(const char* text) {
  LogState& s = State();
  AutoLockCS hold(&s.lock);
  if (s.permanent == nullptr) return false;
  WriteTextMode(s.permanent, text);
  std::fflush(s.permanent);
  return true;
}

void BuildTimePrefix(char* prefix, std::size_t capacity, char* text) {
  LogState& s = State();
  std::size_t used = 0;
  // Room for the stamp itself: "HH:MM:SS.mmm(ggg): " and the terminator.
  constexpr std::size_t kStamp = 21;
  while (text[used] == '\n' && used + kStamp < capacity) {
    prefix[used] = '\n';
    text[used] = ' ';
    ++used;
  }
  const int64_t now = GetMillisecondTime();
  char clock[32];
  const LogStart* start = s.start.load(std::memory_order_acquire);
  bool first = false;
  int64_t wall = 0;
  if (start == nullptr) {
    // The start is stored whole before it is published; of two threads that race
    // for the first line, the one that loses takes the winner's start.
    wall = CurrentClock().WallSeconds();
    LogStart* mine = new (std::nothrow) LogStart{now, wall};
    if (mine == nullptr) {
      first = true;  // no memory for the start: this line is stamped as a first one
    } else if (s.start.compare_exchange_strong(start, mine, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
      first = true;
    } else {
      delete mine;
    }
  }
  if (first) {
    FormatClock("%H:%M:%S", clock, sizeof clock, wall);
    plat::Format(prefix + used, capacity - used, "%s.%03d: ", clock, static_cast<int>(now % 1000));
  } else {
    const int64_t elapsed = now - start->clockMs;
    FormatClock("%H:%M:%S", clock, sizeof clock, start->wallSeconds + elapsed / 1000);
    const int64_t gap = now - s.lastLineMs.load(std::memory_order_relaxed);
    char gapText[8];
    if (gap >= 0 && gap < 1000) {
      plat::Format(gapText, sizeof gapText, "(%03d)", static_cast<int>(gap));
    } else {
      std::strcpy(gapText, "     ");
    }
    plat::Format(prefix + used, capacity - used, "%s.%03d%s: ", clock,
                 static_cast<int>(((elapsed % 1000) + 1000) % 1000), gapText);
  }
  s.lastLineMs.store(now, std::memory_order_relaxed);
}

void ResetForTest() {
  LogState& s = State();
  AutoLockCS hold(&s.lock);
  if (s.debug != nullptr) std::fclose(s.debug);
  if (s.permanent != nullptr) std::fclose(s.permanent);
  s.debug = nullptr;
  s.permanent = nullptr;
  s.debugPath[0] = 0;
  s.timestamps.store(false);
  delete s.start.exchange(nullptr);
  s.lastLineMs.store(0);
}

}  // namespace logdetail

namespace {

// A format of kTooLong characters or more is not expanded: it goes to the debugger
// channel as it stands, under the log lock, and the caller writes nothing.
bool RefusedAsTooLong(const char* format) {
  if (std::strlen(format) < kTooLong) return false;
  AutoLockCS hold(&State().lock);
  plat::DebugOutput("-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED");
  plat::DebugOutput(format);
  plat::DebugOutput("\r\n");
  return true;
}

bool RefusedAsTooLong(const char16_t* format) {
  if (plat::WideLength(format) < kTooLong) return false;
  AutoLockCS hold(&State().lock);
  plat::DebugOutput("-----------  THE FOLLOWING DEBUG STRING is TOO LONG - NOT EXPANDED");
  plat::DebugOutputW(format);
  plat::DebugOutput("\r\n");
  return true;
}

}  // namespace

void LogMessage(const char* format, ...) {
  try {
    if (format == nullptr) return;
    LogState& s = State();
    if (RefusedAsTooLong(format)) return;
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    plat::FormatV(buffer, sizeof buffer, format, args);
    va_end(args);

    char prefix[kPrefixBytes] = {};
    char* text = buffer;
    if (static_cast<unsigned char>(text[0]) == 0x01) {
      ++text;
    } else if (s.timestamps.load(std::memory_order_relaxed)) {
      logdetail::BuildTimePrefix(prefix, sizeof prefix, text);
    }
    WriteLine(prefix, text, std::strlen(text));
  } catch (...) {
    plat::DebugOutput("debug - Caught an exception");
  }
}

void LogMessageW(const char16_t* format, ...) {
  try {
    if (format == nullptr) return;
    if (RefusedAsTooLong(format)) return;
    char16_t wide[kLineBytes];
    va_list args;
    va_start(args, format);
    plat::FormatWV(wide, kLineBytes, format, args);
    va_end(args);
    char narrow[kLineBytes * 3];
    plat::WideToNarrow(wide, narrow, sizeof narrow);
    LogMessage("%s", narrow);
  } catch (...) {
    plat::DebugOutput("debug - Caught an exception");
  }
}

namespace {

// The drive table reports the paths it refuses into this log.
void LogRefusedPath(const char* text) { LogMessage("%s", text); }
const bool g_refusalsLogged = (plat::DriveTable::SetRefusalLog(&LogRefusedPath), true);

}  // namespace

void LogPermanentMessage(const char* format, ...) {
  try {
    if (format == nullptr) return;
    if (RefusedAsTooLong(format)) return;
    char buffer[kLineBytes];
    va_list args;
    va_start(args, format);
    plat::FormatV(buffer, sizeof buffer, format, args);
    va_end(args);
    char time[32];
    FormatClock("%H:%M:%S", time, sizeof time, CurrentClock().WallSeconds());
    const std::string line = plat::FormatString("%s: %s\n", time, buffer);
    logdetail::AppendPermanentLog(line.c_str());
  } catch (...) {
    plat::DebugOutput("debug - Caught an exception");
  }
}

void SetLogTimestamps(bool on) {
  // The log's clock starts with its first stopwatch.
  static PerformanceTimer clockStart;
  (void)clockStart;
  State().timestamps.store(on, std::memory_order_relaxed);
}

bool GetLogTimestamps() { return State().timestamps.load(std::memory_order_relaxed); }

int64_t GetDebugStartTime() {
  LogState& s = State();
  const LogStart* start = s.start.load(std::memory_order_acquire);
  return start != nullptr ? start->clockMs : 0;
}

void FormatLogTimestamp(int64_t clockMs, char16_t* buffer, std::size_t capacity) {
  LogState& s = State();
  int64_t wall;
  int64_t ms;
  if (const LogStart* start = s.start.load(std::memory_order_acquire)) {
    const int64_t elapsed = clockMs - start->clockMs;
    wall = start->wallSeconds + elapsed / 1000;
    ms = ((elapsed % 1000) + 1000) % 1000;
  } else {
    wall = CurrentClock().WallSeconds();
    ms = ((clockMs % 1000) + 1000) % 1000;
  }
  char clock[32];
  FormatClock("%H:%M:%S", clock, sizeof clock, wall);
  plat::FormatW(buffer, capacity, u"%hs.%03d", clock, static_cast<int>(ms));
}

bool OpenPermanentLog(const char16_t* path) {
  LogState& s = State();
  {
    AutoLockCS hold(&s.lock);
    if (s.permanent != nullptr) {
      const bool closed = std::fclose(s.permanent) == 0;
      s.permanent = nullptr;
      if (!closed) {
        hold.Unlock();
        LogMessage("Error closing log file\n");
        return false;
      }
    }
    s.permanent = OpenNative(path, "ab");
  }
  if (s.permanent == nullptr) {
    LogMessage("Error opening log file");
    return false;
  }
  char caption[128];
  plat::WideToNarrow(GetVersionString(), caption, sizeof caption);
  char date[32], time[32];
  NowDateTime(date, time, sizeof date);
  const std::string banner =
      plat::FormatString("\n\n------------------------ %s ----------------------------\n", caption) +
      plat::FormatString("Date: %s\tTime: %s\n\n", date, time);
  logdetail::AppendPermanentLog(banner.c_str());
  return true;
}

bool OpenDebugLog(const char16_t* path, int copiesToKeep) {
  LogState& s = State();
  AutoLockCS hold(&s.lock);
  plat::WideCopy(s.debugPath, 260, path);
  if (s.debug != nullptr) {
    const bool closed = std::fclose(s.debug) == 0;
    s.debug = nullptr;
    if (!closed) {
      hold.Unlock();
      LogMessage("Error closing log file\n");
      return false;
    }
  }
  if (copiesToKeep > 0) {
    const std::u16string full(plat::WideView(s.debugPath));
    const std::size_t dot = full.rfind(u'.');
    const std::u16string base = dot == std::u16string::npos ? full : full.substr(0, dot);
    const std::u16string ext = dot == std::u16string::npos ? u"" : full.substr(dot);
    auto name = [&](int i) {
      if (i == 0) return plat::ToNativePath(full);
      return plat::ToNativePath(base + plat::Utf8ToUtf16(std::to_string(i)) + ext);
    };
    std::error_code ec;
    std::filesystem::remove(name(copiesToKeep), ec);
    for (int i = copiesToKeep; i >= 1; --i) {
      std::filesystem::rename(name(i - 1), name(i), ec);  // a missing copy is skipped
    }
  }
  s.debug = OpenNative(s.debugPath, "wb");
  if (s.debug == nullptr) {
    hold.Unlock();
    LogMessage("Error opening log file");
    return false;
  }
  return true;
}

void CloseLogs() {
  LogState& s = State();
  char date[32], time[32];
  NowDateTime(date, time, sizeof date);
  const std::string bye =
      plat::FormatString("\nDate: %s Time: %s (Application shutdown successfully)\n", date, time);
  AutoLockCS hold(&s.lock);
  if (s.debug != nullptr) {
    std::fclose(s.debug);
    s.debug = nullptr;
  }
  if (s.permanent != nullptr) {
    WriteTextMode(s.permanent, bye.c_str());
    std::fclose(s.permanent);
    s.permanent = nullptr;
  }
}

bool IsPermanentLogOpen() {
  AutoLockCS hold(&State().lock);
  return State().permanent != nullptr;
}

bool IsDebugLogOpen() {
  AutoLockCS hold(&State().lock);
  return State().debug != nullptr;
}

const char16_t* GetDebugLogPath() { return State().debugPath; }
