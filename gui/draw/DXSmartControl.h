// The part of a drawn control that follows a named state of the program (playing,
// recording, can undo ...): the control is bound to the state's int, which lives for the
// whole run in the program's table of states, and shows it when refreshed. No Qt here.
#pragma once

#include <atomic>

class DXSmartControl {
 public:
  virtual ~DXSmartControl() = default;
  /// Shows the bound state; this base shows nothing.
  virtual void Refresh() {}
  /// Binds the control to a state (null: none).
  virtual void SetStateVariable(const std::atomic<int>* state) { m_state = state; }
  const std::atomic<int>* GetStateVariable() const { return m_state; }

 protected:
  const std::atomic<int>* m_state = nullptr;
};
