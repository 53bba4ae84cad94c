// The preference sheets and their pages, driven as the user drives them: pages turned
// to, boxes and buttons clicked, fields typed into, then OK or Cancel; and the
// stand-alone set-up dialogs beside them.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "formats/foreign/CapturePreset.h"
#include "formats/foreign/VCAPT_IMPL.h"
#include "gui/dialogs/COrvixSafeMode.h"
#include "gui/dialogs/CSetupCD.h"
#include "gui/dialogs/CSetupCapture.h"
#include "gui/dialogs/CSetupConsole.h"
#include "gui/dialogs/CSetupEditorDisplay.h"
#include "gui/dialogs/CSetupKelso.h"
#include "gui/dialogs/CSetupOrvixOptions.h"
#include "gui/dialogs/CSetupPresets.h"
#include "gui/dialogs/CSetupScrollers.h"
#include "gui/dialogs/CSetupSecurity.h"
#include "gui/dialogs/CSetupSheet.h"
#include "gui/dialogs/CSetupSkins.h"
#include "gui/dialogs/CSetupVideo.h"
#include "gui/dialogs/CSetupVideoPlayback.h"
#include "gui/dialogs/CTabDrive.h"
#include "gui/dialogs/DragFileOptions.h"
#include "gui/dialogs/GlobalSetupDlg.h"
#include "gui/dialogs/SetupSheets.h"
#include "gui/dialogs/tests/DialogsTestSupport.h"
#include "platform/CaptureDevices.h"
#include "platform/NativePath.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSection.h"
#include "runtime/ConfigSections.h"
#include "runtime/RegistryConfig.h"
#include "runtime/SecurityConfig.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

/// Every section the sheets edit, at its defaults (a fresh settings folder).
void LoadSetupSections() {
  // The settings structs are process-wide globals that outlive a test. Loading them again after
  // ScopedConfigFolder is set up drops whatever the previous test left in them, so this has to run
  // before a test assigns its own starting values.
  LoadGlobalSetupConfig();
  LoadEditorConfig();
  LoadVideoConfig();
  LoadSecurityConfig();
  LoadAudioEngineConfig();
  LoadSkinsConfig();
  LoadCdConfig();
  LoadImportConfig();
}

// The captions come from the tab widget rather than from the pages, so the order can be checked on
// a sheet that has not been shown and whose pages have not been opened.
QStringList Captions(const CSetupSheet& sheet) {
  QStringList captions;
  for (int i = 0; i < sheet.Tabs()->count(); ++i) captions << sheet.Tabs()->tabText(i);
  return captions;
}

// The ASSERT needs a function returning void, and its failure leaves just this helper: the calling
// test carries on with its next line.
void Show(QWidget& w) {
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
}

// Opens the page at index, counted from 0 in caption order, and returns it as the type the caller
// names. Index and type have to agree, as qobject_cast gives null for another class. EXPECT is
// used because ASSERT cannot return from a function with a result.
template <typename Page>
Page* Turn(CSetupSheet& sheet, int index) {
  EXPECT_TRUE(sheet.SetActivePage(index));
  auto* page = qobject_cast<Page*>(sheet.Page(index));
  EXPECT_NE(page, nullptr);
  return page;
}

// Control() hands out plain widgets, hence the cast. click() runs the button's handlers as a
// user's click does, toggles a check box, and does nothing on a disabled button, so a control that
// should have been enabled shows up as a missing effect.
void Click(QWidget* w) {
  auto* button = qobject_cast<QAbstractButton*>(w);
  ASSERT_NE(button, nullptr);
  button->click();
}

// Replaces the whole text in one step. Qt emits textChanged for setText but not textEdited, so a
// page that reacts to editing has to be told by calling its handler, as the capture preset test
// does.
void Type(QWidget* w, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(w);
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
}

}  // namespace

// The second argument of MakeGeneralPreferencesSheet decides whether the Watermark page is
// appended. It comes last, so the indexes of the other seven pages are the same with and without
// it.
TEST(SetupSheets, EachSheetHoldsItsPagesInOrderAndTheWatermarkOnlyWithTheCardRenderer) {
  ScopedConfigFolder config;
  LoadSetupSections();
  const QStringList general{QStringLiteral("Options"),       QStringLiteral("Projects"),
                            QStringLiteral("Scrollers"),     QStringLiteral("Playback"),
                            QStringLiteral("Video Capture"), QStringLiteral("Audio Capture"),
                            QStringLiteral("Skins")};
  EXPECT_EQ(Captions(*MakeGeneralPreferencesSheet({}, false)), general);
  EXPECT_EQ(Captions(*MakeGeneralPreferencesSheet({}, true)), general + QStringList{QStringLiteral("Watermark")});
  const auto global = MakeGlobalSetupSheet({});
  EXPECT_EQ(global->windowTitle(), QStringLiteral("Quillon Global Setup"));
  // The next test addresses pages of this sheet by position: 0 is Editor Display, 3 is Video and 7
  // is Presets. Reordering the pages means changing those indexes too.
  EXPECT_EQ(Captions(*global), (QStringList{QStringLiteral("Editor Display"), QStringLiteral("Console"),
                                            QStringLiteral("Projects"), QStringLiteral("Video"),
                                            QStringLiteral("Video Capture"), QStringLiteral("CD"),
                                            QStringLiteral("Skins"), QStringLiteral("Presets")}));
}

// Two rounds on the global sheet. The first ends with Cancel and shows that a preset is written to
// the settings when its button is clicked. The second ends with OK and shows that OK stores
// nothing from a page whose controls were not built.
TEST(SetupSheets, APresetStaysInForceAfterCancelAndAPageNeverOpenedWritesNothingOnOk) {
  ScopedConfigFolder config;
  LoadSetupSections();
  {
    const auto sheet = MakeGlobalSetupSheet({});
    Show(*sheet);
    auto* presets = Turn<CSetupPresets>(*sheet, 7);
    Click(presets->Control(CSetupPresets::kPellot));
    // The Editor Display page, open from the start, shows the new values at once.
    EXPECT_TRUE(sheet->Page(0)->Checked(CSetupEditorDisplay::kLayering));
    EXPECT_FALSE(sheet->Page(0)->Checked(CSetupEditorDisplay::kProfiles));
    // Cancel does not undo a preset: the four settings checked below still hold its values once
    // the sheet is closed.
    sheet->OnCancel();
  }
  EXPECT_EQ(g_editorSettings.tracksShowLayerInformation, 1);
  EXPECT_EQ(g_editorSettings.viewProfilesInClip, 0);
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, 282);
  EXPECT_EQ(g_globalSetupSettings.userMode, 1);
  {
    // "Home User Post with Video", then OK: the Video page was never opened, so its
    // user mode and locator size (which it would have read when the sheet was made)
    // do not overwrite the preset's.
    g_globalSetupSettings.sizeOfLocators = 450;
    const auto sheet = MakeGlobalSetupSheet({});
    Show(*sheet);
    Click(Turn<CSetupPresets>(*sheet, 7)->Control(CSetupPresets::kHomeUser));
    // The page object is already part of the sheet, but its controls are built when it is first
    // turned to. IsCreated() tells the two states apart.
    EXPECT_FALSE(sheet->Page(3)->IsCreated());
    sheet->OnOK();
  }
  EXPECT_EQ(g_globalSetupSettings.userMode, 0);
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, 282);
  EXPECT_TRUE(g_globalSetupSettings.inVideoMode);
  EXPECT_EQ(g_editorSettings.viewEditingToolBar, 1);
}

// A typed duration is rounded up to the next multiple of 100, and a negative one becomes 0. So 1
// gives 100, 100 stays 100, 101 gives 200 and -5 gives 0.
TEST(SetupSheets, SoftEditDurationsAreStoredInWholeHundredsOfMicroseconds) {
  ScopedConfigFolder config;
  LoadSetupSections();
  struct Case {
    const char* typed;
    int64_t stored;
  };
  for (const Case c : {Case{"1", 100}, Case{"100", 100}, Case{"101", 200}, Case{"0", 0}, Case{"-5", 0}}) {
    // OK closes the sheet, so each case builds its own sheet and page.
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupVideoPlayback(false);
    sheet.AddPage(page);
    Show(sheet);
    Type(page->Control(CSetupVideoPlayback::kSoftEdits), QString::fromLatin1(c.typed));
    sheet.OnOK();
    // The division turns the stored duration into microseconds, the unit of the table. This checks
    // the whole way from the typed text through OK to the setting.
    EXPECT_EQ(g_globalSetupSettings.autoFadeDuration.GetPtu() / 14112000, c.stored) << c.typed;
    // The same rounding called directly, without a page. Both checks together keep the page and
    // the static function from drifting apart.
    EXPECT_EQ(CSetupVideoPlayback::StoredMicroseconds(std::atoll(c.typed)), c.stored) << c.typed;
  }
}

// Passing false builds the page without the card renderer. Its controls may then be disabled or
// show another choice, yet OK must hand back the advance of -8 and the stretch mode of 3 exactly
// as they were.
TEST(SetupSheets, PlaybackKeepsTheCardValuesWithoutTheRendererAndCorrectsTheChannelCount) {
  ScopedConfigFolder config;
  LoadSetupSections();
  // A count of 6 is not kept: the page opens with choice 0, and OK stores 2 although the user did
  // not touch the list.
  g_audioEngineSettings.decklinkAudioOutChannels = 6;
  g_videoSettings.orvixProVideoOutputPlayAdvance = -8;
  g_videoSettings.decklinkStretchMode = 3;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupVideoPlayback(false);
  sheet.AddPage(page);
  Show(sheet);
  EXPECT_EQ(page->Choice(CSetupVideoPlayback::kChannels), 0);
  EXPECT_FALSE(page->Control(CSetupVideoPlayback::kStretch)->isEnabled());
  EXPECT_EQ(page->List(CSetupVideoPlayback::kCardAdvance)->currentText(), QStringLiteral("-8"));
  // A "Display Both Fields" box takes effect at once and its radios follow it.
  Click(page->Control(CSetupVideoPlayback::kSmallBoth));
  // OK has not been pressed yet, so equality here means the click itself wrote the setting. It is
  // compared with the box rather than a fixed value, so the test does not depend on the box's
  // starting state.
  EXPECT_EQ(g_videoSettings.displayBothFieldsSmallView, page->Checked(CSetupVideoPlayback::kSmallBoth));
  EXPECT_EQ(page->Control(1845)->isEnabled(), !page->Checked(CSetupVideoPlayback::kSmallBoth));
  sheet.OnOK();
  EXPECT_EQ(g_audioEngineSettings.decklinkAudioOutChannels, 2);
  EXPECT_EQ(g_videoSettings.orvixProVideoOutputPlayAdvance, -8);
  EXPECT_EQ(g_videoSettings.decklinkStretchMode, 3);
}

// Both factors start beyond their sliders: 10 is shown as 15 and 999 as 300. Since OK stores what
// the sliders show, the corrected values replace the old ones without the user moving anything.
TEST(SetupSheets, AJogFactorOutsideTheSliderIsShownAndStoredAtItsEndAndABadComPortKeepsThePage) {
  ScopedConfigFolder config;
  LoadSetupSections();
  g_globalSetupSettings.jogWheelJogFactor = 10;
  g_globalSetupSettings.shuttleWheelFactor = 999;
  // Collects the warnings raised from here on, so it has to exist before the first OK.
  WarningsSeen warnings;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupConsole;
  sheet.AddPage(page);
  Show(sheet);
  EXPECT_EQ(page->Slider(CSetupConsole::kJog)->value(), 15);
  EXPECT_EQ(page->Slider(CSetupConsole::kShuttle)->value(), 300);
  Type(page->Control(CSetupConsole::kComPort), QStringLiteral("5"));
  // 5 is above the highest port, 4. The refused OK leaves the sheet open with one warning, and the
  // same sheet can be confirmed once the field is corrected to 3.
  sheet.OnOK();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(warnings.Warnings(), std::vector<std::u16string>{u"Please enter an integer between 1 and 4."});
  Type(page->Control(CSetupConsole::kComPort), QStringLiteral("3"));
  sheet.OnOK();
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(g_globalSetupSettings.jogWheelJogFactor, 15);
  EXPECT_EQ(g_globalSetupSettings.shuttleWheelFactor, 300);
  EXPECT_EQ(g_globalSetupSettings.dravoComPort, 3);
}

// The slider's position is not the accuracy itself: position 34 stands for 200, and the two ends
// stand for 22 and 9994. The text beside the slider shows the converted value, which is also what
// OK hands over.
TEST(SetupSheets, TheScrollersSliderRunsFrom22To9994AndShows200WithoutAnAudioStrip) {
  ScopedConfigFolder config;
  LoadSetupSections();
  CSetupScrollers::Result applied;
  bool called = false;
  CSetupSheet sheet(QStringLiteral("t"));
  // The page reports its result through this callback instead of a settings struct. The lambda
  // writes to applied and called by reference, so both are declared ahead of the sheet and outlive
  // it.
  auto* page = new CSetupScrollers({}, 0, 0, [&](const CSetupScrollers::Result& r) {
    applied = r;
    called = true;
  });
  sheet.AddPage(page);
  Show(sheet);
  QSlider* slider = page->Slider(CSetupScrollers::kAccuracy);
  EXPECT_EQ(page->Text(CSetupScrollers::kAccuracyText), QStringLiteral("200"));
  EXPECT_EQ(slider->value(), 34);
  slider->setValue(slider->maximum());
  EXPECT_EQ(page->Text(CSetupScrollers::kAccuracyText), QStringLiteral("9994"));
  slider->setValue(slider->minimum());
  EXPECT_EQ(page->Text(CSetupScrollers::kAccuracyText), QStringLiteral("22"));
  page->SetChoice(CSetupScrollers::kMapping, 4);
  sheet.OnOK();
  // Without this check a callback that was not run would be judged by the fields of an untouched
  // Result.
  ASSERT_TRUE(called);
  EXPECT_EQ(applied.accuracy, 22);
  EXPECT_EQ(applied.mapping, 4);
  EXPECT_EQ(applied.count, 0);
}

// One slider drives three settings, all falling as it moves right. Accuracy is 100 minus the
// position and the height runs from 25 down to 5, so position 50 gives 50 and 15. The width runs
// from 28 to 3, where halfway is 15.5, and 15 is stored: the fraction is dropped.
TEST(SetupSheets, TheDisplaySliderSetsTheDrawingAccuracyAndTheProfileThresholds) {
  ScopedConfigFolder config;
  LoadSetupSections();
  struct Case {
    int position, accuracy, height, width;
  };
  for (const Case c : {Case{0, 100, 25, 28}, Case{100, 0, 5, 3}, Case{50, 50, 15, 15}}) {
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupEditorDisplay;
    sheet.AddPage(page);
    Show(sheet);
    page->Slider(CSetupEditorDisplay::kAccuracy)->setValue(c.position);
    sheet.OnOK();
    EXPECT_EQ(g_editorSettings.drawingAccuracy, c.accuracy) << c.position;
    EXPECT_EQ(g_editorSettings.minClipHeightForProfile, c.height) << c.position;
    EXPECT_EQ(g_editorSettings.minClipWidthForProfile, c.width) << c.position;
  }
}

// The slider writes the setting and asks for a redraw while it moves, before OK. Cancel therefore
// has to restore the old size and redraw once more, which makes the count 2.
TEST(SetupSheets, TheLocatorSizeFollowsTheSliderAtOnceAndCancelPutsItBack) {
  ScopedConfigFolder config;
  LoadSetupSections();
  int redraws = 0;
  const int before = g_globalSetupSettings.sizeOfLocators;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupOrvixOptions([&] { ++redraws; });
  sheet.AddPage(page);
  Show(sheet);
  // Qt signals a slider's value just when it changes, so 450 has to differ from the size the page
  // opened with, or no redraw would be counted.
  page->Slider(CSetupOrvixOptions::kLocatorSize)->setValue(450);
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, 450);
  EXPECT_EQ(redraws, 1);
  sheet.OnCancel();
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, before);
  EXPECT_EQ(redraws, 2);
}

TEST(SetupSheets, ConfirmingTheSkinsPageUnchangedKeepsTheSkinnedButtons) {
  ScopedConfigFolder config;
  LoadSetupSections();
  ASSERT_EQ(g_skinsSettings.buttonsBitmapId, 247);
  g_skinsSettings.skinBitmapId = 183;
  {
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupSkins;
    sheet.AddPage(page);
    Show(sheet);
    EXPECT_EQ(page->Choice(CSetupSkins::kBackground), 2);
    // Another list on the page is changed so that OK has something to store: choice 2 becomes
    // displaySkin 3. The buttons list is left alone, and that is what the checks on the button
    // bitmaps rely on.
    page->SetChoice(CSetupSkins::kSkin, 2);
    sheet.OnOK();
    EXPECT_TRUE(page->Confirmed());
  }
  EXPECT_EQ(g_skinsSettings.displaySkin, 3);
  EXPECT_EQ(g_skinsSettings.skinBitmapId, 183);
  // OK must not derive the button bitmaps from a list the user did not touch: 247 and 321 have to
  // survive, and displayButtons has to stay non-zero.
  EXPECT_EQ(g_skinsSettings.buttonsBitmapId, 247);
  EXPECT_EQ(g_skinsSettings.buttonsDownBitmapId, 321);
  EXPECT_NE(g_skinsSettings.displayButtons, 0);
  // A choice the user makes still counts.
  {
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupSkins;
    sheet.AddPage(page);
    Show(sheet);
    // Here the buttons list itself is set, so OK does replace the bitmap: choice 1 turns 247 into
    // 215.
    page->SetChoice(CSetupSkins::kButtons, 1);
    sheet.OnOK();
  }
  EXPECT_EQ(g_skinsSettings.buttonsBitmapId, 215);
  EXPECT_EQ(g_skinsSettings.displayButtons, 1);
}

TEST(SetupSheets, CapturePresetNamesThatAreNoPlainFileNamesAreRefused) {
  ScopedConfigFolder config;
  LoadSetupSections();
  ScopedTempFolder base("setup-base");
  // Presets are saved relative to the base directory, which is process-wide. It is pointed at a
  // temporary folder so that the test's files stay out of the real one.
  SetBaseDirectory(NativeToProgramPath(base.Path().string()).c_str());
  WarningsSeen warnings;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupCapture;
  sheet.AddPage(page);
  Show(sheet);
  QComboBox* name = page->List(CSetupCapture::kPresetName);
  // Each of these names holds a path separator or is itself a step to the parent folder. With the
  // empty name tried after the loop that makes four refusals, one warning each.
  for (const char* bad : {"../outside", "a/b", ".."}) {
    name->setEditText(QString::fromLatin1(bad));
    page->OnSavePreset();
  }
  name->setEditText(QString());
  page->OnSavePreset();
  ASSERT_EQ(warnings.Warnings().size(), 4u);
  EXPECT_EQ(warnings.Warnings().back(), u"Please Enter a Preset Name");
  // A warning alone would not prove that nothing was written. This looks directly in the base
  // folder, one level up from a preset folder beneath it, where "../outside" would lead.
  EXPECT_FALSE(std::filesystem::exists(base.Path() / "outside.vcp"));
  // A good name is saved, then offered for overwriting, and loads back.
  name->setEditText(QStringLiteral("studio"));
  // The handler is called by hand so that the button's caption is worked out for the name just
  // set. "Save" means no preset of that name exists yet; after saving, the caption turns to
  // "Overwrite".
  page->OnPresetNameEdited();
  EXPECT_EQ(page->Text(CSetupCapture::kSave), QStringLiteral("Save"));
  page->SetChoice(CSetupCapture::kRecordFormat, 2);
  page->OnSavePreset();
  EXPECT_EQ(page->Text(CSetupCapture::kSave), QStringLiteral("Overwrite"));
  // Moves the list off the saved choice, so that the 2 read back below can come from nowhere but
  // the preset file.
  page->SetChoice(CSetupCapture::kRecordFormat, 0);
  EXPECT_TRUE(page->LoadPreset(u"studio"));
  EXPECT_EQ(page->Choice(CSetupCapture::kRecordFormat), 2);
  SetBaseDirectory(u"");
}

// The second argument gives the direction of the step. Upwards the rates go 29, 30000/1001, 30,
// 31, and downwards they pass the same 30000/1001 between 30 and 29. A step beyond 1 or 60 returns
// the limit itself.
TEST(SetupSheets, TheCaptureRateStepsJoin29And30Through2997AndStayWithin1To60) {
  auto up = [](FrameRate r) { return CSetupCapture::StepRate(r, 1); };
  auto down = [](FrameRate r) { return CSetupCapture::StepRate(r, -1); };
  FrameRate r = up(FrameRate(29, 1));
  // The rate is checked as a fraction because 30000/1001 has no exact double, while the whole
  // rates can be compared as doubles.
  EXPECT_EQ(r.GetNumerator(), 30000);
  EXPECT_EQ(r.GetDenominator(), 1001);
  r = up(r);
  EXPECT_EQ(r.AsDouble(), 30.0);
  EXPECT_EQ(up(r).AsDouble(), 31.0);
  EXPECT_EQ(down(FrameRate(30, 1)).GetNumerator(), 30000);
  EXPECT_EQ(down(FrameRate(30000, 1001)).AsDouble(), 29.0);
  EXPECT_EQ(down(FrameRate(1, 1)).AsDouble(), 1.0);
  EXPECT_EQ(up(FrameRate(60, 1)).AsDouble(), 60.0);
}

TEST(SetupSheets, TheCdPageKeepsBufferNumbersOutsideTheirRangesAndListsSpeedsInFourCharacters) {
  ScopedConfigFolder config;
  LoadSetupSections();
  const int jitterBefore = g_cdSettings.numJitterBlocks;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupCD;
  sheet.AddPage(page);
  Show(sheet);
  // findText gives -1 for a missing entry, which would clear the selection. The 128 expected after
  // OK thus also proves that the list offers it.
  page->List(CSetupCD::kReadBuffers)->setCurrentIndex(page->List(CSetupCD::kReadBuffers)->findText("128"));
  // 50 lies outside the range for jitter blocks. OK still goes through for the rest of the page,
  // and the earlier number is kept instead of a corrected one.
  page->List(CSetupCD::kJitterBuffers)->setEditText(QStringLiteral("50"));
  sheet.OnOK();
  EXPECT_EQ(g_cdSettings.numReadBlocks, 128);
  EXPECT_EQ(g_cdSettings.numJitterBlocks, jitterBefore);
  // The number is padded to four characters, so 6.0 gets a leading space and lines up with speeds
  // of 10.0 and above. Negative values are no speeds but have names of their own.
  EXPECT_EQ(CTabDrive::SpeedText(1058400), QStringLiteral(" 6.0 X"));
  EXPECT_EQ(CTabDrive::SpeedText(-1), QStringLiteral("Maximum"));
  EXPECT_EQ(CTabDrive::SpeedText(-2), QStringLiteral("Reserved"));
}

TEST(SetupSheets, TheDriveSheetRefusesAnEmptyNameAndCutsTheNameTo16Characters) {
  ScopedConfigFolder config;
  WarningsSeen warnings;
  // The page edits this record instead of a settings section, which is why no sections are loaded
  // here. It is declared before the sheet because OK writes into it.
  CdDriveRecord record;
  CSetupSheet sheet(QStringLiteral("ASPI Protocol Configuration"));
  auto* page = new CTabDrive(record, nullptr);
  sheet.AddPage(page);
  Show(sheet);
  Type(page->Control(CTabDrive::kName), QString());
  sheet.OnOK();
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_EQ(warnings.Warnings(), std::vector<std::u16string>{u"You must specify a drive name."});
  // 18 characters are typed and the first 16 are kept, which cuts off the final "45". EXPECT_STREQ
  // reads up to the terminating zero, so one has to follow the sixteenth character.
  Type(page->Control(CTabDrive::kName), QStringLiteral("STUDIO DRIVE 12345"));
  sheet.OnOK();
  EXPECT_STREQ(record.product, "STUDIO DRIVE 123");
}

TEST(SetupDialogs, DroppedFileOptionsStoreTheHandlingWithinItsTwoChoices) {
  ScopedConfigFolder config;
  LoadImportConfig();
  // The two choices are 0 and 1, so 2 is past the end. The dialog still opens with the wrong-rate
  // box checked, and OK brings the stored value down to 1.
  g_importSettings.sampleRateConvertOptions = 2;
  g_importSettings.askSampleRateConvertOptions = true;
  DragFileOptions dialog;
  Show(dialog);
  EXPECT_TRUE(static_cast<QAbstractButton*>(dialog.Control(DragFileOptions::kWrongRate))->isChecked());
  EXPECT_FALSE(dialog.Control(DragFileOptions::kConvertLive)->isEnabled());
  // The box is the reverse of the setting: asking is on, so "don't ask" starts clear, and checking
  // it stores false.
  EXPECT_FALSE(static_cast<QAbstractButton*>(dialog.Control(DragFileOptions::kDontAsk))->isChecked());
  Click(dialog.Control(DragFileOptions::kDontAsk));
  dialog.OnOK();
  EXPECT_EQ(g_importSettings.sampleRateConvertOptions, 1);
  EXPECT_FALSE(g_importSettings.askSampleRateConvertOptions);
}

TEST(SetupDialogs, KelsoSetupCutsTheComputerNameTo255Characters) {
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  CSetupKelso dialog;
  Show(dialog);
  static_cast<QLineEdit*>(dialog.Control(CSetupKelso::kComputer))->setText(QString(300, QLatin1Char('m')));
  // A click toggles the box, so the true expected below relies on the protocol being off in the
  // defaults just loaded.
  Click(dialog.Control(CSetupKelso::kUseLink));
  dialog.OnOK();
  EXPECT_TRUE(dialog.Confirmed());
  EXPECT_TRUE(g_globalSetupSettings.useKelsoProtocol);
  EXPECT_EQ(std::u16string(g_globalSetupSettings.kelsoClientName), std::u16string(255, u'm'));
}

// Each OK reports one problem and leaves the dialog open. The port, 0, is refused first and has to
// be corrected before the fade length of 100001, one above its limit, gets its own warning.
TEST(SetupDialogs, GlobalSetupRefusesAComPortOrFadeLengthOutOfRangeAndStaysOpen) {
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  WarningsSeen warnings;
  GlobalSetupDlg dialog;
  Show(dialog);
  Type(dialog.Control(GlobalSetupDlg::kComPort), QStringLiteral("0"));
  dialog.OnOK();
  Type(dialog.Control(GlobalSetupDlg::kComPort), QStringLiteral("2"));
  Type(dialog.Control(GlobalSetupDlg::kFadeLength), QStringLiteral("100001"));
  dialog.OnOK();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(warnings.Warnings(), (std::vector<std::u16string>{u"Please enter an integer between 1 and 4.",
                                                               u"Please enter an integer between 0 and 100000."}));
  Type(dialog.Control(GlobalSetupDlg::kFadeLength), QStringLiteral("480"));
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(g_globalSetupSettings.dravoComPort, 2);
  // The fade length of this dialog is counted in samples, although it ends up in the same
  // autoFadeDuration that the playback page fills from microseconds.
  EXPECT_EQ(static_cast<int>(g_globalSetupSettings.autoFadeDuration.GetSamples()), 480);
}

TEST(SetupDialogs, SafeModeResetsAtOnceAndShowsTheLogsThroughTheViewerWithoutAShell) {
  ScopedConfigFolder config;
  LoadGlobalSetupConfig();
  // 420 is also saved, so the reset has to change both the value in memory and the one in the
  // stored section. A reset of the struct alone would leave 420 behind in the section.
  g_globalSetupSettings.sizeOfLocators = 420;
  SaveGlobalSetupConfig();
  // Showing a log reads the base folder from the settings: the one in force comes back after.
  const std::u16string base = GetBaseFolder();
  SetSafeModeFlag(0);
  EXPECT_FALSE(COrvixSafeMode::Wanted());
  SetSafeModeFlag(1);
  EXPECT_TRUE(COrvixSafeMode::Wanted());
  COrvixSafeMode dialog;
  std::vector<std::string> shown;
  // Takes the place of the program that would display the log: it notes the path and returns true
  // to report the log as shown.
  dialog.SetLogViewer([&](const std::string& path) {
    shown.push_back(path);
    return true;
  });
  Show(dialog);
  Click(FindControl(&dialog, COrvixSafeMode::kResetGlobal));
  EXPECT_EQ(g_globalSetupSettings.sizeOfLocators, 305);
  // The default of -1 tells a missing key apart from a stored 305.
  EXPECT_EQ(ConfigSection(u"Global Setup").Int(u"sizeOfLocators", -1), 305);
  Click(FindControl(&dialog, COrvixSafeMode::kDebugLog));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(std::filesystem::path(shown[0]).filename(), "Debugs.log");
  Click(FindControl(&dialog, 2));
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The flag and the base directory outlast the dialog, so both are put back for the tests that
  // follow.
  SetSafeModeFlag(0);
  SetBaseDirectory(base.c_str());
}

TEST(SetupSheets, TheVideoCapturePageListsTheCaptureDevicesOrShowsNoRateWithoutThem) {
  ScopedConfigFolder config;
  LoadSetupSections();
  WarningsSeen warnings;
  ScopedTempFolder media("setup-capture");
  const std::filesystem::path clip = media.Path() / "deck.mov";
  // Makes one second of uncompressed 720 x 576 video at 25 frames a second, matching the format
  // line of the simulated device below. The test needs ffmpeg on the path and stops here without
  // it.
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=720x576:r=25 -t 1 -c:v rawvideo "
                           "-pix_fmt uyvy422 \"" + clip.string() + "\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  struct Case {
    const char* devices;
    const char* firstDevice;  // null: no video device
    const char* rate;
  };
  for (const Case c : {Case{"audio \"Line In\"\nfile deck.mov\n", nullptr, "-- FPS"},
                       Case{"video \"Studio Deck\"\nfile deck.mov\nformat UYVY 720 576 16 25\n", "Studio Deck",
                            "25 FPS"}}) {
    plat::SimCaptureSpec spec;
    std::string error;
    // The device text names its file without a folder; the media folder passed along says where
    // deck.mov is.
    ASSERT_TRUE(plat::ParseSimCaptureSpec(c.devices, media.Path().string(), spec, error)) << error;
    plat::InstallSimulatedCaptureDevices(spec);
    VCAPT_IMPL::ReleaseSharedFilters();  // the devices are listed anew
    // With no remembered device the page has to pick one itself. It takes the first in the list
    // and writes its name to the settings on opening, which the last check of the video case
    // confirms.
    g_videoSettings.captureDeviceName[0] = 0;
    CSetupSheet sheet(QStringLiteral("t"));
    auto* page = new CSetupCapture;
    sheet.AddPage(page);
    Show(sheet);
    EXPECT_EQ(page->Text(CSetupCapture::kRateText), QString::fromLatin1(c.rate));
    if (c.firstDevice == nullptr) {
      for (const int id : {CSetupCapture::kDevice, CSetupCapture::kStandard, CSetupCapture::kSize,
                           CSetupCapture::kFormat, CSetupCapture::kInput})
        EXPECT_FALSE(page->Control(id)->isEnabled()) << id;
    } else {
      EXPECT_EQ(page->List(CSetupCapture::kDevice)->itemText(0), QString::fromLatin1(c.firstDevice));
      EXPECT_TRUE(page->Control(CSetupCapture::kDevice)->isEnabled());
      EXPECT_EQ(std::u16string(g_videoSettings.captureDeviceName), QString::fromLatin1(c.firstDevice).toStdU16String());
    }
    sheet.OnCancel();
  }
  // The simulated devices are process-wide, so an empty spec replaces them. The shared filters are
  // released afterwards, so that a later test does not work from the old device list.
  plat::InstallSimulatedCaptureDevices({});
  VCAPT_IMPL::ReleaseSharedFilters();
}

TEST(SetupSheets, TheWatermarkPageShowsWhatLoadingTheBitmapGaveAndEnablesItsControlsByTheBoxes) {
  ScopedConfigFolder config;
  LoadSetupSections();
  ScopedTempFolder pictures("setup-watermark");
  struct Case {
    const char* name;
    const char* make;  // ImageMagick's arguments
    int result;
    bool warned;
  };
  // Results 4 and 0 come without a warning, so a non-zero result is not in itself a failure. The
  // palette picture gives 3 and the file that is not created gives 1, both with a warning.
  const Case cases[] = {
      {"wide.bmp", "-size 400x200 xc:red -type TrueColor BMP3:", 4, false},
      {"small.bmp", "-size 64x64 xc:blue -type TrueColor BMP3:", 0, false},
      {"palette.bmp", "-size 64x64 xc:green -type Palette -colors 16 BMP3:", 3, true},
      {"missing.bmp", nullptr, 1, true},
  };
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupSecurity;
  sheet.AddPage(page);
  Show(sheet);
  // Both boxes clear: the bitmap's controls are off; "Movement" and "Dynamic" stay on.
  for (const int id : {CSetupSecurity::kBitmap, CSetupSecurity::kBrowse, CSetupSecurity::kTransparency,
                       CSetupSecurity::kX, CSetupSecurity::kY, CSetupSecurity::kUseAlpha})
    EXPECT_FALSE(page->Control(id)->isEnabled()) << id;
  EXPECT_TRUE(page->Control(CSetupSecurity::kMovement)->isEnabled());
  // Checking one of the two boxes is enough to enable the bitmap's controls, and the setting
  // changes with the click, before any OK.
  Click(page->Control(CSetupSecurity::kPlay));
  EXPECT_TRUE(g_securitySettings.watermarkEnabledPlay);
  EXPECT_TRUE(page->Control(CSetupSecurity::kBitmap)->isEnabled());
  for (const Case& c : cases) {
    const std::filesystem::path file = pictures.Path() / c.name;
    if (c.make != nullptr) {
      // The arguments end in "BMP3:", so the quoted path joins on directly and ImageMagick writes
      // that format whatever the file's extension says.
      const std::string command = std::string("convert ") + c.make + "\"" + file.string() + "\"";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // A fresh collector for each picture keeps the warning of one case from counting for the next.
    WarningsSeen warnings;
    Type(page->Control(CSetupSecurity::kBitmap), QString::fromStdU16String(NativeToProgramPath(file.string())));
    page->LoadBitmap();
    EXPECT_EQ(page->Text(CSetupSecurity::kInfo), CSetupSecurity::ResultText(c.result)) << c.name;
    EXPECT_EQ(!warnings.Warnings().empty(), c.warned) << c.name;
  }
  sheet.OnCancel();
}

TEST(SetupSheets, AVideoStandardSetsTheCaptureRateAndDvRecordingTakesItsSize) {
  ScopedConfigFolder config;
  LoadSetupSections();
  WarningsSeen warnings;
  ScopedTempFolder media("setup-standards");
  const std::filesystem::path clip = media.Path() / "deck.mov";
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=720x576:r=25 -t 1 -c:v rawvideo "
                           "-pix_fmt uyvy422 \"" + clip.string() + "\"";
  ASSERT_EQ(std::system(make.c_str()), 0);
  plat::SimCaptureSpec spec;
  std::string error;
  // The device offers both sizes and both standards, so that choosing a standard really has
  // something to switch between.
  ASSERT_TRUE(plat::ParseSimCaptureSpec("video \"Analog Deck\"\nfile deck.mov\nformat UYVY 720 576 16 25\n"
                                        "format UYVY 720 486 16 29.97\nstandards NTSC_M PAL_B\n",
                                        media.Path().string(), spec, error))
      << error;
  plat::InstallSimulatedCaptureDevices(spec);
  VCAPT_IMPL::ReleaseSharedFilters();  // the devices are listed anew
  g_videoSettings.captureDeviceName[0] = 0;
  CSetupSheet sheet(QStringLiteral("t"));
  auto* page = new CSetupCapture;
  sheet.AddPage(page);
  Show(sheet);
  QComboBox* standards = page->List(CSetupCapture::kStandard);
  // The entries are searched by part of their text, so the test depends neither on their order nor
  // on further words around the standard's name.
  const int pal = standards->findText(QStringLiteral("PAL_B"), Qt::MatchContains);
  const int ntsc = standards->findText(QStringLiteral("NTSC_M"), Qt::MatchContains);
  ASSERT_GE(pal, 0) << standards->count();
  ASSERT_GE(ntsc, 0);
  // The handler is called directly with the entry's index. NTSC comes first and PAL second, so
  // each call has to change the rate; ending on PAL also leaves the 25 frames a second that the DV
  // check needs.
  page->OnStandardChanged(ntsc);
  EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, 30000);
  EXPECT_EQ(g_videoSettings.captureFrameRateDenominator, 1001);
  EXPECT_EQ(page->Text(CSetupCapture::kRateText), QStringLiteral("29.97 FPS"));
  page->OnStandardChanged(pal);
  EXPECT_EQ(g_videoSettings.captureFrameRateNumerator, 25);
  EXPECT_EQ(page->Text(CSetupCapture::kRateText), QStringLiteral("25 FPS"));
  // DV recording at 25 frames a second takes a 720 x 576 size and holds the list.
  page->SetChoice(CSetupCapture::kRecordFormat, 1);
  page->OnRecordFormatChanged(1);
  EXPECT_TRUE(page->List(CSetupCapture::kSize)->currentText().contains(QStringLiteral("720 x 576")))
      << page->List(CSetupCapture::kSize)->currentText().toStdString();
  EXPECT_FALSE(page->Control(CSetupCapture::kSize)->isEnabled());
  sheet.OnCancel();
  plat::InstallSimulatedCaptureDevices({});
  VCAPT_IMPL::ReleaseSharedFilters();
}
