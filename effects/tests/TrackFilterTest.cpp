// Track filters (inverse, flash, LADSPA), the track's filter slot, the safe loading of
// plug-in libraries and the LADSPA plug-ins of the plug-in factory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "base/tests/LogCapture.h"
#include "effects/DMOFilter.h"
#include "effects/LadspaPlugins.h"
#include "effects/OfflineAudioPlugin.h"
#include "effects/PluginLibrary.h"
#include "effects/PluginScan.h"
#include "effects/TestPluginFactory.h"
#include "effects/VFilter.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"

namespace {

/// A private folder with the project's test LADSPA library in it.
class TrackFilterFolder {
 public:
  TrackFilterFolder() {
    std::string pattern = TempFolderPattern("orvix-filters");
    const char* made = ::mkdtemp(pattern.data());
    if (made != nullptr) path = made;
    ::chmod(path.c_str(), 0755);
  }
  ~TrackFilterFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string Copy(const std::string& from, const std::string& name, mode_t mode = 0644) const {
    const std::string to = path + "/" + name;
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    ::chmod(to.c_str(), mode);
    return to;
  }
  std::string path;
};

bool TrackFilterHasRefusal(const std::vector<pluginlib::Refusal>& refusals, const std::string& path,
                           const std::string& part) {
  for (const auto& r : refusals) {
    if (r.path == path && r.reason.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(TrackFilterTest, InverseNegatesSaturatingAndRefusesOtherSizes) {
  InverseFilter filter;
  int16_t samples[] = {0, 1, -32768, 32767};
  EXPECT_TRUE(filter.Process(samples, samples, SAMPLE64(int64_t(0)), 4, 2));
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[1], -1);
  EXPECT_EQ(samples[2], 32767);
  EXPECT_EQ(samples[3], -32767);
  float floats[] = {0.5f, -1.0f};
  EXPECT_TRUE(filter.Process(floats, floats, SAMPLE64(int64_t(0)), 2, 4));
  EXPECT_EQ(floats[0], -0.5f);
  EXPECT_EQ(floats[1], 1.0f);

  HeadlessUI ui;
  SetGlobalUI(&ui);
  uint8_t packed[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_FALSE(filter.Process(packed, packed, SAMPLE64(int64_t(0)), 2, 3));
  SetGlobalUI(nullptr);
  EXPECT_EQ(packed[0], 1);
  ASSERT_FALSE(ui.Transcript().empty());
  EXPECT_EQ(ui.Transcript().back(), u"warning: Inverse filter does not support 24 bit samples");
  EXPECT_EQ(filter.GetDisplayName(), u"Inverse");
  EXPECT_STREQ(filter.GetClassName(), "InverseFilter");
}

TEST(TrackFilterTest, FlashPassesThenMutesAcrossCalls) {
  VFlashFilter::ResetCounter();
  VFlashFilter a;
  VFlashFilter b;  // shares the counter
  std::vector<int16_t> samples(3 * 6610, 100);
  // Split over calls of both filters: the pattern runs on.
  ASSERT_TRUE(a.Process(samples.data(), samples.data(), SAMPLE64(int64_t(0)), 5000, 2));
  ASSERT_TRUE(b.Process(samples.data() + 5000, samples.data() + 5000, SAMPLE64(int64_t(0)), 3 * 6610 - 5000, 2));
  for (int32_t i = 0; i < 3 * 6610; ++i) {
    const int16_t expected = (i / 6610) % 2 == 0 ? 100 : 0;
    ASSERT_EQ(samples[size_t(i)], expected) << i;
  }
  EXPECT_TRUE(a.Process(nullptr, nullptr, SAMPLE64(int64_t(0)), 0, 2));
  EXPECT_EQ(a.GetDisplayName(), u"FlashFX");
}

TEST(TrackFilterTest, EveryFilterIsWhatATrackSlotTakes) {
  // The slot and the track read are tested with the mixer; here: a filter held as a
  // plain object is found as a track filter.
  Ptr<VFilter> filter(new InverseFilter());
  float block[] = {0.25f, -0.5f};
  Ptr<VObject> asObject = filter;
  auto* trackFilter = dynamic_cast<TrackFilter*>(asObject.get());
  ASSERT_NE(trackFilter, nullptr);
  EXPECT_TRUE(trackFilter->Process(block, block, SAMPLE64(int64_t(0)), 2, 4));
  EXPECT_EQ(block[0], -0.25f);
}

TEST(TrackFilterTest, LoaderTakesOnlyRealLibrariesFromSafeFolders) {
  TrackFilterFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string good = folder.Copy(ORVIX_TEST_LADSPA, "good.so");
  const std::string backup = folder.Copy(ORVIX_TEST_LADSPA, "x.so.bak");
  const std::string groupWritable = folder.Copy(ORVIX_TEST_LADSPA, "shared.so", 0664);
  const std::string open = folder.path + "/open";
  ::mkdir(open.c_str(), 0777);
  ::chmod(open.c_str(), 0777);
  const std::string inOpen = folder.Copy(ORVIX_TEST_LADSPA, "open/inside.so");
  const std::string safeSub = folder.path + "/safe";
  ::mkdir(safeSub.c_str(), 0755);
  const std::string inSafe = folder.Copy(ORVIX_TEST_LADSPA, "safe/target.so");
  const std::string badLink = folder.path + "/badlink.so";
  const std::string goodLink = folder.path + "/goodlink.so";
  ASSERT_EQ(::symlink(inOpen.c_str(), badLink.c_str()), 0);
  ASSERT_EQ(::symlink(inSafe.c_str(), goodLink.c_str()), 0);

  LogCapture log("orvix-filter-log");
  std::vector<pluginlib::Refusal> refused;
  const std::vector<std::string> found = pluginlib::FindLibraries(folder.path, false, &refused);
  EXPECT_EQ(found, (std::vector<std::string>{good, goodLink}));
  EXPECT_TRUE(TrackFilterHasRefusal(refused, backup, "not a \".so\" library"));
  EXPECT_TRUE(TrackFilterHasRefusal(refused, groupWritable, "can be written by other users"));
  EXPECT_TRUE(TrackFilterHasRefusal(refused, badLink, "link target is not safe"));
  EXPECT_TRUE(log.Contains("Plug-in refused: not a \".so\" library: " + backup));
  EXPECT_TRUE(log.Contains("Plug-in refused: link target is not safe"));

  refused.clear();
  EXPECT_TRUE(pluginlib::FindLibraries(open, false, &refused).empty());
  EXPECT_TRUE(TrackFilterHasRefusal(refused, inOpen, "folder can be written by other users"));

  std::string reason;
  EXPECT_TRUE(pluginlib::Open(good, {folder.path}, &reason)) << reason;
  EXPECT_FALSE(pluginlib::Open(good, {"/usr/lib/ladspa"}, &reason));
  EXPECT_NE(reason.find("not in a plug-in folder"), std::string::npos);
  EXPECT_FALSE(pluginlib::Open(folder.path + "/../" + folder.path.substr(5) + "/good.so", {folder.path}, &reason));
  EXPECT_FALSE(pluginlib::Open(badLink, {folder.path}, &reason));
  EXPECT_TRUE(pluginlib::Open(goodLink, {folder.path}, &reason)) << reason;
}

TEST(TrackFilterTest, LibrariesThatFaultOrHangInTheirScanAreUnavailableUntilTheyChange) {
  TrackFilterFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const std::string good = folder.Copy(ORVIX_TEST_LADSPA, "a_good.so");
  const std::string fault = folder.Copy(ORVIX_BROKEN_LADSPA_DIR "/broken_fault.so", "b_fault.so");
  const std::string hang = folder.Copy(ORVIX_BROKEN_LADSPA_DIR "/broken_hang.so", "c_hang.so");
  ::setenv("ORVIX_PLUGIN_SCAN_CACHE", (folder.path + "/scan-cache.txt").c_str(), 1);
  ::setenv("ORVIX_PLUGIN_SCAN_LIMIT_MS", "1000", 1);
  pluginscan::ClearCache();

  // The scan lives through both and lists the good library's plug-ins.
  LadspaCatalog catalog({folder.path});
  std::vector<std::string> labels;
  for (const LadspaEntry& e : catalog.GetEntries()) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"orvix_ranges", "orvix_many"}));
  const std::vector<pluginlib::Refusal> refusals = catalog.GetRefusals();
  EXPECT_TRUE(TrackFilterHasRefusal(refusals, fault, "unavailable: it faulted (signal 11"));
  EXPECT_TRUE(TrackFilterHasRefusal(refusals, hang, "unavailable: it did not finish within 1 s"));
  std::string error;
  EXPECT_FALSE(LadspaInstance::Create(catalog, "nothing", 48000.0, 256, &error));
  EXPECT_TRUE(LadspaInstance::Create(catalog, "orvix_ranges", 48000.0, 256, &error)) << error;

  // Known from the cache now, whatever they hold: none of them is run again.
  for (const std::string& path : {good, fault, hang}) {
    const pluginscan::Outcome again = pluginscan::Scan(pluginscan::Kind::kLadspa, path);
    EXPECT_TRUE(again.cached) << path;
    EXPECT_EQ(again.ok, path == good) << path;
  }
  std::ifstream cache(folder.path + "/scan-cache.txt");
  const std::string kept((std::istreambuf_iterator<char>(cache)), std::istreambuf_iterator<char>());
  EXPECT_NE(kept.find("\tit faulted (signal 11"), std::string::npos) << kept;
  EXPECT_NE(kept.find(hang), std::string::npos);

  // A library that changes is scanned again: the faulting one replaced by a good build.
  folder.Copy(ORVIX_TEST_LADSPA, "b_fault.so");
  const pluginscan::Outcome mended = pluginscan::Scan(pluginscan::Kind::kLadspa, fault);
  EXPECT_FALSE(mended.cached);
  EXPECT_TRUE(mended.ok) << mended.reason;
  EXPECT_EQ(mended.records.size(), 2u);
  // Not a library at all: refused with the loader's reason, not a fault.
  std::ofstream(folder.path + "/d_text.so") << "not a library";
  const pluginscan::Outcome text = pluginscan::Scan(pluginscan::Kind::kLadspa, folder.path + "/d_text.so");
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.reason.find("faulted"), std::string::npos) << text.reason;
  EXPECT_FALSE(text.reason.empty());
  ::unsetenv("ORVIX_PLUGIN_SCAN_LIMIT_MS");
  pluginscan::ClearCache();
  ::unsetenv("ORVIX_PLUGIN_SCAN_CACHE");
}

TEST(TrackFilterTest, LadspaFilterMapsParametersOntoZeroToOne) {
  TrackFilterFolder folder;
  folder.Copy(ORVIX_TEST_LADSPA, "orvix.so");
  LadspaCatalog catalog({folder.path});

  std::vector<std::string> names;
  std::string name;
  unsigned long id = 0;
  DMOFilter::EndDmoEnumeration();
  for (int pass = 0; pass < 2; ++pass) {
    while (DMOFilter::NextDmoName(name, id, &catalog)) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"orvix_ranges", "orvix_many", "orvix_ranges", "orvix_many"}));

  Ptr<DMOFilter> filter(new DMOFilter(&catalog));
  EXPECT_FALSE(filter->Load("nothing_here"));
  ASSERT_TRUE(filter->Load("orvix_ranges"));
  EXPECT_EQ(filter->GetDisplayName(), u"LADSPA - orvix_ranges");
  ASSERT_EQ(filter->GetNumParameters(), 3);
  EXPECT_EQ(filter->GetParameterName(0), u"Steps");
  EXPECT_EQ(filter->GetParameterType(0), DMOFilter::kInteger);
  EXPECT_EQ(filter->GetParameterType(1), DMOFilter::kBoolean);
  EXPECT_EQ(filter->GetParameterType(2), DMOFilter::kFloat);

  ASSERT_TRUE(filter->SetParameter(0, 0.55f));
  EXPECT_EQ(filter->GetPortValue(0), 5.0f);
  EXPECT_FLOAT_EQ(filter->GetParameterValue(0), 0.5f);
  ASSERT_TRUE(filter->SetParameter(1, 0.4f));
  EXPECT_EQ(filter->GetPortValue(1), 0.0f);
  EXPECT_EQ(filter->GetParameterValue(1), 0.0f);
  ASSERT_TRUE(filter->SetParameter(1, 0.6f));
  EXPECT_EQ(filter->GetPortValue(1), 1.0f);
  EXPECT_EQ(filter->GetParameterValue(1), 1.0f);
  EXPECT_FALSE(filter->SetParameter(3, 0.5f));

  // Gain -1..3 at 0.75 is 2: 16-bit samples are clipped on the way back, floats not.
  ASSERT_TRUE(filter->SetParameter(2, 0.75f));
  EXPECT_FLOAT_EQ(filter->GetPortValue(2), 2.0f);
  int16_t samples[] = {1000, -20000, 20000};
  ASSERT_TRUE(filter->Process(samples, samples, SAMPLE64(int64_t(0)), 3, 2));
  EXPECT_EQ(samples[0], 2000);
  EXPECT_EQ(samples[1], -32768);
  EXPECT_EQ(samples[2], 32767);
  std::vector<float> floats(10000, 0.75f);
  ASSERT_TRUE(filter->Process(floats.data(), floats.data(), SAMPLE64(int64_t(0)), 10000, 4));
  EXPECT_EQ(floats.front(), 1.5f);
  EXPECT_EQ(floats.back(), 1.5f);  // blocks longer than the work buffer run in pieces
  uint64_t allocations = 0;
  {
    AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
      filter->Process(floats.data(), floats.data(), SAMPLE64(int64_t(0)), 10000, 4);
      filter->Process(samples, samples, SAMPLE64(int64_t(0)), 3, 2);
    }
    allocations = counter.GetCount();
  }
  if (AllocationCounter::IsAvailable()) {
    EXPECT_EQ(allocations, 0u);
  }

  // Automation reaches the parameters through the machine face (low 16 bits).
  filter->SetAutomatedValue((int64_t(1) << 16) | 2, 0.25f);
  EXPECT_FLOAT_EQ(filter->GetPortValue(2), 0.0f);

  // A new rate makes the plug-in again and keeps its values.
  ASSERT_TRUE(filter->SetSampleRate(96000.0));
  EXPECT_EQ(filter->GetPortValue(0), 5.0f);

  HeadlessUI ui;
  SetGlobalUI(&ui);
  Ptr<DMOFilter> many(new DMOFilter(&catalog));
  ASSERT_TRUE(many->Load("orvix_many"));
  SetGlobalUI(nullptr);
  EXPECT_EQ(many->GetNumParameters(), 32);
  ASSERT_FALSE(ui.Transcript().empty());
  EXPECT_EQ(ui.Transcript().back(), u"warning: This DX8 plug-in contains too many parameters. Truncation will occur");
}

TEST(TrackFilterTest, LadspaPluginsAreRealTimeEffectsOfTheFactory) {
  TestPluginFactory factory;
  factory.Initialise(u"test", 48000, 64);
  // The test library sits in the build folder, which need not be a safe place: it is
  // copied into a private folder.
  TrackFilterFolder folder;
  folder.Copy(ORVIX_TEST_LADSPA, "orvix.so");
  LadspaCatalog catalog({folder.path});
  std::string error;
  std::unique_ptr<LadspaInstance> instance = LadspaInstance::Create(catalog, "orvix_ranges", 48000.0, 64, &error);
  ASSERT_TRUE(instance) << error;
  LadspaAudioPlugin plugin(std::move(instance));
  EXPECT_EQ(plugin.GetName(), u"LADSPA:orvix_ranges");
  EXPECT_EQ(plugin.GetNumInputs(), 1);
  EXPECT_EQ(plugin.GetNumOutputs(), 1);
  ASSERT_EQ(plugin.GetNumParameters(), 3);
  EXPECT_EQ(plugin.GetParameter(2), 1.0f);  // the port's default
  ASSERT_TRUE(plugin.SetParameter(2, 0.5f));
  std::vector<float> buffer(64, 0.5f);
  float* channel = buffer.data();
  ASSERT_TRUE(plugin.Process(&channel, &channel));  // in place
  EXPECT_EQ(buffer[63], 0.25f);

  EXPECT_EQ(factory.CreatePlugin(u"LADSPA:no_such_label_anywhere", 0), nullptr);
}

namespace {

/// The test factory, noting the rate each plug-in is made for.
class RateNotingFactory : public TestPluginFactory {
 public:
  AudioPlugin* CreatePluginAtRate(const std::u16string& name, int32_t flags, int32_t rate) override {
    rates.push_back(rate);
    return TestPluginFactory::CreatePluginAtRate(name, flags, rate);
  }
  std::vector<int32_t> rates;
};

// A factory plug-in rendering offline runs at the source's rate, not the factory's: the
// wrapper makes its instances again for the rate the render gives it, and every later
// instance (one a channel) for that rate too.
TEST(OfflineFactoryPlugin, InstancesAreMadeForTheRenderRate) {
  RateNotingFactory factory;
  factory.Initialise(u"test", 48000, 64);
  Ptr<OfflineAudioPlugin> wrapper(new OfflineAudioPlugin(&factory, u"pass"));
  wrapper->SetPlugin(factory.CreatePlugin(u"pass", 2048));
  ASSERT_EQ(factory.rates, std::vector<int32_t>({48000}));
  wrapper->SetSampleRate(96000.0f);
  wrapper->SetSampleRate(96000.0f);  // the same rate: nothing made again
  EXPECT_EQ(factory.rates, std::vector<int32_t>({48000, 96000}));
  // A block of two channels makes the second instance (outside a render there is no
  // input to read, so nothing is processed).
  std::vector<float> left(256, 0.25f), right(256, -0.5f);
  float* channels[2] = {left.data(), right.data()};
  wrapper->ProcessBlock(channels, 2, 256);
  EXPECT_EQ(factory.rates, std::vector<int32_t>({48000, 96000, 96000}));
  wrapper->Shutdown();
}

}  // namespace
