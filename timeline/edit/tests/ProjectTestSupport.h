// Shared by the project file, undo and backup tests: an engine with a project of real
// tracks and clips, the application folders in a temporary folder, and a text dump of
// everything a project file keeps.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "platform/WinText.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/AppFolders.h"
#include "runtime/HeadlessUI.h"
#include "runtime/VUI.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/QuillonProjectInfo.h"
#include "timeline/model/ADRNode.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/Locator.h"
#include "timeline/model/ProjectRecords.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/VideoTrack.h"
#include "platform/tests/StreamBytes.h"

namespace projecttest {

inline std::string Narrow(const char16_t* text) { return text == nullptr ? std::string() : plat::Utf16ToUtf8(text); }

inline int64_t Samples(const SAMPLE64& time) {
  if (time.IsUndefined()) return -1;
  const double s = time.GetSamples();
  return static_cast<int64_t>(s < 0 ? s - 0.5 : s + 0.5);
}

inline std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return StreamBytes<std::vector<uint8_t>>(in);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::u16string Wide(const std::filesystem::path& path) { return plat::Utf8ToUtf16(path.string()); }

inline thread_local std::string* t_dump = nullptr;
inline bool DumpClip(const Ptr<VClip>& clip, int32_t, int32_t) {
  char line[512];
  std::snprintf(line, sizeof line, "  clip %" PRId64 "+%" PRId64 " offset=%" PRId64 " gain=%d link=%d guid=%s %s\n",
                Samples(clip->GetStart()), Samples(clip->GetDuration()), Samples(clip->GetSourceOffset()),
                clip->GetGainTenthsDb(), clip->GetLinkGroup(), Narrow(clip->GetMediaGuid().ToString()).c_str(),
                Narrow(clip->GetName()).c_str());
  *t_dump += line;
  return false;
}

/// Everything of the current slot that a project file keeps, as text.
inline std::string Dump(EditEngine& engine) {
  std::string out;
  const Ptr<VProjectInfo> info = engine.GetProjectInfo();
  if (!info) return "no project\n";
  char line[512];
  std::snprintf(line, sizeof line, "project %s frames %d/%d%s samples %d/%d\n", Narrow(info->name.c_str()).c_str(),
                info->frameRateNumerator, info->frameRateDenominator, info->dropFrame ? " drop" : "",
                info->sampleRateNumerator, info->sampleRateDenominator);
  out += line;
  EditProject& project = *engine.GetEditProject(-1);
  std::snprintf(line, sizeof line, "top %d next link %d\n", project.topDisplayedTrack, project.nextLinkGroup);
  out += line;
  for (int32_t i = 0; i < engine.GetTrackCount(); ++i) {
    const Ptr<VTrack> track = engine.GetTrack(i);
    std::snprintf(line, sizeof line, "track %d %s %d %s selected=%d safe=%d row=%d\n", i, track->GetClassName(),
                  track->GetChannel(), Narrow(track->GetName()).c_str(), track->IsSelected() ? 1 : 0,
                  track->IsSafe() ? 1 : 0, engine.FindDisplayedRow(i));
    out += line;
    t_dump = &out;
    track->ForEachClip(&DumpClip, 0, 0);
    t_dump = nullptr;
  }
  SortedTree<Ptr<Locator>>::Position lp;
  for (Ptr<Locator> l = project.locators->GetFirst(lp); lp; l = project.locators->GetNext(lp)) {
    std::snprintf(line, sizeof line, "locator %" PRId64 " %s\n", Samples(l->GetTime()), Narrow(l->GetName()).c_str());
    out += line;
  }
  SortedTree<Ptr<ADRNode>>::Position ap;
  for (Ptr<ADRNode> a = project.adrTree->GetFirst(ap); ap; a = project.adrTree->GetNext(ap)) {
    std::snprintf(line, sizeof line, "adr %" PRId64 "-%" PRId64 "\n", Samples(a->GetStart()), Samples(a->GetEnd()));
    out += line;
  }
  VList<Ptr<CRecordSeedName>>::Position sp;
  for (Ptr<CRecordSeedName> s = project.recordSeedNames->GetFirst(sp); sp; s = project.recordSeedNames->GetNext(sp)) {
    std::snprintf(line, sizeof line, "seed %s take %" PRId64 "\n", Narrow(s->GetName()).c_str(), s->GetNextTake());
    out += line;
  }
  return out;
}

/// An engine with its application folders in a temporary folder, and helpers to
/// build projects.
class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBaseDirectory(NativeToProgramPath((folder / "base").string()).c_str());
    CreateStartUpFolders();
    SetGlobalUI(&ui);
    engine = std::make_unique<EditEngine>();
  }
  void TearDown() override {
    engine.reset();
    SetGlobalUI(nullptr);
    SetBaseDirectory(u"");
  }

  std::u16string PathOf(const std::string& name) { return Wide(folder / name); }

  /// A new project "Reel" with `video` video and `audio` audio tracks, `clips` clips on
  /// each audio track, a locator, an ADR cue and a record seed name.
  void MakeProject(int video, int audio, int clips) {
    Ptr<QuillonProjectInfo> info(new QuillonProjectInfo());
    info->name = u"Reel";
    info->projectNumberB = 7;
    info->notes = u"Second";
    ASSERT_TRUE(engine->NewProject(Ptr<VProjectInfo>(info)));
    for (int i = 0; i < video; ++i) ASSERT_TRUE(engine->AddTrack(Ptr<VTrack>(new VideoTrack())));
    for (int i = 0; i < audio; ++i) {
      Ptr<VTrack> track(new AudioTrack());
      track->SetName(plat::Utf8ToUtf16("Dialogue " + std::to_string(i + 1)).c_str());
      ASSERT_TRUE(engine->AddTrack(track));
      for (int c = 0; c < clips; ++c) AddClip(i, c * 3000, 1000 + c, "Take " + std::to_string(c + 1), false);
    }
    EditProject& project = *engine->GetEditProject(-1);
    Ptr<Locator> locator(new Locator());
    locator->SetTime(SAMPLE64(int64_t(96000)));
    locator->SetName(u"Scene 4");
    project.locators->Insert(locator);
    Ptr<ADRNode> cue(new ADRNode());
    cue->SetStart(SAMPLE64(int64_t(1000)));
    cue->SetEnd(SAMPLE64(int64_t(5000)));
    project.adrTree->Insert(cue);
    if (audio > 0) engine->SetTrackRecordSeedName(video, u"Foley", 3);
  }

  /// A clip on audio track `track` (number within type), with or without an undo point.
  bool AddClip(int track, int64_t start, int64_t length, const std::string& name, bool undo) {
    Ptr<SimpleClip> clip(new SimpleClip());
    clip->SetName(plat::Utf8ToUtf16(name).c_str());
    clip->SetStart(SAMPLE64(start));
    clip->SetDuration(SAMPLE64(length));
    clip->SetStoredMediaGuid(MediaGuid(0x1234, uint64_t(start + 1)));
    const Ptr<VTrack> target = engine->GetNthTrackOfType(EditEngine::kAudio, track);
    return target && engine->InsertClipOntoTrack(Ptr<VClip>(clip), target, undo, true, false, false);
  }

  ScopedTempFolder folder{"orvix-project"};
  HeadlessUI ui;
  LogCapture log;
  std::unique_ptr<EditEngine> engine;
};

}  // namespace projecttest
