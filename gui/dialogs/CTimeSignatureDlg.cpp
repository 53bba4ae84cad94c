/*
 * Edits the global tempo map through a set of member values. OnInitDialog copies the map in force
 * into the members and ShowValues writes them to the fields; the spin buttons, the origin button
 * and the range button change members and then call Apply, while typed text enters through
 * ReadValues. Apply builds a complete new TempoMap from the members and swaps it in under the edit
 * engine's lock. m_initialised keeps Apply from doing anything until OnInitDialog has filled the
 * members and lists.
 */
#include "gui/dialogs/CTimeSignatureDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/AutoLockCS.h"
#include "base/Log.h"
#include "engines/VAVEngine.h"
#include "gui/dialogs/ProjectDialogSupport.h"
#include "platform/WinText.h"
#include "runtime/MusicalTime.h"
#include "runtime/TempoMap.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"

namespace {

using TempoIds = CTimeSignatureDlg;

// The two signature fields are read-only, so the spin buttons beside them are the way to change
// them. The ListBox entries are created as combo boxes, which List() relies on for its cast.
constexpr ControlTemplate kTimeSignatureControls[] = {
    {ControlKind::Label, -1, "Tempo (BPM):", 7, 9, 55, 10},
    {ControlKind::Edit, TempoIds::kTempoId, "", 66, 7, 50, 14},
    {ControlKind::ListBox, TempoIds::kPulseId, "", 120, 7, 70, 14},
    {ControlKind::Label, -1, "Time Sig:", 7, 31, 55, 10},
    {ControlKind::Edit, TempoIds::kNumeratorId, "", 66, 29, 30, 14, kControlReadOnly},
    {ControlKind::Frame, TempoIds::kNumeratorSpinId, "", 96, 29, 10, 14},
    {ControlKind::Label, -1, "/", 110, 31, 8, 10},
    {ControlKind::Edit, TempoIds::kDenominatorId, "", 120, 29, 30, 14, kControlReadOnly},
    {ControlKind::Frame, TempoIds::kDenominatorSpinId, "", 150, 29, 10, 14},
    {ControlKind::Label, -1, "Origin time:", 7, 53, 55, 10},
    {ControlKind::Label, TempoIds::kOriginId, "", 66, 53, 70, 10},
    {ControlKind::PushButton, TempoIds::kSetOriginId, "Set 1.1.1", 140, 50, 50, 14},
    {ControlKind::Label, -1, "Snap to:", 7, 75, 55, 10},
    {ControlKind::ListBox, TempoIds::kSnapId, "", 66, 73, 90, 14},
    {ControlKind::GroupBox, -1, "", 7, 95, 183, 58},
    {ControlKind::Label, -1, "Number Bars:", 14, 108, 55, 10},
    {ControlKind::Edit, TempoIds::kBarsId, "", 72, 106, 40, 14},
    {ControlKind::PushButton, TempoIds::kBpmFromRangeId, "BPM from\nRange", 120, 104, 60, 24},
    {ControlKind::DefPushButton, 1, "Close", 140, 162, 50, 14},
};

constexpr int32_t kLowestBpm = 10, kHighestBpm = 480;

/// An up-down control: two small buttons, the upper one stepping up.
void MakeSpinButtons(QWidget* frame, std::function<void(int)> step) {
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The up button is added first and so lies on top. Auto-repeat makes a held button step again
  // and again, and each step applies a new map.
  for (const int delta : {1, -1}) {
    auto* button = new QToolButton(frame);
    button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
    button->setAutoRepeat(true);
    button->setObjectName(delta > 0 ? QStringLiteral("up") : QStringLiteral("down"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The lambda holds its own copy of `step`, because the parameter is gone once this function
    // returns.
    QObject::connect(button, &QToolButton::clicked, frame, [step, delta] { step(delta); });
    layout->addWidget(button);
  }
}

QString OriginText(const SAMPLE64& t) {
  char16_t text[64] = {};
  FormatTimeString(t, text, *g_pTimeDomain, true);
  return QString::fromUtf16(text);
}

}  // namespace

const DialogTemplate kTimeSignatureTemplate{"IDD_TIME_SIG_DLG", "Bars and Beats setup", 197, 183, "Tahoma", 8,
                                            kTimeSignatureControls};

namespace {
const DialogRegistration kTimeSignatureRegistration(kTimeSignatureTemplate, [] {
  return std::unique_ptr<QDialog>(new CTimeSignatureDlg(EditEngine::Get()));
});
}  // namespace

CTimeSignatureDlg::CTimeSignatureDlg(EditEngine* edit, QWidget* parent)
    : CCoolDialog(kTimeSignatureTemplate, parent, ProjectDialogControls({kPulseId, kSnapId}, {})), m_edit(edit) {
  m_keepPosition = true;
  m_sizeKey = QStringLiteral("TimeSignatureDlg");
  MakeSpinButtons(Control(kNumeratorSpinId), [this](int d) { StepNumerator(d); });
  MakeSpinButtons(Control(kDenominatorSpinId), [this](int d) { StepDenominator(d); });
  // editingFinished also fires when the field just loses focus. Comparing the tempo before and
  // after ReadValues avoids a new map when the user only passed through the field. ReadValues
  // checks the bar count too, so a bad count also stops the Apply.
  connect(Edit(kTempoId), &QLineEdit::editingFinished, this, [this] {
    const double before = m_bpm;
    if (ReadValues() && m_bpm != before) Apply();
  });
  // activated is emitted for a choice by the user and not for setCurrentIndex, so filling the
  // lists in OnInitDialog does not come through here.
  connect(List(kPulseId), &QComboBox::activated, this, [this] { Apply(); });
  // The index can be stored as the note type because OnInitDialog adds the types from 0 upwards
  // without gaps.
  connect(List(kSnapId), &QComboBox::activated, this, [](int index) {
    // The snap value goes into the map in force; no new map is made.
    if (const Ptr<TempoMap> map = GetGlobalTempoMap()) map->m_snapNoteType = index;
  });
  connect(static_cast<QPushButton*>(Control(kSetOriginId)), &QAbstractButton::clicked, this, [this] { OnSetOrigin(); });
  connect(static_cast<QPushButton*>(Control(kBpmFromRangeId)), &QAbstractButton::clicked, this,
          [this] { OnBpmFromRange(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
}

CTimeSignatureDlg::~CTimeSignatureDlg() = default;

QLineEdit* CTimeSignatureDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }
QComboBox* CTimeSignatureDlg::List(int id) const { return static_cast<QComboBox*>(Control(id)); }

// Without a global map the member defaults stay: 4/4 at 60 BPM, with a quarter as pulse and a 16th
// as snap value.
bool CTimeSignatureDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  RestoreWindowSize();
  const Ptr<TempoMap> map = GetGlobalTempoMap();
  int32_t pulse = kNoteTypeQuarter, snap = kNoteType16th;
  if (map) {
    m_bpm = map->GetTempo().GetBPM();
    pulse = map->GetTempo().GetPulse().GetType();
    map->GetTimeSignature(&m_numerator, &m_denominator);
    m_origin = map->m_origin;
    snap = map->m_snapNoteType;
  }
  QComboBox* pulses = List(kPulseId);
  // The type travels as item data, since it differs from the index: the entry at index 3 has type
  // 7.
  for (const int32_t type : kPulseTypes) pulses->addItem(QString::fromUtf16(GetNoteTypeName(type)), type);
  const int at = pulses->findData(pulse);
  // A pulse the list does not offer is logged and a quarter is selected instead. The map in force
  // keeps its own pulse until the next Apply, which takes the quarter.
  if (at < 0) {
    const char16_t* name = GetNoteTypeName(pulse);
    LogMessage("CTimeSignatureDlg::OnInitDialog unsupported pulse %d: %s", int(pulse),
               plat::Utf16ToUtf8(name != nullptr ? name : u"").c_str());
  }
  pulses->setCurrentIndex(at >= 0 ? at : pulses->findData(kNoteTypeQuarter));
  QComboBox* snaps = List(kSnapId);
  for (int32_t type = 0; type < kNoteTypeCount; ++type) snaps->addItem(QString::fromUtf16(GetNoteTypeName(type)), type);
  // Clamping keeps an entry selected even for a snap type outside the list; the value in the map
  // is not changed by this.
  snaps->setCurrentIndex(std::clamp(snap, 0, kNoteTypeCount - 1));
  ShowValues();
  // Set last, when the lists have their selection; SelectedRows of a half-filled dialog must not
  // become the global map.
  m_initialised = true;
  return true;
}

// Writes the members over the fields, so text typed but not yet taken by ReadValues is replaced.
void CTimeSignatureDlg::ShowValues() {
  SetTextIfChanged(Edit(kTempoId), QString::number(m_bpm, 'g', 10));
  SetTextIfChanged(Edit(kNumeratorId), QString::number(m_numerator));
  SetTextIfChanged(Edit(kDenominatorId), QString::number(m_denominator));
  SetTextIfChanged(Edit(kBarsId), QString::number(m_bars));
  SetTextIfChanged(Control(kOriginId), OriginText(m_origin));
}

// Takes both fields or neither: the members change after both checks have passed. A refused field
// goes back to its member's value, so 500 typed as the tempo over 120 warns and shows 120 again.
bool CTimeSignatureDlg::ReadValues() {
  bool ok = false;
  const double bpm = Edit(kTempoId)->text().trimmed().toDouble(&ok);
  if (!ok || bpm < kLowestBpm || bpm > kHighestBpm) {
    UserWarning(u"Please enter a number between %d and %d.", int(kLowestBpm), int(kHighestBpm));
    Edit(kTempoId)->setText(QString::number(m_bpm, 'g', 10));
    return false;
  }
  const int bars = Edit(kBarsId)->text().trimmed().toInt(&ok);
  if (!ok || bars < 1 || bars > 10000) {
    UserWarning(u"Please enter an integer between 1 and 10000.");
    Edit(kBarsId)->setText(QString::number(m_bars));
    return false;
  }
  m_bpm = bpm;
  m_bars = bars;
  return true;
}

// Returns -1 when nothing is selected, which the callers refuse as an illegal pulse.
int32_t CTimeSignatureDlg::SelectedPulse() const {
  const QComboBox* pulses = List(kPulseId);
  return pulses->currentIndex() < 0 ? -1 : pulses->currentData().toInt();
}

// Fills a fresh map instead of changing the current one, so nobody sees a half-changed map.
// Signature, tempo and pulse must all be accepted first; a refusal is logged and the old map stays
// in force, while the dialog keeps its own values.
bool CTimeSignatureDlg::Apply() {
  if (!m_initialised || m_edit == nullptr) return false;
  Ptr<TempoMap> map(new TempoMap());
  map->m_origin = m_origin;
  // The snap type is not a member of the dialog, so it is carried over from the old map; otherwise
  // any change of tempo or signature would lose the user's choice.
  if (const Ptr<TempoMap> old = GetGlobalTempoMap()) map->m_snapNoteType = old->m_snapNoteType;
  if (!map->SetTimeSignature(m_numerator, m_denominator)) {
    LogMessage("Illegal time signature");
    return false;
  }
  Tempo tempo;
  if (!tempo.SetBPM(m_bpm)) {
    LogMessage("Illegal tempo");
    return false;
  }
  const int32_t pulse = SelectedPulse();
  if (pulse < 0 || !tempo.SetPulseType(pulse)) {
    LogMessage("Illegal pulse");
    return false;
  }
  map->SetTempo(tempo);
  {
    // Just the swap needs the lock, which is let go before the display update is requested.
    AutoLockCS lock(m_edit->GetLock());
    SetGlobalTempoMap(map);
  }
  RequestDisplayUpdate(0xFFFFFFFFu, false);
  return true;
}

void CTimeSignatureDlg::StepNumerator(int delta) {
  m_numerator = std::clamp(m_numerator + delta, 1, 64);
  ShowValues();
  Apply();
}

// From 4 a step up gives 8 and a step down gives 2. At the ends the clamp holds the value: 32
// doubles to 64 and returns to 32, and 1 halves to 0 and returns to 1.
void CTimeSignatureDlg::StepDenominator(int delta) {
  m_denominator = std::clamp(delta > 0 ? m_denominator * 2 : m_denominator / 2, 1, 32);
  ShowValues();
  Apply();
}

void CTimeSignatureDlg::OnSetOrigin() {
  const Ptr<VAVEngine> engine = TheAudioEngine();
  // Without an engine there is no current time, and the origin becomes 0.
  m_origin = engine ? engine->GetCurrentTimeValue() : SAMPLE64(int64_t(0));
  ShowValues();
  Apply();
}

// Checks the range, signature and pulse one by one before computing, so that the user gets a
// message for each, where Apply would only write to the log. ReadValues comes first because the
// bar count has no signal of its own and is read from its field here.
void CTimeSignatureDlg::OnBpmFromRange() {
  if (!ReadValues() || m_edit == nullptr) return;
  EditRange range;
  if (!m_edit->GetRangeAtPlayhead(range) || range.start.IsUndefined() || range.end.IsUndefined()) {
    UserWarning(u"Needs a range");
    return;
  }
  // A throwaway map, used just to test whether the signature is valid.
  TempoMap check;
  if (!check.SetTimeSignature(m_numerator, m_denominator)) {
    UserWarning(u"Time signature not valid");
    return;
  }
  NoteDuration pulse;
  const int32_t pulseType = SelectedPulse();
  if (pulseType < 0 || !pulse.SetType(pulseType)) {
    UserWarning(u"Tempo pulse not valid");
    return;
  }
  // The bars counted in beats of the signature's note value.
  const double bpm = BpmFromRange(range.start, range.end, m_bars * m_numerator, NoteDuration(1, m_denominator), pulse);
  // Rounds to thousandths before the limits are tested, so 480.0004 becomes 480000 and passes.
  // Four bars of 4/4 over 8 seconds with a quarter pulse are 16 beats, thus 120 BPM and 120000
  // here.
  const int32_t milli = int32_t(std::lround(bpm * 1000.0));
  if (bpm <= 0 || milli < kLowestBpm * 1000 || milli > kHighestBpm * 1000) {
    UserWarning(u"Out of range");
    return;
  }
  m_bpm = milli / 1000.0;
  ShowValues();
  Apply();
}

void CTimeSignatureDlg::OnOK() { CCoolDialog::OnOK(); }

// Accepting and rejecting a QDialog both end in done, so the size is saved here once for either.
void CTimeSignatureDlg::done(int result) {
  SaveWindowSize();
  CCoolDialog::done(result);
}
