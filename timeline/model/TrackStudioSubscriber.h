// What objects of the timeline that listen to, or own, parameters of the studio model
// implement.
//
// A TrackStudioSubscriber is told of the changes of the parameters it subscribed to
// (and of their current values when it subscribes). A TrackParameterHandler owns an
// integer parameter: the model asks it whether a change is valid and then has it
// apply the change. The studio model calls both from whichever thread made the
// change. The studio model lies above the timeline, so these are the timeline's own
// interfaces; whoever installs the TrackStudioModel forwards the studio model's
// calls to them.
#pragma once

#include <cstdint>

#include "base/VObject.h"

class TrackStudioSubscriber : public VObject {
 public:
  /// An integer parameter changed: property 0 is its value.
  virtual void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) {
    (void)module, (void)channel, (void)parameter, (void)value, (void)property;
  }
  /// A 64-bit parameter changed; ignored unless a subscriber needs it.
  virtual void PtuSubscriber(int32_t module, int32_t channel, int32_t parameter, int64_t value) {
    (void)module, (void)channel, (void)parameter, (void)value;
  }
  /// A text parameter changed.
  virtual void TextSubscriber(int32_t module, int32_t channel, int32_t parameter, const char16_t* text) {
    (void)module, (void)channel, (void)parameter, (void)text;
  }
};

class TrackParameterHandler {
 public:
  virtual ~TrackParameterHandler() = default;
  /// Whether the change may be made.
  virtual bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) = 0;
  /// Applies a validated change; false when it could not be applied.
  virtual bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) = 0;
  virtual const char* GetName() const { return ""; }
};
