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
  LogCapture() : m_folder("orvix-media-log") {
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

 private:
  ScopedTempFolder m_folder;
};
