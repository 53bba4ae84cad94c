// The editor's tool windows: the locator list, the clip details window, the bars and
// beats dialog, the routing and arming matrices and the ADR cue display.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actions/Actions.h"
#include "control/machines/MachineControlApi.h"
#include "control/machines/RackController.h"
#include "engines/DirectSoundAudioEngine.h"
#include "gui/dialogs/CADREditDlg.h"
#include "gui/dialogs/CAdrDlg.h"
#include "gui/dialogs/CSetupADR.h"
#include "gui/dialogs/EditorToolWindows.h"
#include "gui/dialogs/CLocatorDlg.h"
#include "gui/dialogs/CTimeSignatureDlg.h"
#include "gui/dialogs/ClipDetailsDlg.h"
#include "gui/dialogs/RoutingMatrixDlg.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/testing/GuiTest.h"
#include "mixer/StudioIds.h"
#include "platform/WinText.h"
#include "mixer/StudioModel.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TempoMap.h"
#include "runtime/tests/ConfigTestSupport.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/SimpleClip.h"
#include "video/VideoOutputControl.h"
#pragma push_macro("slots")
#undef slots
#include "mixer/Mixer.h"
#pragma pop_macro("slots")

namespace {

// Builds a fresh engine that the caller owns, with a new project and `tracks` empty audio tracks.
// The checks are EXPECTs, so the engine is returned even if one of them fails. It is not made the
// program's engine; InstalledProject does that for the tests that need it.
std::unique_ptr<EditEngine> ToolProject(int tracks) {
  auto engine = std::make_unique<EditEngine>();
  Ptr<VProjectInfo> info(new VProjectInfo());
  // The clip details test later changes this name to make its window believe that another project
  // was loaded.
  info->name = u"Tools";
  EXPECT_TRUE(engine->NewProject(info));
  for (int i = 0; i < tracks; ++i) EXPECT_TRUE(engine->AddTrack(Ptr<VTrack>(new AudioTrack())));
  return engine;
}

// `seconds` is turned into samples at 48000 a second, so 10 puts the locator at sample 480000. The
// time decides where it lands in LocatorNames.
void AddLocator(EditEngine& engine, const char16_t* name, int64_t seconds) {
  Ptr<Locator> l(new Locator());
  l->SetName(name);
  l->SetTime(SAMPLE64(seconds * 48000));
  engine.AddLocator(l, false);
}

// Reads the names from the engine's tree in its own order, not from a dialog's list, so a test
// sees what the project really holds after an edit.
std::vector<std::u16string> LocatorNames(EditEngine& engine) {
  std::vector<std::u16string> names;
  const Ptr<SortedTree<Ptr<Locator>>> tree = engine.GetLocators();
  SortedTree<Ptr<Locator>>::Position at;
  // The position ends the walk, not the returned locator: once `at` tests false, `l` is not read
  // any more.
  for (Ptr<Locator> l = tree->GetFirst(at); at; l = tree->GetNext(at)) names.emplace_back(l->GetName());
  return names;
}

// Clips are 1000 samples long, so callers that space the starts 2000 apart get clips that do not
// overlap. The ASSERT sits in a void helper: when it fails it leaves this function, and the
// calling test runs on.
void AddClip(EditEngine& engine, int track, const char16_t* name, int64_t start) {
  Ptr<SimpleClip> clip(new SimpleClip());
  clip->SetName(name);
  clip->SetStart(SAMPLE64(start));
  clip->SetDuration(SAMPLE64(int64_t(1000)));
  ASSERT_TRUE(engine.InsertClipOntoTrack(Ptr<VClip>(clip), engine.GetTrack(track), false, true, false, false));
}

// The model is one instance for the whole test process and is not shut down here, so its
// parameters carry over from test to test. Check a value after the step that sets it rather than
// relying on a start value.
StudioModel& StartedModel() {
  StudioModel& model = StudioModel::Instance();
  if (!model.IsStarted()) model.StartUp();
  return model;
}

// Tells which window holds the edit field at the moment; the tests expect 0 once the holder has
// closed.
int EditFieldIdentifier() {
  return StartedModel().GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER);
}

}  // namespace

// The locator list ---------------------------------------------------------------------

TEST(CLocatorDlg, RemovingRowsSelectsTheRowBeforeTheLastAndOneUndoBringsThemBack) {
  // Declared first so that it is destroyed last, after the dialog and the engine that run under
  // it.
  ScopedConfigFolder config;
  StartedModel();
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  // Names A to F at 1 to 6 seconds, so the order by time is also the order by name and row 0 is A.
  for (int i = 0; i < 6; ++i) AddLocator(*engine, std::u16string(1, char16_t(u'A' + i)).c_str(), i + 1);
  CLocatorDlg dialog(engine.get());
  dialog.show();
  ASSERT_EQ(dialog.List()->topLevelItemCount(), 6);
  EXPECT_EQ(EditFieldIdentifier(), CLocatorDlg::kEditFieldIdentifier);
  // Showing the list may leave a row selected, and OnRemove takes every selected row, so the
  // selection is emptied before rows 4 and 5 are picked.
  dialog.List()->clearSelection();
  dialog.List()->topLevelItem(4)->setSelected(true);
  dialog.List()->topLevelItem(5)->setSelected(true);
  dialog.OnRemove();
  EXPECT_EQ(LocatorNames(*engine), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
  // With rows 4 and 5 gone, rows 0 to 3 remain, and the selection falls on row 3, directly above
  // the gap.
  EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{3});
  // Removing row 0 selects the new row 0.
  dialog.SelectRow(0);
  dialog.OnRemove();
  // There is no row above row 0, so the selection stays at 0, which is now B.
  EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{0});
  EXPECT_EQ(LocatorNames(*engine).size(), 3u);
  // Undo brings back what the last removal took, then the two removed together.
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(LocatorNames(*engine).size(), 4u);
  // E and F went in one OnRemove call and so form one undo step: a single Undo takes the count
  // from 4 to 6.
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(LocatorNames(*engine).size(), 6u);
  // Cancelling hands the edit field back, so the identifier checked after opening goes to 0.
  dialog.OnCancel();
  EXPECT_EQ(EditFieldIdentifier(), 0);
}

TEST(CLocatorDlg, RenamesEverySelectedRowTopDownKeepingSixtyThreeCharacters) {
  ScopedConfigFolder config;
  // Installs the headless service that answers the prompts. It stands before the dialog so that
  // the dialog is destroyed first, while the service is still in force.
  WarningsSeen seen;
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  for (int i = 0; i < 3; ++i) AddLocator(*engine, std::u16string(1, char16_t(u'a' + i)).c_str(), i + 1);
  CLocatorDlg dialog(engine.get());
  dialog.show();
  for (int r = 0; r < 3; ++r) dialog.List()->topLevelItem(r)->setSelected(true);
  // The first gets a name of 100 characters, the second prompt is cancelled.
  seen.UI().PushAnswer(std::u16string(100, u'x'));
  // A cancelled prompt skips its own row and does not end the run: row 1 keeps "b", and the next
  // answer goes to row 2.
  seen.UI().PushAnswer(u"cancel");
  seen.UI().PushAnswer(u"c2");
  dialog.OnRename();
  const std::vector<std::u16string> names = LocatorNames(*engine);
  ASSERT_EQ(names.size(), 3u);
  // The name of 100 characters is cut to its first 63 instead of being refused.
  EXPECT_EQ(names[0], std::u16string(63, u'x'));
  EXPECT_EQ(names[1], u"b");
  EXPECT_EQ(names[2], u"c2");
  // All three rows were selected before; after the run the last one handled is the one left
  // selected.
  EXPECT_EQ(dialog.SelectedRows(), std::vector<int>{2});
}

TEST(CLocatorDlg, NewAsksNameAndTimeAndALaterTimeMovesTheLocatorDown) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  AddLocator(*engine, u"early", 1);
  AddLocator(*engine, u"late", 20);
  CLocatorDlg dialog(engine.get());
  dialog.show();
  seen.UI().PushAnswer(u"middle");
  // Answers are used in the order pushed: first the name, then the time. Ten seconds lies between
  // the locators at 1 and 20 seconds, so the new one belongs in the middle.
  seen.UI().PushAnswer(u"00:00:10:00");
  dialog.OnNew();
  EXPECT_EQ(LocatorNames(*engine), (std::vector<std::u16string>{u"early", u"middle", u"late"}));
  // A cancelled name adds nothing; undo takes the new one away.
  seen.UI().PushAnswer(u"cancel");
  // One answer is enough here, because a cancelled name ends the command before a time is asked
  // for.
  dialog.OnNew();
  EXPECT_EQ(LocatorNames(*engine).size(), 3u);
  ASSERT_TRUE(engine->Undo(1));
  EXPECT_EQ(LocatorNames(*engine), (std::vector<std::u16string>{u"early", u"late"}));
  // The undo went straight to the engine and not through the dialog, so the list is filled again
  // before a row is picked by its number.
  dialog.Fill();
  dialog.SelectRow(0);
  seen.UI().PushAnswer(u"00:00:30:00");
  dialog.OnSetTime();
  // "early" moves from 1 to 30 seconds and passes "late" at 20, so the two change places.
  EXPECT_EQ(LocatorNames(*engine), (std::vector<std::u16string>{u"late", u"early"}));
  EXPECT_EQ(dialog.List()->topLevelItem(1)->text(0), "early");
  // Two locators of one time and name cannot be made: the rename is refused, both stay.
  AddLocator(*engine, u"late", 30);
  // The second "late" was also added behind the dialog's back. The rows are now "late" at 20
  // seconds, then "early" and "late", both at 30.
  dialog.Fill();
  dialog.SelectRow(1);  // "early" at 30 s
  // This name would make two locators called "late" at 30 seconds. The "late" at 20 seconds does
  // not stand in the way, since name and time must both be equal for a refusal.
  seen.UI().PushAnswer(u"late");
  dialog.OnRename();
  EXPECT_EQ(LocatorNames(*engine), (std::vector<std::u16string>{u"late", u"early", u"late"}));
  EXPECT_EQ(seen.Warnings().back(), u"A locator of that name already stands at that time");
}

TEST(CLocatorDlg, TheLocatorCommandReachesTheOpenListOnlyAndCloseHandsBackTheTime) {
  ScopedConfigFolder config;
  StudioModel& model = StartedModel();
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  AddLocator(*engine, u"one", 2);
  AddLocator(*engine, u"two", 4);
  {
    // Lives in a block of its own so that the action's handler can be looked up again after the
    // dialog has been destroyed.
    CLocatorDlg dialog(engine.get());
    dialog.show();
    ASSERT_NE(Actions::GetInstance().GetHandler(CLocatorDlg::kLocatorCommandAction), nullptr);
    // Code 9 does nothing; code 3 removes the selected (first) locator.
    ASSERT_TRUE(Actions::GetInstance().DoActionWithInts(CLocatorDlg::kLocatorCommandAction, 9, 0));
    // Lets the window handle whatever the command queued. Without this the check that code 9 does
    // nothing could pass simply because the command had not arrived yet.
    QApplication::processEvents();
    EXPECT_EQ(LocatorNames(*engine).size(), 2u);
    ASSERT_TRUE(Actions::GetInstance().DoActionWithInts(CLocatorDlg::kLocatorCommandAction, 3, 0));
    QApplication::processEvents();
    EXPECT_EQ(LocatorNames(*engine), std::vector<std::u16string>{u"two"});
    // "two" is the remaining row and is selected after the removal, so its time, 4 seconds or
    // 192000 samples, is handed back as the result.
    dialog.OnOK();
    EXPECT_EQ(model.GetPtuParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_PTU_RESULT),
              SAMPLE64(int64_t(4 * 48000)).GetPtu());
  }
  EXPECT_EQ(Actions::GetInstance().GetHandler(CLocatorDlg::kLocatorCommandAction), nullptr);
  CLocatorDlg dialog(engine.get());
  dialog.show();
  // OK with nothing selected writes the undefined time over the earlier result, so a requester can
  // tell "no choice" from a locator at time zero.
  dialog.List()->clearSelection();
  dialog.OnOK();
  EXPECT_EQ(model.GetPtuParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_PTU_RESULT), SAMPLE64::kUndefinedPtu);
  // Another requester taking the field closes an open list.
  CLocatorDlg again(engine.get());
  again.show();
  // Writes another identifier over the one the open list put there. The list notices this from the
  // event loop and hides itself, which is why the next line waits instead of checking at once.
  model.SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, 5);
  QTRY_VERIFY_WITH_TIMEOUT(!again.isVisible(), 10000);
}

// The clip details window --------------------------------------------------------------

TEST(ClipDetailsDlg, TheFirstStepTakesWholeTracksAndTheSearchIgnoresCase) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = ToolProject(3);
  // 120 clips named "take a" to "take z" in turn, which all contain the searched word. The number
  // is well above the 50 rows of one step, to show that a step does not stop in the middle of a
  // track.
  for (int i = 0; i < 120; ++i) AddClip(*engine, 0, (u"take " + std::u16string(1, char16_t(u'a' + i % 26))).c_str(), i * 2000);
  for (int i = 0; i < 30; ++i) AddClip(*engine, 1, u"Other", i * 2000);
  for (int i = 0; i < 30; ++i) AddClip(*engine, 2, u"TAKE late", i * 2000);
  ClipDetailsDlg dialog(engine.get());
  dialog.show();
  // The first step: track 0 whole (120 rows, past the 50 of a step), nothing further.
  dialog.Search()->setText(QStringLiteral("TAKE"));
  // Setting the text starts the fill by itself; BuildList has not been called yet.
  EXPECT_EQ(dialog.RowCount(), 120);
  EXPECT_FALSE(dialog.FillComplete());
  // True goes on from where the last step ended, and false starts the list again. Track 1 has no
  // match and track 2 adds its 30 clips: 120 + 0 + 30 = 150.
  dialog.BuildList(true);
  EXPECT_EQ(dialog.RowCount(), 150);
  EXPECT_TRUE(dialog.FillComplete());
  // A space inside the searched word is no match; capitals find small letters.
  dialog.Search()->setText(QStringLiteral("ta ke"));
  dialog.BuildList(false);
  EXPECT_EQ(dialog.RowCount(), 0);
  dialog.Search()->setText(QStringLiteral("OTHER"));
  dialog.BuildList(false);
  ASSERT_EQ(dialog.RowCount(), 30);
  const QTreeWidgetItem* row = dialog.List()->topLevelItem(0);
  EXPECT_EQ(row->text(0), "Other");
  EXPECT_EQ(row->text(3), "1");
  EXPECT_EQ(row->text(8), "???");
  // These clips were given no sound file, and the column then reads "Offline", a text for which
  // RevealArguments gives no folder.
  EXPECT_EQ(row->text(ClipDetailsDlg::kFileColumn), "Offline");
  // A letter typed over the list goes into the search box.
  dialog.Search()->clear();
  dialog.BuildList(false);
  dialog.List()->setFocus();
  QTest::keyClicks(dialog.List(), QStringLiteral("oth"));
  EXPECT_EQ(dialog.Search()->text(), "oth");
  // "oth" finds the 30 clips named "Other", so the forwarded letters both reach the box and filter
  // the list.
  EXPECT_EQ(dialog.RowCount(), 30);
  // A project of another name clears the search and lists everything again.
  engine->GetProjectInfo()->name = u"Renamed";
  // The tick is called by hand instead of waiting for the timer. It sees that the project's name
  // is no longer "Tools".
  dialog.OnTimer();
  EXPECT_TRUE(dialog.Search()->text().isEmpty());
  while (!dialog.FillComplete()) dialog.BuildList(true);
  // With the search cleared all three tracks count: 120 + 30 + 30 = 180.
  EXPECT_EQ(dialog.RowCount(), 180);
  // Under Playhead empties and disables the search box.
  static_cast<QCheckBox*>(dialog.Control(ClipDetailsDlg::kUnderPlayheadId))->setChecked(true);
  EXPECT_TRUE(dialog.Search()->text().isEmpty());
  EXPECT_FALSE(dialog.Search()->isEnabled());
  EXPECT_TRUE(dialog.FillComplete());
}

// Times between frames are shown to the sample, never cut back to the frame before.
TEST(ClipDetailsDlg, EndTimesBetweenFramesAreShownExactly) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  // The expected texts rest on 25 frames a second: a frame is 1920 samples and a subframe 24. For
  // the second case 200000 + 48100 = 248100, which is 5 seconds (240000), 4 frames (7680) and 420
  // samples, and 420 = 17 * 24 + 12, giving 00:00:05:04.17|12. The cases must stay in rising order
  // of end time, because they are compared with a sorted list.
  const struct {
    int64_t start, duration;
    const char* end;
  } cases[] = {
      {0, 48000, "00:00:01:00"},             // on a frame: timecode alone
      {200000, 48100, "00:00:05:04.17|12"},  // 420 samples into a frame: 17 subframes of 24 and 12 samples
      {400000, 3199, "00:00:08:09.79|23"},   // one sample short of the next frame
  };
  for (const auto& c : cases) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(u"Take");
    clip->SetStart(SAMPLE64(c.start));
    clip->SetDuration(SAMPLE64(c.duration));
    // A fatal check is possible here because the insertion stands in the test itself and not in a
    // helper: a clip that is missing would make the later row checks meaningless.
    ASSERT_TRUE(engine->InsertClipOntoTrack(Ptr<VClip>(clip), engine->GetTrack(0), false, true, false, false));
  }
  ClipDetailsDlg dialog(engine.get());
  dialog.show();
  while (!dialog.FillComplete()) dialog.BuildList(true);
  ASSERT_EQ(dialog.RowCount(), 3);
  QStringList ends, starts;
  for (int i = 0; i < 3; ++i) {
    // Column 5 holds the end time and column 4 the start time.
    ends << dialog.List()->topLevelItem(i)->text(5);
    starts << dialog.List()->topLevelItem(i)->text(4);
  }
  // Sorting makes the check independent of the row order in the window. The fields have fixed
  // widths, so sorting these texts also sorts the times.
  ends.sort();
  starts.sort();
  EXPECT_EQ(ends, (QStringList{cases[0].end, cases[1].end, cases[2].end}));
  // The starts follow the same sums: 200000 is 4 seconds (192000), 4 frames (7680) and 320
  // samples, and 320 = 13 * 24 + 8, giving 04.13|08.
  EXPECT_EQ(starts, (QStringList{"00:00:00:00", "00:00:04:04.13|08", "00:00:08:08.26|16"}));
}

TEST(ClipDetailsDlg, RevealFileGivesTheFolderAsOneArgument) {
  // The quotes, the semicolon and the spaces are ordinary characters of the folder name. The
  // result must be one list entry, cut at the last slash, with nothing split or quoted.
  const QStringList reveal = ClipDetailsDlg::RevealArguments(QStringLiteral("/tmp/a \"b\"; rm -rf x/take 1.wav"));
  EXPECT_EQ(reveal, QStringList{QStringLiteral("/tmp/a \"b\"; rm -rf x")});
  EXPECT_TRUE(ClipDetailsDlg::RevealArguments(QStringLiteral("Offline")).isEmpty());
  // The "Offline" prefix decides, even when a path with a folder follows it.
  EXPECT_TRUE(ClipDetailsDlg::RevealArguments(QStringLiteral("Offline: /media/x.wav")).isEmpty());
}

TEST(ClipDetailsDlg, ClosingHandsBackTheSelectedClipAndPopClipReachesTheOpenWindow) {
  ScopedConfigFolder config;
  StudioModel& model = StartedModel();
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  AddClip(*engine, 0, u"one", 4000);
  ClipDetailsDlg dialog(engine.get());
  dialog.show();
  EXPECT_EQ(EditFieldIdentifier(), ClipDetailsDlg::kEditFieldIdentifier);
  EXPECT_NE(Actions::GetInstance().GetHandler(ClipDetailsDlg::kPopClipAction), nullptr);
  ASSERT_EQ(dialog.RowCount(), 1);
  dialog.List()->topLevelItem(0)->setSelected(true);
  dialog.List()->setFocus();
  // An otherwise unused width, picked so that the second window can be recognised as having taken
  // it over.
  dialog.List()->setColumnWidth(0, 155);
  dialog.OnOK();
  // For a clip the result is its start, here sample 4000.
  EXPECT_EQ(model.GetPtuParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_PTU_RESULT),
            SAMPLE64(int64_t(4000)).GetPtu());
  EXPECT_EQ(EditFieldIdentifier(), 0);
  // `dialog` still exists at this point, so it is closing, not destruction, that takes the handler
  // away.
  EXPECT_EQ(Actions::GetInstance().GetHandler(ClipDetailsDlg::kPopClipAction), nullptr);
  // The next window opens with the column widths the last one closed with.
  ClipDetailsDlg next(engine.get());
  next.show();
  EXPECT_EQ(next.List()->columnWidth(0), 155);
}

// The bars and beats dialog ------------------------------------------------------------

TEST(CTimeSignatureDlg, TheDenominatorStepsByPowersOfTwoAndEachStepIsTheGlobalMap) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  // A new map gives the dialog a known start, 4 as denominator and 60 BPM, whatever map earlier
  // tests left in force.
  SetGlobalTempoMap(Ptr<TempoMap>(new TempoMap()));
  CTimeSignatureDlg dialog(engine.get());
  dialog.show();
  ASSERT_EQ(dialog.Denominator(), 4);
  // From 4 the steps double to 8, 16 and 32; the fourth step finds the upper limit and stays at
  // 32.
  for (const int expected : {8, 16, 32, 32}) {
    dialog.StepDenominator(+1);
    EXPECT_EQ(dialog.Denominator(), expected);
    int32_t n = 0, d = 0;
    // The global map is fetched anew after each step, so the check holds whether a step changes
    // the map or puts another in its place.
    GetGlobalTempoMap()->GetTimeSignature(&n, &d);
    EXPECT_EQ(d, expected);
  }
  // Halving goes from 32 down to 1, and the sixth step stays there.
  for (const int expected : {16, 8, 4, 2, 1, 1}) {
    dialog.StepDenominator(-1);
    EXPECT_EQ(dialog.Denominator(), expected);
  }
  // Seventy steps are more than the limit of 64 from any positive start, so the numerator must end
  // exactly on it.
  for (int i = 0; i < 70; ++i) dialog.StepNumerator(+1);
  EXPECT_EQ(dialog.Numerator(), 64);
  // The snap list writes into the map in force.
  const Ptr<TempoMap> before = GetGlobalTempoMap();
  auto* snap = static_cast<QComboBox*>(dialog.Control(CTimeSignatureDlg::kSnapId));
  snap->setCurrentIndex(5);
  // Qt sends activated only when the user picks an entry, not when code sets the index, so the
  // signal is sent by hand.
  emit snap->activated(5);
  // Compares the objects and not their contents: the snap choice is written into the existing map
  // and does not replace it.
  EXPECT_EQ(GetGlobalTempoMap().get(), before.get());
  EXPECT_EQ(before->m_snapNoteType, 5);
  // 500 BPM is refused; without a range "BPM from Range" changes nothing.
  static_cast<QLineEdit*>(dialog.Control(CTimeSignatureDlg::kTempoId))->setText(QStringLiteral("500"));
  // setText does not send editingFinished, and that signal is what makes the dialog read the
  // field.
  emit static_cast<QLineEdit*>(dialog.Control(CTimeSignatureDlg::kTempoId))->editingFinished();
  EXPECT_EQ(dialog.Bpm(), 60.0);
  dialog.OnBpmFromRange();
  const std::vector<std::u16string> warned = seen.Warnings();
  // One warning for the 500 BPM and one for the missing range. The count is asserted because the
  // next line reads the second entry.
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[1], u"Needs a range");
  EXPECT_EQ(dialog.Bpm(), 60.0);
}

// The routing and arming matrices ------------------------------------------------------

TEST(CMixerRoutingDlg, EightOutputsInThreeHundredPixelsStartEveryThirtySevenAndPanningReachesEveryOutput) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  std::unique_ptr<EditEngine> engine = ToolProject(2);
  Ptr<Mixer> mixer(new Mixer());
  // The first number counts inputs, the second outputs: eight outputs here become the eight boxes
  // on the right.
  mixer->PhysicalOutputsChanged(4, 8);
  std::vector<Ptr<VTrack>> tracks = {engine->GetTrack(0), engine->GetTrack(1)};
  CMixerRoutingDlg dialog(mixer.get(), tracks);
  dialog.show();
  // Fixes the area by hand so that the expected positions do not depend on the window's size or
  // style.
  dialog.SetRoutingSpace(QRect(10, 20, 600, 300));
  // 300 / 8 is 37.5 and is cut to 37, so output 7 starts at 20 + 7 * 37 = 279. Rounding up to 38
  // would move every box after the first.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(dialog.RightBox(k).top(), 20 + 37 * k) << k;
  EXPECT_EQ(dialog.RightBox(0), QRect(510, 20, 20, 20));
  // The two tracks share the same height, 150 pixels each, so track 1 starts at 20 + 150 = 170.
  EXPECT_EQ(dialog.LeftBox(1), QRect(160, 170, 20, 20));
  dialog.RouteAll(-2);
  // After this call each of the two tracks is joined to each of the eight outputs, which makes 16
  // lines.
  EXPECT_EQ(dialog.Lines().size(), 16u);
  // A drag onto output 3 routes the track there alone; a drag onto empty space keeps it.
  dialog.PressAt(dialog.LeftBox(0).center());
  dialog.ReleaseAt(dialog.RightBox(3).center());
  EXPECT_EQ(tracks[0]->GetChannel(), 3);
  dialog.PressAt(dialog.LeftBox(0).center());
  // The point lies between the left boxes, which end before x 180, and the right ones, which begin
  // at 510, so it hits neither.
  dialog.ReleaseAt(QPoint(300, 100));
  EXPECT_EQ(tracks[0]->GetChannel(), 3);
  // Track 0 has its one line to output 3 and track 1 still has its eight: 1 + 8 = 9.
  EXPECT_EQ(dialog.Lines().size(), 9u);
}

TEST(CTrackArmingDlg, ADragFromAnInputArmsTheTrackAndADragIntoNothingLeavesItUnconnected) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = ToolProject(2);
  Ptr<Mixer> mixer(new Mixer());
  // Four inputs, so that left box 2 exists. In this dialog the left side shows inputs and the
  // right side tracks, while the routing dialog has tracks on the left.
  mixer->PhysicalOutputsChanged(4, 2);
  std::vector<Ptr<VTrack>> tracks = {engine->GetTrack(0), engine->GetTrack(1)};
  // The tracks are also added to the mixer here, since the test asks the mixer which track an
  // input feeds.
  for (const Ptr<VTrack>& t : tracks) mixer->AddTrack(t);
  CTrackArmingDlg dialog(mixer.get(), tracks);
  dialog.show();
  dialog.SetRoutingSpace(QRect(0, 0, 600, 300));
  dialog.PressAt(dialog.LeftBox(2).center());
  dialog.ReleaseAt(dialog.RightBox(1).center());
  EXPECT_TRUE(tracks[1]->IsArmed());
  EXPECT_EQ(mixer->GetInputTrack(2).get(), tracks[1].get());
  EXPECT_EQ(dialog.Lines().size(), 1u);
  dialog.PressAt(dialog.LeftBox(2).center());
  // Here a drop on empty space takes the connection away and disarms the track, whereas in the
  // routing dialog the same gesture changes nothing.
  dialog.ReleaseAt(QPoint(300, 299));
  EXPECT_FALSE(tracks[1]->IsArmed());
  EXPECT_FALSE(mixer->GetInputTrack(2));
  EXPECT_TRUE(dialog.Lines().empty());
}

// The ADR cue display ------------------------------------------------------------------

TEST(CAdrDlg, TheStreamerBarsMeetInTheCentreAtTheCueStart) {
  const SAMPLE64 start(int64_t(48000 * 10));
  // Gives the bars for a play head that many seconds before the cue start; a negative number lies
  // after it. For 2.5 the play head is at 7.5 seconds, sample 360000.
  const auto at = [&](double secondsBefore) {
    return CAdrDlg::StreamerBars(800, 80, start, SAMPLE64(int64_t(48000 * (10 - secondsBefore))));
  };
  // The streamer runs for five seconds. Half of that is left here, so each bar still has half of
  // the 400 pixels between edge and centre to go: 400 * 2.5 / 5 = 200.
  const auto quarter = at(2.5);
  ASSERT_TRUE(quarter);
  // Each bar's centre a quarter of the width from the centre.
  EXPECT_EQ(quarter->first.left() + quarter->first.width() / 2, 400 - 200);
  EXPECT_EQ(quarter->second.left() + quarter->second.width() / 2, 400 + 200);
  // The rectangle is placed by its centre: 200 less half the width of 16 gives 192.
  EXPECT_EQ(quarter->first, QRect(192, 0, 16, 10));
  EXPECT_EQ(quarter->second, QRect(592, 0, 16, 10));
  const auto meet = at(0);
  ASSERT_TRUE(meet);
  EXPECT_EQ(meet->first, meet->second);
  // Exactly five seconds before the cue still shows bars. A little earlier, or any time after the
  // start, gives none.
  EXPECT_TRUE(at(5));
  EXPECT_FALSE(at(5.1));
  EXPECT_FALSE(at(-0.1));
}

TEST(CAdrDlg, NoCueShowsNoAdrAndAFittedFontShrinksForALongerLine) {
  ScopedConfigFolder config;
  AdrSetupSettings settings;
  settings.textColourScheme = 1;
  // Size 0 asks for a font fitted to the window; the number 30 set further down is used as a pixel
  // size directly.
  settings.textSize = 0;
  // The time source is static and so shared by all displays. It is fixed at time zero here and
  // must be set back at the end, or later tests would read this clock.
  CAdrDlg::s_timeSource = [] { return SAMPLE64(int64_t(0)); };
  CAdrDlg display(nullptr, settings);
  display.resize(600, 100);
  display.show();
  display.OnTimer();
  EXPECT_EQ(display.ShownText(), "No Adr");
  Ptr<ADRNode> cue(new ADRNode());
  cue->SetText(u"Hello");
  cue->SetStart(SAMPLE64(int64_t(48000 * 60)));
  display.SetCurrentCue(cue);
  // The display changes its timer period with the cue: one for a current cue, another when it is
  // idle, checked again when the cue is taken away.
  EXPECT_EQ(display.TimerPeriod(), CAdrDlg::kCueTimerMs);
  display.OnTimer();
  const int shortHeight = display.TextFont().pixelSize();
  // The text is changed in the cue itself without telling the display, which picks it up on its
  // next tick.
  cue->SetText(u"Hello, this is a much longer line of dialogue");
  display.OnTimer();
  const int longHeight = display.TextFont().pixelSize();
  EXPECT_LT(longHeight, shortHeight);
  // Always centred.
  EXPECT_LE(std::abs(display.TextRect().center().x() - display.width() / 2), 1);
  // The display works on the caller's settings object, so changing it and calling UpdateSettings
  // is enough. It also means that the settings must outlive the display.
  settings.textSize = 30;
  display.UpdateSettings();
  EXPECT_EQ(display.TextFont().pixelSize(), 30);
  display.SetCurrentCue(Ptr<ADRNode>());
  EXPECT_EQ(display.TimerPeriod(), CAdrDlg::kIdleTimerMs);
  CAdrDlg::s_timeSource = nullptr;
}

// The ADR cue list, its requests and the preferences -----------------------------------

namespace {

/// An engine installed as the program's, with a project of one track.
struct InstalledProject {
  InstalledProject() : engine(ToolProject(1)) { EditEngine::Install(engine.get()); }
  // The destructor body runs before the members are destroyed, so the program's pointer is cleared
  // while the engine still exists.
  ~InstalledProject() { EditEngine::Install(nullptr); }
  // Gives the cues in the order of the project's tree, where those without a start come first.
  std::vector<Ptr<ADRNode>> Cues() const {
    std::vector<Ptr<ADRNode>> cues;
    const Ptr<SortedTree<Ptr<ADRNode>>> tree = engine->GetADRTree();
    SortedTree<Ptr<ADRNode>>::Position at;
    for (Ptr<ADRNode> c = tree->GetFirst(at); at; c = tree->GetNext(at)) cues.push_back(c);
    return cues;
  }
  // Makes a cue with an open end; `start` may be undefined too. The returned cue is the one in the
  // project, so a test can follow what commands do to it.
  Ptr<ADRNode> AddCue(const char16_t* text, const SAMPLE64& start) {
    Ptr<ADRNode> cue(new ADRNode());
    cue->SetText(text);
    cue->SetStart(start);
    cue->SetEnd(SAMPLE64::Undefined());
    engine->InsertADR(cue, false);
    return cue;
  }
  std::unique_ptr<EditEngine> engine;
};

}  // namespace

TEST(CADREditDlg, CuesAtOneStartStayInCreationOrderAndTheHeaderSortToggles) {
  ScopedConfigFolder config;
  InstalledProject project;
  AdrSetupSettings settings;
  project.AddCue(u"b line", SAMPLE64(int64_t(48000)));
  // Made second although its text sorts first, so order of creation and order by text give
  // different results for the two cues at one second.
  project.AddCue(u"a line", SAMPLE64(int64_t(48000)));
  project.AddCue(u"c line", SAMPLE64::Undefined());
  CADREditDlg list(project.engine.get(), settings, nullptr);
  list.show();
  // The cue without a start comes first; the two at one start in the order made.
  ASSERT_EQ(list.List()->topLevelItemCount(), 3);
  // An undefined time is shown as a row of dashes, for a start as well as for the end two lines
  // below the texts.
  EXPECT_EQ(list.List()->topLevelItem(0)->text(0), "-----------");
  EXPECT_EQ(list.List()->topLevelItem(1)->text(2), "b line");
  EXPECT_EQ(list.List()->topLevelItem(2)->text(2), "a line");
  EXPECT_EQ(list.List()->topLevelItem(1)->text(1), "-----------");
  // The first sort by a column is ascending, so "a line" leads; the same call again turns the
  // order round and "c line" leads.
  list.SortByColumn(2);
  EXPECT_EQ(list.List()->topLevelItem(0)->text(2), "a line");
  list.SortByColumn(2);
  EXPECT_EQ(list.List()->topLevelItem(0)->text(2), "c line");
  list.Refresh(false);
  EXPECT_EQ(list.List()->topLevelItem(1)->text(2), "b line");
  // Height only, up to twice the first height.
  const QSize first = list.InitialSize();
  // The width is equal in both limits and so cannot change.
  EXPECT_EQ(list.minimumSize(), first);
  EXPECT_EQ(list.maximumSize(), QSize(first.width(), first.height() * 2));
}

TEST(CADREditDlg, TakeNeedsAStartTimeAndMarkInMovesTheCueWithUndoPoints) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  InstalledProject project;
  AdrSetupSettings settings;
  CADREditDlg list(project.engine.get(), settings, nullptr);
  list.show();
  list.Take();  // an empty list: nothing
  EXPECT_TRUE(seen.UI().Transcript().empty());
  project.AddCue(u"no start", SAMPLE64::Undefined());
  // The cue was put into the project directly, so the open list has to be refreshed before Take
  // can find it.
  list.Refresh(false);
  list.Take();
  ASSERT_FALSE(seen.UI().Transcript().empty());
  EXPECT_EQ(seen.UI().Transcript().back(), u"message: Adr Event doesnt have a valid start time");
  // A 300-character text keeps 255.
  seen.UI().PushAnswer(std::u16string(300, u'y'));
  list.AddCue(true);
  const std::vector<Ptr<ADRNode>> cues = project.Cues();
  ASSERT_EQ(cues.size(), 2u);
  // Looked up by its first letter, so the test does not depend on where the new cue was sorted in.
  const auto added = std::find_if(cues.begin(), cues.end(), [](const Ptr<ADRNode>& c) { return c->GetText()[0] == u'y'; });
  ASSERT_NE(added, cues.end());
  EXPECT_EQ(std::u16string((*added)->GetText()).size(), 255u);
  // A cue added from the list gets no end time of its own.
  EXPECT_TRUE((*added)->GetEnd().IsUndefined());
  EXPECT_EQ(list.SelectedCue().get(), added->get());
}

TEST(EditorToolWindows, RequestsRunOnATemporaryListAndTheLastCueStaysTheLast) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  InstalledProject project;
  const Ptr<ADRNode> first = project.AddCue(u"one", SAMPLE64(int64_t(48000)));
  QWidget frame;
  // Created after `frame`, its parent window, and therefore destroyed before it.
  EditorToolWindows tools(&frame);
  // Clear in with the list closed: the only cue (selected) loses its start, and no
  // list stays open.
  ASSERT_TRUE(tools.RunAdrRequest(38));
  // Runs whatever the request left queued before checking that the temporary list is gone.
  QApplication::processEvents();
  EXPECT_EQ(tools.AdrList(), nullptr);
  EXPECT_TRUE(first->GetStart().IsUndefined());
  project.AddCue(u"two", SAMPLE64(int64_t(96000)));
  // Unlike the request before it, this one leaves the list open and visible.
  ASSERT_TRUE(tools.RunAdrRequest(43));
  ASSERT_NE(tools.AdrList(), nullptr);
  EXPECT_TRUE(tools.AdrList()->isVisible());
  // Each call steps one cue on. With two cues the selection must stop at row 1 and neither run
  // past the end nor start again at the top.
  for (int i = 0; i < 3; ++i) tools.RunAdrRequest(43);
  EXPECT_EQ(tools.AdrList()->SelectedRow(), 1);
  // Goes back to row 0, the cue whose start was cleared above. Cues without a start sort first, so
  // it is still ahead of "two".
  ASSERT_TRUE(tools.RunAdrRequest(42));
  ASSERT_TRUE(tools.RunAdrRequest(44));  // the first cue has no start now
  EXPECT_EQ(seen.UI().Transcript().back(), u"message: Adr Event doesnt have a valid start time");
  // This request closes the list.
  ASSERT_TRUE(tools.RunAdrRequest(34));
  EXPECT_EQ(tools.AdrList(), nullptr);
  // A number that is not a request of the list is turned down with false, so the caller can tell
  // that nothing was run.
  EXPECT_FALSE(tools.RunAdrRequest(47));
  // The actions of the clip details and the locator list reach the windows.
  EXPECT_EQ(Actions::GetInstance().GetHandler(EditorToolWindows::kClipDetailsAction), &tools);
  ASSERT_TRUE(Actions::GetInstance().DoAction(EditorToolWindows::kClipDetailsAction));
  // The window opens from the event loop and not inside DoAction, hence the wait.
  QTRY_VERIFY_WITH_TIMEOUT(tools.ClipDetails() != nullptr, 10000);
  tools.ToggleClipDetails();
  EXPECT_EQ(tools.ClipDetails(), nullptr);
  // The cue display follows the current cue.
  tools.ToggleAdrDisplay();
  ASSERT_NE(tools.AdrDisplay(), nullptr);
  tools.SetCurrentAdrNode(first, true);
  EXPECT_EQ(tools.AdrDisplay()->CurrentCue().get(), first.get());
  // The display and the preferences that the user closed come back with their command,
  // and go with it when they are shown.
  tools.ToggleAdrDisplay();
  ASSERT_EQ(tools.AdrDisplay(), nullptr);
  // The window is looked up through a function each time, because closing and reopening may make a
  // new object and a stored pointer would then be stale.
  const struct {
    const char* name;
    std::function<void()> toggle;
    std::function<QWidget*()> window;
  } windows[] = {
      {"display", [&] { tools.ToggleAdrDisplay(); }, [&] { return static_cast<QWidget*>(tools.AdrDisplay()); }},
      {"preferences", [&] { tools.ToggleAdrPreferences(); }, [&] { return static_cast<QWidget*>(tools.AdrSetup()); }},
  };
  for (const auto& w : windows) {
    w.toggle();
    ASSERT_NE(w.window(), nullptr) << w.name;
    // Stands for the user closing the window: it is hidden, but the object is still there.
    w.window()->hide();
    // On a hidden window the command must show it again. Going by the pointer alone would take the
    // window for open and close it, so the user would have to give the command twice.
    w.toggle();
    ASSERT_NE(w.window(), nullptr) << w.name;
    EXPECT_TRUE(w.window()->isVisible()) << w.name;
    // Now the window is visible, so the same command closes it and the pointer becomes null.
    w.toggle();
    EXPECT_EQ(w.window(), nullptr) << w.name;
  }
}

TEST(EditorToolWindows, ACueFileMakesOneCueALineAndItsLastLineNeedsNoEnd) {
  ScopedConfigFolder config;
  WarningsSeen seen;
  InstalledProject project;
  QWidget frame;
  EditorToolWindows tools(&frame);
  const std::string path = config.Path().string() + "/cues.txt";
  {
    // Binary, so that the line ends reach the file exactly as written below.
    std::ofstream out(path, std::ios::binary);
    // The tab is dropped from the text, which gives "Firstline", and the empty line after it makes
    // no cue.
    out << "00:00:01:00 00:00:02:00 First\tline\r\n\r\n";
    // A lone carriage return ends a line too, and a line without times still becomes a cue.
    out << "only text\r";
    // The last line has no line end. Its times take 24 characters, and of the 300 letters that
    // follow 230 are kept, 254 characters in all.
    out << "00:00:03:00 00:00:04:00 " << std::string(300, 'z');
  }
  ASSERT_TRUE(tools.ImportAdrCueFile(plat::Utf8ToUtf16(path)));
  const std::vector<Ptr<ADRNode>> cues = project.Cues();
  ASSERT_EQ(cues.size(), 3u);
  std::vector<std::u16string> texts;
  for (const Ptr<ADRNode>& c : cues) texts.emplace_back(c->GetText());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"Firstline"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"only text"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(230, u'z')), texts.end());
  EXPECT_FALSE(tools.ImportAdrCueFile(plat::Utf8ToUtf16(config.Path().string() + "/missing.txt")));
  // rfind with position 0 tests whether the warning begins with these words; what follows them is
  // left open.
  EXPECT_EQ(seen.Warnings().back().rfind(u"Could not read", 0), 0u);
}

TEST(CSetupADR, ApplyLimitsTheBeepsAndCancelKeepsWhatWasApplied) {
  ScopedConfigFolder config;
  AdrSetupSettings settings;
  settings.zeroFrequency = 1000;
  settings.zeroDurationMs = 40;
  // Counts how often the dialog reports that settings were applied.
  int applied = 0;
  {
    CSetupADR setup(settings, 48, [&applied] { ++applied; });
    setup.show();
    const auto set = [&](int id, const char* text) {
      static_cast<QLineEdit*>(setup.Control(id))->setText(QString::fromLatin1(text));
    };
    set(CSetupADR::kZeroFrequencyId, "50");
    set(CSetupADR::kCrossFrequencyId, "20000");
    set(CSetupADR::kZeroDurationId, "0");
    set(CSetupADR::kZeroGainId, "20");
    set(CSetupADR::kCrossGainId, "-40");
    set(CSetupADR::kPauseId, "30");
    // Each value is brought to the nearest limit instead of being refused: 50 Hz becomes 100,
    // 20000 becomes 15000, 0 ms becomes 1, a gain of 20 dB becomes 12 and a pause of 30 seconds
    // becomes 10.
    ASSERT_TRUE(setup.Apply());
    EXPECT_EQ(settings.zeroFrequency, 100);
    EXPECT_EQ(settings.crossFrequency, 15000);
    EXPECT_EQ(settings.zeroDurationMs, 1);
    EXPECT_EQ(settings.zeroGainDb, 12.0f);
    // -40 dB lies within the range and passes unchanged.
    EXPECT_EQ(settings.crossGainDb, -40.0f);
    EXPECT_EQ(settings.pauseBeforeRollSeconds, 10.0f);
    EXPECT_EQ(settings.textSize, 0);  // auto-scaled
    // Another window turns the streamer on: the box follows on the next tick.
    settings.enableStreamer = true;
    setup.OnTimer();
    EXPECT_TRUE(static_cast<QCheckBox*>(setup.Control(CSetupADR::kStreamerOnId))->isChecked());
    set(CSetupADR::kZeroFrequencyId, "5000");
    // The 5000 typed before this was not applied, so it is dropped and the setting stays at the
    // 100 of the last Apply.
    setup.OnCancel();
  }
  EXPECT_EQ(settings.zeroFrequency, 100);
  EXPECT_GE(applied, 2);  // the apply, and the close
}

TEST(CAdrDlg, TwoAndAHalfSecondsBeforeTheCueTheBarsStandAQuarterInAsItsPictureShows) {
  ScopedConfigFolder config;
  AdrSetupSettings settings;
  settings.textSize = 16;  // the line stays clear of the streamer along the top
  const SAMPLE64 start(int64_t(48000 * 10));
  // 480000 - 120000 = 360000, half of the streamer's five seconds before the cue.
  const SAMPLE64 now(int64_t(48000 * 10 - 48000 * 5 / 2));
  CAdrDlg::s_timeSource = [now] { return now; };
  for (const int scheme : {1, 0}) {
    settings.textColourScheme = scheme;
    CAdrDlg display(nullptr, settings);
    display.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&display));
    // The display's own minimum size could hold it above 400 by 80, so it is lifted first. The
    // size is then asserted, as the pixel positions below depend on it.
    display.setMinimumSize(0, 0);
    display.resize(400, 80);
    ASSERT_EQ(display.size(), QSize(400, 80));
    Ptr<ADRNode> cue(new ADRNode());
    cue->SetText(u"Where were you?");
    cue->SetStart(start);
    display.SetCurrentCue(cue);
    display.OnTimer();
    ASSERT_TRUE(display.Bars());
    const QImage picture = display.grab().toImage();
    // Scheme 1 draws white on black and scheme 0 black on white. Checking both shows that the bars
    // follow the scheme.
    const QColor ink = scheme == 1 ? Qt::white : Qt::black, paper = scheme == 1 ? Qt::black : Qt::white;
    // The bars' centres at a quarter and three quarters of the width, along the top.
    EXPECT_EQ(picture.pixelColor(100, 2), ink) << scheme;
    EXPECT_EQ(picture.pixelColor(300, 2), ink) << scheme;
    // The centre is still free at this time; the bars reach it at the cue start.
    EXPECT_EQ(picture.pixelColor(200, 2), paper) << scheme;
    EXPECT_EQ(picture.pixelColor(1, 1), paper) << scheme;
    const QString name = QStringLiteral("CAdrDlg-streamer-scheme%1").arg(scheme);
    const PictureCheckResult r = CheckPicture(picture, QStringLiteral(ORVIX_TEST_DATA_DIR "/goldens/") + name + ".png",
                                              GuiPictureFolder("gui_dialogs"), name, {8, 0.005});
    EXPECT_TRUE(r.matches) << r.message.toStdString();
  }
  CAdrDlg::s_timeSource = nullptr;
}

TEST(EditorToolWindows, AnImmediateCueCountsItsBeepsInWholeFramesAndACurrentCueMendsThePreRecord) {
  ScopedConfigFolder config;
  InstalledProject project;
  QWidget frame;
  EditorToolWindows tools(&frame);
  // These settings are global, so they are kept here and put back at the end of the test for those
  // that follow.
  const AdrSetupSettings saved = g_adrSetupSettings;
  g_adrSetupSettings.numberOfBeepsBeforeZero = 2;
  g_adrSetupSettings.beepSpacing = 1.0f;
  g_adrSetupSettings.prerecFrames = -3;
  const SAMPLE64 given(int64_t(48000 * 60));
  // The second argument asks the cue to clear itself once it has been passed, which
  // ImmediateAutoReset reports.
  tools.SetImmediateAdrCue(given, true);
  ASSERT_TRUE(tools.ImmediateCue());
  EXPECT_TRUE(tools.ImmediateAutoReset());
  const int fps = g_pTimeDomain->GetFramesPerSecond();
  // The cue is moved back by the time its beeps need, counted in frames: 2 beeps * 1 second *
  // frames a second. At 25 frames that is 50 frames, so the cue starts two seconds after the given
  // time.
  EXPECT_EQ(tools.ImmediateCue()->GetStart().GetPtu(), (given + SAMPLE64(FRAME(2 * fps))).GetPtu());
  EXPECT_TRUE(tools.ImmediateCue()->GetEnd().IsUndefined());
  tools.SetCurrentAdrNode(tools.ImmediateCue(), false);
  // Making a cue current turns the negative pre-record of -3 into 0.
  EXPECT_EQ(g_adrSetupSettings.prerecFrames, 0);

  // The immediate cue was also the current one, so clearing it leaves no current cue either.
  tools.ClearImmediateAdrCue();
  EXPECT_FALSE(tools.ImmediateCue());
  EXPECT_FALSE(tools.CurrentCue());
  g_adrSetupSettings = saved;
}

TEST(ClipDetailsDlg, TheClipSearchBridgeCarriesTheOptionsBothWays) {
  ScopedConfigFolder config;
  std::unique_ptr<EditEngine> engine = ToolProject(1);
  // Stands in for a control surface and notes each (option, value) pair it is told, in order.
  struct Surface : TUI_BridgeSubscriber {
    void SetBridgeState(int32_t kind, int32_t value) override { seen.emplace_back(kind, value); }
    int32_t GetBridgeState(int32_t) override { return -1; }
    std::vector<std::pair<int32_t, int32_t>> seen;
  } surface;
  MenuGotoClipBridge& bridge = MenuGotoClipBridge::Instance();
  bridge.Subscribe(&surface);
  {
    ClipDetailsDlg dialog(engine.get());
    dialog.show();
    // The opening tells the options and the list's focus.
    EXPECT_EQ(surface.seen, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 0}, {0, 0}}));
    // Emptied so that the next comparison sees just the one change.
    surface.seen.clear();
    static_cast<QCheckBox*>(dialog.Control(ClipDetailsDlg::kUnderPlayheadId))->setChecked(true);
    EXPECT_EQ(surface.seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    // The surface turns Only Offline Clips on: the window follows on its own thread.
    bridge.Broadcast(MenuGotoClipBridge::kOnlyOffline, 1, &surface);
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<QCheckBox*>(dialog.Control(ClipDetailsDlg::kOnlyOfflineId))->isChecked(),
                             10000);
    dialog.OnCancel();
  }
  // The bridge was given a pointer to a local object, so it must be taken out before that object
  // goes.
  bridge.Unsubscribe(&surface);
  EXPECT_EQ(bridge.SubscriberCount(), 1u);
}

namespace {

/// A started engine on the simulated device, stopped at `at`, in force while it lives.
struct InstalledEngine {
  // `at` is a position in samples. The engine becomes the program's as the last step, when it is
  // already started, has a mixer and stands at that position.
  explicit InstalledEngine(double at) {
    SetConfigCommandLine(u"orvixzet -NSD");
    g_audioEngineSettings.type = 1;
    engine = Ptr<VAVEngine>(new DirectSoundAudioEngine(true));
    engine->SetSampleRate(EngineSampleRate{48000, 1});
    EXPECT_TRUE(engine->Start());
    engine->CreateMixer(Ptr<Mixer>());  // as the program's session does
    engine->StopAt(SAMPLE64(at));
    SetTheAudioEngine(engine);
  }
  // Shuts the engine down while it is still the program's, then takes it away and clears the
  // command line for later tests.
  ~InstalledEngine() {
    engine->Shutdown();
    SetTheAudioEngine(Ptr<VAVEngine>());
    SetConfigCommandLine(u"");
  }
  Ptr<VAVEngine> engine;
};

}  // namespace

TEST(EditorToolWindows, TheCurrentCueReachesTheRackTheTimecodeDisplayAndTheMixersBeeps) {
  ScopedConfigFolder config;
  InstalledProject project;
  // Puts the play head at 5 seconds, sample 240000. The immediate cue further down takes its start
  // from there.
  InstalledEngine audio(48000.0 * 5);
  HalvanApiInitialise();
  HalvanRackHandle rack = HalvanApiOpenRackWindow();
  ASSERT_NE(rack, nullptr);
  const AdrSetupSettings saved = g_adrSetupSettings;
  LoadAdrSetupConfig();  // the stored defaults: five beeps a second apart, both beeps on
  g_adrSetupSettings.postrollSeconds = 1.5f;
  g_adrSetupSettings.prerecFrames = 2;
  QWidget frame;
  // Declared outside the block below because the listener holds references to it and to the
  // counter, and `tools` may call the listener for as long as it exists.
  Ptr<ADRNode> told;
  int tellings = 0;
  {
    EditorToolWindows tools(&frame);
    tools.SetCueListener([&](const Ptr<ADRNode>& cue) {
      told = cue;
      ++tellings;
    });
    const Ptr<ADRNode> cue = project.AddCue(u"Get down!", SAMPLE64(FRAME(250)));
    cue->SetEnd(SAMPLE64(FRAME(300)));

    // A cue to record: the rack's times, post-roll and armed flag, and the listener.
    tools.SetCurrentAdrNode(cue, true);
    EXPECT_EQ(told.get(), cue.get());
    // The record-in time is the cue start less the pre-record: 250 - 2 = 248 frames.
    EXPECT_EQ(HalvanApiGetRecordInTime(), SAMPLE64(FRAME(248)));
    // The record-out time is the plain end of the cue; the post-roll is handed over separately and
    // not added to it.
    EXPECT_EQ(HalvanApiGetRecordOutTime(), SAMPLE64(FRAME(300)));
    EXPECT_EQ(HalvanApiGetPostroll(), 1.5f);
    EXPECT_TRUE(HalvanApiIsAdrArmed());
    // Without a chasing machine under a running rack a cue rolls the program itself.
    EXPECT_FALSE(EditorToolWindows::RackRollsCues());
    // The engine had no video output control: it has the windows' one now, with the cue.
    VideoOutputControl* control = audio.engine->GetVideoOutputControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetCurrentCue().get(), cue.get());
    // The same cue again, this time not to be recorded: the armed flag must go off even though the
    // cue has not changed.
    tools.SetCurrentAdrNode(cue, false);
    EXPECT_FALSE(HalvanApiIsAdrArmed());

    // The mixer beeps for the current cue while the list is open, and only then.
    EXPECT_EQ(tools.BeepMixer(), nullptr);
    tools.OpenAdrList(true);
    ASSERT_NE(tools.BeepMixer(), nullptr);
    EXPECT_EQ(tools.BeepMixer(), audio.engine->GetMixer().get());
    tools.CloseAdrList();
    EXPECT_EQ(tools.BeepMixer(), nullptr);
    EXPECT_FALSE(told);  // closing the list makes no cue current
    // The output control follows the current cue, so it loses the cue together with the listener.
    EXPECT_FALSE(control->GetCurrentCue());

    // An immediate cue sets the ADR state, which keeps the beeps without the list.
    ASSERT_TRUE(tools.SetImmediateAdrCue(SAMPLE64::Undefined(), true));
    EXPECT_EQ(tools.AdrState(), 1);
    // The list is closed here, so it is the ADR state of 1 that keeps the mixer beeping.
    EXPECT_NE(tools.BeepMixer(), nullptr);
    EXPECT_EQ(told.get(), tools.ImmediateCue().get());
    // With an undefined time the cue starts at the play head itself, without the lead for the
    // beeps that a given time gets.
    EXPECT_EQ(tools.ImmediateCue()->GetStart(), SAMPLE64(48000.0 * 5));
    // The engine's mix now carries the beep at the cue start, and nothing half a second before.
    const auto loudest = [&](const SAMPLE64& from) {
      std::vector<float> block(480, 0.0f);
      audio.engine->GetMixer()->MixOutput(0, block.data(), from, 480, 4, true, nullptr, nullptr);
      float peak = 0.0f;
      for (const float v : block) peak = std::max(peak, std::fabs(v));
      return peak;
    };
    EXPECT_GT(loudest(SAMPLE64(48000.0 * 5)), 0.01f);
    // Sample 216000 lies halfway between the beep at the cue start and the one a second before it,
    // so the block must be silent.
    EXPECT_EQ(loudest(SAMPLE64(48000.0 * 5 - 24000)), 0.0f);
    // The frame timer clears a self-resetting cue only once the play head is past it.
    EXPECT_FALSE(tools.ResetPassedImmediateCue());
    audio.engine->StopAt(SAMPLE64(48000.0 * 5) + SAMPLE64(FRAME(1)));
    EXPECT_FALSE(tools.ResetPassedImmediateCue());  // one frame on is not past
    // Six seconds is a full second after the cue start, well beyond the one frame that did not
    // count as past.
    audio.engine->StopAt(SAMPLE64(48000.0 * 6));
    EXPECT_TRUE(tools.ResetPassedImmediateCue());
    EXPECT_FALSE(tools.ImmediateCue());
    // Clearing the cue undoes all it set: the state, the mixer's beeps and the cue the listener
    // was told.
    EXPECT_EQ(tools.AdrState(), 0);
    EXPECT_EQ(tools.BeepMixer(), nullptr);
    EXPECT_FALSE(told);
    // A cue that was not asked to reset itself stays.
    ASSERT_TRUE(tools.SetImmediateAdrCue(SAMPLE64::Undefined(), false));
    // This cue started at 6 seconds, where the play head stood. Three seconds later it is long
    // past, yet it stays because it was made without the reset.
    audio.engine->StopAt(SAMPLE64(48000.0 * 9));
    EXPECT_FALSE(tools.ResetPassedImmediateCue());
    EXPECT_TRUE(tools.ImmediateCue());
  }
  // The windows take their output control back out of the engine as they go.
  EXPECT_EQ(audio.engine->GetVideoOutputControl(), nullptr);
  // A lower bound, so the test does not fail if a cue is told more than once.
  EXPECT_GE(tellings, 5);
  g_adrSetupSettings = saved;
  // Closed after the block, when the tool windows that send cues to the rack are gone.
  HalvanApiCloseRackWindow(rack);
  HalvanApiShutdown();
}
