// The ring engine recording from a simulated capture source fed with a DV file that
// ffmpeg made (a picture, a tone on the left and noise on the right), in simulated time: the
// take on the armed track is the source's sound sample for sample from the first
// recorded picture on, with the sound that came before that picture kept; with a fast
// audio clock the sound is stretched back into step with the pictures; a dropped
// picture aborts the recording with its message and ends both takes at the gap;
// missing devices and no room for a video take are refused with theirs. The pictures
// go through the mixer's video record path into a sink of the media store that counts
// them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaGuid.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerVideoTestSupport.h"
#include "platform/CaptureSource.h"
#include "platform/DriveTable.h"
#include "platform/RingOutput.h"
#include "platform/WinText.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

int64_t ClockNs() { return CurrentClock().Counter(); }

std::string Shell(const std::string& command) {
  std::string out;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

using record_test::g_sink;

int64_t StoredFrames() {
  std::lock_guard<std::mutex> hold(g_sink.lock);
  return int64_t(g_sink.stored.size());
}

class CaptureEngineTest : public DataSourceManagerTest {
 protected:
  static void SetUpTestSuite() {
    if (Shell("command -v ffmpeg").empty()) return;
    s_folder = new ScopedTempFolder("orvix-capture-engine");
    s_file = (s_folder->Path() / "tone.dv").string();
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3:seed=59 "
        "-filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -t 12 -target pal-dv '" + s_file + "'";
    if (std::system(make.c_str()) != 0) s_file.clear();
  }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override {
    if (s_file.empty()) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    saved = g_audioEngineSettings;
    g_audioEngineSettings.captureNumChannels = 2;
    g_audioEngineSettings.captureSampleRate = 48000;
    g_audioEngineSettings.captureBitRate = 16;
    g_audioEngineSettings.captureAudioOffset = 0;
    g_audioEngineSettings.syncAudioToVideo = false;
    g_sink.Reset();
    SetSystemSampleRate(48000, 1);
    SetGlobalUI(&ui);
  }
  void TearDown() override {
    if (engine) {
      engine->Shutdown();
      Ptr<Mixer> mixer = engine->GetMixer();
      if (mixer) mixer->RemoveAllTracks();
      engine.Release();
    }
    SetGlobalUI(nullptr);
    g_audioEngineSettings = saved;
    if (!s_file.empty()) DataSourceManagerTest::TearDown();
  }

  /// An engine over a simulated ring and a simulated capture of the DV file, with an
  /// audio track armed on input 1 (the right channel) and, with `video`, an armed video
  /// track.
  void MakeEngine(plat::SimCaptureOptions options, bool video = true) {
    options.file = s_file;
    options.clock = ClockNs;
    options.ownThread = false;
    engine = Ptr<DirectSoundAudioEngine>(new DirectSoundAudioEngine(true, [] {
      return plat::CreateSimRingOutput(ClockNs, [](const float*, uint32_t) {});
    }));
    engine->SetCaptureFactory([options] { return plat::CreateSimCaptureSource(options); });
    engine->SetVideoCaptureDeviceName(u"Simulated capture");
    ASSERT_TRUE(engine->Start());
    engine->CreateMixer(Ptr<Mixer>());
    Ptr<Mixer> mixer = engine->GetMixer();
    Ptr<AudioTrack> audio(new AudioTrack(Ptr<AudioCache>(new AudioCache(4800 * CacheBytesPerSample()))));
    audio->SetTrackNumber(0, 0);
    track = Ptr<VTrack>(audio.get());
    mixer->AddTrack(track);
    ASSERT_TRUE(mixer->ArmTrack(1, track));
    if (video) {
      pictures = Ptr<VTrack>(new VideoTrack());
      mixer->AddTrack(pictures);
      ASSERT_TRUE(mixer->ArmVideoTrack(false));
    }
    ASSERT_TRUE(engine->UpdateInputMonitoring()) << "arming starts the capture preview";
    sim = dynamic_cast<plat::SimCaptureSource*>(engine->GetCaptureSource());
    ASSERT_NE(sim, nullptr);
  }
  /// Moves simulated time on by `ms` in 1 ms steps: the capture delivers what is due,
  /// and the engine is served every 50 ms.
  void Run(int64_t ms) {
    for (int64_t i = 0; i < ms; ++i) {
      clock->AdvanceMilliseconds(1);
      sim->Pump();
      if (++elapsed % 50 == 0) engine->PeriodicRoutine();
    }
  }
  /// The right channel of the source from sample `first` on.
  std::vector<int16_t> SourceRight(int64_t first, size_t count) const {
    std::vector<int16_t> out;
    const std::vector<int16_t>& s = sim->Samples();
    for (size_t i = 0; i < count && size_t(first + int64_t(i)) * 2 + 1 < s.size(); ++i)
      out.push_back(s[size_t(first + int64_t(i)) * 2 + 1]);
    return out;
  }
  /// The samples of the take on the armed track, read back by sox.
  std::vector<int16_t> Take(SAMPLE64* start = nullptr) {
    Ptr<VClip> clip = track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)));
    if (!clip) return {};
    if (start != nullptr) *start = clip->GetStart();
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip->GetMedia() || !clip->GetMedia()->GetFilename(path)) return {};
    const std::string file = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    const std::string raw = Shell("sox '" + file + "' -t raw -e signed -b 16 - 2>/dev/null");
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
  }

  static ScopedTempFolder* s_folder;
  static std::string s_file;
  AudioEngineSettings saved;
  HeadlessUI ui;
  LogCapture log{"orvix-capture-engine"};
  ScopedManualClock clock;
  Ptr<DirectSoundAudioEngine> engine;
  Ptr<VTrack> track;
  Ptr<VTrack> pictures;
  plat::SimCaptureSource* sim = nullptr;
  SAMPLE64 recordStart;
  int64_t elapsed = 0;
};

ScopedTempFolder* CaptureEngineTest::s_folder = nullptr;
std::string CaptureEngineTest::s_file;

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
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victimIn), std::istreambuf_iterator<char>()), "keep me");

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
  EXPECT_NEAR(double(FRAME::Distance(armed, FRAME(2000))), 25.0, 1.0);
  Ptr<VClip> video = pictures->GetTopLayeredClip(SAMPLE64(armed) + SAMPLE64(int64_t(10)));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetStart(), SAMPLE64(armed));
  EXPECT_EQ(video->GetEnd(), SAMPLE64(armed + int32_t(StoredFrames())));
  EXPECT_TRUE(track->GetTopLayeredClip(recordStart + SAMPLE64(int64_t(10)))) << "the sound take from the start";
}

}  // namespace
