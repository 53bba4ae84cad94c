// "Jog Wheel Diagnostics": a scope that plots, every 20 ms, the engine's jog target and
// its play position (0 to 441000 samples up the plot), their difference and the play
// speed (± the engine's top speed over the plot's height), one column a tick, and the
// four jogging parameters, which "Set" gives the engine and saves in "Jogging Config".
// "STOP" stops and restarts the plot.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>

#include "base/Ptr.h"
#include "gui/draw/CCoolDialog.h"
#include "runtime/ConfigSections.h"
#include "runtime/Sample64.h"

class VAVEngine;
class WindowTimers;

class CJogWheelDiagnostics : public CCoolDialog {
  Q_OBJECT

 public:
  static constexpr int kPlotId = 1306, kJogTimeId = 1044, kRealTimeId = 1307, kTimeDiffId = 1308,
                       kPlaySpeedId = 1309, kRealSpeedId = 1310, kNalderId = 1362;
  static constexpr int kDampId = 1312, kMaxJogId = 1002, kSliceId = 1003, kThresholdId = 1004;
  static constexpr int kSetId = 1031, kStopId = 1311;
  static constexpr uint32_t kPlotTimer = 1099;
  static constexpr int kPlotMs = 20;
  static constexpr int kRing = 2000;
  static constexpr int64_t kTimeSpan = 441000;
  static constexpr uint32_t kClearColour = 0xFFFFFFFFu, kJogColour = 0xFF0000FFu, kRealColour = 0xFFFF0000u,
                            kSpeedColour = 0xFF00FF00u, kRealSpeedColour = 0xFF7D7D7Du, kDiffColour = 0xFF7D7D00u;

  explicit CJogWheelDiagnostics(QWidget* parent = nullptr);
  ~CJogWheelDiagnostics() override;

  /// The engine plotted and tuned (the engine in force unless set).
  void SetEngine(const Ptr<VAVEngine>& engine);
  /// The parameters the edits show at opening in place of the engine's (the developer
  /// tool's sample).
  void ShowParameters(const JoggingSettings& parameters) { m_shown = parameters; }

  bool OnInitDialog() override;
  const char* GetName() const override { return "CJogWheelDiagnostics"; }

  /// One tick of timer 1099: the rings move on and one column is drawn.
  void OnPlotTick();
  /// "Set": the four edits into the engine, saved in "Jogging Config".
  void OnSet();
  /// "STOP": stops a running plot ("Start"), restarts a stopped one ("Stop").
  void OnStop();
  bool IsRunning() const;

  /// The plot row of a time (clamped to 0 .. 441000 samples) and of a speed (clamped to
  /// ± the top speed), for a plot `height` pixels high.
  static int TimeRow(double samples, int height);
  static int SpeedRow(int32_t speed, int32_t topSpeed, int height);
  /// What the plot shows (the plot rectangle's size).
  const QImage& Plot() const { return m_plot; }
  int Column() const { return m_column; }
  WindowTimers& Timers() { return *m_timers; }

 protected:
  void timerEvent(QTimerEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  Ptr<VAVEngine> Engine() const;
  bool Ticked(int id) const;
  Ptr<VAVEngine> m_engine;
  bool m_engineSet = false;
  std::optional<JoggingSettings> m_shown;
  std::unique_ptr<WindowTimers> m_timers;
  SAMPLE64 m_jogTimes[kRing];
  SAMPLE64 m_realTimes[kRing];
  int32_t m_differences[kRing] = {};
  int32_t m_speeds[kRing] = {};
  int32_t m_realSpeeds[kRing] = {};  // nothing measures a real speed yet: the zero line
  int m_index = 0;
  int m_column = 0;
  QImage m_plot;
  int m_lastSpeedRow = -1, m_lastDiffRow = -1;
};
