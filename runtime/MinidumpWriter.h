// The alternative crash handler: instead of a report, it offers to save a core file of
// the process (written by gcore, from the gdb package) as "<caption>.core" in the base
// folder. The program's start-up installs ExceptionReport, not this one.
//
// On a fault it asks "An error was encountered, would you like to save a diagnostic
// file?" (headless: the script or setting of the user-interaction service answers),
// writes the core file on yes, tells the user how it went, and then lets the process
// end with the signal's default action.
#pragma once

class MinidumpWriter {
 public:
  /// Stores the caption ("Application" when none; cut to 127 characters) and installs
  /// the handler for the fault signals.
  explicit MinidumpWriter(const char16_t* applicationName);
  /// Puts back the handlers that were there before.
  ~MinidumpWriter();
  MinidumpWriter(const MinidumpWriter&) = delete;
  MinidumpWriter& operator=(const MinidumpWriter&) = delete;

  /// The core file's path (native) for the current base folder and caption.
  static const char* GetDumpPath();

 private:
  bool m_owner = false;  // this object installed the handlers (a second one does nothing)
};
