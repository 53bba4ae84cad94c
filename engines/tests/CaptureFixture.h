// What the recording tests of the ring engine share: a DV file made by ffmpeg (a
// picture, a tone on the left and noise on the right) captured through the simulated
// capture source in simulated time, the media store on a formatted device, an engine
// with an audio track armed on input 1 (the right channel) and, when asked, the video
// track, and the sound of a take read back by sox.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engines/DirectSoundAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "media/store/DataSourceManager.h"
#include "media/store/VMedia.h"
#include "media/store/tests/DataSourceManagerFixture.h"
#include "mixer/Mixer.h"
#include "platform/CaptureSource.h"
#include "platform/DriveTable.h"
#include "platform/RingOutput.h"
#include "platform/tests/ScopedTempFolder.h"
#include "platform/tests/ShellOutput.h"
#include "runtime/HeadlessUI.h"
#include "runtime/RegistryConfig.h"
#include "runtime/TimeDomain.h"
#include "runtime/VUI.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/VClip.h"
#include "timeline/model/VideoTrack.h"

class CaptureFixture : public DataSourceManagerTest {
 protected:
  static int64_t ClockNs() { return CurrentClock().Counter(); }

  static std::string Shell(const std::string& command) { return ShellOutput(command); }

  /// Makes `seconds` of the PAL DV source in a fresh folder; `s_file` stays empty when
  /// ffmpeg is missing or cannot make it.
  static void MakeSource(const char* folder, int seconds) {
    s_file.clear();
    if (Shell("command -v ffmpeg").empty()) return;
    s_folder = new ScopedTempFolder(folder);
    s_file = (s_folder->Path() / "tone.dv").string();
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3:seed=59 "
        "-filter_complex '[1:a][2:a]amerge=inputs=2[a]' -map 0:v -map '[a]' -t " + std::to_string(seconds) +
        " -target pal-dv '" + s_file + "'";
    if (std::system(make.c_str()) != 0) s_file.clear();
  }
  static void DropSource() {
    delete s_folder;
    s_folder = nullptr;
  }

  /// The media store on device "M:", stereo 16-bit capture at 48 kHz with no offset,
  /// and the headless user (call from SetUp once the source is known to be there).
  void StartStore() {
    DataSourceManagerTest::SetUp();
    FormatDevice(u"M:\\", u"Alpha");
    Start();
    saved = g_audioEngineSettings;
    g_audioEngineSettings.captureNumChannels = 2;
    g_audioEngineSettings.captureSampleRate = 48000;
    g_audioEngineSettings.captureBitRate = 16;
    g_audioEngineSettings.captureAudioOffset = 0;
    g_audioEngineSettings.syncAudioToVideo = false;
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
  /// The samples of a sound take, read back by sox.
  static std::vector<int16_t> SoundOf(const Ptr<VClip>& clip) {
    char16_t path[DataSourceManager::kPathLength] = {};
    if (!clip || !clip->GetMedia() || !clip->GetMedia()->GetFilename(path)) return {};
    const std::string file = plat::DriveTable::Get().ToNative(std::u16string_view(path));
    const std::string raw = Shell("sox '" + file + "' -t raw -e signed -b 16 - 2>/dev/null");
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
  }

  inline static ScopedTempFolder* s_folder = nullptr;
  inline static std::string s_file;
  AudioEngineSettings saved;
  HeadlessUI ui;
  ScopedManualClock clock;
  Ptr<DirectSoundAudioEngine> engine;
  Ptr<VTrack> track;
  Ptr<VTrack> pictures;
  plat::SimCaptureSource* sim = nullptr;
  int64_t elapsed = 0;
};
