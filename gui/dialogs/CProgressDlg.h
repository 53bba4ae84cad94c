// The progress display of the user-interaction service: a progress dialog. It may be
// driven from any thread: the dialog changes on the GUI thread, and a cancel poll from
// a worker reads the request the dialog recorded.
#pragma once

#include <QPointer>
#include <atomic>

#include "gui/dialogs/CProgressDlgBase.h"
#include "runtime/VUI.h"

class QWidget;

class CProgressDlg : public VProgressDisplay {
 public:
  /// Makes the dialog (hidden) over `owner`; on the GUI thread only.
  explicit CProgressDlg(QWidget* owner = nullptr);
  ~CProgressDlg() override;

  void BeginStep(const char16_t* text, int64_t stepSize) override;
  void SetProgressRange(int64_t total) override;
  void EndStep() override;
  void SetProgressPosition(int64_t position) override;
  void AdvanceStepProgress(int64_t amount) override;
  void Start(int64_t total, const char16_t* message) override;
  void SetProgressText(const char16_t* text) override;
  bool IsCancelRequested() override;
  bool WasCancelled() override { return m_cancelled.load(); }
  void Show(bool shown) override;
  void SetRateUnit(const char16_t* unit) override;

  CProgressDlgBase* Dialog() const { return m_dialog.data(); }

 private:
  template <typename F>
  void OnDialog(F work);

  QPointer<CProgressDlgBase> m_dialog;
  std::atomic<bool> m_cancelled{false};
};
