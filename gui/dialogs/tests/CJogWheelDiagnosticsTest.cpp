// "Jog Wheel Diagnostics": the engine's jogging parameters shown and set (saved in
// "Jogging Config"), the plot's rows held at its edges, the traces drawn on each tick,
// and STOP.
#include "gui/dialogs/CJogWheelDiagnostics.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "engines/DirectSoundAudioEngine.h"
#include "gui/draw/WindowTimers.h"
#include "gui/draw/testing/GuiTest.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// The cast is unchecked, so the id has to belong to a line edit of the dialog.
QLineEdit* Edit(CJogWheelDiagnostics& d, int id) { return static_cast<QLineEdit*>(d.Control(id)); }

}  // namespace

TEST(JogWheelDiagnostics, TimeAndSpeedRowsAreHeldAtThePlotsEdges) {
  struct Case {
    double samples;
    int row;
  };
  // In a plot of 100 rows, row 0 is the top. 0 samples lie on row 99 and 441000 on row 0, so half
  // of that, 220500, gives row 50. Values beyond either end stay on the edge row, which keeps the
  // row a valid pixel index.
  for (const Case c : {Case{-5000, 99}, Case{0, 99}, Case{220500, 50}, Case{441000, 0}, Case{900000, 0}})
    EXPECT_EQ(CJogWheelDiagnostics::TimeRow(c.samples, 100), c.row) << c.samples;
  // Speed is signed, so zero lies on the middle row. Full forward speed reaches row 0, and reverse
  // speeds go down towards row 99.
  EXPECT_EQ(CJogWheelDiagnostics::SpeedRow(0, 20000, 100), 50);
  EXPECT_EQ(CJogWheelDiagnostics::SpeedRow(20000, 20000, 100), 0);
  EXPECT_EQ(CJogWheelDiagnostics::SpeedRow(-90000, 20000, 100), 99);
  EXPECT_EQ(CJogWheelDiagnostics::SpeedRow(90000, 20000, 100), 0);
}

TEST(JogWheelDiagnostics, SetGivesTheEngineTheFourParametersAndSavesThem) {
  ScopedConfigFolder config;
  // The settings are global to the process. This copy is put back at the end so that later tests
  // start from the same values.
  const JoggingSettings saved = g_joggingSettings;
  SetSystemSampleRate(48000, 1);
  SetConfigCommandLine(u"orvixzet -NSD");  // the simulated device
  Ptr<VAVEngine> engine(new DirectSoundAudioEngine(true));
  engine->SetSampleRate(EngineSampleRate{48000, 1});
  ASSERT_TRUE(engine->Start());
  CJogWheelDiagnostics dialog;
  // From here timers fire only through DeliverDue, against the test clock, so the column counts
  // below do not depend on real time.
  dialog.Timers().SetClockDriven(true);
  dialog.SetEngine(engine);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const JoggingSettings shown = engine->GetJogParameters();
  EXPECT_EQ(Edit(dialog, CJogWheelDiagnostics::kDampId)->text(), QString::number(shown.jogDampFactor, 'f', 3));
  Edit(dialog, CJogWheelDiagnostics::kDampId)->setText(QStringLiteral("0.5"));
  Edit(dialog, CJogWheelDiagnostics::kSliceId)->setText(QStringLiteral("0.08"));
  Edit(dialog, CJogWheelDiagnostics::kMaxJogId)->setText(QStringLiteral("96000"));
  Edit(dialog, CJogWheelDiagnostics::kThresholdId)->setText(QStringLiteral("120"));
  dialog.OnSet();
  ConfigSection section(u"Jogging Config");
  // The file holds integers: the damp factor and the time slice are stored in thousandths (0.5 as
  // 500, 0.08 as 80), the other two as typed. The default of 0 makes a missing key fail too.
  EXPECT_EQ(section.Int(u"jogDampFactor", 0), 500);
  EXPECT_EQ(section.Int(u"time_slice_to_jog_in", 0), 80);
  EXPECT_EQ(section.Int(u"maxJogDiff", 0), 96000);
  EXPECT_EQ(section.Int(u"jogThreshold", 0), 120);
  EXPECT_FLOAT_EQ(engine->GetJogParameters().jogDampFactor, 0.5f);
  // A field that is not a number changes nothing.
  Edit(dialog, CJogWheelDiagnostics::kDampId)->setText(QStringLiteral("fast"));
  dialog.OnSet();
  EXPECT_EQ(section.Int(u"jogDampFactor", 0), 500);

  // Ticks draw the ticked traces in their column; STOP stops them.
  static_cast<QCheckBox*>(dialog.Control(CJogWheelDiagnostics::kRealTimeId))->setChecked(true);
  static_cast<QCheckBox*>(dialog.Control(CJogWheelDiagnostics::kPlaySpeedId))->setChecked(true);
  GuiTestClock().AdvanceMilliseconds(3 * CJogWheelDiagnostics::kPlotMs);
  dialog.Timers().DeliverDue();
  // One delivery catches up on all three elapsed periods, one column each.
  EXPECT_EQ(dialog.Column(), 3);
  const QImage& plot = dialog.Plot();
  const int height = plot.height();
  EXPECT_EQ(plot.pixel(3, height - 1), CJogWheelDiagnostics::kRealColour);  // stopped at 0
  // The row is scaled by the engine's own maximum speed, so speed 0 falls on the middle row.
  EXPECT_EQ(plot.pixel(3, CJogWheelDiagnostics::SpeedRow(0, engine->GetMaxPlaySpeed(), height)),
            CJogWheelDiagnostics::kSpeedColour);
  ASSERT_TRUE(dialog.IsRunning());
  dialog.OnStop();
  EXPECT_FALSE(dialog.IsRunning());
  EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(CJogWheelDiagnostics::kStopId))->text(), QStringLiteral("Start"));
  GuiTestClock().AdvanceMilliseconds(10 * CJogWheelDiagnostics::kPlotMs);
  dialog.Timers().DeliverDue();
  EXPECT_EQ(dialog.Column(), 3);
  // The same handler toggles: a second call starts the ticks again, and the button's text names
  // what the next press does.
  dialog.OnStop();
  EXPECT_TRUE(dialog.IsRunning());
  EXPECT_EQ(static_cast<QPushButton*>(dialog.Control(CJogWheelDiagnostics::kStopId))->text(), QStringLiteral("Stop"));
  dialog.close();
  engine->Shutdown();
  SetConfigCommandLine(u"");
  g_joggingSettings = saved;
}
