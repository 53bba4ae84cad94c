// VProjectInfo: the header of an open project as the edit engine keeps it (name,
// frame rate, sample rate). The project formats derive their own headers from it. A
// project slot holds a project exactly while it has one.
#pragma once

#include <cstdint>
#include <string>

#include "base/VObject.h"

class VProjectInfo : public VObject {
 public:
  const char* GetClassName() const override { return "VProjectInfo"; }
  std::u16string name;
  int32_t frameRateNumerator = 25;
  int32_t frameRateDenominator = 1;
  bool dropFrame = false;
  int32_t sampleRateNumerator = 48000;
  int32_t sampleRateDenominator = 1;
};
