// A main window for the frame's command tests: the settings it is made under (user mode
// 1 without video, no caption bar or editing tool bar, the built skin), put back when
// the test ends, and the window itself at 1024x700 on a 1920x1200 desktop, shown and
// driven by the test's clock.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "gui/draw/Assets.h"
#include "gui/frame/CMainFrame.h"
#include "runtime/AppFolders.h"
#include "runtime/ConfigSections.h"
#include "runtime/tests/ConfigTestSupport.h"

namespace frame_test {

class FrameTestSettings {
 public:
  FrameTestSettings() : m_global(g_globalSetupSettings), m_editor(g_editorSettings), m_video(g_videoSettings) {
    SetGuixFolderOverride(NativeToProgramPath(std::string(BuiltAssetFolder()) + "/Guix").c_str());
    g_globalSetupSettings.userMode = 1;
    g_globalSetupSettings.inVideoMode = false;
    g_globalSetupSettings.viewCaptionBar = false;
    g_editorSettings.viewEditingToolBar = 0;
  }
  ~FrameTestSettings() {
    g_globalSetupSettings = m_global;
    g_editorSettings = m_editor;
    g_videoSettings = m_video;
    SetGuixFolderOverride(nullptr);
  }
  FrameTestSettings(const FrameTestSettings&) = delete;
  FrameTestSettings& operator=(const FrameTestSettings&) = delete;

 private:
  ScopedConfigFolder m_config;
  GlobalSetupSettings m_global;
  EditorSettings m_editor;
  VideoSettings m_video;
};

inline std::unique_ptr<CMainFrame> MakeTestFrame() {
  MainFrameOptions options;
  options.frameWidth = 1024;
  options.frameHeight = 700;
  auto frame = std::make_unique<CMainFrame>(QStringLiteral("Orvix ZET v2.0.2"), options);
  frame->SetDesktop(LayoutRect{0, 0, 1920, 1200});
  std::string refusal;
  EXPECT_TRUE(frame->Create(nullptr, &refusal)) << refusal;
  frame->SetClockDriven(true);
  frame->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
  return frame;
}

}  // namespace frame_test
