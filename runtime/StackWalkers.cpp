#include "runtime/StackWalkers.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/KriticalSection.h"
#include "base/Log.h"
#include "platform/DebugOutput.h"
#include "platform/OsThread.h"

namespace {

std::size_t CutTo64(std::size_t size) { return size - size % 64; }

KriticalSection& WalkerLock() {
  static KriticalSection* lock = new KriticalSection;  // used until the last exit handler
  return *lock;
}

}  // namespace

StackWalkerBase::StackWalkerBase()
    : plat::StackWalker(plat::StackWalker::kRetrieveVerbose, nullptr, static_cast<uint32_t>(::getpid()), nullptr) {}

// Each line goes to the log as "%s" of a text that starts with 0x01 (no time stamp)
// and the indent; one trailing line end is removed. A line that would not fit 2,044
// bytes with its indent is passed on as it is.
void DebugStackWalker::WriteText(const char* text) {
  constexpr std::size_t kLine = 2044;
  std::size_t length = std::strlen(text);
  if (1 + static_cast<std::size_t>(m_indent) + length + 1 > kLine) {
    LogMessage("%s", text);
    return;
  }
  if (length > 0 && text[length - 1] == '\n') --length;
  std::string line(1, '\x01');
  line.append(static_cast<std::size_t>(m_indent), ' ');
  line.append(text, length);
  LogMessage("%s", line.c_str());
}

void BufferedStackWalker::SetBuffer(char* buffer, std::size_t size) {
  m_buffer = buffer;
  m_capacity = buffer != nullptr ? CutTo64(size) : 0;
  m_used = 0;
  if (m_capacity > 0) std::memset(m_buffer, 0, m_capacity);
}

void BufferedStackWalker::WriteText(const char* text) {
  if (m_buffer == nullptr || m_capacity == 0) return;
  const std::size_t room = m_capacity - 1 - m_used;  // the last byte stays zero
  std::size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memcpy(m_buffer + m_used, text, n);
  m_used += n;
  m_buffer[m_used] = 0;
}

void DelayedStackWalker::SetBuffer(void* buffer, std::size_t size) {
  m_buffer = static_cast<unsigned char*>(buffer);
  m_capacity = buffer != nullptr ? CutTo64(size) : 0;
  m_used = 0;
  if (m_capacity > 0) std::memset(m_buffer, 0, m_capacity);
}

void DelayedStackWalker::RecordFrame(uint64_t pc) {
  if (m_buffer == nullptr || m_capacity - m_used <= 8) return;
  for (int i = 0; i < 8; ++i) m_buffer[m_used + i] = static_cast<unsigned char>(pc >> (8 * i));
  m_used += 8;
}

void DelayedStackWalker::ShowRecorded(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::vector<uint64_t> pcs(count);
  for (std::size_t f = 0; f < count; ++f) {
    uint64_t pc = 0;
    for (int i = 0; i < 8; ++i) pc |= uint64_t{bytes[f * 8 + i]} << (8 * i);
    pcs[f] = pc;
  }
  ShowFrames(pcs.data(), pcs.size());
}

LogStackWalker::~LogStackWalker() { Close(); }

std::FILE* LogStackWalker::Open(const char* reportPath) {
  if (m_stream != nullptr) return m_stream;
  m_stream = std::fopen(reportPath, "wb");
  if (m_stream != nullptr) LoadModules();  // the setup and module lines head the report
  return m_stream;
}

void LogStackWalker::ShowThread(uint32_t threadId) {
  AutoStackWalkerLock hold;
  char head[128];
  std::snprintf(head, sizeof head, "\n\nTHREAD: %d (%X)----------------------------------------------------\n\n",
                static_cast<int>(threadId), threadId);
  WriteText(head);
  if (threadId == plat::CurrentThreadId()) {
    ShowCallstack(1);
  } else {
    ReportWalkError("StackWalk64 (another thread)", 0, 0);
  }
}

void LogStackWalker::Close() {
  if (m_stream == nullptr) return;
  std::fclose(m_stream);
  m_stream = nullptr;
}

// A line of up to 2,036 characters is written as it is; a longer one as eight blanks
// and its first 2,039 characters. Line ends are written as CR LF.
void LogStackWalker::WriteText(const char* text) {
  if (m_stream == nullptr) return;
  std::string line;
  const std::size_t length = std::strlen(text);
  if (length <= 2036) {
    line.assign(text, length);
  } else {
    line.assign(8, ' ');
    line.append(text, 2039);
  }
  for (char c : line) {
    if (c == '\n') std::fputc('\r', m_stream);
    std::fputc(c, m_stream);
  }
}

AutoStackWalkerLock::AutoStackWalkerLock() { WalkerLock().Lock(); }
AutoStackWalkerLock::~AutoStackWalkerLock() { WalkerLock().Unlock(); }

DebugStackWalker& StaticDebugStackWalker() {
  static DebugStackWalker* walker = new DebugStackWalker;
  return *walker;
}

DelayedStackWalker& StaticDelayedStackWalker() {
  static DelayedStackWalker* walker = new DelayedStackWalker;
  return *walker;
}

BufferedStackWalker& StaticBufferedStackWalker() {
  static BufferedStackWalker* walker = new BufferedStackWalker;
  return *walker;
}
