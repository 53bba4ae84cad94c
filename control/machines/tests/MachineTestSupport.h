// Shared fixtures of the machine tests: a manual clock, the PAL time domain at 48 kHz,
// and a capture of the program's log lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/PerformanceTimer.h"
#include "platform/DebugOutput.h"
#include "runtime/FrameRate.h"
#include "runtime/TimeDomain.h"

class LogCapture {
 public:
  LogCapture() {
    plat::SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_text.append(text);
    });
  }
  ~LogCapture() { plat::SetDebugOutputSink(nullptr); }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (std::size_t at = m_text.find(what); at != std::string::npos; at = m_text.find(what, at + 1)) ++n;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_text.clear();
  }

 private:
  std::mutex m_lock;
  std::string m_text;
};

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSystemFrameRate(FrameRate(25, 1, false));
    SetSystemSampleRate(48000, 1);
  }
  void Advance(int64_t ms) { m_clock->AdvanceMilliseconds(ms); }
  int64_t Now() { return GetMillisecondTime(); }
  static constexpr double kFrame = 1920.0;  // samples per frame at 25 fps and 48 kHz

  ScopedManualClock m_clock;
  PerformanceTimer m_start;
  LogCapture m_log;
};
