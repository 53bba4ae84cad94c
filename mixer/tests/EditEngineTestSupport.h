// The fixture of the edit engine's tests against the studio model: a started studio
// model seen through the program's adapter, a headless UI, an engine and helpers to
// build a project and read the studio values.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/tests/LogCapture.h"
#include "media/store/VContext.h"
#include "mixer/StudioIds.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/EditList.h"
#include "timeline/model/VideoTrack.h"
#include "timeline/model/tests/EditListTestSupport.h"

namespace {

using namespace studio;

// Gives each test a fresh edit engine that reaches the studio model through an installed adapter
// and reports to a headless UI. A test first calls Build for a project with unselected tracks,
// then places clips and selects tracks, and reads the outcome back as short strings or studio
// values. The studio model is a single shared instance, so TearDown shuts it down to keep one
// test's values from the next. The engine depends on the two globals, the adapter and the UI,
// which are set before it exists and cleared after it is gone.
Ptr<VTrack> NewAudio(const char16_t* name) {
  Ptr<VTrack> track(new AudioTrack());
  track->SetName(name);
  track->SetSelected(false, nullptr);
  return track;
}

class TapeContext : public VContext {
 public:
  bool SupportsAudio() const override { return true; }
  bool SupportsLiveSrc() const override { return true; }
  int32_t GetMaxClipNameLength() const override { return 64; }
  bool SupportsTapeMode() const override { return true; }
  bool AllowsStudioParameter535() const override { return true; }
};

class EditEngineFixture : public ::testing::Test {
 protected:
  // May be called again after TearDown within one test, which is how the table-driven tests get a
  // new engine for each case.
  void SetUp() override {
    adapter = MakeStudioModelEditAdapter();
    EditEngineStudio::Install(adapter.get());
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
  }
  void TearDown() override {
    // The engine goes first, while the adapter and the UI are still installed. The global pointers
    // are cleared before the adapter is destroyed, so neither is left pointing at a dead object.
    engine.reset();
    SetGlobalUI(nullptr);
    EditEngineStudio::Install(nullptr);
    adapter.reset();
    Model().ShutDown();
  }

  static StudioModel& Model() { return StudioModel::Instance(); }
  /// A new project with `video` video tracks (0 or 1) and `audio` audio tracks, none
  /// selected.
  void Build(int video, int audio) {
    // A failed ASSERT in here ends only Build; the calling test runs on with a half-built project.
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"State";
    ASSERT_TRUE(engine->NewProject(info));
    // The video track goes in first and takes index 0, so audio track A0 is then at index 1.
    if (video > 0) {
      Ptr<VTrack> track(new VideoTrack());
      track->SetName(u"Video");
      ASSERT_TRUE(engine->AddTrack(track));
      track->SetSelected(false, nullptr);
    }
    for (int i = 0; i < audio; ++i) {
      ASSERT_TRUE(engine->AddTrack(NewAudio(plat::Utf8ToUtf16("A" + std::to_string(i)).c_str())));
    }
    engine->SyncTrackSelection(true);
  }
  int32_t Get(int32_t module, int32_t channel, int32_t parameter) {
    return Model().GetIntParameter(module, channel, parameter);
  }
  int32_t Global(int32_t parameter) { return Get(MT_SYSTEM, 0, parameter); }
  /// A change asked for from outside the engine (no originator).
  bool Set(int32_t module, int32_t channel, int32_t parameter, int32_t value) {
    return Model().SetIntParameter(module, channel, parameter, value);
  }
  // Indices of the selected tracks joined by commas, such as "0,2", or "-" when there are none.
  std::string Selected() {
    std::string out;
    for (int32_t i = 0; i < engine->GetTrackCount(); ++i) {
      if (!engine->GetTrack(i)->IsSelected()) continue;
      if (!out.empty()) out += ',';
      out += std::to_string(i);
    }
    return out.empty() ? "-" : out;
  }
  /// The edit range as "state start-end".
  std::string Range() {
    return std::to_string(engine->GetRangeState()) + " " + std::to_string(Samples(engine->GetRangeStart())) + "-" +
           std::to_string(Samples(engine->GetRangeEnd()));
  }
  // Searches the whole transcript, so a match may stem from an earlier step of the test.
  bool Warned(const std::u16string& text) {
    for (const std::u16string& line : ui.Transcript()) {
      if (line.find(text) != std::u16string::npos) return true;
    }
    return false;
  }
  // Leaves the clip's own track index alone.
  Ptr<ConstantClip> Place(int32_t track, int64_t start, int64_t length) {
    Ptr<ConstantClip> clip = MakeClip("c", start, length);
    EXPECT_TRUE(engine->GetTrack(track)->AddClipOnTop(Ptr<VClip>(clip), true));
    return clip;
  }

  LogCapture log;
  // Not rebuilt by a TearDown and SetUp pair inside a test.
  HeadlessUI ui;
  std::unique_ptr<EditEngineStudio> adapter;
  // Declared after the adapter, so it is also destroyed before it.
  std::unique_ptr<EditEngine> engine;
};

}  // namespace
