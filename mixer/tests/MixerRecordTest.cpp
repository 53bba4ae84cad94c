// Recording from the inputs through the mixer into the media store: a sox tone fed in
// 480-sample blocks comes back from the recorded file sample for sample; threshold
// recording keeps its pre-roll and closes the take after the post-roll; arming a track
// while takes are stopped and placed on another thread never deadlocks; a failing
// disk ends the take with what it holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AutoLockCS.h"
#include "base/VException.h"
#include "media/audio/AudioCache.h"
#include "media/audio/VDatasink.h"
#include "media/store/VContext.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/tests/MixerRecordTestSupport.h"
#include "mixer/Mixer.h"
#include "mixer/StudioModel.h"
#include "mixer/StudioModelEditAdapter.h"
#include "platform/DriveTable.h"
#include "platform/WinText.h"
#include "timeline/edit/EditEngine.h"
#include "timeline/edit/EditEngineStudio.h"
#include "timeline/edit/ProjectInfo.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"

namespace {

using namespace record_test;

// Drives a real Mixer against a media store on disk and reads the recorded files back with sox. A
// test arms a track on an input, opens a pass with StartRecording, hands in blocks through
// RecordData (directly or through Feed), and calls StopRecordingOnInput, which puts the take on
// the track as a clip; EndRecording closes the pass. Most inputs are ramps whose sample values are
// their own index, so a lost, repeated or shifted sample shows up in the byte comparison. File
// contents are compared where sox is installed, while clip positions and lengths are checked
// without it.
TEST_F(MixerRecordTest, APlainTakeIsTheSoxToneSampleForSampleOnItsTrack) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  const std::string tone = (second.Path() / "tone.wav").string();
  // 1.01 s at 48000 Hz is 48480 samples, or 145440 bytes at three bytes each. The 480-sample
  // blocks used below divide that evenly into 101 blocks.
  ASSERT_EQ(std::system(("sox -n -r 48000 -b 24 -c 1 '" + tone + "' synth 1.01 sine 440 gain -3").c_str()), 0);
  const Bytes source = ReadAll(Raw(tone, "tone.raw"));
  ASSERT_EQ(source.size(), size_t(48480) * 3);

  Ptr<VTrack> track = NewRecordTrack(0);
  mixer->AddTrack(track);
  ASSERT_TRUE(mixer->ArmTrack(1, track));
  EXPECT_EQ(mixer->GetTrackRecordChannel(1), 0);
  const int64_t start = 96000;
  mixer->StartRecording(SAMPLE64(start), 48000, 1, 3);
  ASSERT_TRUE(mixer->IsRecording());
  EXPECT_TRUE(mixer->IsMonitoringInputs());  // sync monitoring hears the inputs while recording
  ASSERT_TRUE(Feed(1, source, start, 480));
  // Stopping the input places the clip; EndRecording then ends the pass, and input monitoring with
  // it.
  mixer->StopRecordingOnInput(1, false, nullptr);
  mixer->EndRecording();
  EXPECT_FALSE(mixer->IsMonitoringInputs());

  // The take lies on the track from the start of the pass, as long as what was fed.
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(start + 100));
  // Asserted rather than expected, because the lines after it dereference the clip.
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(start));
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(48480)));
  EXPECT_EQ(std::u16string(clip->GetName()), u"Recorded Audio");
  const std::string file = FileOf(clip);
  ASSERT_FALSE(file.empty());
  // Both sides went through the same sox conversion to raw samples, so the header does not matter
  // and the comparison covers the audio bytes alone.
  EXPECT_EQ(ReadAll(Raw(file, "take.raw")), source);
  EXPECT_EQ(Shell("soxi -r '" + file + "'"), "48000");
  EXPECT_EQ(Shell("soxi -b '" + file + "'"), "24");
  if (!Shell("command -v mediainfo").empty()) {
    // The broadcast header carries where the take starts on the timeline.
    const std::string info = Shell("mediainfo --Output=XML '" + file + "'");
    // The expected delay is the start of the pass in seconds: 96000 / 48000 = 2.000.
    EXPECT_NE(info.find("<Delay>2.000</Delay>"), std::string::npos) << info;  // 96000 samples at 48 kHz
    EXPECT_NE(info.find("<Delay_Source>Container (bext)</Delay_Source>"), std::string::npos) << info;
  }
}

// Levels and samples reach the mixer by separate calls here, so the test chooses the exact sample
// at which the level changes. The expected take runs from 49000 - 44100 = 4900 to 80000 + 44100 =
// 124100, although neither end lies on a block boundary.
TEST_F(MixerRecordTest, ThresholdRecordingKeepsThePreRollAndClosesAfterThePostRoll) {
  Ptr<VTrack> track = NewRecordTrack(2);
  mixer->AddTrack(track);
  ASSERT_TRUE(mixer->ArmTrack(0, track));
  mixer->SetRecordTriggerMode(Mixer::kThresholdRecording);
  // The sample numbers further down are written out for a roll of 44100 samples; with another
  // length they would all be wrong, so the test stops here.
  ASSERT_EQ(mixer->GetPreRollLength(), SAMPLE64(int64_t(44100)));
  mixer->StartRecording(SAMPLE64(int64_t(0)), 48000, 1, 3);
  const int32_t block = 4800;
  // Silence until the level crosses the threshold 1,000 samples into the block at 48000;
  // it falls at 60000, comes back at 70000 (the take goes on) and falls for good at 80000.
  struct Level {
    // Timeline position in samples, the same scale as the block times handed to RecordData.
    int64_t at;
    float level;
  };
  // The dip at 60000 would end the take at 104100 if the level stayed low. The rise at 70000 comes
  // before that, so the post-roll counts from 80000 instead. The times must ascend, since the loop
  // walks the list once.
  const std::vector<Level> levels = {{49000, 0.9f}, {60000, 0.05f}, {70000, 0.5f}, {80000, 0.01f}};
  size_t next = 0;
  int64_t closedAt = -1;
  for (int64_t at = 0; at < 150000; at += block) {
    // Levels that fall inside a block are reported before that block is recorded. 49000, for
    // example, is reported ahead of the block [48000, 52800).
    while (next < levels.size() && levels[next].at < at + block) {
      Mixer::DetectRecordTrigger(levels[next].level, SAMPLE64(levels[next].at), *mixer, 0);
      ++next;
    }
    Bytes samples = Ramp24(at, block);
    ASSERT_TRUE(Mixer::RecordData(*mixer, 0, samples.data(), block, 3, SAMPLE64(at))) << at;
    // Keeps the time of the first block after which the clip can be found, which is when the take
    // closed. The stop at 124100 lies in block 124100 / 4800 = 25 by integer division, so the
    // expected value is 25 * 4800 = 120000.
    if (closedAt < 0 && track->GetTopLayeredClip(SAMPLE64(int64_t(50000)))) closedAt = at;
  }
  // The take closed in the block that holds 80000 + the post-roll.
  EXPECT_EQ(closedAt, (80000 + 44100) / block * block);
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(50000)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetStart(), SAMPLE64(int64_t(49000 - 44100)));
  // 124100 - 4900 = 119200 samples.
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(80000 + 44100 - (49000 - 44100))));
  const std::string file = FileOf(clip);
  ASSERT_FALSE(file.empty());
  if (!Shell("command -v sox").empty()) {
    // The ramp starts at 4900, so the first sample in the file must carry the value 4900. That
    // shows the pre-roll came from samples handed in before the trigger.
    EXPECT_EQ(ReadAll(Raw(file, "threshold.raw")), Ramp24(49000 - 44100, 80000 + 44100 - (49000 - 44100)));
  }
  // Stopping waits for the next trigger, which never came: nothing more is made.
  mixer->StopRecordingOnInput(0, false, nullptr);
  mixer->EndRecording();
  // The blocks after 124100 were recorded into no second take, and stopping the input did not add
  // an empty one.
  EXPECT_EQ(track->GetClipCount(), 1);
}

// The reported fall lies at 96000 - 4800 - 44100 = 47100, so its post-roll ends at 91200, one
// block before the block about to be recorded. That earlier block has already been taken, so the
// take ends where the late block begins, at 96000, and not at 91200.
TEST_F(MixerRecordTest, AThresholdStopThatCameLateForItsBlockEndsTheTakeWithTheBlockBefore) {
  Ptr<VTrack> track = NewRecordTrack(2);
  mixer->AddTrack(track);
  ASSERT_TRUE(mixer->ArmTrack(0, track));
  mixer->SetRecordTriggerMode(Mixer::kThresholdRecording);
  mixer->StartRecording(SAMPLE64(int64_t(0)), 48000, 1, 3);
  const int32_t block = 4800;
  const int64_t late = 96000;
  // The bound is inclusive: the late block is the last one fed, so the take has to close while
  // that block is handled.
  for (int64_t at = 0; at <= late; at += block) {
    // Starts the take at 49000, inside the block [48000, 52800), as in the previous test.
    if (at == 48000) Mixer::DetectRecordTrigger(0.9f, SAMPLE64(at + 1000), *mixer, 0);
    // The level fell at a time whose post-roll ended a block before this one (a meter
    // that runs behind the recording): the stop lies before the block's first sample.
    if (at == late) Mixer::DetectRecordTrigger(0.01f, SAMPLE64(late - block - 44100), *mixer, 0);
    Bytes samples = Ramp24(at, block);
    ASSERT_TRUE(Mixer::RecordData(*mixer, 0, samples.data(), block, 3, SAMPLE64(at))) << at;
  }
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(50000)));
  ASSERT_TRUE(clip) << "the take closed in the late block";
  EXPECT_EQ(clip->GetStart(), SAMPLE64(int64_t(49000 - 44100)));
  // A stop position before the block must not turn into a negative count of samples to write; the
  // end stays at the block's start.
  EXPECT_EQ(clip->GetEnd(), SAMPLE64(late)) << "nothing of the late block is in the take";
  mixer->StopRecordingOnInput(0, false, nullptr);
  mixer->EndRecording();
  EXPECT_EQ(track->GetClipCount(), 1);
}

// Here the trigger is derived from the samples themselves: AddSamplesToVUMeterData measures a
// block and, given the block's time, starts or ends the take. The time resolution is therefore a
// whole block, and the burst edges at 48000 and 96000 are chosen to be block boundaries (10 and 20
// blocks of 4800).
TEST_F(MixerRecordTest, TheMeteringPathTriggersThresholdRecordingWithEachBlocksTime) {
  Ptr<VTrack> track = NewRecordTrack(1);
  mixer->AddTrack(track);
  // Input 2 feeds track number 1, so mixing up the input index and the track number would be
  // noticed.
  ASSERT_TRUE(mixer->ArmTrack(2, track));
  mixer->SetRecordTriggerMode(Mixer::kThresholdRecording);
  mixer->StartRecording(SAMPLE64(int64_t(0)), 48000, 1, 3);
  const int32_t block = 4800;
  // Silence, a burst at half scale over [48000, 96000), silence again.
  const auto blockAt = [&](int64_t at) {
    // The ramp just gives the buffer its size; the loop overwrites each of its bytes.
    Bytes samples = Ramp24(at, block);
    const bool loud = at >= 48000 && at < 96000;
    for (size_t i = 0; i < samples.size(); i += 3) {
      samples[i] = 0;
      samples[i + 1] = 0;
      // The last of the three little-endian bytes is the high one, so a loud sample is 0x400000,
      // half of the 24-bit full scale 0x800000.
      samples[i + 2] = loud ? 0x40 : 0;
    }
    return samples;
  };
  // A level without its block's time leaves the trigger alone.
  Bytes loud = blockAt(48000);
  // A loud block, but without the time argument. Had it started a take, the clip would not begin
  // at 48000 - 44100 as checked below.
  Mixer::AddSamplesToVUMeterData(2, *mixer, loud.data(), block, 3);
  for (int64_t at = 0; at < 150000; at += block) {
    Bytes samples = blockAt(at);
    // The block is metered before it is recorded, so the trigger is already set when RecordData
    // sees the samples it belongs to.
    Mixer::AddSamplesToVUMeterData(2, *mixer, samples.data(), block, 3, SAMPLE64(at));
    ASSERT_TRUE(Mixer::RecordData(*mixer, 2, samples.data(), block, 3, SAMPLE64(at))) << at;
  }
  // The take starts the pre-roll before the burst and ends the post-roll after the
  // first silent block's time.
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(50000)));
  ASSERT_TRUE(clip);
  // 48000 - 44100 = 3900, which lies inside the block [0, 4800).
  EXPECT_EQ(clip->GetStart(), SAMPLE64(int64_t(48000 - 44100)));
  // The block at 96000 is the first silent one, so the take ends at 96000 + 44100 = 140100.
  EXPECT_EQ(clip->GetEnd(), SAMPLE64(int64_t(96000 + 44100)));
  if (!Shell("command -v sox").empty()) {
    Bytes fed;
    for (int64_t at = 0; at < 150000; at += block) {
      const Bytes samples = blockAt(at);
      fed.insert(fed.end(), samples.begin(), samples.end());
    }
    // The expected bytes are cut from all that was fed: samples 3900 up to 140100, times three
    // bytes, is the range [11700, 420300).
    const Bytes expected(fed.begin() + (48000 - 44100) * 3, fed.begin() + (96000 + 44100) * 3);
    EXPECT_EQ(ReadAll(Raw(FileOf(clip), "metered.raw")), expected);
  }
  mixer->StopRecordingOnInput(2, false, nullptr);
  mixer->EndRecording();
  EXPECT_EQ(track->GetClipCount(), 1);
}

// One pass is used for several checks, so the order of the steps matters: the arming table leaves
// track a on input 3 and track b on input 2, and the takes recorded afterwards rely on that.
TEST_F(MixerRecordTest, ArmingChecksInputsAndAStoppedTakeIsTrimmedToTheRecordOut) {
  Ptr<VTrack> a = NewRecordTrack(0);
  Ptr<VTrack> b = NewRecordTrack(1);
  mixer->AddTrack(a);
  mixer->AddTrack(b);
  struct Case {
    const char* name;
    int32_t input;
    Ptr<VTrack> track;
    bool armed;
    // How many new transcript lines must carry the message about missing inputs. A refusal because
    // the track or input is already in use adds none.
    int32_t messages;
  };
  // The rows share one mixer and build on each other. The fixture gives four inputs, 0 to 3, so 4
  // is the first one refused; the third row arms a on input 3, which is why the next two rows
  // fail.
  const std::vector<Case> cases = {
      {"input beyond the interface", 4, a, false, 1},
      {"negative input", -1, a, false, 1},
      {"a free input", 3, a, true, 0},
      {"the track again", 2, a, false, 0},
      {"a busy input", 3, b, false, 0},
      {"another input", 2, b, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The transcript keeps growing from row to row, so counting starts at its length before the
    // call.
    const size_t before = ui.Transcript().size();
    EXPECT_EQ(mixer->ArmTrack(c.input, c.track), c.armed);
    int32_t messages = 0;
    for (size_t i = before; i < ui.Transcript().size(); ++i) {
      messages += ui.Transcript()[i].find(u"Not enough inputs to complete request.  See Setup/Track Arming") !=
                          std::u16string::npos
                      ? 1
                      : 0;
    }
    EXPECT_EQ(messages, c.messages);
  }
  // GetTrackRecordChannel takes an input and answers with the number of the track armed on it: 0
  // for a, 1 for b.
  EXPECT_EQ(mixer->GetTrackRecordChannel(3), 0);
  EXPECT_EQ(mixer->GetTrackRecordChannel(2), 1);
  EXPECT_TRUE(a->IsArmed());
  // A missing track is an exception, unlike a bad or busy input, which makes ArmTrack return
  // false.
  EXPECT_THROW(mixer->ArmTrack(0, Ptr<VTrack>()), NonFatalException);

  // Input 2 records 3 s; the record-out lies 2 s after the start.
  mixer->StartRecording(SAMPLE64(int64_t(48000)), 48000, 1, 3);
  // The record-out is an absolute timeline position, 144000, not a length; the pass starts at
  // 48000.
  mixer->SetRecordOutTime(SAMPLE64(int64_t(48000 * 3)));
  ASSERT_TRUE(Feed(2, Ramp24(0, 48000 * 3), 48000, 4800));
  // A single block on input 3 gives track a a running take, which the disarm further down needs.
  ASSERT_TRUE(Feed(3, Ramp24(0, 4800), 48000, 4800));
  // With true as the second argument the take ends at the record-out: 144000 - 48000 = 96000
  // samples stay in the clip out of the 144000 fed. The clip is checked before EndRecording, so it
  // must exist as soon as the input is stopped.
  mixer->StopRecordingOnInput(2, true, nullptr);
  Ptr<VClip> clip = b->GetTopLayeredClip(SAMPLE64(int64_t(50000)));
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(48000 * 2)));
  // A track armed during the pass starts its take with the first block it is given,
  // at that block's time.
  Ptr<VTrack> late = NewRecordTrack(2);
  mixer->AddTrack(late);
  ASSERT_TRUE(mixer->ArmTrack(1, late));
  // Two blocks of 4800 from 96000 on, a second after the pass itself began. A start of 48000 on
  // the clip would mean the pass time was used.
  ASSERT_TRUE(Feed(1, Ramp24(0, 9600), 48000 * 2, 4800));
  mixer->StopRecordingOnInput(1, false, nullptr);
  Ptr<VClip> lateClip = late->GetTopLayeredClip(SAMPLE64(int64_t(48000 * 2 + 1)));
  ASSERT_TRUE(lateClip);
  EXPECT_EQ(lateClip->GetStart(), SAMPLE64(int64_t(48000 * 2)));
  EXPECT_EQ(lateClip->GetDuration(), SAMPLE64(int64_t(9600)));
  // Disarming an input whose take runs keeps the take.
  EXPECT_TRUE(mixer->DisarmInput(3));
  EXPECT_FALSE(a->IsArmed());
  // -1 stands for an input without an armed track.
  EXPECT_EQ(mixer->GetTrackRecordChannel(3), -1);
  // The clip is already on the track at this point, before the pass has ended.
  EXPECT_EQ(a->GetClipCount(), 1);
  mixer->DisarmAll();
  EXPECT_FALSE(mixer->AnyInputArmed());
  // DisarmAll has released input 2, so there is nothing left to disarm and the answer is false.
  EXPECT_FALSE(mixer->DisarmInput(2));
  mixer->EndRecording();
}

// Two ways of recording run at the same time: track 1 from its input through RecordData, tracks 0
// and 2 dropped in and fed by track number through AudioTrackRecordData. Each must keep its own
// file and its own end.
TEST_F(MixerRecordTest, TracksDroppedInAndOutBesideAnInputTakeLeaveItsFileAlone) {
  Ptr<VTrack> first = NewRecordTrack(0);
  Ptr<VTrack> fromInput = NewRecordTrack(1);
  Ptr<VTrack> third = NewRecordTrack(2);
  for (const Ptr<VTrack>& t : {first, fromInput, third}) mixer->AddTrack(t);
  ASSERT_TRUE(mixer->ArmTrack(1, fromInput));
  mixer->StartRecording(SAMPLE64(int64_t(48000)), 48000, 1, 3);
  ASSERT_TRUE(Feed(1, Ramp24(0, 4800), 48000, 4800));

  Mixer::TrackSet set;
  set.Set(0, true);
  set.Set(2, true);
  set.Set(7, true);  // no such track: left out
  // Track 7 does not exist, yet the call still succeeds for the tracks that do.
  EXPECT_TRUE(mixer->ArmAudioTracks(set, true));
  EXPECT_TRUE(third->IsArmed());
  // 480 samples of head handle: handed in before the record time, kept in the file.
  ASSERT_TRUE(mixer->DropInRecord(set, SAMPLE64(int64_t(96000)), 480, 3, 3, 48000, 1));
  EXPECT_TRUE(mixer->IsRecordPassActive());
  EXPECT_TRUE(mixer->GetRecordingTracks().Get(0));
  EXPECT_FALSE(mixer->GetRecordingTracks().Get(7));
  for (int32_t n : {0, 2}) {
    // Track 0 gets the ramp from 0 and track 2 the one from 200000, so swapped files would not
    // compare equal.
    Bytes block = Ramp24(int64_t(n) * 100000, 9600);
    ASSERT_TRUE(mixer->AudioTrackRecordData(n, block.data(), 9600));
  }
  // 2 tracks * 9600 samples * 3 bytes = 57600. The block the input recorded earlier is not part of
  // this count.
  EXPECT_EQ(mixer->GetBytesRecorded(), 2 * 9600 * 3);
  // Track 1 is recording from its input but was not dropped in, so data offered to it by track
  // number is refused.
  EXPECT_FALSE(mixer->AudioTrackRecordData(1, nullptr, 10));  // not recording
  // The drop-out lies at 100800. Of the 9600 samples handed in, 480 are the head handle and 4800
  // the audible part; the remaining 4320 stay in the file behind the clip's end.
  mixer->DropOutRecord(set, SAMPLE64(int64_t(96000 + 4800)));
  EXPECT_FALSE(mixer->GetRecordingTracks().IsAnySet());
  for (int32_t n : {0, 2}) {
    SCOPED_TRACE(n);
    Ptr<VTrack> track = n == 0 ? first : third;
    Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(96001)));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->GetStart(), SAMPLE64(int64_t(96000)));
    // Sample 480 of the file plays at 96000, which keeps the handle reachable ahead of the clip.
    EXPECT_EQ(clip->GetSourceOffset(), SAMPLE64(int64_t(480)));
    EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(4800)));  // ends at the drop-out
    if (!Shell("command -v sox").empty()) {
      // The whole file is compared, handle and tail included, not just the part the clip plays.
      EXPECT_EQ(ReadAll(Raw(FileOf(clip), "track.raw")), Ramp24(int64_t(n) * 100000, 9600));
    }
  }
  // The input's take went on through all this and is whole.
  ASSERT_TRUE(Feed(1, Ramp24(4800, 4800), 48000 + 4800, 4800));
  mixer->StopRecordingOnInput(1, false, nullptr);
  Ptr<VClip> take = fromInput->GetTopLayeredClip(SAMPLE64(int64_t(48001)));
  ASSERT_TRUE(take);
  // One block before the drop-in and one after the drop-out, 4800 each, joined without a gap.
  EXPECT_EQ(take->GetDuration(), SAMPLE64(int64_t(9600)));
  if (!Shell("command -v sox").empty()) {
    EXPECT_EQ(ReadAll(Raw(FileOf(take), "input.raw")), Ramp24(0, 9600));
  }

  // An abandoned drop-in closes its file and makes no clip.
  Mixer::TrackSet one;
  one.Set(0, true);
  ASSERT_TRUE(mixer->DropInRecord(one, SAMPLE64(int64_t(200000)), 0, 3, 3, 48000, 1));
  Bytes block = Ramp24(0, 4800);
  ASSERT_TRUE(mixer->AudioTrackRecordData(0, block.data(), 4800));
  mixer->AbortRecording();
  EXPECT_FALSE(mixer->GetRecordingTracks().IsAnySet());
  // The one clip is the one from the first drop-in; the aborted one left none.
  EXPECT_EQ(first->GetClipCount(), 1);
  mixer->EndRecordPass();
  EXPECT_FALSE(mixer->IsRecordPassActive());
  mixer->EndRecording();
}

// Removing the tracks takes away the place for the clip, but the audio already recorded must still
// end up in a complete, readable file.
TEST_F(MixerRecordTest, ATakeWhoseTrackWentIsStillFinishedOnDisk) {
  Ptr<VTrack> track = NewRecordTrack(0);
  mixer->AddTrack(track);
  ASSERT_TRUE(mixer->ArmTrack(0, track));
  mixer->StartRecording(SAMPLE64(int64_t(48000)), 48000, 1, 3);
  ASSERT_TRUE(Feed(0, Ramp24(0, 9600), 48000, 4800));
  mixer->RemoveAllTracks();  // the project closes under the take
  mixer->StopRecordingOnInput(0, false, nullptr);
  mixer->EndRecording();
  // Shows the take was not placed on the removed track, although the test still holds a reference
  // to it.
  EXPECT_EQ(track->GetClipCount(), 0);
  std::vector<std::string> files;
  // There is no clip that could name the file, so the whole drive is searched for wave files.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.Path())) {
    if (entry.path().extension() == ".wav") files.push_back(entry.path().string());
  }
  ASSERT_EQ(files.size(), 1u);
  if (!Shell("command -v sox").empty()) {
    EXPECT_EQ(ReadAll(Raw(files[0], "orphan.raw")), Ramp24(0, 9600));
  }
}

/// The media store's sink, with a disk that fills after `room` samples of a channel.
class FillingSink : public VDatasink {
 public:
  // Holds a reference to the real sink and passes calls on to it, so the blocks that fit are
  // written to an actual file.
  FillingSink(Ptr<VDatasink> inner, int64_t room) : m_inner(std::move(inner)), m_room(room) {}
  const char* GetClassName() const override { return "FillingSink"; }
  int64_t SpaceAvailable() override { return m_inner->SpaceAvailable(); }
  uint64_t GetRemainingSamplesAvailable(int32_t c, int32_t l, int32_t* f) override {
    return m_inner->GetRemainingSamplesAvailable(c, l, f);
  }
  bool Open(int32_t n, uint32_t r, int32_t b, const MediaGuid* g, int32_t m, bool a, int32_t t,
            const char16_t* i) override {
    return m_inner->Open(n, r, b, g, m, a, t, i);
  }
  bool Close(const SinkMetadata* m, const char16_t* r) override { return m_inner->Close(m, r); }
  void Abort() override { m_inner->Abort(); }
  bool WriteSamples(int32_t c, const void* s, int64_t n, int32_t b, int32_t t) override {
    // A block that does not fit is refused whole and not counted. With room for 14400 samples,
    // three blocks of 4800 fit exactly; the fourth would make 19200 and fails.
    if (m_written + n > m_room) return false;
    m_written += n;
    return m_inner->WriteSamples(c, s, n, b, t);
  }
  // Interleaved writes do not count against the room; the limit applies to WriteSamples.
  bool WriteInterleavedSamples(const void* s, int64_t n, int32_t t) override {
    return m_inner->WriteInterleavedSamples(s, n, t);
  }
  bool OpenChannel(const SinkChannelRecord& r) override { return m_inner->OpenChannel(r); }
  void CloseChannel(int32_t c, const SAMPLE64* e, const SinkMetadata* m, const char16_t* r) override {
    m_inner->CloseChannel(c, e, m, r);
  }
  MediaGuid GetChannelGuid(int32_t c) override { return m_inner->GetChannelGuid(c); }

 private:
  Ptr<VDatasink> m_inner;
  int64_t m_room;
  // Samples accepted so far. No method resets it, so once the room is used up the sink stays full
  // across takes.
  int64_t m_written = 0;
};

TEST_F(MixerRecordTest, AFullDiskEndsTheTakeWithWhatItHoldsAndSaysSo) {
  Ptr<VDatasink> store = manager->GetAudioDataSink(1, Ptr<VContext>(), 0);
  ASSERT_TRUE(store);
  // Must be in place before StartRecording, so that the take is written through the filling sink.
  // The room is 14400 samples, three of the six blocks fed below.
  mixer->SetAudioRecordSink(Ptr<VDatasink>(new FillingSink(store, 4800 * 3)));
  Ptr<VTrack> track = NewRecordTrack(5);
  mixer->AddTrack(track);
  ASSERT_TRUE(mixer->ArmTrack(0, track));
  mixer->StartRecording(SAMPLE64(int64_t(48000)), 48000, 1, 3);
  int32_t refused = 0;
  // Feeding goes on after the first refusal: blocks 0 to 2 are taken and blocks 3 to 5 refused,
  // each with false.
  for (int32_t k = 0; k < 6; ++k) {
    Bytes block = Ramp24(int64_t(k) * 4800, 4800);
    if (!Mixer::RecordData(*mixer, 0, block.data(), 4800, 3, SAMPLE64(int64_t(48000) + k * 4800))) ++refused;
  }
  EXPECT_EQ(refused, 3);
  int32_t warnings = 0;
  for (const std::u16string& line : ui.Transcript()) {
    // The message counts tracks from one, so track number 5 appears as Track 6.
    warnings += line.find(u"Track 6: Disk Full") != std::u16string::npos ? 1 : 0;
  }
  EXPECT_EQ(warnings, 1);  // once per take
  // The engine stops the take: the three blocks written are a clip on the track.
  mixer->StopRecordingOnInput(0, false, nullptr);
  mixer->EndRecording();
  Ptr<VClip> clip = track->GetTopLayeredClip(SAMPLE64(int64_t(48001)));
  ASSERT_TRUE(clip);
  // 3 * 4800 = 14400 samples: the length comes from what was written, not from what was offered.
  EXPECT_EQ(clip->GetDuration(), SAMPLE64(int64_t(3 * 4800)));
  const std::string file = FileOf(clip);
  if (!Shell("command -v sox").empty()) {
    EXPECT_EQ(ReadAll(Raw(file, "full.raw")), Ramp24(0, 3 * 4800));
  }
  // Takes the test's own sink out of the mixer before the fixture is torn down.
  mixer->SetAudioRecordSink(Ptr<VDatasink>());
}

// The two threads approach the mixer from different sides: one already holds the engine's lock,
// the other does not. If stopping a take held a lock of the mixer while it waited for the
// engine's, each thread could wait for the other for good. Such a failure shows as a test that
// hangs, not as a failed expectation.
TEST_F(MixerRecordTest, ArmingUnderTheEngineLockWhileTakesArePlacedNeverDeadlocks) {
  std::unique_ptr<EditEngineStudio> adapter = MakeStudioModelEditAdapter();
  // Installed as a plain pointer, so the adapter must stay alive until it is uninstalled below.
  EditEngineStudio::Install(adapter.get());
  {
    // The inner scope destroys the engine while the adapter is still installed.
    EditEngine engine;
    Ptr<VProjectInfo> info(new VProjectInfo());
    info->name = u"Takes";
    ASSERT_TRUE(engine.NewProject(info));
    Ptr<VTrack> recorded(new AudioTrack());
    Ptr<VTrack> armed(new AudioTrack());
    ASSERT_TRUE(engine.AddTrack(recorded));
    ASSERT_TRUE(engine.AddTrack(armed));
    mixer->AddTrack(recorded);
    mixer->AddTrack(armed);
    // The mixer gets the address of a local object; it is cleared again before the scope ends.
    mixer->SetEditEngine(&engine);
    ASSERT_TRUE(mixer->ArmTrack(0, recorded));

    // Atomic because one thread writes it while the other polls it.
    std::atomic<bool> done{false};
    // Arms and disarms input 1, while the main thread records on input 0. Until the join there
    // must be no ASSERT in the test body: it would return early, and destroying a joinable
    // std::thread ends the program.
    std::thread arming([&] {
      for (int i = 0; i < 10000; ++i) {
        // Taken anew in each round, so the main thread has a chance to get the lock between
        // rounds.
        AutoLockCS engineLock(engine.GetLock());
        mixer->ArmTrack(1, armed);
        mixer->DisarmInput(1);
      }
      done = true;
    });
    int takes = 0;
    Bytes block = Ramp24(0, 480);
    // Runs until the arming thread is done and at least three takes were made, so a fast arming
    // thread cannot leave the check below without clips.
    while (!done.load() || takes < 3) {
      // The takes start a second apart (48000, 96000, 144000 and so on) and last 480 samples, so
      // none covers another on the track.
      mixer->StartRecording(SAMPLE64(int64_t(48000) * (takes + 1)), 48000, 1, 3);
      Mixer::RecordData(*mixer, 0, block.data(), 480, 3, SAMPLE64(int64_t(48000) * (takes + 1)));
      mixer->StopRecordingOnInput(0, false, nullptr);
      mixer->EndRecording();
      ++takes;
    }
    // Joined before the clips are counted and the engine goes away, since the thread uses both the
    // engine and the mixer.
    arming.join();
    fprintf(stderr, "TAKES %d\n", takes);
    // The number of takes depends on how the threads were scheduled, so just the lower bound from
    // the loop is checked.
    EXPECT_GE(recorded->GetClipCount(), 3);
    // The mixer outlives the engine, so its pointer and the tracks added above are dropped first.
    mixer->SetEditEngine(nullptr);
    mixer->RemoveAllTracks();
  }
  EditEngineStudio::Install(nullptr);
  StudioModel::Instance().ShutDown();
}

}  // namespace
