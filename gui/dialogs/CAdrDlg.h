// "ADR ....": the cue display the actor and the editor watch during ADR. It shows the
// current cue's line as large as the window allows (or at the set size) and, during the
// five seconds before the cue starts, a streamer: two bars that move in from the window's
// edges along its top and meet in its centre at the cue start. White on black or black
// on white, as the ADR settings say. "No Adr" stands when no cue is current.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/Sample64.h"
#include "timeline/model/ADRNode.h"

class EditEngine;
struct AdrSetupSettings;

class CAdrDlg : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kTimerId = 1234;
  static constexpr int kCueTimerMs = 50, kIdleTimerMs = 200;
  static constexpr int kMaxFitHeight = 199;

  CAdrDlg(EditEngine* edit, AdrSetupSettings& settings, QWidget* parent = nullptr);
  ~CAdrDlg() override;

  bool OnInitDialog() override;
  const char* GetName() const override { return "CAdrDlg"; }

  /// The cue now current (null: none); the refresh runs every 50 ms with a cue, 200 ms without.
  void SetCurrentCue(const Ptr<ADRNode>& cue);
  Ptr<ADRNode> CurrentCue() const { return m_cue; }
  /// The settings changed: colours taken again, the text laid out again.
  void UpdateSettings();
  /// The timer's work.
  void OnTimer();
  int TimerPeriod() const { return m_period; }

  QString ShownText() const { return m_text; }
  const QFont& TextFont() const { return m_font; }
  QRect TextRect() const { return m_textRect; }
  /// The streamer bars at the last tick (none outside the five seconds).
  std::optional<std::pair<QRect, QRect>> Bars() const { return m_bars; }

  /// The two streamer bars in a client area of `width` x `height` with the cue
  /// starting at `start` and the play head at `now`; none outside the five seconds.
  static std::optional<std::pair<QRect, QRect>> StreamerBars(int width, int height, const SAMPLE64& start,
                                                             const SAMPLE64& now);
  /// The largest font height (1 to 199) at which `text` in `font` fits `size`.
  static int FitFontHeight(const QString& text, QFont font, const QSize& size);

  /// Where the display reads the play head (tests give their own).
  static std::function<SAMPLE64()> s_timeSource;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  void LayOut();
  void RestartTimer(int period);
  QColor Background() const;
  QColor Foreground() const;

  EditEngine* m_edit;
  AdrSetupSettings* m_settings;
  int m_scheme = 1;
  Ptr<ADRNode> m_cue;
  QString m_text;
  QString m_laidOut;
  QFont m_font;
  QRect m_textRect;
  std::optional<std::pair<QRect, QRect>> m_bars;
  int m_timer = 0;
  int m_period = kIdleTimerMs;
};
