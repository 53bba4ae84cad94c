/*
 * Ties the life of a single rack window to the rack last opened. The facade calls back through the
 * installed host pointer, so that pointer has to be withdrawn before this object goes. m_rack
 * tells a call for the present rack from one for another.
 */
#include "gui/dialogs/MachineRackWindows.h"

#include "base/Log.h"
#include "gui/dialogs/CMachineRackDlg.h"

MachineRackWindows::MachineRackWindows() = default;

CMachineRackDlg* MachineRackWindows::Window() const { return m_window.data(); }

MachineRackWindows::~MachineRackWindows() {
  Uninstall();
  // The rack lives on without its window (the program closes it later).
  delete m_window.data();
}

void MachineRackWindows::Install() {
  HalvanApiSetRackWindowHost(this);
  m_installed = true;
}

void MachineRackWindows::Uninstall() {
  if (!m_installed) return;
  HalvanApiSetRackWindowHost(nullptr);
  m_installed = false;
}

void MachineRackWindows::RackOpened(RackController* rack) {
  // Only one window is kept; deleting null is harmless, and the QPointer clears itself.
  delete m_window.data();
  // Set even if the window then fails, in which case ShowRack answers false for want of a window.
  m_rack = rack;
  auto* window = new CMachineRackDlg(rack);
  if (!window->Create(nullptr)) {
    LogMessage("The rack window could not be made: the rack runs without it");
    delete window;
    return;
  }
  m_window = window;
  LogMessage("Machine control: the rack window is ready");
}

void MachineRackWindows::RackClosing(RackController* rack) {
  if (rack != m_rack) return;
  delete m_window.data();
  m_rack = nullptr;
}

bool MachineRackWindows::ShowRack(RackController* rack, bool toggle) {
  CMachineRackDlg* window = m_window.data();
  if (window == nullptr || rack != m_rack) return false;
  if (toggle && window->isVisible() && window->isActiveWindow()) {
    window->lower();
    return true;
  }
  window->show();
  window->raise();
  window->activateWindow();
  LogMessage("Machine control: the rack window is shown");
  return true;
}
