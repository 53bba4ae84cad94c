/*
 * Exercises CCoolDialog through a small dialog built from a template: saving and restoring its
 * window rectangle, its caption, the buttons it turns into bitmap buttons, its keys and its
 * layout. The settings are the shared state, so each test that builds a dialog first creates a
 * ScopedConfigFolder. Mind the two rectangle orders: WindowRectangle takes top, left, bottom,
 * right, while QRect takes x, y, width, height.
 */
#include "gui/draw/CCoolDialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QSignalSpy>
#include <QTest>

#include "gui/draw/CCoolButton.h"
#include "gui/draw/WidgetTree.h"
#include "runtime/ConfigSection.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// The four numbers after the text are x, y, width and height in dialog units. Controls 1003 and
// 1004 are the two push buttons that must stay unwrapped, each for a different reason.
constexpr ControlTemplate kControls[] = {
    {ControlKind::Label, 1000, "Label", 7, 7, 100, 8},
    {ControlKind::GroupBox, 1001, "Group", 7, 20, 100, 30},
    {ControlKind::CheckBox, 1002, "Check", 14, 30, 60, 10},
    {ControlKind::DefPushButton, 1, "OK", 120, 7, 50, 14},
    {ControlKind::PushButton, 2, "Cancel", 120, 24, 50, 14},
    {ControlKind::PushButton, 1003, "Own look", 120, 41, 50, 14},
    {ControlKind::PushButton, 1004, "No tab", 120, 58, 50, 14, kControlNoTabStop},
};
constexpr DialogTemplate kTestTemplate{"IDD_COOL_TEST", "Cool test", 180, 80, "Tahoma", 8, kControls};

class TestDialog : public CCoolDialog {
 public:
  explicit TestDialog(QWidget* parent = nullptr) : CCoolDialog(kTestTemplate, parent) {
    // This property marks the button as one the dialog draws itself; it has to be set before the
    // dialog is shown and its buttons are wrapped.
    FindControl(this, 1003)->setProperty("bound", true);
  }
  // Call this before show(), which is when the saved rectangle is applied.
  void KeepSize(const QString& key, bool position, bool size) {
    m_sizeKey = key;
    m_keepPosition = position;
    m_keepSize = size;
  }
  void KeepOpen() { m_keepOpen = true; }
};

WindowRectangle R(int top, int left, int bottom, int right) { return WindowRectangle{top, left, bottom, right}; }

}  // namespace

// Saved rectangles are moved inside the desktop with a 25-pixel margin, keeping their size.
TEST(CCoolDialog, KeepsARestoredRectangleInsideTheDesktop) {
  // The limits are 25 from each edge, so right ends at 1920 - 25 = 1895 and bottom at 1080 - 25 =
  // 1055. A rectangle 400 wide that lies too far right therefore starts at 1495, and one with top
  // -40 moves down by 65, taking its bottom from 260 to 325.
  struct Case {
    const char* what;
    WindowRectangle saved, expected;
  } const cases[] = {
      {"inside: unchanged", R(100, 100, 400, 500), R(100, 100, 400, 500)},
      {"above the top", R(-40, 100, 260, 500), R(25, 100, 325, 500)},
      {"wholly right of the screen", R(100, 2000, 400, 2400), R(100, 1495, 400, 1895)},
      {"below the bottom", R(1100, 100, 1300, 500), R(855, 100, 1055, 500)},
      {"left of the screen", R(100, -300, 400, 100), R(100, 25, 400, 425)},
  };
  for (const Case& c : cases) {
    const WindowRectangle r = CCoolDialog::KeepInsideDesktop(c.saved, QRect(0, 0, 1920, 1080), QSize(1920, 1080));
    EXPECT_EQ(r, c.expected) << c.what;
    EXPECT_EQ(r.Height(), c.saved.Height()) << c.what;
  }
}

TEST(CCoolDialog, ParsesOnlyFourNumbers) {
  WindowRectangle r;
  EXPECT_TRUE(CCoolDialog::ParseWindowRectangle("10,20,300,400", r));
  EXPECT_EQ(r, R(10, 20, 300, 400));
  // An empty field is not read as zero, and a fifth number is refused, not dropped. The lone dash
  // is the default these tests pass when they read the setting.
  for (const char* bad : {"-", "", "1,2,3", "1,2,3,4,5", "a,b,c,d", "1,2,,4"}) {
    EXPECT_FALSE(CCoolDialog::ParseWindowRectangle(bad, r)) << bad;
  }
  EXPECT_EQ(CCoolDialog::FormatWindowRectangle(R(-5, 7, 300, 400)), "-5,7,300,400");
}

// The window rectangle goes to "Window Sizes" under the dialog's key when it closes and
// comes back when the dialog opens again.
TEST(CCoolDialog, StoresAndRestoresItsWindowRectangleThroughTheSettings) {
  ScopedConfigFolder config;
  {
    TestDialog dialog;
    dialog.KeepSize("Cool test", true, true);
    dialog.show();
    dialog.setGeometry(140, 120, 500, 300);
    dialog.hide();
  }
  // Stored as top, left, bottom, right: 120 + 300 gives the bottom 420 and 140 + 500 the right
  // 640.
  EXPECT_EQ(ConfigSection(u"Window Sizes").String(u"Cool test", u"-"), u"120,140,420,640");
  TestDialog again;
  again.KeepSize("Cool test", true, true);
  again.show();
  EXPECT_EQ(again.geometry(), QRect(140, 120, 500, 300));

  // Keep position only: the template's size at the saved corner.
  TestDialog positionOnly;
  positionOnly.KeepSize("Cool test", true, false);
  // Taken before show(), while the dialog still has its template size.
  const QSize templateSize = positionOnly.size();
  positionOnly.show();
  EXPECT_EQ(positionOnly.geometry(), QRect(QPoint(140, 120), templateSize));

  // A damaged value is ignored: the window opens where one without a key opens.
  ConfigSection(u"Window Sizes").WriteString(u"Cool test", u"12,abc");
  // The dialog without a key supplies the expected geometry, so the test assumes no fixed opening
  // position.
  TestDialog damaged, plain;
  damaged.KeepSize("Cool test", true, true);
  damaged.show();
  plain.show();
  EXPECT_EQ(damaged.geometry(), plain.geometry());
}

TEST(CCoolDialog, TheDefaultSizeKeyNeverRestoresButStillSaves) {
  ScopedConfigFolder config;
  ConfigSection(u"Window Sizes").WriteString(u"Default size", u"100,100,400,500");
  TestDialog dialog;
  dialog.KeepSize(CCoolDialog::kDefaultSizeKey, true, true);
  dialog.show();
  // This is the stored value as a QRect: width 500 - 100 and height 400 - 100.
  EXPECT_NE(dialog.geometry(), QRect(100, 100, 400, 300));
  dialog.setGeometry(50, 60, 520, 320);
  dialog.hide();
  // The dialog still exists here, so hiding it is enough to save. Bottom is 60 + 320 and right is
  // 50 + 520.
  EXPECT_EQ(ConfigSection(u"Window Sizes").String(u"Default size", u"-"), u"60,50,380,570");
}

TEST(CCoolDialog, RemovesTheCaptionUnlessTheSettingsKeepIt) {
  ScopedConfigFolder config;
  {
    TestDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  }
  // Despite the setting's name, the value 1 keeps the caption; without a stored value it is
  // removed.
  ConfigSection(u"Skins").WriteInt(u"removeTitleBar", 1);
  TestDialog dialog;
  dialog.show();
  EXPECT_FALSE(dialog.windowFlags() & Qt::FramelessWindowHint);
}

// Only plain push buttons with a tab stop that the dialog does not draw itself become
// bitmap buttons.
TEST(CCoolDialog, WrapsOnlyPlainPushButtons) {
  ScopedConfigFolder config;
  TestDialog dialog;
  dialog.show();
  QStringList wrapped;
  for (const CCoolButton* b : dialog.CoolButtons()) wrapped << b->text();
  // The own-look button drops out through its property and the last one through its missing tab
  // stop.
  EXPECT_EQ(wrapped, (QStringList{"OK", "Cancel"}));
  EXPECT_TRUE(qobject_cast<QGroupBox*>(dialog.Control(1001)));
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dialog.Control(1002)));
  auto* ok = dialog.FindCoolButton(QStringLiteral("OK"));
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->HasBitmaps());
  EXPECT_EQ(ok->textColour, 0u);
  // The button left out is still a CCoolButton object, which the cast relies on; it just has no
  // bitmaps.
  EXPECT_FALSE(static_cast<CCoolButton*>(dialog.Control(1003))->HasBitmaps());
  EXPECT_TRUE(dialog.HasSkin());
}

TEST(CCoolDialog, KeptOpenReturnAndEscapeLeaveItOpen) {
  ScopedConfigFolder config;
  TestDialog dialog;
  dialog.KeepOpen();
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QSignalSpy finished(&dialog, &QDialog::finished);
  QTest::keyClick(dialog.Control(1), Qt::Key_Return);
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(finished.count(), 0);

  // The counter-check: without KeepOpen the same Escape closes the dialog, so the key does reach
  // it.
  TestDialog normal;
  normal.show();
  QTest::keyClick(&normal, Qt::Key_Escape);
  EXPECT_FALSE(normal.isVisible());
}

TEST(CCoolDialog, HidesControlsAndNamesUnknownIds) {
  ScopedConfigFolder config;
  TestDialog dialog;
  dialog.HideControl(1000);
  // The dialog is never shown, so isVisible() would be false for every control; isHidden() tells
  // the explicit hiding apart.
  EXPECT_TRUE(dialog.Control(1000)->isHidden());
  EXPECT_FALSE(dialog.Control(1000)->isEnabled());
  dialog.HideControl(4242);  // logged, nothing else
  EXPECT_TRUE(CCoolDialog::SetTextIfChanged(dialog.Control(1000), "New"));
  EXPECT_FALSE(CCoolDialog::SetTextIfChanged(dialog.Control(1000), "New"));
  // Returns true only because HideControl disabled this control above; the second call finds
  // nothing to change.
  EXPECT_TRUE(CCoolDialog::EnableIfChanged(dialog.Control(1000), true));
  EXPECT_FALSE(CCoolDialog::EnableIfChanged(dialog.Control(1000), true));
}

// Dialog units become pixels through the font that draws the dialog.
TEST(DialogTemplate, PlacesControlsInDialogUnitsOfItsFont) {
  ScopedConfigFolder config;
  TestDialog dialog;
  const DialogBaseUnits u = dialog.BaseUnits();
  // Only lower bounds, because the exact units depend on the font found on the machine.
  EXPECT_GT(u.x, 3);
  EXPECT_GT(u.y, 8);
  EXPECT_EQ(dialog.size(), QSize(u.XToPixels(180), u.YToPixels(80)));
  EXPECT_EQ(dialog.Control(1)->geometry(), u.ToPixels(120, 7, 50, 14));
  EXPECT_EQ(ControlIdOf(dialog.Control(2)), 2);
  EXPECT_EQ(FindControl(&dialog, 77), nullptr);
}
