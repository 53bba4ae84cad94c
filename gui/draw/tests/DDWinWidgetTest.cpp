#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimerEvent>
#include <QWidget>

#include <thread>

#include "base/tests/LogCapture.h"
#include "gui/draw/AppMessages.h"
#include "gui/draw/CDXWin.h"
#include "gui/draw/DDWinWidget.h"
#include "gui/draw/VirtualKeys.h"
#include "gui/draw/WindowTimers.h"
#include "gui/draw/testing/GuiTest.h"
#include "gui/draw/tests/FrameLoopFakes.h"
#include "platform/WinUser.h"

namespace {

/// Records the application messages and timer ticks it receives.
class Receiver : public QWidget {
 public:
  Receiver() : timers(this) {}
  std::vector<std::tuple<uint32_t, uintptr_t, intptr_t, bool>> messages;
  std::vector<uint32_t> ticks;
  WindowTimers timers;

 protected:
  bool event(QEvent* e) override {
    if (const uint32_t id = AppMessageOf(e)) {
      auto* m = static_cast<AppMessageEvent*>(e);
      messages.emplace_back(id, m->WParam(), m->LParam(), QThread::currentThread() == qApp->thread());
      return true;
    }
    return QWidget::event(e);
  }
  void timerEvent(QTimerEvent* e) override {
    if (const uint32_t id = timers.IdOf(e)) ticks.push_back(id);
  }
};

}  // namespace

TEST(MessageShim, MessagesPostedFromAnyThreadArriveOnTheGuiThreadWithTheirValues) {
  Receiver r;
  EXPECT_EQ(AppMessageType(kMsgSetUpChildWindows), AppMessageType(0x800A));
  EXPECT_NE(AppMessageType(0x8009), AppMessageType(0x800A));
  std::thread worker([&] { PostAppMessage(&r, kMsgSetUpChildWindows, 1, 0); });
  worker.join();
  PostAppMessage(&r, 1100, 7, -3);
  EXPECT_FALSE(PostAppMessage(nullptr, 1100, 0, 0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.messages.size() == 2; }, 10000));
  ASSERT_EQ(r.messages.size(), 2u);
  EXPECT_EQ(r.messages[0], std::make_tuple(uint32_t{0x800A}, uintptr_t{1}, intptr_t{0}, true));
  EXPECT_EQ(r.messages[1], std::make_tuple(uint32_t{1100}, uintptr_t{7}, intptr_t{-3}, true));
}

TEST(MessageShim, WindowTimersTickByTheirIds) {
  Receiver r;
  EXPECT_FALSE(r.timers.SetTimer(0, 10));
  ASSERT_TRUE(r.timers.SetTimer(1010, 5));
  ASSERT_TRUE(r.timers.SetTimer(999, 5));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return std::count(r.ticks.begin(), r.ticks.end(), 1010u) >= 2 && std::count(r.ticks.begin(), r.ticks.end(), 999u) >= 2;
  }, 10000));
  EXPECT_TRUE(r.timers.KillTimer(999));
  EXPECT_FALSE(r.timers.KillTimer(999));
  EXPECT_FALSE(r.timers.IsActive(999));
  r.ticks.clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::count(r.ticks.begin(), r.ticks.end(), 1010u) >= 2; }, 10000));
  EXPECT_EQ(std::count(r.ticks.begin(), r.ticks.end(), 999u), 0);
  r.timers.KillAll();
  EXPECT_FALSE(r.timers.IsActive(1010));
}

TEST(MessageShim, QtKeysMapToVirtualKeysAndBack) {
  struct Case {
    int qt, vk;
  } cases[] = {{Qt::Key_A, 'A'},           {Qt::Key_Z, 'Z'},
               {Qt::Key_0, '0'},           {Qt::Key_F1, win::VK_F1},
               {Qt::Key_F12, 0x7B},        {Qt::Key_Return, win::VK_RETURN},
               {Qt::Key_Escape, win::VK_ESCAPE}, {Qt::Key_Space, win::VK_SPACE},
               {Qt::Key_Left, win::VK_LEFT},     {Qt::Key_PageDown, win::VK_NEXT},
               {Qt::Key_Delete, win::VK_DELETE}, {Qt::Key_Comma, 0xBC},
               {Qt::Key_Period, 0xBE},     {Qt::Key_Control, win::VK_CONTROL},
               {Qt::Key_Alt, win::VK_MENU}};
  for (const Case& c : cases) {
    EXPECT_EQ(VirtualKeyFromQt(c.qt), c.vk) << std::hex << c.qt;
    EXPECT_EQ(QtKeyFromVirtualKey(c.vk), c.qt) << std::hex << c.vk;
  }
  EXPECT_EQ(VirtualKeyFromQt(Qt::Key_Less), 0xBC);  // the shifted comma is the same key
  EXPECT_EQ(QtKeyFromVirtualKey(static_cast<signed char>(0xBE)), Qt::Key_Period);  // a key code as a signed char
  EXPECT_EQ(VirtualKeyFromQt(Qt::Key_unknown), 0);
}

// The widget shows the presented frame, and the children, which paint nothing, let it
// show through.
TEST(DDWinWidget, ShowsTheFrameThroughItsChildren) {
  FakeLoopServices services;
  QWidget frame;
  frame.resize(400, 200);
  CDXWin win(services);
  std::vector<std::string> journal;
  std::mutex journalLock;
  JournalChild a(0, 0xFFE02020, &journal, &journalLock), b(1, 0xFF2040E0, &journal, &journalLock);
  {
    LogCapture log;
    EXPECT_FALSE(a.Create(nullptr, false, false));
    EXPECT_TRUE(log.Contains("VDDChildWin:Create - Invalid parameter passed in"));
  }
  win.AddChildWindow(&a);
  win.AddChildWindow(&b);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 400, 200}));
  ASSERT_NE(win.Widget(), nullptr);
  ASSERT_TRUE(a.Create(win.Widget(), false, false));
  ASSERT_TRUE(b.Create(win.Widget(), true, false));
  EXPECT_EQ(a.Widget()->geometry(), QRect(0, 0, 100, 100));  // until moved
  a.MoveWindow(DRect{10, 10, 110, 60});
  b.MoveWindow(DRect{100, 40, 200, 90});  // the popup lies over the first child
  EXPECT_EQ(a.Widget()->geometry(), QRect(10, 10, 100, 50));
  EXPECT_EQ(win.FindChildWindow(b.Widget()), &b);
  ASSERT_TRUE(win.CreateCustomSurfaces());
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  GuiTestClock().AdvanceMilliseconds(16);
  win.DrawerProcess();  // draws
  GuiTestClock().AdvanceMilliseconds(16);
  win.DrawerProcess();  // shows it
  auto* widget = static_cast<DDWinWidget*>(win.Widget());
  ASSERT_TRUE(QTest::qWaitFor([&] { return widget->PostedUpdates() >= 1; }, 10000));
  QCoreApplication::processEvents();
  const QImage picture = frame.grab().toImage();
  EXPECT_EQ(picture.pixel(20, 20) & 0xFFFFFF, 0xE02020u);
  EXPECT_EQ(picture.pixel(150, 80) & 0xFFFFFF, 0x2040E0u);
  EXPECT_EQ(picture.pixel(105, 45) & 0xFFFFFF, 0x2040E0u);  // the later slot draws over
  EXPECT_EQ(picture.pixel(300, 150) & 0xFFFFFF, 0u);
  // A destroyed child window is skipped from then on.
  b.DestroyWindow();
  EXPECT_FALSE(b.HasWindow());
  {
    std::lock_guard<std::mutex> hold(journalLock);
    journal.clear();
  }
  GuiTestClock().AdvanceMilliseconds(16);
  win.DrawerProcess();
  EXPECT_EQ(journal, (std::vector<std::string>{"o0", "u0", "s0"}));
  a.DestroyWindow();
  delete win.Widget();
  EXPECT_FALSE(win.IsLoopArmed());
}

TEST(DDWinWidget, AltEnterSwitchesToAFullScreenWindowAndBack) {
  FakeLoopServices services;
  QWidget frame;
  frame.resize(300, 200);
  CDXWin win(services);
  ASSERT_TRUE(win.Create("display", &frame, DRect{0, 0, 300, 200}));
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QTest::keyClick(win.Widget(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_FALSE(win.IsWindowed());
  EXPECT_TRUE(win.Widget()->isWindow());
  EXPECT_TRUE(win.IsLoopArmed());
  QTest::keyClick(win.Widget(), Qt::Key_Return, Qt::AltModifier);
  EXPECT_TRUE(win.IsWindowed());
  EXPECT_EQ(win.Widget()->parentWidget(), &frame);
  EXPECT_EQ(win.Widget()->geometry(), QRect(0, 0, 300, 200));
  EXPECT_EQ(win.WindowArea(), (DRect{0, 0, 300, 200}));
  delete win.Widget();
}
