// The program's plug-in factory: it lists the plug-in folders' LADSPA plug-ins (as the
// Debian tool listplugins finds them) after a rescan, makes them by name, keeps the
// system plug-ins handed to it, and makes none of the test plug-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "effects/IsolatedPlugin.h"
#include "effects/Lv2Plugins.h"
#include "effects/PluginFactory.h"
#include "effects/PluginLibrary.h"
#include "effects/TestPluginFactory.h"
#include "platform/WinText.h"

namespace {

/// The labels `listplugins` prints for the factory's LADSPA folders, from its
/// "Name (ID/label)" lines; empty when it is missing.
std::set<std::string> ListedLabels() {
  std::set<std::string> labels;
  std::string path;
  for (const std::string& folder : pluginlib::LadspaFolders()) {
    if (folder.find('\'') != std::string::npos) return labels;
    path += (path.empty() ? "" : ":") + folder;
  }
  FILE* pipe = popen(("LADSPA_PATH='" + path + "' listplugins 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return labels;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    const size_t open = text.rfind('(');
    const size_t close = text.rfind(')');
    const size_t slash = text.find('/', open == std::string::npos ? 0 : open);
    if (text.empty() || text[0] != '\t' || open == std::string::npos || close == std::string::npos ||
        slash == std::string::npos || slash > close) {
      continue;
    }
    labels.insert(text.substr(slash + 1, close - slash - 1));
  }
  pclose(pipe);
  return labels;
}

class SilentPlugin : public AudioPlugin {
 public:
  bool Process(float* const*, float* const*) override { return true; }
  std::u16string GetName() override { return u"Quiet"; }
  std::u16string GetCategory() override { return u"SYSTEM"; }
  int32_t GetNumInputs() override { return 0; }
  int32_t GetNumOutputs() override { return 1; }
  bool SetBlockSize(int32_t) override { return true; }
  int32_t GetBlockSize() override { return 64; }
  bool HasEditor() override { return false; }
};

TEST(ProgramPluginFactory, ListsAndMakesTheFoldersPluginsAndKeepsItsSystemPlugins) {
  PluginFactory factory;
  factory.Initialise(u"test", 48000, 256);
  std::vector<std::u16string> names;
  EXPECT_EQ(factory.GetPluginList(names), 0);  // nothing before a rescan
  ASSERT_TRUE(factory.Rescan(false, 0));
  ASSERT_EQ(factory.GetPluginList(names), 1);
  std::set<std::string> ours;
  std::vector<std::string> lv2;
  for (const std::u16string& n : names) {
    const std::string text = plat::Utf16ToUtf8(n);
    EXPECT_TRUE(text.rfind("LADSPA:", 0) == 0 || text.rfind("LV2:", 0) == 0) << text;
    if (text.rfind("LADSPA:", 0) == 0) ours.insert(text.substr(7));
    if (text.rfind("LV2:", 0) == 0) lv2.push_back(text.substr(4));
  }
  // The LV2 plug-ins, listed from the folders' manifests alone, are those of the full
  // listing (names and binaries read from each plug-in's description), in its order,
  // and those liblilv's own lister prints.
  std::vector<std::string> described;
  for (const Lv2Entry& e : lv2host::ListPlugins()) described.push_back(e.uri);
  EXPECT_EQ(lv2, described);
  std::set<std::string> lv2ls;
  if (FILE* pipe = popen("lv2ls 2>/dev/null", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::string uri(line);
      while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
      if (!uri.empty()) lv2ls.insert(uri);
    }
    pclose(pipe);
  }
  if (!lv2ls.empty()) {
    // liblilv's lister names every plug-in described; the factory offers those it can
    // host and says why it leaves out each of the others.
    std::set<std::string> all(lv2.begin(), lv2.end());
    for (const pluginlib::Refusal& r : lv2host::ListUnavailable()) {
      EXPECT_TRUE(all.insert(r.path).second) << r.path << " is both offered and left out";
      EXPECT_FALSE(r.reason.empty()) << r.path;
    }
    EXPECT_EQ(all, lv2ls);
  }
  const std::set<std::string> listed = ListedLabels();
  if (!listed.empty()) {
    // listplugins lists a label twice where two libraries have it; the factory keeps
    // the first, so the two sets of labels are one.
    EXPECT_EQ(ours, listed);
    EXPECT_EQ(ours.count("amp_mono"), 1u);
  }
  // A plug-in of the folders is made by its name, with its ports.
  if (ours.count("amp_mono") != 0) {
    AudioPlugin* amp = factory.CreatePlugin(u"LADSPA:amp_mono", 0);
    ASSERT_NE(amp, nullptr);
    EXPECT_EQ(amp->GetNumInputs(), 1);
    EXPECT_EQ(amp->GetNumOutputs(), 1);
    EXPECT_EQ(amp->GetBlockSize(), 256);
    factory.DestroyPlugin(amp);
  }
  // The test plug-ins are the developer tool's, not the program's.
  for (const char16_t* test : {u"pass", u"gain:-6", u"latency:10", u"params", u"LADSPA:no-such-label"}) {
    EXPECT_EQ(factory.CreatePlugin(test, 0), nullptr) << plat::Utf16ToUtf8(test);
  }
  // A system plug-in is handed out as it is and stays the factory's.
  auto* quiet = new SilentPlugin();
  factory.RegisterSystemPlugin(u"Quiet", quiet);
  EXPECT_EQ(factory.CreatePlugin(u"Quiet", 0), quiet);
  factory.DestroyPlugin(quiet);
  EXPECT_EQ(factory.CreatePlugin(u"Quiet", 0), quiet);
  factory.SetSampleRate(96000);
  factory.SetBlockSize(512);
  EXPECT_EQ(factory.GetSampleRate(), 96000);
  EXPECT_EQ(factory.GetBlockSize(), 512);
}

}  // namespace

// A plug-in run in a process of its own answers as it does in this one: its ports, its
// parameters, its latency and its blocks; an unknown name makes none.
TEST(IsolatedPlugin, ServesThePluginFromItsOwnProcess) {
  TestPluginFactory factory;
  factory.Initialise(u"test", 48000, 64);
  std::string error;
  EXPECT_EQ(IsolatedAudioPlugin::Create(factory, u"no such plug-in", 48000, 64, &error), nullptr);
  EXPECT_FALSE(error.empty());

  std::unique_ptr<IsolatedAudioPlugin> delay(IsolatedAudioPlugin::Create(factory, u"latency:5", 48000, 64, &error));
  ASSERT_NE(delay, nullptr) << error;
  EXPECT_EQ(delay->GetNumInputs(), 1);
  EXPECT_EQ(delay->GetNumOutputs(), 1);
  EXPECT_EQ(delay->GetLatency(), 5);
  std::vector<float> in(64), out(64, -1.0f);
  for (size_t i = 0; i < in.size(); ++i) in[i] = float(i + 1);
  float* ins[] = {in.data()};
  float* outs[] = {out.data()};
  ASSERT_TRUE(delay->Process(ins, outs));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < 5 ? 0.0f : float(i - 4)) << i;
  EXPECT_TRUE(delay->GetFailure().empty());

  std::unique_ptr<IsolatedAudioPlugin> params(IsolatedAudioPlugin::Create(factory, u"params", 48000, 64, &error));
  ASSERT_NE(params, nullptr) << error;
  ASSERT_EQ(params->GetNumParameters(), 7);
  EXPECT_EQ(params->GetParameterName(3), u"Phase Invert");
  EXPECT_TRUE(params->SetParameter(0, 0.25f));
  EXPECT_EQ(params->GetParameter(0), 0.25f);
  EXPECT_FALSE(params->SetParameter(99, 1.0f));
  EXPECT_TRUE(params->SetBlockSize(32));
  EXPECT_EQ(params->GetBlockSize(), 32);
  EXPECT_TRUE(params->Process(ins, outs));
}
