// StudioModelSubscriber: an object told of changes of the studio-model values it
// subscribed to. Calls come on the thread that set the value, with no lock of the
// store held; the subscriber is held by a reference for the length of each call.
#pragma once

#include <cstdint>

#include "base/VObject.h"

class StudioModelSubscriber : public VObject {
 public:
  virtual void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property);
  virtual void PtuSubscriber(int32_t module, int32_t channel, int32_t parameter, int64_t value);
  virtual void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text);
};
