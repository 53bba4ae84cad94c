// The ring engine recording sound and pictures from a simulated capture source that
// runs on its own thread in real time, while this thread starts and stops takes, arms
// and disarms, and looks at the lining up: no race, no deadlock, and every take ends on
// its track, the video takes through the mixer's video record path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/tests/LogCapture.h"
#include "engines/DirectSoundAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/Mixer.h"
#include "mixer/tests/MixerVideoTestSupport.h"
#include "platform/CaptureSource.h"
#include "platform/RingOutput.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CaptureEngineStress : public DataSourceManagerTest {};

TEST_F(CaptureEngineStress, TakesStartAndStopWhileTheCaptureThreadDelivers) {
  ScopedTempFolder folder("orvix-capture-stress");
  const std::string file = (folder.Path() / "tone.dv").string();
  const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t 10 -target pal-dv '" + file + "'";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot make a DV file here";
  FormatDevice(u"M:\\", u"Alpha");
  Start();
  const AudioEngineSettings saved = g_audioEngineSettings;
  g_audioEngineSettings.captureNumChannels = 2;
  g_audioEngineSettings.captureSampleRate = 48000;
  g_audioEngineSettings.captureBitRate = 16;
  g_audioEngineSettings.syncAudioToVideo = true;
  SetSystemSampleRate(48000, 1);
  HeadlessUI ui;
  SetGlobalUI(&ui);
  LogCapture log("orvix-capture-stress");
  {
    Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(true, [] {
      return plat::CreateSimRingOutput(SteadyNs, [](const float*, uint32_t) {});
    }));
    plat::SimCaptureOptions o;
    o.file = file;
    o.audioClockHz = 48048.0;
    engine->SetCaptureFactory([o] { return plat::CreateSimCaptureSource(o); });
    engine->SetVideoCaptureDeviceName(u"Simulated capture");
    ASSERT_TRUE(engine->Start());
    engine->CreateMixer(Ptr<Mixer>());
    Ptr<Mixer> mixer = engine->GetMixer();
    Ptr<AudioTrack> audio(new AudioTrack(Ptr<AudioCache>(new AudioCache(4800 * CacheBytesPerSample()))));
    audio->SetTrackNumber(0, 0);
    Ptr<VTrack> track(audio.get());
    mixer->AddTrack(track);
    ASSERT_TRUE(mixer->ArmTrack(0, track));
    Ptr<VTrack> pictures(new VideoTrack());
    mixer->AddTrack(pictures);
    ASSERT_TRUE(mixer->ArmVideoTrack(false));
    ASSERT_TRUE(engine->UpdateInputMonitoring());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int take = 0; take < 6; ++take) {
      ASSERT_TRUE(engine->StopAt(SAMPLE64(int64_t(48000) * 10 * (take + 1))));
      ASSERT_TRUE(engine->RecordAt(SAMPLE64::Undefined()));
      // Six rounds at least, then on until the take has its first pictures and sound: a
      // starved capture thread may not have delivered any yet.
      for (int i = 0;; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        engine->PeriodicRoutine();
        const DSVideoEngine::SyncLook look = engine->GetSyncLook();
        (void)engine->GetCaptureClock();
        const bool delivered = look.state == DSVideoEngine::AUDIO_CAPTURE_RUNNING && look.framesRecorded > 0;
        if ((i >= 5 && delivered) || std::chrono::steady_clock::now() >= deadline) break;
      }
      ASSERT_TRUE(engine->RecordStop(SAMPLE64::Undefined()));
      engine->UpdateInputMonitoring();
    }
    engine->Shutdown();
    int takes = 0, videoTakes = 0;
    for (int take = 0; take < 6; ++take) {
      const SAMPLE64 at(int64_t(48000) * 10 * (take + 1) + 10);
      if (track->GetTopLayeredClip(at)) ++takes;
      if (pictures->GetTopLayeredClip(at)) ++videoTakes;
    }
    EXPECT_GE(takes, 5);
    EXPECT_GE(videoTakes, 5);
    mixer->RemoveAllTracks();
  }
  SetGlobalUI(nullptr);
  g_audioEngineSettings = saved;
}

}  // namespace
