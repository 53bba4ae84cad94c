// The program's stack walkers, built on the stack-walking component.
//
//   DebugStackWalker     each line to the log, without time stamp, after an indent
//   BufferedStackWalker  lines appended to a caller's buffer
//   DelayedStackWalker   8 bytes per frame (the 64-bit program counter, low word
//                        first) into a caller's buffer, named later
//   LogStackWalker       lines written to a report file
//
// Three walkers are process-wide objects (a DebugStackWalker, a DelayedStackWalker and
// a BufferedStackWalker); one lock serialises every use of them (AutoStackWalkerLock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/StackWalker.h"

class StackWalkerBase : public plat::StackWalker {
 public:
  StackWalkerBase();
};

class DebugStackWalker : public StackWalkerBase {
 public:
  void SetIndent(int blanks) { m_indent = blanks < 0 ? 0 : blanks; }

 protected:
  void WriteText(const char* text) override;

 private:
  int m_indent = 0;
};

class BufferedStackWalker : public StackWalkerBase {
 public:
  /// The size is cut to a multiple of 64 and the buffer cleared.
  void SetBuffer(char* buffer, std::size_t size);
  std::size_t BytesUsed() const { return m_used; }

 protected:
  void WriteText(const char* text) override;

 private:
  char* m_buffer = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
};

class DelayedStackWalker : public StackWalkerBase {
 public:
  /// The size is cut to a multiple of 64 and the buffer cleared.
  void SetBuffer(void* buffer, std::size_t size);
  /// Bytes used / 8.
  std::size_t GetFrameCount() const { return m_used / 8; }
  /// Names `count` recorded frames and prints them to the debugger channel.
  void ShowRecorded(const void* buffer, std::size_t count);

 protected:
  void RecordFrame(uint64_t pc) override;

 private:
  unsigned char* m_buffer = nullptr;
  std::size_t m_capacity = 0;
  std::size_t m_used = 0;
};

class LogStackWalker : public StackWalkerBase {
 public:
  ~LogStackWalker() override;
  /// Opens the report file for writing (truncating) unless one is open already and
  /// writes the setup line and the process's modules into it; gives the stream (null
  /// when it cannot be opened).
  std::FILE* Open(const char* reportPath);
  /// Writes the thread header and the calling thread's call stack. Another thread's
  /// stack cannot be walked from here: its header is followed by an error line.
  void ShowThread(uint32_t threadId);
  void Close();

 protected:
  void WriteText(const char* text) override;

 private:
  std::FILE* m_stream = nullptr;
};

/// Holds the lock of the process-wide walkers while in scope.
class AutoStackWalkerLock {
 public:
  AutoStackWalkerLock();
  ~AutoStackWalkerLock();
  AutoStackWalkerLock(const AutoStackWalkerLock&) = delete;
  AutoStackWalkerLock& operator=(const AutoStackWalkerLock&) = delete;
};

DebugStackWalker& StaticDebugStackWalker();
DelayedStackWalker& StaticDelayedStackWalker();
BufferedStackWalker& StaticBufferedStackWalker();
