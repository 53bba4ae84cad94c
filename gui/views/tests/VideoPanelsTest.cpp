// The geometry of the video window and its panels, the timecode entry field and its
// dialogs, the locator strip and the timecode panel's buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "actions/Action.h"
#include "base/tests/LogCapture.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/MainFrameCommands.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDText.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "gui/views/CTimeCalculator.h"
#include "gui/views/CTimeCodeDlg.h"
#include "gui/views/CVideoDisplayDialog.h"
#include "gui/views/CVideoLocatorDialog.h"
#include "gui/views/CVideoTimeCodeDialog.h"
#include "gui/views/SMPTEEdit.h"
#include "gui/views/TimeCalculation.h"
#include "gui/views/VideoGeometry.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/Timecode.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/Locator.h"

namespace {

/// Puts the time domain and the display format back.
struct DomainGuard {
  // Both members are filled before the constructor body runs, so they hold the domain and format
  // in force outside the guard and not the ones set below.
  TimeDomain saved = *g_pTimeDomain;
  int format = GetTimeDisplayFormat();
  explicit DomainGuard(FRC code = kFrc25) {
    // At 25 frames and 48000 samples a second one frame is 48000 / 25 = 1920 samples. The expected
    // values in the tests below are multiples of it.
    g_pTimeDomain->SetFRC(code);
    g_pTimeDomain->SetSampleRate(48000);
    SetTimeDisplayFormat(0);
  }
  ~DomainGuard() {
    *g_pTimeDomain = saved;
    SetTimeDisplayFormat(format);
  }
};

std::string Text(const QLineEdit& edit) { return edit.text().toStdString(); }

/// Records the actions of the ids it is registered for, with their first parameter.
class ActionRecorder : public ActionHandler {
 public:
  // The handler table is given a plain pointer to this object, so the ids are kept for the
  // destructor to take out again. The loop runs over the member because the parameter has already
  // been moved from.
  explicit ActionRecorder(std::vector<int> ids) : m_ids(std::move(ids)) {
    for (int id : m_ids) Actions::GetInstance().RegisterHandler(id, this);
  }
  ~ActionRecorder() override {
    for (int id : m_ids) Actions::GetInstance().UnregisterHandler(id);
  }
  // Each entry is the id, followed by a space and the parameter when there is one, such as "133
  // ..." or plain "162". Missing arguments, a null text and an empty text all give the plain id.
  // Characters are cut down to one byte, so only ASCII parameters can be compared reliably.
  bool HandleAction(Ptr<Action> action) override {
    std::string first;
    if (const GenericActionArguments* a = action->GetArguments())
      for (const char16_t* t = a->GetParam1Text(); t && *t; ++t) first += char(*t);
    posted.push_back(std::to_string(action->GetActionId()) + (first.empty() ? "" : " " + first));
    return true;
  }
  std::vector<std::string> posted;

 private:
  std::vector<int> m_ids;
};

TEST(VideoGeometry, FramesFitTheirAreaByTheDisplayAspect) {
  const struct {
    // In the first row a 4:3 picture 500 high is 500 * 4 / 3 = 666.7 wide, which leaves 333.3 of
    // the 1000 pixels. Half of that, rounded, is the 167 expected on either side. In the third row
    // 800 * 9 / 16 = 450 leaves 150 of 600 lines, a bar of 75 above and below.
    int frameW, frameH, scan, aspect, areaW, areaH;
    DRect picture;
    int bars;
  } cases[] = {
      {720, 486, 0, 0, 1000, 500, {167, 0, 833, 500}, 167},  // counts as 4:3: pillarbox
      {720, 576, 0, 0, 800, 600, {0, 0, 800, 600}, 0},
      {1920, 1080, 0, 0, 800, 600, {0, 75, 800, 525}, 75},  // 16:9 in 4:3: letterbox
      {720, 576, 0, 2, 800, 600, {0, 0, 800, 600}, 0},      // exactly 4:3: no bars
      {720, 576, 0, 2, 1000, 600, {100, 0, 900, 600}, 100},
      {720, 576, 0, 2, 800, 800, {0, 100, 800, 700}, 100},
      {720, 576, 0, 3, 800, 600, {0, 75, 800, 525}, 75},
      {720, 576, 0, 1, 640, 200, {0, 0, 640, 200}, 0},
      {720, 576, 0, 4, 640, 200, {0, 0, 640, 200}, 0},
      {720, 288, 2, 0, 800, 600, {0, 0, 800, 600}, 0},  // one field a buffer counts double
      {720, 0, 0, 0, 800, 600, {0, 0, 800, 600}, 0},    // a frame without height fills the area
      {720, 576, 0, 2, 0, 600, {0, 0, 0, 600}, 0},      // an empty area divides by nothing
  };
  for (const auto& c : cases) {
    // The trace names the row in the failure message, since both expectations sit on the same
    // source lines for the whole table.
    SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH << " aspect " << c.aspect << " in " << c.areaW << "x"
                                    << c.areaH);
    const FrameFit fit = FitFrameToRect(DRect{0, 0, c.areaW, c.areaH}, c.frameW, c.frameH, c.scan, c.aspect);
    EXPECT_EQ(fit.picture, c.picture);
    EXPECT_EQ(fit.BarSize(), c.bars);
  }
  // With 3 as the first argument the position decides: 0.75 of the way through a frame gives field
  // 2 and 0.25 gives field 1. The flag turns that round. With 2 the answer is field 2, whatever
  // the flag and the position say.
  EXPECT_EQ(ResolveField(3, false, FieldByPosition(0.75, 1.0)), 2);
  EXPECT_EQ(ResolveField(3, false, FieldByPosition(0.25, 1.0)), 1);
  EXPECT_EQ(ResolveField(3, true, FieldByPosition(0.75, 1.0)), 1);
  EXPECT_EQ(ResolveField(2, true, 1), 2);
}

TEST(VideoGeometry, TheLocatorStripNeverDividesByZeroAndKeepsTo150Slots) {
  // The size setting counts in thousandths of the strip's width: 400 * 305 / 1000 = 122. Three
  // quarters of that is 91.5, cut to 91, and 400 / 122 leaves room for 3 whole columns.
  const LocatorLayout l = LayOutLocators(400, 600, 305, 0, 0);
  EXPECT_EQ(l.width, 122);
  EXPECT_EQ(l.height, 91);
  EXPECT_EQ(l.across, 3);
  EXPECT_EQ(l.rows, 5);
  EXPECT_TRUE(l.showTimes);
  // Ten thousandths of 400 would be thumbnails of 4 pixels, 100 to a row, but the layout stops at
  // 50 across.
  const LocatorLayout many = LayOutLocators(400, 1000, 10, 0, 0);
  EXPECT_EQ(many.across, 50);
  EXPECT_EQ(many.rows, 3);  // 150 / 50
  EXPECT_EQ(many.count, 150);
  // The size setting at (and beyond) the whole width: one thumbnail, one column.
  const LocatorLayout whole = LayOutLocators(400, 600, 1000, 0, 0);
  EXPECT_EQ(whole.across, 1);
  // A setting above 1000 is held to the strip's own width; 5000 would otherwise ask for 2000
  // pixels.
  EXPECT_EQ(LayOutLocators(400, 600, 5000, 0, 0).width, 400);
  EXPECT_EQ(whole.fontHeight, 40);
  // A strip too low for a row, and one too narrow for a pixel.
  EXPECT_EQ(LayOutLocators(400, 10, 305, 0, 0).count, 0);
  EXPECT_EQ(LayOutLocators(1, 600, 305, 0, 0).across, 0);
  EXPECT_EQ(LayOutLocators(100, 600, 305, 0, 0).showTimes, false);  // 30 pixels: no time caption
  // A strip without any size has no columns, and the scroll position is worked out with a
  // remainder by the column count, so this case has to be caught before the division.
  EXPECT_EQ(EndScrollFirst(20, 0, LayOutLocators(0, 0, 305, 0, 0)), 0);
  // The end button: all locators on the first page changes nothing; else the row of
  // the last one becomes the last row shown.
  EXPECT_EQ(EndScrollFirst(10, 0, l), 0);
  // This comes to 40 - 12 - 1 = 27. The page of five rows of three then starts at 27 and its last
  // row at 39, so the first index shown stays a multiple of the three columns.
  EXPECT_EQ(EndScrollFirst(40, 0, l), 40 - 3 * 4 - 40 % 3);
}

TEST(VideoGeometry, TheZoomDragReachesItsTargetsAndNeverPassesThem) {
  const double span = 480000, width = 1000, maxSpan = 1e12;
  // Dragging from the press point all the way up to y 25 shrinks the span to a tenth, 480000 to
  // 48000. Where the press was only sets how many pixels that takes.
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 525, 25, 0, 1080), 48000);
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, 100000, maxSpan, 525, 25, 0, 1080), 100000);  // the view's width
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 525, 0, 0, 1080), 48000);    // past y 25
  // The way from the press to the target is zero pixels long here, so a share of it can't be
  // computed; the target span is taken at once.
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 25, 10, 0, 1080), 48000);    // pressed at y 25
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 20, 5, 0, 1080), 48000);
  // Between press and target the span changes in a straight line. Half of the 500 pixels leaves
  // 48000 + 864 * 250 = 264000, midway between 480000 and 48000.
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 525, 275, 0, 1080), 48000 + 432000 / 500.0 * 250);
  // Downwards the target is the bottom of the screen and ten times the span. The next line shows
  // the largest allowed span cutting that short.
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 540, 1080, 0, 1080), 4800000);
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, 1000000, 540, 1080, 0, 1080), 1000000);
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 1080, 1200, 0, 1080), 4800000);  // no room below
  EXPECT_DOUBLE_EQ(ZoomDragSpan(span, width, maxSpan, 500, 500, 0, 1080), span);
}

TEST(VideoGeometry, TheVideoDisplayTakesTheSecondScreenOrTheRightHalf) {
  // Without a second screen the window takes the right half of the desktop. The destination is
  // relative to the window, so it starts at 0, 0 although the window starts at x 1920.
  const VideoDisplayPlace half = PlaceVideoDisplay(DRect{0, 0, 3840, 1080}, 1, nullptr);
  EXPECT_EQ(half.window, (DRect{1920, 0, 3840, 1080}));
  EXPECT_EQ(half.destination, (DRect{0, 0, 1920, 1080}));
  const VideoDisplayPlace mode2 = PlaceVideoDisplay(DRect{0, 0, 3840, 1080}, 2, nullptr);
  // The window is 1440 wide, which is 1080 * 4 / 3, and keeps to the right edge: 3840 - 1440 =
  // 2400. The destination stays 1920 wide, so it is wider than the window.
  EXPECT_EQ(mode2.window, (DRect{2400, 0, 3840, 1080}));
  EXPECT_EQ(mode2.destination.Width(), 1920);
  const DRect second{1920, 0, 3200, 720};
  // A second screen is used exactly as given, even where its height differs from the desktop's;
  // only the destination is moved to the origin.
  const VideoDisplayPlace screen = PlaceVideoDisplay(DRect{0, 0, 3200, 1080}, 1, &second);
  EXPECT_EQ(screen.window, second);
  EXPECT_EQ(screen.destination, (DRect{0, 0, 1280, 720}));
}

TEST(TimeCalculator, DurationsShowInEveryUnitAndBytesNeedAnEngine) {
  // The rates are samples a second, frames a second and bytes a sample. Two frames are 2 * 48000 /
  // 25 = 3840 samples, hence 80 ms, 8 hundredths, and 3840 * 2 = 7680 bytes. Whole seconds are
  // cut, not rounded up, so 0.08 shows as 0.
  const CalculatorRates rates{48000, 25, 2};
  int64_t samples = 0;
  ASSERT_TRUE(DurationFromInput(CalculatorUnit::kFrames, 2, rates, &samples));
  EXPECT_EQ(samples, 3840);
  const CalculatorValues v = ShowDuration(samples, 2, rates);
  EXPECT_EQ(v.milliseconds, 80);
  EXPECT_EQ(v.hundredths, 8);
  EXPECT_EQ(v.seconds, 0);
  EXPECT_EQ(v.bytes, 7680);
  // Every unit is turned into samples: 250 ms * 48 = 12000, 50 hundredths are half a second or
  // 24000, and 100 bytes at 2 bytes a sample are 50.
  const struct {
    CalculatorUnit unit;
    int64_t input, samples;
  } units[] = {{CalculatorUnit::kSeconds, 3, 144000}, {CalculatorUnit::kMilliseconds, 250, 12000},
               {CalculatorUnit::kSamples, 77, 77},     {CalculatorUnit::kBytes, 100, 50},
               {CalculatorUnit::kHundredths, 50, 24000}};
  for (const auto& u : units) {
    ASSERT_TRUE(DurationFromInput(u.unit, u.input, rates, &samples));
    EXPECT_EQ(samples, u.samples);
  }
  // Without an engine there are no bytes a sample: the duration stays.
  samples = 5;
  EXPECT_FALSE(DurationFromInput(CalculatorUnit::kBytes, 100, CalculatorRates{48000, 25, 0}, &samples));
  EXPECT_EQ(samples, 5);
  // A long duration's bytes do not overflow.
  EXPECT_EQ(ShowDuration(int64_t(2000000000), 0, CalculatorRates{48000, 25, 4}).bytes, int64_t(8000000000));
}

TEST(TimeCalculator, TheDialogCalculatesFromTheCheckedUnit) {
  DomainGuard domain;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  CTimeCalculator calculator;
  calculator.OnInitDialog();
  // The casts are unchecked, so the id has to belong to a control of exactly this kind. The
  // checked button decides how OnCalculate reads the input field.
  static_cast<QRadioButton*>(calculator.Control(CTimeCalculator::kFramesRadio))->setChecked(true);
  static_cast<QLineEdit*>(calculator.Control(CTimeCalculator::kInputId))->setText(QStringLiteral("2"));
  calculator.OnCalculate();
  const auto field = [&](int id) { return Text(*static_cast<QLineEdit*>(calculator.Control(id))); };
  EXPECT_EQ(field(CTimeCalculator::kSamplesId), "3840");
  EXPECT_EQ(field(CTimeCalculator::kMillisecondsId), "80");
  EXPECT_EQ(field(CTimeCalculator::kHundredthsId), "8");
  EXPECT_EQ(field(CTimeCalculator::kFramesId), "2");
  // Bytes without an engine: refused, the duration kept.
  static_cast<QRadioButton*>(calculator.Control(CTimeCalculator::kBytesRadio))->setChecked(true);
  static_cast<QLineEdit*>(calculator.Control(CTimeCalculator::kInputId))->setText(QStringLiteral("1000"));
  calculator.OnCalculate();
  EXPECT_EQ(calculator.DurationSamples(), 3840);
  // The global pointer refers to a local object and has to be cleared before that object goes out
  // of scope.
  SetGlobalUI(nullptr);
}

class TimecodeField : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalUI(&ui);
    edit.resize(240, 30);
    edit.show();
    edit.setFocus();
  }
  void TearDown() override { SetGlobalUI(nullptr); }
  // Sends the keys one by one and returns the field's text after each, with " invalid" added when
  // the field rejects it, so a test can check the whole sequence or just the last state. A string
  // that isn't in the table types its first character only, so a misspelt key name is entered as a
  // letter and raises no error.
  std::vector<std::string> Keys(const std::vector<std::string>& keys) {
    static const std::map<std::string, Qt::Key> named = {
        {"Backspace", Qt::Key_Backspace}, {"Delete", Qt::Key_Delete}, {"Left", Qt::Key_Left},
        {"Right", Qt::Key_Right},         {"Up", Qt::Key_Up},         {"Down", Qt::Key_Down},
        {"Home", Qt::Key_Home},           {"End", Qt::Key_End},       {"Return", Qt::Key_Return}};
    std::vector<std::string> texts;
    for (const std::string& k : keys) {
      if (const auto it = named.find(k); it != named.end()) {
        QTest::keyClick(&edit, it->second);
      } else {
        QTest::keyClick(&edit, k[0]);
      }
      texts.push_back(Text(edit) + (edit.IsValid() ? "" : " invalid"));
    }
    return texts;
  }
  // The order of the members matters: the guard sets the 25 frame domain before the edit field is
  // built, and the field is destroyed before the domain is put back.
  DomainGuard domain;
  HeadlessUI ui;
  SMPTEEdit edit;
};

TEST_F(TimecodeField, DigitsEnterFromTheRightAndBackspaceTakesTheLastOut) {
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  // Each digit pushes the earlier ones to the left across the separators: 1, then 12, then 1:23.
  // Backspace shifts them back to the right, leaving 12 frames.
  EXPECT_EQ(Keys({"1", "2", "3"}).back(), "00:00:01:23");
  EXPECT_EQ(Keys({"Backspace"}).back(), "00:00:00:12");
  EXPECT_EQ(Keys({"Return"}).back(), "00:00:00:12");
  EXPECT_EQ(edit.GetCommittedValue(), SAMPLE64(int64_t(12 * 1920)));
  // "." types two zeros at rates up to 30.
  EXPECT_EQ(Keys({"End", "1", "."}).back(), "00:00:01:00");
}

TEST_F(TimecodeField, SteppingASignedValuePassesThroughZeroToTheOtherSign) {
  edit.SetValue(SMPTEEdit::kSignAlways, SAMPLE64(int64_t(5 * 1920)));
  ASSERT_EQ(Text(edit), "+00:00:00:05");
  // Home selects the hours, and each Right moves one field on, so three of them reach the frames.
  // Up and Down step the selected field.
  Keys({"Home", "Right", "Right", "Right"});
  const std::vector<std::string> texts = Keys({"Down", "Down", "Down", "Down", "Down", "Down"});
  EXPECT_EQ(texts, (std::vector<std::string>{"+00:00:00:04", "+00:00:00:03", "+00:00:00:02", "+00:00:00:01",
                                             "+00:00:00:00", "-00:00:00:01"}));
  // One frame below zero, in the finer unit that SignedPtu counts in. The sign is kept here and
  // not wrapped round to the end of the day.
  EXPECT_EQ(edit.SignedPtu(), -g_pTimeDomain->GetPtuPerFrame());
  // A step larger than the value crosses zero by what is left of it.
  edit.SetValue(SMPTEEdit::kSignAlways, SAMPLE64(int64_t(10 * 1920)));
  edit.SetSignMode(SMPTEEdit::kPositive);
  // Only two steps to the right, so the seconds are selected and a step is 25 frames: 10 - 25 =
  // -15, and back up -15 + 25 = 10.
  Keys({"Home", "Right", "Right"});
  EXPECT_EQ(Keys({"Down"}).back(), "-00:00:00:15");
  EXPECT_EQ(Keys({"Up"}).back(), "+00:00:00:10");
}

TEST_F(TimecodeField, ATypedFieldThatIsNoTimeIsMarkedAndNotCommitted) {
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  edit.SetValidate(true);
  // Digits typed with a field selected go into that field. The impossible 75 minutes stay visible
  // and marked, so that they can be corrected.
  EXPECT_EQ(Keys({"Home", "Right", "7", "5"}).back(), "00:75:00:00 invalid");
  EXPECT_EQ(edit.selectedText().toStdString(), "75");  // the minutes
  Keys({"Return"});
  // Return doesn't commit an invalid entry; the value committed stays the one from before the
  // typing.
  EXPECT_EQ(edit.GetCommittedValue(), SAMPLE64(int64_t(0)));
  // Midnight is not a time of the day; the last frame before it is.
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  edit.SetValidate(true);
  EXPECT_EQ(Keys({"2", "4", "0", "0", "0", "0", "0", "0"}).back(), "24:00:00:00 invalid");
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  edit.SetValidate(true);
  EXPECT_EQ(Keys({"2", "3", "5", "9", "5", "9", "2", "4", "Return"}).back(), "23:59:59:24");
  // A time past midday is not "before" the minimum of 0.
  EXPECT_EQ(edit.GetCommittedValue().ToFrame().GetValue(), 25 * 86400 - 1);
  // The minimum is one second. An entry of 0 is a valid time, so Return doesn't refuse it but
  // raises it to the minimum.
  edit.SetMinimum(SAMPLE64(int64_t(48000)));
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  Keys({"Return"});
  EXPECT_EQ(edit.GetCommittedValue(), SAMPLE64(int64_t(48000)));
}

TEST_F(TimecodeField, DropFrameLabelsTheCountSkipsAreRefused) {
  // The rate has to be changed before the value is set, because the field formats and checks its
  // text by the global domain. The fixture's guard puts the rate back.
  g_pTimeDomain->SetFRC(kFrc2997DF);
  edit.SetValue(SMPTEEdit::kSignNever, SAMPLE64(int64_t(0)));
  edit.SetValidate(true);
  // Drop frame counting leaves out the labels 00 and 01 at the start of every minute not divisible
  // by ten. After 00;00;59;29 therefore comes 00;01;00;02, the label accepted below.
  EXPECT_EQ(Keys({"1", "0", "0", "0", "0"}).back(), "00;01;00;00 invalid");
  EXPECT_EQ(Keys({"End", "1", "0", "0", "0", "2"}).back(), "00;01;00;02");
}

TEST(TimecodePrompt, AMinusMakesASignedRelativeTimeEndToEnd) {
  DomainGuard domain;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  CTimeCodeDlg dialog(SAMPLE64(int64_t(0)), QStringLiteral("Locate to:-"));
  dialog.OnInitDialog();
  SMPTEEdit* edit = dialog.Edit();
  edit->setFocus();
  // The minus is typed before the digits and stays in front while they shift in, so "100" ends up
  // as one second back.
  QTest::keyClick(edit, '-');
  for (char c : std::string("100")) QTest::keyClick(edit, c);
  EXPECT_EQ(edit->text().toStdString(), "-00:00:01:00");
  dialog.OnOK();
  EXPECT_TRUE(dialog.IsRelative());
  EXPECT_EQ(dialog.SignedPtu(), -kPtuPerSecond);
  // Applied to a position the relative time moves back, across midnight too.
  EXPECT_EQ(CTimeCodeDlg::ApplyTo(SAMPLE64(int64_t(480000)), dialog.SignedPtu(), true), SAMPLE64(int64_t(432000)));
  // 24000 samples are half a second, so one second back lands half a second before midnight. Half
  // a second is 12.5 frames, shown as frame 12.
  EXPECT_EQ(CTimeCodeDlg::ApplyTo(SAMPLE64(int64_t(24000)), dialog.SignedPtu(), true).ToString(),
            std::u16string(u"23:59:59:12"));
  // Adding the dialog's time directly has to give the same place as ApplyTo: 480000 - 48000 =
  // 432000.
  EXPECT_EQ(SAMPLE64(int64_t(480000)) + dialog.Time(), SAMPLE64(int64_t(432000)));
  SetGlobalUI(nullptr);
}

/// A locator strip of 400 x 300 over a new project, with the skins the program draws.
class LocatorStrip : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    g_skinsSettings.displaySkin = 1;
    // On a strip 400 wide this makes thumbnails of 122 pixels and three columns, so slots 0 to 2,
    // which the test uses, lie in the first row.
    g_globalSetupSettings.sizeOfLocators = 305;
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->SetName(u"Locators");
    ASSERT_TRUE(engine->NewProject(info));
    strip.SetEditEngine(engine.get());
    // The strip asks for the time when it needs it, so it sees the current value of the member and
    // not a copy taken here.
    strip.SetTimeSource([this] { return now; });
    // A plain coloured picture of the size asked for stands in for a video frame, so no video has
    // to be opened or decoded.
    strip.SetThumbnailSource([](const SAMPLE64&, int w, int h, PixelImage& picture) {
      picture = PixelImage(w, h);
      picture.Fill(0xFF2080C0u);
      return true;
    });
    frame.resize(400, 300);
    win.AddChildWindow(&strip);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 400, 300}));
    // The strip is created inside the window's widget, which exists only after the Create call
    // above has succeeded.
    ASSERT_TRUE(strip.Create(win.Widget(), false, true));
    strip.MoveWindow(DRect{0, 0, 400, 300});
    ASSERT_TRUE(win.CreateCustomSurfaces());
  }
  // Takes things down in the reverse order: the strip leaves the window before it is destroyed,
  // the textures go after the windows, and the engine after the strip that was given a plain
  // pointer to it.
  void TearDown() override {
    win.RemoveAllChildWindows();
    strip.DestroyWindow();
    // Qt takes a deleted child widget off its parent's list, so a parent won't delete it a second
    // time.
    delete win.Widget();
    ReleasePictureTextures();
    engine.reset();
    SetGlobalUI(nullptr);
    SetGuixFolderOverride(nullptr);
  }
  QPoint SlotPoint(int index) const {
    const DRect r = strip.Layout().SlotRect(index);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  // Counts in the project's own list and not in the strip's slots, which shows whether a click or
  // drag really changed the project. A locator that meets both conditions still counts once.
  int VideoLocators() {
    int n = 0;
    SortedTreeBase::Position at;
    const auto locators = engine->GetLocators();
    for (Ptr<Locator> l = locators->GetFirst(at); at; l = locators->GetNext(at)) n += l->GetKind() == 1 || std::string(l->GetClassName()) == "VideoLocator";
    return n;
  }
  LogCapture log;
  HeadlessUI ui;
  std::unique_ptr<EditEngine> engine;
  SAMPLE64 now{int64_t(96000)};
  // The window is built with these services, so they have to be declared before it.
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CVideoLocatorDialog strip;
};

TEST_F(LocatorStrip, ClicksStoreAndLocateAndDragsMoveOrDeleteLocators) {
  // The clicks and drags below use slots 1 and 2, so at least three must be laid out; the captured
  // log is printed if they are not.
  ASSERT_GT(strip.Layout().count, 2) << log.Text();
  ActionRecorder recorder({8, 133});
  // A click on an empty slot stores the play position there.
  QTest::mouseClick(strip.Widget(), Qt::LeftButton, {}, SlotPoint(1));
  ASSERT_TRUE(strip.SlotLocator(1));
  EXPECT_EQ(strip.SlotLocator(1)->GetTime(), now);
  EXPECT_EQ(std::u16string(strip.SlotLocator(1)->GetName()), u"Video Locator #1");
  EXPECT_EQ(VideoLocators(), 1);
  // A click on it locates there, a double click also plays; the release after it is not a click.
  QTest::mouseClick(strip.Widget(), Qt::LeftButton, {}, SlotPoint(1));
  QTest::mouseDClick(strip.Widget(), Qt::LeftButton, {}, SlotPoint(1));
  // The recorder was already listening during the first click, so exactly two entries also prove
  // that storing a locator posted neither action and that the double click added just one.
  ASSERT_EQ(recorder.posted.size(), 2u);
  // Only the id at the start is compared, because a parameter can follow it.
  EXPECT_EQ(recorder.posted[0].substr(0, 3), "133");
  EXPECT_EQ(recorder.posted[1].substr(0, 1), "8");
  // Dragged onto slot 2 it moves; dropped onto itself nothing changes.
  strip.OnLButtonDown(SlotPoint(1).x(), SlotPoint(1).y());
  // The first move, 40 pixels from the press, turns the press into a drag; the second carries the
  // locator to its new slot. The handlers are called directly, so no real mouse events are
  // involved.
  strip.OnMouseMove(SlotPoint(1).x() + 40, SlotPoint(1).y(), true);
  ASSERT_TRUE(strip.IsDragging());
  strip.OnMouseMove(SlotPoint(2).x(), SlotPoint(2).y(), true);
  strip.OnButtonUp(SlotPoint(2).x(), SlotPoint(2).y(), false);
  EXPECT_FALSE(strip.SlotLocator(1));
  ASSERT_TRUE(strip.SlotLocator(2));
  // Still one locator: the drag moved the existing one and did not store a copy.
  EXPECT_EQ(VideoLocators(), 1);
  // Dragged out onto the delete area it goes.
  strip.OnLButtonDown(SlotPoint(2).x(), SlotPoint(2).y());
  strip.OnMouseMove(SlotPoint(2).x(), SlotPoint(2).y() + 40, true);
  // This point lies 5 pixels from the right edge of the 400 pixel strip. Reaching it only switches
  // to deleting; the locator goes when the button is released there.
  strip.OnMouseMove(395, 150, true);
  EXPECT_TRUE(strip.IsLoseMode());
  strip.OnButtonUp(395, 150, false);
  EXPECT_FALSE(strip.SlotLocator(2));
  EXPECT_EQ(VideoLocators(), 0);
  // The store action, with the strip hidden, adds a locator without a slot; reading the
  // project's locators back numbers them into the slots.
  strip.AddVideoLocator(SAMPLE64(int64_t(4800)));
  EXPECT_FALSE(strip.SlotLocator(0));
  EXPECT_EQ(VideoLocators(), 1);
  strip.RefreshLocators(true, false);
  EXPECT_TRUE(strip.SlotLocator(0));
  // A single locator fits on the first page, so there is nothing for the end button to scroll to.
  EXPECT_FALSE(strip.IsEndEnabled());
}

}  // namespace

namespace {

TEST(TimecodePanel, ZoomDragsEditModeButtonsAndMetersFollowTheParts) {
  SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
  g_skinsSettings.displaySkin = 1;
  HeadlessUI ui;
  SetGlobalUI(&ui);
  auto engine = std::make_unique<EditEngine>();
  Ptr<VProjectInfo> info(new VProjectInfo());
  info->SetName(u"Meters");
  ASSERT_TRUE(engine->NewProject(info));
  // Starts a project a second time, now with the twelve audio tracks that the meter count below is
  // checked against.
  engine->NewProject(true, 12);
  HeadlessTrackView view;
  view.SetVisibleWindow(SAMPLE64(int64_t(0)), SAMPLE64(int64_t(480000)));
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CVideoTimeCodeDialog panel;
  panel.SetEditEngine(engine.get());
  panel.SetTrackView(&view);
  int mode = 2;
  // The source reads the variable through a reference each time it is asked, so the panel holds no
  // mode of its own here.
  panel.SetEditingModeSource([&mode] { return mode; });
  frame.resize(600, 120);
  win.AddChildWindow(&panel);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 600, 120}));
  ASSERT_TRUE(panel.Create(win.Widget(), false, true));
  panel.MoveWindow(DRect{0, 0, 600, 120});
  ASSERT_TRUE(win.CreateCustomSurfaces());
  // Twelve audio tracks and a video track: eight meters, none for the picture.
  EXPECT_EQ(panel.MeterCount(), 8);
  {
    // The inner scope ends the registration for 162 before the rest of the test goes on.
    ActionRecorder recorder({162});
    panel.OnControlCommand(CVideoTimeCodeDialog::kEditClipsId);  // already in mode 2
    EXPECT_TRUE(recorder.posted.empty());
    // Another mode than the current one posts its action. The panel leaves the change itself to
    // whoever handles that action.
    panel.OnControlCommand(CVideoTimeCodeDialog::kEditSyncId);
    EXPECT_EQ(recorder.posted, (std::vector<std::string>{"162"}));
  }
  // Up to screen y 25 the span is a tenth; pressed at y 25 nothing divides by zero.
  panel.OnZoomPress(525);
  panel.OnZoomMove(25);
  EXPECT_NEAR(view.GetVisibleLength().GetSamples(), 48000, 1);
  panel.OnZoomRelease();
  // A new press starts from the span now visible, so the tenth is taken of 48000 and gives 4800.
  panel.OnZoomPress(25);
  panel.OnZoomMove(10);
  EXPECT_NEAR(view.GetVisibleLength().GetSamples(), 4800, 1);
  panel.OnZoomRelease();
  EXPECT_FALSE(panel.IsZoomPressed());
  // The time under the picture changes in the drawing callback's own pass, as the
  // picture does, not later at the panels' timer (which left it up to 250 ms behind).
  {
    Ptr<VAVEngine> sound(new DirectSoundAudioEngine(true));
    SetTheAudioEngine(sound);
    CDDText* field = panel.FindText(CVideoTimeCodeDialog::kTimeTextId);
    ASSERT_NE(field, nullptr);
    for (const int64_t frames : {int64_t(40), int64_t(41), int64_t(63)}) {
      const SAMPLE64 at{FRAME(int32_t(frames))};
      // No event loop runs between this call and the check, so a text that waited for a timer
      // would still show the previous time.
      panel.UpdateAtTime(at.GetSamples());
      EXPECT_EQ(field->GetText(), at.ToString()) << frames;
    }
    // The global reference is dropped before the shutdown, so nothing can reach the engine through
    // it while it closes.
    SetTheAudioEngine(Ptr<VAVEngine>());
    sound->Shutdown();
  }
  // The same order as in the locator strip's TearDown: detach, destroy the panel, delete the
  // widget, release the textures, and only then let the engine go.
  win.RemoveAllChildWindows();
  panel.DestroyWindow();
  delete win.Widget();
  ReleasePictureTextures();
  engine.reset();
  SetGlobalUI(nullptr);
  SetGuixFolderOverride(nullptr);
}

}  // namespace
