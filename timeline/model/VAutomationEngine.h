// VAutomationEngine: the automation engine as the edit engine's automation edits use
// it (slots 4 to 8 of the automation engine interface).
//
// An edit transaction is opened with the three-argument SetMode, acted on with the
// other two SetMode forms and closed with GetMode. The automation subsystem
// implements it; the only engine keeps the last value given and returns it, so an
// edit id carries no meaning of its own.
#pragma once

#include <array>
#include <cstdint>

#include "base/VObject.h"

class VAutomationEngine : public VObject {
 public:
  using FiveValues = std::array<int32_t, 5>;
  using TenValues = std::array<int32_t, 10>;

  virtual void ClearMode() {}                                                                        // 4
  /// Opens an edit at `time` of kind `a` with `b` and `c`; the answer names the edit.
  virtual int32_t SetMode(int64_t time, int32_t a, int32_t b, int32_t c) = 0;                        // 5
  virtual int32_t SetMode(int32_t editId, const TenValues& values) = 0;                              // 6
  virtual int32_t SetMode(int32_t editId, const FiveValues& values) = 0;                             // 7
  /// Closes the edit.
  virtual int32_t GetMode(int32_t editId) = 0;                                                       // 8
};
