// "Scroller Setup": the slider's power curve and its ends, one check box a track, and
// what OK and Cancel hand back.
#include "gui/dialogs/CScrollerSetupDlg.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTest>

#include "runtime/RegistryConfig.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/model/AudioTrack.h"

namespace {

Ptr<TrackList> ThreeTracks() {
  Ptr<TrackList> list(new TrackList());
  for (int i = 0; i < 3; ++i) list->AddTail(Ptr<VTrack>(new AudioTrack()));
  return list;
}

}  // namespace

TEST(ScrollerSetupDlg, TheSliderMapsItsPositionsOnAPowerCurveHeldAtItsEnds) {
  // Between the ends the value is the position to the power 1.5, cut to a whole number: 9 gives
  // 27, 100 gives 1000 and 463 gives 9962. The power would give about 22.6 at 8 and 9994.9 at 464,
  // but the ends are held at 20 and 10000.
  const std::pair<int, int> cases[] = {{8, 20}, {7, 20}, {9, 27}, {100, 1000}, {463, 9962}, {464, 10000}};
  for (const auto& [position, value] : cases) EXPECT_EQ(CScrollerSetupDlg::SliderValue(position), value) << position;
  EXPECT_EQ(CScrollerSetupDlg::SliderPosition(1000), 100);
  EXPECT_EQ(CScrollerSetupDlg::SliderPosition(10000), 464);
}

TEST(ScrollerSetupDlg, OkHandsBackTheCheckedTracksTheAccuracyAndTheMapping) {
  ScopedConfigFolder config;
  // OK writes this global, so it gets a known value before the dialog opens and is put back at the
  // end.
  g_globalSetupSettings.scrollersAsOutline = false;
  CScrollerSetupDlg dialog;
  dialog.tracks = ThreeTracks();
  // One entry a track, in the order of the track list.
  dialog.selection = {0, 0, 0};
  dialog.samplesPerPixel = 1000;
  dialog.mappingType = 3;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(dialog.TrackBoxCount(), 3);
  EXPECT_EQ(dialog.TrackBox(1)->text(), QStringLiteral("Track 2"));
  EXPECT_EQ(dialog.TrackBox(2)->property("controlId").toInt(), 1802);
  EXPECT_GE(dialog.height(), 275);
  auto* slider = static_cast<QSlider*>(dialog.findChild<QSlider*>());
  ASSERT_NE(slider, nullptr);
  // The slider opens at the position that maps to 1000 samples per pixel.
  EXPECT_EQ(slider->value(), 100);
  EXPECT_EQ(slider->minimum(), 8);
  EXPECT_EQ(slider->maximum(), 464);
  // The mapping type is the row of this list, so type 3 shows the entry "LOG" and row 6 comes back
  // as type 6.
  EXPECT_EQ(dialog.findChild<QComboBox*>()->currentText(), QStringLiteral("LOG"));
  slider->setValue(464);
  dialog.TrackBox(0)->setChecked(true);
  dialog.TrackBox(2)->setChecked(true);
  dialog.findChild<QComboBox*>()->setCurrentIndex(6);
  // The search also returns the track boxes, so the outline box is picked out by its text.
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (box->text() == QStringLiteral("Scrollers as Outline")) box->setChecked(true);
  }
  dialog.OnOK();
  EXPECT_TRUE(dialog.accepted);
  EXPECT_EQ(dialog.selection, (std::vector<uint8_t>{1, 0, 1}));
  EXPECT_EQ(dialog.checkedTracks, 2);
  EXPECT_EQ(dialog.samplesPerPixel, 10000);
  EXPECT_EQ(dialog.mappingType, 6);
  EXPECT_TRUE(g_globalSetupSettings.scrollersAsOutline);
  g_globalSetupSettings.scrollersAsOutline = false;
}

TEST(ScrollerSetupDlg, CancelLeavesTheSelectionAndNoTracksShowNoBoxes) {
  ScopedConfigFolder config;
  CScrollerSetupDlg dialog;
  dialog.tracks = Ptr<TrackList>(new TrackList());
  // Two entries with no tracks to match them: Cancel must neither resize nor rewrite the list.
  dialog.selection = {1, 0};
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.TrackBoxCount(), 0);
  dialog.OnCancel();
  EXPECT_FALSE(dialog.accepted);
  EXPECT_EQ(dialog.selection, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(dialog.checkedTracks, 0);
}
