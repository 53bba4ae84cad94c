/*
 * Shows the Kelso link settings in a modal-style form and writes them back to the global settings
 * on OK; Cancel writes nothing. The settings are loaded by the registered factory, so they are in
 * place before OnInitDialog copies them into the controls.
 */
#include "gui/dialogs/CSetupKelso.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <algorithm>

#include "runtime/RegistryConfig.h"

namespace {

using CSetupKelsoIds = CSetupKelso;
constexpr ControlTemplate kKelsoControls[] = {
    {ControlKind::CheckBox, CSetupKelsoIds::kUseLink, "Use Kelso to Link Projects", 10, 10, 160, 10},
    {ControlKind::Label, -1, "Kelso Client Computer Name:", 10, 28, 100, 10},
    {ControlKind::Edit, CSetupKelsoIds::kComputer, "", 110, 26, 100, 12},
    {ControlKind::CheckBox, CSetupKelsoIds::kPrompt, "Prompt for 'Save' Before Opening New Project ", 10, 46, 200, 10},
    {ControlKind::DefPushButton, 1, "OK", 104, 66, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 160, 66, 50, 14},
};

}  // namespace

extern const DialogTemplate kSetupKelsoTemplate{"IDD_SETUP_KELSO", "Kelso Setup", 216, 86, "Tahoma", 8, kKelsoControls};

namespace {
// Stands after the template because objects in one file are initialised in the order of their
// definition.
const DialogRegistration kSetupKelsoRegistration(kSetupKelsoTemplate,
                                                 [] {
  // Has to come first: the dialog itself never loads the settings, it shows what
  // g_globalSetupSettings holds.
  LoadGlobalSetupConfig();
  return std::unique_ptr<QDialog>(new CSetupKelso);
});
}  // namespace

CSetupKelso::CSetupKelso(QWidget* parent) : CCoolDialog(kSetupKelsoTemplate, parent) {
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

bool CSetupKelso::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  const GlobalSetupSettings& g = g_globalSetupSettings;
  static_cast<QCheckBox*>(Control(kUseLink))->setChecked(g.useKelsoProtocol);
  static_cast<QLineEdit*>(Control(kComputer))->setText(QString::fromStdU16String(g.kelsoClientName));
  static_cast<QCheckBox*>(Control(kPrompt))->setChecked(g.promptSaveWhenGetKelsoOpenCommand);
  return true;
}

void CSetupKelso::OnOK() {
  GlobalSetupSettings& g = g_globalSetupSettings;
  g.useKelsoProtocol = static_cast<QCheckBox*>(Control(kUseLink))->isChecked();
  const std::u16string name = static_cast<QLineEdit*>(Control(kComputer))->text().toStdU16String();
  // The whole array is cleared first, so a shorter name leaves no tail of the old one and the text
  // ends in a zero: "MIX" stored over "MIXER" must not read back as "MIXER". Longer names are cut
  // after 255 UTF-16 units.
  std::fill(std::begin(g.kelsoClientName), std::end(g.kelsoClientName), u'\0');
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 255), g.kelsoClientName);
  g.promptSaveWhenGetKelsoOpenCommand = static_cast<QCheckBox*>(Control(kPrompt))->isChecked();
  // Set before the base class handles OK, so Confirmed() already answers true during that call.
  m_confirmed = true;
  CCoolDialog::OnOK();
}
