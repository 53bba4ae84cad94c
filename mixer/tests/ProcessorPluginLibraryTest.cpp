// Processor plug-in libraries: the scan of the processor folder over the project's
// sample EQ libraries, the console's EQ host taking them, the announcement of each to
// remote clients, and a library EQ answering band updates with its coefficients.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "actions/Action.h"
#include "actions/Actions.h"
#include "actions/GenericActionArguments.h"
#include "base/tests/LogCapture.h"
#include "mixer/AudioProcessorEq.h"
#include "mixer/AudioProcessorPluginLibrary.h"
#include "mixer/tests/ConsoleTestSupport.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"

using namespace studio;

namespace {

namespace fs = std::filesystem;

/// A processor folder in a private folder, with sample libraries copied into it.
class ProcessorFolder {
 public:
  // chmod is not subject to the umask, so both folders end at exactly 0755. A path that others can
  // write to then exists only where a test asks for one.
  ProcessorFolder() : root((m_temp / "Gloam").string()) {
    ::chmod(m_temp.Path().c_str(), 0755);
    fs::create_directories(root);
    ::chmod(root.c_str(), 0755);
  }
  // Copies a sample library to `name` below the root, making the folders in between, and returns
  // the full path in the form in which the scan reports it. `mode` applies to the copied file
  // only.
  std::string Put(const std::string& library, const std::string& name, mode_t mode = 0644) const {
    const fs::path to = fs::path(root) / name;
    fs::create_directories(to.parent_path());
    // Walks up from the file's folder and stops at the root, whose path is no longer than itself.
    // For "vendor/SAMPLE.so" it sets vendor to 0755 and ends. This also resets a folder that a
    // test had opened up earlier.
    for (fs::path p = to.parent_path(); p.string().size() > root.size(); p = p.parent_path()) ::chmod(p.c_str(), 0755);
    fs::copy_file(fs::path(ORVIX_SAMPLE_EQ_DIR) / (library + ".so"), to, fs::copy_options::overwrite_existing);
    ::chmod(to.c_str(), mode);
    return to.string();
  }

 private:
  // Must stay declared before `root`: members are initialised in declaration order, and root's
  // initialiser reads m_temp.
  ScopedTempFolder m_temp{"orvix-processor"};

 public:
  const std::string root;
};

/// Every NotifyEQPluginResource the program's dispatcher sees.
class AnnouncementLog : public ActionHandler {
 public:
  // The dispatcher is shared by the whole process and is given a plain pointer to this object, so
  // the destructor has to take it out again.
  AnnouncementLog() { Actions::GetInstance().RegisterHandler(279, this); }
  ~AnnouncementLog() override { Actions::GetInstance().UnregisterHandler(279); }
  bool HandleAction(Ptr<Action> action) override {
    const GenericActionArguments* a = action->GetArguments();
    // Lets announcements from different threads append to `seen` without disturbing each other.
    std::lock_guard<std::mutex> lock(m_lock);
    // Joins the three texts with bars, giving for example "3|Sample EQ|1", so a test can compare a
    // whole announcement at once.
    std::string text = plat::Utf16ToUtf8(a->GetParam1Text());
    text += "|" + plat::Utf16ToUtf8(a->GetParam2Text());
    text += "|" + plat::Utf16ToUtf8(a->GetParam3Text());
    seen.push_back(text);
    return true;
  }
  std::vector<std::string> seen;

 private:
  std::mutex m_lock;
};

// A console with one EQ for each of the tracks 0 to 99, which keeps every coefficient written to
// it. The lock is there because the test reads the writes while updates may still be pending.
class LibraryEqConsole : public ConsoleProcessor {
 public:
  // The EQ index is the track number itself; other modules and higher channels have no EQ and get
  // -1. GetEqLocation is the inverse, so index 2 leads back to track 2, element 0.
  int32_t GetEqIndex(int32_t module, int32_t channel, int32_t) override {
    return module == MT_TRACK && channel < 100 ? channel : -1;
  }
  bool GetEqLocation(int32_t index, int32_t& module, int32_t& channel, int32_t& element) override {
    module = MT_TRACK;
    channel = index;
    element = 0;
    return true;
  }
  int32_t GetHardwareEqBands() override { return 4; }
  void WriteEqCoefficient(int32_t index, int32_t band, int32_t kind, double value, int32_t) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writes.emplace_back(index, band, kind, value);
  }
  // Returns a copy made under the lock, so the caller can go through it while further writes
  // arrive.
  std::vector<std::tuple<int32_t, int32_t, int32_t, double>> Writes() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writes;
  }

 private:
  std::mutex m_lock;
  std::vector<std::tuple<int32_t, int32_t, int32_t, double>> m_writes;
};

// One entry must meet all three conditions: this path, no plug-in, and a reason containing `part`.
// A path missing from the scan therefore counts as not refused.
bool HasRefusal(const std::vector<ProcessorPluginFound>& found, const std::string& path, const std::string& part) {
  for (const ProcessorPluginFound& f : found) {
    if (f.path == path && !f.plugin && f.reason.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(ProcessorPluginLibrary, ScanTakesSafeLibrariesOfVersion1000AndRefusesTheRest) {
  LogCapture log;
  ProcessorFolder folder;
  // Lies in a subfolder, so finding it shows that the scan goes below the root.
  const std::string eq = folder.Put("orvix_sample_eq", "vendor/SAMPLE.so");
  const std::string old = folder.Put("orvix_sample_eq_old", "old.so");
  const std::string backup = folder.Put("orvix_sample_eq", "x.so.bak");
  const std::string shared = folder.Put("orvix_sample_eq", "shared.so", 0664);
  const std::string open = folder.root + "/open";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  // Put has just set "open" back to 0755, so the folder is made writable for everyone again
  // afterwards. The library's own mode is 0644; only its folder makes it refused.
  const std::string inOpen = folder.Put("orvix_sample_eq", "open/inside.so");
  ::chmod(open.c_str(), 0777);
  // The link lies in the root, which is in order, but it points into the open folder, so the
  // refusal must come from checking its target.
  const std::string link = folder.root + "/link.so";
  ASSERT_EQ(::symlink(inOpen.c_str(), link.c_str()), 0);

  const std::vector<ProcessorPluginFound> found = ScanProcessorLibraries(folder.root);
  std::vector<std::string> taken;
  for (const ProcessorPluginFound& f : found) {
    if (f.plugin) taken.push_back(f.path);
  }
  EXPECT_EQ(taken, std::vector<std::string>{eq});
  EXPECT_TRUE(HasRefusal(found, old, "Incorrect AudioProcessor plug-in Version: " + old));
  EXPECT_TRUE(HasRefusal(found, backup, "not a \".so\" library"));
  EXPECT_TRUE(HasRefusal(found, shared, "written by other users"));
  EXPECT_TRUE(HasRefusal(found, inOpen, "written by other users"));
  EXPECT_TRUE(HasRefusal(found, link, "link target is not safe"));
  // Each refusal of the safe loader stands in the log with its reason.
  int refusals = 0;
  for (const ProcessorPluginFound& f : found) {
    // The old library is left out because it is refused for its version, with a message of its own
    // that is counted below. That leaves four: the backup, the shared file, the one in the open
    // folder and the link.
    if (f.plugin || f.path == old) continue;
    ++refusals;
    EXPECT_TRUE(log.Contains("Plug-in refused: " + f.reason)) << f.reason;
  }
  EXPECT_EQ(refusals, 4);
  EXPECT_EQ(log.Count("Incorrect AudioProcessor plug-in Version: " + old), 1);

  for (const ProcessorPluginFound& f : found) {
    if (!f.plugin) continue;
    EXPECT_EQ(f.plugin->GetKind(), 1);
    EXPECT_EQ(f.plugin->GetTypeId(), 3);
    EXPECT_EQ(f.plugin->GetName(), u"Sample EQ");
    EXPECT_EQ(f.plugin->GetLayout(), AudioProcessorPlugin::kEffectPerBand);
    EXPECT_TRUE(f.plugin->HasEditor());
  }
  // A folder that is not there lists nothing.
  EXPECT_TRUE(ScanProcessorPlugins(folder.root + "/missing").empty());
}

TEST(ProcessorPluginLibrary, TheEqHostKeepsTheFirstOfOneIdAnnouncesAndRunsTheLibraryEq) {
  LogCapture log;
  ProcessorFolder folder;
  folder.Put("orvix_sample_eq", "a/eq.so");
  folder.Put("orvix_sample_eq_old", "a/old.so");
  folder.Put("orvix_sample_eq_twin1", "b/twin.so");
  folder.Put("orvix_sample_eq_twin2", "c/twin.so");
  const std::string root = folder.root;
  // The source is set before CreateProcessors, so the EQ host gets its plug-ins from this folder.
  // The lambda holds its own copy of the path and does not depend on `folder`.
  PluginHostRegistry::SetPluginSource([root] { return ScanProcessorPlugins(root); });
  AnnouncementLog announced;
  {
    StudioModel model;
    model.StartUp();
    ResourceManager manager(&model);
    LibraryEqConsole console;
    console.SetHardwareVersion(340);
    console.CreateProcessors();
    manager.ChangeEngineConfig(0, EngineDescription{320});
    AudioProcessorEq& eq = *console.GetEq();

    // Four libraries give two plug-ins: the old one is refused for its version, and of the twins
    // only "Twin First" from folder b stays under id 7.
    ASSERT_EQ(eq.Plugins().size(), 2u);
    EXPECT_EQ(eq.FindPlugin(3)->GetName(), u"Sample EQ");
    EXPECT_EQ(eq.FindPlugin(7)->GetName(), u"Twin First");
    EXPECT_FALSE(eq.IsListed(4));
    EXPECT_EQ(announced.seen, (std::vector<std::string>{"3|Sample EQ|1", "7|Twin First|0"}));
    EXPECT_FALSE(log.Contains("No EQ plug-ins installed"));

    // Track 2 takes the library EQ; a band update reads the band's settings from the
    // console and writes the library's peaking filter back.
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, BAND_GAIN_0 + 1, 60));       // +6 dB
    // These settings are in tenths: 60 is 6.0 dB, 10000 is 1000.0 Hz and 10 is a Q of 1.0. The "+
    // 1" picks band 1.
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, BAND_FREQ_0 + 1, 10000));    // 1 kHz
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, BAND_Q_0 + 1, 10));          // Q 1
    // 3 is the type id the sample library reports. It is chosen last, when the band's settings are
    // already in place.
    ASSERT_TRUE(model.SetIntParameter(MT_TRACK, 2, EQ_TYPE, 3));
    // A deadline, so that an update that never arrives ends in failed checks below and not in an
    // endless wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto band1Writes = [&] {
      std::vector<std::tuple<int32_t, int32_t, int32_t, double>> mine;
      for (const auto& w : console.Writes()) {
        if (std::get<0>(w) == 2 && std::get<1>(w) == 1) mine.push_back(w);
      }
      return mine;
    };
    // Five writes are one for each kind from 0 to 4. Since a kind may be written more than once,
    // the count alone is not enough and the queue must be empty too.
    while ((eq.GetPendingCount() != 0 || band1Writes().size() < 5) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The RBJ peaking filter at 48 kHz, 1 kHz, Q 1, +6 dB.
    const double pi = 3.14159265358979323846;
    // The divisor 40 makes `a` the square root of the linear gain: 10^0.15 is about 1.413. `w` is
    // about 0.1309 radians per sample, and `alpha` is sin(w) / (2 * Q), about 0.0653.
    const double a = std::pow(10.0, 6.0 / 40.0), w = 2 * pi * 1000.0 / 48000.0, alpha = std::sin(w) / 2.0;
    const double a0 = 1 + alpha / a;
    // The order is b0, b1, b2, a1, a2, each divided by a0, and the position is the `kind` the
    // console receives. In a peaking filter b1 and a1 are equal, so the same term appears twice.
    const double expected[5] = {(1 + alpha * a) / a0, -2 * std::cos(w) / a0, (1 - alpha * a) / a0,
                                -2 * std::cos(w) / a0, (1 - alpha / a) / a0};
    bool kinds[5] = {};
    for (const auto& [index, band, kind, value] : band1Writes()) {
      // `kind` indexes both arrays below, so a value outside 0 to 4 must end the test first.
      ASSERT_GE(kind, 0);
      ASSERT_LE(kind, 4);
      if (kind == 0) continue;  // the gain is the product of every band's factor
      // Checks every recorded write and not just the last of a kind, so a coefficient worked out
      // from half-set values would fail too.
      EXPECT_NEAR(value, expected[kind], 1e-9) << kind;
      kinds[kind] = true;
    }
    // The loop above says nothing about a kind that was never written; the flags catch that.
    for (int32_t kind = 1; kind <= 4; ++kind) EXPECT_TRUE(kinds[kind]) << kind;
    // Called while the model and the resource manager still exist, as they are destroyed only at
    // the end of this block.
    console.DestroyProcessors();
  }
  AudioRouter::GetInstance().Clear();
  // The source is shared by the whole process. Left in place, it would have later tests scan a
  // folder that is deleted with this test.
  PluginHostRegistry::SetPluginSource(nullptr);
}
