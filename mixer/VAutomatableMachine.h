// VAutomatableMachine: a machine whose values automation can set (a plug-in filter).
// A key names one of its values; the machine alone knows what each key means.
#pragma once

#include <cstdint>

#include "base/VObject.h"

class VAutomatableMachine : public VObject {
 public:
  virtual void SetAutomatedValue(int64_t key, float value) = 0;
};
