#include "gui/dialogs/HalvanLocator.h"

#include <gtest/gtest.h>

#include <QTest>

#include <fstream>

#include "gui/dialogs/tests/MachineWindowsTestSupport.h"
#include "gui/draw/CCoolButton.h"
#include "platform/WinUser.h"

namespace {

/// The keypad as it opens, driven by its buttons.
struct Keypad {
  explicit Keypad(int mode = 0, const std::u16string& history = u"") {
    HalvanLocator::ClearHistories();
    locator.SetMode(mode);
    locator.SetFrameRate(25, false);
    if (!history.empty()) locator.SetHistoryFile(history);
    opened = locator.PrepareDynamicDialog(nullptr);
    locator.show();
  }
  void Press(const std::string& keys) {
    for (const char k : keys) {
      int id = 0;
      if (k >= '0' && k <= '9') id = HalvanLocator::kDigitIds[k - '0'];
      else if (k == '+') id = HalvanLocator::kPlus;
      else if (k == '-') id = HalvanLocator::kMinus;
      else if (k == '<') id = HalvanLocator::kBackspace;
      else if (k == 'z') id = HalvanLocator::kDoubleZero;
      Click(id);
    }
  }
  void Click(int id) {
    QWidget* w = locator.GetControl(id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
  }
  std::string Text() const { return QString::fromStdU16String(locator.TimeText()).toStdString(); }
  QString HistoryButton(int n) const {
    return static_cast<CCoolButton*>(locator.GetControl(HalvanLocator::kFirstHistoryButton + n))->text();
  }

  MachineWindowsEnvironment environment;
  HalvanLocator locator;
  bool opened = false;
};

}  // namespace

// Digits shift in from the right, separators stay; the oldest fall off the left.
TEST(HalvanLocator, DigitsShiftIntoThePattern) {
  struct Case {
    const char* keys;
    const char* text;
    bool valid;
  } const cases[] = {
      {"", "00:00:00:00", true},
      {"1234", "00:00:12:34", false},      // 34 frames at 25 fps
      {"1224", "00:00:12:24", true},
      {"123456789012", "56:78:90:12", false},
      {"25000000", "25:00:00:00", false},  // hours
      {"00600000", "00:60:00:00", false},  // minutes
      {"23595924", "23:59:59:24", true},
      {"12z", "00:00:12:00", true},        // the double zero
      {"1224<", "00:00:01:22", true},      // backspace shifts right
      {"<<<", "00:00:00:00", true},
  };
  for (const Case& c : cases) {
    Keypad k;
    ASSERT_TRUE(k.opened);
    k.Press(c.keys);
    EXPECT_EQ(k.Text(), c.text) << c.keys;
    EXPECT_EQ(k.locator.IsValid(), c.valid) << c.keys;
    EXPECT_EQ(k.locator.TypedTime().IsDefined(), c.valid) << c.keys;
  }
}

// The keyboard types too, whatever has the focus: digits, the keypad, Backspace.
TEST(HalvanLocator, KeysTypeWhateverHasTheFocus) {
  Keypad k;
  QTest::keyClick(&k.locator, Qt::Key_1);
  QTest::keyClick(&k.locator, Qt::Key_2, Qt::KeypadModifier);
  QTest::keyClick(&k.locator, Qt::Key_3);
  QTest::keyClick(&k.locator, Qt::Key_Backspace);
  EXPECT_EQ(k.Text(), "00:00:00:12");
  EXPECT_TRUE(k.locator.ProcessKey(win::VK_NUMPAD0 + 4));
  EXPECT_FALSE(k.locator.ProcessKey('A'));
  EXPECT_EQ(k.Text(), "00:00:01:24");
}

// OK refuses an impossible time with "Time is invalid" and stays; a good one closes
// and goes to the front of the history.
TEST(HalvanLocator, OkRefusesAnInvalidTime) {
  Keypad k;
  k.Press("25000000");
  k.Click(CMFCGuixDialog::kIdOk);
  EXPECT_TRUE(k.locator.isVisible());
  ASSERT_FALSE(k.environment.Seen().Warnings().empty());
  EXPECT_EQ(k.environment.Seen().Warnings().back(), u"Time is invalid");
  k.Press("00001000");
  k.Click(CMFCGuixDialog::kIdOk);
  EXPECT_FALSE(k.locator.isVisible());
  EXPECT_EQ(k.locator.result(), CMFCGuixDialog::kIdOk);
  SAMPLE64 expected;
  expected.SetHMSF(0, 0, 10, 0, 0, 0);
  EXPECT_EQ(k.locator.GetSelectedTime(), expected);
  EXPECT_EQ(HalvanLocator::LocateHistory()[0].time, expected);
}

// Signs: mode 1 starts relative and "+"; in mode 2 a second minus makes the time
// absolute again; minus gives zero minus the time.
TEST(HalvanLocator, SignedTimes) {
  SAMPLE64 ten;
  ten.SetHMSF(0, 0, 10, 0, 0, 0);
  {
    Keypad k(1);
    EXPECT_EQ(k.locator.SignText(), u"+");
    EXPECT_TRUE(k.locator.IsRelative());
  }
  {
    Keypad k(2);
    k.Press("--1000");
    EXPECT_FALSE(k.locator.IsRelative());
    EXPECT_EQ(k.locator.SignText(), u"");
    EXPECT_EQ(k.locator.TypedTime(), ten);
  }
  Keypad k(2);
  k.Press("-1000");
  EXPECT_EQ(k.locator.TypedTime(), SAMPLE64(int64_t(0)) - ten);
  k.Click(CMFCGuixDialog::kIdOk);
  EXPECT_TRUE(k.locator.IsSelectedRelative());
}

// After OK with a relative time, the newest history button shows it signed.
TEST(HalvanLocator, HistoryButtonsShowSignedRelativeTimes) {
  MachineWindowsEnvironment environment;
  HalvanLocator::ClearHistories();
  {
    HalvanLocator first;
    first.SetMode(2);
    ASSERT_TRUE(first.PrepareDynamicDialog(nullptr));
    first.show();
    first.PressMinus();
    for (const int d : {1, 0, 0, 0}) first.EnterDigit(d);
    first.OnOK();
  }
  HalvanLocator second;
  ASSERT_TRUE(second.PrepareDynamicDialog(nullptr));
  EXPECT_EQ(static_cast<CCoolButton*>(second.GetControl(2000))->text(), "-00:00:10:00");
  EXPECT_EQ(static_cast<CCoolButton*>(second.GetControl(2001))->text(), "00:00:00:00");
}

// A history file's frame counts fill the buttons; a button picks its time.
TEST(HalvanLocator, HistoryFileFillsTheButtons) {
  MachineWindowsEnvironment environment;
  ScopedTempFolder folder{"orvix-locate"};
  {
    std::ofstream out(folder / "history.txt", std::ios::binary);
    out << "250 500\t x\n750\n";
  }
  Keypad k(0, NativeToProgramPath((folder / "history.txt").string()));
  EXPECT_EQ(k.HistoryButton(0), "00:00:10:00");
  EXPECT_EQ(k.HistoryButton(1), "00:00:20:00");
  EXPECT_EQ(k.HistoryButton(2), "00:00:00:00");  // "x" is no count
  EXPECT_EQ(k.HistoryButton(3), "00:00:00:00");  // only the first line counts
  k.Click(2001);
  EXPECT_FALSE(k.locator.isVisible());
  EXPECT_EQ(k.locator.GetSelectedTime(), SAMPLE64(FRAME(500)));

  Keypad missing(0, NativeToProgramPath((folder / "none.txt").string()));
  EXPECT_EQ(missing.HistoryButton(0), "00:00:00:00");
}
