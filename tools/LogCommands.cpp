// orvix-tool log / raise-nonfatal: the central log and exception records.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/WinText.h"
#include "base/Log.h"
#include "base/VException.h"
#include "tools/ToolCommand.h"

namespace {

// Both commands here write through the central log into a directory the caller names: one logs
// numbered lines, the other throws an exception, catches it and hands it to the exception sink.
// Arguments are checked first, so a usage error creates no directory or file. The shared helper
// then sets the version string and opens both logs, and each command closes them before it returns
// 0.
void OpenLogsIn(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const std::u16string permanent = plat::Utf8ToUtf16(dir + "/Permanent.log");
  const std::u16string debugs = plat::Utf8ToUtf16(dir + "/Debugs.log");
  SetVersionString(u"Orvix ZET 1.86");
  OpenPermanentLog(permanent.c_str());
  SetLogTimestamps(true);
  OpenDebugLog(debugs.c_str(), 10);
}

int RunLog(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (!a.Has("dir") || !a.Has("lines")) return ToolUsage("log");
  const std::string count = a.Get("lines");
  char* end = nullptr;
  const long lines = std::strtol(count.c_str(), &end, 10);
  // The empty text needs its own test: strtol stops at its terminator and returns 0, which would
  // otherwise pass as a count. "0" is accepted and writes no numbered lines.
  if (count.empty() || *end != 0 || lines < 0) return ToolUsage("log");
  OpenLogsIn(a.Get("dir"));
  for (long i = 1; i <= lines; ++i) LogMessage("orvix-tool log line %ld", i);
  CloseLogs();
  return 0;
}

int RunRaiseNonFatal(const std::vector<std::string>& argv) {
  const ToolArgs a = ToolArgs::Parse(argv);
  if (!a.Has("dir") || a.positional.size() != 1) return ToolUsage("raise-nonfatal");
  OpenLogsIn(a.Get("dir"));
  const std::u16string text = plat::Utf8ToUtf16(a.positional[0]);
  try {
    throw NonFatalException(__LINE__, ORVIX_SOURCE_FILE, GetVersionString(), text.c_str());
  } catch (const NonFatalException& e) {
    ReportNonFatalException(e);
  }
  CloseLogs();
  return 0;
}

ToolCommand logCommand("log", "--dir D --lines N",
                       "writes N numbered lines through the central log into D (Debugs.log, ten older copies)",
                       RunLog);
ToolCommand raiseCommand("raise-nonfatal", "--dir D TEXT",
                         "raises a NonFatalException with TEXT and hands it to the exception sink",
                         RunRaiseNonFatal);

}  // namespace
