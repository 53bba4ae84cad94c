/*
 * Turns the byte counts reported by a long job into a bar, a percentage, a rate and time texts.
 * Begin sets the total and the start tick, StartStage opens a stage, SetProgressBytes counts
 * within that stage, and CloseStage adds the stage's size to the base on which the next stage
 * counts. The job may run on the GUI thread itself: SetPos and CheckCancel pump events, so that a
 * Cancel click gets through and sets the flag CheckCancel reads.
 */
#include "gui/dialogs/CProgressDlgBase.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

#include "base/Clock.h"

namespace {

constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, CProgressDlgBase::kStatusId, "", 7, 7, 172, 10},
    {ControlKind::Progress, CProgressDlgBase::kBarId, "", 7, 20, 172, 10},
    {ControlKind::Label, CProgressDlgBase::kPercentId, " 0 %", 7, 34, 40, 10},
    {ControlKind::Label, CProgressDlgBase::kRateId, "", 50, 34, 129, 10},
    {ControlKind::Label, CProgressDlgBase::kElapsedId, "", 7, 47, 110, 10},
    {ControlKind::PushButton, 2, "Cancel", 129, 60, 50, 14},
};
// The caption of string 104.
constexpr const char* kCaption = "Progress";

}  // namespace

const DialogTemplate kProgressTemplate{"CG_IDD_PROGRESS", kCaption, 186, 79, "Tahoma", 8, kControls};

namespace {
const DialogRegistration kRegistration(kProgressTemplate, [] {
  auto dialog = std::make_unique<CProgressDlgBase>();
  dialog->SetRateUnit(QStringLiteral("kb per sec"));
  dialog->Begin(100000000, QStringLiteral("Exporting mixdown"));
  dialog->StartStage(QStringLiteral("Writing \"Reel 1 mix.wav\""), 0, 0);
  // The texts of 42 MB of 100 after 125 seconds, whatever the clock says now.
  const ProgressTexts t = ComputeProgressTexts(100000000, 42000000, 125000, QStringLiteral("kb per sec"));
  // For 42 MB of 100 in 125 seconds the percentage is 42, the rate text "336.0 kb per sec
  // :00:02:52" and the elapsed text "00:02:05 elapsed"; the two texts go straight into the labels
  // because SetProgressBytes would read the clock.
  dialog->SetPos(t.percent);
  static_cast<QLabel*>(FindControl(dialog.get(), CProgressDlgBase::kRateId))->setText(t.rateText);
  static_cast<QLabel*>(FindControl(dialog.get(), CProgressDlgBase::kElapsedId))->setText(t.elapsedText);
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

// 89 gives "89 seconds", 90 gives "00:01:30" and 3725 gives "01:02:05".
QString ProgressTimeText(int64_t seconds) {
  if (seconds >= 90) {
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                             static_cast<int>(seconds % 60));
  }
  return QString::asprintf("%d seconds", static_cast<int>(seconds));
}

ProgressTexts ComputeProgressTexts(int64_t total, int64_t current, int64_t elapsedMs, const QString& unit) {
  ProgressTexts t;
  if (total <= 0) return t;
  // Integer division rounds down, so 999 of 1000 gives 99, and 100 appears only once current
  // reaches the total.
  t.percent = static_cast<int>(current * 100 / total);
  const int shown = t.percent == 100 ? 100 : t.percent % 100;
  t.percentText = QString::asprintf("%d%c", shown, '%');
  // No time has passed yet: no rate (and no division by zero).
  const double rate = elapsedMs > 0 ? static_cast<double>(current) / static_cast<double>(elapsedMs) : 0.0;
  // The rate is in bytes per millisecond, which equals thousands of bytes per second. With
  // 58000000 bytes left at 336, 58000000 / 1000 / 336 gives 172 whole seconds; without a rate the
  // estimate is a fixed 10 seconds.
  const int64_t remaining = rate > 0 ? static_cast<int64_t>(static_cast<double>(total - current) / 1000.0 / rate) : 10;
  if (!unit.isEmpty()) {
    t.rateText = QString::asprintf("%2.1f %s :%s", rate, unit.toUtf8().constData(),
                                   ProgressTimeText(remaining).toUtf8().constData());
  }
  t.elapsedText = QStringLiteral("%1 elapsed").arg(ProgressTimeText(elapsedMs / 1000));
  return t;
}

CProgressDlgBase::CProgressDlgBase(QWidget* owner) : QDialog(owner), m_owner(owner) {
  setObjectName(QStringLiteral("CG_IDD_PROGRESS"));
  BuildDialogControls(this, kProgressTemplate);
  setFixedSize(size());
  auto* bar = static_cast<QProgressBar*>(FindControl(this, kBarId));
  bar->setRange(m_lower, m_upper);
  bar->setValue(m_lower);
  connect(static_cast<QPushButton*>(FindControl(this, 2)), &QAbstractButton::clicked, this, [this] { reject(); });
}

CProgressDlgBase::~CProgressDlgBase() {
  // Enables the owner only if Create disabled it, so an owner that was already disabled stays so;
  // the QPointer is null once the owner is gone.
  if (m_disabledOwner && m_owner) m_owner->setEnabled(true);
}

bool CProgressDlgBase::Create() {
  if (m_owner && m_owner->isEnabled()) {
    m_owner->setEnabled(false);
    m_disabledOwner = true;
  }
  setModal(false);
  show();
  return true;
}

// QDialog would hide the dialog here. Escape and the window's close button also arrive here, so
// they too count as a cancel request.
void CProgressDlgBase::reject() { m_cancelled = true; }

bool CProgressDlgBase::CheckCancel() {
  QCoreApplication::processEvents();
  const bool cancelled = m_cancelled;
  m_cancelled = false;
  return cancelled;
}

QString CProgressDlgBase::ControlText(int id) const {
  const auto* label = qobject_cast<const QLabel*>(FindControl(this, id));
  return label != nullptr ? label->text() : QString();
}

bool CProgressDlgBase::SetTextIfChanged(int id, const QString& text) {
  auto* label = qobject_cast<QLabel*>(FindControl(this, id));
  if (label == nullptr || label->text() == text) return false;
  label->setText(text);
  return true;
}

void CProgressDlgBase::SetStatus(const QString& text) { SetTextIfChanged(kStatusId, text); }

void CProgressDlgBase::SetPos(int pos) {
  QCoreApplication::processEvents();
  static_cast<QProgressBar*>(FindControl(this, kBarId))->setValue(std::clamp(pos, m_lower, m_upper));
  const int shown = pos == 100 ? 100 : pos % 100;
  SetTextIfChanged(kPercentId, QString::asprintf("%d%c", shown, '%'));
}

void CProgressDlgBase::Begin(int64_t total, const QString& caption) {
  Begin(total);
  if (!caption.isEmpty()) setWindowTitle(caption);
}

void CProgressDlgBase::Begin(int64_t total) {
  m_total = total;
  m_base = 0;
  m_startTick = CurrentClock().TickCount();
  static_cast<QProgressBar*>(FindControl(this, kBarId))->setRange(0, 100);
  SetPos(0);
}

void CProgressDlgBase::StartStage(const QString& text, int32_t a, int32_t b) {
  m_stageA = a;
  m_stageB = b;
  m_lastCount = 0;
  SetStatus(text);
}

void CProgressDlgBase::CloseStage() {
  // m_stageA is the low half and m_stageB the high half: 5 and 1 add 4294967301. The casts to
  // unsigned keep a negative low half from spreading its sign into the high half.
  m_base += static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(m_stageB)) << 32) |
                                 static_cast<uint32_t>(m_stageA));
}

void CProgressDlgBase::SetRateUnit(const QString& unit) {
  m_rateUnit = unit;
  if (QWidget* rate = FindControl(this, kRateId)) rate->setVisible(!unit.isEmpty());
}

void CProgressDlgBase::SetProgressBytes(int64_t n) {
  m_lastCount = n;
  // n counts from the start of the stage, not of the job. The cap at the total keeps the
  // percentage at 100 or less: base 60 plus 50 of a total of 100 gives 100.
  m_current = std::min(m_base + n, m_total);
  if (m_total == 0) return;
  const ProgressTexts t =
      ComputeProgressTexts(m_total, m_current, CurrentClock().TickCount() - m_startTick, m_rateUnit);
  SetPos(t.percent);
  SetTextIfChanged(kRateId, t.rateText);
  SetTextIfChanged(kElapsedId, t.elapsedText);
}
