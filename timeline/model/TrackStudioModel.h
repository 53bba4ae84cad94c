// TrackStudioModel: what tracks read and write of the studio model (console
// parameters addressed by component, channel and parameter).
//
// Until the studio model exists, the program installs an implementation of this
// interface; with none installed, reads answer the parameter's neutral value (0, and
// 1 for RANGE_ALLOWED, so range selection stays possible), writes are dropped and
// subscriptions and handlers are not kept.
#pragma once

#include <cstdint>

#include "base/Ptr.h"
#include "base/VObject.h"

class TrackParameterHandler;
class TrackStudioSubscriber;

class TrackStudioModel {
 public:
  static constexpr int32_t kMute = 2;
  static constexpr int32_t kSolo = 15;
  static constexpr int32_t kModuleIsSelected = 105;
  static constexpr int32_t kChannelLink = 119;
  static constexpr int32_t kTrackSafe = 152;
  static constexpr int32_t kEditDepth = 469;
  static constexpr int32_t kRangeAllowed = 470;
  static constexpr int32_t kUserName = 123;
  static constexpr int32_t kSoloFollowsSelect = 511;
  static constexpr int32_t kTrackComponent = 0;
  static constexpr int32_t kVideoComponent = 22;
  static constexpr int32_t kGlobalComponent = 9;

  virtual ~TrackStudioModel() = default;
  /// Property 0 (the value) of the parameter.
  virtual int32_t GetIntParameter(int32_t component, int32_t channel, int32_t parameter) = 0;
  /// Sets and applies the parameter on behalf of `originator` (may be null).
  virtual void SetIntParameter(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                               const Ptr<VObject>& originator) = 0;

  /// Writes the parameter without applying it, through the edit engine's handler of
  /// `parameter`; false when the edit engine is not that parameter's handler.
  virtual bool UpdateParameterValue(int32_t component, int32_t channel, int32_t parameter, int32_t value) = 0;

  /// The number of channels of `component` (the module's property 0).
  virtual int32_t GetChannelCount(int32_t component) {
    (void)component;
    return 0;
  }
  /// Tells `subscriber` of every change of the parameter's `property` on `channel`
  /// (-1: every channel), starting with the current values.
  virtual void SubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t component,
                                     int32_t channel, int32_t parameter, int32_t property) {
    (void)subscriber, (void)component, (void)channel, (void)parameter, (void)property;
  }
  virtual void UnsubscribeIntParameter(const Ptr<TrackStudioSubscriber>& subscriber, int32_t component,
                                       int32_t channel, int32_t parameter, int32_t property) {
    (void)subscriber, (void)component, (void)channel, (void)parameter, (void)property;
  }
  /// Makes `handler` (not owned) the owner of `parameter`.
  virtual void RegisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) {
    (void)parameter, (void)handler;
  }
  virtual void UnregisterIntParameterHandler(int32_t parameter, TrackParameterHandler* handler) {
    (void)parameter, (void)handler;
  }

  /// The installed model, or null. Install on start-up before tracks are used.
  static TrackStudioModel* Get();
  static void Install(TrackStudioModel* model);

  /// Reads through the installed model, or the neutral value without one.
  static int32_t Read(int32_t component, int32_t channel, int32_t parameter);
  /// UpdateParameterValue through the installed model; false without one.
  static bool Update(int32_t component, int32_t channel, int32_t parameter, int32_t value);
  static void Write(int32_t component, int32_t channel, int32_t parameter, int32_t value,
                    const Ptr<VObject>& originator = Ptr<VObject>());
};
