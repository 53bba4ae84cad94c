// The debug log of one test, written into a private folder and read back as text.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/Log.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

class LogCapture {
 public:
  explicit LogCapture(const std::string& stem = "orvix-test-log") : m_folder(stem) {
    logdetail::ResetForTest();
    OpenDebugLog(plat::Utf8ToUtf16((m_folder / "Debugs.log").string()).c_str(), 0);
  }
  ~LogCapture() { logdetail::ResetForTest(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Everything logged so far.
  std::string Text() const {
    std::ifstream in(m_folder / "Debugs.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Contains(const std::string& line) const { return Text().find(line) != std::string::npos; }
  /// How many times the line stands in the log.
  int Count(const std::string& line) const {
    const std::string text = Text();
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

 private:
  ScopedTempFolder m_folder;
};
