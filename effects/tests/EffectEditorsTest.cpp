// The effects manager's windows: the plug-in editors and the insert window it opens
// through the editor factory the user interface installs, and the overlay mirror's
// geometry; the offline processes' own editors through the same factory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "actions/ActionPrototypes.h"
#include "actions/GenericActionArguments.h"
#include "effects/EffectEditorFactory.h"
#include "base/SafeLibrary.h"
#include "effects/EffectsRig.h"
#include "effects/OfflineEffects.h"
#include "effects/OfflineProcess.h"
#include "effects/OverlayMirror.h"
#include "platform/tests/ScopedTempFolder.h"

namespace {

/// The windows the factory made, as the manager drives them.
struct WindowLog {
  std::atomic<int> made{0}, destroyed{0}, shows{0}, hides{0}, mirrors{0}, repaints{0};
};

class LoggedWindow : public EffectEditorWindow {
 public:
  LoggedWindow(WindowLog& log, uint32_t handle) : m_log(log), m_handle(handle) {}
  bool Create(HWND) override { return true; }
  void Destroy() override { ++m_log.destroyed; }
  void Show(int32_t command) override {
    m_shown = command != 0;
    ++(command != 0 ? m_log.shows : m_log.hides);
  }
  HWND GetWindowHandle() override { return HWND(m_handle); }
  bool IsShown() override { return m_shown; }

 private:
  WindowLog& m_log;
  uint32_t m_handle;
  bool m_shown = false;
};

/// The user interface's side of the manager, as a log: it only counts what it is asked.
class LoggedFactory : public EffectEditorFactory {
 public:
  HWND GetParentWindow(int32_t) override { return HWND(7); }
  EffectEditorWindow* CreateEditor(const Ptr<Effect>&, HWND) override {
    ++log.made;
    return new LoggedWindow(log, 100 + log.made.load());
  }
  EffectEditorWindow* CreateInsertDialog(int32_t type, int32_t index, HWND) override {
    ++log.made;
    insertType = type;
    insertIndex = index;
    return new LoggedWindow(log, 200 + log.made.load());
  }
  bool IsWindowShown(HWND window) override { return window == HWND(55); }
  void RepaintOverlay(HWND) override { ++log.repaints; }
  void MirrorOverlay(EffectEditorWindow&, HWND, const OverlayArea&) override { ++log.mirrors; }
  WindowLog log;
  std::atomic<int> insertType{-1}, insertIndex{-1};
};

Ptr<Action> EditorAction(int32_t id, int32_t first, int32_t second, int64_t third = 0) {
  Ptr<Action> a = CreateAction(id);
  a->GetArguments()->SetParam1(first);
  if (id == 266) a->GetArguments()->SetParam2(second != 0);
  else a->GetArguments()->SetParam2(second);
  if (id == 273) {
    a->GetArguments()->SetParam2(HWND(uint32_t(second)));
    a->GetArguments()->SetParam3(third);
  }
  return a;
}

TEST(EffectEditors, ShowingAnEditorTwiceMakesOneWindowAndHidingKeepsIt) {
  EffectsRig rig(256, 1, true, false);
  LoggedFactory factory;
  rig.effects->SetEditorFactory(&factory);
  // "params" has parameters but no editor of its own (the test plug-ins have none).
  ASSERT_TRUE(rig.Load("LADSPA:amp_mono", 5) || rig.Load("params", 5));
  const bool hasEditor = rig.effects->FindEffect(5)->HasEditor();
  if (!hasEditor) GTEST_SKIP() << "no plug-in with an editor (the LADSPA SDK's amp is not installed)";
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(266, 5, 1)));
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(266, 5, 1)));
  EXPECT_EQ(factory.log.made.load(), 1);
  EXPECT_EQ(factory.log.shows.load(), 2);
  EXPECT_EQ(rig.effects->GetEditorCount(), 1u);
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(266, 5, 0)));
  EXPECT_EQ(factory.log.hides.load(), 1);
  EXPECT_EQ(rig.effects->GetEditorCount(), 1u);
  // An unknown effect gets no window; destroying lets the window go.
  EXPECT_FALSE(rig.dispatcher.Dispatch(EditorAction(266, 77, 1)));
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(267, 5, 0)));
  EXPECT_EQ(factory.log.destroyed.load(), 1);
  EXPECT_EQ(rig.effects->GetEditorCount(), 0u);

  // The insert window: a second one replaces the first.
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(268, 0, 3)));
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(268, 1, 4)));
  EXPECT_EQ(factory.insertType.load(), 1);
  EXPECT_EQ(factory.insertIndex.load(), 4);
  EXPECT_EQ(factory.log.destroyed.load(), 2);

  // The overlay: a new area repaints the shown overlay, the same area does not; the
  // 100 ms tick mirrors only while the editor is on show.
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(266, 5, 1)));
  const int64_t area = (int64_t(10) << 48) | (int64_t(20) << 32) | (int64_t(300) << 16) | 0x8000 | 200;
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(273, 5, 55, area)));
  EXPECT_TRUE(rig.dispatcher.Dispatch(EditorAction(273, 5, 55, area)));
  EXPECT_EQ(factory.log.repaints.load(), 1);
  EXPECT_EQ(rig.effects->GetOverlayArea(), (OverlayArea{10, 20, 310, 220, true}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (factory.log.mirrors.load() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(factory.log.mirrors.load(), 1);
  rig.dispatcher.Dispatch(EditorAction(266, 5, 0));
  const int mirrored = factory.log.mirrors.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(factory.log.mirrors.load(), mirrored);
  rig.effects->Shutdown();
  // The close lets every window go: the editor and the insert window.
  EXPECT_EQ(factory.log.destroyed.load(), 4);
}

TEST(EffectEditors, WithoutAFactoryNoWindowOpens) {
  EffectsRig rig(256, 1, true, false);
  ASSERT_TRUE(rig.Load("pass", 5));
  EXPECT_FALSE(rig.dispatcher.Dispatch(EditorAction(266, 5, 1)));
  EXPECT_FALSE(rig.dispatcher.Dispatch(EditorAction(268, 0, 1)));
  EXPECT_EQ(rig.effects->GetEditorCount(), 0u);
}

TEST(OverlayMirror, PlansTheCopyKeepingTheAspectCentred) {
  struct Case {
    const char* what;
    int32_t windowWidth, windowHeight, border, caption;
    OverlayArea area;
    int32_t overlayWidth, overlayHeight;
    MirrorRect source, destination;
  };
  const Case cases[] = {
      // All zeros: the whole client area, stretched into the overlay less its margins.
      {"whole", 160, 130, 5, 20, {}, 300, 200, {5, 25, 150, 100}, {6, 4, 288, 192}},
      // No-enlarge: a small editor keeps its size, centred.
      {"small", 150, 100, 0, 0, {0, 0, 0, 0, true}, 300, 200, {0, 0, 150, 100}, {75, 50, 150, 100}},
      // A part of the editor, shrunk to fit a narrow overlay.
      {"part", 400, 300, 0, 0, {10, 20, 110, 70, false}, 104, 104, {10, 20, 100, 50}, {4, 28, 96, 48}},
      // No-enlarge with a large editor still shrinks it.
      {"large", 600, 400, 0, 0, {0, 0, 0, 0, true}, 304, 204, {0, 0, 600, 400}, {5, 4, 294, 196}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const OverlayMirrorPlan plan =
        PlanOverlayMirror(c.windowWidth, c.windowHeight, c.border, c.caption, c.area, c.overlayWidth, c.overlayHeight);
    ASSERT_FALSE(plan.empty);
    EXPECT_EQ(plan.source, c.source);
    EXPECT_EQ(plan.destination, c.destination);
  }
  EXPECT_TRUE(PlanOverlayMirror(150, 100, 0, 0, {}, 6, 6).empty);
  const OverlayArea packed = OverlayArea::FromPacked((int64_t(0xFFFF) << 48) | (int64_t(3) << 32) | (int64_t(4) << 16) | 0xFFFF);
  EXPECT_EQ(packed, (OverlayArea{0xFFFF, 3, 0xFFFF + 4, 3 + 0x7FFF, true}));
}

}  // namespace

namespace {

/// An offline editor window that only says what it was told.
class LoggedOfflineFrame : public OfflineEditorFrame {
 public:
  uintptr_t GetNativeWindow() override { return 0x77; }
  void SetClientSize(int32_t, int32_t) override {}
  void Show(bool show) override { m_shown = show; }
  bool IsShown() override { return m_shown; }
  EditorPlacement GetPlacement() override { return EditorPlacement{true, 1, 2, 240, 120}; }
  void SetPlacement(const EditorPlacement&) override {}

 private:
  std::atomic<bool> m_shown{false};
};

class OfflineFrameFactory : public LoggedFactory {
 public:
  OfflineEditorFrame* CreateOfflineEditorFrame(const std::u16string&, HWND owner) override {
    ++frames;
    frameOwner = uint32_t(owner);
    return new LoggedOfflineFrame();
  }
  std::atomic<int> frames{0};
  std::atomic<uint32_t> frameOwner{0};
};

}  // namespace

// Action 285's operation 0 reaches the offline process's own editor through the factory the
// user interface installed into the manager, and the manager's short timer gives the editor
// its turns.
TEST(EffectEditors, TheOfflineActionShowsALibrarysEditorAndTheManagersTimerDrivesIt) {
  namespace fs = std::filesystem;
  ScopedTempFolder temp("orvix-offline-editor");
  const fs::path folder = temp.Path() / "Offline";
  fs::create_directories(folder);
  ::chmod(temp.Path().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  const fs::path library = folder / "editor.so";
  fs::copy_file(fs::path(ORVIX_SAMPLE_OFFLINE_DIR) / "orvix_sample_offline_editor.so", library);
  ::chmod(library.c_str(), 0644);
  ::setenv("SAMPLE_OFFLINE_NO_X", "1", 1);

  EffectsRig rig(256, 1, true, false);
  OfflineEffects& offline = rig.effects->GetOfflineEffects();
  offline.ScanLibraries(folder.string());
  auto action = [](int32_t operation) {
    Ptr<Action> a = CreateAction(285);
    a->GetArguments()->SetParam1(u"Gain Editor");
    a->GetArguments()->SetParam2(operation);
    return a;
  };
  // No factory installed: no editor.
  EXPECT_FALSE(rig.dispatcher.Dispatch(action(0)));
  OfflineFrameFactory factory;
  rig.effects->SetEditorFactory(&factory);
  ASSERT_TRUE(rig.dispatcher.Dispatch(action(0)));
  EXPECT_EQ(factory.frames.load(), 1);
  EXPECT_EQ(factory.frameOwner.load(), 7u);  // the factory's parent window
  const Ptr<OfflineProcess> process = offline.FindProcess(u"Gain Editor");
  ASSERT_TRUE(process);
  EXPECT_TRUE(process->IsEditorVisible());

  const auto library_ = pluginlib::Open(library.string(), {folder.string()});
  ASSERT_TRUE(library_);
  auto calls = reinterpret_cast<const char* (*)()>(library_->Symbol("sample_offline_calls"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::string(calls()).find("editor idle") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(std::string(calls()).find("editor idle"), std::string::npos) << calls();

  // Forgetting the process hides its editor first.
  EXPECT_TRUE(rig.dispatcher.Dispatch(action(4)));
  EXPECT_NE(std::string(calls()).find("editor hide"), std::string::npos) << calls();
  EXPECT_FALSE(process->IsEditorVisible());
  ::unsetenv("SAMPLE_OFFLINE_NO_X");
}
