#include "gui/draw/CustomEditField.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <vector>

#include "runtime/HeadlessUI.h"

namespace {

/// The warnings the field gave while it lives.
class WarningsSeen {
 public:
  WarningsSeen() { SetGlobalUI(&m_ui); }
  ~WarningsSeen() { SetGlobalUI(nullptr); }
  std::vector<std::u16string> Warnings() const {
    std::vector<std::u16string> w;
    for (const auto& line : m_ui.Transcript())
      if (line.starts_with(u"warning: ")) w.push_back(line.substr(9));
    return w;
  }

 private:
  HeadlessUI m_ui;
};

struct Recorder : CustomEditListener {
  std::vector<std::string> events;
  void OnEditFocus(int id) override { events.push_back("focus " + std::to_string(id)); }
  void OnEditCommit(int id) override { events.push_back("commit " + std::to_string(id)); }
  void OnEditReturn(int id) override { events.push_back("return " + std::to_string(id)); }
  void OnEditEscape(int id) override { events.push_back("escape " + std::to_string(id)); }
};

/// A shown field with the focus.
struct Shown {
  explicit Shown(int mode) : field(mode) {
    field.resize(80, 20);
    field.show();
    QApplication::setActiveWindow(&field);
    field.setFocus();
  }
  CustomEditField field;
};

}  // namespace

// Steps of a real field set up with 0 to 10 and 5.0.
TEST(CustomEditField, StepsARealValueWithinItsRange) {
  Shown s(CustomEditField::kReal);
  CustomEditField& f = s.field;
  f.SetupReal(0, 10, 5.0);
  EXPECT_EQ(f.text(), "5.0");
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* text;
  } const steps[] = {
      {Qt::Key_Up, Qt::NoModifier, "5.1"},       {Qt::Key_Up, Qt::ShiftModifier, "6.1"},
      {Qt::Key_Down, Qt::NoModifier, "6.0"},     {Qt::Key_Up, Qt::ShiftModifier, "7.0"},
      {Qt::Key_Up, Qt::ShiftModifier, "8.0"},    {Qt::Key_Up, Qt::ShiftModifier, "9.0"},
      {Qt::Key_Up, Qt::ShiftModifier, "10.0"},   {Qt::Key_Up, Qt::NoModifier, "10.0"},
  };
  for (const Step& step : steps) {
    QTest::keyClick(&f, step.key, step.modifiers);
    EXPECT_EQ(f.text().toStdString(), step.text);
  }
  EXPECT_DOUBLE_EQ(f.CommittedValue(), 10.0);
  EXPECT_EQ(f.property(CustomEditField::kNumericProperty).toInt(), CustomEditField::kNumericMark);
}

// Typing: what each mode refuses, and the warning it gives.
TEST(CustomEditField, RefusesCharactersAsTheyAreTyped) {
  struct Case {
    const char* what;
    int mode;
    double minimum, maximum;
    const char* start;
    const char* typed;
    const char* text;
    std::vector<std::u16string> warnings;
  } const cases[] = {
      {"a second decimal point", CustomEditField::kReal, 0, 10, "", "1.2.5", "1.25", {u"Decimal place already entered"}},
      {"a minus where nothing is below 0", CustomEditField::kInteger, 0, 100, "", "-5", "5", {u"Invalid Character - Typed"}},
      {"a minus where the range allows it", CustomEditField::kInteger, -100, 100, "", "-5", "-5", {}},
      {"a letter in a number", CustomEditField::kInteger, 0, 100, "", "1x2", "12", {u"Invalid Character x Typed"}},
      {"a minus after the first place", CustomEditField::kReal, -10, 10, "", "1-", "1", {u"Invalid Character - Typed"}},
      {"a plus where nothing is above 0", CustomEditField::kInteger, -100, -1, "", "+", "", {u"Invalid Character + Typed"}},
  };
  for (const Case& c : cases) {
    WarningsSeen seen;
    Shown s(c.mode);
    s.field.SetRange(c.minimum, c.maximum);
    s.field.setText(c.start);
    QTest::keyClicks(&s.field, c.typed);
    EXPECT_EQ(s.field.text().toStdString(), c.text) << c.what;
    EXPECT_EQ(seen.Warnings(), c.warnings) << c.what;
  }
}

TEST(CustomEditField, TextModeRefusesItsForbiddenCharacters) {
  WarningsSeen seen;
  Shown s(CustomEditField::kText);
  s.field.SetForbiddenCharacters("/:");
  QTest::keyClicks(&s.field, "a/b:c");
  EXPECT_EQ(s.field.text(), "abc");
  EXPECT_EQ(seen.Warnings(), (std::vector<std::u16string>{u"Invalid Character / Typed", u"Invalid Character : Typed"}));
  QTest::keyClick(&s.field, Qt::Key_Up);  // no effect in text mode
  EXPECT_EQ(s.field.text(), "abc");
}

TEST(CustomEditField, EscapeRevertsAndAValueOutOfRangeIsNotTaken) {
  Recorder listener;
  Shown s(CustomEditField::kInteger);
  CustomEditField& f = s.field;
  f.SetListener(&listener, 7);
  f.SetupInteger(0, 40, 0, 100);
  f.selectAll();
  QTest::keyClicks(&f, "75");
  QTest::keyClick(&f, Qt::Key_Escape);
  EXPECT_EQ(f.text(), "40");

  f.selectAll();
  QTest::keyClicks(&f, "250");
  QTest::keyClick(&f, Qt::Key_Return);
  EXPECT_EQ(f.text(), "40");  // above the maximum: the previous value is written back
  f.selectAll();
  QTest::keyClicks(&f, "60");
  QTest::keyClick(&f, Qt::Key_Return);
  EXPECT_EQ(f.text(), "60");
  EXPECT_DOUBLE_EQ(f.CommittedValue(), 60);
  EXPECT_EQ(listener.events, (std::vector<std::string>{"commit 7", "escape 7", "commit 7", "return 7", "commit 7",
                                                       "return 7"}));
}

TEST(CustomEditField, AStepMessageStepsTheField) {
  Shown s(CustomEditField::kInteger);
  s.field.SetupInteger(1, 10, 0, 100);
  s.field.PostSteps(-3);
  QApplication::processEvents();
  EXPECT_EQ(s.field.text(), "7");
  s.field.PostSteps(2);
  QApplication::processEvents();
  EXPECT_EQ(s.field.text(), "9");
  QTest::keyClick(&s.field, Qt::Key_Up, Qt::ShiftModifier);  // Shift: 10 to the exponent
  EXPECT_EQ(s.field.text(), "19");
}

TEST(CustomEditField, FocusCodesGoToTheirSink) {
  std::vector<int> codes;
  CustomEditField::SetFocusCodeSink([&codes](int code) { codes.push_back(code); });
  QWidget window;
  auto* field = new CustomEditField(CustomEditField::kInteger, &window);
  auto* other = new QLineEdit(&window);
  other->move(0, 30);
  window.show();
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->SetFocusCodes(12, 3);
  field->setFocus();
  other->setFocus();
  field->setFocus();
  CustomEditField::SetFocusCodeSink(nullptr);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[codes.size() - 2], 3);
  EXPECT_EQ(codes.back(), 12);
}

TEST(CustomEditField, FormatsByMode) {
  CustomEditField real(CustomEditField::kReal);
  real.SetValue(2.34567, false);
  EXPECT_EQ(real.text(), "2.3");
  real.SetDecimals(3);
  real.SetValue(2.34567, false);
  EXPECT_EQ(real.text(), "2.346");
  CustomEditField integer(CustomEditField::kInteger);
  integer.SetValue(-7.9, false);
  EXPECT_EQ(integer.text(), "-7");
  EXPECT_FALSE(integer.property(CustomEditField::kNumericProperty).isValid() == false);
  CustomEditField text(CustomEditField::kText);
  EXPECT_FALSE(text.property(CustomEditField::kNumericProperty).isValid());
}
