// SoloFollowsSelect: while switched on, the solo state of every track channel follows
// its selection.
//
// It owns the studio parameter SOLO_FOLLOWS_SELECT (component 9, channel 0), through
// which the user switches it, and listens to MODULE_IS_SELECTED of every track
// channel (component 0). Switching on copies each channel's selection into its SOLO
// once; afterwards every selection change of a channel sets that channel's SOLO to 1
// (selected) or 0. The edit engine makes it, registers it and unregisters it.
#pragma once

#include <atomic>

#include "timeline/model/TrackStudioSubscriber.h"

class SoloFollowsSelect : public TrackStudioSubscriber, public TrackParameterHandler {
 public:
  SoloFollowsSelect();
  ~SoloFollowsSelect() override;

  const char* GetClassName() const override { return "SoloFollowsSelect"; }

  /// Installs the handler and subscribes to the selection of every track channel.
  /// The object must be held through a Ptr (the studio model keeps one).
  void Register();
  void Unregister();
  void SetEnabled(bool on);
  bool IsEnabled() const { return m_enabled.load(std::memory_order_acquire); }

  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t property) override;
  /// Only SOLO_FOLLOWS_SELECT of component 9, channel 0.
  bool ValidateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  bool ActuateChange(int32_t module, int32_t channel, int32_t parameter, int32_t value) override;
  const char* GetName() const override { return "SoloFollowsSelect"; }

 private:
  std::atomic<bool> m_enabled{false};
};
