// The frame's commands of the tool windows, the permanent log and the MJPEG quality,
// bound on a router of their own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gui/dialogs/CActionHistory.h"
#include "gui/dialogs/CMacroToolbox.h"
#include "gui/draw/CommandRouter.h"
#include "gui/frame/ToolWindowCommands.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace {

// Binds the commands to a frame that is never shown, so a plain child widget would not count as
// visible and Shown() finds only children that are windows of their own. The frame is declared
// first and so destroyed last: windows parented to it go after the router and the map.
struct BoundCommands {
  QWidget frame;
  CommandRouter router;
  std::map<int, std::string> described;
  BoundCommands() {
    // The handler is moved into the router under the same id, so RunCommand(id) later reaches it
    // without going through this callback.
    BindToolWindowCommands(&frame, nullptr, router, [this](int id, std::string what, std::function<void()> handler) {
      described[id] = std::move(what);
      router.OnCommand(id, std::move(handler));
    });
  }
  // The state object is built afresh with the same values on each call, so a difference between
  // two calls for one id comes from the router.
  CmdUI Update(int id) {
    CmdUI ui(id, true, false);
    router.UpdateCommandUI(ui);
    return ui;
  }
  template <typename Window>
  std::vector<Window*> Shown() const {
    std::vector<Window*> shown;
    for (Window* w : frame.findChildren<Window*>())
      if (w->isVisible()) shown.push_back(w);
    return shown;
  }
};

}  // namespace

TEST(ToolWindowCommands, TheWindowsToggleAndAHiddenOneIsMadeAgain) {
  ScopedConfigFolder config;
  BoundCommands bound;
  for (const int id : {32826, 33927, 33928, 258, 276, 33900, 32810, 34256, 33937, 33938})
    EXPECT_EQ(bound.described.count(id), 1u) << id;
  ASSERT_TRUE(bound.router.RunCommand(276));
  ASSERT_EQ(bound.Shown<CActionHistory>().size(), 1u);
  EXPECT_TRUE(bound.Update(276).IsChecked());
  ASSERT_TRUE(bound.router.RunCommand(276));
  EXPECT_TRUE(bound.Shown<CActionHistory>().empty());
  EXPECT_FALSE(bound.Update(276).IsChecked());
  // A hidden toolbox is made again, not closed.
  ASSERT_TRUE(bound.router.RunCommand(258));
  // This must stop the test on failure, because front() below needs an element.
  ASSERT_EQ(bound.Shown<CMacroToolbox>().size(), 1u);
  // Hiding the window directly goes past the command, so the next run has to tell a hidden toolbox
  // from a shown one.
  bound.Shown<CMacroToolbox>().front()->hide();
  QApplication::processEvents();
  ASSERT_TRUE(bound.router.RunCommand(258));
  EXPECT_EQ(bound.Shown<CMacroToolbox>().size(), 1u);
  // findChildren also counts hidden widgets, so one result means the old toolbox is gone, not kept
  // beside the new one.
  EXPECT_EQ(bound.frame.findChildren<CMacroToolbox*>().size(), 1u);
  EXPECT_FALSE(bound.Update(33938).IsEnabled()) << "no VIR Uzuveva card";
  EXPECT_FALSE(bound.Update(33937).IsEnabled());
}

TEST(ToolWindowCommands, TheLogViewerIsStartedByPathAndTheQualityStaysWithin0To100) {
  ScopedConfigFolder config;
  ScopedTempFolder base{"orvix-frame-base"};
  // Taken before the base changes, because the last line of the test puts it back.
  const std::u16string previousBase = GetBaseFolder();
  // Drive B leads to the temporary folder, so the base "B:\" resolves there and the log's native
  // path can be compared below.
  plat::DriveTable::Get().SetMapping('B', base.Path().string());
  SetBaseDirectory(u"B:\\");
  HeadlessUI ui;
  SetGlobalUI(&ui);
  BoundCommands bound;
  std::string program, path;
  // The starter only records its arguments and reports success, so no viewer opens. It refers to
  // locals of this test and is taken out again once the command has run.
  SetDesktopViewerStarter([&](const std::string& p, const std::string& file) {
    program = p;
    path = file;
    return true;
  });
  ASSERT_TRUE(bound.router.RunCommand(32810));
  SetDesktopViewerStarter(nullptr);
  EXPECT_EQ(program, "/usr/bin/xdg-open");
  EXPECT_EQ(path, (base.Path() / "Debug" / "Permanent.log").string());
  g_videoSettings.videoRecordJpegQuality = 50;
  // The answer is queued first, because the command asks for it while it runs. RunCommand returns
  // true for the refused 150 too, so only the stored value tells the two cases apart.
  ui.PushAnswer(u"150");
  ASSERT_TRUE(bound.router.RunCommand(34256));
  EXPECT_EQ(g_videoSettings.videoRecordJpegQuality, 50) << "150 is refused";
  ui.PushAnswer(u"80");
  ASSERT_TRUE(bound.router.RunCommand(34256));
  EXPECT_EQ(g_videoSettings.videoRecordJpegQuality, 80);
  // Overwriting the value in memory means that the 80 read after loading can only come from the
  // saved settings.
  g_videoSettings.videoRecordJpegQuality = 0;
  LoadVideoConfig();
  EXPECT_EQ(g_videoSettings.videoRecordJpegQuality, 80) << "saved in the Video section";
  SetGlobalUI(nullptr);
  plat::DriveTable::Get().ClearMapping('B');
  SetBaseDirectory(previousBase.c_str());
}

TEST(ToolWindowCommands, TheOnScreenKeyboardIsTheFirstInstalledOneAndWithoutOneTheUserIsTold) {
  ScopedTempFolder folder{"orvix-keyboards"};
  // Three candidates: one that is never created, one that exists without execute permission, and
  // one that its owner may run.
  const std::string absent = (folder.Path() / "onboard").string();
  const std::string plain = (folder.Path() / "florence").string();
  const std::string installed = (folder.Path() / "matchbox-keyboard").string();
  std::ofstream(plain) << "#!/bin/sh\n";
  std::ofstream(installed) << "#!/bin/sh\n";
  std::filesystem::permissions(installed, std::filesystem::perms::owner_all);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  std::vector<std::string> started;
  SetDesktopViewerStarter([&](const std::string& program, const std::string& path) {
    // The separator makes an empty second argument visible: the expected entry ends in "|", so the
    // keyboard is started without a path.
    started.push_back(program + "|" + path);
    return true;
  });
  // A file that is not executable is not a keyboard.
  EXPECT_TRUE(StartOnScreenKeyboard({absent, plain, installed}));
  EXPECT_EQ(started, std::vector<std::string>{installed + "|"});
  EXPECT_TRUE(ui.Transcript().empty());
  EXPECT_FALSE(StartOnScreenKeyboard({absent, plain}));
  // Still the one start from the first call: the second list held nothing to run.
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(ui.Transcript(), std::vector<std::u16string>{
                                 u"warning: No on-screen keyboard is installed: install onboard, florence or "
                                 u"matchbox-keyboard"});
  // Now the program is found but its start fails, which gives a different warning, one that names
  // the program.
  SetDesktopViewerStarter([](const std::string&, const std::string&) { return false; });
  EXPECT_FALSE(StartOnScreenKeyboard({installed}));
  SetDesktopViewerStarter(nullptr);
  EXPECT_EQ(ui.Transcript().back(), u"warning: The on-screen keyboard " + plat::Utf8ToUtf16(installed) +
                                        u" could not be started");
  SetGlobalUI(nullptr);
}
