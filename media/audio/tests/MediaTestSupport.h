// Shared pieces of the media tests: a capture of the log's debugger channel.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/DebugOutput.h"

namespace media_test {

/// Collects the lines written to the debugger channel while it lives.
class LogCapture {
 public:
  LogCapture() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_text.append(text);
    });
  }
  ~LogCapture() { plat::SetDebugOutputSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string Text() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_text;
  }
  bool Contains(const std::string& part) const { return Text().find(part) != std::string::npos; }
  /// How often `part` occurs in the captured text.
  int Count(const std::string& part) const {
    const std::string text = Text();
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_text.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::string m_text;
};

}  // namespace media_test
