/*
 * Edits an ADR settings record in place through a modeless-looking set of controls that mirror it.
 * ShowRecord copies the record into the controls and Apply copies the controls back, then calls
 * ShowRecord again so that the user sees the limited values. Three check boxes skip Apply and
 * write their flags to the record on the click. A timer runs the other way, pulling two of those
 * flags from the record into the boxes, because other code may change them while the window is
 * open. The font has no edit field: it lives in members until Apply stores it.
 */
#include "gui/dialogs/CSetupADR.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>

#include "gui/dialogs/ProjectDialogSupport.h"
#include "gui/draw/GuiFonts.h"
#include "runtime/ConfigSections.h"
#include "runtime/VUI.h"

namespace {

using SetupIds = CSetupADR;

// Controls with id -1 are not looked up by the code. The ids 1 and 2 of OK and Cancel are plain
// numbers here and again where the constructor binds the buttons, so both places must change
// together.
constexpr ControlTemplate kSetupAdrControls[] = {
    {ControlKind::GroupBox, -1, "Cues", 7, 5, 100, 36},
    {ControlKind::Label, -1, "Single/Multiple Cues", 14, 15, 86, 8},
    {ControlKind::ListBox, SetupIds::kCueModeId, "", 14, 24, 86, 14},
    {ControlKind::GroupBox, -1, "Pause", 7, 44, 100, 36},
    {ControlKind::Label, -1, "Pause Before Take\n(Seconds)", 12, 52, 70, 22},
    {ControlKind::Edit, SetupIds::kPauseId, "", 83, 56, 20, 13},
    {ControlKind::GroupBox, -1, "Beeps", 7, 83, 100, 52},
    {ControlKind::Label, -1, "Number of Beeps\r\n(Before Zero)", 12, 91, 70, 22},
    {ControlKind::Edit, SetupIds::kBeepsId, "", 83, 95, 20, 13},
    {ControlKind::Label, -1, "Spacing (Seconds)", 12, 116, 70, 10},
    {ControlKind::Edit, SetupIds::kSpacingId, "", 83, 114, 20, 13},
    {ControlKind::CheckBox, SetupIds::kStreamerOnId, "Video Streamer", 114, 7, 80, 10},
    {ControlKind::Label, -1, "Streamer", 121, 20, 34, 10},
    {ControlKind::ListBox, SetupIds::kStreamerColourId, "", 157, 18, 50, 14},
    {ControlKind::Label, -1, "Cross", 121, 36, 34, 10},
    {ControlKind::ListBox, SetupIds::kCrossColourId, "", 157, 34, 50, 14},
    {ControlKind::CheckBox, SetupIds::kZeroOnId, "Zero beep", 114, 54, 80, 10},
    {ControlKind::Label, -1, "Frequency (Hz)", 121, 67, 60, 10},
    {ControlKind::Edit, SetupIds::kZeroFrequencyId, "", 183, 65, 30, 13},
    {ControlKind::Label, -1, "Duration (ms)", 121, 82, 60, 10},
    {ControlKind::Edit, SetupIds::kZeroDurationId, "", 183, 80, 30, 13},
    {ControlKind::Label, -1, "Gain (dB)", 121, 97, 60, 10},
    {ControlKind::Edit, SetupIds::kZeroGainId, "", 183, 95, 30, 13},
    {ControlKind::CheckBox, SetupIds::kCrossOnId, "Cross Beep", 220, 54, 80, 10},
    {ControlKind::Label, -1, "Frequency (Hz)", 227, 67, 60, 10},
    {ControlKind::Edit, SetupIds::kCrossFrequencyId, "", 289, 65, 30, 13},
    {ControlKind::Label, -1, "Duration (ms)", 227, 82, 60, 10},
    {ControlKind::Edit, SetupIds::kCrossDurationId, "", 289, 80, 30, 13},
    {ControlKind::Label, -1, "Gain (dB)", 227, 97, 60, 10},
    {ControlKind::Edit, SetupIds::kCrossGainId, "", 289, 95, 30, 13},
    {ControlKind::GroupBox, -1, "Text", 114, 115, 212, 40},
    {ControlKind::Label, -1, "Color", 121, 128, 24, 10},
    {ControlKind::ListBox, SetupIds::kTextColourId, "", 147, 126, 40, 14},
    {ControlKind::PushButton, SetupIds::kChooseFontId, "Choose Font", 192, 125, 50, 14},
    {ControlKind::CheckBox, SetupIds::kAutoScaleId, "AutoScale Font", 247, 124, 75, 10},
    {ControlKind::CheckBox, SetupIds::kWrapId, "Wrap Text", 247, 137, 75, 10},
    {ControlKind::PushButton, SetupIds::kResetId, "Reset", 192, 140, 50, 12},
    {ControlKind::DefPushButton, 1, "OK", 166, 162, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 221, 162, 50, 14},
    {ControlKind::PushButton, SetupIds::kApplyId, "Apply", 276, 162, 50, 14},
};

// The position in each of these lists is the number stored in the record, so reordering an entry
// changes the meaning of saved settings. The two colour lists also count differently: 0 is white
// for the streamer and cross, but black for the text.
constexpr const char* kColours[] = {"white", "black", "red"};
constexpr const char* kTextColours[] = {"black", "white"};
// Stored as multipleCues, which therefore takes 0, 1 or 2 and is not a yes/no flag.
constexpr const char* kModes[] = {"single", "multiple", "track"};

}  // namespace

const DialogTemplate kSetupAdrTemplate{"IDD_SETUP_ADR", "ADR Properties", 333, 183, "MS Sans Serif", 8,
                                       kSetupAdrControls};

namespace {
// Stands below the template because objects in one source file are initialised in the order of
// their definition.
const DialogRegistration kSetupAdrRegistration(kSetupAdrTemplate, [] {
  // The nullptr becomes an empty std::function, not a parent. A window made this way has nothing
  // to call after an apply, which is why m_applied is tested before each call.
  return std::unique_ptr<QDialog>(new CSetupADR(g_adrSetupSettings, 48, nullptr));
});
}  // namespace

// Keeps a pointer to the settings, not a copy, so the record must outlive the window. The four ids
// passed to ProjectDialogControls are the ones List() later casts to combo boxes; a new list
// control has to be added there as well.
CSetupADR::CSetupADR(AdrSetupSettings& settings, int displayFontSize, std::function<void()> applied, QWidget* parent)
    : CCoolDialog(kSetupAdrTemplate, parent,
                  ProjectDialogControls({kCueModeId, kStreamerColourId, kCrossColourId, kTextColourId}, {})),
      m_settings(&settings),
      m_applied(std::move(applied)) {
  for (const char* c : kColours) {
    List(kStreamerColourId)->addItem(QString::fromLatin1(c));
    List(kCrossColourId)->addItem(QString::fromLatin1(c));
  }
  for (const char* c : kTextColours) List(kTextColourId)->addItem(QString::fromLatin1(c));
  for (const char* m : kModes) List(kCueModeId)->addItem(QString::fromLatin1(m));
  // A stored size of 0 means auto-scale and holds no usable size, so the size now on display
  // becomes the starting point for when the user turns auto-scale off.
  m_size = settings.textSize > 0 ? settings.textSize : displayFontSize;
  // The activated signal comes from a user's choice and not from setCurrentIndex, so the
  // ShowRecord call inside Apply cannot start another Apply. A colour change applies the whole
  // window, and is therefore held back when a number field cannot be read.
  connect(List(kStreamerColourId), &QComboBox::activated, this, [this] { Apply(); });
  connect(List(kCrossColourId), &QComboBox::activated, this, [this] { Apply(); });
  for (const int id : {kZeroOnId, kCrossOnId, kStreamerOnId}) {
    // The flags go to the record at once because OnTimer treats the record as the truth: a click
    // that waited for Apply would be undone at the next tick, within about half a second. All
    // three are written whichever box was clicked. m_applied is not called here; that waits for
    // Apply or for closing.
    connect(Check(id), &QCheckBox::clicked, this, [this] {
      m_settings->enableZeroBeep = Check(kZeroOnId)->isChecked();
      m_settings->enableCrossBeep = Check(kCrossOnId)->isChecked();
      m_settings->enableStreamer = Check(kStreamerOnId)->isChecked();
      ApplyEnabling();
    });
  }
  const auto bind = [this](int id, std::function<void()> act) {
    connect(static_cast<QPushButton*>(Control(id)), &QAbstractButton::clicked, this, std::move(act));
  };
  bind(kApplyId, [this] { Apply(); });
  bind(kResetId, [this] { OnReset(); });
  bind(kChooseFontId, [this] { OnChooseFont(); });
  bind(1, [this] { OnOK(); });
  bind(2, [this] { OnCancel(); });
}

CSetupADR::~CSetupADR() = default;

// These three casts are unchecked, so the id must belong to a control of that kind.
QCheckBox* CSetupADR::Check(int id) const { return static_cast<QCheckBox*>(Control(id)); }
QComboBox* CSetupADR::List(int id) const { return static_cast<QComboBox*>(Control(id)); }
QLineEdit* CSetupADR::Edit(int id) const { return static_cast<QLineEdit*>(Control(id)); }

// The record is shown before the timer starts, so the first tick compares boxes that are already
// filled.
bool CSetupADR::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  ShowRecord();
  m_timer = startTimer(kTimerMs);
  return true;
}

// Limits what is shown without changing the record: a stored pause of 15 appears as 10, and the
// record keeps 15 until Apply runs. It also reloads the font members, so a font chosen but not
// applied is lost if this runs before Apply has stored it.
void CSetupADR::ShowRecord() {
  const AdrSetupSettings& s = *m_settings;
  const bool autoScale = s.textSize <= 0;
  // With auto-scale on, m_size keeps its former value, so the last real size survives while the
  // record holds 0.
  if (!autoScale) m_size = s.textSize;
  if (m_size <= 1) m_size = 48;
  m_italic = s.textItalic;
  m_weight = s.textWeight > 0 ? s.textWeight : 400;
  // The length scan needs a terminating zero in the typeface array, which Apply provides by
  // clearing the array before it copies.
  m_typeface = QString::fromUtf16(s.typeface, int(std::char_traits<char16_t>::length(s.typeface))).left(32);
  List(kCueModeId)->setCurrentIndex(std::clamp(s.multipleCues, 0, 2));
  Edit(kPauseId)->setText(QString::number(std::clamp(double(s.pauseBeforeRollSeconds), 0.0, 10.0)));
  Edit(kBeepsId)->setText(QString::number(s.numberOfBeepsBeforeZero));
  Edit(kSpacingId)->setText(QString::number(s.beepSpacing));
  Check(kStreamerOnId)->setChecked(s.enableStreamer);
  List(kStreamerColourId)->setCurrentIndex(std::clamp(s.streamerColour, 0, 2));
  List(kCrossColourId)->setCurrentIndex(std::clamp(s.streamerColour2, 0, 2));
  Check(kZeroOnId)->setChecked(s.enableZeroBeep);
  Edit(kZeroFrequencyId)->setText(QString::number(std::clamp(s.zeroFrequency, 100, 15000)));
  Edit(kZeroDurationId)->setText(QString::number(std::clamp(s.zeroDurationMs, 1, 5000)));
  // Gains have an upper limit alone: 20 becomes 12, while -6 stays as it is.
  Edit(kZeroGainId)->setText(QString::number(std::min(s.zeroGainDb, 12.0f)));
  Check(kCrossOnId)->setChecked(s.enableCrossBeep);
  Edit(kCrossFrequencyId)->setText(QString::number(std::clamp(s.crossFrequency, 100, 15000)));
  Edit(kCrossDurationId)->setText(QString::number(std::clamp(s.crossDurationMs, 1, 5000)));
  Edit(kCrossGainId)->setText(QString::number(std::min(s.crossGainDb, 12.0f)));
  List(kTextColourId)->setCurrentIndex(std::clamp(s.textColourScheme, 0, 1));
  Check(kAutoScaleId)->setChecked(autoScale);
  Check(kWrapId)->setChecked(s.wrapText);
  ApplyEnabling();
}

// Reads the check boxes and not the record, so it must run after the boxes have been set. Disabled
// fields keep their text, and Apply still reads and stores them.
void CSetupADR::ApplyEnabling() {
  for (const int id : {kZeroFrequencyId, kZeroDurationId, kZeroGainId}) Control(id)->setEnabled(Check(kZeroOnId)->isChecked());
  for (const int id : {kCrossFrequencyId, kCrossDurationId, kCrossGainId})
    Control(id)->setEnabled(Check(kCrossOnId)->isChecked());
  for (const int id : {kStreamerColourId, kCrossColourId}) Control(id)->setEnabled(Check(kStreamerOnId)->isChecked());
}

bool CSetupADR::ReadNumber(int id, double* value) {
  bool ok = false;
  *value = Edit(id)->text().trimmed().toDouble(&ok);
  if (!ok) {
    UserWarning(u"Please enter a number.");
    Edit(id)->setFocus(Qt::OtherFocusReason);
    Edit(id)->selectAll();
  }
  return ok;
}

bool CSetupADR::Apply() {
  double pause = 0, beeps = 0, spacing = 0, zf = 0, zd = 0, zg = 0, cf = 0, cd = 0, cg = 0;
  // All nine numbers are read before anything is written, so a bad one leaves the record
  // untouched. The chain stops at the first failure, which gives the user one message and not
  // several.
  if (!ReadNumber(kPauseId, &pause) || !ReadNumber(kBeepsId, &beeps) || !ReadNumber(kSpacingId, &spacing) ||
      !ReadNumber(kZeroFrequencyId, &zf) || !ReadNumber(kZeroDurationId, &zd) || !ReadNumber(kZeroGainId, &zg) ||
      !ReadNumber(kCrossFrequencyId, &cf) || !ReadNumber(kCrossDurationId, &cd) || !ReadNumber(kCrossGainId, &cg)) {
    return false;
  }
  AdrSetupSettings& s = *m_settings;
  // A combo box with no selection reports -1, which is stored as the first entry.
  s.multipleCues = std::max(0, List(kCueModeId)->currentIndex());
  s.pauseBeforeRollSeconds = float(std::clamp(pause, 0.0, 10.0));
  // The conversion drops the fraction: 2.7 is stored as 2.
  s.numberOfBeepsBeforeZero = int(beeps);
  s.beepSpacing = float(spacing);
  s.zeroFrequency = std::clamp(int(zf), 100, 15000);
  s.zeroDurationMs = std::clamp(int(zd), 1, 5000);
  s.zeroGainDb = float(std::min(zg, 12.0));
  s.crossFrequency = std::clamp(int(cf), 100, 15000);
  s.crossDurationMs = std::clamp(int(cd), 1, 5000);
  s.crossGainDb = float(std::min(cg, 12.0));
  s.enableZeroBeep = Check(kZeroOnId)->isChecked();
  s.enableCrossBeep = Check(kCrossOnId)->isChecked();
  s.enableStreamer = Check(kStreamerOnId)->isChecked();
  s.streamerColour = std::clamp(List(kStreamerColourId)->currentIndex(), 0, 2);
  s.streamerColour2 = std::clamp(List(kCrossColourId)->currentIndex(), 0, 2);
  s.textColourScheme = std::clamp(List(kTextColourId)->currentIndex(), 0, 1);
  // Auto-scale is stored as size 0, the value ShowRecord turns back into a ticked box. Otherwise a
  // size of 1 or less is replaced by 48.
  s.textSize = Check(kAutoScaleId)->isChecked() ? 0 : (m_size <= 1 ? 48 : m_size);
  s.textItalic = m_italic;
  s.textWeight = m_weight;
  s.wrapText = Check(kWrapId)->isChecked();
  const std::u16string face = m_typeface.left(31).toStdU16String();
  // Clearing first removes the tail of a longer old name: "Arial" copied over "Helvetica" would
  // otherwise read "Arialtica".
  std::fill(std::begin(s.typeface), std::end(s.typeface), u'\0');
  std::copy(face.begin(), face.end(), s.typeface);
  // Puts the limited values back in the fields, so a typed frequency of 50 turns into 100 before
  // the user's eyes. It comes before the callback, which thus finds record and window in
  // agreement.
  ShowRecord();
  if (m_applied) m_applied();
  return true;
}

// Resets the text group alone and touches just the controls and font members. The record changes
// when Apply or OK follows, so Cancel drops the reset.
void CSetupADR::OnReset() {
  // Entry 1 of the text colours is white.
  List(kTextColourId)->setCurrentIndex(1);
  Check(kWrapId)->setChecked(false);
  m_typeface.clear();
  m_italic = false;
  m_weight = 400;
  Check(kAutoScaleId)->setChecked(true);
  m_size = 48;
}

void CSetupADR::OnChooseFont() {
  // The size 8 is a placeholder that setPointSize replaces below. The temporary UTF-8 copy of the
  // name lives until the end of this full expression, long enough for MakeFont to read it.
  QFont start = MakeFont(m_typeface.isEmpty() ? "MS Shell Dlg" : m_typeface.left(32).toUtf8().constData(), 8, m_weight,
                         m_italic);
  start.setPointSize(Check(kAutoScaleId)->isChecked() || m_size < 2 ? 48 : m_size);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, start, this, QStringLiteral("Font"));
  if (!ok) return;
  // pointSize() is -1 for a font sized in pixels, in which case the former size stays. The chosen
  // size takes effect when auto-scale is off; with the box ticked, Apply stores 0 whatever was
  // picked here.
  m_size = chosen.pointSize() > 0 ? chosen.pointSize() : m_size;
  m_typeface = chosen.family().left(32);
  m_weight = chosen.weight();
  m_italic = chosen.italic();
}

void CSetupADR::timerEvent(QTimerEvent* event) {
  // Timers other than the window's own are left to the base class.
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CSetupADR::OnTimer() {
  // Another part of the program may have turned the streamer or the cross beep.
  if (Check(kStreamerOnId)->isChecked() != m_settings->enableStreamer) {
    // setChecked does not send clicked, so this does not run the handler that writes the flags
    // back to the record.
    Check(kStreamerOnId)->setChecked(m_settings->enableStreamer);
    ApplyEnabling();
  }
  if (Check(kCrossOnId)->isChecked() != m_settings->enableCrossBeep) {
    Check(kCrossOnId)->setChecked(m_settings->enableCrossBeep);
    ApplyEnabling();
  }
}

void CSetupADR::OnOK() {
  // An unreadable number keeps the window open for correction.
  if (!Apply()) return;
  CCoolDialog::OnOK();
}

// Nothing is rolled back: earlier applies and check box clicks stay in the record.
void CSetupADR::OnCancel() { CCoolDialog::OnCancel(); }

void CSetupADR::done(int result) {
  // The timer stops before the callback, and the id is zeroed so that a second call does not kill
  // it again.
  if (m_timer != 0) killTimer(m_timer);
  m_timer = 0;
  // Closing always refreshes the cue display and saves the section.
  if (m_applied) m_applied();
  CCoolDialog::done(result);
}
