// The rack window of the machine-control facade's rack: installed by the GUI session,
// it makes the window (hidden) when the facade opens a rack, before the rack takes its
// machines, destroys it when the facade closes the rack, and shows it or sends it to
// the back when the main frame asks. GUI thread.
#pragma once

#include <QPointer>

#include "control/machines/MachineControlApi.h"

class CMachineRackDlg;

class MachineRackWindows : public HalvanRackWindowHost {
 public:
  MachineRackWindows();
  ~MachineRackWindows() override;
  /// Makes this the facade's window host; Uninstall (and the destructor) undo it.
  void Install();
  void Uninstall();

  void RackOpened(RackController* rack) override;
  void RackClosing(RackController* rack) override;
  bool ShowRack(RackController* rack, bool toggle) override;
  CMachineRackDlg* Window() const;

 private:
  QPointer<CMachineRackDlg> m_window;
  RackController* m_rack = nullptr;
  bool m_installed = false;
};
