/*
 * Keeps three views of one setting in step: a list of standard rates, a frames-per-second box and
 * a factor relative to the clips' natural rate. Each handler updates chosen or factor, then
 * ShowRate and UpdateSpeed refresh the other views as needed. OnInitDialog must run first, since
 * it fills clips, chosen and natural, on which the handlers depend. Nothing is applied to the
 * clips until OnOK, which rereads the boxes and passes a FrameRateChange to the edit engine.
 */
#include "gui/dialogs/CFrameRateConvertDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <memory>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/VTrack.h"
#include "timeline/model/VideoClip.h"

namespace {

using FrameIds = CFrameRateConvertDlg;

constexpr ControlTemplate kFrameRateControls[] = {
    {ControlKind::GroupBox, -1, "New Frame Rate", 7, 7, 150, 64},
    {ControlKind::Edit, FrameIds::kRateListId, "", 14, 19, 136, 14},
    {ControlKind::Edit, FrameIds::kFpsId, "", 14, 37, 60, 14},
    {ControlKind::Label, -1, "FPS", 78, 39, 20, 10},
    {ControlKind::CheckBox, FrameIds::kDropFrameId, "Drop Frame", 100, 39, 52, 10},
    {ControlKind::Edit, FrameIds::kFactorId, "", 14, 54, 60, 14},
    {ControlKind::Label, -1, "Rate", 78, 56, 20, 10},
    {ControlKind::PushButton, FrameIds::kNativeId, "Native Rate", 164, 7, 70, 14},
    {ControlKind::PushButton, FrameIds::kFrameForFrameId, "Frame for Frame", 164, 25, 70, 14},
    {ControlKind::CheckBox, FrameIds::kResizeId, "Resize Clip", 164, 45, 70, 10},
    {ControlKind::PushButton, FrameIds::kResizeToPlayheadId, "Resize to Playhead", 164, 58, 70, 14, kControlHidden},
    {ControlKind::DefPushButton, 1, "OK", 129, 78, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 184, 78, 50, 14},
};

// The order must match the Entry enum, because a list index is used directly as an Entry value.
constexpr const char* kEntryNames[] = {"PAL", "NTSC Non-Drop", "NTSC Drop", "FILM", "Low quality(12.5 fps)", "Custom"};

// Blank, non-numeric and infinite input all come back as 0.0, which OnOK then refuses as a speed.
double TypedNumber(const QString& text) {
  bool number = false;
  const double value = text.trimmed().toDouble(&number);
  return number && std::isfinite(value) ? value : 0.0;
}

// The drop-frame flag is passed separately because a plain number cannot carry it: 29.97 may be
// either kind.
FrameRate FrameRateOf(double value, bool drop) {
  FrameRate rate;
  rate.FromDouble(value);
  rate.SetDropFrame(drop);
  return rate;
}

}  // namespace

const DialogTemplate kFrameRateOptionsTemplate{"IDD_FRAME_RATE_OPTIONS", "Frame Rate Convert", 241, 99, "Tahoma", 8,
                                               kFrameRateControls};

namespace {
const DialogRegistration kFrameRateRegistration(kFrameRateOptionsTemplate, [] {
  auto dialog = std::make_unique<CFrameRateConvertDlg>();
  // Gives the registered dialog one sample clip, so that OnInitDialog does not take its "no clip
  // selected" path and close it.
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetFrameRate(FrameRate(30000, 1001, true));
  dialog->clips.push_back(ClipOnTrack{Ptr<VClip>(clip), Ptr<VTrack>()});
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CFrameRateConvertDlg::CFrameRateConvertDlg(QWidget* parent)
    : CCoolDialog(kFrameRateOptionsTemplate, parent, ProjectDialogControls({kRateListId}, {})) {
  QComboBox* list = List();
  for (const char* name : kEntryNames) list->addItem(QString::fromLatin1(name));
  connect(list, &QComboBox::activated, this, [this](int entry) { OnEntryChosen(entry); });
  connect(Edit(kFpsId), &QLineEdit::textEdited, this, [this](const QString& t) { OnFpsTyped(t); });
  connect(Edit(kFactorId), &QLineEdit::textEdited, this, [this](const QString& t) { OnFactorTyped(t); });
  connect(static_cast<QCheckBox*>(Control(kDropFrameId)), &QAbstractButton::clicked, this,
          [this] { OnFpsTyped(Edit(kFpsId)->text()); });
  connect(static_cast<QPushButton*>(Control(kNativeId)), &QAbstractButton::clicked, this, [this] { OnNativeRate(); });
  connect(static_cast<QPushButton*>(Control(kFrameForFrameId)), &QAbstractButton::clicked, this,
          [this] { OnFrameForFrame(); });
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
}

CFrameRateConvertDlg::~CFrameRateConvertDlg() = default;

QComboBox* CFrameRateConvertDlg::List() const { return static_cast<QComboBox*>(Control(kRateListId)); }
QLineEdit* CFrameRateConvertDlg::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

// Rates are kept as fractions: 30000/1001 is about 29.97 and 25/2 is 12.5. Custom has no rate of
// its own and falls to the default of 25.
FrameRate CFrameRateConvertDlg::EntryRate(int entry) {
  switch (entry) {
    case kPal: return FrameRate(25, 1, false);
    case kNtscNonDrop: return FrameRate(30000, 1001, false);
    case kNtscDrop: return FrameRate(30000, 1001, true);
    case kFilm: return FrameRate(24, 1, false);
    case kLowQuality: return FrameRate(25, 2, false);
    default: return FrameRate(25, 1, false);
  }
}

int CFrameRateConvertDlg::EntryOf(const FrameRate& rate) {
  const double fps = rate.AsDouble();
  if (fps == 25.0) return kPal;
  // 30000/1001 has no exact double, so the whole part is compared: 29.97 truncates to 29, and the
  // drop flag picks the entry. The other rates are exact in a double and can be compared directly;
  // 23.976 matches none of them and shows as Custom.
  if (int(fps) == 29) return rate.IsDropFrame() ? kNtscDrop : kNtscNonDrop;
  if (fps == 24.0) return kFilm;
  if (fps == 12.5) return kLowQuality;
  return kCustom;
}

bool CFrameRateConvertDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // A list supplied by the caller takes precedence over the engine's selection.
  if (clips.empty() && editEngine != nullptr) clips = GatherEditClips(*editEngine, 1, nullptr);
  if (clips.empty()) {
    UserWarning(u"No video clip is selected");
    // Queued so that the reject runs from the event loop after this function has returned, not
    // while the dialog is still being set up.
    QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
    return true;
  }
  auto* first = dynamic_cast<VideoClip*>(clips.front().clip.get());
  // The first clip supplies the starting values for the whole selection; one that is not a
  // VideoClip starts at 25.
  chosen = first != nullptr ? first->GetFrameRate() : FrameRate(25, 1);
  natural = VideoNaturalRate(*clips.front().clip);
  for (std::size_t i = 1; i < clips.size(); ++i) {
    const FrameRate other = VideoNaturalRate(*clips[i].clip);
    // The drop flag is compared on its own, so clips whose rates differ only in that flag also
    // count as different. The result disables OnNativeRate's action and is passed on with the
    // change.
    if (other != natural || other.IsDropFrame() != natural.IsDropFrame()) naturalRatesDiffer = true;
  }
  ShowRate();
  UpdateSpeed();
  return true;
}

// Derives the list entry from chosen and unlocks the FPS box and drop-frame check only for Custom.
// setCurrentIndex does not emit activated, so OnEntryChosen is not triggered from here.
void CFrameRateConvertDlg::ShowRate() {
  const int entry = EntryOf(chosen);
  List()->setCurrentIndex(entry);
  const bool custom = entry == kCustom;
  Edit(kFpsId)->setEnabled(custom);
  auto* drop = static_cast<QCheckBox*>(Control(kDropFrameId));
  drop->setEnabled(custom);
  drop->setChecked(chosen.IsDropFrame());
  if (!m_guard) Edit(kFpsId)->setText(FormatNumber("%f", chosen.AsDouble()));
}

void CFrameRateConvertDlg::UpdateSpeed() {
  // The factor is chosen over natural: 24 fps on 25 fps material gives 0.96. A natural rate of 0
  // gives 0 instead of dividing by it.
  factor = natural.AsDouble() == 0.0 ? 0.0 : chosen.AsDouble() / natural.AsDouble();
  if (!m_guard) Edit(kFactorId)->setText(FormatNumber("%f", factor));
}

void CFrameRateConvertDlg::OnEntryChosen(int entry) {
  // Custom only unlocks the fields and keeps the current rate as the starting point for typing.
  if (entry == kCustom) {
    Edit(kFpsId)->setEnabled(true);
    Control(kDropFrameId)->setEnabled(true);
    return;
  }
  chosen = EntryRate(entry);
  ShowRate();
  UpdateSpeed();
}

// Also runs when drop-frame is clicked, with the FPS text unchanged. ShowRate is deliberately left
// out of this path: typing 25 would otherwise switch the list to PAL and lock the box under the
// user.
void CFrameRateConvertDlg::OnFpsTyped(const QString& text) {
  if (m_guard) return;
  m_guard = true;
  const double fps = TypedNumber(text);
  if (List()->currentIndex() == kCustom) {
    chosen = FrameRateOf(fps, static_cast<QCheckBox*>(Control(kDropFrameId))->isChecked());
    // The guard has to be released before UpdateSpeed, which does not write the factor box while
    // it is set.
    m_guard = false;
    UpdateSpeed();
  }
  m_guard = false;
}

void CFrameRateConvertDlg::OnFactorTyped(const QString& text) {
  if (m_guard) return;
  m_guard = true;
  factor = TypedNumber(text);
  // A factor of 0.5 on 25 fps gives 12.5, which ShowRate then displays as the low-quality entry.
  // The factor box itself is not rewritten, so the text being typed stays as it is.
  chosen = FrameRateOf(factor * natural.AsDouble(), false);
  m_guard = false;
  ShowRate();
}

void CFrameRateConvertDlg::OnFrameForFrame() {
  // Takes the rate of the current time domain, whatever the clips' own rates are.
  chosen = CurrentTimeDomain().GetFrameRate();
  ShowRate();
  UpdateSpeed();
}

void CFrameRateConvertDlg::OnNativeRate() {
  // With mixed natural rates there is no single value to return to, so the button does nothing.
  if (naturalRatesDiffer) return;
  chosen = natural;
  ShowRate();
  UpdateSpeed();
}

void CFrameRateConvertDlg::OnOK() {
  // Reads the factor from the box, so the value applied has the precision of the displayed text.
  // Blank or invalid text counts as 0 and keeps the dialog open.
  factor = TypedNumber(Edit(kFactorId)->text());
  if (factor == 0.0) {
    UserWarning(u"Speed can not be 0 fps.");
    return;
  }
  // Only Custom takes its rate from the FPS box; for a standard entry, chosen already holds the
  // exact fraction, which the rounded text would lose.
  if (List()->currentIndex() == kCustom) {
    chosen = FrameRateOf(TypedNumber(Edit(kFpsId)->text()), static_cast<QCheckBox*>(Control(kDropFrameId))->isChecked());
    if (chosen.GetNumerator() == 0) {
      UserWarning(u"Speed can not be 0 fps.");
      return;
    }
  }
  FrameRateChange change;
  change.chosen = chosen;
  change.factor = factor;
  change.naturalRatesDiffer = naturalRatesDiffer;
  change.resize = static_cast<QCheckBox*>(Control(kResizeId))->isChecked();
  // Without an engine the dialog still closes with OK, but no clip is changed.
  if (editEngine != nullptr) ApplyFrameRateChange(*editEngine, clips, change);
  CCoolDialog::OnOK();
}
