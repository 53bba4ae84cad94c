// Shared fixtures of the time-model tests.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"

/// Puts the current time domain and the display format back when the test ends.
class ScopedTimeDomain {
 public:
  ScopedTimeDomain(FRC code = kFrc25, int32_t sampleRate = 48000)
      : m_saved(*g_pTimeDomain), m_format(GetTimeDisplayFormat()) {
    g_pTimeDomain->SetFRC(code);
    g_pTimeDomain->SetSampleRate(sampleRate);
  }
  ~ScopedTimeDomain() {
    *g_pTimeDomain = m_saved;
    SetTimeDisplayFormat(m_format);
  }

 private:
  TimeDomain m_saved;
  int32_t m_format;
};

/// Collects the lines the central log sends to the debugger channel.
class LogCapture {
 public:
  LogCapture() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_text.append(text);
    });
  }
  ~LogCapture() { plat::SetDebugOutputSink(nullptr); }
  std::string Text() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_text;
  }
  bool Contains(const std::string& needle) { return Text().find(needle) != std::string::npos; }
  void Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_text.clear();
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};
