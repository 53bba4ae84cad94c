// Offline plug-in libraries: the scan of the offline folder over the project's sample
// gain libraries (the protected list, a name two libraries report, unsafe files), the
// process of a library forwarding to its plug-in, and who stops a preview.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/SafeLibrary.h"
#include "base/tests/LogCapture.h"
#include "effects/OfflineEffects.h"
#include "effects/OfflineProcessDLL.h"
#include "platform/tests/ScopedTempFolder.h"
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
  std::shared_ptr<pluginlib::Library> library;
};

}  // namespace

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
