/*
 * Checks CCoolButton from three sides: which bitmap a DrawState selects, how many clicks mouse and
 * key events give, and which shape is cut from a bitmap's transparent colour. The bitmap choice
 * and the region are static calls that need no widget, while the click test works on a shown
 * button.
 */
#include "gui/draw/CCoolButton.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {
using B = CCoolButton::Bitmap;

// Marks all four bitmaps as present, so a case about a fallback clears one flag afterwards.
CCoolButton::DrawState State(bool pressed, bool latched, bool twoState, bool on, bool disabled = false) {
  CCoolButton::DrawState s;
  s.pressed = pressed;
  s.latched = latched;
  s.twoState = twoState;
  s.on = on;
  s.disabled = disabled;
  s.hasNormal = s.hasPressed = s.hasOffUp = s.hasOffDown = true;
  return s;
}
}  // namespace

TEST(CCoolButton, ChoosesTheBitmapOfItsState) {
  struct Case {
    const char* what;
    CCoolButton::DrawState state;
    B expected;
  };
  CCoolButton::DrawState neverPressed = State(true, false, false, false);
  neverPressed.neverShowPressed = true;
  CCoolButton::DrawState latchedNoPressed = State(false, true, false, false);
  latchedNoPressed.hasPressed = false;
  CCoolButton::DrawState offDownMissing = State(true, false, true, false);
  offDownMissing.hasOffDown = false;
  // Left at its defaults: the expected None relies on the bitmap flags starting as false.
  CCoolButton::DrawState nothing;
  // The order of precedence shows in the pairs: disabled beats pressed, and a one-state button
  // uses Normal although its on flag is false. A missing pressed bitmap falls back to the up
  // bitmap of the same state, Normal or OffUp.
  const Case cases[] = {
      {"one-state up", State(false, false, false, false), B::Normal},
      {"one-state pressed", State(true, false, false, false), B::Pressed},
      {"one-state latched", State(false, true, false, false), B::Pressed},
      {"never show pressed", neverPressed, B::Normal},
      {"latched without pressed bitmap", latchedNoPressed, B::Normal},
      {"disabled", State(true, false, false, false, true), B::Normal},
      {"two-state off up", State(false, false, true, false), B::OffUp},
      {"two-state off pressed", State(true, false, true, false), B::OffDown},
      {"two-state off pressed without off-down", offDownMissing, B::OffUp},
      {"two-state on up", State(false, false, true, true), B::Normal},
      {"two-state on latched", State(false, true, true, true), B::Pressed},
      {"no bitmaps at all", nothing, B::None},
  };
  for (const Case& c : cases) EXPECT_EQ(CCoolButton::ChooseBitmap(c.state), c.expected) << c.what;
}

TEST(CCoolButton, ADoubleClickIsTwoClicksAndTheSpaceBarNone) {
  CCoolButton button(QStringLiteral("Play"));
  button.resize(60, 20);
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QSignalSpy clicked(&button, &QAbstractButton::clicked);
  // What a double click delivers: press, release, double-click press, release.
  const QPoint at(10, 10);
  QTest::mouseClick(&button, Qt::LeftButton, {}, at);
  QTest::mouseDClick(&button, Qt::LeftButton, {}, at);
  QTest::mouseRelease(&button, Qt::LeftButton, {}, at);
  EXPECT_EQ(clicked.count(), 2);
  button.setFocus();
  // A plain QAbstractButton clicks on the space bar, so a count that stays at 2 shows that this
  // class ignores the key.
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(clicked.count(), 2);
}

// Corners of the transparent colour let clicks through: they are cut from the shape.
TEST(CCoolButton, CutsItsShapeFromTransparentPixels) {
  QImage bitmap(10, 6, QImage::Format_RGB32);
  bitmap.fill(QColor(10, 200, 10));
  bitmap.setPixel(0, 0, qRgb(255, 0, 255));
  // With a 10 by 6 bitmap this is the last pixel, so both ends of the scan are covered.
  bitmap.setPixel(9, 5, qRgb(255, 0, 255));
  QRegion region;
  EXPECT_TRUE(CGUIFunctionality::RegionFromBitmap(region, bitmap, 0xFF00FF, 0, 0, 10, 6));
  EXPECT_FALSE(region.contains(QPoint(0, 0)));
  EXPECT_FALSE(region.contains(QPoint(9, 5)));
  EXPECT_TRUE(region.contains(QPoint(1, 0)));
  EXPECT_TRUE(region.contains(QPoint(5, 3)));

  // A skin without black pixels gives no region and still counts as loaded.
  QRegion none;
  EXPECT_FALSE(CGUIFunctionality::RegionFromBitmap(none, bitmap, 0x000000, 0, 0, 10, 6));
  // Although the call returns false, the region is filled with the whole rectangle.
  EXPECT_EQ(none, QRegion(0, 0, 10, 6));

  CCoolButton button;
  // The button has the bitmap's size, so mask coordinates equal bitmap pixels.
  button.resize(10, 6);
  button.SetBitmap(bitmap, 0xFF00FF);
  EXPECT_FALSE(button.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(button.mask().contains(QPoint(4, 4)));
}
