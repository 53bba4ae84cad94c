// FunctionTimer: a named timing probe that logs how long its scope took.
//
// "<name> took %f seconds" above 0.1 s, else "<name> took %f milliseconds". With a
// sampling divisor N, only probes whose process-wide sequence number is a multiple of
// N report; a divisor of -1 disables the probe. SwitchedFunctionTimer reports only
// while the "FunctionTimers" debug flag of its kind is on at the end of its scope.
#pragma once

#include <cstdint>

class FunctionTimer {
 public:
  explicit FunctionTimer(const char* name, int32_t samplingDivisor = 0);
  ~FunctionTimer() { Stop(); }
  FunctionTimer(const FunctionTimer&) = delete;
  FunctionTimer& operator=(const FunctionTimer&) = delete;

  /// Reports once (see above); later calls do nothing.
  void Stop();
  float GetElapsedSeconds() const { return m_elapsedSeconds; }
  int32_t GetSequenceNumber() const { return m_sequence; }

 protected:
  float m_elapsedSeconds = 0.0f;
  int64_t m_start = 0;
  char m_name[64] = {};
  bool m_reported = false;
  int32_t m_divisor = 0;
  int32_t m_sequence = 0;
  bool m_disabled = false;
};

class SwitchedFunctionTimer : public FunctionTimer {
 public:
  /// Kind 1 "Conversion", 2 "DataSourceManager", 3 "Time to fill video buffer",
  /// anything else "1" (the flags "FunctionTimers" / ...).
  SwitchedFunctionTimer(const char* name, int32_t kind);
  ~SwitchedFunctionTimer();

 private:
  int32_t m_kind;
};

namespace functiontimerdetail {
/// Sets the process-wide sequence counter (tests only).
void SetNextSequenceForTest(int32_t next);
}  // namespace functiontimerdetail
