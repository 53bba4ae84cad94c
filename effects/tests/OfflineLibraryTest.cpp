// Offline plug-in libraries: the scan of the offline folder over the project's sample
// gain libraries (the protected list, a name two libraries report, unsafe files), the
// process of a library forwarding to its plug-in, who stops a preview, and the
// plug-in's own editor in a window of the editor factory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/SafeLibrary.h"
#include "base/tests/LogCapture.h"
#include "effects/EffectEditorFactory.h"
#include "effects/OfflineEffects.h"
#include "effects/OfflineProcessDLL.h"
#include "platform/tests/ScopedTempFolder.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "runtime/RegistryProfile.h"

namespace {

namespace fs = std::filesystem;

/// An offline plug-in folder in a private folder.
class OfflineLibraryFolder {
 public:
  OfflineLibraryFolder() : root((m_temp / "Offline").string()) {
    ::chmod(m_temp.Path().c_str(), 0755);
    fs::create_directories(root);
    ::chmod(root.c_str(), 0755);
  }
  std::string Put(const std::string& library, const std::string& name, mode_t mode = 0644) const {
    const fs::path to = fs::path(root) / name;
    fs::copy_file(fs::path(ORVIX_SAMPLE_OFFLINE_DIR) / (library + ".so"), to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), mode);
    return to.string();
  }

 private:
  ScopedTempFolder m_temp{"orvix-offline-libs"};

 public:
  const std::string root;
};

/// The plug-in side of a loaded sample library: what it was asked, and its own stop.
struct SampleSide {
  explicit SampleSide(const std::string& path, const std::string& folder) : library(pluginlib::Open(path, {folder})) {}
  std::string Calls() const {
    auto calls = reinterpret_cast<const char* (*)()>(library->Symbol("sample_offline_calls"));
    return calls != nullptr ? calls() : "";
  }
  void Clear() const { reinterpret_cast<void (*)()>(library->Symbol("sample_offline_clear_calls"))(); }
  void RequestStop() const { reinterpret_cast<void (*)()>(library->Symbol("sample_offline_request_stop"))(); }
  void RequestProcess() const { reinterpret_cast<void (*)()>(library->Symbol("sample_offline_request_process"))(); }
  std::shared_ptr<pluginlib::Library> library;
};

/// The editor windows of a user interface as the process sees them: what they were
/// told, and what the "user" does to them.
struct EditorFrameLog {
  int made = 0, destroyed = 0;
  std::u16string title;
  HWND owner = HWND(0);
  int32_t width = 0, height = 0;
  std::vector<EditorPlacement> restored;
};

class LoggedEditorFrame : public OfflineEditorFrame {
 public:
  LoggedEditorFrame(EditorFrameLog& log, uintptr_t native) : m_log(log), m_native(native) {}
  ~LoggedEditorFrame() override { ++m_log.destroyed; }
  uintptr_t GetNativeWindow() override { return m_native; }
  void SetClientSize(int32_t width, int32_t height) override {
    m_log.width = width;
    m_log.height = height;
  }
  void Show(bool show) override { shown = show; }
  bool IsShown() override { return shown; }
  EditorPlacement GetPlacement() override { return placement; }
  void SetPlacement(const EditorPlacement& p) override {
    placement = p;
    m_log.restored.push_back(p);
  }
  bool shown = false;
  EditorPlacement placement{true, 40, 30, 240, 120};

 private:
  EditorFrameLog& m_log;
  uintptr_t m_native;
};

class LoggedFrameFactory : public EffectEditorFactory {
 public:
  HWND GetParentWindow(int32_t) override { return HWND(7); }
  EffectEditorWindow* CreateEditor(const Ptr<Effect>&, HWND) override { return nullptr; }
  EffectEditorWindow* CreateInsertDialog(int32_t, int32_t, HWND) override { return nullptr; }
  OfflineEditorFrame* CreateOfflineEditorFrame(const std::u16string& title, HWND owner) override {
    ++log.made;
    log.title = title;
    log.owner = owner;
    last = new LoggedEditorFrame(log, native);
    return last;
  }
  EditorFrameLog log;
  uintptr_t native = 0x5a5a;
  LoggedEditorFrame* last = nullptr;
};

int32_t OpenWindowField() { return StudioModel::Instance().GetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER); }

/// The sample editor library in a registry with the logged factory; no X server needed.
struct EditorRig {
  EditorRig() {
    ::setenv("SAMPLE_OFFLINE_NO_X", "1", 1);
    if (!StudioModel::Instance().IsStarted()) StudioModel::Instance().StartUp();
    StudioModel::Instance().SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, 0);
    path = folder.Put("orvix_sample_offline_editor", "editor.so");
    registry.SetEditorFactory(&factory);
    registry.ScanLibraries(folder.root);
  }
  ~EditorRig() { ::unsetenv("SAMPLE_OFFLINE_NO_X"); }
  OfflineLibraryFolder folder;
  std::string path;
  LoggedFrameFactory factory;
  OfflineEffects registry{nullptr};
};

}  // namespace

TEST(OfflineLibraries, TheEditorShowsInTheFactorysWindowAndComesBackWhereItWasHidden) {
  EditorRig rig;
  const Ptr<OfflineProcess> process = rig.registry.GetProcess(u"Gain Editor");
  ASSERT_TRUE(process);
  ASSERT_TRUE(process->HasEditor());
  const SampleSide side(rig.path, rig.folder.root);
  auto* dll = static_cast<OfflineProcessDLL*>(process.get());

  // The preview of a process with an editor is asked for from that editor only.
  EXPECT_FALSE(rig.registry.RunOperation(u"Gain Editor", 1));

  side.Clear();
  ASSERT_TRUE(rig.registry.RunOperation(u"Gain Editor", 0));
  EXPECT_EQ(rig.factory.log.made, 1);
  EXPECT_EQ(rig.factory.log.title, u"Gain Editor");
  EXPECT_EQ(rig.factory.log.owner, HWND(7));  // the factory's parent window owns it
  EXPECT_EQ(rig.factory.log.width, 240);      // the size the plug-in asks
  EXPECT_EQ(rig.factory.log.height, 120);
  EXPECT_TRUE(rig.factory.last->shown);
  EXPECT_TRUE(rig.factory.log.restored.empty());  // nothing saved yet
  EXPECT_TRUE(process->IsEditorVisible());
  EXPECT_EQ(OpenWindowField(), 9);
  EXPECT_NE(side.Calls().find("editor show"), std::string::npos) << side.Calls();
  // Showing again keeps the one window.
  EXPECT_TRUE(process->ShowEditor(HWND(7), true));
  EXPECT_EQ(rig.factory.log.made, 1);

  // Asked for again while its editor is on show, the process keeps its state.
  rig.registry.IdleEditors();
  EXPECT_NE(side.Calls().find("editor idle"), std::string::npos) << side.Calls();
  EXPECT_EQ(rig.registry.GetProcess(u"Gain Editor").get(), process.get());

  // The user moves it; hiding keeps where it stood, the next show puts it back.
  rig.factory.last->placement = EditorPlacement{true, 300, 200, 240, 120};
  EXPECT_FALSE(process->ShowEditor(HWND(0), false));
  EXPECT_EQ(rig.factory.log.destroyed, 1);
  EXPECT_FALSE(process->IsEditorVisible());
  EXPECT_EQ(OpenWindowField(), 0);
  EXPECT_NE(side.Calls().find("editor hide"), std::string::npos) << side.Calls();
  EXPECT_EQ(dll->GetSavedPlacement().x, 300);
  ASSERT_TRUE(rig.registry.RunOperation(u"Gain Editor", 0));
  ASSERT_EQ(rig.factory.log.restored.size(), 1u);
  EXPECT_EQ(rig.factory.log.restored[0].x, 300);
  EXPECT_EQ(rig.factory.log.restored[0].y, 200);

  // The user closes the window: the next turn hides the editor as the host would.
  side.Clear();
  rig.factory.last->placement = EditorPlacement{true, 310, 210, 240, 120};
  rig.factory.last->shown = false;
  rig.registry.IdleEditors();
  EXPECT_NE(side.Calls().find("editor hide"), std::string::npos) << side.Calls();
  EXPECT_EQ(OpenWindowField(), 0);
  EXPECT_EQ(dll->GetSavedPlacement().x, 310);
  EXPECT_EQ(rig.factory.log.destroyed, 2);

  // An editor window off the screen while another window holds the field stays; once
  // the field says the offline editor, the preview tick lets it go.
  ASSERT_TRUE(rig.registry.RunOperation(u"Gain Editor", 0));
  rig.factory.last->shown = false;
  StudioModel::Instance().SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, 3);
  side.Clear();
  process->UpdatePreviewSelection(SAMPLE64(int64_t(0)));
  EXPECT_EQ(side.Calls().find("editor hide"), std::string::npos) << side.Calls();
  StudioModel::Instance().SetIntParameter(studio::MT_SYSTEM, 0, studio::EDIT_FIELD_IDENTIFIER, 9);
  process->UpdatePreviewSelection(SAMPLE64(int64_t(0)));
  EXPECT_NE(side.Calls().find("editor hide"), std::string::npos) << side.Calls();
  EXPECT_EQ(OpenWindowField(), 0);
  EXPECT_EQ(rig.factory.log.destroyed, 3);

  // A render the plug-in asks for closes its editor after; forgetting the process
  // closes it too.
  ASSERT_TRUE(rig.registry.RunOperation(u"Gain Editor", 0));
  side.Clear();
  side.RequestProcess();
  EXPECT_NE(side.Calls().find("editor hide"), std::string::npos) << side.Calls();
  EXPECT_FALSE(process->IsEditorVisible());
  ASSERT_TRUE(rig.registry.RunOperation(u"Gain Editor", 0));
  side.Clear();
  EXPECT_TRUE(rig.registry.RunOperation(u"Gain Editor", 4));
  const std::string calls = side.Calls();
  ASSERT_NE(calls.find("editor hide"), std::string::npos) << calls;
  EXPECT_LT(calls.find("editor hide"), calls.find("release"));  // let go of the window first
  EXPECT_EQ(OpenWindowField(), 0);
  EXPECT_EQ(rig.factory.log.made, rig.factory.log.destroyed);
  EXPECT_FALSE(rig.registry.FindProcess(u"Gain Editor"));
}

TEST(OfflineLibraries, AnEditorThatCannotBeShownLeavesNoWindowAndNoOpenField) {
  struct Case {
    const char* what;
    bool factory;
    uintptr_t native;
    int made;
  };
  const Case cases[] = {
      {"no editor factory", false, 0x5a5a, 0},
      {"no native window", true, 0, 2},  // asked twice below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorRig rig;
    rig.factory.native = c.native;
    if (!c.factory) rig.registry.SetEditorFactory(nullptr);
    const SampleSide side(rig.path, rig.folder.root);
    const Ptr<OfflineProcess> process = rig.registry.GetProcess(u"Gain Editor");
    ASSERT_TRUE(process);
    side.Clear();
    EXPECT_FALSE(rig.registry.RunOperation(u"Gain Editor", 0));
    EXPECT_FALSE(process->ShowEditor(HWND(7), true));
    EXPECT_EQ(rig.factory.log.made, c.made);
    EXPECT_EQ(rig.factory.log.made, rig.factory.log.destroyed);
    EXPECT_EQ(side.Calls().find("editor show"), std::string::npos) << side.Calls();
    EXPECT_FALSE(process->IsEditorVisible());
    EXPECT_EQ(OpenWindowField(), 0);
  }
}

TEST(OfflineLibraries, ScanSkipsTheProtectedLibraryKeepsTheFirstOfANameAndRefusesUnsafeFiles) {
  LogCapture log;
  OfflineLibraryFolder folder;
  const std::string gain = folder.Put("orvix_sample_offline", "a_gain.so");
  const std::string twin = folder.Put("orvix_sample_offline", "b_same_name.so");
  const std::string old = folder.Put("orvix_sample_offline_old", "old.so");
  const std::string guarded = folder.Put("orvix_sample_offline_guarded", "orvix_sample_offline_guarded.so");
  const std::string backup = folder.Put("orvix_sample_offline", "x.so.bak");
  const std::string shared = folder.Put("orvix_sample_offline", "shared.so", 0666);

  GetProgramProfile().WriteProfileString(u"Effects", u"Protected Offline Plugins",
                                         u"other.so;orvix_sample_offline_guarded.so");
  OfflineEffects registry(nullptr);
  registry.ReadProtectedList();
  registry.ScanLibraries(folder.root);
  GetProgramProfile().WriteProfileString(u"Effects", u"Protected Offline Plugins", u"");

  EXPECT_EQ(registry.GetProcessNames(), (std::vector<std::u16string>{u"Old Gain", u"Sample Gain"}));
  EXPECT_EQ(registry.GetLibraryPath(u"Sample Gain"), gain);
  EXPECT_EQ(registry.GetLibraryPath(u"Old Gain"), old);
  EXPECT_TRUE(registry.GetLibraryPath(u"Guarded Gain").empty());
  EXPECT_FALSE(registry.GetProcess(u"Guarded Gain"));
  EXPECT_TRUE(log.Contains("\"Protected Offline Plugins\": " + guarded));
  EXPECT_TRUE(log.Contains("Plug-in refused: not a \".so\" library: " + backup));
  EXPECT_TRUE(log.Contains("Plug-in refused: file can be written by other users: " + shared));
  EXPECT_FALSE(log.Contains(twin));  // loaded for its name, which the first library kept

  // The scan let every library go again; a process loads its own.
  const Ptr<OfflineProcess> process = registry.GetProcess(u"Sample Gain");
  ASSERT_TRUE(process);
  EXPECT_STREQ(process->GetClassName(), "Offline ProcessDLL");
  EXPECT_EQ(registry.GetProcess(u"Sample Gain").get(), process.get());
}

TEST(OfflineLibraries, TheProcessForwardsToItsPluginAndOnlyAHostStopIsReported) {
  OfflineLibraryFolder folder;
  const std::string path = folder.Put("orvix_sample_offline", "gain.so");
  const std::string oldPath = folder.Put("orvix_sample_offline_old", "old.so");
  {
    Ptr<OfflineProcessDLL> process(new OfflineProcessDLL(path, {folder.root}));
    ASSERT_TRUE(process->HasPlugin()) << process->GetLoadError();
    const SampleSide side(path, folder.root);
    ASSERT_TRUE(side.library);
    process->Initialise(44100.0f, 3, nullptr);
    EXPECT_NE(side.Calls().find("init 44100 3"), std::string::npos);
    EXPECT_EQ(process->GetName(), u"Sample Gain");
    EXPECT_EQ(process->GetDisplayName(), u"Sample Gain (display)");  // version 1003
    EXPECT_EQ(process->GetBlockSize(), 4096);
    EXPECT_TRUE(process->SupportsPreview());
    EXPECT_FALSE(process->HasEditor());
    EXPECT_DOUBLE_EQ(process->GetParameter(0), 0.5);
    EXPECT_TRUE(process->SetParameter(0, 0.25));
    EXPECT_DOUBLE_EQ(process->GetParameter(0), 0.25);
    EXPECT_FALSE(process->SetParameter(1, 0.25));
    EXPECT_TRUE(process->ForwardOperation20(1, 2, 3));
    EXPECT_EQ(process->ForwardOperation22(3), int64_t(3) << 33);

    // The plug-in's own stop request does not come back to it; the host's does.
    side.Clear();
    side.RequestStop();
    EXPECT_EQ(side.Calls().find("preview stopped"), std::string::npos) << side.Calls();
    process->StopPreview();
    EXPECT_NE(side.Calls().find("preview stopped"), std::string::npos) << side.Calls();

    side.Clear();
    process->Shutdown();
    EXPECT_NE(side.Calls().find("release"), std::string::npos);
    EXPECT_FALSE(process->HasPlugin());
    EXPECT_EQ(process->GetName(), u"Unknown Offline Process");
    EXPECT_EQ(process->ProcessBlock(nullptr, 0, 0), 0);
  }
  Ptr<OfflineProcessDLL> older(new OfflineProcessDLL(oldPath, {folder.root}));
  ASSERT_TRUE(older->HasPlugin());
  EXPECT_EQ(older->GetDisplayName(), u"Old Gain");  // version 1002: its name

  // A library outside the folders, or one without the export, gives no plug-in.
  Ptr<OfflineProcessDLL> outside(new OfflineProcessDLL(path, {"/usr/lib"}));
  EXPECT_FALSE(outside->HasPlugin());
  EXPECT_NE(outside->GetLoadError().find("not in a plug-in folder"), std::string::npos);
}
