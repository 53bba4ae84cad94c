// The modeless progress dialog: a bar with percentage, status, rate and elapsed-time
// texts and a Cancel button that only records the request. While it is open its owner
// window is disabled.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <cstdint>

#include "gui/draw/DialogTemplate.h"

/// The texts of the dialog for a moment of the work.
struct ProgressTexts {
  int percent = 0;
  QString percentText, rateText, elapsedText;
};
/// `current` of `total` bytes after `elapsedMs`, the rate shown in `unit` (empty: no rate).
ProgressTexts ComputeProgressTexts(int64_t total, int64_t current, int64_t elapsedMs, const QString& unit);
/// 90 seconds or more: "hh:mm:ss", else "N seconds".
QString ProgressTimeText(int64_t seconds);

class CProgressDlgBase : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kBarId = 1003;
  static constexpr int kPercentId = 1004;
  static constexpr int kStatusId = 1005;
  static constexpr int kRateId = 1006;
  static constexpr int kElapsedId = 1007;

  explicit CProgressDlgBase(QWidget* owner = nullptr);
  ~CProgressDlgBase() override;

  /// Disables the owner window (when enabled) and shows the dialog modeless.
  bool Create();
  /// Pumps pending events; answers the cancel request and clears it.
  bool CheckCancel();
  void SetStatus(const QString& text);
  void SetPos(int pos);
  void Begin(int64_t total, const QString& caption);
  void Begin(int64_t total);
  void StartStage(const QString& text, int32_t a, int32_t b);
  void SetProgressBytes(int64_t n);
  void AddProgressBytes(int64_t n) { SetProgressBytes(n + m_lastCount); }
  void SetRateUnit(const QString& unit);
  /// Adds the stage's two values, taken as one 64-bit number, to the base.
  void CloseStage();

  int64_t Current() const { return m_current; }
  int64_t Total() const { return m_total; }
  QString ControlText(int id) const;

  void reject() override;  // Cancel: records the request, the dialog stays
  void accept() override {}

 private:
  bool SetTextIfChanged(int id, const QString& text);

  int m_lower = 0, m_upper = 100, m_step = 10;
  bool m_cancelled = false;
  QPointer<QWidget> m_owner;
  bool m_disabledOwner = false;
  int64_t m_total = 0;
  int64_t m_base = 0;
  int64_t m_current = 0;
  int64_t m_lastCount = 0;
  int64_t m_startTick = 0;
  int32_t m_stageA = 0, m_stageB = 0;
  QString m_rateUnit = QStringLiteral("kb per sec");
};
