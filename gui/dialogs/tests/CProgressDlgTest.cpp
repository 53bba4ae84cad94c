/*
 * Covers progress display in three layers: the functions that write the texts, the base dialog
 * that keeps the count and disables its owner, and the wrapper that passes on steps and cancel
 * requests. Time in the dialog test comes from a test clock that is moved by hand, so nothing
 * waits.
 */
#include "gui/dialogs/CProgressDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "gui/dialogs/CProgressDlgBase.h"
#include "gui/draw/testing/GuiTest.h"

TEST(CProgressDlgBase, WritesItsTexts) {
  struct Case {
    // In the second case 500000 units in 100 seconds make 5000 a second, shown as 5.0. The other
    // 500000 need 100 seconds more, shown as 00:01:40. An empty unit leaves the whole rate text
    // empty.
    int64_t total, current, elapsedMs;
    const char* unit;
    const char* percent;
    const char* rate;
    const char* elapsed;
  } const cases[] = {
      {100, 100, 45000, "kb per sec", "100%", "0.0 kb per sec :0 seconds", "45 seconds elapsed"},
      {1000000, 500000, 100000, "kb per sec", "50%", "5.0 kb per sec :00:01:40", "00:01:40 elapsed"},
      {1000000, 250000, 0, "kb per sec", "25%", "0.0 kb per sec :10 seconds", "0 seconds elapsed"},
      {1000, 10, 1000, "", "1%", "", "1 seconds elapsed"},
  };
  for (const Case& c : cases) {
    const ProgressTexts t = ComputeProgressTexts(c.total, c.current, c.elapsedMs, c.unit);
    EXPECT_EQ(t.percentText.toStdString(), c.percent);
    EXPECT_EQ(t.rateText.toStdString(), c.rate);
    EXPECT_EQ(t.elapsedText.toStdString(), c.elapsed);
  }
  EXPECT_EQ(ProgressTimeText(89).toStdString(), "89 seconds");
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  EXPECT_EQ(ProgressTimeText(3725).toStdString(), "01:02:05");
}

TEST(CProgressDlgBase, ClampsProgressToTheTotalAndDisablesItsOwner) {
  QWidget owner;
  owner.show();
  {
    // The inner block destroys the dialog while the owner lives on, so the check after it can see
    // the owner enabled again.
    CProgressDlgBase dialog(&owner);
    dialog.Create();
    EXPECT_FALSE(owner.isEnabled());
    dialog.Begin(100, "Export");
    GuiTestClock().AdvanceMilliseconds(2000);
    dialog.SetProgressBytes(150);
    EXPECT_EQ(dialog.Current(), 100);
    EXPECT_EQ(dialog.ControlText(CProgressDlgBase::kPercentId), "100%");
    EXPECT_EQ(dialog.ControlText(CProgressDlgBase::kElapsedId), "2 seconds elapsed");
    EXPECT_EQ(dialog.windowTitle(), "Export");
    dialog.StartStage("second", 40, 0);
    // SetProgressBytes sets the count and AddProgressBytes adds to it: 10 and then 5 make 15,
    // whatever the earlier stage had reached.
    dialog.SetProgressBytes(10);
    dialog.AddProgressBytes(5);
    EXPECT_EQ(dialog.Current(), 15);
  }
  EXPECT_TRUE(owner.isEnabled());
}

// A press of Cancel is answered once by the poll; the was-cancelled query keeps it until
// the next poll.
TEST(CProgressDlg, PollingAnswersACancelOnce) {
  Ptr<CProgressDlg> progress(new CProgressDlg);
  progress->Show(true);
  progress->Start(1000, u"Consolidating");
  progress->AdvanceStepProgress(300);
  EXPECT_EQ(progress->Dialog()->Current(), 300);
  QTest::mouseClick(static_cast<QAbstractButton*>(FindControl(progress->Dialog(), 2)), Qt::LeftButton);
  EXPECT_TRUE(progress->Dialog()->isVisible());  // Cancel only records the request
  EXPECT_TRUE(progress->IsCancelRequested());
  EXPECT_TRUE(progress->WasCancelled());
  EXPECT_FALSE(progress->IsCancelRequested());
  EXPECT_FALSE(progress->WasCancelled());
}
