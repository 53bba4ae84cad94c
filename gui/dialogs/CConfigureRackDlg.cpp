/*
 * Copies a rack's settings into the controls when the dialog opens and writes them back on OK; in
 * between, the three times live in members and the rest in the controls themselves. Frame rates
 * travel as one of seven choices, turned to and from a numerator, a denominator and a drop flag.
 * The choice found at opening is kept so that OK can tell whether the user picked another. SetRack
 * and SetRateLocked belong before OnInitDialog, which reads both.
 */
#include "gui/dialogs/CConfigureRackDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>

#include "base/Log.h"
#include "control/machines/MachineControlGroup.h"
#include "gui/dialogs/HalvanLocator.h"
#include "runtime/TimeDomain.h"

CConfigureRackDlg::CConfigureRackDlg(QWidget* parent) : CMachineDialog(parent) { SetSkinFile(u"ConfigureRack.gix"); }

int CConfigureRackDlg::RateChoice(int32_t numerator, int32_t denominator, bool drop) {
  // A denominator of zero or less counts as rate 0, which matches no choice and falls through to
  // the log line and 2.
  const double rate = denominator > 0 ? double(numerator) / denominator : 0.0;
  const int whole = int(rate);
  const int rounded = int(std::lround(rate));
  // The whole part is tested before the rounded rate, because 24000/1001 is about 23.976 and would
  // round to 24. It gives 0 here; 30000/1001, about 29.97, likewise gives 3, or 4 with drop, and
  // not one of the 30 choices.
  if (whole == 23) return 0;
  if (rounded == 24) return 1;
  if (rounded == 25) return 2;
  if (whole == 29) return drop ? 4 : 3;
  if (rounded == 30) return drop ? 6 : 5;
  LogMessage("Incorrect frame rate %f", rate);
  return 2;
}

void CConfigureRackDlg::ChoiceRate(int choice, int32_t* numerator, int32_t* denominator, bool* drop) {
  static const struct {
    int32_t n, d;
    bool drop;
  } kRates[] = {{24000, 1001, false}, {24, 1, false},        {25, 1, false}, {30000, 1001, false},
                {30000, 1001, true},  {30, 1, false},        {30, 1, true}};
  // A choice out of range, such as the -1 held before OnInitDialog, yields 25/1. The rows stand in
  // the order in which RateChoice numbers them, so the two must change together.
  const auto& r = kRates[choice >= 0 && choice < 7 ? choice : 2];
  *numerator = r.n;
  *denominator = r.d;
  *drop = r.drop;
}

int CConfigureRackDlg::CurrentRateChoice() const {
  for (int i = 0; i < 7; ++i) {
    if (auto* radio = GetControlAs<QRadioButton>(kFirstRate + i); radio != nullptr && radio->isChecked()) return i;
  }
  // With no button checked the opening choice comes back, which OnOK reads as no change.
  return m_openingChoice;
}

void CConfigureRackDlg::ShowTimes() {
  SetText(kRecordIn, m_recordIn.ToString(true));
  SetText(kRecordOut, m_recordOut.ToString(true));
  SetText(kPreroll, m_preroll.ToString(true));
}

bool CConfigureRackDlg::OnInitDialog() {
  const bool loaded = CMachineDialog::OnInitDialog();
  if (!m_rack) return loaded;
  if (auto* name = GetControlAs<QLineEdit>(kName)) {
    const std::u16string n = m_rack->GetName();
    name->setText(QString::fromUtf16(n.data(), qsizetype(n.size())));
    name->setMaxLength(64);
  }
  if (auto* combo = GetControlAs<QComboBox>(kMasterMode)) {
    combo->addItems({QStringLiteral("Disabled"), QStringLiteral("Enabled"), QStringLiteral("VTR Mode")});
    // Clamped so that a mode outside the three items still selects one of them.
    combo->setCurrentIndex(std::clamp(int(m_rack->GetMasterMode()), 0, 2));
  }
  if (auto* check = GetControlAs<QCheckBox>(kVideoRecording)) check->setChecked(IsVideoRecordingAllowed());
  int32_t n = 25, d = 1;
  bool drop = false;
  m_rack->GetFrameRate(&n, &d, &drop);
  m_openingChoice = RateChoice(n, d, drop);
  for (int i = 0; i < 7; ++i) {
    if (auto* radio = GetControlAs<QRadioButton>(kFirstRate + i)) {
      radio->setChecked(i == m_openingChoice);
      radio->setEnabled(!m_rateLocked);
    }
  }
  if (auto* combo = GetControlAs<QComboBox>(kFieldParity)) {
    combo->addItems({QStringLiteral("Field 1"), QStringLiteral("Field 0")});
    combo->setCurrentIndex(m_rack->GetSwapFieldParity() ? 1 : 0);
  }
  const bool corrected = m_rack->IsCorrectedDisplay();
  if (auto* check = GetControlAs<QCheckBox>(kCorrected)) check->setChecked(corrected);
  if (auto* combo = GetControlAs<QComboBox>(kCorrectedCombo)) {
    combo->addItems({QStringLiteral("Corrected"), QStringLiteral("Original")});
    combo->setCurrentIndex(corrected ? 0 : 1);
  }
  m_recordIn = m_rack->GetRecordIn();
  m_recordOut = m_rack->GetRecordOut();
  m_preroll = m_rack->GetPrerollTime();
  ShowTimes();
  return loaded;
}

void CConfigureRackDlg::OnCommand(int id) {
  SAMPLE64* target = id == kRecordIn ? &m_recordIn : id == kRecordOut ? &m_recordOut : id == kPreroll ? &m_preroll : nullptr;
  // The three time buttons share one path: the entry goes to a member, and the rack receives it
  // only in OnOK.
  if (target != nullptr) {
    const char16_t* caption = id == kRecordIn    ? u"Enter the in point timecode."
                              : id == kRecordOut ? u"Enter the out point timecode."
                                                 : u"Enter the preroll timecode.";
    SAMPLE64 t;
    // When AskTime returns false the held time stays as it was.
    if (AskTime(caption, u"OK", 0, &t)) *target = t;
    ShowTimes();
    return;
  }
  if (id == kVideoRecording) {
    // Applied at once, as the rack's system menu does.
    if (auto* check = GetControlAs<QCheckBox>(kVideoRecording)) SetVideoRecordingAllowed(check->isChecked());
    return;
  }
  if (id == kCorrected || id == kCorrectedCombo) {
    auto* check = GetControlAs<QCheckBox>(kCorrected);
    auto* combo = GetControlAs<QComboBox>(kCorrectedCombo);
    if (id == kCorrected && check != nullptr && combo != nullptr) combo->setCurrentIndex(check->isChecked() ? 0 : 1);
    return;
  }
  // Of the ids not handled above, only OK and Cancel reach the base class.
  if (id == kIdOk || id == kIdCancel) CMachineDialog::OnCommand(id);
}

void CConfigureRackDlg::OnOK() {
  if (!m_rack) {
    CMachineDialog::OnOK();
    return;
  }
  if (auto* name = GetControlAs<QLineEdit>(kName)) m_rack->SetName(name->text().left(64).toStdU16String());
  // Index -1 means that nothing is selected and must not be written as a mode.
  if (auto* combo = GetControlAs<QComboBox>(kMasterMode); combo != nullptr && combo->currentIndex() >= 0) {
    m_rack->SetMasterMode(combo->currentIndex());
  }
  m_rack->SetRecordIn(m_recordIn);
  m_rack->SetRecordOut(m_recordOut);
  m_rack->SetPrerollTime(m_preroll);
  m_rack->SetChanged(true);
  if (auto* combo = GetControlAs<QComboBox>(kFieldParity)) m_rack->SetSwapFieldParity(combo->currentIndex() == 1);
  // The rack's own setting stands in if the check box is missing.
  bool corrected = m_rack->IsCorrectedDisplay();
  if (auto* check = GetControlAs<QCheckBox>(kCorrected)) corrected = check->isChecked();
  m_rack->SetCorrectedDisplay(corrected);
  if (auto* check = GetControlAs<QCheckBox>(kVideoRecording)) SetVideoRecordingAllowed(check->isChecked());
  // Only a rate the user chose is applied: a rate the list does not hold stays as it was.
  const int choice = CurrentRateChoice();
  if (!m_rateLocked && choice != m_openingChoice) {
    int32_t n, d;
    bool drop;
    ChoiceRate(choice, &n, &d, &drop);
    m_rack->SetFrameRate(n, d, drop);
  }
  CMachineDialog::OnOK();
}
