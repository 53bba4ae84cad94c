// Exception records and the one global exception sink.
//
// Every error that is not handled on the spot is raised as a VException record, thrown
// by value as one of four types that differ in their kind text. Building a record
// writes it to the logs at once, so the permanent log holds a block for every error
// ever raised, whether or not anybody catches it. Catch sites pass the record to the
// global sink (VExceptionHandler), which the main frame installs.
#pragma once

#include <cstddef>
#include <cstdint>

class VException {
 public:
  static constexpr std::size_t kMessageLength = 256;
  static constexpr std::size_t kFileLength = 256;
  static constexpr std::size_t kCaptionLength = 32;
  static constexpr std::size_t kKindLength = 32;

  /// Copies the fields (cut to their lengths) and writes the record to the logs.
  VException(int line, const char* sourceFile, const char16_t* versionCaption, const char16_t* message,
             const char16_t* kind);

  const char16_t* GetMessage() const { return m_message; }
  int GetLine() const { return m_line; }
  const char16_t* GetSourceFile() const { return m_sourceFile; }
  const char16_t* GetVersionCaption() const { return m_version; }
  const char16_t* GetKind() const { return m_kind; }

  /// Appends the record's block to the permanent log and its message to the debug log.
  void WriteToLog() const;

 private:
  char16_t m_message[kMessageLength];
  int32_t m_line;
  char16_t m_sourceFile[kFileLength];
  char16_t m_version[kCaptionLength];
  char16_t m_kind[kKindLength];
};

/// A recoverable error (kind "ERROR").
class NonFatalException : public VException {
 public:
  NonFatalException(int line, const char* sourceFile, const char16_t* versionCaption, const char16_t* message);
};

/// An inconsistency that makes going on pointless (kind "FATAL ERROR!!").
class FatalException : public VException {
 public:
  FatalException(int line, const char* sourceFile, const char16_t* versionCaption, const char16_t* message);
};

/// The heap refused a block (kind "Memory Exception").
class MemoryException : public VException {
 public:
  MemoryException(int line, const char* sourceFile, const char16_t* message);
};

/// A failure of the drawing layer (kind "DirectX Exception"), always raised with line 0.
class DirectXException : public VException {
 public:
  DirectXException(int line, const char* sourceFile, const char16_t* versionCaption, const char16_t* message);
  bool fatal = true;
};

/// The single global sink of caught exception records.
class VExceptionHandler {
 public:
  virtual ~VExceptionHandler() = default;
  /// A recoverable error reached a catch site.
  virtual void OnNonFatalException(const VException& record) = 0;
  /// The process is about to die (called from the crash reporter only).
  virtual void OnFatalException() = 0;
  virtual void OnDirectXException(const DirectXException& record) = 0;
  /// Fills `buffer` with the text that heads a crash report.
  virtual void OnFatalExceptionText(char16_t* buffer, std::size_t capacity) = 0;
};

void SetExceptionHandler(VExceptionHandler* handler);
VExceptionHandler* GetExceptionHandler();
void ReportNonFatalException(const VException& record);
void ReportFatalException();
void ReportDirectXException(const DirectXException& record);
void ReportFatalExceptionText(char16_t* buffer, std::size_t capacity);

/// The program's version caption ("Unknown" until start-up sets it).
const char16_t* GetVersionString();
void SetVersionString(const char16_t* caption);

/// The system's text for the calling thread's last error code (errno).
const char16_t* GetLastErrorText();

/// A block from the C heap (release with free); throws MemoryException when refused.
void* AllocOrThrow(std::size_t size, const char* sourceFile, int line);

/// The base library's version number, printed by the about box with two decimals.
double GetLibraryVersion();
/// The version number that the object archive writes.
int GetArchiveVersion();

class CInternationalStrings {
 public:
  explicit CInternationalStrings(int languageCount = 1) : m_languageCount(languageCount) {}
  /// "English" for a number below the language count, else "Invalid".
  const char16_t* GetLanguageName(int number) const;

 private:
  int m_languageCount;
};

/// Raises a NonFatalException from the calling source line with a formatted message.
[[noreturn]] void ThrowNonFatal(int line, const char* sourceFile, const char16_t* format, ...);

// The source file name as the build embeds it (the build maps the source root away).
#define ORVIX_SOURCE_FILE __FILE__
/// Raises a NonFatalException at this line: ORVIX_THROW_NONFATAL(u"Bad thing %d", n).
#define ORVIX_THROW_NONFATAL(...) ThrowNonFatal(__LINE__, ORVIX_SOURCE_FILE, __VA_ARGS__)
