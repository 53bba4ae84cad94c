// The central log.
//
// One process-wide log serves the whole program. Every line goes to the debugger
// channel and, when open, to the debug log "Debugs.log" (created afresh at each start
// after older copies are shifted to numbered names). The permanent log
// "Permanent.log" grows from run to run and receives a banner at each start,
// exception blocks and a few chosen lines. Both files have CR LF line ends.
//
// LogMessage and LogMessageW may be called from any thread and never throw. In
// direct mode the calling thread writes the line under the log lock; in buffered
// mode the line goes into the log ring, which a writer thread drains.
#pragma once

#include <cstddef>
#include <cstdint>

class KriticalSection;

/// Formats printf-style (the program's dialect) and writes one line.
void LogMessage(const char* format, ...);
/// Wide form: formats into 1,024 UTF-16 units and writes through LogMessage.
void LogMessageW(const char16_t* format, ...);
/// Appends "hh:mm:ss: text" to the permanent log only, and flushes it.
void LogPermanentMessage(const char* format, ...);

/// Switches the time prefix of every line; start-up switches it on.
void SetLogTimestamps(bool on);
bool GetLogTimestamps();
/// The millisecond clock reading taken at the first time-stamped line (0 before).
int64_t GetDebugStartTime();
/// Writes the time of day a log line taken at `clockMs` shows, as "HH:MM:SS.mmm".
void FormatLogTimestamp(int64_t clockMs, char16_t* buffer, std::size_t capacity);

/// Opens the permanent log for appending and writes the start banner.
bool OpenPermanentLog(const char16_t* path);
/// Opens a fresh debug log after shifting up to `copiesToKeep` older copies.
bool OpenDebugLog(const char16_t* path, int copiesToKeep);
/// Closes the debug log, and the permanent log after its shut-down line.
void CloseLogs();

bool IsPermanentLogOpen();
bool IsDebugLogOpen();
/// The path given to OpenDebugLog (empty before).
const char16_t* GetDebugLogPath();

// ---------------------------------------------------------------------------
// Seams for the buffered mode, the debug flags' own output and exception blocks.
namespace logdetail {

/// The lock that serialises direct output and each debugger write of the writer.
KriticalSection* LogLock();

/// Builds the time prefix for `text` into `prefix` (capacity bytes). Leading line
/// ends of the text move in front of the time and are blanked in the text.
void BuildTimePrefix(char* prefix, std::size_t capacity, char* text);

/// Receives complete lines (prefix + text + CR LF) while buffered mode is on.
/// Returns false when the line could not be taken (it is then written directly).
using RingWriter = bool (*)(int mode, int flagIndex, const char* line, std::size_t length);
void SetRingWriter(RingWriter writer);
/// Hands a finished line to the ring writer; false when buffered mode is off or the
/// ring did not take it (the caller then writes directly).
bool WriteToRing(int mode, int flagIndex, const char* line, std::size_t length);

/// Writes one finished line (prefix + text, no line end) to the debug log file,
/// with CR LF, and flushes unless told not to. Caller holds the log lock.
void WriteDebugLogLineLocked(const char* prefix, const char* text, bool flush = true);
/// Flushes the debug log file. Caller holds the log lock.
void FlushDebugLogLocked();
/// The debug log file's current offset, 0 when it is not open. Caller holds the log lock.
int64_t DebugLogOffsetLocked();
/// Writes raw bytes to the debug log file as they stand. Caller holds the log lock.
void WriteDebugLogRawLocked(const char* bytes, std::size_t length);
/// Appends `text` to the permanent log, line ends as CR LF, and flushes.
/// Returns false when the permanent log is not open.
bool AppendPermanentLog(const char* text);

/// Closes both logs without their shut-down lines and forgets the time-prefix start,
/// as at process start (tests only).
void ResetForTest();

}  // namespace logdetail
