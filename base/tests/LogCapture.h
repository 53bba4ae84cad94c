// The debug log of one test, written into a private folder and read back as text.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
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
    std::lock_guard<std::mutex> hold(m_lock);
    Load();
    return m_text;
  }
  bool Contains(const std::string& line) const {
    std::lock_guard<std::mutex> hold(m_lock);
    Load();
    return m_text.find(line) != std::string::npos;
  }
  /// How many times the line stands in the log.
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(m_lock);
    Load();
    int n = 0;
    for (std::size_t at = m_text.find(line); at != std::string::npos; at = m_text.find(line, at + 1)) ++n;
    return n;
  }

 private:
  /// Reads the whole file again into m_text, whose room is kept from read to read: tests
  /// poll Contains every few milliseconds while a log of megabytes grows, and a fresh
  /// buffer each time cost more than the code under test.
  void Load() const {
    m_text.resize(m_text.capacity());
    std::size_t used = 0;
    if (std::FILE* file = std::fopen((m_folder / "Debugs.log").c_str(), "rb")) {
      for (;;) {
        if (m_text.size() - used < 65536) m_text.resize(std::max<std::size_t>(2 * m_text.size(), used + 65536));
        const std::size_t got = std::fread(m_text.data() + used, 1, m_text.size() - used, file);
        if (got == 0) break;
        used += got;
      }
      std::fclose(file);
    }
    m_text.resize(used);
  }

  ScopedTempFolder m_folder;
  mutable std::mutex m_lock;
  mutable std::string m_text;
};
