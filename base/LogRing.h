// The buffered mode of the central log: the log ring and its writer thread.
//
// In buffered mode the lines of the central log are not written by the calling
// thread: they are copied into a 1 MiB ring, and the low-priority writer thread
// DebugEmptyerThread drains them to the debugger channel and the debug log. Audio,
// video and device threads therefore never wait for a disk. A listener may receive
// the raw ring entries as they are drained (the debug server forwards them).
//
// Ring entry (the listener's wire form; little-endian; an entry may wrap over the end
// of the ring at any byte, header included):
//   bytes 0-3  output mode, int32: 1 debugger and debug log, 2 debugger only, 3 debug log only
//   bytes 4-7  flag index, int32: the switchable debug flag that wrote it, 0 for LogMessage
//   bytes 8..  text: time prefix, line and CR LF, then one zero byte (at most 1,024 bytes)
//
// A writer never overtakes bytes the writer thread has not yet emptied: when the ring
// has no room for a line, the line is dropped and counted, and once the writer thread
// has caught up it logs how many were dropped. Writers never wait for the drain.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kLogRingBytes = 1u << 20;
constexpr std::size_t kLogEntryTextBytes = 1024;

/// Receives raw ring bytes as they are drained.
using DebugListener = void (*)(const char* bytes, std::size_t count);

/// Sets buffered mode; when on, makes the ring if there is none; makes the writer
/// thread if there is none and starts or resumes it.
void StartDebugBuffering(bool on);
/// Switches buffered mode off, stops the writer thread, drains the ring on the
/// calling thread, disposes of the thread and releases the ring.
void StopDebugBuffering();
bool IsDebugBuffering();
/// true: resumes the writer thread; false: asks it to pause without waiting.
void PauseDebugFlushing(bool resume);
/// Pauses the writer thread (waiting up to 1 s) and, when it has paused, drains the
/// ring on the calling thread and flushes the debug log. Leaves the thread paused:
/// the caller resumes it (PauseDebugFlushing(true)).
void FlushDebugBuffer();
/// Drains, reads the debug log's current offset (0 when it is not open) and resumes
/// the writer thread.
int64_t GetDebugLogPosition();
/// Copies `length` bytes of the debug log from `offset` into `destination` (appended
/// or as a new file) behind a banner with the three optional texts. True on success.
bool CopyDebugLog(int64_t offset, int64_t length, const char16_t* destination, bool append,
                  const char* text1 = nullptr, const char* text2 = nullptr, const char* text3 = nullptr);
/// Attaches the listener (null detaches). When this returns, a detached listener is
/// not running and is never called again. A listener must not attach or detach
/// listeners itself.
void SetDebugListener(DebugListener listener);
/// Appends one entry "prefix text CR LF" to the ring (mode and flag index as in the
/// entry header). False when buffered mode is off (nothing written); true when the
/// entry was taken or dropped for want of room.
bool WriteDebugIntoBuffer(const char* prefix, const char* text, int mode = 1, int flagIndex = 0);

/// Lines dropped for want of room since the process started.
uint64_t GetDebugLinesDropped();

namespace logdetail {
/// The writer thread's drain (on the calling thread; serialised with every other drain).
void DrainLogRing();
/// Where the next entry will start (tests place entries across the ring's end).
uint32_t LogRingWritePosition();
}  // namespace logdetail
