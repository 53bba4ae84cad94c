// The clip export and consolidation jobs: what they tell the user when their work
// fails, and that they always end finished so that the queue goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/LogCapture.h"
#include "jobs/ConsolidateMediaJob.h"
#include "jobs/ExportWavFileJob.h"
#include "media/store/VContext.h"
#include "platform/tests/ScopedTempFolder.h"
#include "runtime/HeadlessUI.h"
#include "timeline/model/SimpleClip.h"
#include "timeline/model/tests/SamplePathTestSupport.h"

namespace {

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGlobalUI(&ui); }
  void TearDown() override { SetGlobalUI(nullptr); }
  int Told(const std::u16string& text) const {
    int n = 0;
    for (const std::u16string& line : ui.Transcript()) n += line.find(text) != std::u16string::npos;
    return n;
  }
  Ptr<MultiChannelClipGroup> ToneGroup(int64_t samples) {
    std::vector<float> data(size_t(samples), 0.0f);
    for (size_t i = 0; i < data.size(); ++i) data[i] = float((i % 100) / 200.0);
    Ptr<MemorySound> sound(new MemorySound(std::move(data), 48000));
    sound->SetOnline(true);
    Ptr<SimpleClip> clip(new SimpleClip(Ptr<VSound>(sound)));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(samples));
    Ptr<MultiChannelClipGroup> group(new MultiChannelClipGroup());
    group->push_back(Ptr<VClip>(clip));
    return group;
  }

  ScopedSampleRate rate{48000};
  ScopedTempFolder folder{"orvix-jobs"};
  HeadlessUI ui;
  LogCapture log;
};

TEST_F(JobsTest, AClipExportJobSaysWhetherItsFileWasWritten) {
  struct Case {
    const char* name;
    bool goodFolder;
    bool emptyGroup;
    bool announce;
    const char16_t* said;
    bool written;
  };
  const Case cases[] = {
      {"written and announced", true, false, true, u"has been exported", true},
      {"written quietly", true, false, false, nullptr, true},
      {"a folder that does not exist", false, false, true, u"could not be exported", false},
      {"an empty group", true, true, true, u"could not be exported", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::filesystem::path file =
        (c.goodFolder ? folder.Path() : folder.Path() / "missing") / ("clip" + std::to_string(n++) + ".wav");
    const std::u16string path = sound_test::Wide(file);
    ExportWavFileJob::Settings settings;
    settings.announce = c.announce;
    settings.bitDepthIndex = 2;
    Ptr<ExportWavFileJob> job(new ExportWavFileJob(c.emptyGroup ? Ptr<MultiChannelClipGroup>(new MultiChannelClipGroup())
                                                                 : ToneGroup(4800),
                                                    u"Exporting Clip to Wav", path, settings, nullptr));
    EXPECT_EQ(job->GetState(), VBackgroundTask::pending) << c.name;
    EXPECT_EQ(job->GetSize(), c.emptyGroup ? 0u : 1u) << c.name;
    const int hasBefore = Told(u"has been exported"), couldBefore = Told(u"could not be exported");
    EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>())) << c.name;
    EXPECT_EQ(job->GetState(), VBackgroundTask::finished) << c.name;
    EXPECT_EQ(std::filesystem::exists(file), c.written) << c.name;
    EXPECT_EQ(job->GetResult() == 0, c.written) << c.name;
    const int has = Told(u"has been exported") - hasBefore, could = Told(u"could not be exported") - couldBefore;
    if (c.said == nullptr) {
      EXPECT_EQ(has + could, 0) << c.name;
    } else {
      EXPECT_EQ(Told(c.said) > 0, true) << c.name;
      EXPECT_EQ(has + could, 1) << c.name;
      EXPECT_EQ(has, c.written ? 1 : 0) << c.name;
    }
  }
  EXPECT_TRUE(log.Contains("ExportAudioClipGroup Error:"));
}

TEST_F(JobsTest, AConsolidationWithoutItsMediaWarnsAndEndsFinished) {
  MediaGuid guid;
  Ptr<ConsolidateMediaJob> job(
      new ConsolidateMediaJob(guid, 48000, 1, 0, nullptr, u"Consolidate", true, true, Ptr<VContext>()));
  EXPECT_EQ(std::u16string(job->GetName()), u"Consolidate");
  EXPECT_EQ(std::u16string(job->GetSource()), u"non consolidated");
  EXPECT_EQ(std::u16string(job->GetDestination()), u"consolidated");
  EXPECT_EQ(job->GetSize(), 1000u);
  EXPECT_TRUE(job->Run(Ptr<VProgressDisplay>()));
  EXPECT_EQ(job->GetState(), VBackgroundTask::finished);
  EXPECT_FALSE(job->Succeeded());
  EXPECT_EQ(Told(u"Background Task: Consolidated guid"), 1);
  EXPECT_EQ(ConsolidateMediaJob::GetDeferredSourceDeletionCount(), 0);
}

}  // namespace
