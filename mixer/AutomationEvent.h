// AutomationEvent: one recorded change of a value of an automatable machine: which
// value (the key), at which play position, the value set and the value it replaced.
//
// Events are ordered by time, then by key; two events with equal times and keys are
// the same event, whatever their values. Times are compared by their raw counts: the
// circular "ahead of" relation of the timecode day is no ordering for a sorted tree.
#pragma once

#include <cstdint>

#include "base/VObject.h"
#include "runtime/Sample64.h"

class AutomationEvent : public VObject {
 public:
  AutomationEvent() = default;
  AutomationEvent(int64_t key, const SAMPLE64& time, float newValue = 0.0f, float oldValue = 0.0f)
      : key(key), time(time), newValue(newValue), oldValue(oldValue) {}

  /// "AutomationEvent".
  const char* GetClassName() const override;

  bool operator<(const AutomationEvent& other) const {
    if (time.GetPtu() != other.time.GetPtu()) return time.GetPtu() < other.time.GetPtu();
    return key < other.key;
  }
  bool operator==(const AutomationEvent& other) const {
    return time.GetPtu() == other.time.GetPtu() && key == other.key;
  }

  int64_t key = 0;
  SAMPLE64 time;
  float newValue = 0.0f;
  float oldValue = 0.0f;
};
