// The crash reporter.
//
// A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS) or an abort (SIGABRT,
// also reached by a C++ exception that escapes every handler) is caught by one signal
// handler, which runs on the thread's alternate stack and writes a numbered report
// "ExceptionDumpFile%02d.txt" into the debug folder: UTF-16 LE without byte-order
// mark, CR LF line ends. Hardware faults never become C++ exceptions: the process ends
// after its report, with the signal's own default action (so the system's core policy
// applies), or through the handler that was installed before ours.
//
// The handler works in two phases:
// 1. Safe in a signal handler (no allocation, no lock): it chooses the file in the
//    ring and writes a whole report without names: the time, the FORCED line, the
//    exception code and name, the fault address with its module and section, the
//    registers and the raw call stack (section:offset and module of every frame).
// 2. Best effort, under a 15-second watchdog alarm: the fatal callback runs (recovery
//    save and message); the trail of recent actions (the text callback) and the names,
//    displacements, source files and lines of the frames are taken; then the report is
//    written again with them, the variables sections are added, and the user is told
//    where the report is. A crash inside the heap or a lock therefore still leaves the
//    phase-1 report.
//
// Variables of frames and modules are written only when the setting "Report Variables"
// of "Exception Handling" is 1 and gdb is installed; otherwise one line says so.
// Debug information is read as it ships, unencrypted (in the module or in a separate
// file named by its debug link).
//
// The ring: numbers 00 to 23, with one gap after the newest report. The first missing
// number n is chosen and file n+1 is deleted; when all 24 exist, 01 and 00 are deleted
// and 00 is chosen.
#pragma once

#include <cstddef>
#include <cstdint>

class ExceptionReport {
 public:
  using FatalCallback = void (*)();
  using TextCallback = void (*)(char16_t* buffer, std::size_t capacity);

  /// Installs the handler for the fault signals and the terminate handler, gives the
  /// calling thread (and every thread OsThread starts from now on) an alternate stack,
  /// and takes the report folder from the debug folder of the application folders.
  ExceptionReport();
  /// Puts back the handlers that were there before.
  ~ExceptionReport();
  ExceptionReport(const ExceptionReport&) = delete;
  ExceptionReport& operator=(const ExceptionReport&) = delete;

  static bool IsInstalled();

  /// The next report carries the FORCED line.
  static void SetForcedException(bool forced);
  /// Replaces the folder of the ring (program or native path form).
  static void SetReportFolder(const char16_t* folder);
  /// Replaces the report path for the next report (program or native path form).
  static void SetReportFileName(const char16_t* path);
  static void SetFatalCallback(FatalCallback callback);
  static void SetTextCallback(TextCallback callback);
  /// Whether the variables sections are written.
  static void SetReportVariables(bool on);
  /// Reads "Report Variables" of "Exception Handling" (0 when missing); installation
  /// reads it once, start-up again once the settings are in place.
  static void ReadSettings();

  /// Picks the next file of the ring in the report folder, creating the folder when
  /// missing, and makes it the report path. False when the folder cannot be made.
  static bool ChooseReportFile();
  /// The current report path (native, UTF-8).
  static const char* GetReportPath();

  /// Records the calling thread's program counters into `buffer`, 8 bytes each (low
  /// word first). The size is cut to a multiple of 64 and the buffer cleared first.
  /// Gives the bytes used, a multiple of 8.
  static std::size_t CaptureStack(void* buffer, std::size_t size);
  /// Names the recorded frames and prints them to the debugger channel.
  static void PrintCapturedStack(const void* buffer, std::size_t bytes);
  /// Prints the calling thread's call stack to the log, indented by 8.
  static void LogCurrentStack();
  /// Picks a report file and writes the calling thread's call stack into it.
  static void WriteStackReport();

  /// The name of an exception code from the table, or null.
  static const char* ExceptionCodeName(uint32_t code);

 private:
  bool m_owner = false;  // this object installed the handlers (a second one does nothing)
};
