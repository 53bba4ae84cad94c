// EngineSampleSource: where an engine pulls the samples it plays, when they do not come
// from its mixer: two float channels of `count` samples from `time`.
#pragma once

#include <cstdint>

#include "base/VObject.h"

class SAMPLE64;

class EngineSampleSource : public VObject {
 public:
  /// False when the samples could not all be had (the buffers hold silence there).
  virtual bool Pull(const SAMPLE64& time, int32_t count, float* left, float* right) = 0;
};
