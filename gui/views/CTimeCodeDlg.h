// "Enter TimeCode": the modal prompt for a time, absolute or, with a sign typed in
// front, relative ("+" forward, "-" back). "Zero" clears the time. While it is open it
// follows the time display format (every 200 ms), and when it was opened with the edit
// field parameter of the studio model (module 9, parameter 473) at 1 it closes itself
// once that parameter leaves 1.
//
// A relative result is signed end to end: SignedPtu is negative for "-", and
// Time() is the same amount as a position of the day (a backward amount wraps), so
// that adding it to a position moves back.
#pragma once

#include <QString>

#include <cstdint>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"

class SMPTEEdit;
class StudioModelSubscriber;

class CTimeCodeDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kPromptId = 1038;
  static constexpr int kEditId = 1189;
  static constexpr int kZeroId = 1302;
  static constexpr int kTimerMs = 200;

  CTimeCodeDlg(const SAMPLE64& time, const QString& prompt, QWidget* parent = nullptr);
  ~CTimeCodeDlg() override;

  bool OnInitDialog() override;
  void OnOK() override;
  const char* GetName() const override { return "CTimeCodeDlg"; }

  /// After OK: the time (for "-" the backward amount as a position of the day).
  SAMPLE64 Time() const { return m_time; }
  /// After OK: the time as a signed PTU count (negative for "-").
  int64_t SignedPtu() const { return m_signedPtu; }
  bool IsRelative() const { return m_relative; }
  bool IsEdited() const { return m_edited; }
  SMPTEEdit* Edit() const;
  /// The timer's work: a changed display format shapes the text again.
  void OnTimer();
  /// "Zero".
  void OnZero();
  /// The subscriber saw the edit field parameter change (closes unless it is 1).
  void OnEditFieldParameter(int value);
  /// The position `base` moved by a relative result, or the absolute result.
  static SAMPLE64 ApplyTo(const SAMPLE64& base, int64_t signedPtu, bool relative);

 private:
  QString m_prompt;
  SAMPLE64 m_time;
  int64_t m_signedPtu = 0;
  bool m_relative = false;
  bool m_edited = false;
  int m_format = -1;
  int m_timer = 0;
  Ptr<StudioModelSubscriber> m_subscriber;

 protected:
  void timerEvent(QTimerEvent* event) override;
  void done(int result) override;
};
