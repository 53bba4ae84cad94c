// The VST 2 host filter over the project's own test effect: enumeration, the requests
// before the first block and at the end, the 16-bit and float paths, parameters and
// the automation requests that become test automation events.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/AllocationCounter.h"
#include "effects/VSTAudioPluggin.h"
#include "mixer/TestAutomation.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/StreamBytes.h"

namespace {

struct VstHostFolder {
  VstHostFolder() {
    std::string pattern = TempFolderPattern("orvix-vst");
    const char* made = ::mkdtemp(pattern.data());
    if (made != nullptr) path = made;
    ::chmod(path.c_str(), 0755);
    for (const char* name : {"alpha", "beta", "gamma"}) {
      std::ifstream in(ORVIX_TEST_VST, std::ios::binary);
      std::ofstream out(path + "/" + name + ".so", std::ios::binary);
      out << in.rdbuf();
      out.close();
      ::chmod((path + "/" + name + ".so").c_str(), 0644);
    }
    std::ofstream(path + "/notes.txt") << "not a plug-in\n";
    VSTAudioPluggin::SetFolders({path});
  }
  ~VstHostFolder() {
    VSTAudioPluggin::SetFolders({});
    std::system(("rm -rf '" + path + "'").c_str());
  }
  /// What the loaded copy `name` was asked.
  std::string Calls(const std::string& name) const {
    void* handle = ::dlopen((path + "/" + name + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return "(not loaded)";
    auto calls = reinterpret_cast<const char* (*)()>(::dlsym(handle, "orvix_test_vst_calls"));
    std::string text = calls != nullptr ? calls() : "";
    ::dlclose(handle);
    return text;
  }
  std::string path;
};

}  // namespace

TEST(VstHostTest, EnumerationGivesTheNamesThenFalseThenTheNamesAgain) {
  VstHostFolder folder;
  std::vector<std::string> names;
  std::string name;
  for (int pass = 0; pass < 2; ++pass) {
    while (VSTAudioPluggin::NextPluginName(name)) names.push_back(name);
    names.push_back("-");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "gamma", "-", "alpha", "beta", "gamma", "-"}));
  VSTAudioPluggin missing;
  EXPECT_FALSE(missing.Load("delta"));
  EXPECT_FALSE(missing.Load("../alpha"));
  float block[4] = {};
  EXPECT_FALSE(missing.Process(block, block, SAMPLE64(int64_t(0)), 4, 4));
}

TEST(VstHostTest, ThePlugInIsPreparedServedAndClosed) {
  VstHostFolder folder;
  TestAutomation automation;
  automation.SetMode(2);  // recording
  VSTAudioPluggin::SetAutomationEngine(&automation);
  void* keep = nullptr;
  {
    Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
    ASSERT_TRUE(filter->Load("alpha", 44100.0));
    EXPECT_EQ(folder.Calls("alpha"), "op 0;rate 44100;block 2048;mains 1;");
    // Kept loaded past the filter, to read what it was asked at the end.
    keep = ::dlopen((folder.path + "/alpha.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(filter->GetDisplayName(), u"alpha");
    EXPECT_STREQ(filter->GetClassName(), "VSTPluggin");
    ASSERT_EQ(filter->GetNumParameters(), 1);
    EXPECT_EQ(filter->GetParameterName(0), u"Gain");
    EXPECT_EQ(filter->GetParameterName(-1), u"Error");
    EXPECT_EQ(filter->GetParameterName(1), u"Error");
    EXPECT_FALSE(filter->SetParameter(1, 0.5f));

    // The plug-in reports the change through the callback's opcode 0: an event.
    ASSERT_TRUE(filter->SetParameter(0, 0.375f));
    EXPECT_EQ(filter->GetParameterValue(0), 0.375f);
    ASSERT_EQ(automation.GetEventCount(), 1);
    EXPECT_EQ(automation.GetEvent(0)->key, 0);
    EXPECT_EQ(automation.GetEvent(0)->newValue, 0.375f);

    // Gain 1.5: 16-bit output is clipped, floats are not.
    int16_t samples[] = {32767, -32767, 1000, 0};
    ASSERT_TRUE(filter->Process(samples, samples, SAMPLE64(int64_t(0)), 4, 2));
    EXPECT_EQ(samples[0], 32767);
    EXPECT_EQ(samples[1], -32768);
    EXPECT_NEAR(samples[2], 1500, 1);
    EXPECT_EQ(samples[3], 0);
    std::vector<float> floats(5000, 0.5f);
    std::vector<float> out(5000, 0.0f);
    ASSERT_TRUE(filter->Process(floats.data(), out.data(), SAMPLE64(int64_t(0)), 5000, 4));
    EXPECT_EQ(out.front(), 0.75f);
    EXPECT_EQ(out.back(), 0.75f);  // longer than a block: run in pieces

    uint64_t allocations = 0;
    {
      AllocationCounter counter;
      for (int i = 0; i < 10; ++i) {
        filter->Process(floats.data(), out.data(), SAMPLE64(int64_t(0)), 5000, 4);
        filter->Process(samples, samples, SAMPLE64(int64_t(0)), 4, 2);
      }
      allocations = counter.GetCount();
    }
    if (AllocationCounter::IsAvailable()) {
      EXPECT_EQ(allocations, 0u);
    }
  }
  EXPECT_EQ(folder.Calls("alpha"), "op 0;rate 44100;block 2048;mains 1;op 19;mains 0;op 1;");
  if (keep != nullptr) ::dlclose(keep);
  VSTAudioPluggin::SetAutomationEngine(nullptr);
}

// The plug-in's own changes (the callback's opcode 0) recorded against the play
// position go to "testautomation.tst", which loads and saves back byte for byte; played
// back, the events set the filter's parameter again.
TEST(VstHostTest, RecordedPlugInChangesRoundTripTheAutomationFileAndPlayBack) {
  VstHostFolder folder;
  int64_t now = 0;
  Ptr<TestAutomation> automation(new TestAutomation([&now] { return SAMPLE64(now); }));
  automation->SetMode(2);
  VSTAudioPluggin::SetAutomationEngine(automation.get());
  {
    Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
    ASSERT_TRUE(filter->Load("beta", 48000.0));
    const float values[] = {0.125f, 0.5f, 0.875f};
    for (float v : values) {
      ASSERT_TRUE(filter->SetParameter(0, v));
      now += 48000;
    }
    ASSERT_EQ(automation->GetEventCount(), 3);
    const std::string first = folder.path + "/testautomation.tst";
    const std::string second = folder.path + "/again.tst";
    ASSERT_TRUE(automation->Save(plat::Utf8ToUtf16(first).c_str()));
    Ptr<TestAutomation> loaded(new TestAutomation([&now] { return SAMPLE64(now); }));
    ASSERT_TRUE(loaded->Load(plat::Utf8ToUtf16(first).c_str()));
    ASSERT_TRUE(loaded->Save(plat::Utf8ToUtf16(second).c_str()));
    auto bytes = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return StreamBytes<std::string>(in);
    };
    EXPECT_EQ(bytes(first).size(), 3u * TestAutomation::kRecordBytes);
    EXPECT_EQ(bytes(first), bytes(second));

    // Playback from the loaded events: the position moves past the second event.
    VSTAudioPluggin::SetAutomationEngine(loaded.get());
    loaded->SetMode(0);
    loaded->SetTarget(Ptr<VAutomatableMachine>(filter.get()));
    ASSERT_TRUE(filter->SetParameter(0, 0.0f));
    now = 0;
    loaded->Play();
    now = 48000 + 10;
    loaded->Play();
    EXPECT_EQ(filter->GetParameterValue(0), 0.5f);
    loaded->SetTarget(Ptr<VAutomatableMachine>());
  }
  VSTAudioPluggin::SetAutomationEngine(nullptr);
}

// The plug-in's own editor: its size is read from the rectangle it answers (none of no
// size or of a hostile one), the window goes to it once, its periodic turns reach it only
// while it is open, and it is closed once: by the window, or before the plug-in itself.
TEST(VstHostTest, TheOwnEditorIsSizedOpenedIdledAndClosedOnce) {
  VstHostFolder folder;
  struct Case {
    const char* editor;  // ORVIX_TEST_VST_EDITOR, null for none
    bool has;
    int32_t width, height;  // 0: no size
  };
  const Case cases[] = {
      {nullptr, false, 0, 0}, {"160x90", true, 160, 90}, {"0x0", true, 0, 0}, {"9000x20", true, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor != nullptr ? c.editor : "(no editor)");
    if (c.editor != nullptr) ::setenv("ORVIX_TEST_VST_EDITOR", c.editor, 1);
    else ::unsetenv("ORVIX_TEST_VST_EDITOR");
    Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
    ASSERT_TRUE(filter->Load("gamma"));
    EXPECT_EQ(filter->HasNativeEditor(), c.has);
    int32_t width = -1, height = -1;
    EXPECT_EQ(filter->GetNativeEditorSize(width, height), c.width > 0);
    if (c.width > 0) {
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    }
    if (!c.has) {
      EXPECT_FALSE(filter->OpenNativeEditor(0x400001));
    }
  }
  ::setenv("ORVIX_TEST_VST_EDITOR", "160x90", 1);
  void* keep = nullptr;
  {
    Ptr<VSTAudioPluggin> filter(new VSTAudioPluggin());
    ASSERT_TRUE(filter->Load("gamma"));
    keep = ::dlopen((folder.path + "/gamma.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    filter->IdleNativeEditor();  // not open: nothing
    filter->CloseNativeEditor();
    EXPECT_FALSE(filter->OpenNativeEditor(0));
    ASSERT_TRUE(filter->OpenNativeEditor(0x400001));
    EXPECT_TRUE(filter->OpenNativeEditor(0x400001));  // already open: not again
    EXPECT_TRUE(filter->IsNativeEditorOpen());
    filter->IdleNativeEditor();
    filter->CloseNativeEditor();
    filter->CloseNativeEditor();
    filter->IdleNativeEditor();
    EXPECT_FALSE(filter->IsNativeEditorOpen());
    EXPECT_EQ(folder.Calls("gamma"), "op 0;rate 48000;block 2048;mains 1;open window;op 19;op 15;");
    // Left open, it is closed before the plug-in.
    ASSERT_TRUE(filter->OpenNativeEditor(0x400002));
  }
  EXPECT_EQ(folder.Calls("gamma"), "op 0;rate 48000;block 2048;mains 1;open window;op 19;op 15;open window;op 15;"
                                   "mains 0;op 1;");
  if (keep != nullptr) ::dlclose(keep);
  ::unsetenv("ORVIX_TEST_VST_EDITOR");
}
