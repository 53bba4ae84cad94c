/*
 * Lets the user choose a natural sample and frame rate and one pull factor, and keeps the
 * resulting effective rates up to date while the dialog is open. A choice in either rate list sets
 * the matching base rate and then runs ApplyModifier, which works out both modified rates afresh
 * from both bases and rewrites the two "Actual" labels. OnInitDialog fills the lists from the
 * values the caller set and calls the same handlers once. The modified rates change before OK is
 * pressed, so the caller must read them only after an accepted run.
 */
#include "gui/dialogs/CProjectSetupDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "base/Log.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"

namespace {

using SetupIds = CProjectSetupDlg;

// Edit rows whose ids the constructor hands to ProjectDialogControls come out as combo boxes,
// which List relies on, and the modifier and clip rows as radio buttons. "Ensure Video Sync" is in
// neither list and stays a real check box.
constexpr ControlTemplate kSetupControls[] = {
    {ControlKind::GroupBox, -1, "Natural Sample Rate", 7, 7, 150, 46},
    {ControlKind::Edit, SetupIds::kSampleRateListId, "", 14, 19, 80, 14},
    {ControlKind::Label, -1, "Actual (Hz):", 14, 37, 50, 10},
    {ControlKind::Label, SetupIds::kModifiedSampleRateId, "", 66, 37, 86, 10},
    {ControlKind::GroupBox, -1, "Natural Frame Rate", 163, 7, 150, 46},
    {ControlKind::Edit, SetupIds::kFrameRateListId, "", 170, 19, 90, 14},
    {ControlKind::Label, -1, "Actual (fps):", 170, 37, 50, 10},
    {ControlKind::Label, SetupIds::kModifiedFrameRateId, "", 222, 37, 86, 10},
    {ControlKind::GroupBox, -1, "Pull Up / Pull Down", 7, 58, 346, 28},
    {ControlKind::CheckBox, SetupIds::kModifier0999Id, "0.999", 14, 70, 44, 10},
    {ControlKind::CheckBox, SetupIds::kModifierNtscDownId, "0.999000999..", 62, 70, 66, 10},
    {ControlKind::CheckBox, SetupIds::kModifierNoneId, "1.0", 132, 70, 36, 10},
    {ControlKind::CheckBox, SetupIds::kModifier1001Id, "1.001", 172, 70, 44, 10},
    {ControlKind::CheckBox, SetupIds::kModifierNtscUpId, "1.001001...", 220, 70, 60, 10},
    {ControlKind::GroupBox, -1, "Sample Type", 7, 91, 100, 30},
    {ControlKind::Edit, SetupIds::kSampleTypeListId, "", 14, 103, 86, 14},
    {ControlKind::CheckBox, SetupIds::kVideoSyncId, "Ensure Video Sync", 115, 104, 100, 10},
    {ControlKind::GroupBox, -1, "Clips", 7, 126, 346, 42},
    {ControlKind::CheckBox, SetupIds::kSameSpotId,
     "Clips are at same spot on timeline (Quick SRC used to rescale clips to correct playback rate)", 14, 138, 336,
     10},
    {ControlKind::CheckBox, SetupIds::kShiftedId, "Clips will shifted on timeline to reflect rate change.", 14, 152, 336, 10},
    {ControlKind::DefPushButton, 1, "OK", 248, 175, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 303, 175, 50, 14},
};

// One pull factor as a fraction, tied to the radio button that selects it.
struct SetupModifier {
  int id;
  int32_t numerator, denominator;
};
// The four real factors form two exact inverse pairs: 2997/3000 with 3000/2997, and 1000/1001 with
// 1001/1000. The near twins differ: 30 fps times 2997/3000 is 29.97, while 30 times 1000/1001 is
// 29.97002997.
constexpr SetupModifier kSetupModifiers[] = {
    {SetupIds::kModifier0999Id, 2997, 3000}, {SetupIds::kModifierNtscDownId, 1000, 1001}, {SetupIds::kModifierNoneId, 1, 1},
    {SetupIds::kModifier1001Id, 1001, 1000}, {SetupIds::kModifierNtscUpId, 3000, 2997},
};

constexpr int32_t kSetupSampleRates[] = {44100, 48000, 96000, 192000};

// Turns a computed rate back into a fraction. FrameRate serves here as the converter for sample
// rates too.
FrameRate SetupRational(double value) {
  FrameRate rate;
  rate.FromDouble(value);
  return rate;
}

}  // namespace

const DialogTemplate kProjectSetupTemplate{"IDD_PROJECT_SETUP", "Project Setup", 360, 196, "Tahoma", 8, kSetupControls};

namespace {
// The factory sets what a caller would set before a run, and offers all frame rates in place of
// the program's default flags.
const DialogRegistration kSetupRegistration(kProjectSetupTemplate, [] {
  auto dialog = std::make_unique<CProjectSetupDlg>();
  dialog->modifiedSampleRate = RationalRate{48000, 1};
  dialog->modifiedFrameRate = FrameRate(25, 1, false);
  dialog->sampleType = 3;
  dialog->frameRateFlags = CProjectFrameRates::kAllRates;
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CProjectSetupDlg::CProjectSetupDlg(QWidget* parent)
    : CCoolDialog(kProjectSetupTemplate, parent,
                  ProjectDialogControls({kSampleRateListId, kFrameRateListId, kSampleTypeListId},
                                        {kModifier0999Id, kModifierNtscDownId, kModifierNoneId, kModifier1001Id,
                                         kModifierNtscUpId, kSameSpotId, kShiftedId})) {
  // Two separate groups keep the choices independent: picking a clip option must not uncheck the
  // modifier.
  m_modifiers = GroupRadioButtons(
      this, {kModifier0999Id, kModifierNtscDownId, kModifierNoneId, kModifier1001Id, kModifierNtscUpId});
  m_scale = GroupRadioButtons(this, {kSameSpotId, kShiftedId});
  // QComboBox::activated and QButtonGroup::idClicked report user actions only, so OnInitDialog can
  // fill lists and check buttons without starting the handlers halfway.
  connect(List(kSampleRateListId), &QComboBox::activated, this, [this] { OnSampleRateChange(); });
  connect(List(kFrameRateListId), &QComboBox::activated, this, [this] { OnFrameRateChange(); });
  connect(m_modifiers, &QButtonGroup::idClicked, this, [this] { ApplyModifier(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CProjectSetupDlg::~CProjectSetupDlg() = default;

// The cast is unchecked, so the id must be one of the three list ids.
QComboBox* CProjectSetupDlg::List(int id) const { return static_cast<QComboBox*>(Control(id)); }

bool CProjectSetupDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The natural sample rate: one of the project rates, else "Custom" keeping its value.
  QComboBox* rates = List(kSampleRateListId);
  rates->clear();
  for (const int32_t rate : kSetupSampleRates) rates->addItem(QString::number(rate), rate);
  rates->addItem(QStringLiteral("Custom"), kCustom);
  const double sampleRate = modifiedSampleRate.Value();
  // The lookup uses the whole part of the rate, so the next test must also turn away fractions:
  // 48000.5 would find the 48000 entry but is not that rate. A zero denominator skips the lookup
  // and ends at "Custom", the last entry.
  int at = modifiedSampleRate.denominator == 0 ? -1 : rates->findData(int(sampleRate));
  if (at < 0 || double(int(sampleRate)) != sampleRate) {
    LogMessage("custom sample rate %f", sampleRate);
    at = rates->count() - 1;
  }
  rates->setCurrentIndex(at);

  // The frame rates by code; the time domain's own is chosen, else "Custom".
  m_frameRates.BuildRateList(frameRateFlags);
  QComboBox* frames = List(kFrameRateListId);
  frames->clear();
  for (const RateListEntry& entry : m_frameRates.Entries()) frames->addItem(QtText(entry.text), entry.code);
  frames->addItem(QStringLiteral("Custom"), kCustom);
  // The time domain decides the entry, not modifiedFrameRate. When its code is listed, the
  // handlers below replace the caller's frame rate with the rate of that code.
  const int chosen = frames->findData(int(CurrentTimeDomain().GetFRC()));
  if (chosen >= 0) {
    frames->setCurrentIndex(chosen);
  } else {
    frames->setCurrentIndex(frames->count() - 1);
    // Needed before the handlers run: OnSampleRateChange ends in ApplyModifier, which copies
    // baseFrameRate over modifiedFrameRate. Without this line the custom rate would be lost before
    // OnFrameRateChange could read it.
    baseFrameRate = modifiedFrameRate;
    LogMessage("custom frame rate %f", modifiedFrameRate.AsDouble());
  }

  QComboBox* types = List(kSampleTypeListId);
  types->clear();
  for (const char* name : {"8 bit", "16 bit", "24 bit", "32 bit"}) types->addItem(QString::fromLatin1(name));
  // Bytes per sample become a list index: 3 gives index 2, "24 bit". Values outside 1 to 4 are
  // drawn to the nearest end.
  types->setCurrentIndex(std::clamp(sampleType - 1, 0, 3));
  // The caller's rates are already the effective ones, so each run starts at factor 1 and the
  // handlers below leave a custom rate unchanged.
  m_modifiers->button(kModifierNoneId)->setChecked(true);
  m_scale->button(scaleChoice == 1 ? kShiftedId : kSameSpotId)->setChecked(true);
  static_cast<QCheckBox*>(Control(kVideoSyncId))->setChecked(ensureVideoSync);
  OnSampleRateChange();
  OnFrameRateChange();
  if (g_globalSetupSettings.userMode == 1) types->setEnabled(false);
  return true;
}

void CProjectSetupDlg::OnSampleRateChange() {
  const int rate = List(kSampleRateListId)->currentData().toInt();
  if (rate != kCustom) {
    baseSampleRate = RationalRate{rate, 1};
  } else {
    baseSampleRate = modifiedSampleRate;
  }
  ApplyModifier();
}

// The entry's code is turned into a rate by way of a TimeDomain. A code that is not valid is
// treated like "Custom".
void CProjectSetupDlg::ReadBaseFrameRate() {
  const int code = List(kFrameRateListId)->currentData().toInt();
  if (code != kCustom && IsValidFRC(code)) {
    baseFrameRate = TimeDomain(code, 48000).GetFrameRate();
  } else {
    baseFrameRate = FrameRate(modifiedFrameRate.GetNumerator(), modifiedFrameRate.GetDenominator(), false);
  }
}

void CProjectSetupDlg::OnFrameRateChange() {
  ReadBaseFrameRate();
  ApplyModifier();
}

// On false the outputs keep what the caller put in them.
bool CProjectSetupDlg::ModifierFactor(int32_t& numerator, int32_t& denominator) {
  const int checked = CheckedRadio(m_modifiers);
  for (const SetupModifier& m : kSetupModifiers) {
    if (m.id != checked) continue;
    numerator = m.numerator;
    denominator = m.denominator;
    return true;
  }
  LogMessage("Invalid modifier %d", checked - kModifier0999Id);
  LogMessage("Invalid modifier %d", checked - kModifier0999Id);
  return false;
}

// Always starts from the base rates, so switching between modifiers does not pile up factors.
// Without a valid modifier the modified rates stay as they are and only the labels are written.
void CProjectSetupDlg::ApplyModifier() {
  int32_t numerator = 1, denominator = 1;
  if (ModifierFactor(numerator, denominator)) {
    // Factor 1 copies the fractions as they stand, with no detour through a double that could
    // alter them.
    if (numerator == denominator) {
      modifiedSampleRate = baseSampleRate;
      modifiedFrameRate = baseFrameRate;
    } else {
      // For 48000 Hz and 1001/1000 the product is 48048 Hz; 24 fps becomes 24.024. The drop flag
      // is not part of the number, so it is carried over from the base rate.
      const double factor = double(numerator) / double(denominator);
      const FrameRate samples = SetupRational(baseSampleRate.Value() * factor);
      modifiedSampleRate = RationalRate{samples.GetNumerator(), samples.GetDenominator()};
      const FrameRate frames = SetupRational(baseFrameRate.AsDouble() * factor);
      modifiedFrameRate = FrameRate(frames.GetNumerator(), frames.GetDenominator(), baseFrameRate.IsDropFrame());
    }
  }
  static_cast<QLabel*>(Control(kModifiedSampleRateId))
      ->setText(FormatNumber("%8.8f", modifiedSampleRate.denominator == 0 ? 0.0 : modifiedSampleRate.Value()));
  static_cast<QLabel*>(Control(kModifiedFrameRateId))->setText(FormatNumber("%8.8f", modifiedFrameRate.AsDouble()));
}

// The fields are filled before the base class closes the dialog. The index is turned back into
// bytes, so "24 bit" at index 2 gives 3. The modified rates need no work here, as each handler has
// kept them current.
void CProjectSetupDlg::OnOK() {
  ReadBaseFrameRate();
  sampleType = List(kSampleTypeListId)->currentIndex() + 1;
  scaleChoice = CheckedRadio(m_scale) == kShiftedId ? 1 : 0;
  ensureVideoSync = static_cast<QCheckBox*>(Control(kVideoSyncId))->isChecked();
  CCoolDialog::OnOK();
}
