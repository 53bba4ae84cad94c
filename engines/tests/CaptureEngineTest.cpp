// The ring engine recording from a simulated capture source fed with a DV file that
// ffmpeg made (a picture, a tone on the left and noise on the right), in simulated time: the
// take on the armed track is the source's sound sample for sample from the first
// recorded picture on, with the sound that came before that picture kept; with a fast
// audio clock the sound is stretched back into step with the pictures; a dropped
// picture aborts the recording with its message and ends both takes at the gap;
// missing devices and no room for a video take are refused with theirs. The pictures
// go through the mixer's video record path into a sink of the media store that counts
// them and keeps the MD5 of each, which must be the source's own picture of the frame
// its capture time names (ffmpeg's decode of the file).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "engines/tests/CaptureFixture.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerVideoTestSupport.h"
#include "platform/CaptureSource.h"
#include "platform/WinText.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"
#include "platform/tests/StreamBytes.h"

namespace {

using record_test::g_sink;

int64_t StoredFrames() {
  std::lock_guard<std::mutex> hold(g_sink.lock);
  return int64_t(g_sink.stored.size());
}

class CaptureEngineTest : public CaptureFixture {
 protected:
  /// The MD5 of every picture of the source file as the simulated capture hands it
  /// over (decoded and taken to UYVY sample for sample), from ffmpeg's own decode.
  static const std::vector<std::string>& SourceHashes() {
    static std::vector<std::string> hashes;
    static std::string made;
    if (made != s_file) {
      made = s_file;
      hashes.clear();
      // One conversion thread, as the capture source converts: on a machine of ten cores
      // or more the scaler's slices change the chroma at their edges.
      const std::string out = Shell("ffmpeg -v error -i '" + s_file +
                                    "' -map 0:v:0 -filter_threads 1 -sws_flags neighbor -pix_fmt uyvy422 -f framemd5 -");
      std::istringstream lines(out);
      for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return hashes;
  }
  /// The source frame of the first stored picture when every stored picture is the
  /// source's picture of the frames that follow it in turn; -1 otherwise.
  static int64_t FirstSourceFrame() {
    const std::vector<std::string>& source = SourceHashes();
    std::lock_guard<std::mutex> hold(g_sink.lock);
    const std::vector<std::string>& stored = g_sink.hashes;
    if (stored.empty()) return -1;
    const auto first = std::find(source.begin(), source.end(), stored.front());
    if (first == source.end() || std::size_t(source.end() - first) < stored.size()) return -1;
    if (!std::equal(stored.begin(), stored.end(), first)) return -1;
    return int64_t(first - source.begin());
  }

  static void SetUpTestSuite() { MakeSource("orvix-capture-engine", 12); }
  static void TearDownTestSuite() { DropSource(); }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
    g_sink.Reset();
    StartStore();
  }
  /// The samples of the take on the armed track, read back by sox.
  std::vector<int16_t> Take(SAMPLE64* start = nullptr) {
    Ptr<VClip> clip = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
    if (clip && start != nullptr) *start = clip->GetStart();
    return SoundOf(clip);
  }

  LogCapture log{"orvix-capture-engine"};
  SAMPLE64 recordStart;
};

TEST_F(CaptureEngineTest, ATenSecondTakeIsTheSourcesSoundFromTheFirstRecordedPictureWithTheEarlySoundKept) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  plat::SimCaptureOptions o;
  o.videoDelayNs = 20000000;  // a picture comes 20 ms after its time: the sound of its time comes first
  MakeEngine(o);
  Run(1381);
  recordStart = SAMPLE64(int64_t(96000));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  EXPECT_TRUE(engine->IsRecording());
  Run(10000);
  const DSVideoEngine::SyncLook look = engine->GetSyncLook();
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_TRUE(log.Contains("Audio came before video")) << "sound came while the first picture was pending";
  EXPECT_EQ(look.totalCorrection, 0) << "no stretching with syncAudioToVideo off";

  // The first picture delivered after the press (1.381 s) is frame 35, captured at 1.40 s
  // and delivered at 1.42 s; the sound from 1.38 s on came before it and was kept. The
  // take is the source's sound from sample 35 x 1920 on.
  EXPECT_EQ(g_sink.opens, 1);
  EXPECT_EQ(g_sink.closes, 1);
  EXPECT_EQ(g_sink.width, 720);
  EXPECT_EQ(g_sink.rate.GetNumerator(), 25);
  EXPECT_NEAR(double(StoredFrames()), 250.0, 1.0);
  ASSERT_EQ(SourceHashes().size(), 300u);
  EXPECT_EQ(FirstSourceFrame(), 35) << "the pictures are the source's from frame 35 on, each in its turn";
  // The video take lies on the video track from the same start, one frame a picture.
  Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetStart(), recordStart);
  EXPECT_EQ(video->GetDuration(), SAMPLE64(FRAME(StoredFrames())));
  SAMPLE64 start;
  const std::vector<int16_t> take = Take(&start);
  ASSERT_GT(take.size(), size_t(479000));
  EXPECT_LT(take.size(), size_t(481500));
  EXPECT_EQ(start, recordStart);
  const int64_t expected = 35 * 1920;
  int found = 99;
  for (int offset : {0, -1, 1})
    if (SourceRight(expected + offset, take.size()) == take) found = offset;
  EXPECT_NE(found, 99) << "the take is not the source's right channel from sample " << expected;
  EXPECT_EQ(found, 0);
}

TEST_F(CaptureEngineTest, WithAFastAudioClockEachBlockIsCorrectedByAtMostTenSamplesAndTheEndStaysWithinAFrame) {
  g_audioEngineSettings.syncAudioToVideo = true;
  plat::SimCaptureOptions o;
  o.audioClockHz = 48048.0;
  MakeEngine(o);
  Run(500);
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  int32_t largest = 0;
  for (int second = 0; second < 10; ++second) {
    Run(1000);
    largest = std::max(largest, engine->GetSyncLook().largestBlockCorrection);
  }
  const DSVideoEngine::SyncLook look = engine->GetSyncLook();
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
  EXPECT_LE(largest, 10);
  EXPECT_GT(look.framesRecorded, 245);
  // 48,048 samples a second against 48,000: about 480 too many in 10 s, taken out.
  EXPECT_LT(look.totalCorrection, -300);
  EXPECT_LT(std::fabs(look.receivedSamples - look.expectedSamples), 1920.0)
      << look.receivedSamples << " vs " << look.expectedSamples;
}

TEST_F(CaptureEngineTest, ADroppedPictureAbortsTheRecordingWithItsMessage) {
  plat::SimCaptureOptions o;
  o.dropFrame = [](int64_t frame) { return frame == 60; };
  MakeEngine(o);
  Run(500);
  recordStart = SAMPLE64(FRAME(250));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  Run(1000);
  EXPECT_TRUE(engine->IsRecording()) << "nothing dropped yet";
  Run(1500);
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_TRUE(log.Contains("User Warning - Record aborted due to dropped video frame"));
  EXPECT_FALSE(log.Contains("dropped video frames"));
  EXPECT_TRUE(log.Contains("DSVideoEngine::ReceiveVideoFrame - Missed 1"));
  // Both takes are finished and placed, ending where the pictures before the gap end:
  // nothing after the lost picture is in the video take.
  EXPECT_EQ(g_sink.closes, 1);
  const int64_t stored = StoredFrames();
  EXPECT_GT(stored, 20);
  EXPECT_LT(stored, 50);
  EXPECT_EQ(FirstSourceFrame() + stored, 60) << "the source's pictures in turn, up to the one before the gap";
  Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  Ptr<VClip> audio = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  ASSERT_TRUE(audio);
  EXPECT_EQ(video->GetStart(), recordStart);
  EXPECT_EQ(audio->GetStart(), recordStart);
  EXPECT_EQ(video->GetEnd(), recordStart + SAMPLE64(FRAME(stored)));
  EXPECT_EQ(audio->GetEnd(), video->GetEnd());
}

TEST_F(CaptureEngineTest, RecordingIsRefusedWithoutADeviceOrRoomForTheVideoTake) {
  struct Case {
    const char* what;
    bool videoDevice;
    bool videoSink;
    int32_t channels;
    const char* message;
  } cases[] = {
      {"no video device", false, true, 2, "Setup video capture device in menu item 'General Preferences'."},
      {"no room for a video take", true, false, 2, "Failed to initialise video recording"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeEngine(plat::SimCaptureOptions{});
    if (!c.videoDevice) engine->SetVideoCaptureDeviceName(u"");
    g_sink.space = c.videoSink ? int64_t(1) << 40 : 1000;
    EXPECT_FALSE(engine->RecordAt(SAMPLE64::Undefined()));
    EXPECT_FALSE(engine->IsRecording());
    EXPECT_FALSE(engine->GetMixer()->IsRecording()) << "no record pass is left open";
    EXPECT_TRUE(engine->GetMixer()->GetInputRecordStart(1).IsUndefined()) << "no sound take was opened";
    EXPECT_EQ(g_sink.opens, 0);
    EXPECT_TRUE(log.Contains(c.message));
    engine->Shutdown();
    engine->GetMixer()->RemoveAllTracks();
    engine.Release();
    g_sink.Reset();
  }
}

}  // namespace

namespace {

/// Interleaved stereo whose right channel names each sample's capture index.
std::vector<int16_t> RampBlock(int64_t first, int32_t frames) {
  std::vector<int16_t> out;
  for (int64_t i = first; i < first + frames; ++i) {
    out.push_back(0);
    out.push_back(int16_t(i % 30000));
  }
  return out;
}

TEST_F(CaptureEngineTest, BlocksWhollyBeforeTheFirstPictureAreSkippedAndTheTakeStillBeginsAtIt) {
  if (Shell("command -v sox").empty()) GTEST_SKIP() << "sox is not installed";
  MakeEngine(plat::SimCaptureOptions{});  // never pumped: the callbacks are called here
  recordStart = SAMPLE64(int64_t(48000));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  auto audio = [&](int64_t first) {
    std::vector<int16_t> b = RampBlock(first, 480);
    engine->ReceiveAudio(reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size() * 2),
                         first * 10000000 / 48000);
  };
  std::vector<uint8_t> picture(size_t(720) * 576 * 2, 0x80);
  audio(0);  // before any picture: kept
  engine->ReceiveVideoFrame(picture.data(), int32_t(picture.size()), int64_t(2600) * 10000000 / 48000);
  for (int64_t first = 480; first < 48000; first += 480) audio(first);
  const DSVideoEngine::SyncLook look = engine->GetSyncLook();
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
  EXPECT_EQ(look.state, DSVideoEngine::AUDIO_CAPTURE_RUNNING);
  EXPECT_EQ(look.skippedHeadSamples, 200) << "the block that reached the picture was cut at its head";
  const std::vector<int16_t> take = Take();
  ASSERT_EQ(take.size(), size_t(48000 - 2600));
  EXPECT_EQ(take.front(), 2600) << "the take begins at the picture";
  EXPECT_EQ(take.back(), int16_t(47999 % 30000));
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, TheCaptureLogGoesWholeIntoTheDebugFolderAndReplacesALinkAtItsName) {
  MakeEngine(plat::SimCaptureOptions{});
  Run(500);
  recordStart = SAMPLE64(FRAME(90000));  // 01:00:00:00
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  Run(1200);  // 30 pictures
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));

  const std::filesystem::path debug = base.Path() / "Debug";
  std::filesystem::create_directories(debug);
  const std::filesystem::path expected = debug / "CaptureLog_01-00-00-00_0090000.csv";
  const std::filesystem::path victim = second.Path() / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  std::filesystem::create_symlink(victim, expected);

  std::string path;
  ASSERT_TRUE(engine->WriteCaptureLog(&path));
  EXPECT_EQ(std::filesystem::path(path), expected);
  EXPECT_FALSE(std::filesystem::is_symlink(expected));
  std::ifstream victimIn(victim);
  EXPECT_EQ(StreamBytes<std::string>(victimIn), "keep me");

  std::ifstream in(expected);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line,
            "i,index,index2, rec frms,time,timediff,lateness,avg late,START,barcode,calced frame,"
            "currentVsyncFrameOfReceivedFrame0,averageVsyncFrameOfReceivedFrame0,playhead,playHead(s),playhead diff,"
            "currentVsyncFrameOfPlayHeadFrame0, averageVsyncFrameOfPlayHeadFrame0,ph->barcode,sync,rec,num captured "
            "Frames,pulse,MRF");
  int lines = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 23) << line;
    if (lines == 1) {
      EXPECT_EQ(line.rfind("1,", 0), 0u) << line;
    }
    ++lines;
  }
  EXPECT_NEAR(lines, 30, 1);
  for (const auto& entry : std::filesystem::directory_iterator(debug))
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << "no part-written file is left";
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, ADecklinkDeviceInAnyCaseCapturesAtTheProjectRate) {
  struct Case {
    const char16_t* device;
    int64_t pictures;  // recorded in one second
  } cases[] = {
      {u"Simulated capture", 30},
      {u"DeckLink Studio", 25},
      {u"BLACKMAGIC DECKLINK", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.device));
    engine = Ptr<DirectSoundAudioEngine>();
    MakeEngine(plat::SimCaptureOptions{});
    engine->ShutdownCapture();  // set up again with the device and rate below
    engine->SetCaptureFrameRate(30, 1);
    engine->SetVideoCaptureDeviceName(c.device);
    ASSERT_TRUE(engine->UpdateInputMonitoring());
    sim = dynamic_cast<plat::SimCaptureSource*>(engine->GetCaptureSource());
    ASSERT_NE(sim, nullptr);
    ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
    Run(1000);
    ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
    EXPECT_NEAR(double(StoredFrames()), double(c.pictures), 1.0);
    g_sink.Reset();
    engine->Shutdown();
    engine->GetMixer()->RemoveAllTracks();
  }
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, PicturesComingAtTheWrongRateAreToldEveryHundredPictures) {
  struct Case {
    int64_t everyMs;
    bool told;
  } cases[] = {{40, false}, {42, false}, {45, true}, {30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.everyMs);
    engine = Ptr<DirectSoundAudioEngine>();
    MakeEngine(plat::SimCaptureOptions{});  // never pumped: the pictures are handed in here
    const size_t from = log.Text().size();
    auto logged = [&](const std::string& line) { return log.Text().find(line, from) != std::string::npos; };
    ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
    std::vector<uint8_t> picture(size_t(720) * 576 * 2, 0x80);
    for (int64_t k = 0; k < 100; ++k) {
      engine->ReceiveVideoFrame(picture.data(), int32_t(picture.size()), k * 400000);
      clock->AdvanceMilliseconds(c.everyMs);
    }
    EXPECT_EQ(logged("User Warning - Video frames are being received at the wrong rate."), c.told);
    EXPECT_EQ(logged("Video frames being received at incorrect rate.  Should be 40.000000 but getting"), c.told);
    ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
    EXPECT_TRUE(logged("Average time it took to store a frame was 0"));
    engine->Shutdown();
    engine->GetMixer()->RemoveAllTracks();
  }
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, AStopTimeEndsTheSoundAndVideoClipsThere) {
  struct Case {
    const char* what;
    int32_t stopFrame;  // from the record start
    int32_t endFrame;   // where both clips end (-1: where each take ends)
  } cases[] = {
      {"a stop within the takes", 50, 50},
      {"a stop before the start", -10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine = Ptr<DirectSoundAudioEngine>();
    g_sink.Reset();
    MakeEngine(plat::SimCaptureOptions{});
    Run(490);
    recordStart = SAMPLE64(FRAME(1000));
    ASSERT_TRUE(engine->StopAt(recordStart));
    ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
    Run(3000);
    ASSERT_TRUE(engine->RecordStop(SAMPLE64(FRAME(1000 + c.stopFrame))));
    Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
    Ptr<VClip> audio = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
    ASSERT_TRUE(video);
    ASSERT_TRUE(audio);
    EXPECT_EQ(video->GetStart(), recordStart);
    EXPECT_EQ(audio->GetStart(), recordStart);
    if (c.endFrame >= 0) {
      EXPECT_EQ(video->GetEnd(), SAMPLE64(FRAME(1000 + c.endFrame)));
      EXPECT_EQ(audio->GetEnd(), SAMPLE64(FRAME(1000 + c.endFrame)));
    } else {
      EXPECT_EQ(video->GetDuration(), SAMPLE64(FRAME(StoredFrames())));
      EXPECT_GT(audio->GetDuration(), SAMPLE64(FRAME(70))) << "the sound take keeps its length";
    }
    engine->Shutdown();
    engine->GetMixer()->RemoveAllTracks();
  }
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, APictureShorterThanItsFormatIsNeverReadPastItsEndAndAbortsTheTake) {
  MakeEngine(plat::SimCaptureOptions{});  // never pumped: the pictures are handed in here
  recordStart = SAMPLE64(FRAME(500));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  std::vector<uint8_t> picture(size_t(720) * 576 * 2, 0x80);
  for (int64_t k = 0; k < 5; ++k) engine->ReceiveVideoFrame(picture.data(), int32_t(picture.size()), k * 400000);
  // Half a picture, in a buffer of its own size.
  std::vector<uint8_t> half(picture.size() / 2, 0x10);
  engine->ReceiveVideoFrame(half.data(), int32_t(half.size()), 5 * 400000);
  engine->ReceiveVideoFrame(picture.data(), int32_t(picture.size()), 6 * 400000);
  EXPECT_TRUE(log.Contains("DSVideoEngine::ReceiveVideoFrame - a picture of 414720 bytes is too short for 720x576"));
  EXPECT_TRUE(engine->GetSyncLook().failed);
  engine->PeriodicRoutine();
  EXPECT_FALSE(engine->IsRecording());
  EXPECT_TRUE(log.Contains("User Warning - Record aborted due to dropped video frame"));
  EXPECT_EQ(StoredFrames(), 5) << "nothing from the short picture on";
  Ptr<VClip> video = pictures->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetEnd(), recordStart + SAMPLE64(FRAME(5)));
}

}  // namespace

namespace {

TEST_F(CaptureEngineTest, VideoArmedWhileSoundRecordsStartsItsTakeWhereThePlayHeadIs) {
  MakeEngine(plat::SimCaptureOptions{}, false);
  Run(500);
  recordStart = SAMPLE64(FRAME(2000));
  ASSERT_TRUE(engine->StopAt(recordStart));
  ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
  Run(1000);
  EXPECT_EQ(g_sink.opens, 0);
  pictures = Ptr<VTrack>(new VideoTrack());
  engine->GetMixer()->AddTrack(pictures);
  ASSERT_TRUE(engine->GetMixer()->ArmVideoTrack(false));
  const FRAME armed = engine->GetCurrentTimeValue().ToFrame();
  ASSERT_TRUE(engine->UpdateInputMonitoring());
  Run(1000);
  ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
  EXPECT_EQ(g_sink.opens, 1);
  EXPECT_NEAR(double(StoredFrames()), 25.0, 1.0);
  EXPECT_GE(FirstSourceFrame(), 0) << "the source's pictures, each in its turn";
  EXPECT_NEAR(double(FRAME::Distance(armed, FRAME(2000))), 25.0, 1.0);
  Ptr<VClip> video = pictures->GetTopLayeredClip(SAMPLE64(armed) + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetStart(), SAMPLE64(armed));
  EXPECT_EQ(video->GetEnd(), SAMPLE64(armed + int32_t(StoredFrames())));
  EXPECT_TRUE(track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)))) << "the sound take from the start";
}

}  // namespace
