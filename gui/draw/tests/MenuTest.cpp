// The drawn menu bar: keys (Alt, Alt+letter, arrows, Enter, Escape) and the mouse open,
// walk and choose its items; chosen commands go to the command router, disabled ones
// nowhere; a menu of too many items keeps 50; the picture of an open menu with a
// shortcut after a tab.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <vector>

#include "base/tests/LogCapture.h"
#include "gui/draw/Assets.h"
#include "gui/draw/CDDMenu.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/CPictureTexture.h"
#include "gui/draw/CommandRouter.h"
#include "gui/draw/PictureCheck.h"
#include "gui/draw/QtPixels.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"

namespace {

class DrawnMenu : public ::testing::Test {
 protected:
  void SetUp() override { Build(*MakeDemoMenu()); }
  void Build(const MenuResource& menu) {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    g_skinsSettings.displaySkin = 1;
    frame.setWindowTitle(QStringLiteral("Orvix ZET"));
    frame.resize(kWidth, kHeight);
    other = new QWidget(&frame);
    other->setObjectName(QStringLiteral("other"));
    other->setFocusPolicy(Qt::StrongFocus);
    other->setGeometry(0, 200, kWidth, 100);
    win.AddChildWindow(&bar);
    ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, kWidth, 200}));
    router.SetPostObserver([this](uint32_t message, int id) {
      (message == CommandRouter::kWmCommand ? commands : selections).push_back(id);
    });
    ASSERT_TRUE(bar.CreateMenuBar(u"menuBackground.bmp", menu, win.Widget(), &router, 0xFFD6D3CE, 0xFF0B77AF,
                                  0xFFB9D9EE, MakeLogicalFont("Tahoma", 13, 400), 0, 0));
    bar.MoveWindow(DRect{0, 0, kWidth, 30});
    ASSERT_TRUE(win.CreateCustomSurfaces());
    frame.show();
    QApplication::setActiveWindow(&frame);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    other->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    win.RemoveAllChildWindows();
    bar.DestroyWindow();
    delete win.Widget();
    ReleasePictureTextures();
    SetGuixFolderOverride(nullptr);
  }
  QWidget* Focus() {
    if (QWidget* w = QApplication::focusWidget()) return w;
    return &frame;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(Focus(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, key == Qt::Key_Alt ? Qt::NoModifier : modifiers);
    QApplication::sendEvent(Focus(), &release);
    QApplication::processEvents();
  }
  void AltLetter(Qt::Key letter) {
    QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QApplication::sendEvent(Focus(), &alt);
    Key(letter, Qt::AltModifier);
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    QApplication::sendEvent(Focus(), &altUp);
    QApplication::processEvents();
  }
  void Mouse(QWidget* widget, QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
  }
  CDDMenu& Sub(int i) { return *bar.ItemAt(i).submenu; }

  static constexpr int kWidth = 640, kHeight = 300;
  LogCapture log;
  FakeLoopServices services;
  QWidget frame;
  QWidget* other = nullptr;
  CDXWin win{services};
  CommandRouter router;
  CDDMenu bar;
  std::vector<int> commands, selections;
};

TEST_F(DrawnMenu, AltTakesTheFocusWithTheFirstItemAndGivesItBack) {
  ASSERT_EQ(QApplication::focusWidget(), other);
  Key(Qt::Key_Alt);
  EXPECT_TRUE(CDDMenu::IsFocused());
  EXPECT_EQ(bar.Selected(), 0);
  EXPECT_EQ(QApplication::focusWidget(), bar.Widget());
  Key(Qt::Key_Alt);
  EXPECT_FALSE(CDDMenu::IsFocused());
  EXPECT_EQ(bar.Selected(), -1);
  EXPECT_EQ(QApplication::focusWidget(), other);
  // Alt pressed with another key is no menu key.
  QKeyEvent alt(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  QApplication::sendEvent(other, &alt);
  Key(Qt::Key_1, Qt::AltModifier);
  QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
  QApplication::sendEvent(other, &altUp);
  EXPECT_FALSE(CDDMenu::IsFocused());
}

TEST_F(DrawnMenu, DownOpensTheSubmenuAndEnterChoosesTheExitCommand) {
  Key(Qt::Key_Alt);
  Key(Qt::Key_Down);
  EXPECT_EQ(bar.OpenItem(), 0);
  EXPECT_TRUE(Sub(0).Widget()->isVisible());
  EXPECT_EQ(Sub(0).Selected(), 0);
  // The popup paints its own picture in its own window, a child of the frame.
  EXPECT_NE(Sub(0).WindowPicture(), nullptr);
  EXPECT_EQ(Sub(0).Widget()->parentWidget(), &frame);
  Key(Qt::Key_Return);
  ASSERT_EQ(commands, std::vector<int>{ID_APP_EXIT});
  EXPECT_TRUE(log.Contains("Exit: The menu option exit has been chosen"));
  EXPECT_TRUE(log.Contains("CDDMenu::MenuChosen: 0 1"));
  EXPECT_FALSE(Sub(0).Widget()->isVisible());
  EXPECT_EQ(bar.OpenItem(), -1);
  EXPECT_EQ(win.PopupCount(), 0);
  EXPECT_EQ(QApplication::focusWidget(), other);
}

TEST_F(DrawnMenu, AltLetterOpensItsMenuAndTheArrowsStepOverSeparators) {
  AltLetter(Qt::Key_E);
  EXPECT_EQ(bar.OpenItem(), 1);
  CDDMenu& edit = Sub(1);
  EXPECT_EQ(edit.Selected(), 0);
  Key(Qt::Key_Down);
  EXPECT_EQ(edit.Selected(), 1);
  Key(Qt::Key_Down);  // over the separator
  EXPECT_EQ(edit.Selected(), 3);
  Key(Qt::Key_Up);
  EXPECT_EQ(edit.Selected(), 1);
  // The disabled item is drawn grey and choosing it posts nothing.
  EXPECT_EQ(edit.ItemAt(1).state & MF_GRAYED, MF_GRAYED);
  Key(Qt::Key_Return);
  EXPECT_TRUE(commands.empty());
  EXPECT_EQ(bar.OpenItem(), -1);
  // A letter in an open menu chooses its item.
  AltLetter(Qt::Key_E);
  Key(Qt::Key_S);
  EXPECT_EQ(commands, std::vector<int>{40103});
  EXPECT_NE(std::find(selections.begin(), selections.end(), 40101), selections.end());
}

TEST_F(DrawnMenu, TheCommandRouterDisablesAndChecksBeforeTheMenuDraws) {
  router.OnUpdate(40101, [](CmdUI& ui) { ui.Enable(false); });
  router.OnUpdate(40103, [](CmdUI& ui) { ui.SetCheck(false); });
  AltLetter(Qt::Key_E);
  EXPECT_EQ(Sub(1).ItemAt(0).state & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(Sub(1).ItemAt(3).state & MF_CHECKED, 0u);
  Key(Qt::Key_Return);
  EXPECT_TRUE(commands.empty());
}

TEST_F(DrawnMenu, AClickOpensAndChoosesAndAClickElsewhereCloses) {
  const DRect file = bar.ItemAt(0).rect;
  Mouse(bar.Widget(), QEvent::MouseButtonPress, QPoint(file.left + 5, 10));
  Mouse(bar.Widget(), QEvent::MouseButtonRelease, QPoint(file.left + 5, 10));
  EXPECT_EQ(bar.OpenItem(), 0);
  EXPECT_TRUE(CDDMenu::IsArmed());
  // Hovering over another item while armed opens its menu.
  const DRect view = bar.ItemAt(2).rect;
  Mouse(bar.Widget(), QEvent::MouseMove, QPoint(view.left + 5, 10));
  EXPECT_EQ(bar.OpenItem(), 2);
  EXPECT_FALSE(Sub(0).Widget()->isVisible());
  // A press outside every menu window closes them and gives that window the focus.
  Mouse(other, QEvent::MouseButtonPress, QPoint(10, 10));
  EXPECT_EQ(bar.OpenItem(), -1);
  EXPECT_FALSE(Sub(2).Widget()->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), other);
  // A click on a submenu's item chooses it.
  Mouse(bar.Widget(), QEvent::MouseButtonRelease, QPoint(view.left + 5, 10));
  const DRect zoom = Sub(2).ItemAt(1).rect;
  Mouse(Sub(2).Widget(), QEvent::MouseButtonRelease, QPoint(zoom.left + 10, zoom.top + 5));
  EXPECT_EQ(commands, std::vector<int>{40302});
}

TEST(DrawnMenuItems, AMenuOfSixtyItemsKeepsFifty) {
  LogCapture log;
  FakeLoopServices services;
  QWidget frame;
  CDXWin win{services};
  CommandRouter router;
  CDDMenu bar;
  win.AddChildWindow(&bar);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 640, 200}));
  ASSERT_TRUE(bar.CreateMenuBar(nullptr, *MakeDemoMenu(60), win.Widget(), &router, 0xFFD6D3CE, 0xFF0B77AF,
                                0xFFB9D9EE, MakeLogicalFont("Tahoma", 13, 400), 0, 0));
  bar.MoveWindow(DRect{0, 0, 640, 30});
  ASSERT_TRUE(win.CreateCustomSurfaces());
  EXPECT_EQ(bar.ItemAt(0).submenu->ItemCount(), 50);
  EXPECT_TRUE(log.Contains("CDDMenu::GetMenuDetails - (WARNING) Currently only only support 50 menu items.  There are 60."));
  win.RemoveAllChildWindows();
  bar.DestroyWindow();
  delete win.Widget();
}

TEST_F(DrawnMenu, AnOpenMenuShowsItsShortcutsFromFiveEighthsOfTheWidth) {
  AltLetter(Qt::Key_E);
  const CDDMenu& edit = Sub(1);
  const DRect undo = edit.ItemAt(0).rect;
  EXPECT_EQ(edit.ItemAt(0).text, u"&Undo");
  EXPECT_EQ(edit.ItemAt(0).shortcut, u"Ctrl+Z");
  win.DrawFrameNow();
  win.DrawFrameNow();
  // What the frame shows: the display window's picture with the popup's over it.
  const QImage picture = frame.grab(QRect(0, 0, kWidth, 200)).toImage().convertToFormat(QImage::Format_ARGB32);
  // The shortcut's ink starts at 5/8 of the item's width, none lies between the text's
  // end and there.
  const DRect r = edit.GetRect();
  const int from = r.left + undo.left + undo.Width() * 5 / 8;
  const auto inked = [&](int x0, int x1) {
    const int y0 = r.top + undo.top + 4, y1 = r.top + undo.bottom - 4;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (qRed(picture.pixel(x, y)) < 100) return true;
    return false;
  };
  EXPECT_TRUE(inked(from, from + 6));
  EXPECT_FALSE(inked(from - 20, from - 1));
  const PictureCheckResult check =
      CheckPicture(picture, ORVIX_TEST_DATA_DIR "/goldens/menu-edit-open.png",
                   GuiPictureFolder(QStringLiteral("gui_draw")), QStringLiteral("menu-edit-open"),
                   PictureTolerance{8, 0.005});
  EXPECT_TRUE(check.matches || check.rewritten) << check.message.toStdString();
}

}  // namespace

// A menu taller than the frame: kept inside it, scrolled by the wheel, a click on an
// arrow and the keys, and every item reached and chosen where it is drawn.
class TallDrawnMenu : public DrawnMenu {
 protected:
  void SetUp() override { Build(*MakeDemoMenu(20)); }
  void Wheel(QWidget* widget, const QPoint& at, int steps) {
    QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
  }
};

TEST_F(TallDrawnMenu, StaysInsideTheFrameScrollsAndChoosesItsLastItemByAClick) {
  const DRect fileItem = bar.ItemAt(0).rect;
  Mouse(bar.Widget(), QEvent::MouseButtonRelease, QPoint(fileItem.left + 5, 10));
  CDDMenu& file = Sub(0);
  ASSERT_TRUE(file.Widget()->isVisible());
  ASSERT_TRUE(file.IsScrollable());
  // Under the bar, down to the frame's bottom, in the frame's coordinates.
  const DRect r = file.GetRect();
  EXPECT_EQ(r.top, 30);
  EXPECT_EQ(r.bottom, kHeight);
  EXPECT_EQ(file.Widget()->geometry(), QRect(r.left, r.top, r.Width(), r.Height()));
  EXPECT_EQ(file.HitTest(DPoint{20, 5}), CDDMenu::kScrollUpHit);
  EXPECT_EQ(file.HitTest(DPoint{20, r.Height() - 5}), CDDMenu::kScrollDownHit);
  EXPECT_EQ(file.ScrollOffset(), 0);
  // The last item lies below the window until the wheel brings it in.
  const int last = file.ItemCount() - 1;
  EXPECT_GT(file.ItemWindowRect(last).bottom, r.Height());
  for (int i = 0; i < 10 && file.ItemWindowRect(last).bottom > r.Height() - CDDMenu::kScrollBand; ++i)
    Wheel(file.Widget(), QPoint(20, r.Height() / 2), -1);
  const DRect lastRect = file.ItemWindowRect(last);
  ASSERT_LE(lastRect.bottom, r.Height() - CDDMenu::kScrollBand);
  ASSERT_GE(lastRect.top, CDDMenu::kScrollBand);
  EXPECT_EQ(file.HitTest(DPoint{lastRect.left + 10, lastRect.top + 5}), last);
  // The window shows the last item's text where it takes the mouse: the picture the popup
  // paints has ink in that row.
  const QImage shown = frame.grab(QRect(r.left, r.top, r.Width(), r.Height())).toImage();
  bool ink = false;
  for (int x = lastRect.left + 20; x < lastRect.left + 60 && !ink; ++x)
    ink = qRed(shown.pixel(x, (lastRect.top + lastRect.bottom) / 2)) < 100;
  EXPECT_TRUE(ink);
  Mouse(file.Widget(), QEvent::MouseButtonRelease, QPoint(lastRect.left + 10, lastRect.top + 5));
  EXPECT_EQ(commands, std::vector<int>{40000 + last});
  // Open again: it starts at its first item; a click on the lower arrow scrolls a page,
  // the upper one back.
  Mouse(bar.Widget(), QEvent::MouseButtonRelease, QPoint(fileItem.left + 5, 10));
  EXPECT_EQ(file.ScrollOffset(), 0);
  Mouse(file.Widget(), QEvent::MouseButtonRelease, QPoint(20, r.Height() - 5));
  EXPECT_GT(file.ScrollOffset(), 0);
  Mouse(file.Widget(), QEvent::MouseButtonRelease, QPoint(20, 5));
  EXPECT_EQ(file.ScrollOffset(), 0);
  // The keys scroll the selected item into the window.
  Key(Qt::Key_Escape);
  Key(Qt::Key_Alt);
  Key(Qt::Key_Down);
  for (int i = 0; i < last; ++i) Key(Qt::Key_Down);
  EXPECT_EQ(file.Selected(), last);
  EXPECT_LE(file.ItemWindowRect(last).bottom, r.Height() - CDDMenu::kScrollBand);
  Key(Qt::Key_Return);
  EXPECT_EQ(commands, (std::vector<int>{40000 + last, 40000 + last}));
}

TEST_F(DrawnMenu, EveryMenuOpensInsideTheFrame) {
  for (int i = 0; i < bar.ItemCount(); ++i) {
    const DRect item = bar.ItemAt(i).rect;
    Mouse(bar.Widget(), QEvent::MouseButtonRelease, QPoint(item.left + 5, 10));
    const DRect r = Sub(i).GetRect();
    EXPECT_TRUE(r.left >= 0 && r.top >= 30 && r.right <= kWidth && r.bottom <= kHeight) << i;
    EXPECT_FALSE(Sub(i).IsScrollable()) << i;
    Key(Qt::Key_Escape);
  }
}
