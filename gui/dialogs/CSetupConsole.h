// "Console": the legacy edit console's revision and serial port, and how fast its jog
// and shuttle wheels respond (15 to 300; a stored factor outside is shown at the nearer
// end and stored so).
#pragma once

#include "gui/dialogs/CSetupPage.h"

class CSetupConsole : public CSetupPage {
  Q_OBJECT

 public:
  static constexpr int kRevision = 1024, kComPort = 1025, kJog = 1305, kShuttle = 1306;

  CSetupConsole();

  void OnInitDialog() override;
  bool OnKillActive() override;
  void OnOK() override;

 private:
  int m_revision, m_comPort, m_jog, m_shuttle;
};
