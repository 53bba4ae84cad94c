/*
 * Changes the playing speed of a set of clips, entered either as a rate or as a factor of their
 * natural rate. OnInitDialog gathers the clips if the caller gave none, compares their natural
 * rates and fills the controls from the first clip and the remembered settings. After that
 * RateToSpeed and SpeedToRate keep the two fields in step, and UpdateControls fits the enabled
 * controls, the OK text and the window height to the chosen conversion. OnOK checks the numbers,
 * passes one SampleRateChange to the engine and remembers the settings only if that succeeds.
 */
#include "gui/dialogs/CSampleRateConvertDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "jobs/SampleRateRenderJob.h"
#include "media/store/VSound.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VTrack.h"

namespace {

using SrcIds = CSampleRateConvertDlg;

// The rate row becomes a combo box with an edit line, as both picked and typed rates are accepted.
// The rows below the OK and Cancel buttons form the advanced part, which the compact window height
// cuts off.
constexpr ControlTemplate kSrcControls[] = {
    {ControlKind::Label, SrcIds::kSelectionId, "Selected Clips", 7, 7, 230, 10},
    {ControlKind::Label, -1, "Sample rate (Hz)", 7, 24, 60, 10},
    {ControlKind::Edit, SrcIds::kRateListId, "", 70, 22, 70, 14},
    {ControlKind::Label, -1, "Speed", 7, 42, 60, 10},
    {ControlKind::Edit, SrcIds::kSpeedId, "", 70, 40, 70, 14},
    {ControlKind::PushButton, SrcIds::kNativeId, "Native Rate\n(44,100Hz)", 150, 22, 87, 32},
    {ControlKind::GroupBox, -1, "Conversion", 7, 60, 115, 62},
    {ControlKind::CheckBox, SrcIds::kQuickId, "Quick (Live Preview)", 14, 72, 104, 10},
    {ControlKind::CheckBox, SrcIds::kGoodId, "Good (Rendered)", 14, 84, 104, 10},
    {ControlKind::CheckBox, SrcIds::kBestId, "Best (HQ Rendered)", 14, 96, 104, 10},
    {ControlKind::CheckBox, SrcIds::kAdvancedTypeId, "Advanced", 14, 108, 104, 10},
    {ControlKind::GroupBox, -1, "Render", 127, 60, 110, 62},
    {ControlKind::CheckBox, SrcIds::kEntireMediaId, "Entire Media", 134, 72, 96, 10},
    {ControlKind::CheckBox, SrcIds::kHandlesId, "Clip With Handles", 134, 84, 96, 10},
    {ControlKind::Label, -1, "Handle: (samples)", 134, 99, 60, 10},
    {ControlKind::Edit, SrcIds::kHandleLengthId, "", 194, 97, 38, 14},
    {ControlKind::CheckBox, SrcIds::kResizeId, "Resize Clip", 7, 128, 70, 10},
    {ControlKind::PushButton, SrcIds::kResizeToPlayheadId, "Resize to Playhead", 80, 126, 70, 14, kControlHidden},
    {ControlKind::PushButton, SrcIds::kAdvancedButtonId, "<< Advanced", 7, 144, 60, 14},
    {ControlKind::DefPushButton, 1, "OK", 132, 144, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 187, 144, 50, 14},
    {ControlKind::GroupBox, -1, "Advanced", 7, 164, 230, 62},
    {ControlKind::Label, -1, "Order", 14, 178, 40, 10},
    {ControlKind::Edit, SrcIds::kOrderId, "", 56, 176, 50, 14},
    {ControlKind::Label, -1, "Beta", 120, 178, 40, 10},
    {ControlKind::Edit, SrcIds::kBetaId, "", 162, 176, 50, 14},
    {ControlKind::Label, -1, "Rolloff", 14, 196, 40, 10},
    {ControlKind::Edit, SrcIds::kRolloffId, "", 56, 194, 50, 14},
    {ControlKind::CheckBox, SrcIds::kAutoRolloffId, "Auto Rolloff", 120, 196, 70, 10},
    {ControlKind::Label, -1, "Dest Sample Rate (Hz)", 14, 212, 80, 10, kControlHidden},
    {ControlKind::Edit, SrcIds::kDestinationListId, "", 96, 210, 60, 14, kControlHidden},
    {ControlKind::PushButton, SrcIds::kProjectRateId, "Project Rate", 160, 210, 50, 14, kControlHidden},
};

// "Native" is recognised by its text in RateToSpeed, so the two must match. Texts are trimmed
// before they are read, so a trailing space does no harm.
constexpr const char* kRateEntries[] = {"Native", "32000",  "44100",  "48000",  "64000",
                                        "88200",  "96000 ", "128000", "176400", "192000"};

double Number(const QString& text, bool* ok = nullptr) {
  bool number = false;
  const double value = text.trimmed().toDouble(&number);
  if (ok != nullptr) *ok = number && std::isfinite(value);
  return number && std::isfinite(value) ? value : 0.0;
}

}  // namespace

const DialogTemplate kSrcOptionsTemplate{"IDD_SRC_OPTIONS", "Sample Rate Convert", 244, 232, "Tahoma", 8,
                                         kSrcControls};

namespace {
// The sample clip keeps OnInitDialog from ending with the "no clip" warning. Its track pointer is
// empty.
const DialogRegistration kSrcRegistration(kSrcOptionsTemplate, [] {
  auto dialog = std::make_unique<CSampleRateConvertDlg>();
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(u"Dialogue 4");
  clip->SetRate(ClipRate{48000, 1});
  dialog->clips.push_back(ClipOnTrack{Ptr<VClip>(clip), Ptr<VTrack>()});
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CSampleRateConvertDlg::CSampleRateConvertDlg(QWidget* parent)
    : CCoolDialog(kSrcOptionsTemplate, parent,
                  ProjectDialogControls({kDestinationListId},
                                        {kQuickId, kGoodId, kBestId, kAdvancedTypeId, kEntireMediaId, kHandlesId},
                                        {kRateListId})) {
  LoadSrcConfig();
  m_types = GroupRadioButtons(this, {kQuickId, kGoodId, kBestId, kAdvancedTypeId});
  m_range = GroupRadioButtons(this, {kEntireMediaId, kHandlesId});
  for (const char* entry : kRateEntries) Rates()->addItem(QString::fromLatin1(entry));
  connect(m_types, &QButtonGroup::idClicked, this, [this](int id) {
    // Choosing "Advanced" opens the advanced part; choosing another type does not close it again.
    if (id == kAdvancedTypeId) advancedShown = true;
    UpdateControls();
  });
  connect(m_range, &QButtonGroup::idClicked, this, [this] { UpdateControls(); });
  // Picking and typing are separate signals, and neither is sent when code calls setEditText.
  connect(Rates(), &QComboBox::textActivated, this, [this](const QString& t) { RateToSpeed(t); });
  connect(Rates()->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { RateToSpeed(t); });
  connect(Edit(kSpeedId), &QLineEdit::textEdited, this, [this](const QString& t) { SpeedToRate(t); });
  connect(static_cast<QPushButton*>(Control(kNativeId)), &QAbstractButton::clicked, this, [this] { OnNativeRate(); });
  connect(static_cast<QPushButton*>(Control(kAdvancedButtonId)), &QAbstractButton::clicked, this,
          [this] { ToggleAdvanced(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CSampleRateConvertDlg::~CSampleRateConvertDlg() = default;

QLineEdit* CSampleRateConvertDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }
QComboBox* CSampleRateConvertDlg::Rates() const { return static_cast<QComboBox*>(Control(kRateListId)); }
// The type is the checked button's distance from kQuickId, so the four type ids must stay
// consecutive and in the order of the type values. OnInitDialog relies on the same rule in
// reverse.
int CSampleRateConvertDlg::Type() const { return std::max(0, CheckedRadio(m_types) - kQuickId); }

bool CSampleRateConvertDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  if (clips.empty() && editEngine != nullptr) clips = GatherEditClips(*editEngine, 0, &offered);
  if (clips.empty()) {
    // `offered` tells a selection without audio clips from no selection at all.
    UserWarning(offered > 0 ? u"No audio clip is selected" : u"No clip is selected");
    // Queued, so that the dialog is rejected from the event loop after OnInitDialog has returned.
    // The return below is needed too, since the rest reads the first clip.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return true;
  }
  VClip& first = *clips.front().clip;
  natural = NaturalRate(first);
  for (const ClipOnTrack& entry : clips) {
    // The rates are compared as values, so 48000/1 and 96000/2 agree.
    if (RateValue(NaturalRate(*entry.clip)) != RateValue(natural)) naturalRatesAgree = false;
  }
  // Taken before `natural` may be replaced by the marker -1/1, so the speed shown at the start
  // still refers to the first clip. The negative marker also makes RateToSpeed return at once.
  const double naturalHz = RateValue(natural);
  if (!naturalRatesAgree) natural = ClipRate{-1, 1};
  auto* selection = static_cast<QLabel*>(Control(kSelectionId));
  selection->setText(clips.size() == 1 ? QStringLiteral("%1 selected").arg(QtText(first.GetName() ? first.GetName() : u""))
                                       : QStringLiteral("%1 Clips Selected").arg(clips.size()));
  auto* native = static_cast<QPushButton*>(Control(kNativeId));
  if (!naturalRatesAgree) {
    native->setText(QStringLiteral("Different Natural\nRates Exist"));
    native->setEnabled(false);
    Rates()->setEnabled(false);
  } else {
    native->setText(QStringLiteral("\nNatural Rate\n") + FormatNumber("(%.0f Hz)", naturalHz));
  }
  int type = std::clamp(g_srcSettings.srcTypeUsed, 0, 3);
  const double current = RateValue(CurrentRate(first));
  if (PlaysAtNaturalRate(first)) {
    Rates()->setEditText(FormatNumber("%.0f", naturalHz));
  } else {
    Rates()->setEditText(FormatNumber("%.0f", current));
    // A first clip that already plays at another rate starts with the quick conversion, whatever
    // type was used last.
    type = kSrcQuick;
  }
  // A clip of 48000 Hz playing at 24000 gives 0.50. A natural rate of 0 gives speed 1 instead of a
  // division by zero.
  speed = naturalHz == 0.0 ? 1.0 : current / naturalHz;
  Edit(kSpeedId)->setText(FormatNumber("%.2f", speed));
  m_types->button(kQuickId + type)->setChecked(true);
  m_range->button(kEntireMediaId)->setChecked(true);
  Edit(kHandleLengthId)->setText(QStringLiteral("48000"));
  static_cast<QCheckBox*>(Control(kResizeId))->setChecked(true);
  Edit(kOrderId)->setText(QString::number(g_srcSettings.advancedOrder));
  Edit(kBetaId)->setText(FormatNumber("%.2f", g_srcSettings.advancedBeta));
  Edit(kRolloffId)->setText(QString::number(g_srcSettings.advancedRolloff));
  static_cast<QCheckBox*>(Control(kAutoRolloffId))->setChecked(g_srcSettings.advancedAutoRolloff != 0);
  advancedShown = type == kSrcAdvanced;
  // The full size must be taken before UpdateControls, which may fix the window to the compact
  // height.
  m_full = QRect(QPoint(0, 0), size());
  // The compact window ends 12 pixels below the buttons of the main part.
  m_compact = QRect(0, 0, width(), Control(1)->geometry().bottom() + 1 + 12);
  UpdateControls();
  return true;
}

// Derives everything from the checked buttons and advancedShown, so it can be called again after
// any change. Until OnInitDialog has measured the window both rectangles are empty and the size is
// left alone.
void CSampleRateConvertDlg::UpdateControls() {
  const int type = Type();
  const bool rendered = type != kSrcQuick;
  static_cast<QPushButton*>(Control(1))->setText(rendered ? QStringLiteral("RENDER") : QStringLiteral("OK"));
  Control(kEntireMediaId)->setEnabled(rendered);
  Control(kHandlesId)->setEnabled(rendered);
  Edit(kHandleLengthId)->setEnabled(rendered && CheckedRadio(m_range) == kHandlesId);
  const bool advanced = type == kSrcAdvanced;
  for (const int id : {kOrderId, kBetaId, kRolloffId, kAutoRolloffId}) Control(id)->setEnabled(advanced);
  auto* button = static_cast<QPushButton*>(Control(kAdvancedButtonId));
  // The window's height is fixed to the part shown.
  if (advancedShown) {
    if (!m_full.isEmpty()) setFixedSize(m_full.size());
    button->setText(QStringLiteral(">> Advanced"));
  } else {
    if (!m_compact.isEmpty()) setFixedSize(m_compact.size());
    button->setText(QStringLiteral("<< Advanced"));
  }
}

// Shows or hides the advanced part only; the conversion type stays, and the advanced fields remain
// disabled unless that type is chosen.
void CSampleRateConvertDlg::ToggleAdvanced() {
  advancedShown = !advancedShown;
  UpdateControls();
}

// 96000 typed for clips of 48000 Hz gives speed 2.00. Text that is no number counts as rate 0 and
// gives speed 0.00.
void CSampleRateConvertDlg::RateToSpeed(const QString& rateText) {
  if (m_guard) return;
  const double naturalHz = RateValue(natural);
  if (naturalHz <= 0.0) return;
  const double rate = rateText.trimmed() == QStringLiteral("Native") ? naturalHz : Number(rateText);
  speed = rate / naturalHz;
  // While one field is written on behalf of the other, the guard turns away a nested call of
  // either conversion.
  m_guard = true;
  Edit(kSpeedId)->setText(FormatNumber("%.2f", speed));
  m_guard = false;
}

void CSampleRateConvertDlg::SpeedToRate(const QString& speedText) {
  if (m_guard) return;
  speed = Number(speedText);
  // Clips with different natural rates share a speed but no single resulting rate, so the rate
  // field is left alone.
  if (!naturalRatesAgree) return;
  m_guard = true;
  Rates()->setEditText(FormatNumber("%f", speed * RateValue(natural)));
  m_guard = false;
}

void CSampleRateConvertDlg::OnNativeRate() {
  if (!naturalRatesAgree) return;
  Rates()->setEditText(FormatNumber("%.2f", RateValue(natural)));
  // Called directly because setEditText does not send the signal that typing would; the speed
  // field then shows 1.00.
  RateToSpeed(Rates()->currentText());
}

// Both bounds are allowed values. `value` is written even on failure, so use it only after true.
bool CSampleRateConvertDlg::ReadNumber(int id, double minimum, double maximum, double& value) {
  bool ok = false;
  value = Number(Edit(id)->text(), &ok);
  if (ok && value >= minimum && value <= maximum) return true;
  // Ten digits keep the largest bound readable, as 1000000000 and not as an exponent. The
  // converted texts are temporaries that live until the call ends, so their c_str pointers must
  // not be kept.
  UserWarning(u"Please enter a number between %s and %s.", WideText(QString::number(minimum, 'g', 10)).c_str(),
              WideText(QString::number(maximum, 'g', 10)).c_str());
  Edit(id)->setFocus();
  return false;
}

void CSampleRateConvertDlg::OnOK() {
  double handle = 0, order = 0, beta = 0, rolloff = 0;
  // Evaluation stops at the first bad field, so one press of OK gives at most one of these
  // warnings. The fields are checked for every conversion type, also while they are disabled.
  if (!ReadNumber(kHandleLengthId, 0, 9999999, handle) || !ReadNumber(kOrderId, 0, 5000, order) ||
      !ReadNumber(kBetaId, 2, 16, beta) || !ReadNumber(kRolloffId, 0, 1e9, rolloff)) {
    return;
  }
  bool ok = false;
  speed = Number(Edit(kSpeedId)->text(), &ok);
  SampleRateChange change;
  change.speed = ok ? speed : 0.0;
  change.type = Type();
  change.resize = static_cast<QCheckBox*>(Control(kResizeId))->isChecked();
  change.withHandles = CheckedRadio(m_range) == kHandlesId;
  // The ranges checked above make these casts fit; a fraction is cut off, so 12.7 becomes 12.
  change.handle = int64_t(handle);
  change.order = int32_t(order);
  change.beta = beta;
  const bool autoRolloff = static_cast<QCheckBox*>(Control(kAutoRolloffId))->isChecked();
  // Auto rolloff is passed on as 0, while the typed number is still saved below and shown again at
  // the next opening.
  change.rolloff = autoRolloff ? 0 : int32_t(rolloff);
  // If the change is not applied, the dialog stays open and the remembered settings keep their old
  // values. Without an engine nothing is converted, but the settings are saved and the dialog
  // closes.
  if (editEngine != nullptr &&
      !ApplySampleRateChange(*editEngine, clips, change, &SampleRateRenderJob::RenderThroughJobs)) {
    return;
  }
  g_srcSettings.srcTypeUsed = change.type;
  g_srcSettings.advancedBeta = beta;
  g_srcSettings.advancedAutoRolloff = autoRolloff ? 1 : 0;
  g_srcSettings.advancedRolloff = int32_t(rolloff);
  g_srcSettings.advancedOrder = int32_t(order);
  SaveSrcConfig();
  CCoolDialog::OnOK();
}
