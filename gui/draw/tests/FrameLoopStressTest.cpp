#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gui/draw/CDXWin.h"
#include "gui/draw/tests/FrameLoopFakes.h"

// The frame loop runs on the timer's thread at 60 Hz while this thread (the GUI thread's
// part) adds, moves and removes children, makes their surfaces again, registers and
// removes popups and finally stops the loop: every frame pass holds the child list, the
// present holds the device, and stopping waits for the running call.
TEST(FrameLoopStress, LoopAndGuiThreadShareChildrenAndPopups) {
  FakeDDWinView view;
  view.client = DRect{0, 0, 320, 200};
  view.screen = DRect{0, 0, 640, 400};
  auto win = std::make_unique<CDXWin>();
  win->SetView(&view);
  win->SetWindowedChild(DRect{0, 0, 320, 200});
  constexpr int kChildren = 8;
  std::vector<std::unique_ptr<JournalChild>> children;
  for (int i = 0; i < kChildren; ++i) {
    children.push_back(std::make_unique<JournalChild>(i, 0xFF000000u | (0x1F1F1Fu * i), nullptr, nullptr));
    children.back()->MoveWindow(DRect{i * 20, 0, i * 20 + 20, 20});
    win->AddChildWindow(children.back().get());
  }
  ASSERT_EQ(win->OnCreate(), 0);
  const auto waitFor = [](auto condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return view.updates.load() >= 5; })) << "the loop never presented";

  std::vector<DSurface> popups(4);
  for (DSurface& s : popups) ASSERT_TRUE(s.CreateSurface(8, 8, kOffscreen));
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
    JournalChild& child = *children[round % kChildren];
    switch (round % 6) {
      case 0: win->RemoveChildWindow(&child); break;
      case 1: win->AddChildWindow(&child); break;
      case 2: child.MoveWindow(DRect{round % 300, 10, round % 300 + 20, 30}); break;
      case 3: win->SetSurfaceToBlitToFront(DRect{0, 0, 8, 8}, DRect{0, 0, 8, 8}, popups[round % 4], nullptr); break;
      case 4: win->RemovePopupWindow(popups[(round / 6) % 4]); break;
      case 5:
        if (round % 60 == 5) {
          for (auto& c : children) win->AddChildWindow(c.get());
          win->CreateCustomSurfaces();
        }
        child.SetHasWindow(round % 12 != 5);
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const int before = view.updates.load();
  ASSERT_TRUE(waitFor([&] { return view.updates.load() > before; })) << "the loop stopped during the churn";
  win->StopDrawThread();
  EXPECT_FALSE(win->IsLoopArmed());
  EXPECT_TRUE(view.Failures().empty());
  win.reset();
}
