/*
 * Edits the global settings through a copy: the constructor reads g_globalSetupSettings into
 * members, OnInitDialog puts these into the controls, and OnOK writes the controls back. Nothing
 * is stored before OnOK has accepted both numbers, so Cancel leaves the settings as they were.
 * g_globalSetupSettings must therefore hold the current values before the dialog is constructed.
 */
#include "gui/dialogs/GlobalSetupDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>

#include "runtime/RegistryConfig.h"
#include "runtime/VUI.h"

namespace {

using GlobalSetupDlgIds = GlobalSetupDlg;
// The Frame entries only reserve an id and a place; MakeGlobalSetupControl puts a combo box or the
// tab widget there. Entries with id -1 are not looked up by the code.
constexpr ControlTemplate kGlobalSetupControls[] = {
    {ControlKind::Frame, GlobalSetupDlgIds::kTabs, "", 4, 4, 252, 14},
    {ControlKind::Label, -1, "Dravo Console", 10, 26, 60, 10},
    {ControlKind::Frame, GlobalSetupDlgIds::kConsole, "", 80, 24, 80, 13},
    {ControlKind::Label, -1, "Com port", 10, 42, 60, 10},
    {ControlKind::Edit, GlobalSetupDlgIds::kComPort, "", 80, 40, 30, 12},
    {ControlKind::Label, -1, "Auto Save", 10, 58, 60, 10},
    {ControlKind::Frame, GlobalSetupDlgIds::kAutoSave, "", 80, 56, 80, 13},
    {ControlKind::Label, -1, "Auto Fade Length", 10, 74, 64, 10},
    {ControlKind::Edit, GlobalSetupDlgIds::kFadeLength, "", 80, 72, 50, 12},
    {ControlKind::Label, -1, "Editor GUI Mode", 10, 90, 64, 10},
    {ControlKind::Frame, GlobalSetupDlgIds::kGuiMode, "", 80, 88, 80, 13},
    {ControlKind::GroupBox, -1, "Debugging Options", 168, 22, 88, 72},
    {ControlKind::CheckBox, GlobalSetupDlgIds::kScrollers, "Using Scrollers", 172, 34, 82, 10},
    {ControlKind::CheckBox, GlobalSetupDlgIds::kLoadLast, "Load last project on startup", 172, 47, 82, 10},
    {ControlKind::CheckBox, GlobalSetupDlgIds::kVideoMode, "In Video Mode", 172, 60, 82, 10},
    {ControlKind::CheckBox, GlobalSetupDlgIds::kHomeUser, "Home User Mode", 172, 73, 82, 10},
    {ControlKind::Label, -1, "Please Note: Quillon may need to be reset to propagate any changes.", 10, 108, 170, 20},
    {ControlKind::DefPushButton, 1, "OK", 150, 132, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 206, 132, 50, 14},
};

QWidget* MakeGlobalSetupControl(const ControlTemplate& c, QWidget* parent) {
  // Splits the text at each bar into the entries of a combo box. For the console and auto-save
  // lists the entry's position is the stored setting: "Off" is 0 and "10 mins" is 3. New entries
  // belong at the end, as one put in between would change the meaning of settings already stored.
  auto list = [parent](const char* items) {
    auto* box = new QComboBox(parent);
    for (const QString& item : QString::fromUtf8(items).split(QLatin1Char('|'))) box->addItem(item);
    return box;
  };
  if (c.id == GlobalSetupDlgIds::kConsole) return list("None|Rev 1|Rev 2|Rev 3|Rev 4|Rev 5|Rev 6|Rev 7|Rev 8|Rev 9|Marrach II");
  if (c.id == GlobalSetupDlgIds::kAutoSave) return list("Off|2 mins|5 mins|10 mins|30 mins|1 hour|2 hours|5 hours|12 hours");
  if (c.id == GlobalSetupDlgIds::kGuiMode) return list("Selvane|Tarvex");
  if (c.id == GlobalSetupDlgIds::kTabs) return new QTabWidget(parent);
  return nullptr;
}

// Reads a whole number with both limits allowed; blanks around it are ignored. On empty,
// non-numeric or out-of-range text it warns, moves the focus to the field and leaves *value alone.
// The comparison is made before narrowing to int, so 4294967297 is refused and does not wrap to 1.
// The widget must be a QLineEdit, as the cast is unchecked.
bool ReadRange(QWidget* edit, int low, int high, int* value) {
  bool ok = false;
  const long long n = static_cast<QLineEdit*>(edit)->text().trimmed().toLongLong(&ok);
  if (ok && n >= low && n <= high) {
    *value = static_cast<int>(n);
    return true;
  }
  UserWarning(u"Please enter an integer between %d and %d.", low, high);
  edit->setFocus();
  return false;
}

}  // namespace

// A const at namespace scope is local to its file by default; extern gives this one external
// linkage, which is also why it stands outside the unnamed namespace.
extern const DialogTemplate kGlobalSetupTemplate{"IDD_GLOBAL_SETUP", "Global Setup", 260, 150, "Tahoma", 8,
                                          kGlobalSetupControls};

namespace {
const DialogRegistration kGlobalSetupRegistration(kGlobalSetupTemplate,
                                                  [] {
  // Has to run before the dialog is made, because the constructor copies the settings and does not
  // look at them again.
  LoadGlobalSetupConfig();
  return std::unique_ptr<QDialog>(new GlobalSetupDlg);
});
}  // namespace

// Takes the snapshot that OnInitDialog shows; a change to the global settings between the two is
// not picked up. The integer flags become bools here, with any non-zero value counting as on.
GlobalSetupDlg::GlobalSetupDlg(QWidget* parent) : CCoolDialog(kGlobalSetupTemplate, parent, &MakeGlobalSetupControl) {
  const GlobalSetupSettings& g = g_globalSetupSettings;
  m_console = g.dravoRev;
  m_comPort = g.dravoComPort;
  m_autoSave = g.autoSave;
  m_fadeSamples = static_cast<int>(g.autoFadeDuration.GetSamples());
  m_scrollers = g.usingScrollers != 0;
  m_loadLast = g.loadLastProject != 0;
  m_videoMode = g.inVideoMode;
  m_homeUser = g.userMode != 0;
  connect(static_cast<QAbstractButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QAbstractButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

bool GlobalSetupDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  static_cast<QComboBox*>(Control(kConsole))->setCurrentIndex(m_console);
  static_cast<QLineEdit*>(Control(kComPort))->setText(QString::number(m_comPort));
  static_cast<QComboBox*>(Control(kAutoSave))->setCurrentIndex(m_autoSave);
  static_cast<QLineEdit*>(Control(kFadeLength))->setText(QString::number(m_fadeSamples));
  static_cast<QComboBox*>(Control(kGuiMode))->setCurrentIndex(-1);
  static_cast<QCheckBox*>(Control(kScrollers))->setChecked(m_scrollers);
  static_cast<QCheckBox*>(Control(kLoadLast))->setChecked(m_loadLast);
  static_cast<QCheckBox*>(Control(kVideoMode))->setChecked(m_videoMode);
  static_cast<QCheckBox*>(Control(kHomeUser))->setChecked(m_homeUser);
  return true;
}

void GlobalSetupDlg::OnOK() {
  int port = 0, fade = 0;
  // Both fields are checked before the first setting is written, so a refusal changes nothing:
  // port 2 with a fade of 200000 stores neither. Returning without the base OnOK keeps the dialog
  // open. The port is checked first, so two bad fields are reported one at a time.
  if (!ReadRange(Control(kComPort), 1, 4, &port)) return;
  if (!ReadRange(Control(kFadeLength), 0, 100000, &fade)) return;
  GlobalSetupSettings& g = g_globalSetupSettings;
  // A combo box with nothing selected answers -1, which is stored as 0, the first entry.
  g.dravoRev = std::max(0, static_cast<QComboBox*>(Control(kConsole))->currentIndex());
  g.dravoComPort = port;
  g.autoSave = std::max(0, static_cast<QComboBox*>(Control(kAutoSave))->currentIndex());
  g.usingScrollers = static_cast<QCheckBox*>(Control(kScrollers))->isChecked() ? 1 : 0;
  g.loadLastProject = static_cast<QCheckBox*>(Control(kLoadLast))->isChecked() ? 1 : 0;
  g.inVideoMode = static_cast<QCheckBox*>(Control(kVideoMode))->isChecked();
  // The limit of 100000 checked above lets the length fit 32 bits.
  g.autoFadeDuration = SAMPLE64(static_cast<int32_t>(fade));
  g.userMode = static_cast<QCheckBox*>(Control(kHomeUser))->isChecked() ? 1 : 0;
  CCoolDialog::OnOK();
}
