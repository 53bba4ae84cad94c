#include "gui/dialogs/CProgressDlg.h"

#include <QCoreApplication>
#include <QString>

#include "gui/dialogs/CProgressDlgBase.h"
#include "gui/dialogs/GuiThreadCall.h"

namespace {
QString FromWide(const char16_t* text) { return text != nullptr ? QString::fromUtf16(text) : QString(); }
}  // namespace

CProgressDlg::CProgressDlg(QWidget* owner) : m_dialog(new CProgressDlgBase(owner)) {}

CProgressDlg::~CProgressDlg() {
  if (m_dialog) {
    if (IsGuiThread())
      delete m_dialog.data();
    else
      m_dialog->deleteLater();  // the last handle went on a worker: the GUI thread deletes it
  }
}

template <typename F>
void CProgressDlg::OnDialog(F work) {
  if (!m_dialog) return;
  if (IsGuiThread()) {
    work(*m_dialog);
    return;
  }
  // A worker's update is posted, never waited for: the dialog drops it once gone.
  CProgressDlgBase* dialog = m_dialog.data();
  QMetaObject::invokeMethod(dialog, [dialog, work] { work(*dialog); }, Qt::QueuedConnection);
}

void CProgressDlg::BeginStep(const char16_t* text, int64_t stepSize) {
  const QString t = FromWide(text);
  const auto a = static_cast<int32_t>(static_cast<uint64_t>(stepSize) & 0xFFFFFFFFu);
  const auto b = static_cast<int32_t>(static_cast<uint64_t>(stepSize) >> 32);
  OnDialog([t, a, b](CProgressDlgBase& d) { d.StartStage(t, a, b); });
}

void CProgressDlg::SetProgressRange(int64_t total) {
  OnDialog([total](CProgressDlgBase& d) { d.Begin(total); });
}

void CProgressDlg::EndStep() {
  OnDialog([](CProgressDlgBase& d) { d.CloseStage(); });
}

void CProgressDlg::SetProgressPosition(int64_t position) {
  OnDialog([position](CProgressDlgBase& d) { d.SetProgressBytes(position); });
}

void CProgressDlg::AdvanceStepProgress(int64_t amount) {
  OnDialog([amount](CProgressDlgBase& d) { d.AddProgressBytes(amount); });
}

void CProgressDlg::Start(int64_t total, const char16_t* message) {
  const QString caption = FromWide(message);
  OnDialog([total, caption](CProgressDlgBase& d) { d.Begin(total, caption); });
}

void CProgressDlg::SetProgressText(const char16_t* text) {
  const QString t = FromWide(text);
  OnDialog([t](CProgressDlgBase& d) { d.SetStatus(t); });
}

bool CProgressDlg::IsCancelRequested() {
  bool cancelled = false;
  if (m_dialog && IsGuiThread()) {
    cancelled = m_dialog->CheckCancel();
  } else if (m_dialog) {
    // A worker asks the dialog on the GUI thread, which pumps its events there.
    CProgressDlgBase* dialog = m_dialog.data();
    QPointer<CProgressDlgBase> guard(dialog);
    CallOnGuiThread([&cancelled, guard] {
      if (guard) cancelled = guard->CheckCancel();
    });
  }
  m_cancelled.store(cancelled);
  return cancelled;
}

void CProgressDlg::Show(bool shown) {
  OnDialog([shown](CProgressDlgBase& d) {
    if (shown && !d.isVisible())
      d.Create();
    else if (!shown)
      d.hide();
  });
}

void CProgressDlg::SetRateUnit(const char16_t* unit) {
  const QString u = FromWide(unit);
  OnDialog([u](CProgressDlgBase& d) { d.SetRateUnit(u); });
}
