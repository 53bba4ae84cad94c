// MachineControlPause: machine control held still while the engine is replaced.
//
// Machine control drives the engine from its own thread; swapping the engine under it
// would hand its next command to an engine being shut down. Whoever replaces the
// engine holds a MachineControlPause for the length of the swap: machine control is
// asked to pause (its pause event is reset, then the pause is waited for, at most a
// second) and resumes when the pause ends. Machine control installs its handshake
// at start-up; until one is installed the pause does nothing.
#pragma once

#include <memory>

class MachineControlPauser {
 public:
  virtual ~MachineControlPauser() = default;
  /// Resets the pause event and asks machine control to pause.
  virtual void BeginPauseWait() = 0;
  /// True when machine control paused within a second.
  virtual bool WaitForPause() = 0;
  /// Lets machine control go on.
  virtual void EndPauseWait() = 0;
};

/// Installs the handshake (null removes it).
void SetMachineControlPauser(std::shared_ptr<MachineControlPauser> pauser);
std::shared_ptr<MachineControlPauser> GetMachineControlPauser();

class MachineControlPause {
 public:
  /// Pauses machine control; a pause that does not come is logged ("ERROR:
  /// halvard.WaitForPause returned false"), one that does only when `logSuccess`.
  explicit MachineControlPause(bool logSuccess = false);
  /// Resumes machine control.
  ~MachineControlPause();
  MachineControlPause(const MachineControlPause&) = delete;
  MachineControlPause& operator=(const MachineControlPause&) = delete;

  /// True when machine control paused (or there is none to pause).
  bool Paused() const { return m_paused; }

 private:
  std::shared_ptr<MachineControlPauser> m_pauser;
  bool m_paused = true;
};
