// SpacingActionHandler: the receiver of the SpaceEvenlySelectedClips action (204) for
// the edit engine: the selected clips are spaced out at the engine's current time (the
// spacing is asked for), then every display is brought up to date, whatever the
// outcome. Registered for its lifetime.
#pragma once

#include "actions/Actions.h"

class EditEngine;

class SpacingActionHandler : public ActionHandler {
 public:
  static constexpr int32_t kSpaceEvenlyAction = 204;

  explicit SpacingActionHandler(EditEngine& engine);
  ~SpacingActionHandler() override;
  SpacingActionHandler(const SpacingActionHandler&) = delete;
  SpacingActionHandler& operator=(const SpacingActionHandler&) = delete;

  bool HandleAction(Ptr<Action> action) override;

 private:
  EditEngine& m_engine;
};
