/*
 * Runs a modal time prompt around an SMPTEEdit field. OnInitDialog loads the field, starts the
 * format timer and, if the edit field parameter is 1, subscribes to it. OnOK parses the text and
 * stores the results before the base class closes the dialog. Timer and subscription are both
 * ended in done, whether the user accepts or cancels. ApplyTo turns a stored result into a
 * position for the caller.
 */
#include "gui/views/CTimeCodeDlg.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>

#include "gui/draw/GuiFonts.h"
#include "gui/views/SMPTEEdit.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/Timecode.h"

namespace {

constexpr ControlTemplate kTimeCodeDlgControls[] = {
    {ControlKind::Label, CTimeCodeDlg::kPromptId, "Enter the time", 7, 7, 172, 12},
    {ControlKind::Edit, CTimeCodeDlg::kEditId, "", 7, 22, 172, 20},
    {ControlKind::PushButton, CTimeCodeDlg::kZeroId, "Zero", 7, 50, 50, 14},
    {ControlKind::DefPushButton, 1, "OK", 74, 50, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 129, 50, 50, 14},
};

// Edit() casts this control to SMPTEEdit without a check, so the edit id must keep getting that
// type here. Null leaves the other controls to the dialog base.
QWidget* MakeTimecodeControl(const ControlTemplate& control, QWidget* parent) {
  if (control.id == CTimeCodeDlg::kEditId) return new SMPTEEdit(parent);
  return nullptr;
}

/// Closes the dialog when the edit field parameter leaves 1 (from any thread).
class TimecodeDialogStudioSubscriber : public StudioModelSubscriber {
 public:
  explicit TimecodeDialogStudioSubscriber(CTimeCodeDlg* dialog) : m_dialog(dialog) {}
  const char* GetClassName() const override { return "TimecodeDialogStudioSubscriber"; }
  void IntSubscriber(int32_t module, int32_t channel, int32_t parameter, int32_t value, int32_t) override {
    if (module != studio::MT_SYSTEM || channel != 0 || parameter != studio::EDIT_FIELD_IDENTIFIER) return;
    // The guarded pointer is copied into the queued call and tested again when that runs, because
    // the dialog may be destroyed in between. Queuing also keeps OnCancel, which ends in
    // unsubscribing, out of the model's own notification.
    QPointer<CTimeCodeDlg> dialog = m_dialog;
    QMetaObject::invokeMethod(
        dialog.data(), [dialog, value] { if (dialog) dialog->OnEditFieldParameter(value); }, Qt::QueuedConnection);
  }

 private:
  QPointer<CTimeCodeDlg> m_dialog;
};

}  // namespace

const DialogTemplate kTimeCodeDlgTemplate{"IDD_TIMECODE_DLG", "Enter TimeCode", 186, 71, "Tahoma", 8, kTimeCodeDlgControls};

namespace {
const DialogRegistration kTimeCodeDlgRegistration(kTimeCodeDlgTemplate, [] {
  // 48000 * 3600 is 172800000 samples, one hour at 48 kHz.
  auto dialog = std::make_unique<CTimeCodeDlg>(SAMPLE64(int64_t(48000 * 3600)), QStringLiteral("Locate to:-"));
  return std::unique_ptr<QDialog>(std::move(dialog));
});
}  // namespace

CTimeCodeDlg::CTimeCodeDlg(const SAMPLE64& time, const QString& prompt, QWidget* parent)
    : CCoolDialog(kTimeCodeDlgTemplate, parent, &MakeTimecodeControl), m_prompt(prompt), m_time(time) {
  connect(static_cast<QPushButton*>(Control(1)), &QAbstractButton::clicked, this, [this] { OnOK(); });
  connect(static_cast<QPushButton*>(Control(2)), &QAbstractButton::clicked, this, [this] { OnCancel(); });
  connect(static_cast<QPushButton*>(Control(kZeroId)), &QAbstractButton::clicked, this, [this] { OnZero(); });
}

// Covers a dialog destroyed without passing through done. Both places clear m_subscriber, so the
// subscription is ended only once.
CTimeCodeDlg::~CTimeCodeDlg() {
  if (m_subscriber) {
    StudioModel::Instance().UnsubscribeIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_subscriber);
    m_subscriber = nullptr;
  }
}

SMPTEEdit* CTimeCodeDlg::Edit() const { return static_cast<SMPTEEdit*>(Control(kEditId)); }

bool CTimeCodeDlg::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  static_cast<QLabel*>(Control(kPromptId))->setText(m_prompt);
  SMPTEEdit* edit = Edit();
  edit->setFont(MakeFont("Arial", 24, 400));
  edit->SetValue(SMPTEEdit::kSignMayBeTyped, m_time);
  // What the user types is checked before it is taken.
  edit->SetValidate(true);
  edit->setFocus(Qt::OtherFocusReason);
  StudioModel& model = StudioModel::Instance();
  // A dialog opened while the parameter has another value is never tied to it, and later changes
  // do not close it.
  if (model.IsStarted() && model.GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER) == 1) {
    m_subscriber = Ptr<StudioModelSubscriber>(new TimecodeDialogStudioSubscriber(this));
    model.SubscribeIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_subscriber);
  }
  // -1 means that no format has been seen yet: the first tick only records the current one, and
  // later ticks compare against it.
  m_format = -1;
  m_timer = startTimer(kTimerMs);
  return true;
}

void CTimeCodeDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) {
    OnTimer();
    return;
  }
  CCoolDialog::timerEvent(event);
}

void CTimeCodeDlg::OnTimer() {
  const int format = GetTimeDisplayFormat();
  if (m_format < 0) {
    m_format = format;
    return;
  }
  if (format == m_format) return;
  m_format = format;
  SMPTEEdit* edit = Edit();
  // Setting the field to its own value makes it write the same time in the new format. The text is
  // then selected, so typing replaces it.
  edit->SetTime(edit->GetValue());
  edit->selectAll();
}

void CTimeCodeDlg::OnZero() {
  SMPTEEdit* edit = Edit();
  edit->SetTime(SAMPLE64(int64_t(0)));
  // The button changes the time without typing, so the edited mark is set by hand; OnOK passes it
  // on to the caller.
  edit->SetEdited(true);
  edit->setFocus(Qt::OtherFocusReason);
}

void CTimeCodeDlg::OnEditFieldParameter(int value) {
  // The queued call can arrive after the dialog has closed, and a hidden dialog must not be
  // cancelled again.
  if (value != 1 && isVisible()) OnCancel();
}

void CTimeCodeDlg::OnOK() {
  SMPTEEdit* edit = Edit();
  if (!edit->Parse()) return;  // the wrong field is shown selected; the dialog stays
  const int sign = edit->GetSignMode();
  // Any typed sign makes the result relative, "+" included. These members are filled only here, so
  // after a cancel m_time is still the time passed in and the flags are false.
  m_relative = sign != SMPTEEdit::kNoSign;
  m_signedPtu = edit->SignedPtu();
  m_time = sign == SMPTEEdit::kNegative ? -edit->GetValue() : edit->GetValue();
  m_edited = edit->IsEdited();
  CCoolDialog::OnOK();
}

// Qt brings both accept and reject through here. The timer id and the subscriber are cleared once
// released, so a second pass, or the destructor, finds nothing left to undo.
void CTimeCodeDlg::done(int result) {
  if (m_timer != 0) killTimer(m_timer);
  m_timer = 0;
  if (m_subscriber) {
    StudioModel::Instance().UnsubscribeIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, m_subscriber);
    m_subscriber = nullptr;
  }
  CCoolDialog::done(result);
}

// An absolute result ignores the base. A relative one passes a positive amount either way: -500
// becomes SubtractPtu(500), while 500 or zero goes to AddPtu.
SAMPLE64 CTimeCodeDlg::ApplyTo(const SAMPLE64& base, int64_t signedPtu, bool relative) {
  if (!relative) return SAMPLE64(PTU(signedPtu));
  SAMPLE64 moved = base;
  if (signedPtu < 0) {
    moved.SubtractPtu(-signedPtu);
  } else {
    moved.AddPtu(signedPtu);
  }
  return moved;
}
