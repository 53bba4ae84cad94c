// Recording the video track: arming on an engine that can record video, the four
// frames kept while no take runs and written in clock order when one starts, a frame
// that cannot be stored ending the take with what it holds, and a stopped take placed
// on the video track as a clip trimmed to the requested start and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/DFile.h"
#include "base/DynamicNames.h"
#include "media/store/DataSourceDevices.h"
#include "media/store/VVideoDatasink.h"
#include "media/store/VVideoFrameBuffer.h"
#include "media/store/VVideoSource.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerRecordTestSupport.h"
#include "mixer/tests/MixerVideoTestSupport.h"
#include "platform/DriveTable.h"
#include "runtime/FrameRate.h"
#include "timeline/model/VideoTrack.h"

namespace {

using namespace record_test;

class MixerVideoRecordTest : public MixerRecordTest {
 protected:
  void SetUp() override {
    MixerRecordTest::SetUp();
    g_sink.Reset();
    video = Ptr<VTrack>(new VideoTrack());
    mixer->SetCanRecordVideo(true);
  }
  int32_t Said(const std::u16string& text) {
    int32_t n = 0;
    for (const std::u16string& line : ui.Transcript()) n += line.find(text) != std::u16string::npos ? 1 : 0;
    return n;
  }
  std::vector<int32_t> Stored() {
    std::lock_guard<std::mutex> hold(g_sink.lock);
    return g_sink.stored;
  }
  Ptr<VTrack> video;
};

TEST_F(MixerVideoRecordTest, ArmingNeedsAnEngineThatRecordsVideoAndAVideoTrack) {
  mixer->SetCanRecordVideo(false);
  EXPECT_FALSE(mixer->ArmVideoTrack(true));
  EXPECT_EQ(Said(u"Engine does not a video recording capability"), 1);
  mixer->SetCanRecordVideo(true);
  EXPECT_FALSE(mixer->ArmVideoTrack(true));
  EXPECT_EQ(Said(u"No video track is present in the project"), 1);
  EXPECT_FALSE(mixer->IsVideoArmed());

  mixer->AddTrack(video);
  ASSERT_TRUE(mixer->ArmVideoTrack(false));
  EXPECT_TRUE(mixer->IsVideoArmed());
  EXPECT_TRUE(video->IsArmed());
  EXPECT_TRUE(mixer->IsRecordingOrArmed());
  mixer->DisarmAll();
  EXPECT_FALSE(mixer->IsVideoArmed());
  EXPECT_FALSE(video->IsArmed());
  EXPECT_FALSE(mixer->IsRecordingOrArmed());
}

TEST_F(MixerVideoRecordTest, FramesBeforeTheTakeAreKeptAndTheOnesAfterTheRecordTimeWrittenFirst) {
  mixer->AddTrack(video);
  // Five frames while idle: the last four stay, the fifth in the first slot.
  for (int32_t k = 1; k <= 5; ++k) ASSERT_TRUE(mixer->RecordVideoFrame(Picture(k), 0, k * 100));
  EXPECT_EQ(mixer->GetPreRollFrameClocks(), (std::array<int64_t, 4>{500, 200, 300, 400}));
  // A frame that claims more rows than its buffer holds is not kept.
  Ptr<VVideoFrameBuffer> bad = Picture(6);
  bad->height = 1000;
  EXPECT_TRUE(mixer->RecordVideoFrame(bad, 0, 600));
  EXPECT_EQ(mixer->GetPreRollFrameClocks(), (std::array<int64_t, 4>{500, 200, 300, 400}));
  // Clocks 900, 1,000, 1,100 and 1,200 kept; the take's record time lies at clock 1,000.
  for (int32_t clock : {900, 1000, 1100, 1200}) ASSERT_TRUE(mixer->RecordVideoFrame(Picture(clock / 100), 0, clock));
  RecordClock clock;
  clock.recordTime = SAMPLE64(FRAME(250));
  clock.masterClock = 1000;
  const VideoRecordFormat format = Format();
  EXPECT_FALSE(mixer->DropInRecord(Mixer::TrackSet(), true, clock, 0, 3, 3, 48000, 1, &format));
  EXPECT_TRUE(mixer->IsVideoRecordPending());
  EXPECT_EQ(g_sink.width, 4);
  // The first frame of the take, at 1,150, brings the kept 1,000 and 1,100 before it.
  ASSERT_TRUE(mixer->RecordVideoFrame(Picture(115), 0, 1150));
  ASSERT_TRUE(mixer->RecordVideoFrame(Picture(116), 0, 1160));
  ASSERT_TRUE(mixer->RecordVideoFrame(Picture(9), 0, 900));  // before the record time: left out
  EXPECT_EQ(Stored(), (std::vector<int32_t>{10, 11, 115, 116}));
  mixer->DropOutRecord(Mixer::TrackSet(), true, SAMPLE64::Undefined());
  EXPECT_FALSE(mixer->IsVideoRecordPending());

  Ptr<VClip> clip = video->GetTopLayeredClip(SAMPLE64(FRAME(251)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(FRAME(250)));
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(FRAME(4)));
  EXPECT_EQ(std::u16string(clip->GetName()), u"Recorded Video");
}

TEST_F(MixerVideoRecordTest, AFrameThatCannotBeStoredEndsTheTakeWithWhatItHolds) {
  mixer->AddTrack(video);
  ASSERT_TRUE(mixer->InitVideoRecording(FRAME(100), Format()));
  g_sink.refuseFrom = 3;
  for (int32_t k = 0; k < 3; ++k) ASSERT_TRUE(mixer->RecordVideoFrame(Picture(k), 0, k));
  EXPECT_FALSE(mixer->RecordVideoFrame(Picture(3), 0, 3));
  EXPECT_EQ(Said(u"Video: Disk Write Error"), 1);
  EXPECT_FALSE(mixer->IsVideoRecordPending());
  Ptr<VClip> clip = video->GetTopLayeredClip(SAMPLE64(FRAME(100)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(FRAME(3)));
  // Frames after the stop are kept aside for the next take.
  EXPECT_TRUE(mixer->RecordVideoFrame(Picture(4), 0, 4));
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(MixerVideoRecordTest, TakesAreWrittenInWholeSectorsOfTheRecordVolume) {
  // 1,024 asked for: on a volume of larger sectors every unbuffered write would fail.
  mixer->AddTrack(video);
  VideoRecordFormat format = Format();
  format.indexInterval = 1024;
  ASSERT_TRUE(mixer->InitVideoRecording(FRAME(100), format));
  const int32_t volume = int32_t(DFile::GetDriveSectorSize(int32_t('M'), true));
  EXPECT_EQ(g_sink.sector, std::max(1024, volume >= 512 ? volume : 4096));
  EXPECT_EQ(g_sink.sector % 512, 0);
  mixer->StopRecordingOnVideoTrack(false, SAMPLE64::Undefined());
}

TEST_F(MixerVideoRecordTest, ATakeStillOpenWhenTheMixerGoesIsFinishedOnDisk) {
  mixer->AddTrack(video);
  ASSERT_TRUE(mixer->InitVideoRecording(FRAME(100), Format()));
  for (int32_t k = 0; k < 3; ++k) ASSERT_TRUE(mixer->RecordVideoFrame(Picture(k), 0, k));
  EXPECT_EQ(g_sink.closes, 0);
  mixer->RemoveAllTracks();
  mixer.Release();
  EXPECT_EQ(g_sink.closes, 1);
  EXPECT_EQ(Stored().size(), 3u);
  mixer = Ptr<Mixer>(new Mixer());  // for the fixture's tear-down
}

TEST_F(MixerVideoRecordTest, AStoppedTakeIsTrimmedToTheRequestedStartAndStop) {
  mixer->AddTrack(video);
  struct Case {
    const char* name;
    int32_t requestedStart;  // -1 none
    int32_t requestedStop;
    int32_t expectedStart;
    int32_t start;  // the clip's, in frames from the take's start
    int32_t end;
    bool changed;
    bool pink;
  };
  const std::vector<Case> cases = {
      {"as recorded", -1, -1, 0, 0, 10, false, false},
      {"trimmed both ends", 3, 8, 0, 3, 8, false, false},
      {"a stop after the media", -1, 40, 0, 0, 10, false, false},
      {"a start before the media", -5, -1, 0, 0, 10, false, false},
      {"the take began late", -1, -1, 1, 0, 10, true, true},
  };
  int32_t base = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(mixer->InitVideoRecording(FRAME(base), Format()));
    for (int32_t k = 0; k < 10; ++k) ASSERT_TRUE(mixer->RecordVideoFrame(Picture(k), 0, k));
    const FRAME requestedStart(base + c.requestedStart);
    const FRAME requestedStop(base + c.requestedStop);
    const FRAME expectedStart(base + c.expectedStart);
    bool changed = !c.changed;
    mixer->StopVideoRecording(c.requestedStart != -1 ? &requestedStart : nullptr,
                              c.requestedStop != -1 ? &requestedStop : nullptr, &expectedStart, &changed);
    EXPECT_EQ(changed, c.changed);
    Ptr<VClip> clip = video->GetTopLayeredClip(SAMPLE64(FRAME(base + c.start)));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetStart(), SAMPLE64(FRAME(base + c.start)));
    EXPECT_EQ(clip->GetEnd(), SAMPLE64(FRAME(base + c.end)));
    EXPECT_EQ(clip->GetSourceOffset(), SAMPLE64(FRAME(c.start)));
    EXPECT_EQ(clip->GetColour() == 0xFFFFC8C8u, c.pink);
    base += 100;
  }
}

}  // namespace
