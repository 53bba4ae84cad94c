/*
 * Plots the engine's jog target, current time and speeds as a trace that sweeps across an image,
 * and lets the jogging parameters be edited while it runs. A window timer drives OnPlotTick, which
 * samples the engine, stores the sample in ring arrays and draws one column into m_plot;
 * paintEvent then copies that image to the window. The ring index and the plot column advance
 * together but wrap separately, one at kRing and the other at the image width. OnSet passes edited
 * parameters to the global settings, the engine and the saved configuration.
 */
#include "gui/dialogs/CJogWheelDiagnostics.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>

#include "engines/VAVEngine.h"
#include "engines/VAudioEngine.h"
#include "gui/draw/WindowTimers.h"
#include "runtime/ConfigSections.h"

namespace {

constexpr ControlTemplate kJogControls[] = {
    {ControlKind::GroupBox, CJogWheelDiagnostics::kPlotId, "", 7, 7, 400, 280},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kJogTimeId, "Jog Time", 415, 7, 70, 10},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kRealTimeId, "Real Time", 415, 20, 70, 10},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kTimeDiffId, "Time Dif", 415, 33, 70, 10},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kPlaySpeedId, "Play Speed", 415, 46, 70, 10},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kRealSpeedId, "Real Speed", 415, 59, 70, 10},
    {ControlKind::CheckBox, CJogWheelDiagnostics::kNalderId, "Nalder var", 415, 72, 70, 10},
    {ControlKind::Label, -1, "Damp Factor", 415, 92, 70, 9},
    {ControlKind::Edit, CJogWheelDiagnostics::kDampId, "", 415, 102, 70, 12},
    {ControlKind::Label, -1, "MaxJogTime", 415, 118, 70, 9},
    {ControlKind::Edit, CJogWheelDiagnostics::kMaxJogId, "", 415, 128, 70, 12},
    {ControlKind::Label, -1, "Time Slice", 415, 144, 70, 9},
    {ControlKind::Edit, CJogWheelDiagnostics::kSliceId, "", 415, 154, 70, 12},
    {ControlKind::Label, -1, "Threshold", 415, 170, 70, 9},
    {ControlKind::Edit, CJogWheelDiagnostics::kThresholdId, "", 415, 180, 70, 12},
    {ControlKind::PushButton, CJogWheelDiagnostics::kSetId, "Set", 415, 200, 70, 14},
    {ControlKind::PushButton, CJogWheelDiagnostics::kStopId, "STOP", 415, 273, 70, 14},
};

const DialogTemplate kJogTemplate{"IDD_JOG_WHEEL_DIAGNOSTICS", "Jog Wheel Diagnostics", 492, 294, "Tahoma", 8,
                                  kJogControls};

const DialogRegistration kJogRegistration(kJogTemplate, [] {
  auto dialog = std::make_unique<CJogWheelDiagnostics>();
  // Setting an empty pointer is different from setting none: it keeps Engine() from falling back
  // to the running engine.
  dialog->SetEngine(Ptr<VAVEngine>());
  JoggingSettings defaults;  // as "Jogging Config" holds them before anything is saved
  defaults.jogDampFactor = 3.0f;
  defaults.timeSliceToJogIn = 0.04f;
  defaults.maxJogDiff = SAMPLE64(int64_t(441000));
  defaults.jogThreshold = SAMPLE64(int64_t(50));
  dialog->ShowParameters(defaults);
  return std::unique_ptr<QDialog>(std::move(dialog));
});

// An undefined time counts as 0, so the result can always be shown and subtracted. Halves round
// away from zero: 2.5 becomes 3.
int64_t WholeSamples(const SAMPLE64& t) { return t.IsUndefined() ? 0 : std::llround(t.GetSamples()); }

}  // namespace

CJogWheelDiagnostics::CJogWheelDiagnostics(QWidget* parent)
    : CCoolDialog(kJogTemplate, parent), m_timers(std::make_unique<WindowTimers>(this)) {
  m_removeCaption = false;
  m_dragByClientArea = false;
  // Slots that no tick has reached yet hold time zero.
  for (int i = 0; i < kRing; ++i) m_jogTimes[i] = m_realTimes[i] = SAMPLE64(int64_t(0));
  connect(static_cast<QPushButton*>(Control(kSetId)), &QAbstractButton::clicked, this, [this] { OnSet(); });
  connect(static_cast<QPushButton*>(Control(kStopId)), &QAbstractButton::clicked, this, [this] { OnStop(); });
}

CJogWheelDiagnostics::~CJogWheelDiagnostics() { m_timers->KillAll(); }

void CJogWheelDiagnostics::SetEngine(const Ptr<VAVEngine>& engine) {
  m_engine = engine;
  m_engineSet = true;
}

// The running engine is asked for on each call and not stored, so a tick uses the one present at
// that moment.
Ptr<VAVEngine> CJogWheelDiagnostics::Engine() const { return m_engineSet ? m_engine : TheAudioEngine(); }

bool CJogWheelDiagnostics::Ticked(int id) const { return static_cast<QCheckBox*>(Control(id))->isChecked(); }

bool CJogWheelDiagnostics::OnInitDialog() {
  CCoolDialog::OnInitDialog();
  // The values shown come from the first source available: parameters given to this dialog, then
  // the engine's, then the global settings.
  JoggingSettings j = g_joggingSettings;
  if (m_shown) {
    j = *m_shown;
  } else if (const Ptr<VAVEngine> engine = Engine()) {
    j = engine->GetJogParameters();
  }
  static_cast<QLineEdit*>(Control(kDampId))->setText(QString::number(j.jogDampFactor, 'f', 3));
  static_cast<QLineEdit*>(Control(kSliceId))->setText(QString::number(j.timeSliceToJogIn, 'f', 3));
  static_cast<QLineEdit*>(Control(kMaxJogId))->setText(QString::number(WholeSamples(j.maxJogDiff)));
  static_cast<QLineEdit*>(Control(kThresholdId))->setText(QString::number(WholeSamples(j.jogThreshold)));
  const QRect plot = Control(kPlotId)->contentsRect();
  // At least one pixel each way, so the column's modulo never divides by zero and the image is not
  // null.
  m_plot = QImage(std::max(plot.width(), 1), std::max(plot.height(), 1), QImage::Format_ARGB32);
  m_plot.fill(kClearColour);
  m_timers->SetTimer(kPlotTimer, kPlotMs);
  return true;
}

bool CJogWheelDiagnostics::IsRunning() const { return m_timers->IsActive(kPlotTimer); }

// Maps a time to a pixel row, with zero at the bottom and kTimeSpan at the top. Rows count
// downwards, so at height 200 half the span gives row 100; zero gives 200, which the outer clamp
// brings to 199, the last row. Times outside the span stick to the edges.
int CJogWheelDiagnostics::TimeRow(double samples, int height) {
  const double t = std::clamp(samples, 0.0, double(kTimeSpan));
  return std::clamp(int(height - t * height / double(kTimeSpan)), 0, height - 1);
}

// Maps -topSpeed..topSpeed to the full height, with standstill in the middle. With a top speed of
// 1000 and height 200, speed 0 gives 200 - 1000 * 200 / 2000 = 100, speed 500 gives 50, and -1000
// gives 200, clamped to 199. The top speed is raised to at least 1 to avoid dividing by zero, and
// 64 bits keep the product from overflowing.
int CJogWheelDiagnostics::SpeedRow(int32_t speed, int32_t topSpeed, int height) {
  const int64_t s = std::max<int32_t>(topSpeed, 1);
  const int64_t v = std::clamp<int64_t>(speed, -s, s);
  return std::clamp(int(height - (s + v) * height / (2 * s)), 0, height - 1);
}

void CJogWheelDiagnostics::OnPlotTick() {
  if (m_plot.isNull()) return;
  const Ptr<VAVEngine> engine = Engine();
  m_index = (m_index + 1) % kRing;
  // These values stand when there is no engine: the trace goes on at time zero and standstill.
  SAMPLE64 jog(int64_t(0)), real(int64_t(0));
  int32_t speed = 0, top = 1;
  if (engine) {
    engine->GetJogTarget(jog);
    real = engine->GetCurrentTimeValue();
    speed = engine->GetPlaySpeed();
    top = engine->GetMaxPlaySpeed();
  }
  m_jogTimes[m_index] = jog;
  m_realTimes[m_index] = real;
  // Positive when the jog target is ahead of the current time. The subtraction is done in 64 bits
  // and limited before it is narrowed, so a large gap can't change sign.
  m_differences[m_index] = int32_t(std::clamp<int64_t>(WholeSamples(jog) - WholeSamples(real), INT32_MIN, INT32_MAX));
  m_speeds[m_index] = speed;

  const int height = m_plot.height();
  const int previous = m_column;
  // The sweep returns to the left edge after the last column; each new column is wiped first, so
  // the old trace is replaced step by step.
  m_column = (m_column + 1) % m_plot.width();
  QPainter painter(&m_plot);
  painter.setPen(QColor::fromRgba(kClearColour));
  painter.drawLine(m_column, 0, m_column, height - 1);
  const auto point = [&painter, this](int y, uint32_t colour) {
    painter.setPen(QColor::fromRgba(colour));
    painter.drawPoint(m_column, y);
  };
  // Joins the previous column to this one, so a jump in the value shows as a slope and not as
  // separate dots. Starting at `to` after a wrap keeps the right edge's last row from being joined
  // to the left edge.
  const auto line = [&painter, previous, this](int from, int to, uint32_t colour) {
    painter.setPen(QColor::fromRgba(colour));
    if (from < 0 || previous > m_column) from = to;  // the first column, or the plot came round
    painter.drawLine(m_column == 0 ? 0 : m_column - 1, from, m_column, to);
  };
  if (Ticked(kJogTimeId)) point(TimeRow(jog.IsUndefined() ? 0.0 : jog.GetSamples(), height), kJogColour);
  if (Ticked(kRealTimeId)) point(TimeRow(real.IsUndefined() ? 0.0 : real.GetSamples(), height), kRealColour);
  const int speedRow = SpeedRow(speed, top, height);
  if (Ticked(kPlaySpeedId)) line(m_lastSpeedRow, speedRow, kSpeedColour);
  if (Ticked(kRealSpeedId)) point(SpeedRow(m_realSpeeds[m_index], top, height), kRealSpeedColour);
  // The difference shares the speed scale after division by 80: 8000 samples are drawn at the row
  // of speed 100, and no difference lies in the middle.
  const int diffRow = SpeedRow(m_differences[m_index] / 80, top, height);
  if (Ticked(kTimeDiffId)) line(m_lastDiffRow, diffRow, kDiffColour);
  // Remembered even while a box is unticked, so a trace switched on later starts from the row of
  // the tick before and not from an old one.
  m_lastSpeedRow = speedRow;
  m_lastDiffRow = diffRow;
  painter.end();
  // Schedules a repaint of the plot's box alone; paintEvent does the copying.
  update(Control(kPlotId)->geometry());
}

// Starts from the engine's current parameters, or the global ones without an engine, so settings
// that have no field here keep their values.
void CJogWheelDiagnostics::OnSet() {
  JoggingSettings j = g_joggingSettings;
  const Ptr<VAVEngine> engine = Engine();
  if (engine) j = engine->GetJogParameters();
  bool ok = true;
  const auto number = [this, &ok](int id) {
    bool good = false;
    const double v = static_cast<QLineEdit*>(Control(id))->text().trimmed().toDouble(&good);
    ok = ok && good && std::isfinite(v) && v >= 0;
    return v;
  };
  const double damp = number(kDampId), slice = number(kSliceId), maxJog = number(kMaxJogId),
               threshold = number(kThresholdId);
  if (!ok) return;  // a field that is not a number changes nothing
  j.jogDampFactor = float(damp);
  j.timeSliceToJogIn = float(slice);
  // The limit keeps the conversion to a 64-bit integer defined for a huge entry: 1e30 becomes
  // 1e12. Fractions are cut off, so 50.9 is stored as 50.
  j.maxJogDiff = SAMPLE64(int64_t(std::min(maxJog, 1e12)));
  j.jogThreshold = SAMPLE64(int64_t(std::min(threshold, 1e12)));
  g_joggingSettings = j;
  if (engine) engine->SetJogParameters(j);
  // Called last, when the global settings and the engine, if there is one, already hold the new
  // values.
  SaveJoggingConfig(engine);
}

// The timer itself is the running state, and the button names the next action. The image and
// column are kept, so starting again continues the trace where it stopped.
void CJogWheelDiagnostics::OnStop() {
  auto* button = static_cast<QPushButton*>(Control(kStopId));
  if (IsRunning()) {
    m_timers->KillTimer(kPlotTimer);
    button->setText(QStringLiteral("Start"));
  } else {
    m_timers->SetTimer(kPlotTimer, kPlotMs);
    button->setText(QStringLiteral("Stop"));
  }
}

void CJogWheelDiagnostics::timerEvent(QTimerEvent* event) {
  if (m_timers->IdOf(event) == kPlotTimer) {
    OnPlotTick();
    return;
  }
  // Other timers belong to the base class and must still reach it.
  CCoolDialog::timerEvent(event);
}

void CJogWheelDiagnostics::closeEvent(QCloseEvent* event) {
  // Closing a widget normally just hides it, so the timer would go on plotting unseen. The
  // destructor stops it too, for a dialog destroyed without being closed.
  m_timers->KillAll();
  CCoolDialog::closeEvent(event);
}

void CJogWheelDiagnostics::paintEvent(QPaintEvent* event) {
  // The base paints first, so its background doesn't cover the plot. Before OnInitDialog there is
  // no image to draw.
  CCoolDialog::paintEvent(event);
  if (m_plot.isNull()) return;
  QPainter painter(this);
  const QWidget* box = Control(kPlotId);
  // The box's position plus its contents offset puts the image inside the frame, matching the
  // contents size it was created with.
  painter.drawImage(box->geometry().topLeft() + box->contentsRect().topLeft(), m_plot);
}
