// A drawn button that runs an action of the action table when it is released (the press
// is shown as for any drawn button). The action goes through the program's one action
// callback, which start-up installs (the dispatcher, synchronously); without it, or
// without an action (id -1), the release does nothing more. GUI thread.
#pragma once

#include <cstdint>

#include "gui/draw/CDDButton.h"

class CDDActionButton : public CDDButton {
 public:
  using ActionCallback = bool (*)(int32_t actionId, int first, int second);

  /// The process-wide callback (null: none).
  static void SetActionCallback(ActionCallback callback);
  static ActionCallback GetActionCallback();

  void SetAction(int32_t actionId, int first, int second) {
    m_actionId = actionId;
    m_first = first;
    m_second = second;
  }
  int32_t GetActionId() const { return m_actionId; }
  int GetFirstArgument() const { return m_first; }
  int GetSecondArgument() const { return m_second; }

  /// Runs the action (on every release that reaches the button), then the button's
  /// own release.
  void OnLButtonUp() override;

 private:
  int32_t m_actionId = -1;
  int m_first = 0;
  int m_second = 0;
};
