// The ring engine: how much of one core it takes to play 64 tracks in real time. The
// tracks are mono float WAV files made by sox (2 s, 48 kHz), each one clip on an
// audio track whose cache is filled, on the engine's own stereo mixer. The engine
// plays to the simulated ring device in simulated time, served every 50 ms as its
// timer serves it; one iteration is 2 s of audio (the priming of the ring included).
// "core_share" is the CPU time per second of audio: 64 tracks must stay under 0.5.
// Beside it, its peer: the same mixer mixing the same 2 s in 1024-sample blocks with
// nothing around it (no ring, no engine).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/SystemInformation.h"
#include "engines/DirectSoundAudioEngine.h"
#include "media/audio/AudioCache.h"
#include "media/store/MediaFactory.h"
#include "media/store/MediaGuid.h"
#include "media/store/VSound.h"
#include "mixer/Mixer.h"
#include "runtime/TimeDomain.h"
#include "timeline/model/AudioTrack.h"
#include "timeline/model/SimpleClip.h"

namespace {

constexpr int kTracks = 64;
constexpr int64_t kFrames = 96000;
constexpr int32_t kRing = 262144;

const std::vector<std::string>& Files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> v;
    char pattern[] = "/tmp/orvix-ringbench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) return v;
    static std::string made;
    made = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(made, ec);
    });
    for (int i = 0; i < kTracks; ++i) {
      const std::string file = made + "/t" + std::to_string(i) + ".wav";
      const std::string command = "sox -n -r 48000 -c 1 -b 32 -e floating-point '" + file + "' synth 2 sine " +
                                  std::to_string(60 + 37 * i) + " gain -36 2>/dev/null";
      if (std::system(command.c_str()) != 0) return std::vector<std::string>();
      v.push_back(file);
    }
    return v;
  }();
  return files;
}

class PlayPosition : public VObject, public AudioCacheEngine {
 public:
  double GetPlayVelocity() override { return 1.0; }
  SAMPLE64 GetPlayPosition() override { return SAMPLE64(int64_t(0)); }
  double GetCacheVelocityLimit() override { return 20000; }
};

/// 64 tracks with filled caches on a stereo mixer; null when a file cannot be opened.
Ptr<Mixer> OpenTracks(std::vector<Ptr<AudioTrack>>& tracks) {
  SetSystemSampleRate(48000, 1);
  InitCPUDetails();
  const std::vector<std::string>& files = Files();
  if (files.size() != size_t(kTracks)) return Ptr<Mixer>();
  Ptr<Mixer> mixer(new Mixer());
  mixer->SetSoftwareMuteAndSolo(true);
  mixer->PhysicalOutputsChanged(0, 2);
  Ptr<PlayPosition> position(new PlayPosition());
  for (int t = 0; t < kTracks; ++t) {
    const std::u16string path(files[size_t(t)].begin(), files[size_t(t)].end());
    Ptr<VMedia> media = CreateMedia(nullptr, path.c_str(), nullptr, MediaGuid(0x400000000ull, uint64_t(t + 1)), nullptr);
    Ptr<VSound> sound = media && media->IsAudio() ? PtrCast<VSound>(media) : Ptr<VSound>();
    if (!sound || !sound->IsOnline()) return Ptr<Mixer>();
    Ptr<AudioTrack> track(new AudioTrack(Ptr<AudioCache>(new AudioCache(kRing * Mixer::GetTrackSampleWidth()))));
    Ptr<SimpleClip> clip(new SimpleClip(sound));
    clip->SetStart(SAMPLE64(int64_t(0)));
    clip->SetDuration(SAMPLE64(kFrames));
    track->InsertClip(Ptr<VClip>(clip), 0, true, true);
    track->SetTrackNumber(t, t);
    track->SetRouting(-2);
    mixer->AddTrack(Ptr<VTrack>(track.get()));
    if (track->SetupCache(Ptr<VObject>(position.get()), true, false) != 1) return Ptr<Mixer>();
    tracks.push_back(track);
  }
  return mixer;
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_RingEngineSixtyFourTracksRealTime(benchmark::State& state) {
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<Mixer> mixer = OpenTracks(tracks);
  if (!mixer) return state.SkipWithError("sox or the media factory could not make the tracks");
  ScopedManualClock clock;
  Ptr<DirectSoundAudioEngine> engine(new DirectSoundAudioEngine(
      true, [] { return plat::CreateSimRingOutput([] { return CurrentClock().Counter(); }, {}); }));
  engine->SetSampleRate(EngineSampleRate{48000, 1});
  if (!engine->Start()) return state.SkipWithError("the engine did not start");
  engine->CreateMixer(mixer);
  const size_t routed = engine->GetMixer()->GetOutputTracks(0).size();
  if (routed != size_t(kTracks)) return state.SkipWithError("the engine's mixer did not take the tracks");
  double cpu = 0.0;
  double audio = 0.0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    engine->StopAt(SAMPLE64(int64_t(0)));
    engine->Play();
    for (int pass = 0; pass < 40; ++pass) {
      clock->AdvanceMilliseconds(DirectSoundAudioEngine::kServicePeriodMs);
      engine->PeriodicRoutine();
    }
    engine->Stop();
    cpu += CpuSeconds() - before;
    audio += 2.0;
  }
  if (engine->GetUnderruns() != 0) state.SkipWithError("the ring under-ran");
  engine->Shutdown();
  state.counters["core_share"] = cpu / audio;
  state.counters["x_realtime"] = audio / cpu;
  state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kFrames);
}
BENCHMARK(BM_RingEngineSixtyFourTracksRealTime)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The peer: the same mixer alone, 2 s in 1024-sample blocks.
void BM_RingEnginePeerMixerAlone(benchmark::State& state) {
  std::vector<Ptr<AudioTrack>> tracks;
  Ptr<Mixer> mixer = OpenTracks(tracks);
  if (!mixer) return state.SkipWithError("sox or the media factory could not make the tracks");
  std::vector<float> left(1024), right(1024);
  double cpu = 0.0;
  double audio = 0.0;
  for (auto _ : state) {
    const double before = CpuSeconds();
    for (int64_t at = 0; at < kFrames; at += 1024) {
      const int32_t n = int32_t(std::min<int64_t>(1024, kFrames - at));
      mixer->MixOutput(0, left.data(), SAMPLE64(at), n, 4, true, nullptr, nullptr);
      mixer->MixOutput(1, right.data(), SAMPLE64(at), n, 4, true, nullptr, nullptr);
      benchmark::DoNotOptimize(left.data());
    }
    cpu += CpuSeconds() - before;
    audio += 2.0;
  }
  state.counters["core_share"] = cpu / audio;
  state.SetItemsProcessed(int64_t(state.iterations()) * kTracks * kFrames);
}
BENCHMARK(BM_RingEnginePeerMixerAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
