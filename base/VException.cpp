/*
 * Builds error records, logs them, and routes caught ones to a single installed handler. Each
 * exception type passes its kind text to the VException constructor, which copies the fields and
 * then writes the log block, so logging happens before the throw. Catch sites call the Report
 * functions, which fall back to a log line while no handler is installed. The version caption and
 * the handler are shared by the whole process, while the text of the last system error is kept per
 * thread.
 */
#include "base/VException.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/Clock.h"
#include "platform/WinFormat.h"
#include "platform/WinText.h"
#include "base/Log.h"

namespace {

// Borrowed, not owned: nothing here deletes the handler, so it must stay alive while installed.
std::atomic<VExceptionHandler*> g_handler{nullptr};
// Up to 128 units are held here, but a record keeps the caption in a field of 32.
char16_t g_version[128] = u"Unknown";
// The next GetLastErrorText call on the same thread overwrites this text.
thread_local char16_t t_lastError[200];

void ShortDateTime(std::string& date, std::string& time) {
  const std::time_t t = static_cast<std::time_t>(CurrentClock().WallSeconds());
  std::tm tm{};
  // localtime_r fills the caller's tm, so threads raising errors at the same time share no static
  // result.
  localtime_r(&t, &tm);
  char d[32], h[32];
  std::strftime(d, sizeof d, "%m/%d/%y", &tm);
  std::strftime(h, sizeof h, "%H:%M:%S", &tm);
  date = d;
  time = h;
}

}  // namespace

VException::VException(int line, const char* sourceFile, const char16_t* versionCaption,
                       const char16_t* message, const char16_t* kind)
    : m_line(line) {
  plat::WideCopy(m_message, kMessageLength, message);
  plat::NarrowToWide(sourceFile, m_sourceFile, kFileLength);
  plat::WideCopy(m_version, kCaptionLength, versionCaption);
  plat::WideCopy(m_kind, kKindLength, kind);
  // Must come after the copies, since it reads the fields back. Copying a record, as a throw may
  // do, does not run this constructor and so logs nothing more.
  WriteToLog();
}

void VException::WriteToLog() const {
  // Without an open permanent log nothing is written at all, not even the debug message at the
  // end.
  if (!IsPermanentLogOpen()) return;
  std::string date, time;
  ShortDateTime(date, time);
  const std::string kind = plat::Utf16ToUtf8(plat::WideView(m_kind));
  const std::string file = plat::Utf16ToUtf8(plat::WideView(m_sourceFile));
  const std::string version = plat::Utf16ToUtf8(plat::WideView(m_version));
  const std::string message = plat::Utf16ToUtf8(plat::WideView(m_message));
  const std::string block =
      plat::FormatString("\n########  %s  ########\n\nTime:%s\t%s\nFile:\t%s\nLine:\t%d\nVersion:\t%s\n\n%s\n",
                         kind.c_str(), date.c_str(), time.c_str(), file.c_str(), m_line, version.c_str(),
                         message.c_str());
  if (!logdetail::AppendPermanentLog(block.c_str())) return;
  // The message goes in as an argument, not as the format, so a percent sign in it is printed as
  // it stands.
  LogMessageW(u"%s", m_message);
}

NonFatalException::NonFatalException(int line, const char* sourceFile, const char16_t* versionCaption,
                                     const char16_t* message)
    : VException(line, sourceFile, versionCaption, message, u"ERROR") {}

FatalException::FatalException(int line, const char* sourceFile, const char16_t* versionCaption,
                               const char16_t* message)
    : VException(line, sourceFile, versionCaption, message, u"FATAL ERROR!!") {}

MemoryException::MemoryException(int line, const char* sourceFile, const char16_t* message)
    : VException(line, sourceFile, GetVersionString(), message, u"Memory Exception") {}

DirectXException::DirectXException(int line, const char* sourceFile, const char16_t* versionCaption,
                                   const char16_t* message)
    : VException(line, sourceFile, versionCaption, message, u"DirectX Exception") {}

// Release here pairs with acquire in GetExceptionHandler, so a thread that sees the pointer also
// sees the handler fully built.
void SetExceptionHandler(VExceptionHandler* handler) { g_handler.store(handler, std::memory_order_release); }

VExceptionHandler* GetExceptionHandler() { return g_handler.load(std::memory_order_acquire); }

void ReportNonFatalException(const VException& record) {
  // The pointer is read once into h, so a change made by another thread cannot turn it null
  // between the test and the call.
  if (VExceptionHandler* h = GetExceptionHandler()) {
    h->OnNonFatalException(record);
  } else {
    LogMessage("Caught a Non-Fatal Exception");
  }
}

void ReportFatalException() {
  if (VExceptionHandler* h = GetExceptionHandler()) {
    h->OnFatalException();
  } else {
    LogMessage("Caught a Fatal Exception");
  }
}

void ReportDirectXException(const DirectXException& record) {
  if (VExceptionHandler* h = GetExceptionHandler()) {
    h->OnDirectXException(record);
  } else {
    LogMessage("Caught a DirectX Exception");
  }
}

void ReportFatalExceptionText(char16_t* buffer, std::size_t capacity) {
  if (VExceptionHandler* h = GetExceptionHandler()) {
    h->OnFatalExceptionText(buffer, capacity);
  } else {
    LogMessageW(u"Caught a Fatal Exception text '%s' at line %d", buffer != nullptr ? buffer : u"",
                static_cast<int>(capacity));
  }
}

const char16_t* GetVersionString() { return g_version; }

void SetVersionString(const char16_t* caption) { plat::WideCopy(g_version, 128, caption); }

const char16_t* GetLastErrorText() {
  // Saved first, because later library calls may change errno.
  const int code = errno;
  char text[200];
  // This form of strerror_r returns the address of the text, which need not be the local array, so
  // msg is what gets converted.
  const char* msg = strerror_r(code, text, sizeof text);
  plat::NarrowToWide(msg, t_lastError, 200);
  return t_lastError;
}

void* AllocOrThrow(std::size_t size, const char* sourceFile, int line) {
  void* block = std::malloc(size);
  if (block == nullptr) {
    // The fixed words take 33 and 6 units and a 32-bit number at most 10 digits: 49 plus the
    // terminator, which fits in 60.
    char16_t message[60];
    plat::FormatW(message, 60, u"Out of memory trying to allocate %u bytes", static_cast<unsigned>(size));
    throw MemoryException(line, sourceFile, message);
  }
  return block;
}

double GetLibraryVersion() { return 1.86; }

int GetArchiveVersion() { return 86; }

const char16_t* CInternationalStrings::GetLanguageName(int number) const {
  // With the default count of 1, number 0 gives "English", while 1 is logged and gives "Invalid".
  if (number < m_languageCount) return u"English";
  LogMessage("CInternationalStrings()::GetLanguageName - requested num to high");
  return u"Invalid";
}

void ThrowNonFatal(int line, const char* sourceFile, const char16_t* format, ...) {
  char16_t message[VException::kMessageLength];
  va_list args;
  va_start(args, format);
  plat::FormatWV(message, VException::kMessageLength, format, args);
  // The argument list has to be closed before the throw, since nothing after it runs. The record
  // copies the message, so the local array may go.
  va_end(args);
  throw NonFatalException(line, sourceFile, GetVersionString(), message);
}
