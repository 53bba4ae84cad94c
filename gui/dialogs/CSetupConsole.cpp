/*
 * Shows the edit console's four settings and writes them back to g_globalSetupSettings. The
 * constructor copies the stored values into members, and OnInitDialog puts them into the controls.
 * On the way out OnKillActive reads the port into m_comPort; OnOK stores that member and takes the
 * other three straight from their controls, so the port must be read before OnOK runs.
 */
#include "gui/dialogs/CSetupConsole.h"

#include <QSlider>

#include "runtime/RegistryConfig.h"

namespace {

using CSetupConsoleIds = CSetupConsole;
constexpr ControlTemplate kConsoleControls[] = {
    {ControlKind::Label, -1, "Dravo Console", 10, 10, 60, 10},
    {ControlKind::Frame, CSetupConsoleIds::kRevision, "", 80, 8, 70, 13},
    {ControlKind::Label, -1, "Com port", 10, 28, 60, 10},
    {ControlKind::Edit, CSetupConsoleIds::kComPort, "", 80, 26, 30, 12},
    {ControlKind::GroupBox, -1, "Jog wheel responsiveness", 4, 46, 242, 36},
    {ControlKind::Label, -1, "Accurate", 10, 60, 40, 10},
    {ControlKind::Frame, CSetupConsoleIds::kJog, "", 50, 58, 150, 14},
    {ControlKind::Label, -1, "Responsive", 202, 60, 42, 10},
    {ControlKind::GroupBox, -1, "Shuttle wheel responsiveness", 4, 86, 242, 36},
    {ControlKind::Label, -1, "Accurate", 10, 100, 40, 10},
    {ControlKind::Frame, CSetupConsoleIds::kShuttle, "", 50, 98, 150, 14},
    {ControlKind::Label, -1, "Responsive", 202, 100, 42, 10},
    {ControlKind::Label, -1, "Please note : Quillon may need to be restarted to reflect these changes.", 10, 130, 230,
     20},
};
// The place in the revision list is the stored number itself, None being 0 and Rev 3 being 3, so
// the entries must keep their order.
constexpr PageControlSpec kConsoleSpecs[] = {
    {CSetupConsoleIds::kRevision, PageControlKind::DropList, "None|Rev 1|Rev 2|Rev 3|Rev 4|Rev 5|Rev 6|Rev 7|Rev 8|Rev 9"},
    {CSetupConsoleIds::kJog, PageControlKind::Slider, "", 15, 300},
    {CSetupConsoleIds::kShuttle, PageControlKind::Slider, "", 15, 300},
};

}  // namespace

extern const DialogTemplate kSetupConsoleTemplate{"IDD_SETUP_CONSOLE", "Console", 250, 155, "Tahoma", 8, kConsoleControls};

CSetupConsole::CSetupConsole()
    : CSetupPage(kSetupConsoleTemplate, kConsoleSpecs),
      m_revision(g_globalSetupSettings.dravoRev),
      m_comPort(g_globalSetupSettings.dravoComPort),
      m_jog(g_globalSetupSettings.jogWheelJogFactor),
      m_shuttle(g_globalSetupSettings.shuttleWheelFactor) {}

void CSetupConsole::OnInitDialog() {
  SetChoice(kRevision, m_revision);
  SetText(kComPort, QString::number(m_comPort));
  // The sliders' ranges stand before the values go in: a factor outside shows at an end.
  Slider(kJog)->setValue(m_jog);
  Slider(kShuttle)->setValue(m_shuttle);
}

bool CSetupConsole::OnKillActive() { return ReadNumber(kComPort, 1, 4, &m_comPort); }

// With no revision chosen, 0 (None) is stored. A slider cannot leave 15 to 300, so a stored factor
// of 500 is shown as 300 and written back as 300 even if the user never moved it.
void CSetupConsole::OnOK() {
  g_globalSetupSettings.dravoRev = std::max(0, Choice(kRevision));
  g_globalSetupSettings.dravoComPort = m_comPort;
  g_globalSetupSettings.jogWheelJogFactor = Slider(kJog)->value();
  g_globalSetupSettings.shuttleWheelFactor = Slider(kShuttle)->value();
}
