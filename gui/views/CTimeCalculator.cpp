/*
 * Holds one duration as a sample count and shows it in several units at once. Both ways of
 * entering a value, a typed number or a timecode prompt, end by storing samples and calling Show,
 * which works out every field afresh from that count. The rates are read again for each
 * conversion, so a change of time domain or engine is taken up the next time the dialog
 * calculates. A failed or cancelled entry leaves the duration as it was.
 */
#include "gui/views/CTimeCalculator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"

namespace {

// The unit choices are declared as check boxes, but MakeCalculatorControl puts radio buttons in
// their place. The row labelled "Beats" shows the hundredths value.
constexpr ControlTemplate kCalculatorControls[] = {
    {ControlKind::Label, 0, "Secs", 7, 7, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kSecondsId, "", 60, 5, 70, 12, kControlReadOnly},
    {ControlKind::Label, 0, "Millisecs", 7, 21, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kMillisecondsId, "", 60, 19, 70, 12, kControlReadOnly},
    {ControlKind::Label, 0, "Frames", 7, 35, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kFramesId, "", 60, 33, 70, 12, kControlReadOnly},
    {ControlKind::Label, 0, "Samples", 7, 49, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kSamplesId, "", 60, 47, 70, 12, kControlReadOnly},
    {ControlKind::Label, 0, "Bytes", 7, 63, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kBytesId, "", 60, 61, 70, 12, kControlReadOnly},
    {ControlKind::Label, 0, "Beats", 7, 77, 50, 10},
    {ControlKind::Edit, CTimeCalculator::kHundredthsId, "", 60, 75, 70, 12, kControlReadOnly},
    {ControlKind::Label, CTimeCalculator::kTimecodeId, "", 7, 93, 123, 12, kControlCentred},
    {ControlKind::GroupBox, 0, "Input", 140, 3, 90, 104},
    {ControlKind::Edit, CTimeCalculator::kInputId, "", 146, 15, 78, 12},
    {ControlKind::CheckBox, CTimeCalculator::kSecsRadio, "Secs", 146, 31, 78, 10},
    {ControlKind::CheckBox, CTimeCalculator::kMillisecsRadio, "Millisecs", 146, 42, 78, 10},
    {ControlKind::CheckBox, CTimeCalculator::kFramesRadio, "Frames", 146, 53, 78, 10},
    {ControlKind::CheckBox, CTimeCalculator::kSamplesRadio, "Samples", 146, 64, 78, 10},
    {ControlKind::CheckBox, CTimeCalculator::kBytesRadio, "Bytes", 146, 75, 78, 10},
    {ControlKind::CheckBox, CTimeCalculator::kBeatsRadio, "Beats", 146, 86, 78, 10},
    {ControlKind::PushButton, CTimeCalculator::kCalculateId, "Calculate", 7, 112, 60, 14},
    {ControlKind::PushButton, CTimeCalculator::kCalculateTimecodeId, "Calcuate Timecode", 71, 112, 80, 14},
    {ControlKind::DefPushButton, 1, "OK", 175, 112, 55, 14},
};

// Decides both which template entries become radio buttons and which are searched for the checked
// one. A new unit needs an entry here, in the template and in UnitOf.
constexpr int kCalculatorRadios[] = {CTimeCalculator::kSecsRadio,    CTimeCalculator::kMillisecsRadio,
                           CTimeCalculator::kFramesRadio,  CTimeCalculator::kSamplesRadio,
                           CTimeCalculator::kBytesRadio,   CTimeCalculator::kBeatsRadio};

// Returns null for every control that is not a unit choice, which leaves its making to the dialog
// base. Qt makes radio buttons under one parent exclusive, so checking one clears the others.
QWidget* MakeCalculatorControl(const ControlTemplate& control, QWidget* parent) {
  for (int id : kCalculatorRadios)
    if (control.id == id) return new QRadioButton(QString::fromLatin1(control.text), parent);
  return nullptr;
}

// Does nothing when the control is absent or is not a line edit.
void SetNumber(QWidget* control, int64_t value) {
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->setText(QString::number(value));
}

}  // namespace

const DialogTemplate kTimeCalculatorTemplate{"IDD_TIME_CALCULATOR", "Time Calculator", 237, 132, "Tahoma", 8,
                                             kCalculatorControls};

namespace {
const DialogRegistration kCalculatorRegistration(kTimeCalculatorTemplate, [] {
  auto dialog = std::make_unique<CTimeCalculator>();
  // Set before the dialog is initialised, so that the Show in OnInitDialog already displays it.
  dialog->SetDurationSamples(3840);
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CTimeCalculator::CTimeCalculator(QWidget* parent) : CCoolDialog(kTimeCalculatorTemplate, parent, &MakeCalculatorControl) {
  // These static casts rely on the template declaring the three ids as push buttons; a change of
  // kind there must be matched here.
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(kCalculateId)), &QAbstractButton::clicked, this, [this] { OnCalculate(); });
  connect(static_cast<QPushButton*>(Control(kCalculateTimecodeId)), &QAbstractButton::clicked, this,
          [this] { OnCalculateTimecode(); });
  if (auto* frames = qobject_cast<QAbstractButton*>(Control(kFramesRadio))) frames->setChecked(true);
}

CTimeCalculator::~CTimeCalculator() = default;

// An undefined time counts as zero, and a fraction of a sample is cut off. The fields are not
// refreshed: the caller has to call Show.
void CTimeCalculator::SetDuration(const SAMPLE64& duration) {
  m_samples = duration.IsDefined() ? int64_t(duration.GetSamples()) : 0;
}

CalculatorRates CTimeCalculator::CurrentRates() {
  CalculatorRates rates;
  const TimeDomain& d = *g_pTimeDomain;
  // Rates are held as fractions, so 30000 over 1001 gives about 29.97. With a zero denominator the
  // division is skipped and the field keeps its initial value.
  if (d.GetSampleRateDenominator() != 0) rates.sampleRate = double(d.GetSampleRateNumerator()) / d.GetSampleRateDenominator();
  if (d.GetRateDenominator() != 0) rates.frameRate = double(d.GetRateNumerator()) / d.GetRateDenominator();
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Zero stands for no engine; OnCalculate reports the failure when bytes are then asked for.
  rates.bytesPerSample = engine ? engine->GetBytesPerSample() : 0;
  return rates;
}

CalculatorUnit CTimeCalculator::UnitOf(int radioId) {
  switch (radioId) {
    case kSecsRadio: return CalculatorUnit::kSeconds;
    case kMillisecsRadio: return CalculatorUnit::kMilliseconds;
    case kSamplesRadio: return CalculatorUnit::kSamples;
    case kBytesRadio: return CalculatorUnit::kBytes;
    case kBeatsRadio: return CalculatorUnit::kHundredths;
    // Takes in kFramesRadio as well as any unknown id.
    default: return CalculatorUnit::kFrames;
  }
}

bool CTimeCalculator::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  Show();
  return true;
}

void CTimeCalculator::Show() {
  // Frames are counted by the time domain itself, by way of PTU, and handed to ShowDuration ready
  // made rather than derived there from the frame rate.
  const int64_t frames = g_pTimeDomain->PtuToFrames(g_pTimeDomain->SamplesToPtu(double(m_samples)));
  const CalculatorValues v = ShowDuration(m_samples, frames, CurrentRates());
  SetNumber(Control(kSecondsId), v.seconds);
  SetNumber(Control(kMillisecondsId), v.milliseconds);
  SetNumber(Control(kFramesId), v.frames);
  SetNumber(Control(kSamplesId), v.samples);
  SetNumber(Control(kBytesId), v.bytes);
  SetNumber(Control(kHundredthsId), v.hundredths);
  if (auto* label = qobject_cast<QLabel*>(Control(kTimecodeId)))
    label->setText(QString::fromUtf16(SAMPLE64(m_samples).ToString()));
}

void CTimeCalculator::OnCalculate() {
  // Frames is the unit when no button is found checked, matching the choice set in the
  // constructor.
  int unitId = kFramesRadio;
  for (int id : kCalculatorRadios)
    if (auto* radio = qobject_cast<QAbstractButton*>(Control(id)); radio && radio->isChecked()) unitId = id;
  bool ok = false;
  const auto* input = qobject_cast<QLineEdit*>(Control(kInputId));
  // The whole text must be an integer that fits 64 bits: " 25 " is taken as 25, while an empty
  // field, "12.5" or an overflowing number leaves ok false. A negative number passes this test. A
  // missing input field also ends in the warning, since ok starts false.
  const int64_t value = input ? input->text().trimmed().toLongLong(&ok) : 0;
  if (!ok) {
    UserWarning(u"Enter a whole number to calculate");
    return;
  }
  // The conversion writes to a copy, so a failure cannot disturb the stored duration.
  int64_t samples = m_samples;
  if (!DurationFromInput(UnitOf(unitId), value, CurrentRates(), &samples)) {
    LogMessage("CTimeCalculator::OnCalculate - no bytes per sample without an audio engine");
    UserWarning(u"Bytes cannot be calculated without an audio engine");
    return;
  }
  m_samples = samples;
  Show();
}

void CTimeCalculator::OnCalculateTimecode() {
  SAMPLE64 time(m_samples);
  // The prompt starts from the present duration; when it returns false, the duration and the
  // fields stay untouched.
  if (!GetUserTime(u"Enter the time to calculate", &time, nullptr, 0, 0, nullptr)) return;
  SetDuration(time);
  Show();
}
