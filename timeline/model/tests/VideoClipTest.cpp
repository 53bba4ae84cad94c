// Frame-snapped geometry, frame delivery and description of the video clip.
#include "timeline/model/VideoClip.h"

#include <gtest/gtest.h>

#include <string>

#include "base/tests/LogCapture.h"
#include "timeline/model/tests/ClipTestSupport.h"

namespace {

SAMPLE64 Samples(int64_t n) { return SAMPLE64(n); }
SAMPLE64 Frames(int64_t n) { return SAMPLE64(n * 1920); }  // 25 fps at 48 kHz

// The duration is set while the clip still has its default rate, and only then is the source
// attached. The order matters because attaching can retime the clip, as the 29.97 test shows when
// its 30 frames shrink to 25.
Ptr<VideoClip> ClipOn(const Ptr<FakeVideoSource>& source, int64_t frames) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetDuration(Frames(frames));
  clip->SetVideoSource(Ptr<VVideoSource>(source));
  return clip;
}

// A frame is 1920 samples here, so the halfway point for rounding is 960. The offsets are chosen
// around it to tell the setters that round from those that truncate.
TEST(VideoClip, PositionsStayOnFrames) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetStart(Frames(10));
  clip->SetDuration(Frames(5));
  // Moving by one sample rounds back to the same frame.
  EXPECT_EQ(clip->MoveBy(Samples(1)).GetPtu(), 0);
  EXPECT_EQ(clip->GetStart(), Frames(10));
  // 1000 samples is just over half a frame, so the move becomes one whole frame. The return value
  // is the distance actually moved, not the distance asked for.
  EXPECT_EQ(clip->MoveBy(Samples(1000)), Frames(1));
  clip->MoveTo(Frames(20) + Samples(959));
  EXPECT_EQ(clip->GetStart(), Frames(20));
  // 959 samples past frame 20 falls back to it, while 961 goes on to frame 21.
  clip->MoveTo(Frames(20) + Samples(961));
  EXPECT_EQ(clip->GetStart(), Frames(21));
  clip->SetStart(Frames(30) + Samples(1900));  // a start truncates
  EXPECT_EQ(clip->GetStart(), Frames(30));
  clip->SetDuration(Frames(4) + Samples(1000));
  EXPECT_EQ(clip->GetDuration(), Frames(5));
  // Setting the end leaves the start at frame 30, so the duration follows as 40 - 30 = 10 frames.
  clip->SetEnd(Frames(40) + Samples(100));
  EXPECT_EQ(clip->GetEnd(), Frames(40));
  EXPECT_EQ(clip->GetDuration(), Frames(10));
}

TEST(VideoClip, DeliversFramesClampedToItsSource) {
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  source->frames = 100;
  Ptr<VideoClip> clip = ClipOn(source, 100);
  clip->SetStart(Frames(1000));
  clip->SetFlipped(true);
  Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
  frame->picture = Ptr<VVideoFrameBuffer>(new VVideoFrameBuffer(64, 4, 4, 8));
  struct Case {
    SAMPLE64 time;
    int32_t expected;
  } cases[] = {{Frames(1000), 0}, {Frames(1042), 42}, {Frames(1200), 99}, {Frames(900), 0}};
  // The same buffer serves all four cases, so each call has to overwrite the number left by the
  // one before. The source frame is the time minus the clip start, held within 0 to 99: frame 1200
  // gives 200 and becomes 99, frame 900 gives -100 and becomes 0.
  for (const Case& c : cases) {
    EXPECT_TRUE(clip->GetVideoFrame(c.time, frame, 0, 0));
    EXPECT_EQ(frame->frameNumber, c.expected);
    // The source sees the clamped number too, so it is never asked here for a frame it does not
    // have.
    EXPECT_EQ(source->lastFrame, c.expected);
    EXPECT_EQ(frame->picture->frameNumber, c.expected);
    EXPECT_TRUE(frame->picture->valid);
  }
  EXPECT_EQ(frame->flipped, 1);
  EXPECT_EQ(frame->switchFields, 0);
  // With a source offset the source frame moves with it.
  clip->SetSourceOffset(Frames(10));
  // Frame 1005 is 5 frames into the clip, and the offset of 10 makes it source frame 15.
  EXPECT_TRUE(clip->GetVideoFrame(Frames(1005), frame, 0, 0));
  EXPECT_EQ(frame->frameNumber, 15);
}

TEST(VideoClip, AReverseClipCountsFramesBackFromTheSourceEnd) {
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  source->frames = 100;
  Ptr<VideoClip> clip = ClipOn(source, 100);
  // The negative numerator is what makes the clip run backwards. It is set after the source is
  // attached, because attaching can change the clip's rate.
  clip->SetFrameRate(FrameRate(-25, 1, false));
  Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
  // The first frame shown is the source's last; never one past it.
  EXPECT_TRUE(clip->GetVideoFrame(SAMPLE64(), frame, 0, 0));
  EXPECT_EQ(frame->frameNumber, 99);
  EXPECT_TRUE(clip->GetVideoFrame(Frames(10), frame, 0, 0));
  EXPECT_EQ(frame->frameNumber, 89);
  // 99 - 500 is below zero, so the reverse count stops at the source's first frame.
  EXPECT_TRUE(clip->GetVideoFrame(Frames(500), frame, 0, 0));
  EXPECT_EQ(frame->frameNumber, 0);
}

TEST(VideoClip, AnOfflineClipDeliversNothingAndDescribesItselfByName) {
  Ptr<VideoClip> clip(new VideoClip());
  clip->SetName(u"Reel 3");
  EXPECT_TRUE(clip->IsMediaOffline());
  Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
  EXPECT_FALSE(clip->GetVideoFrame(SAMPLE64(), frame, 0, 0));
  // A null buffer is also answered with false rather than being dereferenced.
  EXPECT_FALSE(clip->GetVideoFrame(SAMPLE64(), Ptr<ClipFrameBuffer>(), 0, 0));
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"Reel 3");
  EXPECT_EQ(clip->GetVideoFormat(), FrameRate(25, 1, false));
  EXPECT_EQ(clip->GetColour(), 0xFF808080u);
  EXPECT_EQ(clip->GetTrackIndex(), -1);
}

TEST(VideoClip, ASourceWithoutVideoIsRefused) {
  LogCapture log;
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  Ptr<VideoClip> clip = ClipOn(source, 10);
  // The media type is cleared after the source was attached, so the refusal has to come from a
  // check made on each request, not from one made while attaching.
  source->mediaType = 0;
  Ptr<ClipFrameBuffer> frame(new ClipFrameBuffer());
  EXPECT_FALSE(clip->GetVideoFrame(SAMPLE64(), frame, 0, 0));
  EXPECT_TRUE(log.Contains("ERROR - video source does not have video media"));
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"ERROR - not a video source");
}

TEST(VideoClip, AttachingA2997SourceCorrectsBothRatesOnce) {
  LogCapture log;
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  // The rate has to be in place before ClipOn, since attaching is the step that corrects it.
  source->SetFrameRate(FrameRate(2997, 100, false));
  Ptr<VideoClip> clip = ClipOn(source, 30);
  EXPECT_EQ(clip->GetFrameRate(), FrameRate(30000, 1001, false));
  EXPECT_EQ(source->GetFrameRate().GetNumerator(), 30000);
  EXPECT_EQ(source->GetFrameRate().GetDenominator(), 1001);
  const std::string text = log.Text();
  const std::string line = "Changing frame rate of incoming video clip to 29.970030, was 29.970000";
  // This check must accompany the next one: if the line were missing, find and rfind would both
  // return npos and compare equal.
  EXPECT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line), text.rfind(line));
  // The clip keeps its 30 frames, now timed at 30000/1001 (1.001 s), which the
  // project's 25 fps grid holds as 25 frames.
  EXPECT_EQ(clip->GetDuration(), Frames(25));
  EXPECT_TRUE(clip->NeedsLiveSrc());
  // About 29.97 / 25 = 1.1988, compared with a tolerance because it is a quotient of doubles.
  EXPECT_NEAR(clip->GetRateRatio(), 30000.0 / 1001.0 / 25.0, 1e-12);
}

TEST(VideoClip, RateRatioAndOriginalDuration) {
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  Ptr<VideoClip> clip = ClipOn(source, 10);
  EXPECT_FALSE(clip->NeedsLiveSrc());
  EXPECT_EQ(clip->OriginalDuration(), Frames(100));
  clip->SetRateRatio(2.0);
  // The ratio is applied to the project's 25 fps and stored in thousandths: 2.0 gives 50000/1000.
  EXPECT_EQ(clip->GetFrameRate(), FrameRate(50000, 1000));
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 2.0);
  // At double rate the source's 100 frames play in the time of 50 project frames.
  EXPECT_EQ(clip->OriginalDuration(), Frames(50));
  // A rate of -1/1 is a special value and not a slow reverse: the ratio comes out as 1.0, not as
  // one twenty-fifth.
  clip->SetFrameRate(FrameRate(-1, 1));
  EXPECT_DOUBLE_EQ(clip->GetRateRatio(), 1.0);
  EXPECT_FALSE(clip->NeedsLiveSrc());
  // Offline, the last source length seen stays.
  clip->ReleaseMedia();
  // The answer is 100 and not 50 because the ratio is back at 1.0.
  EXPECT_EQ(clip->OriginalDuration(), Frames(100));
}

TEST(VideoClip, DescriptionNamesFormatCodingFlagsAndDrive) {
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  source->fileName = u"V:\\Media\\reel.vmj";
  source->SetCodingKind(2);
  Ptr<VideoClip> clip = ClipOn(source, 10);
  clip->SetName(u"Reel 1");
  clip->SetFlipped(true);
  clip->SetSwitchFields(true);
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"Reel 1 (25.00fps 720x576 16 bit MJPEG 75 Flip Switch V:)");
  source->SetCodingKind(1);
  source->fileName.clear();
  clip->SetFlipped(false);
  clip->SetSwitchFields(false);
  // With neither flags nor a drive to print, their separators remain, which is why two spaces
  // precede the bracket.
  EXPECT_EQ(std::u16string(clip->GetDescription()), u"Reel 1 (25.00fps 720x576 16 bit DV  )");
}

TEST(VideoClip, RendersSilenceAndCopiesEveryField) {
  Ptr<FakeVideoSource> source(new FakeVideoSource());
  Ptr<VideoClip> clip = ClipOn(source, 10);
  clip->SetSwitchFields(true);
  clip->SetMediaGuid(MediaGuid(0, 0x00000001EEEEEEEEull));
  // The bytes start as 0x55 so that the zeros found afterwards prove the whole buffer was written.
  // Its 12 bytes match the 4 times 3 passed to the call.
  std::vector<uint8_t> samples(12, 0x55);
  EXPECT_TRUE(clip->FillBufferWithSamples(samples.data(), SAMPLE64(), 4, 3, true, true, 0));
  EXPECT_EQ(samples, std::vector<uint8_t>(12, 0));
  Ptr<VideoClip> copy = PtrCast<VideoClip>(clip->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->IsSwitchFields());
  EXPECT_TRUE(copy->HasTemporaryGuid());
  // The copy points to the same source object; cloning a clip does not duplicate its media.
  EXPECT_EQ(copy->GetVideoSource().get(), source.get());
  EXPECT_EQ(copy->GetClipType(), 1);
  EXPECT_EQ(copy->GetMediaType(), 1);
}

}  // namespace
